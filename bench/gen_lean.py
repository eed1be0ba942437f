#!/usr/bin/env python3
"""Writes a large OBJ file for bench_lean: a height-field grid with texture
coordinates, normals, groups and quad faces, about SIZE megabytes.

    python3 bench/gen_lean.py [OUT] [SIZE_MB]

OUT defaults to build/bench/lean_100mb.obj, SIZE_MB to 100.
"""
import math
import os
import random
import sys


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "bench", "lean_100mb.obj")
    target = int(float(sys.argv[2] if len(sys.argv) > 2 else 100) * 1e6)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    rng = random.Random(1155)
    # Roughly 162 bytes per grid point: v, vt, vn and one face each.
    side = max(2, int(math.sqrt(target / 162)))
    with open(out, "w", newline="\n") as f:
        f.write("# height field %d x %d for the streaming tool benchmark\n" % (side, side))
        f.write("mtllib terrain.mtl\n")
        chunk = []
        for j in range(side):
            for i in range(side):
                h = math.sin(i * 0.05) * math.cos(j * 0.07) * 3.0 + rng.uniform(-0.01, 0.01)
                chunk.append("v %.6f %.6f %.6f\n" % (i * 0.125 - side / 16.0, h, j * 0.125 - side / 16.0))
            f.write("".join(chunk))
            chunk.clear()
        for j in range(side):
            for i in range(side):
                chunk.append("vt %.6f %.6f\n" % (i / (side - 1), j / (side - 1)))
            f.write("".join(chunk))
            chunk.clear()
        for j in range(side):
            for i in range(side):
                nx, ny = rng.uniform(-0.3, 0.3), rng.uniform(-0.3, 0.3)
                nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
                chunk.append("vn %.4f %.4f %.4f\n" % (nx, nz, ny))
            f.write("".join(chunk))
            chunk.clear()
        for j in range(side - 1):
            if j % 64 == 0:
                chunk.append("g strip%d\nusemtl ground\ns %d\n" % (j // 64, j // 64 + 1))
            for i in range(side - 1):
                a = j * side + i + 1
                b, c, d = a + 1, a + side + 1, a + side
                chunk.append("f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n" % (a, a, a, b, b, b, c, c, c, d, d, d))
            f.write("".join(chunk))
            chunk.clear()
    print("%s: %.1f MB, %d vertices" % (out, os.path.getsize(out) / 1e6, side * side))


if __name__ == "__main__":
    main()
