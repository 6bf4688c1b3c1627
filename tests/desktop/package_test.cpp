// The Debian package "plovex-desktop", made by CPack from this build tree: its control fields and
// contents, the desktop entry and AppStream metadata checked by their validators, lintian, and
// (as root) a real install with dpkg, the installed program started in this desktop (its web
// traffic held on this machine) and closed through the window manager, and a clean removal.
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop.hpp"
#include "offline_proxy.hpp"

namespace bc::test {
namespace {

constexpr const char* kPackage = "plovex-desktop";
constexpr const char* kDesktopEntry =
    "/usr/share/applications/com.kestrelway.trendcraft.desktop.desktop";
constexpr const char* kMetainfo =
    "/usr/share/metainfo/com.kestrelway.trendcraft.desktop.metainfo.xml";

// Every file the package must install; the removal check walks the package's own listing.
const std::vector<std::string> kExpectedFiles = {
    "/usr/bin/Brightcaster",
    kDesktopEntry,
    kMetainfo,
    "/usr/share/icons/hicolor/32x32/apps/com.kestrelway.trendcraft.desktop.png",
    "/usr/share/icons/hicolor/128x128/apps/com.kestrelway.trendcraft.desktop.png",
    "/usr/share/icons/hicolor/256x256/apps/com.kestrelway.trendcraft.desktop.png",
    "/usr/share/man/man1/Brightcaster.1.gz",
    "/usr/share/doc/plovex-desktop/copyright",
    "/usr/share/doc/plovex-desktop/changelog.gz",
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string text) {
  while (!text.empty() && g_ascii_isspace(text.back())) text.pop_back();
  return text;
}

// An exclusive lock on a file, held while the object lives.
class FileLock {
 public:
  explicit FileLock(const char* path)
      : fd_(open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
        held_(fd_ >= 0 && flock(fd_, LOCK_EX) == 0) {}
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_;
};

// Runs CPack on the test suite's own build tree (no second compile); the package and CPack's
// staging files go to `out_dir`, so concurrent runs do not meet. Returns the .deb's path.
std::string build_package(const std::string& out_dir) {
  // CPack first runs the tree's "preinstall" step, which rechecks the build system; one at a time.
  const FileLock tree_lock(BC_BINARY_DIR "/packaging/cpack.lock");
  const auto made = run_command(
      {"cpack", "--config", BC_BINARY_DIR "/CPackConfig.cmake", "-G", "DEB", "-B", out_dir});
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  const std::string arch = trimmed(run_command({"dpkg", "--print-architecture"}).out);
  return out_dir + "/" + kPackage + "_1.0.0_" + arch + ".deb";
}

std::string control_field(const std::string& deb, const std::string& field) {
  return trimmed(run_command({"dpkg-deb", "--field", deb, field}).out);
}

// The regular files in the package, as absolute paths.
std::vector<std::string> files_in(const std::string& deb) {
  std::vector<std::string> files;
  for (const auto& line : lines_of(run_command({"dpkg-deb", "--contents", deb}).out)) {
    if (line.empty() || line[0] != '-') continue;  // directories and links
    const auto dot = line.find(" ./");
    if (dot != std::string::npos) files.push_back(line.substr(dot + 2));
  }
  return files;
}

// "installed", or "not-installed" also when dpkg has forgotten the package altogether.
std::string package_status() {
  const std::string status =
      run_command({"dpkg-query", "--show", "--showformat=${db:Status-Status}", kPackage}).out;
  return status.empty() ? "not-installed" : status;
}

TEST(PackageTest, BuildsAPackageWithItsFieldsFilesAndValidMetadata) {
  const std::string dir = scratch_dir("package-contents");
  const std::string deb = build_package(dir);
  ASSERT_TRUE(g_file_test(deb.c_str(), G_FILE_TEST_IS_REGULAR)) << deb;

  EXPECT_EQ(control_field(deb, "Package"), kPackage);
  EXPECT_EQ(control_field(deb, "Version"), "1.0.0");
  EXPECT_NE(control_field(deb, "Maintainer").find('@'), std::string::npos);
  EXPECT_EQ(lines_of(control_field(deb, "Description")).at(0),
            "Plovex - Social Media AI (Kestrelway)");
  // Computed from the binary by dpkg-shlibdeps, plus the TLS module the linker cannot see.
  const std::string depends = control_field(deb, "Depends");
  for (const char* library : {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "glib-networking"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << " not in " << depends;
  }
  // Spelling has an English dictionary unless the user chose not to install it, and the
  // service's videos the GStreamer plugins that play them.
  EXPECT_EQ(control_field(deb, "Recommends"),
            "hunspell-en-us | hunspell-dictionary-en, gstreamer1.0-libav, "
            "gstreamer1.0-plugins-good");

  auto files = files_in(deb);
  std::sort(files.begin(), files.end());
  auto expected = kExpectedFiles;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);

  const std::string root = dir + "/root";
  ASSERT_EQ(run_command({"dpkg-deb", "--extract", deb, root}).status, 0);
  const auto entry = run_command({"desktop-file-validate", root + kDesktopEntry});
  EXPECT_EQ(entry.status, 0) << entry.out << entry.err;
  EXPECT_EQ(trimmed(entry.out + entry.err), "") << "desktop-file-validate has remarks";
  const auto metainfo =
      run_command({"appstreamcli", "validate", "--no-net", "--explain", root + kMetainfo});
  EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
}

TEST(PackageTest, LintianFindsNoErrorsOrWarnings) {
  const std::string deb = build_package(scratch_dir("package-lintian"));
  ASSERT_TRUE(g_file_test(deb.c_str(), G_FILE_TEST_IS_REGULAR)) << deb;
  // Informational tags (hardening notes, unneeded ELF sections) do not fail; the README lists
  // what they say and why they stay.
  const auto lint =
      run_command({"lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

// dpkg refuses at once when another package tool holds the dpkg front-end lock (an apt-get run
// by someone else). Take that lock the way apt does, waiting for it, and tell dpkg it is held.
CommandResult run_dpkg(const std::vector<std::string>& args, Millis timeout = 180s) {
  const int fd = open("/var/lib/dpkg/lock-frontend", O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return {-1, "", "cannot open the dpkg front-end lock"};
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fcntl(fd, F_SETLK, &whole) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      close(fd);
      return {-1, "", "the dpkg front-end lock stayed busy"};
    }
    std::this_thread::sleep_for(500ms);
  }
  std::vector<std::string> argv = {"env", "DPKG_FRONTEND_LOCKED=1", "dpkg"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_command(argv);
  close(fd);  // releases the lock
  return result;
}

// Written before this test installs the package and removed once it has removed it again, so
// a run that was killed in between leaves a note that the package on the machine is its own.
constexpr const char* kInstalledMarker = "/var/lib/brightcaster-package-test/installed";

void mark_installed() {
  ASSERT_EQ(g_mkdir_with_parents("/var/lib/brightcaster-package-test", 0755), 0);
  ASSERT_TRUE(g_file_set_contents(kInstalledMarker, kPackage, -1, nullptr));
}

// Removes the package that a killed run of this test left installed.
void remove_leftover_install() {
  if (!g_file_test(kInstalledMarker, G_FILE_TEST_EXISTS)) return;
  if (package_status() != "not-installed") {
    const auto removed = run_dpkg({"--remove", kPackage});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  }
  ASSERT_EQ(package_status(), "not-installed");
  ASSERT_EQ(g_remove(kInstalledMarker), 0);
}

// Removes the package again however the test ends, once it has been installed.
struct RemoveAtEnd {
  bool armed = false;
  ~RemoveAtEnd() {
    if (armed && run_dpkg({"--remove", kPackage}).status == 0) g_remove(kInstalledMarker);
  }
};

TEST(PackageTest, InstallsStartsShowsItsWindowExitsZeroOnCloseAndRemovesCleanly) {
  if (geteuid() != 0) GTEST_SKIP() << "PackageTest needs root (dpkg --install and --remove)";
  const std::string deb = build_package(scratch_dir("package-install"));
  const std::vector<std::string> files = files_in(deb);
  ASSERT_FALSE(files.empty());

  // Several build trees may share the machine, and their runs install the same package.
  const FileLock machine_lock("/run/lock/brightcaster-package-test.lock");
  ASSERT_TRUE(machine_lock.held());
  ASSERT_NO_FATAL_FAILURE(remove_leftover_install());
  if (package_status() != "not-installed") {
    GTEST_SKIP() << kPackage << " was installed on this machine by someone else; not replacing it";
  }

  ASSERT_NO_FATAL_FAILURE(mark_installed());
  RemoveAtEnd removal{true};
  const auto installed = run_dpkg({"--install", deb});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(package_status(), "installed");
  for (const auto& file : files) EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) << file;

  // The entry's command resolves to the installed program, and its StartupWMClass is the class
  // the running window really has, so launchers can match the two.
  g_autoptr(GKeyFile) entry = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(entry, kDesktopEntry, G_KEY_FILE_NONE, nullptr));
  g_autofree gchar* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
  g_autofree gchar* wm_class =
      g_key_file_get_string(entry, "Desktop Entry", "StartupWMClass", nullptr);
  ASSERT_TRUE(exec && wm_class);
  g_autofree gchar* program_path = g_find_program_in_path(exec);
  EXPECT_STREQ(program_path, "/usr/bin/Brightcaster");

  // The entry's icon name resolves in the installed hicolor theme at every size shipped, to the
  // package's own files (a fresh theme object reads the theme as it is installed now).
  g_autofree gchar* icon = g_key_file_get_string(entry, "Desktop Entry", "Icon", nullptr);
  ASSERT_TRUE(icon);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_autoptr(GtkIconTheme) theme = gtk_icon_theme_new();
  for (const int size : {32, 128, 256}) {
    g_autoptr(GtkIconInfo) found =
        gtk_icon_theme_lookup_icon(theme, icon, size, GtkIconLookupFlags{});
    ASSERT_TRUE(found) << icon << " at " << size;
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(std::string(gtk_icon_info_get_filename(found)),
              "/usr/share/icons/hicolor/" + dir + "/apps/" + icon + ".png");
    EXPECT_EQ(gtk_icon_info_get_base_size(found), size);
  }

  {
    // The installed program is the one built for the real service: it asks for its start page,
    // and the local proxy refuses it.
    Process program({"/usr/bin/Brightcaster"}, offline_env());
    const auto window = wait_for_window_of_pid(program.pid(), 60s);
    ASSERT_TRUE(window) << "no window; stderr: " << program.err();
    EXPECT_TRUE(is_viewable(*window));
    EXPECT_TRUE(pump_until([] {
      const auto refused = refused_requests();
      return !refused.empty() && refused.front().starts_with("CONNECT www.");
    }));
    const auto classes = xprop(*window, "WM_CLASS");
    ASSERT_TRUE(classes);
    // "instance", "class"
    EXPECT_NE(classes->find(std::string(", \"") + wm_class + "\""), std::string::npos) << *classes;

    const auto closed = run_command({"wmctrl", "-i", "-c", std::to_string(*window)});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(program.wait(30s), 0) << program.err();
  }

  const auto removed = run_dpkg({"--remove", kPackage});
  removal.armed = false;
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(g_remove(kInstalledMarker), 0);
  EXPECT_EQ(package_status(), "not-installed");
  for (const auto& file : files) {
    EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) << file << " left behind";
  }
  EXPECT_FALSE(g_file_test("/usr/share/doc/plovex-desktop", G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace bc::test
