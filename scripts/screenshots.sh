#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the README's pictures in docs/images on a private Xvfb screen with a
# tray panel, driving the program with xdotool and curl like a user, and a
# folder listing with headless Chromium:
#   main-stopped.png, settings.png, main-running.png, site-qr.png,
#   main-narrow.png, tray-menu.png, main-scale2.png, listing.png
# Usage: scripts/screenshots.sh [PROGRAM]   (default: builds build/run as
# scripts/run.sh does). Installs the Debian packages it needs when missing;
# without Chromium (a large download: install it yourself) the listing
# picture is left as it is.
set -euo pipefail
program=${1:+$(realpath -- "$1")}
cd "$(dirname "$0")/.."
root=$PWD
out=$root/docs/images

scripts/deps.sh screenshots

if [ -z "$program" ]; then
  scripts/deps.sh run
  cmake -S . -B build/run -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWB_BUILD_TESTS=OFF >/dev/null
  cmake --build build/run -j "$(nproc)" --target httpserver
  program=$root/build/run/app/httpserver
fi

# A fixed folder, so the paths in the pictures are the same on every run.
demo=/tmp/httpserver-demo
site=$demo/共享文件
port=8080
rm -rf "$demo"
mkdir -p "$demo/app" "$demo/runtime" "$demo/config" "$demo/chromium" "$site/文档" "$site/照片"
chmod 700 "$demo/runtime"
cp "$program" "$demo/app/httpserver"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$demo"
}
trap cleanup EXIT

# The shared folder: a few files with Chinese names, dated alike on every run.
printf '项目说明\nThis folder is shared by HTTP 服务器.\n' > "$site/readme.txt"
head -c 245760 /dev/zero > "$site/文档/年度报告 2024.pdf"
head -c 38912 /dev/zero > "$site/文档/会议记录.docx"
head -c 1843200 /dev/zero > "$site/照片/春节合影.jpg"
head -c 524288 /dev/zero > "$site/安装程序.zip"
head -c 8192 /dev/zero > "$site/通讯录.xlsx"
find "$site" -exec touch -d "2024-05-20 09:30:00" {} +

cat > "$demo/app/httpserver.ini" <<INI
[Application]
BindIP=
BindPort=$port
SiteRoot=$site
FileBrow=1
ShowLog=1
INI

exec 3> "$demo/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$demo/display")"
x() { timeout 10 "$@"; }

# A tray panel at the top right, as a desktop's notification area, keeping
# its strip of the screen as a desktop's panel does.
trayer --edge top --align right --widthtype pixel --width 120 --height 28 --SetPartialStrut true \
  >"$demo/trayer.log" 2>&1 &
pids+=($!)
sleep 1

start_program() { # extra environment...
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$demo/runtime" XDG_CONFIG_HOME="$demo/config" LANG=C.UTF-8 "$@" \
    "$demo/app/httpserver" >>"$demo/program.log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
start_program

win=$(x xdotool search --sync --onlyvisible --name '^HTTP 服务器' | head -n1)
# No window manager: the skinned frame is the only frame, and the window
# takes the size it is given.
x xdotool windowsize "$win" 800 500
x xdotool windowmove "$win" 40 40
sleep 1

# Positions inside the window: the skinned frame (caption 36, borders 10)
# around the form's client area, and the form's designed layout anchored to
# its right edge.
eval "$(x xdotool getwindowgeometry --shell "$win")"
cx=$((X + 10)) cy=$((Y + 36)) cw=$((WIDTH - 20)) ch=$((HEIGHT - 46))
park() { x xdotool mousemove 1279 799; sleep 0.5; }
click() { x xdotool mousemove "$1" "$2" click 1; }
shoot() { # window id, file
  x import -window "$1" "$demo/shot.png"
  convert "$demo/shot.png" -strip "$out/$2"
}
mkdir -p "$out"

park
shoot "$win" main-stopped.png

# 高级(&A): the settings dialog.
click $((cx + cw - 61 - 28)) $((cy + 15))
dialog=""
for _ in $(seq 50); do
  dialog=$(x xdotool search --onlyvisible --class httpserver | grep -vx "$win" | head -n1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || { echo "the settings dialog did not open" >&2; exit 1; }
park
shoot "$dialog" settings.png
x xdotool windowfocus "$dialog" key Escape
sleep 0.5

# 启动(&U), then a few requests for the log.
click $((cx + cw - 5 - 28)) $((cy + 15))
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
curl -s -o /dev/null "http://127.0.0.1:$port/readme.txt"
curl -s -o /dev/null "http://127.0.0.1:$port/%E6%96%87%E6%A1%A3/"
curl -s -o /dev/null -r 0-65535 "http://127.0.0.1:$port/%E6%96%87%E6%A1%A3/%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A%202024.pdf"
curl -s -o /dev/null "http://127.0.0.1:$port/favicon.ico"
curl -s -o /dev/null -I "http://127.0.0.1:$port/%E5%AE%89%E8%A3%85%E7%A8%8B%E5%BA%8F.zip"
sleep 1
park
shoot "$win" main-running.png

# The site link's tooltip with the address and its QR code. With the window
# at the bottom of the screen the tooltip opens upwards, over the window.
x xdotool windowmove "$win" 40 $((800 - HEIGHT))
sleep 0.5
eval "$(x xdotool getwindowgeometry --shell "$win")"
cx=$((X + 10)) cy=$((Y + 36)) cw=$((WIDTH - 20)) ch=$((HEIGHT - 46))
sx=$((cx + cw - 245 - 31)) sy=$((cy + ch - 23 + 11))
x xdotool mousemove "$sx" "$sy"
sleep 2
x import -window root "$demo/root.png"
convert "$demo/root.png" -crop 300x290+$((sx - 40))+$((sy - 265)) +repage -strip "$out/site-qr.png"
park

# The tray icon's menu while the service runs, with the panel it opens from
# and the window under it.
x xdotool windowmove "$win" $((1280 - WIDTH)) 28
sleep 0.5
# The icon's window is the program's small one inside the panel; its line
# ends with its size and its place on the screen ("22x26+0+0  +1257+1").
read -r ix iy < <(x xwininfo -root -tree | grep '"httpserver" "httpserver"' |
  grep -E ' [0-9]{2}x[0-9]{2}\+' | tail -n1 | awk '{split($NF, p, "+"); print p[2] + 10, p[3] + 10}')
x xdotool mousemove "$ix" "$iy" click 3
sleep 1
x import -window root "$demo/root.png"
convert "$demo/root.png" -crop 420x240+860+0 +repage -strip "$out/tray-menu.png"
x xdotool key Escape
park

# At its smallest, resting on the root box: the long hint shortened before
# the site link and the credit strip.
# Without a window manager nothing holds the window to its minimum: it is
# sized to it (the designed 512 x 360 and the skin frame) by hand.
x xdotool windowsize "$win" 532 406
x xdotool windowmove "$win" 40 40
sleep 0.5
eval "$(x xdotool getwindowgeometry --shell "$win")"
cx=$((X + 10)) cy=$((Y + 36)) cw=$((WIDTH - 20))
x xdotool mousemove $((cx + 300)) $((cy + 15))
sleep 1
# From the screen, so the root box's tooltip shows as it is drawn.
x import -window root "$demo/root.png"
convert "$demo/root.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -strip "$out/main-narrow.png"
park

if command -v chromium >/dev/null; then
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$demo/chromium" --hide-scrollbars --window-size=1000,700 \
    --screenshot="$demo/listing.png" "http://127.0.0.1:$port/" >"$demo/chromium.log" 2>&1
  # Only the page's content, with a margin.
  convert "$demo/listing.png" -trim +repage -bordercolor white -border 8 -strip "$out/listing.png"
else
  echo "chromium is not installed: listing.png left as it is" >&2
fi

# Twice the scale, as on a laptop's screen: the whole screen, the window
# sized to it, running.
kill "$program_pid" && wait "$program_pid" 2>/dev/null || true
start_program QT_SCALE_FACTOR=2
win=$(x xdotool search --sync --onlyvisible --name '^HTTP 服务器' | head -n1)
sleep 1
click_scaled() { x xdotool mousemove "$1" "$2" click 1; }
eval "$(x xdotool getwindowgeometry --shell "$win")"
# 启动(&U): at the right end of the tool bar, twice as far from the edge.
click_scaled $((X + WIDTH - 2 * (10 + 5 + 28))) $((Y + 2 * (36 + 15)))
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
curl -s -o /dev/null "http://127.0.0.1:$port/readme.txt"
curl -s -o /dev/null "http://127.0.0.1:$port/missing.txt"
sleep 1
park
x import -window root "$demo/root.png"
convert "$demo/root.png" -strip "$out/main-scale2.png"

ls -l "$out"
