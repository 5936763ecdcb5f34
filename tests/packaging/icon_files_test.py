"""Checks the icon files the program ships, as their readers see them.

    icon_files_test.py --resources DIR    resources/: the hicolor PNGs, icon.ico,
                                          icon.icns and images/login_bg.png
    icon_files_test.py --hicolor DIR      an installed share/icons/hicolor

Each hicolor PNG is n x n with an alpha channel; the .ico holds 16 to 256 px
and the .icns 16 to 1024 px, each entry of the right size and showing the
same picture as the PNG of that size (Pillow reads both formats). Exit
status 0 when all is well.
"""

import argparse
import os
import sys

from PIL import Image, ImageChops

HICOLOR_SIZES = [16, 32, 48, 64, 128, 256]
ICO_SIZES = [16, 24, 32, 48, 64, 128, 256]
# (pixels, scale) as Pillow names the .icns entries: the usual point sizes,
# each also at twice the pixels.
ICNS_SIZES = [(16, 1), (16, 2), (32, 1), (32, 2), (128, 1), (128, 2), (256, 1), (256, 2), (512, 1), (512, 2)]

problems = []


def check(condition, what):
    if not condition:
        problems.append(what)


def hicolor_png(directory, n):
    return os.path.join(directory, "%dx%d" % (n, n), "apps", "com.scrivora.Client.png")


def close_to(a, b, tolerance):
    """Every channel of every pixel within `tolerance`."""
    difference = ImageChops.difference(a.convert("RGBA"), b.convert("RGBA"))
    return max(high for _, high in difference.getextrema()) <= tolerance


def check_hicolor(directory, layout):
    pictures = {}
    for n in HICOLOR_SIZES:
        path = layout(directory, n)
        check(os.path.isfile(path), "missing %s" % path)
        if not os.path.isfile(path):
            continue
        image = Image.open(path)
        check(image.format == "PNG" and image.size == (n, n), "%s is %s %s" % (path, image.format, image.size))
        check(image.mode == "RGBA", "%s has no alpha channel" % path)
        pictures[n] = image.convert("RGBA")
    return pictures


def check_ico(path, pictures):
    ico = Image.open(path)
    check(ico.format == "ICO", "%s is not an .ico" % path)
    check(sorted(ico.info.get("sizes", [])) == [(n, n) for n in ICO_SIZES], "%s holds %s" % (path, ico.info.get("sizes")))
    for n in ICO_SIZES:
        ico.size = (n, n)
        ico.load()
        check(ico.size == (n, n), "%s: the %d px entry is %s" % (path, n, ico.size))
        if n in pictures:
            check(close_to(ico, pictures[n], 0), "%s: the %d px entry is not the %d px icon" % (path, n, n))


def check_icns(path, pictures):
    icns = Image.open(path)
    check(icns.format == "ICNS", "%s is not an .icns" % path)
    check(sorted(icns.info.get("sizes", [])) == sorted((n, n, s) for n, s in ICNS_SIZES),
          "%s holds %s" % (path, icns.info.get("sizes")))
    for n, scale in ICNS_SIZES:
        icns.size = (n, n, scale)
        icns.load()
        check(icns.size == (n * scale, n * scale), "%s: the %dx%d@%d entry is %s" % (path, n, n, scale, icns.size))
        if n * scale in pictures:
            # Scaled from the same drawing as the PNG; PNG stores it exactly.
            check(close_to(icns, pictures[n * scale], 0), "%s: the %d px entry is not the icon" % (path, n * scale))


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--resources")
    group.add_argument("--hicolor")
    args = parser.parse_args()
    if args.hicolor:
        check_hicolor(args.hicolor, hicolor_png)
    else:
        pictures = check_hicolor(os.path.join(args.resources, "icons", "hicolor"),
                                 lambda d, n: os.path.join(d, "%dx%d" % (n, n), "com.scrivora.Client.png"))
        check_ico(os.path.join(args.resources, "icon.ico"), pictures)
        check_icns(os.path.join(args.resources, "icon.icns"), pictures)
        background = Image.open(os.path.join(args.resources, "images", "login_bg.png"))
        check(background.format == "PNG" and background.size == (1080, 680), "login_bg.png is %s" % (background.size,))
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
