#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only
# those that are missing. Uses sudo when not run as root.
#
#   scripts/install-deps.sh            what building and running the show needs
#                                      (dpkg-dev unpacks libmikmod's source, which
#                                      every build compiles: scripts/build-mikmod.sh)
#   scripts/install-deps.sh --video    and ffmpeg, which trilldax-capture --video runs
#   scripts/install-deps.sh --web      what building the web page needs (emscripten,
#                                      esbuild to minify the page's scripts)
#   scripts/install-deps.sh --windows  what building for Windows needs (mingw-w64's
#                                      posix-threads variant, wine to run the
#                                      generators and tests, dpkg-dev to unpack
#                                      the libraries' sources, zip to pack the programs)
#   scripts/install-deps.sh --roots    what making Debian roots of other releases
#                                      and architectures needs (mmdebstrap), git
#                                      to copy the repository's files into them,
#                                      and qemu-user to run arm64 programs there
#                                      (scripts/build-arm64.sh, scripts/release.sh)
#   scripts/install-deps.sh --tests    and every tool the tests use, the web
#                                      page's, the Windows build's and the
#                                      roots' included
#   scripts/install-deps.sh --fresh-root  what scripts/fresh-root.sh needs
#                                      (debootstrap, git)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev dpkg-dev
  libsdl2-dev libpulse-dev libasound2-dev libpng-dev libcli11-dev libx11-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
web_packages=(emscripten nodejs esbuild)
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev zip)
roots_packages=(mmdebstrap git qemu-user-static)
case "${1:-}" in
  --video) packages+=(ffmpeg) ;;
  --web) packages+=("${web_packages[@]}") ;;
  --windows) packages+=("${windows_packages[@]}") ;;
  --roots) packages+=("${roots_packages[@]}") ;;
  --fresh-root) packages=(debootstrap git) ;;
  --tests)
    packages+=(
      ffmpeg xvfb xdotool x11-apps x11-utils openbox imagemagick valgrind strace time
      pulseaudio pulseaudio-utils libasound2-plugins sox openmpt123 xmp python3-numpy
      debootstrap lintian desktop-file-utils weston xwayland
      "${web_packages[@]}" chromium python3-websocket "${windows_packages[@]}" "${roots_packages[@]}"
    ) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
# Other scripts may be installing at the same time (the builds that run side
# by side): apt waits for the one before it.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
