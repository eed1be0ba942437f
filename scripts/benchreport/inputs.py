"""The benchmarks' inputs: their sizes and where they are generated
(build/bench-inputs/, kept between runs, never committed)."""
import importlib.util
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INPUTS = os.path.join(ROOT, "build", "bench-inputs")

# (vertex lines, grid side) of the three OBJ input sizes; the last is the
# size the targets are stated for.
FULL = {"reps": 5, "obj_sizes": [(500_000, 500), (1_000_000, 707), (2_000_000, 1000)], "lean_mb": 100,
        "arch_objects": 100_000}
QUICK = {"reps": 1, "obj_sizes": [(25_000, 100), (50_000, 141), (100_000, 200)], "lean_mb": 5,
         "arch_objects": 5_000}
SIZE_TAGS = ["S", "M", "L"]


def load_module(name, path):
    sys.dont_write_bytecode = True
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def obj_dir(vertices, side):
    return os.path.join(INPUTS, "obj-v%d-g%d" % (vertices, side))


def largest_obj_dir(cfg):
    return obj_dir(*cfg["obj_sizes"][-1])


def arch_input(cfg):
    """The architectural export of bench/gen_shapes.py: objects, each its own
    g line and usemtl (a library of one material for 20 objects), 8 vertices
    and 6 triangles."""
    return os.path.join(INPUTS, "arch", "objects-%d.obj" % cfg["arch_objects"])


def process_input(cfg, f):
    return arch_input(cfg) if f == "arch" else os.path.join(largest_obj_dir(cfg), f + ".obj")


def lean_input(cfg):
    return os.path.join(INPUTS, "lean_%dmb.obj" % cfg["lean_mb"])


def scratch():
    return os.path.join(INPUTS, "scratch")


def generate(cfg):
    gen_obj = load_module("gen_obj", os.path.join(ROOT, "bench", "gen_obj.py"))
    for vertices, side in cfg["obj_sizes"]:
        folder = obj_dir(vertices, side)
        os.makedirs(folder, exist_ok=True)
        files = [("vertices.obj", gen_obj.write_vertices, vertices), ("grid.obj", gen_obj.write_grid, side)]
        if (vertices, side) == cfg["obj_sizes"][-1]:
            files.append(("sheet.obj", gen_obj.write_sheet, side))
        for name, write, arg in files:
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                print("generating", path, flush=True)
                write(path + ".tmp", arg)
                os.replace(path + ".tmp", path)
    lean = lean_input(cfg)
    if not os.path.exists(lean):
        print("generating", lean, flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_lean.py"), lean + ".tmp.obj",
                        str(cfg["lean_mb"])], check=True, stdout=subprocess.DEVNULL)
        os.replace(lean + ".tmp.obj", lean)
    path = arch_input(cfg)
    if not os.path.exists(path):
        print("generating", path, flush=True)
    load_module("gen_shapes", os.path.join(ROOT, "bench", "gen_shapes.py")).write(
        os.path.dirname(path), "objects", cfg["arch_objects"])
    os.makedirs(scratch(), exist_ok=True)
