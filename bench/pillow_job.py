#!/usr/bin/env python3
"""Pillow's equivalent of flattening the benchmark document: decode the JPEG, draw 50 plain
primitives like the 50 annotations (shapes, dashed lines with ends, polylines, framed texts,
rounded frames), encode a JPEG. Usage: pillow_job.py IN.jpg OUT.jpg"""
import random
import sys

from PIL import Image, ImageDraw, ImageFont


def main(src, dst):
    image = Image.open(src).convert("RGB")
    w, h = image.size
    k = w / 6000.0
    draw = ImageDraw.Draw(image)
    rng = random.Random(11)
    font = ImageFont.load_default()
    for i in range(50):
        x = rng.randint(0, int(w - 800 * k))
        y = rng.randint(0, int(h - 600 * k))
        kind = i % 5
        if kind == 0:
            box = [x, y, x + 500 * k, y + 300 * k]
            if i // 5 % 5 == 0:
                draw.ellipse(box, fill=(255, 200, 60), outline=(0, 0, 0), width=max(1, int(6 * k)))
            else:
                draw.polygon([(x, y), (x + 500 * k, y + 150 * k), (x, y + 300 * k)], fill=(255, 200, 60),
                             outline=(0, 0, 0))
        elif kind == 1:
            x0, y0, x1, y1 = (60, 60, w - 60, h - 60) if i % 10 == 1 else (x, y, x + 700 * k, y + 400 * k)
            steps = 40
            for s in range(0, steps, 2):  # dashed
                a, b = s / steps, (s + 1) / steps
                draw.line([(x0 + (x1 - x0) * a, y0 + (y1 - y0) * a), (x0 + (x1 - x0) * b, y0 + (y1 - y0) * b)],
                          fill=(255, 0, 0), width=max(1, int(5 * k)))
            draw.polygon([(x1, y1), (x1 - 40 * k, y1 - 10 * k), (x1 - 10 * k, y1 - 40 * k)], fill=(255, 0, 0))
            draw.ellipse([x0 - 20 * k, y0 - 20 * k, x0 + 20 * k, y0 + 20 * k], fill=(255, 0, 0))
        elif kind == 2:
            points = [(x, y), (x + 400 * k, y + 50 * k), (x + 300 * k, y + 500 * k), (x + 20 * k, y + 350 * k)]
            if i % 10 == 2:
                points.append(points[0])
            draw.line(points, fill=(0, 0, 0), width=max(1, int(4 * k)))
        elif kind == 3:
            draw.rounded_rectangle([x, y, x + 600 * k, y + 200 * k], radius=20 * k, fill=(255, 255, 225),
                                   outline=(0, 0, 128), width=3)
            draw.text((x + 20 * k, y + 80 * k), "Moisture stain, ceiling #%d" % i, fill=(0, 0, 0), font=font)
        else:
            draw.rounded_rectangle([x, y, x + 400 * k, y + 400 * k], radius=20 * k, outline=(0, 255, 0),
                                   width=max(1, int(8 * k)))
    image.save(dst, quality=80)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
