#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package build/package/httpserver_<version>_<arch>.deb:
# the program in /usr/bin, its launcher, icons, AppStream metadata, manual
# page and the sample site (cmake/packaging.cmake), with Debian's hardening
# flags. Install it with: apt install ./build/package/httpserver_*.deb
# Usage: scripts/package.sh [--check] [--build-dir DIR]
#   --check      also runs lintian (no errors allowed), appstreamcli validate
#                --no-net and desktop-file-validate on the package's files.
#   --build-dir  packages an existing build folder instead (the test command
#                checks the package of its own build this way).
set -euo pipefail
check=0
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1; shift ;;
    --build-dir) out=$(realpath -- "$2"); shift 2 ;;
    *) echo "usage: $0 [--check] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
scripts/deps.sh package

if [ -z "$out" ]; then
  out=build/package
  # Debian's build flags (hardening: stack protector, fortify, relro, now);
  # CMake reads CXXFLAGS and LDFLAGS when it first configures the folder.
  eval "$(dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
  cmake -S . -B "$out" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DWB_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$out" -j "$(nproc)"
fi
rm -f "$out"/httpserver_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/httpserver_*.deb)
echo "Built $deb"
[ $check -eq 1 ] || exit 0

# lintian's own rules; an error fails the check, warnings are shown.
lintian --fail-on error --info "$deb"
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
dpkg-deb -x "$deb" "$files"
appstreamcli validate --no-net "$files"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$files"/usr/share/applications/*.desktop
for f in usr/bin/httpserver usr/share/man/man1/httpserver.1.gz usr/share/httpserver/Web/index.htm \
         usr/share/icons/hicolor/scalable/apps/httpserver.svg; do
  [ -e "$files/$f" ] || { echo "the package lacks /$f" >&2; exit 1; }
done
for size in 16 24 32 48 64 128 256; do
  [ -e "$files/usr/share/icons/hicolor/${size}x${size}/apps/httpserver.png" ] ||
    { echo "the package lacks the ${size} px icon" >&2; exit 1; }
done
echo "Package checks passed: $deb"
