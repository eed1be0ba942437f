#!/usr/bin/env python3
"""Runs every benchmark program of bench/ on generated inputs and reports.

    scripts/bench_report.py --build DIR [--quick] [--report-only] [--only PROG]

Inputs are generated into build/bench-inputs/ (kept between runs, never
committed). Each program runs with Google Benchmark's repetitions and JSON
output; the OBJ readers run one workload per process, so that the process's
peak resident size (getrusage) belongs to that workload alone. The raw JSON
and the run log stay in build/bench-results/{full,quick}/.

Then the whole-process OBJ read comparison: build/bench/obj_read_process
reads each file once per process (ours: LoadOBJFile through dlopen, as the
host calls it; fast_obj and rapidobj when built from QOBJ_PEER_SOURCES), on
all CPUs, on two (taskset -c 0,1) and, for ours, with QOBJ_THREADS=1, the
repetitions interleaved in one run; its figures are process wall times and
peak resident sizes (wait4).

Prints one table (each workload, our figure, every peer and floor of the same
run, our time divided by theirs), the process comparison, the targets met or
not, and writes the same as Markdown to build/bench-report.md and the OBJ
read scaling plot to docs/obj-read-scaling.svg (quick runs write both under
build/ instead). --before-plugin LIB reads with an earlier revision's
plug-in too, interleaved, and compares QOBJ_THREADS=1 with it; --baseline
FILE compares QOBJ_THREADS=1 with the processes.json of an earlier run.
Then the floor comparison of scripts/bench_floor.py (--only floor runs it
alone), each main job beside the work nobody can avoid; last, the scaling
benchmark of scripts/bench_scaling.py (--only obj_scaling runs it alone),
whose table ends the report.
Standard library only.
"""
import argparse
import datetime
import importlib.util
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INPUTS = os.path.join(ROOT, "build", "bench-inputs")

# (vertex lines, grid side) of the three OBJ input sizes; the last is the
# size the targets are stated for.
FULL = {"reps": 5, "obj_sizes": [(500_000, 500), (1_000_000, 707), (2_000_000, 1000)], "lean_mb": 100,
        "arch_objects": 100_000}
QUICK = {"reps": 1, "obj_sizes": [(25_000, 100), (50_000, 141), (100_000, 200)], "lean_mb": 5,
         "arch_objects": 5_000}
SIZE_TAGS = ["S", "M", "L"]
# What runs at the two smaller sizes: the plot needs only these.
SCALING = {"BM_OBJModelRead/vertices", "BM_OBJModelRead/grid", "BM_TinyObjLoader/vertices",
           "BM_TinyObjLoader/grid", "BM_Assimp/vertices", "BM_Assimp/grid"}


def load_module(name, path):
    sys.dont_write_bytecode = True
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def obj_dir(vertices, side):
    return os.path.join(INPUTS, "obj-v%d-g%d" % (vertices, side))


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
    os.makedirs(os.path.join(INPUTS, "scratch"), exist_ok=True)


def arch_input(cfg):
    """The architectural export of bench/gen_shapes.py: objects, each its own
    g line and usemtl (a library of one material for 20 objects), 8 vertices
    and 6 triangles."""
    return os.path.join(INPUTS, "arch", "objects-%d.obj" % cfg["arch_objects"])


def process_input(cfg, f):
    return arch_input(cfg) if f == "arch" else os.path.join(obj_dir(*cfg["obj_sizes"][-1]), f + ".obj")


def lean_input(cfg):
    return os.path.join(INPUTS, "lean_%dmb.obj" % cfg["lean_mb"])


def process_reader(build):
    exe = os.path.join(build, "obj_read_process")
    return exe if os.access(exe, os.X_OK) else None


def programs(build):
    names = sorted(f[:-4] for f in os.listdir(os.path.join(ROOT, "bench"))
                   if f.startswith("bench_") and f.endswith(".cpp"))
    found, missing = [], []
    for name in names:
        exe = os.path.join(build, "bench", name)
        if not os.path.exists(exe):
            exe = os.path.join(build, name)
        (found if os.access(exe, os.X_OK) else missing).append((name, exe))
    return found, [n for n, _ in missing]


def list_tests(exe):
    out = subprocess.run([exe, "--benchmark_list_tests=true"], capture_output=True, text=True, check=True)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


def plan(cfg, build, only):
    """Jobs: (program, tag, filter or None, extra environment)."""
    found, missing = programs(build)
    jobs = []
    for name, exe in found:
        if only and name not in only:
            continue
        if name == "bench_obj_read":
            tests = list_tests(exe)
            # Unrecorded: the first use of fresh memory on this (virtual)
            # machine costs several times a later one, and the first reader
            # to run would pay for all the others.
            if "BM_TouchArrays/grid" in tests:
                jobs.append((name, exe, "warm-up", "BM_TouchArrays/grid",
                             {"QOBJ_BENCH_OBJ_DIR": obj_dir(*cfg["obj_sizes"][-1])}))
            for tag, size in zip(SIZE_TAGS, cfg["obj_sizes"]):
                for test in tests:
                    if tag == "L" or test in SCALING:
                        jobs.append((name, exe, tag, test, {"QOBJ_BENCH_OBJ_DIR": obj_dir(*size)}))
        elif name == "bench_obj_write":
            jobs.append((name, exe, "main", None, {"QOBJ_BENCH_DIR": os.path.join(INPUTS, "scratch")}))
        elif name == "bench_lean":
            jobs.append((name, exe, "main", None, {"QOBJ_LEAN_OBJ": lean_input(cfg)}))
            jobs.append((name, exe, "vertices", None,
                         {"QOBJ_LEAN_OBJ": os.path.join(obj_dir(*cfg["obj_sizes"][-1]), "vertices.obj")}))
        else:
            jobs.append((name, exe, "main", None, {"QOBJ_BENCH_DIR": os.path.join(INPUTS, "scratch")}))
    return jobs, missing


def safe(text):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text)


def run_jobs(jobs, cfg, results):
    os.makedirs(results, exist_ok=True)
    log_path = os.path.join(results, "run.log")
    records = []
    with open(log_path, "w") as log:
        for i, (name, exe, tag, test, env) in enumerate(jobs):
            out = os.path.join(results, "%s-%s%s.json" % (name, tag, "-" + safe(test) if test else ""))
            cmd = [exe, "--benchmark_repetitions=%d" % cfg["reps"], "--benchmark_report_aggregates_only=false",
                   "--benchmark_format=json"]
            if test:
                cmd.append("--benchmark_filter=^%s$" % re.escape(test))
            if cfg is QUICK:
                cmd.append("--benchmark_min_time=0.01")
            print("[%d/%d] %s %s %s" % (i + 1, len(jobs), name, tag, test or ""), flush=True)
            log.write("$ %s %s\n" % (" ".join("%s=%s" % kv for kv in env.items()), " ".join(cmd)))
            log.flush()
            load = os.getloadavg()[0]
            start = time.monotonic()
            with open(out + ".tmp", "w") as stdout:
                proc = subprocess.Popen(cmd, stdout=stdout, stderr=log, cwd=ROOT, env={**os.environ, **env})
                _, status, usage = os.wait4(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(status)
            os.replace(out + ".tmp", out)
            if tag == "warm-up":
                continue
            records.append({"program": name, "tag": tag, "test": test, "json": os.path.basename(out),
                            "rc": proc.returncode, "maxrss_kb": usage.ru_maxrss, "load": load,
                            "seconds": time.monotonic() - start})
            if proc.returncode != 0:
                print("  exit status %d, see %s" % (proc.returncode, log_path), flush=True)
    return records


# The whole-process OBJ read comparison: (label, reader, CPU list for
# taskset or None, environment). Ours is always first of its CPU set.
PROCESS_FILES = [("vertices", "vertex file, `v`+`vt`+`vn` lines"), ("grid", "quad grid, `v/t/n`, 8 groups"),
                 ("sheet", "triangle sheet, `v/t/n`, one group, one material"),
                 ("arch", "architectural export: objects, each `g` + `usemtl`, 8 v, 6 triangles")]
TWO_CPUS = "0,1"
ONE_THREAD = "ours, QOBJ_THREADS=1"
PROCESS_RUNS = [("ours", "ours", None, {}), ("fast_obj", "fast_obj", None, {}), ("rapidobj", "rapidobj", None, {}),
                ("ours", "ours", TWO_CPUS, {}), ("fast_obj", "fast_obj", TWO_CPUS, {}),
                ("rapidobj", "rapidobj", TWO_CPUS, {}), (ONE_THREAD, "ours", None, {"QOBJ_THREADS": "1"}),
                ("tinyobjloader", "tinyobjloader", None, {}), ("tinyobjloader", "tinyobjloader", TWO_CPUS, {}),
                ("assimp", "assimp", None, {})]
# Readers that read the architectural file alone: on the others the
# Google Benchmark table has them.
ARCH_ONLY = {"tinyobjloader", "assimp"}
# With --before-plugin: the plug-in built from an earlier revision, read by
# the same obj_read_process, for the QOBJ_THREADS=1 target within the run.
BEFORE_RUN = ("before, QOBJ_THREADS=1", "ours", None, {"QOBJ_THREADS": "1"})


def run_one(cmd, env, log):
    log.write("$ %s %s\n" % (" ".join("%s=%s" % kv for kv in env.items()), " ".join(cmd)))
    log.flush()
    full = {k: v for k, v in os.environ.items() if k != "QOBJ_THREADS"}
    load = os.getloadavg()[0]
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=log, cwd=ROOT, env={**full, **env}, text=True)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    record = {"rc": os.waitstatus_to_exitcode(status), "seconds": seconds, "maxrss_kb": usage.ru_maxrss,
              "load": load, "output": out.strip()}
    for key, value in re.findall(r"(\w+)=([0-9.]+)", out):
        record[key] = float(value)
    return record


def warm_megabytes(path):
    """What obj_read_process warm makes resident before a read of path: three
    times what any reader here holds at its peak (ours about 12 times the
    size of a file of faces), at most half of the memory available. With
    just the peak, one read in three of the triangle sheet on two CPUs
    still met memory the host had taken back (1.1 s against 0.45 s)."""
    want = 3 * (12 * os.path.getsize(path) // 1000000 + 256)
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    want = min(want, int(line.split()[1]) // 1024 // 2)
    except OSError:
        pass
    return max(256, want)


def cache_file(path):
    """Reads path through, so that it is wholly in the page cache: the warm-up
    makes the kernel drop a little of it, and a reader that then meets the
    disk pays for it."""
    with open(path, "rb", buffering=0) as f:
        while f.read(1 << 22):
            pass


def run_processes(cfg, build, results, cold=False, before_plugin=None):
    """Every reader of PROCESS_RUNS on every file, the repetitions interleaved.
    Unless cold, each timed process runs just after `obj_read_process warm`
    (see there): memory this virtual machine handed back to its host costs
    a reader several times the kernel's own zeroing, and how much of it a
    reader meets depends on what ran before it."""
    exe = process_reader(build)
    if exe is None:
        return None
    size = cfg["obj_sizes"][-1]
    runs = []
    for label, reader, cpus, env in PROCESS_RUNS:
        probe = subprocess.run([exe, reader, "/nonexistent"], capture_output=True)
        if probe.returncode != 4:  # 4: reader not built in
            runs.append((label, reader, cpus, env, []))
    if before_plugin:
        runs.append(BEFORE_RUN + ([os.path.abspath(before_plugin)],))
    records = []
    with open(os.path.join(results, "processes.log"), "w") as log:
        # Unrecorded: fresh memory on this virtual machine costs several
        # times what it costs later (see the warm-up of plan()).
        run_one([exe, "ours", os.path.join(obj_dir(*size), "sheet.obj")], {}, log)
        total = cfg["reps"] * sum(1 for f, _ in PROCESS_FILES for r in runs
                                  if f == "arch" or r[1] not in ARCH_ONLY)
        for rep in range(cfg["reps"]):
            for f, _ in PROCESS_FILES:
                path = process_input(cfg, f)
                # Each repetition starts at another reader: what a process
                # leaves behind (memory the kernel still has to reclaim, say)
                # must not always fall on the same one.
                for label, reader, cpus, env, plugin in runs[rep % len(runs):] + runs[:rep % len(runs)]:
                    if reader in ARCH_ONLY and f != "arch":
                        continue
                    cmd = ([ "taskset", "-c", cpus] if cpus else []) + [exe, reader, path] + plugin
                    print("[%d/%d] process %s %s %s" % (len(records) + 1, total, f, label,
                                                        "cpus " + cpus if cpus else "all cpus"), flush=True)
                    if not cold:
                        subprocess.run([exe, "warm", str(warm_megabytes(path))], check=False)
                    cache_file(path)
                    r = run_one(cmd, env, log)
                    r.update({"file": f, "label": label, "reader": reader, "cpus": cpus, "rep": rep})
                    if r["rc"] != 0:
                        print("  exit status %d, see %s" % (r["rc"], log.name), flush=True)
                    records.append(r)
    with open(os.path.join(results, "processes.json"), "w") as out:
        json.dump({"cpus": len(os.sched_getaffinity(0)), "cold": cold, "records": records}, out, indent=1)
    return records


def machine(build):
    info = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "cores": os.cpu_count(),
            "cpu": platform.processor() or "unknown", "kernel": platform.release()}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    info["cpu"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            info["thp"] = re.search(r"\[(\w+)\]", f.read()).group(1)
    except (OSError, AttributeError):
        info["thp"] = "unknown"
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        cxx = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M).group(1)
        kind = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M).group(1)
        version = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
        info["compiler"] = "%s, %s" % (version, kind)
    except (OSError, AttributeError, IndexError):
        info["compiler"] = "unknown"
    versions = []
    for package, label in (("libtinyobjloader-dev", "tinyobjloader"), ("libassimp-dev", "assimp"),
                           ("libbenchmark-dev", "Google Benchmark")):
        try:
            v = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True,
                               text=True).stdout.strip()
        except OSError:
            v = ""
        versions.append("%s %s" % (label, v or "(version unknown)"))
    info["peers"] = ", ".join(versions) + " (Debian packages)"
    peers = peer_sources(build)
    if peers:
        info["peers"] += "; fast_obj %s and rapidobj %s, built from `%s`" % (
            version_of(os.path.join(peers, "fast_obj", "fast_obj.h"), r"Version ([0-9.]+)"),
            version_of(os.path.join(peers, "rapidobj", "rapidobj.hpp"),
                       r"RAPIDOBJ_VERSION_MAJOR (\d+)\s+#define RAPIDOBJ_VERSION_MINOR (\d+)\s+"
                       r"#define RAPIDOBJ_VERSION_PATCH (\d+)"), os.path.relpath(peers, ROOT))
    return info


def peer_sources(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            value = re.search(r"^QOBJ_PEER_SOURCES:\w+=(.*)$", f.read(), re.M).group(1).strip()
    except (OSError, AttributeError):
        return None
    return os.path.normpath(os.path.join(ROOT, value)) if value else None


def version_of(path, pattern):
    try:
        with open(path, errors="replace") as f:
            m = re.search(pattern, f.read())
    except OSError:
        return "(not found)"
    return ".".join(m.groups()) if m else "(version unknown)"


# Reading the results.

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class Figure:
    """The repetitions of one benchmark in one job."""

    def __init__(self, runs, record):
        self.error = next((r.get("error_message", "error") for r in runs if r.get("error_occurred")), None)
        ok = [r for r in runs if not r.get("error_occurred")]
        self.times = [r["real_time"] * UNIT[r["time_unit"]] for r in ok]
        self.counters = {}
        for r in ok:
            for key, value in r.items():
                if isinstance(value, (int, float)) and key not in (
                        "real_time", "cpu_time", "iterations", "repetitions", "repetition_index",
                        "threads", "family_index", "per_family_instance_index"):
                    self.counters.setdefault(key, []).append(float(value))
        self.maxrss_mb = record["maxrss_kb"] * 1024 / 1e6 if record.get("test") else None
        self.load = record.get("load")

    @property
    def ok(self):
        return bool(self.times) and self.error is None

    def median(self):
        return statistics.median(self.times)

    def counter(self, key):
        values = self.counters.get(key)
        return statistics.median(values) if values else None


def load_results(results):
    with open(os.path.join(results, "runs.json")) as f:
        saved = json.load(f)
    figures = {}
    for record in saved["runs"]:
        path = os.path.join(results, record["json"])
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        by_name = {}
        for b in data.get("benchmarks", []):
            if b.get("run_type", "iteration") == "iteration":
                by_name.setdefault(plain_name(b.get("run_name", b["name"])), []).append(b)
        for run_name, runs in by_name.items():
            figures[(record["program"], record["tag"], run_name)] = Figure(runs, record)
    return saved, figures


def plain_name(name):
    """The benchmark's name without the run options Google Benchmark appends."""
    return re.sub(r"/(real_time|process_time|manual_time|min_time:[0-9.]+|iterations:\d+|repeats:\d+)", "", name)


# Formatting.

def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            value = seconds / scale
            return ("%.3g" % value if value < 100 else "%.0f" % value) + " " + unit
    return "?"


def fmt_spread(fig):
    if not fig.ok:
        return "—"
    text = fmt_time(fig.median())
    if len(fig.times) > 1:
        text += " (%s..%s)" % (fmt_time(min(fig.times)).split()[0], fmt_time(max(fig.times)))
    return text


def fmt_rate(fig):
    if not fig.ok:
        return ""
    per_face = fig.counter("time_per_face")
    if per_face is not None:
        return "%.3g ns/face" % (per_face * 1e9)
    bps = fig.counter("bytes_per_second")
    if bps:
        return "%.0f MB/s" % (bps / 1e6) if bps < 1e10 else "%.1f GB/s" % (bps / 1e9)
    ips = fig.counter("items_per_second")
    if ips:
        return "%.3g ns/item" % (1e9 / ips)
    return ""


def fmt_memory(fig):
    if fig is None or not fig.ok:
        return ""
    if fig.maxrss_mb is None:
        # The streaming tools measure a child process that runs once.
        peak, over = fig.counter("peak_MB"), fig.counter("peak_over_file")
        return "%.0f MB (%.2fx file)" % (peak, over) if peak and over is not None else ""
    text = "%.0f MB" % fig.maxrss_mb
    ratio = fig.counter("peak/arrays")
    if ratio:
        text += " (%.2fx arrays)" % ratio
    return text


# The report's workloads: ours first, then each peer or floor measured in
# the same run. A reference is (program, tag, benchmark, label).

def R(program, name, label, tag="main"):
    return (program, tag, name, label)


def obj(name, label, tag="L"):
    return R("bench_obj_read", name, label, tag)


def obj_peers(f):
    return [obj("BM_TinyObjLoader/" + f, "tinyobjloader"), obj("BM_Assimp/" + f, "assimp"),
            obj("BM_FastObj/" + f, "fast_obj (1 thread)"), obj("BM_RapidObj/" + f, "rapidobj (all cores)")]


WORKLOADS = [
    ("OBJ read, vertex file", obj("BM_OBJModelRead/vertices", "OBJModel::read"),
     obj_peers("vertices") + [obj("BM_TouchArrays/vertices", "floor: allocate + touch arrays")]),
    ("OBJ read, vertex file", obj("BM_LoadOBJFile/vertices", "LoadOBJFile"), obj_peers("vertices")),
    ("OBJ read, grid file", obj("BM_OBJModelRead/grid", "OBJModel::read"),
     obj_peers("grid") + [obj("BM_TouchArrays/grid", "floor: allocate + touch arrays")]),
    ("OBJ read, grid file", obj("BM_LoadOBJFile/grid", "LoadOBJFile"), obj_peers("grid")),
    ("OBJ read, triangle sheet", obj("BM_OBJModelRead/sheet", "OBJModel::read"),
     obj_peers("sheet")[2:] + [obj("BM_TouchArrays/sheet", "floor: allocate + touch arrays")]),
    ("OBJ read, triangle sheet", obj("BM_LoadOBJFile/sheet", "LoadOBJFile"), obj_peers("sheet")[2:]),
    ("OBJ read, grid file, 4 KB pages", obj("BM_OBJModelRead/grid_4k_pages", "OBJModel::read"),
     [obj("BM_OBJModelRead/grid", "same, huge-page blocks"),
      obj("BM_TouchArrays/grid_4k_pages", "floor: allocate + touch, 4 KB pages")]),
    ("OBJ write, 1M-face grid", R("bench_obj_write", "BM_OBJModelWrite", "OBJModel::write"),
     [R("bench_obj_write", "BM_FprintfWriter", "fprintf writer"),
      R("bench_obj_write", "BM_CopyWrittenFile", "floor: cp")]),
    ("ScaleOBJModel", R("bench_lean", "BM_ScaleOBJModel", "ScaleOBJModel"),
     [R("bench_lean", "BM_Cp", "floor: cp")]),
    ("SwapVertices", R("bench_lean", "BM_SwapVertices", "SwapVertices"),
     [R("bench_lean", "BM_Cp", "floor: cp")]),
    ("ScaleOBJModel, vertex file", R("bench_lean", "BM_ScaleOBJModel", "ScaleOBJModel", "vertices"),
     [R("bench_lean", "BM_Cp", "floor: cp", "vertices")]),
    ("SwapVertices, vertex file", R("bench_lean", "BM_SwapVertices", "SwapVertices", "vertices"),
     [R("bench_lean", "BM_Cp", "floor: cp", "vertices")]),
    ("Crease transfer, group", R("bench_mesh_transfer", "BM_CreaseGroup/1", "half grid, 500k faces"),
     [R("bench_mesh_transfer", "BM_CreaseGroup/0", "quarter grid, 250k faces")]),
    ("Crease transfer, smoothing group", R("bench_mesh_transfer", "BM_CreaseSmoothingGroup/2", "2 groups, 500k faces"),
     [R("bench_mesh_transfer", "BM_CreaseSmoothingGroup/1", "1 group, 250k faces")]),
    ("Mask transfer, group", R("bench_mesh_transfer", "BM_MaskGroup/1", "half grid, 500k faces"),
     [R("bench_mesh_transfer", "BM_MaskGroup/0", "quarter grid, 250k faces")]),
    ("Mask transfer, smoothing group", R("bench_mesh_transfer", "BM_MaskSmoothingGroup", "1 group, 250k faces"), []),
]

BITMAP_FLOORS = [
    ("BM_PaintRect", "Paint(rect)", "BM_memset"), ("BM_PaintValue", "Paint(value)", "BM_memset"),
    ("BM_Darken", "Darken", "BM_memcpy"), ("BM_Mask_Add", "Mask_Add", "BM_memcpy"),
    ("BM_BltTo", "BltTo", "BM_memcpy"), ("BM_BltTransparentTo/65535", "BltTransparentTo 65535", "BM_memcpy"),
    ("BM_BltTransparentTo/20000", "BltTransparentTo 20000", "BM_memcpy"),
    ("BM_BltTransparentTo/0", "BltTransparentTo 0", "BM_memcpy"),
    ("BM_BltToAutoOpacity", "BltToAutoOpacity", "BM_memcpy"),
    ("BM_CreateHalfSizeBitMap", "CreateHalfSizeBitMap", "BM_memcpy"), ("BM_FlipVert", "FlipVert", "BM_memcpy"),
    ("BM_IsEqual/0", "IsEqual", "BM_memcpy"), ("BM_IsEqual/1", "IsEqual, high byte ignored", "BM_memcpy"),
]
for name, label, floor in BITMAP_FLOORS:
    floors = [floor] + (["BM_memcpy"] if floor != "BM_memcpy" else [])
    WORKLOADS.append(("Bitmap 4096² 32-bit", R("bench_bitmap", name, label),
                      [R("bench_bitmap", f, "floor: " + f[3:]) for f in floors]))
for name in ("Safe", "Alpha8", "Alpha16", "9Alpha8", "9Alpha16", "MRGB", "MRGB64", "Normal64"):
    WORKLOADS.append(("Bitmap sampler", R("bench_bitmap", "BM_Sample_" + name, name), []))

PSD_SAVERS = [("BM_SavePSD", "SavePSD, flat 4096²"), ("BM_SavePSDMultiLayered", "SavePSDMultiLayered, 3 layers 4096²")]
for name, label in PSD_SAVERS:
    WORKLOADS.append(("PSD save", R("bench_psd", name, label), [R("bench_psd", name + "_WriteFloor", "floor: one write")]))
for name, label in (("BM_LoadPSD/0", "LoadPSD from memory, uncompressed"), ("BM_LoadPSD/1", "LoadPSD from memory, PackBits"),
                    ("BM_LoadPSDFromFile/0", "LoadPSD from file, uncompressed"),
                    ("BM_LoadPSDFromFile/1", "LoadPSD from file, PackBits"),
                    ("BM_LoadFloor_AllocateAndTouch", "floor of a load: allocate + touch the bitmap"),
                    ("BM_PackBitsDecode/1", "PackBits decoding, 1 channel"),
                    ("BM_PackBitsDecode/4", "PackBits decoding, into every 4th byte")):
    WORKLOADS.append(("PSD load", R("bench_psd", name, label), []))


def table_rows(figures, cfg):
    rows, used = [], set()
    for title, ours, comps in WORKLOADS:
        key = ours[:3]
        fig = figures.get(key)
        if fig is None:
            continue
        used.add(key)
        if not fig.ok:
            rows.append([title, ours[3], "failed: %s" % (fig.error or "no result"), "", "", "", "", "", "", ""])
            continue
        mb = fig.counter("file_MB")
        if ours[0] == "bench_obj_read":
            path = os.path.join(obj_dir(*cfg["obj_sizes"][-1]), ours[2].split("/")[1].split("_")[0] + ".obj")
            mb = os.path.getsize(path) / 1e6 if os.path.exists(path) else None
        size = " (%.0f MB)" % mb if mb else ""
        first = True
        for comp in comps or [None]:
            other = figures.get(comp[:3]) if comp else None
            if comp:
                used.add(comp[:3])
            cells = [title + size, ours[3], fmt_spread(fig), fmt_rate(fig), fmt_memory(fig)] if first else \
                ["", "″", "", "", ""]
            if other is None:
                cells += [comp[3] + " (not run)" if comp else "", "", "", "", ""]
            elif not other.ok:
                cells += [comp[3], "failed: %s" % (other.error or "no result"), "", "", ""]
            else:
                cells += [comp[3], fmt_spread(other), fmt_rate(other), fmt_memory(other),
                          "%.2f" % (fig.median() / other.median())]
            rows.append(cells)
            first = False
    for key in sorted(figures):
        if key not in used and key[1] in ("main", "L"):
            fig = figures[key]
            rows.append(["other: " + key[0][6:], key[2], fmt_spread(fig) if fig.ok else "failed", fmt_rate(fig),
                         fmt_memory(fig), "", "", "", "", ""])
    return rows


HEADER = ["Workload", "Ours", "Median (min..max)", "Rate", "Peak RSS", "Peer or floor", "Median (min..max)",
          "Rate", "Peak RSS", "Ours ÷ it"]


def markdown_table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    return "\n".join([line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r) for r in rows])


# Targets: each gives (target, measured text, met: True, False or None when
# a figure is missing).

def t_ratio(figures, ours, other, limit, faster):
    a, b = figures.get(ours), figures.get(other)
    if not (a and b and a.ok and b.ok):
        return "not measured", None
    if faster:
        r = b.median() / a.median()
        return "%.2fx the speed" % r, r >= limit
    r = a.median() / b.median()
    return "%.2fx the time" % r, r <= limit


def t_counter(figures, key, counter, limit, at_least, fmt):
    f = figures.get(key)
    if not (f and f.ok and f.counter(counter) is not None):
        return "not measured", None
    v = f.counter(counter)
    return fmt % v, (v >= limit) if at_least else (v <= limit)


def t_linear(figures, big, small, ratio):
    a, b = figures.get(big), figures.get(small)
    if not (a and b and a.ok and b.ok):
        return "not measured", None
    grow = a.median() / b.median()
    pa, pb = a.counter("time_per_face"), b.counter("time_per_face")
    per = " (%.3g vs %.3g ns/face)" % (pa * 1e9, pb * 1e9) if pa and pb else ""
    return "%.2fx the time for %gx the faces%s" % (grow, ratio, per), abs(grow / ratio - 1) <= 0.25


def targets(figures):
    o = lambda n: ("bench_obj_read", "L", n)
    b = lambda n: ("bench_bitmap", "main", n)
    lean = lambda n: ("bench_lean", "main", n)
    mesh = lambda n: ("bench_mesh_transfer", "main", n)
    out = []
    for reader, label in (("BM_OBJModelRead", "OBJModel::read"), ("BM_LoadOBJFile", "LoadOBJFile")):
        out.append((3, "%s, vertex file: at least 3x tinyobjloader's speed" % label,
                    *t_ratio(figures, o(reader + "/vertices"), o("BM_TinyObjLoader/vertices"), 3, True)))
        out.append((3, "%s, grid file: at least 1.5x tinyobjloader's speed" % label,
                    *t_ratio(figures, o(reader + "/grid"), o("BM_TinyObjLoader/grid"), 1.5, True)))
        for f in ("vertices", "grid"):
            out.append((3, "%s, %s file: assimp beaten" % (label, f),
                        *t_ratio(figures, o("%s/%s" % (reader, f)), o("BM_Assimp/" + f), 1.0, True)))
        for f in ("vertices", "grid"):
            out.append((3, "%s, %s file: peak memory at most 1.1x the model's arrays" % (label, f),
                        *t_counter(figures, o("%s/%s" % (reader, f)), "peak/arrays", 1.1, False, "%.2fx")))
    out.append((3, "huge-page blocks: difference shown (grid read, 4 KB pages ÷ huge pages)",
                *t_ratio(figures, o("BM_OBJModelRead/grid_4k_pages"), o("BM_OBJModelRead/grid"), 1e9, False)))
    out[-1] = out[-1][:3] + (None if out[-1][3] is None else True,)
    out.append((4, "write: at least 5x the fprintf writer's speed",
                *t_ratio(figures, ("bench_obj_write", "main", "BM_OBJModelWrite"),
                         ("bench_obj_write", "main", "BM_FprintfWriter"), 5, True)))
    out.append((4, "write: within 3x of cp",
                *t_ratio(figures, ("bench_obj_write", "main", "BM_OBJModelWrite"),
                         ("bench_obj_write", "main", "BM_CopyWrittenFile"), 3, False)))
    out.append((5, "SwapVertices: within 3x of cp", *t_ratio(figures, lean("BM_SwapVertices"), lean("BM_Cp"), 3, False)))
    out.append((5, "ScaleOBJModel: at least 150 MB/s",
                *t_counter(figures, lean("BM_ScaleOBJModel"), "bytes_per_second", 150e6, True, "%.3g B/s")))
    if out[-1][2].endswith("B/s"):
        v = figures[lean("BM_ScaleOBJModel")].counter("bytes_per_second")
        out[-1] = (5, out[-1][1], "%.0f MB/s" % (v / 1e6), out[-1][3])
    for n, label in (("BM_ScaleOBJModel", "ScaleOBJModel"), ("BM_SwapVertices", "SwapVertices")):
        out.append((5, "%s: peak memory at most 1.5x the file" % label,
                    *t_counter(figures, lean(n), "peak_over_file", 1.5, False, "%.2fx the file")))
    for big, small, label in (("BM_CreaseGroup/1", "BM_CreaseGroup/0", "crease, group"),
                              ("BM_CreaseSmoothingGroup/2", "BM_CreaseSmoothingGroup/1", "crease, smoothing group"),
                              ("BM_MaskGroup/1", "BM_MaskGroup/0", "mask, group")):
        out.append((6, "%s: time linear in the selection (per-face time within 25%%)" % label,
                    *t_linear(figures, mesh(big), mesh(small), 2)))
    for name, label, floor in BITMAP_FLOORS:
        if name == "BM_BltToAutoOpacity":
            limit, kind = 6, "auto-opacity blend"
        elif name in ("BM_BltTransparentTo/20000", "BM_CreateHalfSizeBitMap"):
            continue
        else:
            limit, kind = 2, "word operation" if "Blt" not in name and "Flip" not in name else "plain blit"
        out.append((9, "%s %s: within %dx of memcpy" % (kind, label, limit),
                    *t_ratio(figures, b(name), b("BM_memcpy"), limit, False)))
    psd = lambda n: ("bench_psd", "main", n)
    for name, label in PSD_SAVERS:
        out.append((10, "%s: within 3x of one write of its size" % label.split(",")[0],
                    *t_ratio(figures, psd(name), psd(name + "_WriteFloor"), 3, False)))
    for name, label in (("BM_PackBitsDecode/1", "PackBits decoding, one channel"),
                        ("BM_PackBitsDecode/4", "PackBits decoding into every 4th byte")):
        measured, met = t_counter(figures, psd(name), "bytes_per_second", 1e9, True, "%.3g")
        if met is not None:
            measured = "%.2f GB/s" % (figures[psd(name)].counter("bytes_per_second") / 1e9)
        out.append((10, "%s: at least 1 GB/s of output" % label, measured, met))
    out.append((17, "ScaleOBJModel: within 2x of cp", *t_ratio(figures, lean("BM_ScaleOBJModel"), lean("BM_Cp"), 2, False)))
    for tag, label in (("main", "the file of gen_lean.py"), ("vertices", "the vertex file (v, vt, vn lines)")):
        out.append((23, "ScaleOBJModel, %s: within 1.5x of cp" % label,
                    *t_ratio(figures, ("bench_lean", tag, "BM_ScaleOBJModel"), ("bench_lean", tag, "BM_Cp"), 1.5,
                             False)))
    return out


# The whole-process comparison: each (file, label, cpus) with its records.

class Processes:
    def __init__(self, records):
        self.by_key = {}
        for r in records:
            self.by_key.setdefault((r["file"], r["label"], r["cpus"]), []).append(r)

    def ok(self, key):
        return [r for r in self.by_key.get(key, []) if r["rc"] == 0]

    def median(self, key):
        ok = self.ok(key)
        return statistics.median(r["seconds"] for r in ok) if ok else None

    def cell(self, key):
        ok = self.ok(key)
        if not ok:
            failed = self.by_key.get(key)
            return "failed (exit %d)" % failed[0]["rc"] if failed else "—"
        times = [r["seconds"] for r in ok]
        text = fmt_time(statistics.median(times))
        if len(times) > 1:
            text += " (%s..%s)" % (fmt_time(min(times)).split()[0], fmt_time(max(times)))
        return text

    def read_call(self, key):
        calls = [r["read_s"] for r in self.ok(key) if "read_s" in r]
        return fmt_time(statistics.median(calls)) if calls else ""

    def peak_mb(self, key):
        # The process's own figure: wait4's includes the forked parent's
        # resident size from before the exec.
        ok = self.ok(key)
        return max(r.get("peak_MB", r["maxrss_kb"] * 1024 / 1e6) for r in ok) if ok else None

    def arrays_mb(self, key):
        values = [r["arrays_MB"] for r in self.ok(key) if "arrays_MB" in r]
        return values[0] if values else None

    def lists_mb(self, key):
        values = [r["lists_MB"] for r in self.ok(key) if "lists_MB" in r]
        return values[0] if values else None


def process_rows(proc, cfg, cpus):
    rows = []
    for f, title in PROCESS_FILES:
        path = process_input(cfg, f)
        size = " (%.0f MB)" % (os.path.getsize(path) / 1e6) if os.path.exists(path) else ""
        first = True
        for label, reader, cpu_list, env in PROCESS_RUNS + [BEFORE_RUN]:
            key = (f, label, cpu_list)
            if key not in proc.by_key:
                continue
            peak = proc.peak_mb(key)
            arrays = proc.arrays_mb(key)
            memory = "" if peak is None else "%.0f MB" % peak + (" (arrays %.0f MB)" % arrays if arrays else "")
            # A peer against ours on the same CPUs, the earlier plug-in against ours on one thread.
            before = label == BEFORE_RUN[0]
            ours = proc.median((f, ONE_THREAD if before else "ours", cpu_list))
            mine = proc.median(key)
            ratio = "%.2f" % (ours / mine) if (reader != "ours" or before) and ours and mine else ""
            where = "2 (`taskset -c %s`)" % cpu_list if cpu_list else "all (%d)" % cpus
            rows.append([title + size if first else "", label, where, proc.cell(key), proc.read_call(key), memory,
                         ratio])
            first = False
    return rows


PROCESS_HEADER = ["File", "Reader", "CPUs", "Process, median (min..max)", "Read call", "Peak RSS", "Ours ÷ it"]


def process_targets(proc, baseline):
    if proc is None:
        return [(17, "whole-process OBJ read comparison", "not run", None)]
    out = []

    def compare(f, ours_key, other_key, limit, text):
        issue = 23 if f == "arch" else 17
        a, b = proc.median(ours_key), proc.median(other_key)
        if a is None or b is None:
            out.append((issue, text, "not measured", None))
        else:
            out.append((issue, text, "%.2fx the time" % (a / b), a / b < limit if limit == 1 else a / b <= limit))

    for f, _ in PROCESS_FILES:
        compare(f, (f, "ours", None), (f, "rapidobj", None), 1,
                "LoadOBJFile, %s file, all cores: faster than rapidobj on all cores" % f)
    for f, limit, peer in (("vertices", 1, "fast_obj"), ("grid", 1, "fast_obj"), ("sheet", 1.3, "fast_obj"),
                           ("arch", 1, "fast_obj"), ("arch", 1, "tinyobjloader")):
        compare(f, (f, "ours", TWO_CPUS), (f, peer, TWO_CPUS), limit,
                "LoadOBJFile, %s file, 2 CPUs: %s %s on 2 CPUs" % (f, "faster than" if limit == 1 else
                                                                  "within %gx of" % limit, peer))
    for f, _ in PROCESS_FILES:
        key, issue = (f, ONE_THREAD, None), 23 if f == "arch" else 17
        text = "LoadOBJFile, %s file, QOBJ_THREADS=1: no slower than before" % f
        now = proc.median(key)
        # Before: the earlier plug-in in this run, else the same row of an earlier run.
        if proc.median((f, BEFORE_RUN[0], None)) is not None:
            earlier, earlier_key, what = proc, (f, BEFORE_RUN[0], None), "the earlier plug-in in this run"
        else:
            earlier, earlier_key, what = baseline, key, "the earlier run"
        before = earlier.median(earlier_key) if earlier else None
        if before is None or now is None:
            out.append((issue, text, "not measured (needs --before-plugin or --baseline)" if now else "not measured",
                        None))
        else:
            # Slower only beyond the earlier figures' spread.
            slowest = max(r["seconds"] for r in earlier.ok(earlier_key))
            out.append((issue, text, "%.2fx the time of %s (%s)" % (now / before, what, earlier.cell(earlier_key)),
                        now <= slowest))
    for f, _ in PROCESS_FILES:
        key, issue = (f, "ours", None), 23 if f == "arch" else 17
        peak, arrays, lists = proc.peak_mb(key), proc.arrays_mb(key), proc.lists_mb(key)
        # A file of many small objects holds a list of 1024 entries or more
        # for each: the model's growth step, which the target counts there.
        many = f == "arch"
        text = "LoadOBJFile, %s file: peak memory at most the model's arrays%s + 64 MB" % (
            f, " and lists" if many else "")
        if peak is None or arrays is None or (many and lists is None):
            out.append((issue, text, "not measured", None))
        elif many:
            out.append((issue, text, "%.0f MB for %.0f MB of arrays and %.0f MB of lists" % (peak, arrays, lists),
                        peak <= arrays + lists + 64))
        else:
            out.append((issue, text, "%.0f MB for %.0f MB of arrays" % (peak, arrays), peak <= arrays + 64))
    return out


def targets_table(rows):
    mark = {True: "met", False: "**not met**", None: "not measured"}
    return markdown_table(["Issue", "Target", "Measured", "Result"],
                          [["#%d" % i, t, m, mark[ok]] for i, t, m, ok in rows])


# The scaling plot.

def scaling_svg(figures, saved, cfg):
    series = [("BM_OBJModelRead", "OBJModel::read", "#d62728"), ("BM_TinyObjLoader", "tinyobjloader", "#1f77b4"),
              ("BM_Assimp", "assimp", "#2ca02c")]
    panels = [("vertices", "vertex file (v, vt, vn lines)"), ("grid", "quad grid (v/t/n faces, 8 groups)")]
    sizes = {}
    for tag, size in zip(SIZE_TAGS, cfg["obj_sizes"]):
        for f, _ in panels:
            path = os.path.join(obj_dir(*size), f + ".obj")
            sizes[(tag, f)] = os.path.getsize(path) / 1e6 if os.path.exists(path) else None
    width, height, pw, ph, left, top = 960, 440, 380, 300, 70, 60
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="24" font-size="16">OBJ read time against file size (median of %d run%s, '
           'bars: min..max), %s</text>' % (left, cfg["reps"], "s" if cfg["reps"] > 1 else "", saved["machine"]["date"])]
    for p, (f, title) in enumerate(panels):
        x0 = left + p * (pw + 100)
        points = {}
        for key, _, _ in series:
            for tag in SIZE_TAGS:
                fig = figures.get(("bench_obj_read", tag, "%s/%s" % (key, f)))
                if fig and fig.ok and sizes.get((tag, f)):
                    points.setdefault(key, []).append((sizes[(tag, f)], fig.median(), min(fig.times), max(fig.times)))
        xmax, xsteps = nice(max([s for (t, ff), s in sizes.items() if ff == f and s] or [1]) * 1.05)
        ymax, ysteps = nice(max([q[3] for pts in points.values() for q in pts] or [1]) * 1.05)
        sx = lambda v: x0 + v / xmax * pw
        sy = lambda v: top + ph - v / ymax * ph
        out.append('<text x="%d" y="%d" font-size="13">%s</text>' % (x0, top - 10, title))
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>' % (x0, top, pw, ph))
        for i in range(xsteps + 1):
            xv = xmax * i / xsteps
            out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (sx(xv), top, sx(xv), top + ph))
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (sx(xv), top + ph + 16, trim(xv)))
        for i in range(ysteps + 1):
            yv = ymax * i / ysteps
            out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (x0, sy(yv), x0 + pw, sy(yv)))
            out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (x0 - 6, sy(yv) + 4, trim(yv)))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">file size (MB)</text>' % (x0 + pw / 2, top + ph + 36))
        out.append('<text x="%d" y="%.1f" text-anchor="middle" transform="rotate(-90 %d %.1f)">time (s)</text>'
                   % (x0 - 48, top + ph / 2, x0 - 48, top + ph / 2))
        for key, label, colour in series:
            pts = sorted(points.get(key, []))
            if not pts:
                continue
            out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                       % (colour, " ".join("%.1f,%.1f" % (sx(x), sy(m)) for x, m, _, _ in pts)))
            for x, m, lo, hi in pts:
                out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s"/>'
                           % (sx(x), sy(lo), sx(x), sy(hi), colour))
                out.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"><title>%s: %.0f MB, %s</title></circle>'
                           % (sx(x), sy(m), colour, label, x, fmt_time(m)))
    for i, (_, label, colour) in enumerate(series):
        x = left + i * 180
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="3"/>'
                   % (x, height - 22, x + 24, height - 22, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (x + 30, height - 18, label))
    out.append("</svg>")
    return "\n".join(out) + "\n"


# Axis ends: a mantissa and the number of grid steps that divide it evenly.
NICE = [(1, 5), (1.2, 6), (1.5, 6), (2, 4), (2.5, 5), (3, 6), (4, 4), (5, 5), (6, 6), (8, 4), (10, 5)]


def nice(v):
    """The smallest axis end of the table at or above v, with its step count."""
    scale = 1.0
    while v > 10 * scale:
        scale *= 10
    while v <= scale:
        scale /= 10
    for m, steps in NICE:
        if v <= m * scale * (1 + 1e-9):
            return m * scale, steps
    return 10 * scale, 5


def trim(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


def load_processes(path):
    try:
        with open(path) as f:
            saved = json.load(f)
    except (OSError, ValueError):
        return None, None, True
    return Processes(saved["records"]), saved.get("cpus"), saved.get("cold", True)


# The scaling benchmark of scripts/bench_scaling.py, run as `--only obj_scaling`
# (at its sample sizes with --quick).
SCALING = "obj_scaling"
# The floor comparison of scripts/bench_floor.py, run as `--only floor`.
FLOOR = "floor"


def floor_module():
    return load_module("bench_floor", os.path.join(ROOT, "scripts", "bench_floor.py"))


def scaling_module():
    return load_module("bench_scaling", os.path.join(ROOT, "scripts", "bench_scaling.py"))


def report(results, cfg, quick, baseline=None):
    saved, figures = load_results(results)
    proc, cpus, cold = load_processes(os.path.join(results, "processes.json"))
    before = load_processes(baseline)[0] if baseline else None
    m = saved["machine"]
    loads = [r["load"] for r in saved["runs"]]
    if proc is not None:
        loads += [r["load"] for rs in proc.by_key.values() for r in rs]
    lines = ["Measured %s on %d cores (%s), Linux %s, transparent huge pages `%s`; %s. "
             "%d repetition%s per figure. The machine was shared with other work: its 1-minute load "
             "average was %.1f..%.1f at the start of the benchmark processes. Peers: %s."
             % (m["date"], m["cores"], m["cpu"], m["kernel"], m["thp"], m["compiler"], cfg["reps"],
                "s" if cfg["reps"] > 1 else "", min(loads or [0]), max(loads or [0]), m.get("peers", "?")),
             "",
             "Times are wall-clock medians with the min..max of the repetitions. \"Ours ÷ it\" is our median "
             "time divided by the peer's or floor's: below 1 we are faster. Peak RSS is the process's "
             "getrusage maximum, one process per OBJ read workload; \"x arrays\" is the growth of resident "
             "memory during one load over the bytes the model's arrays hold. For ScaleOBJModel and "
             "SwapVertices it is that of a child process running the command once, and its growth over "
             "the file's size.",
             "", markdown_table(HEADER, table_rows(figures, cfg)), ""]
    if proc is not None:
        lines += ["OBJ read in whole processes (`obj_read_process`: ours is `LoadOBJFile` through `dlopen`, as the "
                  "host calls it), %s of every row interleaved in one run. The process time "
                  "includes starting, loading the plug-in and freeing the model; \"Read call\" is the read "
                  "alone; Peak RSS is the process's own maximum (`VmHWM`). \"Ours ÷ it\" compares with ours "
                  "on the same CPUs. %s"
                  % ("the %d repetitions" % cfg["reps"] if cfg["reps"] > 1 else "one repetition",
                     "No memory was warmed before the processes (`--cold`): a reader's fresh memory may be "
                     "memory this virtual machine has handed back to its host, which costs several times "
                     "more to touch again." if cold else
                     "Just before each process `obj_read_process warm` made three times any reader's peak "
                     "resident and freed it, so that every reader gets memory the host backs, as on a "
                     "machine of its own (this one hands freed memory back to its host, and touching that "
                     "again costs several times the kernel's zeroing; `--cold` leaves the warm-up out), and "
                     "the file was read through so that all of it was in the page cache."), "", markdown_table(PROCESS_HEADER, process_rows(proc, cfg, cpus or 0)), ""]
    lines += [targets_table(targets(figures) + process_targets(proc, before)), ""]
    lines += floor_module().table(floor_module().load(results), markdown_table)
    scaling = scaling_module()
    scaled = scaling.saved(sample=quick)
    if scaled is not None:
        lines += [scaling.report_text(scaled)]
    if saved.get("missing"):
        lines.append("Not built, so not run: %s." % ", ".join(saved["missing"]))
    text = "\n".join(lines)
    print()
    print(text)
    md = os.path.join(ROOT, "build", "bench-report-quick.md" if quick else "bench-report.md")
    svg = os.path.join(ROOT, "build", "obj-read-scaling-quick.svg") if quick else \
        os.path.join(ROOT, "docs", "obj-read-scaling.svg")
    with open(md, "w") as f:
        f.write(text)
    # A run of other programs alone keeps the plot of the last read run.
    if any(key[0] == "bench_obj_read" for key in figures):
        with open(svg, "w") as f:
            f.write(scaling_svg(figures, saved, cfg))
        print("\nwrote %s and %s" % (os.path.relpath(md, ROOT), os.path.relpath(svg, ROOT)))
    else:
        print("\nwrote %s" % os.path.relpath(md, ROOT))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"), help="configured build folder")
    parser.add_argument("--quick", action="store_true", help="small inputs, one repetition")
    parser.add_argument("--report-only", action="store_true", help="report the last run again")
    parser.add_argument("--only", action="append", help="run only this program (repeatable; keeps the others' "
                        "results); obj_read_process: the process comparison, %s: the scaling benchmark, %s: the "
                        "floor comparison" % (SCALING, FLOOR))
    parser.add_argument("--cold", action="store_true",
                        help="no memory warm-up before each read process (see run_processes)")
    parser.add_argument("--floor-reps", type=int, help="repetitions of the floor comparison (full run: 11, "
                        "quick: 1)")
    parser.add_argument("--floor-rows", help="run only the floor rows whose key matches this regular expression "
                        "(read_grid_2, export_grid, scale_vertices, psd_layered, psd_flat, ...)")
    parser.add_argument("--floor-before", help="build folder of an earlier revision: its programs run the floor "
                        "rows too, interleaved")
    parser.add_argument("--baseline", help="processes.json of an earlier run, for the QOBJ_THREADS=1 target")
    parser.add_argument("--before-plugin", help="libQOBJ.so built from an earlier revision: read in the process "
                        "comparison beside ours with QOBJ_THREADS=1, for the QOBJ_THREADS=1 target")
    args = parser.parse_args()
    cfg = QUICK if args.quick else FULL
    results = os.path.join(ROOT, "build", "bench-results", "quick" if args.quick else "full")
    if not args.report_only:
        generate(cfg)
        jobs, missing = plan(cfg, args.build, args.only)
        records = run_jobs(jobs, cfg, results)
        runs_path = os.path.join(results, "runs.json")
        if args.only and os.path.exists(runs_path):
            with open(runs_path) as f:
                old = json.load(f)["runs"]
            rerun = {r["json"] for r in records}
            records = [r for r in old if r["json"] not in rerun] + records
        with open(runs_path, "w") as f:
            json.dump({"machine": machine(args.build), "missing": missing, "runs": records}, f, indent=1)
        if not args.only or "obj_read_process" in args.only:
            if run_processes(cfg, args.build, results, args.cold, args.before_plugin) is None:
                print("bench: obj_read_process is not built, the whole-process comparison is left out", flush=True)
        if not args.only or FLOOR in args.only:
            floor_module().measure(args.build, obj_dir(*cfg["obj_sizes"][-1]), os.path.join(INPUTS, "scratch"),
                                   results, args.floor_reps or (1 if args.quick else 11), args.floor_rows,
                                   warm_megabytes, cache_file, args.floor_before)
        if not args.only or SCALING in args.only:
            failed = scaling_module().measure(args.build, sample=args.quick)
            if failed:
                print("bench: failed calls in the scaling benchmark:\n  " + "\n  ".join(failed), flush=True)
    report(results, cfg, args.quick, args.baseline)


if __name__ == "__main__":
    main()
