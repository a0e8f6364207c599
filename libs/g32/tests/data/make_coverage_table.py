#!/usr/bin/python3
"""Writes coverage_table.txt: the exact area that anti-aliased rectangles and
wide lines cover in every pixel, computed by Shapely (Debian python3-shapely)
for the cases that g32_lines_test.cpp draws.

Run from this folder: ./make_coverage_table.py > coverage_table.txt
Each case is a header line, then "px X Y AREA" for every pixel of the 48 x 48
test pixmap with a non-zero area, then "end".
  rect L T R B               a filled rectangle (edges on the 1/256 grid)
  line X1 Y1 X2 Y2 W ALPHA   a wide line of width W with butt ends; ALPHA is
                             the alpha it is drawn with (255 unless W < 0.8)
"""
import math
import random

from shapely.geometry import LineString, box

SIZE = 48


def pixels(shape):
    minx, miny, maxx, maxy = shape.bounds
    out = []
    for y in range(max(0, math.floor(miny)), min(SIZE, math.ceil(maxy) + 1)):
        for x in range(max(0, math.floor(minx)), min(SIZE, math.ceil(maxx) + 1)):
            area = shape.intersection(box(x, y, x + 1, y + 1)).area
            if area > 1e-12:
                out.append((x, y, area))
    return out


def emit(header, shape):
    print(header)
    for x, y, area in pixels(shape):
        print(f"px {x} {y} {area:.12f}")
    print("end")


def rect_cases(rng):
    cases = [
        (0, 0, 1, 1),             # exactly one pixel
        (0.5, 0.5, 2.5, 2.5),     # half edges, quarter corners
        (3.25, 4.75, 9.5, 5.25),  # inside one row
        (6.125, 2.0, 6.875, 9.0),  # inside one column
        (10.25, 10.25, 10.75, 10.5),  # inside one pixel
        (2.0, 3.0, 2.0, 8.0),     # no width
        (1.6015625, 2.3984375, 20.75, 30.12890625),
        (-3.5, -2.25, 4.5, 3.5),  # partly outside
    ]
    for _ in range(12):
        l = rng.randrange(0, 40 * 256) / 256
        t = rng.randrange(0, 40 * 256) / 256
        cases.append((l, t, l + rng.randrange(1, 8 * 256) / 256, t + rng.randrange(1, 8 * 256) / 256))
    for l, t, r, b in cases:
        yield f"rect {l!r} {t!r} {r!r} {b!r}", box(l, t, r, b) if r > l and b > t else None


def line_cases(rng):
    cases = [
        (5, 10.5, 30, 10.5, 2.0),      # horizontal, rows 9.5 .. 11.5
        (12.25, 3, 12.25, 20, 3.5),    # vertical
        (4, 4, 30, 30, 1.0),           # 45 degrees
        (4, 30, 40, 20.5, 2.5),        # nearer to horizontal
        (20, 2, 26.5, 44, 4.0),        # nearer to vertical
        (30.5, 40.25, 10.75, 5.5, 1.5),  # given bottom-up
        (10, 10, 13, 12, 6.0),         # shorter than thick
        (3, 20, 40, 27, 0.4),          # thin: width 0.8 at half alpha
        (8.5, 8.5, 9.25, 9.0, 0.9),
        (-10, 5, 60, 35, 3.0),         # beyond the pixmap
    ]
    for _ in range(14):
        x1, y1 = rng.randrange(0, 48 * 64) / 64, rng.randrange(0, 48 * 64) / 64
        x2, y2 = rng.randrange(0, 48 * 64) / 64, rng.randrange(0, 48 * 64) / 64
        cases.append((x1, y1, x2, y2, rng.randrange(51, 8 * 64) / 64))
    for x1, y1, x2, y2, w in cases:
        alpha = 255
        drawn = w
        if w < 0.8:
            alpha = math.floor(255 * w / 0.8 + 0.5)
            drawn = 0.8
        shape = LineString([(x1, y1), (x2, y2)]).buffer(drawn / 2, cap_style=2)
        yield f"line {x1!r} {y1!r} {x2!r} {y2!r} {w!r} {alpha}", shape


def main():
    rng = random.Random(20261212)
    for header, shape in rect_cases(rng):
        if shape is None:
            print(header)
            print("end")
        else:
            emit(header, shape)
    for header, shape in line_cases(rng):
        emit(header, shape)


if __name__ == "__main__":
    main()
