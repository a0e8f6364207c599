#!/usr/bin/python3
"""Exact reference areas for the rasterizer and stroker tests (python3-shapely).

Input (JSON file given as the only argument):
  {"mode": "fill", "rings": [[[x, y], ...], ...], "rule": "nonzero" | "evenodd",
   "grid": [x0, y0, x1, y1]}
  {"mode": "buffer", "line": [[x, y], ...], "width": w, "cap": 1|2|3,
   "join": 1|2|3, "mitre": m, "grid": [x0, y0, x1, y1]}
Output (stdout, JSON): {"area": total area inside the grid,
  "pixels": area covered in each pixel, rows top to bottom,
  "winding": the integral of the winding number over each pixel,
  "chains": how many separate boundary pieces pass through each pixel
  (consecutive edges of one ring count once unless they meet at a corner
  sharper than 20 degrees)}.
Pixel (x, y) is the square of side 1 centred on (x, y).
"""
import json
import math
import sys

from shapely.geometry import LineString, box
from shapely.ops import polygonize, unary_union


def winding(rings, px, py):
    wn = 0
    for r in rings:
        n = len(r)
        for i in range(n):
            ax, ay = r[i]
            bx, by = r[(i + 1) % n]
            if (ay <= py < by) or (by <= py < ay):
                x = ax + (py - ay) * (bx - ax) / (by - ay)
                if x > px:
                    wn += 1 if by > ay else -1
    return wn


def fill_faces(d):
    """The faces of the arrangement of the rings, each with its winding."""
    rings = d["rings"]
    lines = unary_union([LineString(r + [r[0]]) for r in rings])
    faces = []
    for face in polygonize(lines):
        p = face.representative_point()
        faces.append((face, winding(rings, p.x, p.y)))
    return faces


def crosses(ax, ay, bx, by, x, y):
    """Whether the segment meets the pixel square (Liang-Barsky)."""
    t0, t1 = 0.0, 1.0
    dx, dy = bx - ax, by - ay
    for p, q in ((-dx, ax - (x - 0.5)), (dx, (x + 0.5) - ax), (-dy, ay - (y - 0.5)), (dy, (y + 0.5) - ay)):
        if p == 0:
            if q < 0:
                return False
        else:
            t = q / p
            if p < 0:
                t0 = max(t0, t)
            else:
                t1 = min(t1, t)
    return t0 <= t1


def chains(d):
    x0, y0, x1, y1 = d["grid"]
    width = x1 - x0
    out = [0] * (width * (y1 - y0))
    rings = d["rings"] if d["mode"] == "fill" else [d["line"]]
    for r in rings:
        n = len(r) if d["mode"] == "fill" else len(r) - 1
        sharp = []
        for i in range(len(r)):
            (ax, ay), (bx, by), (cx, cy) = r[i - 1], r[i], r[(i + 1) % len(r)]
            u, v = math.atan2(by - ay, bx - ax), math.atan2(cy - by, cx - bx)
            sharp.append(abs((v - u + math.pi) % (2 * math.pi) - math.pi) > math.radians(20))
        hits = {}
        for i in range(n):
            (ax, ay), (bx, by) = r[i], r[(i + 1) % len(r)]
            for y in range(max(y0, int(round(min(ay, by)))), min(y1, int(round(max(ay, by))) + 1)):
                for x in range(max(x0, int(round(min(ax, bx)))), min(x1, int(round(max(ax, bx))) + 1)):
                    if crosses(ax, ay, bx, by, x, y):
                        hits.setdefault((y - y0) * width + x - x0, []).append(i)
        for cell, idx in hits.items():
            runs = sum(1 for k, i in enumerate(idx) if k == 0 or idx[k - 1] != i - 1 or sharp[i])
            if runs > 1 and idx[0] == 0 and idx[-1] == n - 1 and d["mode"] == "fill" and not sharp[0]:
                runs -= 1  # the ring wraps round
            out[cell] += runs
    return out


def inside(w, rule):
    return (w % 2 != 0) if rule == "evenodd" else (w != 0)


def main():
    d = json.load(open(sys.argv[1]))
    x0, y0, x1, y1 = d["grid"]
    grid = box(x0 - 0.5, y0 - 0.5, x1 - 0.5, y1 - 0.5)
    if d["mode"] == "fill":
        faces = [(f.intersection(grid), w) for f, w in fill_faces(d)]
        faces = [(f, w) for f, w in faces if not f.is_empty and w != 0]
        region = unary_union([f for f, w in faces if inside(w, d["rule"])])
    else:
        region = LineString(d["line"]).buffer(
            d["width"] / 2.0, resolution=64, cap_style=d["cap"], join_style=d["join"], mitre_limit=d["mitre"])
        region = region.intersection(grid)
        faces = [(region, 1)]
    pixels = []
    windings = []
    extent = unary_union([f for f, w in faces])
    minx, miny, maxx, maxy = extent.bounds if not extent.is_empty else (0, 0, -1, -1)
    for y in range(y0, y1):
        for x in range(x0, x1):
            if x + 0.5 < minx or x - 0.5 > maxx or y + 0.5 < miny or y - 0.5 > maxy:
                pixels.append(0.0)
                windings.append(0.0)
            else:
                cell = box(x - 0.5, y - 0.5, x + 0.5, y + 0.5)
                pixels.append(region.intersection(cell).area)
                windings.append(sum(w * f.intersection(cell).area for f, w in faces if f.intersects(cell)))
    print(json.dumps({"area": region.area, "pixels": pixels, "winding": windings, "chains": chains(d)}))


main()
