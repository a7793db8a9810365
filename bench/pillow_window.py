#!/usr/bin/env python3
"""The picture-wide commands of the editor window against Pillow doing the same to the same photo.

Runs build/bench/window_bench (picture steps only), which keeps its photo, then times Pillow on it:
transpose for the quarter turn and the flip, expand for the border, a blurred offset shadow on a
grown canvas, brightness through a table, crop, and a grid drawn with its shadow. Prints each step's whole time in the editor (until
the window shows the result), Pillow's time (the best of three) and the ratio.
Usage: pillow_window.py [path/to/window_bench] [width height]"""
import os
import re
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFilter, ImageFont, ImageOps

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


def grid_with_shadow(image, cells=7, line_width=2):
    """The grid the window draws after its change (7 x 7, white lines 2 wide, letters down the side
    and numbers across, half the height of a row), with its shadow: the opaque parts offset 3 right
    and down, blurred, black, under the grid."""
    w, h = image.size
    grid = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(grid)
    for i in range(1, cells + 1):
        y, x = round(i * h / cells), round(i * w / cells)
        draw.line([(0, y), (w, y)], fill=(255, 255, 255, 255), width=line_width)
        draw.line([(x, 0), (x, h)], fill=(255, 255, 255, 255), width=line_width)
    try:
        font = ImageFont.truetype("LiberationSans-Bold.ttf", int(h / cells / 2))
    except OSError:
        font = ImageFont.load_default()
    for i in range(1, cells):
        draw.text((w / cells / 2.5, h / cells / 4.5 + i * h / cells), chr(ord("A") + i - 1), font=font,
                  fill=(255, 255, 255, 255), stroke_width=1, stroke_fill=(0, 0, 0, 255))
        draw.text((w / cells / 2.5 + i * w / cells, h / cells / 4.5), str(i), font=font,
                  fill=(255, 255, 255, 255), stroke_width=1, stroke_fill=(0, 0, 0, 255))
    alpha = Image.new("L", (w, h), 0)
    alpha.paste(grid.getchannel("A").point(lambda a: 255 if a >= 128 else 0), (3, 3))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow.putalpha(alpha.filter(ImageFilter.GaussianBlur(1)))
    return Image.alpha_composite(shadow, grid)


def main():
    # Pillow's pictures come from fresh pages in every run, as in its first: glibc's adaptive
    # threshold would otherwise hand the second and third runs pages the first let go (a crop then
    # takes 3 ms instead of 150), depending on what ran before. The editor runs as it is.
    if "MALLOC_MMAP_THRESHOLD_" not in os.environ:
        env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072", VANTREL_BENCH_ENV_SET="1")
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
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
        "grid change with shadow": grid_with_shadow,
        "crop": lambda im: im.crop((int(200 * k), int(200 * k), int(4200 * k), int(3200 * k))),
    }
    with tempfile.TemporaryDirectory() as folder:
        photo = os.path.join(folder, "photo.jpg")
        env = dict(os.environ, VANTREL_BENCH_PHOTO=photo)
        if env.pop("VANTREL_BENCH_ENV_SET", None):
            env.pop("MALLOC_MMAP_THRESHOLD_", None)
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
