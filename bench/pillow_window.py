#!/usr/bin/env python3
"""The picture-wide commands of the editor window against Pillow doing the same to the same photo.

Runs build/bench/window_bench (picture steps only), which keeps its photo, then times Pillow on it:
transpose for the quarter turn and the flip, expand for the border, a blurred offset shadow on a
grown canvas, brightness through a table, crop. Prints each step's whole time in the editor (until
the window shows the result), Pillow's time (the best of three) and the ratio.
Usage: pillow_window.py [path/to/window_bench] [width height]"""
import os
import re
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageFilter, ImageOps

BORDER, SHADOW_RADIUS, SHADOW_OFFSET, SHADOW_INTENSITY = 5, 10, 10, 50  # the editor's default settings
BRIGHTNESS = 20


def best_of(op, image, runs=3):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        op(image)
        elapsed = (time.perf_counter() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best


def shadow(image):
    w, h = image.size
    grow = 2 * (SHADOW_OFFSET + 3 * SHADOW_RADIUS)
    mask = Image.new("L", (w + grow, h + grow), 0)
    at = grow // 2 + SHADOW_OFFSET
    mask.paste(255 * SHADOW_INTENSITY // 100, (at, at, at + w, at + h))
    mask = mask.filter(ImageFilter.GaussianBlur(SHADOW_RADIUS))
    out = Image.new("RGBA", mask.size, (0, 0, 0, 0))
    out.putalpha(mask)
    out.paste(image, (grow // 2, grow // 2))
    return out


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "bench",
                                                                "window_bench")
    size = sys.argv[2:4] if len(sys.argv) > 3 else ["6000", "4000"]
    k = int(size[0]) / 6000.0
    lut = [min(255, max(0, round(v + BRIGHTNESS * 2.55))) for v in range(256)] * 3
    operations = {
        "quarter turn right": lambda im: im.transpose(Image.Transpose.ROTATE_270),
        "flip horizontal": lambda im: im.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
        "add border": lambda im: ImageOps.expand(im, border=BORDER, fill=(255, 255, 255)),
        "add shadow": shadow,
        "brightness +20": lambda im: im.point(lut),
        "crop": lambda im: im.crop((int(200 * k), int(200 * k), int(4200 * k), int(3200 * k))),
    }
    with tempfile.TemporaryDirectory() as folder:
        photo = os.path.join(folder, "photo.jpg")
        env = dict(os.environ, VANTREL_BENCH_PHOTO=photo)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        run = subprocess.run([bench, size[0], size[1], "picture"], env=env, capture_output=True, text=True,
                             check=True)
        editor = {}
        for line in run.stdout.splitlines():
            m = re.match(r"(\S.*?)\s+([\d.]+) ms, window thread blocked at most\s+([\d.]+) ms", line)
            if m:
                editor[m.group(1).strip()] = (float(m.group(2)), float(m.group(3)))
        image = Image.open(photo).convert("RGB")
        image.load()
    print(f"photo {image.size[0]} x {image.size[1]}")
    print(f"{'step':<22}{'editor ms':>11}{'blocked ms':>12}{'Pillow ms':>11}{'ratio':>8}")
    for name, op in operations.items():
        if name not in editor:
            print(f"{name:<22} (no figure from the editor)")
            continue
        whole, blocked = editor[name]
        pillow = best_of(op, image)
        print(f"{name:<22}{whole:>11.1f}{blocked:>12.1f}{pillow:>11.1f}{whole / pillow:>8.2f}")


if __name__ == "__main__":
    main()
