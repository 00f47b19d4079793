#!/bin/bash
# Installs what the build needs on Debian 12, then configures and builds.
# Usage: scripts/setup.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}

# Every command the project's scripts, the build and the test runner call,
# with the Debian package that provides it. A machine that already has a
# command must not hide a package missing from the install below, so each
# command is checked afterwards.
tools=(
  cmake:cmake
  ctest:cmake
  ninja:ninja-build
  x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
  x86_64-w64-mingw32-windres:binutils-mingw-w64-x86-64
  wine:wine
  wineboot:wine
  winepath:wine
  wineserver:libwine
  Xvfb:xvfb
  flock:util-linux
  setpriv:util-linux
  python3:python3
  chromium-headless-shell:chromium-headless-shell
)

# Those packages, then the headers and sources the build uses and the 64-bit
# Wine the programs run on.
install_packages() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    cmake ninja-build \
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    wine libwine wine64 xvfb util-linux python3 chromium-headless-shell \
    libopenxr-dev libfmt-dev googletest libz-mingw-w64-dev
}
libraries=(wine64 libopenxr-dev libfmt-dev googletest libz-mingw-w64-dev)

packages=("${libraries[@]}")
for tool in "${tools[@]}"; do
  packages+=("${tool#*:}")
done
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    install_packages
    break
  fi
done

for tool in "${tools[@]}"; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "setup: the command ${tool%%:*} is missing although package ${tool#*:} is installed" >&2
    exit 1
  fi
done

# The test and run commands may start at once in one build folder; two
# builds of one tree at a time would spoil each other's outputs. The lock
# is this script's alone: a Wine server that a build step starts must not
# keep it.
mkdir -p "$build"
exec 9>"$build/.build-lock"
if ! flock -n 9; then
  echo "Waiting for another build of $build to end." >&2
  flock 9
fi
cmake -S "$root" -B "$build" -G Ninja 9>&-
cmake --build "$build" --parallel 9>&-
