#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Draws the skin bitmaps (caption bar, caption buttons, border pieces) and
# the program icon into resources/skin/, each skin bitmap at 1x and at 2x
# ("@2x", for displays with a device pixel ratio above 1). The 2x bitmaps
# are drawn afresh at twice the size, not enlarged.
# Run: /usr/bin/python3 make_skin.py
import os

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin")
SS = 4  # supersampling factor for anti-aliased shapes

# Palette: dark slate caption, light face, one blue accent.
CAPTION_TOP = (52, 66, 86)
CAPTION_BOTTOM = (38, 49, 65)
CAPTION_HILITE = (74, 89, 110)
ACCENT = (61, 139, 253)
ACCENT_DARK = (35, 104, 214)
FACE = (233, 233, 233)
FACE_LIGHT = (246, 246, 246)
OUTLINE = (38, 49, 65)
INNER_LINE = (208, 212, 218)
GLYPH = (236, 240, 244)
CLOSE_BG = (212, 64, 58)

# Sizes at 1x; a bitmap drawn at scale s is s times as large.
CAPTION_LEFT, CAPTION_TILE, CAPTION_RIGHT, CAPTION_H = 100, 40, 100, 36
BUTTON_W, BUTTON_H = 19, 20
BORDER = 10


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def caption_column(height, s):
    """One pixel column of the caption bar at scale s; every column is the
    same, so the middle tile repeats without seams."""
    col = []
    for y in range(height):
        if y < s:
            col.append(CAPTION_HILITE)
        elif y >= height - 2 * s:
            col.append(ACCENT if y < height - s else ACCENT_DARK)
        else:
            col.append(lerp(CAPTION_TOP, CAPTION_BOTTOM, (y - s) / (height - 4 * s)))
    return col


def caption_bar(s):
    w = (CAPTION_LEFT + CAPTION_TILE + CAPTION_RIGHT) * s
    h = CAPTION_H * s
    img = Image.new("RGBA", (w, h))
    col = caption_column(h, s)
    for x in range(w):
        for y, c in enumerate(col):
            img.putpixel((x, y), c + (255,))
    # A small mark in the left part, centred on the caption text row (y 14).
    n = 16 * s * SS
    u = s * SS
    mark = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(mark)
    d.rounded_rectangle((0, 0, n - 1, n - 1), radius=4 * u, fill=ACCENT + (255,))
    d.rounded_rectangle((4 * u, 4 * u, 12 * u - 1, 12 * u - 1), radius=2 * u,
                        fill=(255, 255, 255, 235))
    mark = mark.resize((16 * s, 16 * s), Image.LANCZOS)
    img.alpha_composite(mark, (12 * s, 6 * s))
    return img


def button(kind, s):
    u = s * SS
    big = Image.new("RGBA", (BUTTON_W * u, BUTTON_H * u), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    box = (1 * u, 2 * u, (BUTTON_W - 1) * u - 1, (BUTTON_H - 2) * u - 1)
    if kind == "close":
        d.rounded_rectangle(box, radius=3 * u, fill=CLOSE_BG + (255,))
    else:
        d.rounded_rectangle(box, radius=3 * u, fill=(255, 255, 255, 30))
    cx, cy = BUTTON_W * u / 2, BUTTON_H * u / 2
    g = GLYPH + (255,)
    lw = int(1.3 * u)
    r = 3.5 * u
    if kind == "close":
        d.line((cx - r, cy - r, cx + r, cy + r), fill=g, width=lw)
        d.line((cx - r, cy + r, cx + r, cy - r), fill=g, width=lw)
    elif kind == "maximize":
        d.rectangle((cx - r, cy - r, cx + r, cy + r), outline=g, width=lw)
    elif kind == "restore":
        o = 1.6 * u
        d.line((cx - r + o, cy - r - o + lw / 2, cx + r + o, cy - r - o + lw / 2), fill=g, width=lw)
        d.line((cx + r + o - lw / 2, cy - r - o, cx + r + o - lw / 2, cy + r - o), fill=g, width=lw)
        d.rectangle((cx - r - o / 2, cy - r + o / 2, cx + r - o / 2, cy + r + o / 2),
                    outline=g, width=lw)
    elif kind == "minimize":
        d.line((cx - r, cy + r * 0.6, cx + r, cy + r * 0.6), fill=g, width=lw)
    return big.resize((BUTTON_W * s, BUTTON_H * s), Image.LANCZOS)


def button_strip(s):
    img = Image.new("RGBA", (4 * BUTTON_W * s, BUTTON_H * s), (0, 0, 0, 0))
    for i, kind in enumerate(("close", "restore", "maximize", "minimize")):
        img.alpha_composite(button(kind, s), (i * BUTTON_W * s, 0))
    return img


def border_piece(s, outer_left, outer_right, outer_bottom, inner_left, inner_right, inner_top):
    """A border piece (10 x 10 at 1x): a dark outline on its outer sides, a
    light highlight just inside it, the face colour, and a soft line where
    it meets the client area. Each line is s pixels wide."""
    size = BORDER * s
    img = Image.new("RGBA", (size, size), FACE + (255,))
    for x in range(size):
        for y in range(size):
            # Positions in 1x pixels, so every line is s pixels wide.
            px, py, last = x // s, y // s, BORDER - 1
            c = FACE
            if (inner_left and px == 0) or (inner_right and px == last) or (inner_top and py == 0):
                c = INNER_LINE
            if (outer_left and px == 1) or (outer_right and px == last - 1) or \
               (outer_bottom and py == last - 1):
                c = FACE_LIGHT
            if (outer_left and px == 0) or (outer_right and px == last) or \
               (outer_bottom and py == last):
                c = OUTLINE
            img.putpixel((x, y), c + (255,))
    return img


def fill_block(img, x, y, s, colour):
    for dx in range(s):
        for dy in range(s):
            img.putpixel((x * s + dx, y * s + dy), colour + (255,))


def border_strip(s):
    pieces = [
        border_piece(s, True, False, False, False, True, False),   # left edge
        border_piece(s, True, False, True, False, False, False),   # bottom-left
        border_piece(s, False, False, True, False, False, True),   # bottom edge
        border_piece(s, False, True, False, True, False, False),   # right edge
        border_piece(s, False, True, True, False, False, False),   # bottom-right
    ]
    # The inner corners of the two corner pieces.
    fill_block(pieces[1], BORDER - 1, 0, s, INNER_LINE)
    fill_block(pieces[4], 0, 0, s, INNER_LINE)
    img = Image.new("RGBA", (5 * BORDER * s, BORDER * s))
    for i, p in enumerate(pieces):
        img.paste(p, (i * BORDER * s, 0))
    return img


def main_icon(size):
    n = 1024
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    grad = Image.new("RGBA", (n, n))
    gd = ImageDraw.Draw(grad)
    for y in range(n):
        gd.line((0, y, n, y), fill=lerp((72, 150, 255), (28, 88, 196), y / n) + (255,))
    mask = Image.new("L", (n, n), 0)
    ImageDraw.Draw(mask).rounded_rectangle((40, 40, n - 41, n - 41), radius=200, fill=255)
    img.paste(grad, (0, 0), mask)
    d = ImageDraw.Draw(img)
    # Two stacked server units with status lights; the small sizes get
    # bolder strokes and no slot so they stay crisp.
    white = (255, 255, 255, 255)
    small = size <= 16
    stroke = 110 if small else 52
    for top in (230, 540) if small else (250, 550):
        d.rounded_rectangle((190, top, n - 191, top + 254), radius=56, outline=white, width=stroke)
        if not small:
            d.rounded_rectangle((320, top + 92, 560, top + 132), radius=20, fill=white)
        d.ellipse((n - 400, top + 87, n - 320, top + 167), fill=(120, 230, 160, 255))
    return img.resize((size, size), Image.LANCZOS)


def main():
    os.makedirs(OUT, exist_ok=True)
    for s, suffix in ((1, ""), (2, "@2x")):
        caption_bar(s).save(os.path.join(OUT, f"caption_bar{suffix}.png"))
        button_strip(s).save(os.path.join(OUT, f"caption_buttons{suffix}.png"))
        border_strip(s).save(os.path.join(OUT, f"border{suffix}.png"))
    for size in (16, 32, 48, 256):
        main_icon(size).save(os.path.join(OUT, f"main_icon_{size}.png"))


if __name__ == "__main__":
    main()
