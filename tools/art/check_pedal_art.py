#!/usr/bin/python3
"""Checks the embedded pedal faces against the generator's own shapes: the symbol at the start of
WAVE's sweep must be the sine (WAVE fully left), the one at its end the square.

    /usr/bin/python3 tools/art/check_pedal_art.py [folder of the faces, default resources/images]

Each symbol area of the face is compared, by normalised correlation, with the sine, triangle and
square that the generator draws, rendered the same way; the expected shape must match best.
"""

import os
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pedal_art as art  # noqa: E402

SHAPES = {"sine": art.sine_symbol, "triangle": art.triangle_symbol, "square": art.square_symbol}
HALF_BOX = (16, 10)  # the compared area around a symbol's centre, in face pixels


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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "images")
    start, end = art.wave_symbol_centres(*art.KNOB_CENTRES["WAVE"], art.KNOB_RADIUS)
    failed = 0
    for name in ["PedalBackground.png", "PedalBackgroundOff.png"]:
        face = Image.open(os.path.join(folder, name))
        for where, centre, expected in [("start", start, "sine"), ("end", end, "square")]:
            found, scores = best_match(face, centre)
            ok = found == expected
            failed += not ok
            print("%s %s: %s (%s), expected %s" % (
                name, where, found, ", ".join("%s %.2f" % kv for kv in scores.items()), expected))
    print("%d passed, %d failed" % (4 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
