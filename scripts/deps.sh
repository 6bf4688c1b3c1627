#!/usr/bin/env bash
# Installs the Debian packages that are missing, and nothing when none is.
#
#   scripts/deps.sh        what building and running the program need
#   scripts/deps.sh test   that, and everything the whole test suite needs as well
set -euo pipefail

# Building and running the program.
packages=(
  build-essential cmake pkg-config ccache                # compiler and build
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev     # GTK, the web engine, HTTP
  nlohmann-json3-dev                                     # JSON
  glib-networking ca-certificates                        # TLS for the web engine
)

# The test suite on top of that.
test_packages=(
  googletest libgtest-dev                                # unit and desktop tests
  openssl                                                # the tests' CA and certificate
  xvfb openbox dbus dbus-x11                             # the headless desktop for tests
  xserver-xorg-core xserver-xorg-video-dummy             # the same with several monitors
  weston                                                 # the same, on Wayland
  xdotool x11-utils x11-xserver-utils wmctrl             # input and window inspection
  libxfixes-dev                                          # reading back the shown cursor
  libx11-dev                                             # watching requests to the window manager
  imagemagick librsvg2-bin                               # icon rendering
  clang libclang-rt-14-dev                               # fuzzers (libFuzzer, sanitizer runtimes)
  desktop-file-utils appstream lintian                   # checks of the Debian package
  nodejs                                                 # runs the page scripts in unit tests
  hunspell-en-us                                         # the English dictionary of the spelling test
)

case ${1:-} in
  "") ;;
  test) packages+=("${test_packages[@]}") ;;
  *)
    echo "usage: $0 [test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps: run as root to install packages" >&2; exit 1; }
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends \
  "${missing[@]}"
