"""Draws the program's icons and the login background from the logo's tile.

Run with Debian's interpreter, which has python3-pil:

    /usr/bin/python3 tools/make_icons.py

It rewrites, under resources/:
  icons/hicolor/<n>x<n>/com.scrivora.Client.png  n = 16 32 48 64 128 256
  icon.ico    16, 24, 32, 48, 64 and 128 px as 32-bit BMP, 256 px as PNG
  icon.icns   16 to 1024 px as PNG, with a table of contents
  images/login_bg.png
The outputs are committed; run this again only when the artwork changes.

The tile is the logo's own: a #2DA9FA square with rounded corners and a
white paper plane of two wings, redrawn here as polygons (the logo's tile is
80 px wide, too small to scale up) at 1024 px and scaled down with Lanczos.
"""

import io
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RESOURCES = os.path.join(ROOT, "resources")

BLUE = (0x2D, 0xA9, 0xFA, 255)
WHITE = (255, 255, 255, 255)
# Geometry in the logo's 80 px tile.
TILE = 80.0
CORNER = 16.0
UPPER_WING = [(61.5, 18.0), (16.0, 40.0), (37.5, 45.5)]
LOWER_WING = [(65.5, 19.0), (42.0, 46.0), (51.0, 62.5)]
MASTER = 1024
# Room around the tile, as the hicolor icons of other programs leave it.
MARGIN = 0.06


def draw_master():
    """The icon at MASTER px, transparent around the tile."""
    supersample = 2
    size = MASTER * supersample
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    inset = size * MARGIN
    scale = (size - 2 * inset) / TILE

    def at(point):
        return (inset + point[0] * scale, inset + point[1] * scale)

    draw.rounded_rectangle([inset, inset, size - inset, size - inset], radius=CORNER * scale, fill=BLUE)
    draw.polygon([at(p) for p in UPPER_WING], fill=WHITE)
    draw.polygon([at(p) for p in LOWER_WING], fill=WHITE)
    return image.resize((MASTER, MASTER), Image.LANCZOS)


def scaled(master, n):
    return master.resize((n, n), Image.LANCZOS)


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=True)
    return out.getvalue()


def bmp_icon_entry(image):
    """A 32-bit BGRA DIB as an ICO entry holds it: the height doubled (for
    the AND mask that follows), rows bottom-up, then a 1-bit AND mask whose
    rows are padded to 32 bits. With an alpha channel the mask is all zero."""
    n = image.width
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(n)):
        for x in range(n):
            r, g, b, a = image.getpixel((x, y))
            pixels += bytes((b, g, r, a))
    mask_row = ((n + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * n)


def write_ico(master, path):
    sizes = [16, 24, 32, 48, 64, 128, 256]
    # PNG inside an .ico is read from Windows Vista on; the small sizes stay
    # BMP, which every reader knows, and 256 px would be 256 KiB as BMP.
    images = [bmp_icon_entry(scaled(master, n)) if n < 256 else png_bytes(scaled(master, n)) for n in sizes]
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    directory = b""
    for n, data in zip(sizes, images):
        # A width or height of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(header + directory + b"".join(images))


def write_icns(master, path):
    # Element types that hold PNG data, with their pixel sizes (the @2x
    # types hold twice the point size).
    types = [
        (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"ic12", 64),
        (b"ic07", 128), (b"ic13", 256), (b"ic08", 256), (b"ic14", 512),
        (b"ic09", 512), (b"ic10", 1024),
    ]
    elements = [(t, png_bytes(scaled(master, n) if n != MASTER else master)) for t, n in types]
    toc = b"TOC " + struct.pack(">I", 8 + 8 * len(elements))
    toc += b"".join(t + struct.pack(">I", 8 + len(d)) for t, d in elements)
    body = toc + b"".join(t + struct.pack(">I", 8 + len(d)) + d for t, d in elements)
    with open(path, "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def write_login_background(master, path):
    """1080 x 680: a pale blue wash with the tile's plane large and faint."""
    width, height = 1080, 680
    background = Image.new("RGBA", (width, height))
    top, bottom = (0xF5, 0xF9, 0xFF), (0xFF, 0xFF, 0xFF)
    draw = ImageDraw.Draw(background)
    for y in range(height):
        t = y / (height - 1)
        draw.line([(0, y), (width, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    plane = Image.new("L", (MASTER, MASTER), 0)
    plane_draw = ImageDraw.Draw(plane)
    s = MASTER / TILE
    for wing in (UPPER_WING, LOWER_WING):
        plane_draw.polygon([(x * s, y * s) for x, y in wing], fill=255)
    plane = plane.resize((760, 760), Image.LANCZOS).filter(ImageFilter.GaussianBlur(1))
    tint = Image.new("RGBA", plane.size, BLUE)
    tint.putalpha(plane.point(lambda v: v * 28 // 255))
    background.alpha_composite(tint, (width - 700, -60))
    logo = Image.open(os.path.join(RESOURCES, "images", "logo.png")).convert("RGBA")
    background.alpha_composite(logo, (48, 40))
    background.convert("RGB").save(path, optimize=True)


def main():
    master = draw_master()
    for n in (16, 32, 48, 64, 128, 256):
        folder = os.path.join(RESOURCES, "icons", "hicolor", "%dx%d" % (n, n))
        os.makedirs(folder, exist_ok=True)
        scaled(master, n).save(os.path.join(folder, "com.scrivora.Client.png"), optimize=True)
    write_ico(master, os.path.join(RESOURCES, "icon.ico"))
    write_icns(master, os.path.join(RESOURCES, "icon.icns"))
    write_login_background(master, os.path.join(RESOURCES, "images", "login_bg.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
