#!/usr/bin/python3
"""Checks the embedded pedal faces against the generator's own shapes: the symbol at the start of
WAVE's sweep must be the sine (WAVE fully left), the one at its end the square. Checks too that the
generator's enclosure leaves the editor's gear button on the paint: inside the rounded outline and
clear of every screw, by a margin.

    /usr/bin/python3 tools/art/check_pedal_art.py [folder of the faces, default resources/images]

Each symbol area of the face is compared, by normalised correlation, with the sine, triangle and
square that the generator draws, rendered the same way; the expected shape must match best.
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pedal_art as art  # noqa: E402

SHAPES = {"sine": art.sine_symbol, "triangle": art.triangle_symbol, "square": art.square_symbol}
HALF_BOX = (16, 10)  # the compared area around a symbol's centre, in face pixels
GEAR_MARGIN_WINDOW_PIXELS = 2


def luminance(img):
    return np.asarray(img.convert("L"), dtype=np.float64)


def area(face, centre):
    x, y = int(round(centre[0])), int(round(centre[1]))
    return luminance(face.crop((x - HALF_BOX[0], y - HALF_BOX[1], x + HALF_BOX[0], y + HALF_BOX[1])))


def template(shape, centre):
    """The shape as the generator draws it, on black, at the face's resolution."""
    canvas = Image.new("RGBA", (art.s(art.WIDTH), art.s(art.HEIGHT)), (0, 0, 0, 255))
    art.draw_symbol(ImageDraw.Draw(canvas, "RGBA"), SHAPES[shape](*centre))
    return area(canvas.resize((art.WIDTH, art.HEIGHT), Image.LANCZOS), centre)


def correlation(a, b):
    a, b = a - a.mean(), b - b.mean()
    return float((a * b).sum() / np.sqrt((a * a).sum() * (b * b).sum()))


def best_match(face, centre):
    scores = {shape: correlation(area(face, centre), template(shape, centre)) for shape in SHAPES}
    return max(scores, key=scores.get), scores


def depth_inside_enclosure(x, y):
    """How far the face point lies inside the enclosure's rounded outline (negative outside)."""
    inset, r = art.ENCLOSURE_INSET, art.ENCLOSURE_RADIUS
    half_w, half_h = art.WIDTH / 2 - inset, art.HEIGHT / 2 - inset
    # Distance to the outline of a rounded rectangle centred on the origin.
    qx = abs(x - art.WIDTH / 2) - (half_w - r)
    qy = abs(y - art.HEIGHT / 2) - (half_h - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return -outside


def gear_in_face_pixels():
    """The gear button as the editor places it at its own size, where the face fills its width."""
    scale = art.EDITOR_WIDTH / art.WIDTH
    x, y, w, h = art.GEAR_BUTTON
    return x / scale, y / scale, (x + w) / scale, (y + h) / scale


def gear_clearances():
    """The gear's clearance from the enclosure's outline and from each screw, in face pixels. The
    enclosure is convex, so the gear's corners are its points nearest the outline."""
    x0, y0, x1, y1 = gear_in_face_pixels()
    found = [("outline", min(depth_inside_enclosure(x, y) for x in (x0, x1) for y in (y0, y1)))]
    for cx, cy in art.SCREWS:
        gap = math.hypot(max(x0 - cx, 0.0, cx - x1), max(y0 - cy, 0.0, cy - y1))
        found.append(("screw at (%d, %d)" % (cx, cy), gap - art.SCREW_RADIUS))
    return found


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "images")
    start, end = art.wave_symbol_centres(*art.KNOB_CENTRES["WAVE"], art.KNOB_RADIUS)
    results = []
    for name in ["PedalBackground.png", "PedalBackgroundOff.png"]:
        face = Image.open(os.path.join(folder, name))
        for where, centre, expected in [("start", start, "sine"), ("end", end, "square")]:
            found, scores = best_match(face, centre)
            results.append(found == expected)
            print("%s %s: %s (%s), expected %s" % (
                name, where, found, ", ".join("%s %.2f" % kv for kv in scores.items()), expected))

    margin = GEAR_MARGIN_WINDOW_PIXELS * art.WIDTH / art.EDITOR_WIDTH
    for what, clearance in gear_clearances():
        results.append(clearance >= margin)
        print("gear button clear of the %s by %.2f face pixels, at least %.2f expected" % (
            what, clearance, margin))

    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
