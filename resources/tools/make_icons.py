#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Draws the program icon at the sizes of the desktop's hicolor icon theme
# into resources/icons/hicolor/<size>x<size>/apps/httpserver.png, with the
# drawing of make_skin.py (whose 16, 32, 48 and 256 pixel bitmaps are the
# window's own). The scalable form is resources/icons/httpserver.svg.
# Run: /usr/bin/python3 make_icons.py
import os

from make_skin import main_icon

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons", "hicolor")
SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    for size in SIZES:
        folder = os.path.join(OUT, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        main_icon(size).save(os.path.join(folder, "httpserver.png"), optimize=True)


if __name__ == "__main__":
    main()
