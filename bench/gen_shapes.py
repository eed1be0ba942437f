#!/usr/bin/env python3
"""Writes the OBJ files of the scaling benchmark (never committed): one file
for each dimension of an OBJ file and size k, the other dimensions held
small and fixed.

    bench/gen_shapes.py FOLDER SHAPE K     writes FOLDER/SHAPE-K.obj (and its
                                           material libraries), prints its size
    bench/gen_shapes.py --list             the shapes

Each writer returns what the benchmark needs to call every group: the
numbers of groups and smoothing groups the file makes. Small faces carry
their own vertices unless the shape says otherwise, so that a group's
vertex span stays the group's own.
"""
import os
import sys

# The share of the fixed parts (the faces beside the vertices of the vertex
# shape, say) that a file gets: 1 for the benchmark, less for its sample.
FIXED = 1.0


def F(count):
    return max(1, int(count * FIXED))


class Out:
    """Buffered lines, written in large pieces."""

    def __init__(self, path):
        self.f = open(path, "w", newline="\n")
        self.parts = []
        self.size = 0

    def add(self, text):
        self.parts.append(text)
        self.size += len(text)
        if self.size > 1 << 20:
            self.flush()

    def flush(self):
        self.f.write("".join(self.parts))
        self.parts, self.size = [], 0

    def close(self):
        self.flush()
        self.f.close()


def quad(out, base, x, y):
    """Four vertices at (x, y) and two triangles over them; base is the
    1-based index of the first vertex."""
    out.add("v %d %d 0\nv %d %d 0\nv %d %d 1\nv %d %d 1\n" % (x, y, x + 1, y, x + 1, y + 1, x, y + 1))
    out.add("f %d %d %d\nf %d %d %d\n" % (base, base + 1, base + 2, base, base + 2, base + 3))
    return base + 4


def box(out, base, i):
    """A box's 8 vertices and 6 triangles (an architectural part)."""
    x, y = (i % 300) * 2, (i // 300) * 2
    for dz in (0, 1):
        out.add("v %d %d %d\nv %d %d %d\nv %d %d %d\nv %d %d %d\n"
                % (x, y, dz, x + 1, y, dz, x + 1, y + 1, dz, x, y + 1, dz))
    b = base
    out.add("f %d %d %d\nf %d %d %d\nf %d %d %d\nf %d %d %d\nf %d %d %d\nf %d %d %d\n"
            % (b, b + 1, b + 2, b, b + 2, b + 3, b + 4, b + 5, b + 6, b + 4, b + 6, b + 7, b, b + 1, b + 5,
               b, b + 5, b + 4))
    return base + 8


def library(path, names):
    with open(path, "w", newline="\n") as f:
        f.write("".join("newmtl %s\nKd 0.%d 0.5 0.5\nNs 10\n" % (n, i % 10) for i, n in enumerate(names)))


def grid(out, side, rows, smooth=0):
    """A sheet of rows x (side - 1) x 2 triangles over (rows + 1) x side
    vertices; with smooth, the rows fall into that many smoothing groups."""
    for j in range(rows + 1):
        out.add("".join("v %d %d %d\n" % (i, j, (i * j) % 7) for i in range(side)))
    band = max(1, rows // smooth) if smooth else 0
    for j in range(rows):
        if smooth and j % band == 0 and j // band < smooth:
            out.add("s %d\n" % (j // band + 1))
        line = []
        for i in range(side - 1):
            a = j * side + i + 1
            line.append("f %d %d %d\nf %d %d %d\n" % (a, a + 1, a + side + 1, a, a + side + 1, a + side))
        out.add("".join(line))


def spread(out, vertex_count):
    """One group of 1000 triangles spread evenly over the vertices."""
    out.add("g part\n")
    count = F(1000)
    for i in range(count):
        a = 1 + i * (vertex_count - 3) // max(1, count - 1)
        out.add("f %d %d %d\n" % (a, a + 1, a + 2))
    return {"groups": 1, "smooth": 0}


def vertices(out, folder, k):
    """k v lines; one group of 1000 triangles spread over all of them."""
    out.add("# scaling: %d vertices\n" % k)
    for i in range(k):
        out.add("v %d.%03d %d.5 %d\n" % (i % 1000, i % 997, i // 1000, i % 5))
    return spread(out, k)


def faces(out, folder, k):
    """k triangles of a sheet of about k / 2 vertices, one group, one
    smoothing group."""
    out.add("# scaling: %d triangles\ng sheet\n" % k)
    grid(out, 201, max(1, k // 400), 1)
    return {"groups": 1, "smooth": 1}


def corners(out, folder, k):
    """10,000 faces of k corners each, in a chain where each face shares an
    edge with the next; two groups."""
    count = F(10000)
    out.add("# scaling: %d faces of %d corners\n" % (count, k))
    step = k - 2
    for i in range(count * step + 2):
        out.add("v %d %d %d\n" % (i % 1000, i // 1000, i % 3))
    for i in range(count):
        if i == 0 or i == count // 2:
            out.add("g %s\n" % ("first" if i == 0 else "second"))
        base = i * step + 1
        out.add("f " + " ".join(str(base + j) for j in range(k)) + "\n")
    return {"groups": 2, "smooth": 0}


def groups(out, folder, k):
    """k groups, each its own g line and two triangles."""
    out.add("# scaling: %d groups\n" % k)
    base = 1
    for i in range(k):
        out.add("g part%d\n" % i)
        base = quad(out, base, i % 1000, i // 1000)
    return {"groups": k, "smooth": 0}


def names(out, folder, k):
    """4000 g lines of k names each (from a pool of 1000 names), each
    followed by two triangles."""
    out.add("# scaling: %d names per group line\n" % k)
    base = 1
    pool = F(1000)
    for i in range(F(4000)):
        out.add("g " + " ".join("n%d" % ((i * 13 + j) % pool) for j in range(k)) + "\n")
        base = quad(out, base, i % 1000, i // 1000)
    return {"groups": min(pool, F(4000) * k), "smooth": 0}


def reentries(out, folder, k):
    """100 groups, each entered k times (g lines in turn), two triangles
    after each g line."""
    out.add("# scaling: 100 groups entered %d times each\n" % k)
    base = 1
    for i in range(100 * k):
        out.add("g part%d\n" % (i % 100))
        base = quad(out, base, i % 1000, i // 1000)
    return {"groups": 100, "smooth": 0}


def materials(out, folder, k, name="materials"):
    """A library of k materials; each used once, by one usemtl line and two
    triangles."""
    lib = "%s-%d.mtl" % (name, k)
    library(os.path.join(folder, lib), ["m%d" % i for i in range(k)])
    out.add("# scaling: %d materials\nmtllib %s\ng part\n" % (k, lib))
    base = 1
    for i in range(k):
        out.add("usemtl m%d\n" % ((i * 7919) % k))
        base = quad(out, base, i % 1000, i // 1000)
    return {"groups": 1, "smooth": 0}


def usemtl(out, folder, k):
    """k usemtl lines naming materials of a library of 1000, two triangles
    after each."""
    lib = "usemtl-lib.mtl"
    library(os.path.join(folder, lib), ["m%d" % i for i in range(1000)])
    out.add("# scaling: %d usemtl lines\nmtllib %s\ng part\n" % (k, lib))
    base = 1
    for i in range(k):
        out.add("usemtl m%d\n" % ((i * 7919) % 1000))
        base = quad(out, base, i % 1000, i // 1000)
    return {"groups": 1, "smooth": 0}


def mtllib(out, folder, k):
    """k objects, each with its own mtllib line naming the same library of
    20 materials (as some exporters write it), a usemtl line and two
    triangles."""
    lib = "mtllib-lib.mtl"
    library(os.path.join(folder, lib), ["m%d" % i for i in range(20)])
    out.add("# scaling: %d mtllib lines\ng part\n" % k)
    base = 1
    for i in range(k):
        out.add("o object%d\nmtllib %s\nusemtl m%d\n" % (i, lib, i % 20))
        base = quad(out, base, i % 1000, i // 1000)
    return {"groups": 1, "smooth": 0}


def smoothing(out, folder, k):
    """128,000 triangles of a grid in k smoothing groups (s lines 1 to k)."""
    out.add("# scaling: %d smoothing groups\ng sheet\n" % k)
    grid(out, F(250) + 1, 256, k)
    return {"groups": 1, "smooth": k}


def comments(out, folder, k):
    """k comment lines among the 20,000 triangles of a grid."""
    out.add("# scaling: %d comment lines\n" % k)
    for i in range(k):
        out.add("# exported part %d of the assembly, revision %d, layer walls\n" % (i, i % 13))
    out.add("g sheet\n")
    grid(out, F(100) + 1, F(100))
    return {"groups": 1, "smooth": 0}


def unknown(out, folder, k):
    """k lines the reader does not know (l lines), before the 20,000
    triangles of a grid."""
    out.add("# scaling: %d unknown lines\n" % k)
    for i in range(k):
        out.add("l %d %d\n" % (i % 10000 + 1, (i + 1) % 10000 + 1))
    out.add("g sheet\n")
    grid(out, F(100) + 1, F(100))
    return {"groups": 1, "smooth": 0}


def linelength(out, folder, k):
    """40,000 v lines of k characters (numbers after the third are
    ignored), 1000 triangles."""
    out.add("# scaling: v lines of %d characters\n" % k)
    lines = F(40000)
    for i in range(lines):
        head = "v %d.25 %d.5 %d" % (i % 1000, i // 1000, i % 7)
        pad = k - 1 - len(head)
        out.add(head + (" 0.5" * (pad // 4)) + " " * (pad % 4) + "\n")
    return spread(out, lines)


def longlines(out, folder, k):
    """2000 comment lines of k characters, past the 1024 of one read line,
    among the 20,000 triangles of a grid."""
    out.add("# scaling: comment lines of %d characters\n" % k)
    text = "#" * (k - 1) + "\n"
    for _ in range(F(2000)):
        out.add(text)
    out.add("g sheet\n")
    grid(out, F(100) + 1, F(100))
    return {"groups": 1, "smooth": 0}


def objects(out, folder, k):
    """An architectural export: k objects, each its own g line and a usemtl
    from a library of k / 20 materials, 8 vertices and 6 triangles."""
    count = max(1, k // 20)
    lib = "objects-%d.mtl" % k
    library(os.path.join(folder, lib), ["material_%d" % i for i in range(count)])
    out.add("# scaling: %d objects, %d materials\nmtllib %s\n" % (k, count, lib))
    base = 1
    for i in range(k):
        out.add("g object_%d\nusemtl material_%d\n" % (i, (i * 7919) % count))
        base = box(out, base, i)
    return {"groups": k, "smooth": 0}


SHAPES = {f.__name__: f for f in (vertices, faces, corners, groups, names, reentries, materials, usemtl, mtllib,
                                  smoothing, comments, unknown, linelength, longlines, objects)}


def write(folder, shape, k, fixed=1.0):
    """Writes folder/shape-k.obj unless it is there; returns (path, info).
    fixed: the share of the fixed parts (FIXED), the same for one folder."""
    global FIXED
    FIXED = fixed
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "%s-%d.obj" % (shape, k))
    info_path = path + ".info"
    if os.path.exists(path) and os.path.exists(info_path):
        with open(info_path) as f:
            g, s = f.read().split()
        return path, {"groups": int(g), "smooth": int(s)}
    out = Out(path + ".tmp")
    info = SHAPES[shape](out, folder, k)
    out.close()
    os.replace(path + ".tmp", path)
    with open(info_path, "w") as f:
        f.write("%d %d\n" % (info["groups"], info["smooth"]))
    return path, info


def main():
    if sys.argv[1:] == ["--list"]:
        for name, f in SHAPES.items():
            print("%-10s %s" % (name, " ".join(f.__doc__.split())))
        return
    if len(sys.argv) != 4 or sys.argv[2] not in SHAPES:
        sys.exit("usage: gen_shapes.py FOLDER SHAPE K | --list")
    path, _ = write(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    print(path, os.path.getsize(path) // 1_000_000, "MB")


if __name__ == "__main__":
    main()
