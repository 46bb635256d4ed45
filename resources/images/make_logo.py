#!/usr/bin/env python3
"""Draws the 96 x 96 logo (logo.png): a cyan ring on black around a white waveform whose echoes fade
out in cyan, drawn at 4x and reduced for smooth edges. Needs Pillow (Debian: python3-pil)."""
import math
import os

from PIL import Image, ImageDraw

SIZE, SCALE = 96, 4
S = SIZE * SCALE
CYAN = (0, 255, 255, 255)
WHITE = (255, 255, 255, 255)

img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
d = ImageDraw.Draw(img)
c = S / 2

# black disc with the cyan ring
d.ellipse([2 * SCALE, 2 * SCALE, S - 2 * SCALE, S - 2 * SCALE], fill=(0, 0, 0, 255))
d.ellipse([4 * SCALE, 4 * SCALE, S - 4 * SCALE, S - 4 * SCALE], outline=CYAN, width=5 * SCALE)


def wave(y0, amp, x_from, x_to, colour, width, cycles, phase=0.0):
    pts = []
    steps = 120
    for i in range(steps + 1):
        x = x_from + (x_to - x_from) * i / steps
        t = (x - x_from) / (x_to - x_from)
        env = math.sin(math.pi * t)
        pts.append((x, y0 + amp * env * math.sin(2 * math.pi * cycles * t + phase)))
    d.line(pts, fill=colour, width=width, joint="curve")


# the dry signal in white, its reflections as fading cyan copies above and below
wave(c, 18 * SCALE, 18 * SCALE, S - 18 * SCALE, WHITE, 4 * SCALE, 2.0)
for k, alpha in enumerate((170, 110, 60)):
    off = (9 + 7 * k) * SCALE
    amp = (9 - 2.5 * k) * SCALE
    col = (0, 255, 255, alpha)
    wave(c - off, amp, (24 + 4 * k) * SCALE, S - (24 + 4 * k) * SCALE, col, 2 * SCALE, 2.0, 0.6 * (k + 1))
    wave(c + off, amp, (24 + 4 * k) * SCALE, S - (24 + 4 * k) * SCALE, col, 2 * SCALE, 2.0, -0.6 * (k + 1))

out = img.resize((SIZE, SIZE), Image.LANCZOS)
out.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.png"), optimize=True)
