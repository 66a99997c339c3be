#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and lays it out for the current user:
#   <dir>/httpserver, <dir>/Web (the sample site, kept when already there),
#   a launcher in the desktop's application menu and the program's icon.
# Usage: scripts/install.sh [DIR]   (default: ~/.local/opt/httpserver)
# scripts/uninstall.sh [DIR] removes it again.
# WB_PREBUILT=<built program> skips the build and installs that program (the
# tests reuse their own build this way).
set -euo pipefail
# Paths given relative to the caller's folder, not to the source tree.
prebuilt=${WB_PREBUILT:+$(realpath -- "$WB_PREBUILT")}
dir=$(realpath -m -- "${1:-$HOME/.local/opt/httpserver}")
cd "$(dirname "$0")/.."
src=$PWD
data=${XDG_DATA_HOME:-$HOME/.local/share}

if [ -n "$prebuilt" ]; then
  program=$prebuilt
else
  scripts/deps.sh run
  cmake -S . -B build/install -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DWB_BUILD_TESTS=OFF >/dev/null
  cmake --build build/install -j "$(nproc)" --target httpserver
  program=build/install/app/httpserver
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
install -m 0755 "$program" "$dir/httpserver"
if [ ! -e "$dir/Web" ]; then
  cp -r "$(dirname "$program")/Web" "$dir/Web"
fi

for size in 16 32 48 64 128 256; do
  icon="$src/resources/skin/main_icon_$size.png"
  [ -f "$icon" ] || continue
  install -D -m 0644 "$icon" "$data/icons/hicolor/${size}x${size}/apps/httpserver.png"
done

# Exec quoting of the desktop entry format: the path in double quotes with
# " ` $ \ escaped by a backslash, then every backslash doubled again as the
# string escape rule asks; a literal % becomes %%.
quoted=$(printf '%s' "$dir/httpserver" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
launcher="$data/applications/httpserver.desktop"
mkdir -p "$(dirname "$launcher")"
cat > "$launcher" <<DESKTOP
[Desktop Entry]
Type=Application
Name=HTTP 服务器
Name[zh_CN]=HTTP 服务器
GenericName=Web Server
Comment=Share a folder over HTTP on the local network
Comment[zh_CN]=通过 HTTP 在局域网中共享文件夹
Exec="$quoted"
Icon=httpserver
Terminal=false
Categories=Network;FileTransfer;
Keywords=http;web;server;share;
StartupNotify=false
DESKTOP
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$launcher"; fi
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "Installed to $dir; launcher: $launcher"
