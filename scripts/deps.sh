#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages a task needs, only when some are missing.
#   scripts/deps.sh run|test|bench|package|screenshots
# As a normal user it uses sudo; without sudo it prints the command to run
# as root first and fails.
set -euo pipefail

# libqt6svg6 draws the icons from their SVG at any scale; qt6-wayland runs
# the window on a Wayland session.
build=(build-essential cmake ninja-build pkg-config qt6-base-dev libqrencode-dev libsodium-dev
       zlib1g-dev fonts-wqy-microhei libqt6svg6 qt6-wayland)
package=(dpkg-dev file lintian appstream desktop-file-utils man-db)
case "${1:-run}" in
  run)   want=("${build[@]}") ;;
  test)  want=("${build[@]}" libgtest-dev libgmock-dev clang libclang-rt-14-dev
               xvfb xauth trayer fvwm xdotool x11-utils libglib2.0-bin curl wget python3 weston
               unzip libarchive-tools p7zip-full "${package[@]}") ;;
  bench) want=("${build[@]}" wrk nginx-light curl python3) ;;
  package) want=("${build[@]}" "${package[@]}") ;;
  screenshots) want=(xvfb xauth xdotool x11-utils trayer imagemagick fonts-wqy-microhei curl libqt6svg6) ;;
  *) echo "usage: $0 run|test|bench|package|screenshots" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "There is no sudo here: run this as root first (for example after 'su -'), then run $0 again:" >&2
    echo "    $command" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# A fresh image has no package lists; without them apt matches nothing and
# still exits 0.
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
