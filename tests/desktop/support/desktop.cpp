/*
 * Drives and inspects X windows by running xdotool, xprop and xwininfo as child processes and
 * parsing the text they print. These go through run_command, which blocks without iterating the
 * main context, so code of the test's own process only moves on while pump_until or pump_for runs.
 * Process instead starts a program in the background, sends its output to files and reaps it
 * itself, with status_ as the one record that this has happened. The process queries at the end
 * scan /proc anew on each call, so their answers are snapshots.
 */
#include "desktop.hpp"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bc::test {

namespace {

using Clock = std::chrono::steady_clock;

// Dispatches what is ready and returns as soon as an iteration finds nothing to do; FALSE keeps it
// from blocking for new events.
void drain_main_context() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// For " 42\n" the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. Text of
// nothing but whitespace gives an empty string.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Turns a non-zero status into an exception, so a test cannot go on as if the input had arrived.
// `args` must not be empty, since its first entry names the action in the message.
void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = run_command(argv);
  if (result.status != 0) {
    throw std::runtime_error("xdotool " + args.front() + " failed: " + result.err);
  }
}

std::vector<XWindow> search(const std::vector<std::string>& criteria) {
  std::vector<std::string> argv{"xdotool", "search", "--onlyvisible"};
  argv.insert(argv.end(), criteria.begin(), criteria.end());
  std::vector<XWindow> found;
  std::istringstream lines(run_command(argv).out);  // exit status 1 just means "none"
  for (std::string line; std::getline(lines, line);) {
    if (!trim(line).empty()) found.push_back(std::stoul(trim(line)));
  }
  return found;
}

// The number after "label:" on a line of xwininfo's output.
std::optional<int> xwininfo_field(const std::string& output, const std::string& label) {
  // The match is case-sensitive, so "Width:" does not hit "Border width:".
  const auto at = output.find(label);
  if (at == std::string::npos) return std::nullopt;
  // stoi skips the blanks after the label and stops at the first character that is not part of the
  // number, so the rest of the output does no harm.
  return std::stoi(output.substr(at + label.size()));
}

// Follows the shell's convention: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

// `done` is checked after each drain and before the deadline, so it is asked at least once even
// with a zero timeout, and it sees the effect of events that were already pending. The deadline is
// not checked while `done` runs, so a slow condition can overrun the timeout.
bool pump_until(const std::function<bool()>& done, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    drain_main_context();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// The condition never holds, so the loop runs for the whole duration.
void pump_for(Millis duration) {
  pump_until([] { return false; }, duration);
}

CommandResult run_command(const std::vector<std::string>& argv) {
  // These pointers borrow from `argv`, which outlives the synchronous call.
  std::vector<const char*> raw;
  for (const auto& arg : argv) raw.push_back(arg.c_str());
  raw.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  CommandResult result;
  if (g_spawn_sync(nullptr, const_cast<gchar**>(raw.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                   nullptr, &out, &err, &wait_status, &error)) {
    result.status = exit_status_of(wait_status);
    result.out = out ? out : "";
    result.err = err ? err : "";
  } else {
    // The command never started: status keeps its default of -1 and `err` carries GLib's reason in
    // place of the command's own output.
    result.err = error->message;
    g_error_free(error);
  }
  g_free(out);
  g_free(err);
  return result;
}

// The ASSERT returns from this function only; the failure is recorded, but the caller carries on
// unless it checks for it.
void prepare_test_host() {
  if (geteuid() != 0) return;
  const auto setup = run_command({BC_SOURCE_DIR "/tests/desktop/setup-test-host.sh"});
  ASSERT_EQ(setup.status, 0) << setup.err;
}

void mouse_move(int x, int y) {
  // With --sync xdotool waits until the pointer has moved, so a click sent next lands at the new
  // place.
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}
void mouse_down(int button) {
  xdotool({"mousedown", std::to_string(button)});
}
void mouse_up(int button) {
  xdotool({"mouseup", std::to_string(button)});
}
void click(int button) {
  xdotool({"click", std::to_string(button)});
}
void key(const std::string& keysym) {
  xdotool({"key", keysym});
}

std::vector<XWindow> windows_of_pid(pid_t pid) {
  return search({"--pid", std::to_string(pid)});
}
// xdotool takes the name as a regular expression, so it is escaped and anchored to match the whole
// title: "a.b" becomes "^a\.b$" and does not match "a.b - 2".
std::vector<XWindow> windows_named(const std::string& name) {
  gchar* escaped = g_regex_escape_string(name.c_str(), -1);
  std::string pattern = "^";
  pattern += escaped;
  pattern += '$';
  g_free(escaped);
  return search({"--name", pattern});
}

std::optional<XWindow> wait_for_window_of_pid(pid_t pid, Millis timeout) {
  std::optional<XWindow> found;
  pump_until(
      [&] {
        for (XWindow window : windows_of_pid(pid)) {
          // With several viewable windows the last one listed wins.
          if (is_viewable(window)) found = window;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

std::optional<std::string> xprop(XWindow window, const std::string& property) {
  const auto result = run_command({"xprop", "-id", std::to_string(window), property});
  const auto equals = result.out.find(" = ");
  if (result.status != 0 || equals == std::string::npos) {
    // Besides "=" xprop also uses ":" for some formats, e.g. WM_STATE.
    const auto colon = result.out.find(":\n");
    // A property that is not set prints "not found." on the same line as its colon, so it has no
    // ":\n" and ends up here as nullopt.
    if (result.status != 0 || colon == std::string::npos) return std::nullopt;
    return trim(result.out.substr(colon + 1));
  }
  // Cutting at the first " = " and skipping its three characters keeps a value whole even if it
  // contains " = " itself.
  return trim(result.out.substr(equals + 3));
}

std::optional<int> wm_state(XWindow window) {
  const auto value = xprop(window, "WM_STATE");
  if (!value) return std::nullopt;
  if (value->find("Normal") != std::string::npos) return 1;
  if (value->find("Iconic") != std::string::npos) return 3;
  if (value->find("Withdrawn") != std::string::npos) return 0;
  return std::nullopt;
}

// An unset property and an empty one both give an empty list.
std::vector<std::string> net_wm_state(XWindow window) {
  std::vector<std::string> atoms;
  const auto value = xprop(window, "_NET_WM_STATE");
  if (!value) return atoms;
  std::istringstream list(*value);
  for (std::string atom; std::getline(list, atom, ',');) {
    if (!trim(atom).empty()) atoms.push_back(trim(atom));
  }
  return atoms;
}

std::optional<std::vector<int>> frame_extents(XWindow window) {
  const auto value = xprop(window, "_NET_FRAME_EXTENTS");
  if (!value) return std::nullopt;
  std::vector<int> extents;
  std::istringstream list(*value);
  // stoi skips the blank that follows each comma, so "1, 1, 20, 5" gives 1, 1, 20 and 5.
  for (std::string number; std::getline(list, number, ',');) extents.push_back(std::stoi(number));
  if (extents.size() != 4) return std::nullopt;
  return extents;
}

std::optional<Geometry> window_geometry(XWindow window, bool frame) {
  std::vector<std::string> argv{"xwininfo", "-id", std::to_string(window)};
  // Goes in right after the program name, so that -id keeps its window number next to it.
  if (frame) argv.insert(argv.begin() + 1, "-frame");
  const auto result = run_command(argv);
  if (result.status != 0) return std::nullopt;
  const auto x = xwininfo_field(result.out, "Absolute upper-left X:");
  const auto y = xwininfo_field(result.out, "Absolute upper-left Y:");
  const auto width = xwininfo_field(result.out, "Width:");
  const auto height = xwininfo_field(result.out, "Height:");
  if (!x || !y || !width || !height) return std::nullopt;
  return Geometry{*x, *y, *width, *height};
}

std::ostream& operator<<(std::ostream& out, const Geometry& geometry) {
  return out << geometry.width << "x" << geometry.height << "+" << geometry.x << "+" << geometry.y;
}

bool on_wayland() {
  // g_strcmp0 accepts null, so an unset variable counts as not Wayland.
  return g_strcmp0(g_getenv("GDK_BACKEND"), "wayland") == 0;
}

bool is_viewable(XWindow window) {
  const auto result = run_command({"xwininfo", "-id", std::to_string(window)});
  // An unmapped window reads "IsUnMapped" and one with an unmapped ancestor "IsUnviewable", and
  // neither matches. A window that is already gone makes xwininfo fail, which also gives false.
  return result.status == 0 && result.out.find("Map State: IsViewable") != std::string::npos;
}

Pixel root_pixel(int x, int y) {
  if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("no display for reading the screen");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pixbuf) throw std::runtime_error("cannot read the screen");
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  // The bytes are copied here because `data` belongs to the pixbuf, which is released next.
  Pixel pixel{data[0], data[1], data[2]};
  g_object_unref(pixbuf);
  return pixel;
}

Process::Process(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env) {
  const std::string dir = scratch_dir("process");
  std::string pattern = dir + "/run-XXXXXX";
  // g_mkdtemp replaces the X's in place, so from here on `pattern` is the path of a new directory
  // and no two runs share their output files.
  if (!g_mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
  out_path_ = pattern + "/stdout";
  err_path_ = pattern + "/stderr";

  gchar** environment = g_get_environ();
  for (const auto& [name, value] : env) {
    // Both calls take over the array and may return another one, so the result has to be stored
    // back each time.
    environment = value.empty() ? g_environ_unsetenv(environment, name.c_str())
                                : g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
  }
  std::vector<const char*> raw;
  for (const auto& arg : argv) raw.push_back(arg.c_str());
  raw.push_back(nullptr);

  const int out_fd = g_open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = g_open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  GError* error = nullptr;
  GPid pid = -1;
  // DO_NOT_REAP_CHILD leaves the child to this class; without it the waitpid calls in running()
  // and kill_now() would have no child to collect.
  const gboolean spawned = g_spawn_async_with_pipes_and_fds(
      nullptr, raw.data(), environment,
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr, nullptr,
      -1, out_fd, err_fd, nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr, &error);
  // The child has its own copies as stdout and stderr, so the parent's are closed whether or not
  // the start succeeded.
  close(out_fd);
  close(err_fd);
  g_strfreev(environment);
  if (!spawned) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start " + argv.front() + ": " + message);
  }
  pid_ = pid;
}

Process::~Process() {
  if (running()) kill_now();
}

// Keeps the main context going while it waits. After a timeout the process is killed and this call
// gives nullopt, but status_ is then set, so a later call returns that status, normally 137.
std::optional<int> Process::wait(Millis timeout) {
  pump_until([this] { return !running(); }, timeout);
  if (status_) return status_;
  kill_now();
  return std::nullopt;
}

// Also reaps: the first call after the exit collects the status. From then on status_ answers
// alone, because the kernel may give the pid to another process.
bool Process::running() {
  if (status_) return false;
  int wait_status = 0;
  if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return true;
  status_ = exit_status_of(wait_status);
  return false;
}

// Must not signal a pid that has been reaped, hence the check. SIGKILL cannot be caught, so the
// blocking waitpid that follows ends soon.
void Process::kill_now() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  int wait_status = 0;
  waitpid(pid_, &wait_status, 0);
  status_ = exit_status_of(wait_status);
}

// Read from the file on each call, so it also gives the output so far of a process that is still
// running.
std::string Process::out() const {
  return read_file(out_path_);
}
std::string Process::err() const {
  return read_file(err_path_);
}

std::string scratch_dir(const std::string& name) {
  const char* base = std::getenv("BC_DESKTOP_TMP");
  // An empty variable counts as unset. A directory that already exists is accepted with its files
  // left in place.
  const std::string dir = std::string(base && *base ? base : g_get_tmp_dir()) + "/" + name;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot create " + dir);
  }
  return dir;
}

// A file that cannot be opened gives an empty string. Reading to the end instead of asking for the
// size also suits /proc files, which report a size of 0.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

struct LiveProcess {
  pid_t pid;
  pid_t parent;
  // As the kernel keeps it: cut to 15 characters.
  std::string name;
};

// Every live process, from "pid (comm) state ppid ..." in /proc/PID/stat; zombies left out.
std::vector<LiveProcess> live_processes() {
  std::vector<LiveProcess> found;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return found;
  while (const char* entry = g_dir_read_name(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry));
    // atoi gives 0 for entries such as "meminfo", which leaves only the numbered process
    // directories.
    if (pid <= 0) continue;
    const std::string stat = read_file("/proc/" + std::string(entry) + "/stat");
    const auto open = stat.find('(');
    // The name may contain parentheses itself, so the last one closes it: "12 (a) b) S 1" gives
    // the name "a) b". A process that ended since the listing reads as empty text and is skipped.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z') {
      found.push_back({pid, ppid, stat.substr(open + 1, close - open - 1)});
    }
  }
  g_dir_close(proc);
  return found;
}

// The live processes named `name` that the process `parent` started.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& process : live_processes()) {
    // Cut the way the kernel cuts it: "WebKitNetworkProcess" is compared as "WebKitNetworkPr".
    if (process.parent == parent && process.name == name.substr(0, 15)) {
      found.push_back(process.pid);
    }
  }
  return found;
}

}  // namespace

long process_tree_rss_kb(pid_t root) {
  std::map<pid_t, pid_t> parent_of;
  for (const auto& process : live_processes()) parent_of[process.pid] = process.parent;
  const auto below_root = [&](pid_t pid) {
    // Climbs from a process towards the top and stops at parent 0. The bound of 64 steps ends the
    // walk even if pids reused during the scan make the parents form a loop.
    for (int depth = 0; pid > 0 && depth < 64; ++depth) {
      if (pid == root) return true;
      const auto up = parent_of.find(pid);
      if (up == parent_of.end()) return false;
      pid = up->second;
    }
    return false;
  };
  long total = 0;
  for (const auto& [pid, ppid] : parent_of) {
    if (!below_root(pid)) continue;
    std::istringstream rollup(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
      // Takes only lines that start with "Rss:". A process whose file cannot be read adds nothing.
      if (line.rfind("Rss:", 0) == 0) total += std::stol(line.substr(4));
    }
  }
  return total;
}

std::vector<pid_t> web_processes_of(pid_t parent) {
  return children_named(parent, "WebKitWebProcess");
}

std::vector<pid_t> engine_processes_of(pid_t parent) {
  auto found = web_processes_of(parent);
  for (const pid_t pid : children_named(parent, "WebKitNetworkProcess")) found.push_back(pid);
  return found;
}

std::optional<pid_t> window_manager() {
  // The window manager is a sibling of the test, so it is looked for among the children of the
  // test's own parent. None or several give nullopt rather than a guess.
  const auto found = children_named(getppid(), "openbox");
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

std::optional<pid_t> session_bus_daemon() {
  const auto found = children_named(getppid(), "dbus-daemon");
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

}  // namespace bc::test
