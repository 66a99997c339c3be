#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Removes what scripts/install.sh laid out: the program, its launcher and
# icons. The web root, the settings file and the log folder are the user's
# data and stay unless --purge is given.
# Usage: scripts/uninstall.sh [--purge] [DIR]
set -euo pipefail
purge=0
[ "${1:-}" = "--purge" ] && { purge=1; shift; }
dir=${1:-$HOME/.local/opt/httpserver}
data=${XDG_DATA_HOME:-$HOME/.local/share}

rm -f "$data/applications/httpserver.desktop"
for size in 16 32 48 64 128 256; do
  rm -f "$data/icons/hicolor/${size}x${size}/apps/httpserver.png"
done
if [ -d "$dir" ]; then
  rm -f "$dir/httpserver"
  if [ $purge -eq 1 ]; then
    rm -rf "$dir/Web" "$dir/Log" "$dir/httpserver.ini"
  fi
  rmdir "$dir" 2>/dev/null || true
fi
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
echo "Removed the program and its launcher from $dir"
