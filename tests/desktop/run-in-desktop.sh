#!/usr/bin/env bash
# The helper functions run from traps and through wait_for, which shellcheck cannot follow.
# shellcheck disable=SC2317
# Runs one program in a private headless desktop and exits with its status:
#   run-in-desktop.sh <program> [args...]
#
# The program gets a fresh temporary directory holding its HOME and XDG directories, an Xvfb
# display on a free number, openbox as the window manager and a session bus of its own. Everything
# started here is stopped again by process id, whatever way the script ends, and the temporary
# directory is removed, so several runs can share a machine without seeing each other.
#
# Environment:
#   BC_XVFB_SCREEN  geometry of screen 0 (default 1920x1080x24)
#   BC_XVFB_ARGS    extra Xvfb arguments, split on spaces
# Two monitors side by side: a wide screen (BC_XVFB_SCREEN=3200x1080x24) split by the test with
# `xrandr --setmonitor left 1920/508x1080/286+0+0 screen` (which replaces the whole-screen monitor)
# and `xrandr --setmonitor right 1280/339x1024/271+1920+0 none`; GDK reads the monitors from RandR.
#   BC_KEEP_DESKTOP_TMP=1 keeps the temporary directory for inspection
# Exported to the program: DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME, XDG_CONFIG_HOME,
# XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and BC_DESKTOP_TMP (the temporary directory).
set -uo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 <program> [args...]" >&2
  exit 2
fi

readonly startup_timeout_s=30
pids=()        # helpers in start order: Xvfb, dbus-daemon, openbox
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
export XDG_SESSION_TYPE=x11
# Nothing of the caller's desktop may leak in.
unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS XAUTHORITY
# No accessibility bus exists in this session; without this GTK looks for one on every start.
export NO_AT_BRIDGE=1

# Xvfb picks a free display number itself and writes it to the descriptor once it accepts
# connections.
read -r -a extra_xvfb_args <<<"${BC_XVFB_ARGS:-}"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${BC_XVFB_SCREEN:-1920x1080x24}" \
  "${extra_xvfb_args[@]}" 3>"$desktop_tmp/display" >"$desktop_tmp/xvfb.log" 2>&1 &
pids+=($!)
wait_for Xvfb "${pids[-1]}" has_line "$desktop_tmp/display"
DISPLAY=:$(head -n1 "$desktop_tmp/display")
export DISPLAY

# A session bus with no activatable services, so nothing outside this session is started on
# demand (portals, accessibility): calls to absent services fail at once.
cat >"$desktop_tmp/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$desktop_tmp/runtime/bus</listen>
  <auth>EXTERNAL</auth>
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
openbox --sm-disable >"$desktop_tmp/openbox.log" 2>&1 &
pids+=($!)
wm_managing() { xprop -root -notype _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for openbox "${pids[-1]}" wm_managing

"$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=""
exit "$status"
