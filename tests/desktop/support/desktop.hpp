// Helpers for tests that run inside the private headless desktop: pumping the GTK loop, running
// commands, real pointer and key input through xdotool, reading windows back through xprop and
// xwininfo, reading screen pixels, and launching the real program.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bc::test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Iterates the default main context (without blocking, with a short sleep between rounds) until
// `done` holds or the time is up. Returns whether `done` held.
bool pump_until(const std::function<bool()>& done, Millis timeout = 10s);
// Iterates the default main context for a while, so pending events and signals are handled.
void pump_for(Millis duration);

struct CommandResult {
  int status = -1;  // exit status; -1 when the command could not run or did not exit normally
  std::string out;
  std::string err;
};
// Runs a command to its end (searched in PATH).
CommandResult run_command(const std::vector<std::string>& argv);

// As root, installs the test host that the product tests serve (CA, certificate, host names);
// idempotent, so a product test also runs on its own, outside the full test command. Without
// root it does nothing: the cases that need the host skip themselves.
void prepare_test_host();

// The desktop the test runs in is the Wayland one (no X input nor screen reading there).
bool on_wayland();

// X window ids, as xdotool and xprop print them.
using XWindow = unsigned long;

// xdotool input, at root coordinates. Each call returns once xdotool has sent the events.
void mouse_move(int x, int y);
void mouse_down(int button);
void mouse_up(int button);
void click(int button);
void key(const std::string& keysym);  // e.g. "ctrl+w", "F11"

// Visible top-level client windows, found through xdotool.
std::vector<XWindow> windows_of_pid(pid_t pid);
std::vector<XWindow> windows_named(const std::string& name);
// Waits for a mapped window of the process and returns it.
std::optional<XWindow> wait_for_window_of_pid(pid_t pid, Millis timeout = 20s);

// The value part of an xprop property ("_NET_WM_STATE(ATOM) = A, B" gives "A, B"); nullopt
// when the window does not have it.
std::optional<std::string> xprop(XWindow window, const std::string& property);
// ICCCM WM_STATE: 1 normal, 3 iconic, 0 withdrawn; nullopt when unset.
std::optional<int> wm_state(XWindow window);
// The atoms of _NET_WM_STATE, e.g. "_NET_WM_STATE_MAXIMIZED_VERT".
std::vector<std::string> net_wm_state(XWindow window);
// _NET_FRAME_EXTENTS as left, right, top, bottom; nullopt when the manager did not set it.
std::optional<std::vector<int>> frame_extents(XWindow window);

struct Geometry {
  int x = 0;  // root coordinates of the client area's top-left corner
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);
// The client area (from xwininfo); with `frame`, the window manager's frame around it.
std::optional<Geometry> window_geometry(XWindow window, bool frame = false);
bool is_viewable(XWindow window);

struct Pixel {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Pixel&) const = default;
};
// One pixel of the screen as it is shown now (initialises GTK when needed).
Pixel root_pixel(int x, int y);

// The real program, launched with an environment of its own, its output kept in files.
class Process {
 public:
  // `env` entries replace or add to the test's environment; an empty value removes the variable.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~Process();  // kills the process if it is still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it has exited within the timeout (killed and nullopt otherwise). A
  // process ended by a signal gives 128 + the signal number.
  std::optional<int> wait(Millis timeout);
  bool running();
  void kill_now();
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
};

// The live web processes (WebKitWebProcess) that the process `parent` started.
std::vector<pid_t> web_processes_of(pid_t parent);
// The same with the network process (WebKitNetworkProcess).
std::vector<pid_t> engine_processes_of(pid_t parent);
// The X desktop's window manager (openbox), which the desktop's script started beside the test.
std::optional<pid_t> window_manager();
// The desktop's private session bus (dbus-daemon), started the same way.
std::optional<pid_t> session_bus_daemon();
// The resident memory of `root` and every live process below it, in kB (Rss of each one's
// /proc/PID/smaps_rollup, summed): the shell with the web engine's processes.
long process_tree_rss_kb(pid_t root);

// A directory for one test's files under the desktop's temporary directory (BC_DESKTOP_TMP,
// or the system's temporary directory outside the runner). Created empty if needed.
std::string scratch_dir(const std::string& name);
std::string read_file(const std::string& path);

}  // namespace bc::test
