"""Converts a window dump of `xwd` to PNG (Pillow reads no XWD):

    xwd_to_png.py IN.xwd OUT.png

Handles what Xvfb's 24-bit TrueColor screens give: a ZPixmap of 32 bits
per pixel, blue, green, red and one unused byte in memory order.
"""

import struct
import sys

from PIL import Image


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, colormap_entries = fields[7], fields[11], fields[12], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32 or depth != 24:
        sys.exit("unsupported dump: version %d, format %d, %d bits per pixel, depth %d"
                 % (version, pixmap_format, bits_per_pixel, depth))
    start = header_size + 12 * colormap_entries
    pixels = data[start:start + bytes_per_line * height]
    raw_mode = "BGRX" if byte_order == 0 else "XRGB"
    Image.frombuffer("RGB", (width, height), pixels, "raw", raw_mode, bytes_per_line, 1).save(sys.argv[2], optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
