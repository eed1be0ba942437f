#!/usr/bin/env python3
"""Writes the OBJ benchmark inputs (never committed) into a folder, by default
build/bench-obj under the repository:
  vertices.obj  2 million v lines, each followed by a vt and a vn line (~170 MB)
  grid.obj      a 1000 x 1000 quad grid in the v/t/n form, 8 groups with
                smoothing groups (~115 MB)
  sheet.obj     a 1000 x 1000 sheet of 2 million triangles in the v/t/n form,
                a normal per vertex, one group and one material (~200 MB),
                with its sheet.mtl
"""
import os
import random
import sys


def write_vertices(path, count=2_000_000):
    rnd = random.Random(1)
    with open(path, "w", newline="\n") as out:
        out.write("# benchmark: vertices with texture coordinates and normals\n")
        chunk = []
        for i in range(count):
            x, y, z = rnd.uniform(-10, 10), rnd.uniform(-10, 10), rnd.uniform(-10, 10)
            chunk.append("v %.6f %.6f %.6f\nvt %.6f %.6f\nvn %.6f %.6f %.6f\n" % (
                x, y, z, rnd.random(), rnd.random(), rnd.uniform(-1, 1), rnd.uniform(-1, 1), rnd.uniform(-1, 1)))
            if len(chunk) == 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def write_grid(path, n=1000, groups=8):
    side = n + 1
    with open(path, "w", newline="\n") as out:
        out.write("# benchmark: %d x %d quad grid\n" % (n, n))
        for j in range(side):
            out.write("".join("v %.4f %.4f %.4f\n" % (i * 0.01, j * 0.01, ((i * j) % 97) * 0.001) for i in range(side)))
        for j in range(side):
            out.write("".join("vt %.4f %.4f\n" % (i / n, j / n) for i in range(side)))
        out.write("vn 0 0 1\n")
        rows = n // groups
        for j in range(n):
            if j % rows == 0:
                g = j // rows
                out.write("g band%d\ns %d\n" % (g, g + 1))
            line = []
            for i in range(n):
                a = j * side + i + 1
                b, c, d = a + 1, a + side + 1, a + side
                line.append("f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n" % (a, a, b, b, c, c, d, d))
            out.write("".join(line))


def write_sheet(path, n=1000):
    side = n + 1
    folder = os.path.dirname(path)
    with open(os.path.join(folder, "sheet.mtl"), "w", newline="\n") as out:
        out.write("newmtl sheet\nKd 0.8 0.8 0.8\n")
    with open(path, "w", newline="\n") as out:
        out.write("# benchmark: %d x %d sheet of triangles\nmtllib sheet.mtl\n" % (n, n))
        for j in range(side):
            out.write("".join("v %.4f %.4f %.4f\n" % (i * 0.01, j * 0.01, ((i * j) % 89) * 0.001)
                              for i in range(side)))
        for j in range(side):
            out.write("".join("vt %.4f %.4f\n" % (i / n, j / n) for i in range(side)))
        for j in range(side):
            out.write("".join("vn %.4f %.4f 0.9950\n" % (((i + j) % 19) * 0.005, ((i * j) % 23) * 0.004)
                              for i in range(side)))
        out.write("g sheet\nusemtl sheet\n")
        for j in range(n):
            line = []
            for i in range(n):
                a = j * side + i + 1
                b, c, d = a + 1, a + side + 1, a + side
                line.append("f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n"
                            % (a, a, a, b, b, b, c, c, c, a, a, a, c, c, c, d, d, d))
            out.write("".join(line))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bench-obj")
    os.makedirs(folder, exist_ok=True)
    for name, fn in (("vertices.obj", write_vertices), ("grid.obj", write_grid), ("sheet.obj", write_sheet)):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            fn(path + ".tmp")
            os.replace(path + ".tmp", path)
        print(path, os.path.getsize(path) // 1_000_000, "MB")


if __name__ == "__main__":
    main()
