#!/usr/bin/env bash
# The helper functions run from traps and through wait_for, which shellcheck cannot follow.
# shellcheck disable=SC2317
# Runs one program in a private headless desktop and exits with its status:
#   run-in-desktop.sh <program> [args...]
#
# The program gets a fresh temporary directory holding its HOME and XDG directories, a desktop
# and a session bus of its own. The desktop is an X11 one by default: an Xvfb display on a free
# number with openbox as the window manager. With BC_DESKTOP=wayland it is a Wayland one instead:
# weston with its headless backend on a socket in the private runtime directory, and GTK told to
# use it (GDK_BACKEND=wayland, no DISPLAY). Everything started here is stopped again by process
# id, whatever way the script ends, and the temporary directory is removed, so several runs can
# share a machine without seeing each other.
#
# Environment:
#   BC_DESKTOP      x11 (the default) or wayland
#   BC_WESTON_SIZE  size of the Wayland desktop's one output (default 1920x1080)
#   BC_XVFB_SCREEN  geometry of screen 0 (default 1920x1080x24)
#   BC_XVFB_ARGS    extra Xvfb arguments, split on spaces
#   BC_X_SERVER     xvfb (the default) or xorg: a private Xorg server (as root) with the dummy
#                   video driver instead of Xvfb. Its outputs DUMMY0 to DUMMY15 are real RandR
#                   outputs that a test switches on and off with xrandr, so GTK sees as many
#                   monitors as the test makes (Xvfb has one output, and GTK ignores RandR
#                   monitors without one). The screen can grow to BC_XORG_VIRTUAL (default
#                   3200x1080).
#   BC_KEEP_DESKTOP_TMP=1 keeps the temporary directory for inspection
# Exported to the program: DISPLAY (X11) or WAYLAND_DISPLAY and GDK_BACKEND (Wayland),
# DBUS_SESSION_BUS_ADDRESS, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR,
# XDG_SESSION_TYPE and BC_DESKTOP_TMP (the temporary directory).
set -uo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 <program> [args...]" >&2
  exit 2
fi
readonly desktop=${BC_DESKTOP:-x11}
if [[ $desktop != x11 && $desktop != wayland ]]; then
  echo "run-in-desktop: BC_DESKTOP must be x11 or wayland, not '$desktop'" >&2
  exit 2
fi

readonly startup_timeout_s=30
pids=()        # helpers in start order: the display server, dbus-daemon, the window manager
program_pid=""
desktop_tmp=""

fail() {
  echo "run-in-desktop: $*" >&2
  exit 1
}

# Stops one process: a polite TERM, then KILL if it is still there after five seconds.
stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return; }
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [[ -n $program_pid ]]; then
    stop_pid "$program_pid"
  fi
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    stop_pid "${pids[i]}"
  done
  if [[ -n $desktop_tmp && -d $desktop_tmp ]]; then
    if [[ ${BC_KEEP_DESKTOP_TMP:-} == 1 ]]; then
      echo "run-in-desktop: kept $desktop_tmp" >&2
    else
      rm -rf "$desktop_tmp"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until a command succeeds, while the process it depends on is still alive.
wait_for() {
  local what=$1 pid=$2
  shift 2
  local deadline=$((SECONDS + startup_timeout_s))
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || fail "$what exited while starting"
    ((SECONDS < deadline)) || fail "$what did not start within ${startup_timeout_s}s"
    sleep 0.05
  done
}

# The first line of a file, once a helper has written it completely.
has_line() { [[ -s $1 ]] && [[ $(tail -c1 "$1" | od -An -c) == *'\n'* ]]; }

desktop_tmp=$(mktemp -d "${TMPDIR:-/tmp}/bc-desktop.XXXXXX") || fail "cannot create a temp dir"
chmod 0700 "$desktop_tmp"
mkdir -p "$desktop_tmp"/{home,config,data,cache,runtime}
chmod 0700 "$desktop_tmp/runtime"

export BC_DESKTOP_TMP=$desktop_tmp
export HOME=$desktop_tmp/home
export XDG_CONFIG_HOME=$desktop_tmp/config
export XDG_DATA_HOME=$desktop_tmp/data
export XDG_CACHE_HOME=$desktop_tmp/cache
export XDG_RUNTIME_DIR=$desktop_tmp/runtime
export XDG_SESSION_TYPE=$desktop
# Nothing of the caller's desktop may leak in.
unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS XAUTHORITY
# No accessibility bus exists in this session; without this GTK looks for one on every start.
export NO_AT_BRIDGE=1

start_xvfb() {
  # Xvfb picks a free display number itself and writes it to the descriptor once it accepts
  # connections.
  local extra_xvfb_args
  read -r -a extra_xvfb_args <<<"${BC_XVFB_ARGS:-}"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${BC_XVFB_SCREEN:-1920x1080x24}" \
    "${extra_xvfb_args[@]}" 3>"$desktop_tmp/display" >"$desktop_tmp/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for Xvfb "${pids[-1]}" has_line "$desktop_tmp/display"
  DISPLAY=:$(head -n1 "$desktop_tmp/display")
  export DISPLAY
}

start_xorg() {
  local virtual=${BC_XORG_VIRTUAL:-3200x1080}
  cat >"$desktop_tmp/xorg.conf" <<EOF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual ${virtual%x*} ${virtual#*x}
  EndSubSection
EndSection
EOF
  Xorg -config "$desktop_tmp/xorg.conf" -displayfd 3 -nolisten tcp -noreset -novtswitch \
    -logfile "$desktop_tmp/xorg.log" 3>"$desktop_tmp/display" >"$desktop_tmp/xorg.out" 2>&1 &
  pids+=($!)
  wait_for Xorg "${pids[-1]}" has_line "$desktop_tmp/display"
  DISPLAY=:$(head -n1 "$desktop_tmp/display")
  export DISPLAY
}

# weston is display server and window manager in one. The socket lives in the private runtime
# directory under a name of its own, so a client that falls back to the default name
# ("wayland-0") finds nothing. weston serves no client before its shell is loaded, so the socket
# being there is enough to go on. No panel: it would only take space from the output.
start_weston() {
  local size=${BC_WESTON_SIZE:-1920x1080}
  cat >"$desktop_tmp/weston.ini" <<EOF
[core]
idle-time=0

[input-method]
path=

[shell]
panel-position=none
locking=false
EOF
  weston --backend=headless-backend.so --socket=bc-wayland --idle-time=0 \
    --width="${size%x*}" --height="${size#*x}" --config="$desktop_tmp/weston.ini" \
    --log="$desktop_tmp/weston.log" >"$desktop_tmp/weston.out" 2>&1 &
  pids+=($!)
  wait_for weston "${pids[-1]}" test -S "$XDG_RUNTIME_DIR/bc-wayland"
  export WAYLAND_DISPLAY=bc-wayland
  export GDK_BACKEND=wayland
}

if [[ $desktop == wayland ]]; then
  start_weston
elif [[ ${BC_X_SERVER:-xvfb} == xorg ]]; then
  start_xorg
else
  start_xvfb
fi

# A session bus whose only activatable services are those a test puts in its service
# directory ($BC_DESKTOP_TMP/dbus-services, empty at start), so nothing outside this session is
# started on demand (portals, accessibility): calls to absent services fail at once.
mkdir -p "$desktop_tmp/dbus-services"
cat >"$desktop_tmp/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$desktop_tmp/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$desktop_tmp/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --nofork --config-file="$desktop_tmp/session-bus.conf" --print-address=3 \
  3>"$desktop_tmp/bus-address" >"$desktop_tmp/dbus.log" 2>&1 &
pids+=($!)
wait_for dbus-daemon "${pids[-1]}" has_line "$desktop_tmp/bus-address"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$desktop_tmp/bus-address")
export DBUS_SESSION_BUS_ADDRESS

# openbox announces itself on the root window once it manages the screen.
if [[ $desktop == x11 ]]; then
  openbox --sm-disable >"$desktop_tmp/openbox.log" 2>&1 &
  pids+=($!)
  wm_managing() { xprop -root -notype _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  wait_for openbox "${pids[-1]}" wm_managing
fi

"$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=""
exit "$status"
