#!/usr/bin/python3
"""Draws the pedal-face pictures and the lone knob picture that the plug-in embeds.

    /usr/bin/python3 tools/art/make_pedal_art.py [output folder, default resources/images]

Needs numpy, PIL (Debian python3-pil) and the fonts of fonts-urw-base35 and fonts-dejavu-core.
The output is reproducible: a fixed noise seed and fixed drawing steps. Each PNG is then padded with
a private ancillary chunk to the exact byte size the resource list promises (decoders skip it).

Geometry, in pixels of the 472 x 848 face: the editor places its invisible knobs on the painted
ones at (103, 103) RATE, (236, 226) WAVE and (369, 103) DEPTH (diameter about 104), sweeps them
from 1.2 pi to 2.8 pi (clockwise from twelve o'clock), and shifts the footswitch crop
x 136..336, y 608..738 down while it is pressed. The editor draws each knob's pointer in cream from
0.30 to 0.58 of the knob's radius, so every knob has a dark cap under that path and cream only on
its outer skirt. The editor's gear button sits in the face's top-right corner, 8 window pixels below
the face's top and right edges, so the enclosure's corners are rounded tightly enough to keep it on
the paint, and the top screws sit lower, clear of it.
"""

import math
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 3  # supersampling factor: everything is drawn large, then reduced for clean edges
WIDTH, HEIGHT = 472, 848
KNOB_SIZE = 400

FACE_BYTES = {"PedalBackground.png": 336735, "PedalBackgroundOff.png": 334661}
KNOB_BYTES = 79089

KNOB_CENTRES = {"RATE": (103, 103), "DEPTH": (369, 103), "WAVE": (236, 226)}
KNOB_RADIUS = 52
SWEEP_START, SWEEP_END = 1.2 * math.pi, 2.8 * math.pi
FOOTSWITCH = (136, 608, 336, 738)
LED_CENTRE = (236, 92)
# The pointer's path ends at 0.58 r (plus half its width); the dark cap reaches past it.
CAP_RADIUS = 0.68
# The enclosure's outline: inset from the picture's edges, with rounded corners.
ENCLOSURE_INSET, ENCLOSURE_RADIUS = 6, 8
SCREW_RADIUS = 7
# The editor's gear button, in window pixels at its 360 pixel width: (W - 34, 8, 26, 26).
EDITOR_WIDTH = 360
GEAR_BUTTON = (EDITOR_WIDTH - 34, 8, 26, 26)
# Top screws below the corner the gear button takes.
SCREWS = [(24, 62), (WIDTH - 24, 62), (24, HEIGHT - 24), (WIDTH - 24, HEIGHT - 24)]
# WAVE's end symbols, each a polyline in a 22 x 9 box around its centre: the sweep starts at a sine
# (WAVE fully left) and ends at a square (fully right).
SYMBOL_HALF_WIDTH, SYMBOL_HALF_HEIGHT = 11.0, 4.5

GROUND = (42, 42, 44)
ENCLOSURE_TOP = (46, 104, 62)
ENCLOSURE_BOTTOM = (30, 78, 46)
CREAM = (238, 229, 205)
CAP = (34, 33, 32)
INK = (240, 234, 218)

FONT_DIRS = ["/usr/share/fonts/opentype/urw-base35", "/usr/share/fonts/truetype/dejavu"]


def font(name, size_px):
    for folder in FONT_DIRS:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return ImageFont.truetype(path, int(size_px * SS))
    return ImageFont.truetype("DejaVuSans-Bold.ttf", int(size_px * SS))


def s(v):
    return v * SS


def sw(v):
    return max(1, int(round(v * SS)))


def box(cx, cy, r):
    return [s(cx - r), s(cy - r), s(cx + r), s(cy + r)]


def point_on_sweep(cx, cy, r, angle):
    # The editor's angles run clockwise from twelve o'clock.
    return cx + r * math.sin(angle), cy - r * math.cos(angle)


def vertical_gradient(w, h, top, bottom):
    t = np.linspace(0.0, 1.0, h)[:, None, None]
    a = np.array(top, dtype=np.float64)[None, None, :]
    b = np.array(bottom, dtype=np.float64)[None, None, :]
    return np.broadcast_to(a + (b - a) * t, (h, w, 3)).copy()


def centred_text(draw, xy, text, fnt, fill, spacing=0):
    x, y = s(xy[0]), s(xy[1])
    if spacing:
        widths = [draw.textlength(c, font=fnt) for c in text]
        total = sum(widths) + s(spacing) * (len(text) - 1)
        cursor = x - total / 2
        for c, w in zip(text, widths):
            draw.text((cursor, y), c, font=fnt, fill=fill, anchor="lm")
            cursor += w + s(spacing)
    else:
        draw.text((x, y), text, font=fnt, fill=fill, anchor="mm")


def draw_enclosure(rng):
    w, h = s(WIDTH), s(HEIGHT)
    base = Image.new("RGBA", (w, h), GROUND + (255,))

    paint = vertical_gradient(w, h, ENCLOSURE_TOP, ENCLOSURE_BOTTOM)
    # Powder-coat grain: fine noise, slightly blurred so it reads as texture, not sensor noise.
    grain = rng.normal(0.0, 1.0, (h // SS + 1, w // SS + 1))
    grain = np.kron(grain, np.ones((SS, SS)))[:h, :w]
    paint += grain[:, :, None] * 1.6
    paint_img = Image.fromarray(np.clip(paint, 0, 255).astype(np.uint8))

    inset, radius = s(ENCLOSURE_INSET), s(ENCLOSURE_RADIUS)
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle([inset, inset, w - inset, h - inset], radius, fill=255)

    # Drop shadow under the enclosure onto the dark ground.
    shadow = Image.new("L", (w, h), 0)
    ImageDraw.Draw(shadow).rounded_rectangle([inset + s(3), inset + s(5), w - inset + s(3),
                                             h - inset + s(5)], radius, fill=160)
    shadow = shadow.filter(ImageFilter.GaussianBlur(s(4)))
    base.paste(Image.new("RGB", (w, h), (12, 12, 13)), (0, 0), shadow)
    base.paste(paint_img, (0, 0), mask)

    # Bevel: a light rim at the top left, a dark one at the bottom right.
    d = ImageDraw.Draw(base, "RGBA")
    d.rounded_rectangle([inset, inset, w - inset, h - inset], radius, outline=(255, 255, 255, 46),
                        width=sw(2))
    d.rounded_rectangle([inset + s(2), inset + s(2), w - inset - s(1), h - inset - s(1)], radius,
                        outline=(0, 0, 0, 60), width=sw(2))

    for cx, cy in SCREWS:
        draw_screw(d, cx, cy)
    return base


def draw_screw(d, cx, cy):
    d.ellipse(box(cx + 0.8, cy + 1.2, 7.5), fill=(10, 20, 12, 120))
    d.ellipse(box(cx, cy, SCREW_RADIUS), fill=(150, 152, 150, 255), outline=(70, 72, 70, 255),
              width=sw(1))
    d.ellipse(box(cx - 1.5, cy - 1.5, 4), fill=(190, 192, 190, 255))
    d.line([s(cx - 5), s(cy + 1), s(cx + 5), s(cy - 1)], fill=(55, 57, 55, 255), width=sw(2))
    d.line([s(cx - 1), s(cy - 5), s(cx + 1), s(cy + 5)], fill=(55, 57, 55, 255), width=sw(2))


def draw_scale(d, cx, cy, r):
    # A printed scale around a knob: eleven ticks on the editor's sweep.
    for i in range(11):
        a = SWEEP_START + (SWEEP_END - SWEEP_START) * i / 10
        x0, y0 = point_on_sweep(cx, cy, r + 6, a)
        x1, y1 = point_on_sweep(cx, cy, r + (13 if i % 5 == 0 else 10), a)
        d.line([s(x0), s(y0), s(x1), s(y1)], fill=INK + (220,), width=sw(2 if i % 5 == 0 else 1.4))


def sine_symbol(x, y):
    steps = 24
    return [(x - SYMBOL_HALF_WIDTH + 2 * SYMBOL_HALF_WIDTH * i / steps,
             y - SYMBOL_HALF_HEIGHT * math.sin(2 * math.pi * i / steps)) for i in range(steps + 1)]


def triangle_symbol(x, y):
    w, h = SYMBOL_HALF_WIDTH, SYMBOL_HALF_HEIGHT
    return [(x - w, y), (x - w / 2, y - h), (x + w / 2, y + h), (x + w, y)]


def square_symbol(x, y):
    w, h = SYMBOL_HALF_WIDTH, SYMBOL_HALF_HEIGHT
    return [(x - w, y + h), (x - w, y - h), (x, y - h), (x, y + h), (x + w, y + h), (x + w, y - h)]


def wave_symbol_centres(cx, cy, r):
    """Where WAVE's end symbols sit: beyond the scale, at the sweep's start and its end."""
    return (point_on_sweep(cx, cy, r + 24, SWEEP_START), point_on_sweep(cx, cy, r + 24, SWEEP_END))


def draw_symbol(d, points):
    d.line([(s(x), s(y)) for x, y in points], fill=INK + (235,), width=sw(2), joint="curve")


def draw_wave_symbols(d, cx, cy, r):
    left, right = wave_symbol_centres(cx, cy, r)
    draw_symbol(d, sine_symbol(*left))
    draw_symbol(d, square_symbol(*right))


def knob_layer(size_px, radius_px, ground_shadow=True):
    """A cream knob without a pointer, drawn into an RGBA square of size_px (already supersampled)."""
    img = Image.new("RGBA", (size_px, size_px), (0, 0, 0, 0))
    c = size_px / 2
    r = radius_px

    if ground_shadow:
        shadow = Image.new("L", (size_px, size_px), 0)
        ImageDraw.Draw(shadow).ellipse([c - r + r * 0.04, c - r + r * 0.12, c + r + r * 0.04,
                                        c + r + r * 0.12], fill=150)
        shadow = shadow.filter(ImageFilter.GaussianBlur(r * 0.08))
        img.paste(Image.new("RGBA", (size_px, size_px), (0, 0, 0, 255)), (0, 0), shadow)

    yy, xx = np.mgrid[0:size_px, 0:size_px].astype(np.float64)
    dx, dy = xx - c, yy - c
    dist = np.hypot(dx, dy)
    angle = np.arctan2(dy, dx)

    # Skirt with knurling: the grooves darken the outer ring periodically.
    skirt = np.clip((r - dist) / (r * 0.02) + 0.5, 0.0, 1.0)
    knurl = 0.5 + 0.5 * np.cos(angle * 40.0)
    light = 0.5 + 0.5 * np.cos(angle + math.pi * 0.75)  # light from the top left
    shade = 0.80 + 0.16 * light - 0.10 * knurl * (dist > r * 0.78)

    rgb = np.array(CREAM, dtype=np.float64)[None, None, :] * shade[:, :, None]

    # Cap: a dark, slightly domed top with a soft highlight, under the whole pointer path, so the
    # cream pointer reads at any size.
    cap_r = r * CAP_RADIUS
    cap = dist < cap_r
    hx, hy = c - cap_r * 0.35, c - cap_r * 0.40
    highlight = np.exp(-(((xx - hx) ** 2 + (yy - hy) ** 2) / (2 * (cap_r * 0.45) ** 2)))
    cap_shade = 1.0 + 0.45 * highlight - 0.25 * (dist / cap_r) ** 2
    cap_rgb = np.array(CAP, dtype=np.float64)[None, None, :] * cap_shade[:, :, None]
    rgb = np.where(cap[:, :, None], cap_rgb, rgb)
    rim = np.abs(dist - cap_r) < r * 0.025
    rgb = np.where(rim[:, :, None], rgb * 0.6, rgb)
    rgb = np.clip(rgb, 0, 255)
    knob = np.dstack([rgb, skirt * 255.0]).astype(np.uint8)
    knob_img = Image.fromarray(knob, "RGBA")
    img.alpha_composite(knob_img)
    return img


def draw_face(rng, led_lit):
    img = draw_enclosure(rng)
    d = ImageDraw.Draw(img, "RGBA")

    label_font = font("NimbusSans-Bold.otf", 15)
    small_font = font("NimbusSans-Bold.otf", 11)

    for name, (cx, cy) in KNOB_CENTRES.items():
        draw_scale(d, cx, cy, KNOB_RADIUS)
    draw_wave_symbols(d, *KNOB_CENTRES["WAVE"], KNOB_RADIUS)

    knob = knob_layer(s(150), s(KNOB_RADIUS))
    for name, (cx, cy) in KNOB_CENTRES.items():
        img.alpha_composite(knob, (int(s(cx) - s(75)), int(s(cy) - s(75))))
    d = ImageDraw.Draw(img, "RGBA")

    centred_text(d, (103, 182), "RATE", label_font, INK, spacing=2)
    centred_text(d, (369, 182), "DEPTH", label_font, INK, spacing=2)
    centred_text(d, (236, 306), "WAVE", label_font, INK, spacing=2)

    draw_led(img, led_lit)
    d = ImageDraw.Draw(img, "RGBA")
    centred_text(d, (236, 64), "CHECK", small_font, INK, spacing=1.5)

    draw_jack_labels(d, small_font)
    draw_lettering(d)
    draw_footswitch(img)
    return img.resize((WIDTH, HEIGHT), Image.LANCZOS).convert("RGB")


def draw_led(img, lit):
    cx, cy = LED_CENTRE
    d = ImageDraw.Draw(img, "RGBA")
    if lit:
        glow = Image.new("L", img.size, 0)
        ImageDraw.Draw(glow).ellipse(box(cx, cy, 15), fill=150)
        glow = glow.filter(ImageFilter.GaussianBlur(s(7)))
        img.paste(Image.new("RGB", img.size, (255, 60, 40)), (0, 0), glow)
        d = ImageDraw.Draw(img, "RGBA")
    d.ellipse(box(cx, cy, 8.5), fill=(185, 188, 186, 255))  # chrome bezel
    d.ellipse(box(cx, cy, 6.5), fill=(50, 52, 50, 255))
    lens = (255, 70, 48, 255) if lit else (88, 20, 18, 255)
    d.ellipse(box(cx, cy, 5.5), fill=lens)
    d.ellipse(box(cx - 1.8, cy - 1.8, 2.0), fill=(255, 215, 200, 230) if lit else (150, 90, 85, 160))


def draw_arrow(d, x_tip, y, pointing_left):
    direction = -1 if pointing_left else 1
    tail = x_tip - direction * 22
    d.line([s(tail), s(y), s(x_tip - direction * 6), s(y)], fill=INK + (235,), width=sw(2))
    d.polygon([(s(x_tip), s(y)), (s(x_tip - direction * 8), s(y - 5)),
               (s(x_tip - direction * 8), s(y + 5))], fill=INK + (235,))


def draw_jack_labels(d, fnt):
    # The jacks are on the sides: output on the left, input on the right, signal flowing leftwards.
    y = 372
    draw_arrow(d, 20, y, pointing_left=True)
    d.text((s(48), s(y)), "OUTPUT", font=fnt, fill=INK, anchor="lm")
    draw_arrow(d, WIDTH - 44, y, pointing_left=True)
    d.text((s(WIDTH - 50), s(y)), "INPUT", font=fnt, fill=INK, anchor="rm")


def draw_lettering(d):
    big = font("URWGothic-Demi.otf", 62)
    sub = font("NimbusSans-Bold.otf", 13)
    # Dark offset first for a printed, slightly raised look.
    d.text((s(236) + s(1.5), s(442) + s(2)), "ZORVEK", font=big, fill=(12, 40, 20, 170), anchor="mm")
    d.text((s(236), s(442)), "ZORVEK", font=big, fill=CREAM, anchor="mm")
    d.line([s(120), s(484), s(352), s(484)], fill=INK + (200,), width=sw(1.5))
    centred_text(d, (236, 500), "ANALOG TREMOLO", sub, INK, spacing=3)


def draw_footswitch(img):
    x0, y0, x1, y1 = FOOTSWITCH
    d = ImageDraw.Draw(img, "RGBA")
    # Plate the pad sits on, spanning the lower part of the face.
    d.rounded_rectangle([s(36), s(572), s(WIDTH - 36), s(776)], s(18), fill=(22, 60, 34, 255),
                        outline=(255, 255, 255, 16), width=sw(1.5))

    shadow = Image.new("L", img.size, 0)
    ImageDraw.Draw(shadow).rounded_rectangle([s(x0 + 2), s(y0 + 5), s(x1 + 2), s(y1 + 6)], s(16),
                                             fill=190)
    shadow = shadow.filter(ImageFilter.GaussianBlur(s(5)))
    img.paste(Image.new("RGB", img.size, (6, 14, 8)), (0, 0), shadow)

    d = ImageDraw.Draw(img, "RGBA")
    d.rounded_rectangle([s(x0), s(y0), s(x1), s(y1)], s(16), fill=(24, 24, 25, 255),
                        outline=(70, 70, 72, 255), width=sw(2))
    # Rubber ribs.
    for i in range(9):
        y = y0 + 16 + i * 12.5
        d.line([s(x0 + 14), s(y), s(x1 - 14), s(y)], fill=(36, 36, 38, 255), width=sw(3))
    d.rounded_rectangle([s(x0 + 40), s(y0 + 44), s(x1 - 40), s(y1 - 44)], s(8), fill=(20, 20, 21, 255))
    logo = font("URWGothic-Demi.otf", 17)
    d.text((s(236), s(673)), "OSTRELWORKS", font=logo, fill=(150, 150, 152, 255), anchor="mm")
    d.ellipse(box(236, 673 - 26, 3), fill=(150, 150, 152, 255))
    d.ellipse(box(236, 673 + 26, 3), fill=(150, 150, 152, 255))


def draw_knob_picture():
    big = knob_layer(KNOB_SIZE * SS, s(170), ground_shadow=True)
    small = np.asarray(big.resize((KNOB_SIZE, KNOB_SIZE), Image.LANCZOS)).copy()
    # Colour steps of 2 keep the picture within its promised byte size; the eye sees no difference.
    small[:, :, :3] &= 0xFE
    return Image.fromarray(small, "RGBA")


def padded_png_bytes(img, target_bytes):
    """Encodes img as PNG and pads it to exactly target_bytes with a private ancillary chunk."""
    import io

    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    data = buf.getvalue()
    overhead = 12  # length, type and CRC of the padding chunk
    missing = target_bytes - len(data) - overhead
    if missing < 0:
        raise SystemExit("encoded picture is %d bytes, above the %d allowed" % (len(data), target_bytes))
    iend = data.rfind(b"IEND") - 4
    chunk_type = b"zpAd"
    body = bytes(missing)
    chunk = struct.pack(">I", missing) + chunk_type + body
    chunk += struct.pack(">I", zlib.crc32(chunk_type + body) & 0xFFFFFFFF)
    out = data[:iend] + chunk + data[iend:]
    assert len(out) == target_bytes
    return out


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "images")
    os.makedirs(out_dir, exist_ok=True)

    for name, lit in [("PedalBackground.png", True), ("PedalBackgroundOff.png", False)]:
        face = draw_face(np.random.RandomState(2026), lit)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(padded_png_bytes(face, FACE_BYTES[name]))

    with open(os.path.join(out_dir, "KnobIsolated.png"), "wb") as f:
        f.write(padded_png_bytes(draw_knob_picture(), KNOB_BYTES))


if __name__ == "__main__":
    main()
