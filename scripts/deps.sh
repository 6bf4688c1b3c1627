#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only when one is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache clang-format   # compiler and build
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev     # GTK, the web engine, HTTP
  nlohmann-json3-dev googletest libgtest-dev             # JSON, tests
  glib-networking ca-certificates openssl                # TLS for the web engine, test CA
  xvfb openbox dbus dbus-x11                             # the headless desktop for tests
  xserver-xorg-core xserver-xorg-video-dummy             # the same with several monitors
  weston                                                 # the same, on Wayland
  xdotool x11-utils x11-xserver-utils wmctrl             # input and window inspection
  libxfixes-dev                                          # reading back the shown cursor
  imagemagick librsvg2-bin                               # icon rendering
  clang libclang-rt-14-dev                               # fuzzers (libFuzzer, sanitizer runtimes)
  desktop-file-utils appstream lintian                   # checks of the Debian package
  nodejs                                                 # runs the page scripts in unit tests
  hunspell-en-us                                         # the English dictionary of the spelling test
)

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
