#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages a task needs, only when some are missing.
#   scripts/deps.sh run|test|bench
set -euo pipefail

# libqt6svg6 draws the icons from their SVG at any scale; qt6-wayland runs
# the window on a Wayland session.
build=(build-essential cmake ninja-build pkg-config qt6-base-dev libqrencode-dev fonts-wqy-microhei
       libqt6svg6 qt6-wayland)
case "${1:-run}" in
  run)   want=("${build[@]}") ;;
  test)  want=("${build[@]}" libgtest-dev libgmock-dev clang libclang-rt-14-dev
               xvfb xauth trayer fvwm xdotool x11-utils libglib2.0-bin desktop-file-utils curl wget python3
               weston) ;;
  bench) want=("${build[@]}" wrk nginx-light curl python3) ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# A fresh image has no package lists; without them apt matches nothing and
# still exits 0.
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
