#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Draws the dialog glyphs into resources/glyphs/: the OK and Cancel button
# glyphs (normal and disabled image side by side, 18 x 18 each) and the
# 16 x 16 folder, open folder, drive and home glyphs of the folder chooser.
# Run: /usr/bin/python3 make_glyphs.py
import os

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "glyphs")
SS = 8  # supersampling factor for anti-aliased shapes

OK_FILL = (46, 160, 90)
OK_EDGE = (30, 125, 66)
CANCEL_FILL = (212, 64, 58)
CANCEL_EDGE = (170, 44, 40)
OFF_FILL = (184, 188, 194)
OFF_EDGE = (156, 160, 166)
MARK = (255, 255, 255)
FOLDER_BACK = (222, 160, 48)
FOLDER_FRONT = (248, 196, 82)
FOLDER_EDGE = (190, 130, 30)
ACCENT = (61, 139, 253)
ACCENT_DARK = (35, 104, 214)
DRIVE_BODY = (150, 158, 170)
DRIVE_FACE = (214, 219, 226)
DRIVE_EDGE = (98, 106, 118)
LED = (62, 200, 100)


def canvas(size):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def done(img, size):
    return img.resize((size, size), Image.LANCZOS)


def s(*values):
    """Scales design coordinates (in final pixels) to the supersampled canvas."""
    return [round(v * SS) for v in values]


def badge(fill, edge, mark):
    """A round badge with a white mark, 18 x 18."""
    img, d = canvas(18)
    d.ellipse(s(1, 1, 17, 17), fill=edge)
    d.ellipse(s(1.8, 1.8, 16.2, 16.2), fill=fill)
    width = round(2.2 * SS)
    if mark == "check":
        d.line(s(5.2, 9.4, 7.9, 12.0, 12.9, 6.4), fill=MARK, width=width, joint="curve")
        for x, y in ((5.2, 9.4), (12.9, 6.4)):
            r = 1.1
            d.ellipse(s(x - r, y - r, x + r, y + r), fill=MARK)
    else:
        for a, b in (((6, 6), (12, 12)), ((12, 6), (6, 12))):
            d.line(s(*a, *b), fill=MARK, width=width)
            for x, y in (a, b):
                r = 1.1
                d.ellipse(s(x - r, y - r, x + r, y + r), fill=MARK)
    return done(img, 18)


def strip(normal, disabled):
    out = Image.new("RGBA", (36, 18), (0, 0, 0, 0))
    out.paste(normal, (0, 0))
    out.paste(disabled, (18, 0))
    return out


def folder(opened):
    img, d = canvas(16)
    # Back plate with the tab.
    d.rounded_rectangle(s(1, 2.5, 7, 6), radius=SS, fill=FOLDER_EDGE)
    d.rounded_rectangle(s(1, 4, 15, 14), radius=1.5 * SS, fill=FOLDER_EDGE)
    d.rounded_rectangle(s(1.7, 4.7, 14.3, 13.3), radius=1.2 * SS, fill=FOLDER_BACK)
    if opened:
        # A sheet of paper and the front flap tilted open.
        d.rectangle(s(3.5, 5.5, 12.5, 11), fill=(250, 250, 250))
        d.polygon(s(3.2, 7.5, 15.6, 7.5, 13.8, 14, 1.0, 14), fill=FOLDER_EDGE)
        d.polygon(s(3.8, 8.2, 14.8, 8.2, 13.2, 13.3, 1.9, 13.3), fill=FOLDER_FRONT)
    else:
        d.rounded_rectangle(s(1.7, 6.3, 14.3, 13.3), radius=1.2 * SS, fill=FOLDER_FRONT)
    return done(img, 16)


def drive():
    img, d = canvas(16)
    d.rounded_rectangle(s(1, 4, 15, 12.5), radius=2 * SS, fill=DRIVE_EDGE)
    d.rounded_rectangle(s(1.7, 4.7, 14.3, 11.8), radius=1.6 * SS, fill=DRIVE_FACE)
    d.rectangle(s(1.7, 9, 14.3, 11.8), fill=DRIVE_BODY)
    d.rounded_rectangle(s(1.7, 9, 14.3, 11.8), radius=1.6 * SS, fill=DRIVE_BODY)
    d.ellipse(s(11, 9.6, 12.8, 11.4), fill=LED)
    return done(img, 16)


def home():
    img, d = canvas(16)
    d.polygon(s(8, 1.5, 15.2, 8.2, 13, 8.2, 13, 14.5, 3, 14.5, 3, 8.2, 0.8, 8.2), fill=ACCENT_DARK)
    d.polygon(s(8, 2.8, 13.6, 8.0, 12.2, 8.0, 12.2, 13.7, 3.8, 13.7, 3.8, 8.0, 2.4, 8.0), fill=ACCENT)
    d.rounded_rectangle(s(6.6, 9.5, 9.4, 13.7), radius=0.6 * SS, fill=MARK)
    return done(img, 16)


def main():
    os.makedirs(OUT, exist_ok=True)
    glyphs = {
        "bbok.png": strip(badge(OK_FILL, OK_EDGE, "check"), badge(OFF_FILL, OFF_EDGE, "check")),
        "bbcancel.png": strip(badge(CANCEL_FILL, CANCEL_EDGE, "cross"), badge(OFF_FILL, OFF_EDGE, "cross")),
        "folder.png": folder(False),
        "folder_open.png": folder(True),
        "drive.png": drive(),
        "home.png": home(),
    }
    for name, img in glyphs.items():
        img.save(os.path.join(OUT, name), optimize=True)


if __name__ == "__main__":
    main()
