#!/usr/bin/env python3
"""The scaling benchmark: for each dimension of an OBJ file, the host
commands that depend on it, at three sizes n, 4n and 16n, and the growth
exponent of each row.

    scripts/bench_scaling.py [--build DIR] [--sample] [--only DIM ...]
    scripts/bench_scaling.py --report-only

The files come from bench/gen_shapes.py (build/bench-inputs/scaling/, kept
between runs). bench/obj_command_times runs each process's script as the
stand-in host calls the plug-in (dlopen, the same seven arguments, @mesh
load for the host's mesh) and times every command line alone. One process
per size makes all the calls of a dimension in a row: @mesh load, then
LoadOBJFile, then the rest on that model; a second process reads the file
with QOBJ_THREADS=1. At n and 16n each runs three times, at 4n once; the
sizes take turns (n, 4n, 16n, n, 16n, n, 16n) and the median counts. A row whose 16n time, foreseen from its
growth between n and 4n, would pass ROW_LIMIT seconds is not run at 16n;
its exponent then comes from n and 4n, and the table says so. The
exports and the scaled copy are written to /dev/shm where it exists.

exponent = log(time at 16n / time at n) / log 16; a row is linear when it
is at most 1.1 (4.6x the time for 4x the work).

Writes the results to build/bench-results/scaling[-sample]/results.json and
the table to build/bench-scaling[-sample].md; scripts/bench_report.py puts
the same table into build/bench-report.md. --sample runs every dimension at
tiny sizes, once, and fails when a call fails: CTest's check that the
benchmark runs (its figures mean nothing). Standard library only.
"""
import argparse
import datetime
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from benchreport.markdown import markdown_table  # noqa: E402
from benchreport.tables import fmt_time, fmt_times  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROW_LIMIT = 15.0
PROCESS_TIMEOUT = 150
REPS = [3, 1, 3]

# The rows a process can time: key, command as the table names it, what
# the call works through (the row's n), and whether it needs the loaded
# model or the host's mesh.
ROWS = {
    "load": ("LoadOBJFile, all CPUs", "the file's lines", ""),
    "load1": ("LoadOBJFile, `QOBJ_THREADS=1`", "the file's lines", ""),
    "replace": ("ReplaceOBJVertices (the same file)", "the file's lines, read a second time", "model"),
    "group_info": ("GetOBJGroupInfo name + vertexCount, every group",
                   "per group its face list's corners (the span); in all, every membership once", "model"),
    "smooth_info": ("GetOBJSmoothGroupInfo count + value, every smoothing group",
                    "one answer per call", "model"),
    "export_all": ("ExportOBJGroup 0 (whole model, face order)",
                   "every vector and face written, a g line at each change of group", "model"),
    "export_groups": ("ExportOBJGroup, every group one by one",
                      "sum over the groups of span + faces (each call writes its span's vertices)", "model"),
    "export_smooth": ("ExportOBJSmoothGroup, every smoothing group one by one",
                      "per call a pass over all faces (span and count) + its span: smoothing groups x faces",
                      "model"),
    "mask_groups": ("SetMesh3DFromOBJGroup mask, every group", "sum over the groups of their corners",
                    "model mesh"),
    "crease_groups": ("SetMesh3DFromOBJGroup crease, every group",
                      "the links once (vertices + corners), then per corner the faces at its vertices",
                      "model mesh"),
    "mask_smooth": ("SetMesh3DFromOBJSmoothGroup mask, every smoothing group",
                    "per call a pass over all faces: smoothing groups x faces", "model mesh"),
    "crease_smooth": ("SetMesh3DFromOBJSmoothGroup crease, every smoothing group",
                      "per call a pass over all faces + the faces at each selected corner", "model mesh"),
    "scale": ("ScaleOBJModel", "the file's bytes, read and written", ""),
    "swap": ("SwapVertices (onto the scaled copy)", "both files' bytes", ""),
    "mesh_load": ("the stand-in host's `@mesh load`", "the file's lines, the mesh records", ""),
}
STREAM = ["scale", "swap", "mesh_load"]
READ = ["load", "load1", "replace"]
GROUP_ROWS = ["group_info", "export_all", "export_groups", "mask_groups", "crease_groups"]
SMOOTH_ROWS = ["smooth_info", "export_all", "export_smooth", "mask_smooth", "crease_smooth"]

# (shape of bench/gen_shapes.py, what k counts, n, sample n, rows, notes on
# rows whose work is not the row's own text).
DIMENSIONS = [
    ("vertices", "`v` lines (1000 triangles, one group spanning them all)", 125_000, 2000,
     READ + ["export_all", "export_groups", "crease_groups"] + STREAM,
     {"export_groups": "the one group's span: all k vertices",
      "crease_groups": "the links of all k vertices; 3000 corners"}),
    ("faces", "triangles (a sheet of k / 2 vertices, one group, one smoothing group)", 100_000, 2000,
     READ + ["export_all", "export_groups", "export_smooth", "mask_groups", "crease_groups", "mask_smooth",
             "crease_smooth"] + STREAM, {}),
    ("corners", "corners per face (10,000 faces in a chain, vertices 10,000 x (k - 2), two groups)", 5, 3,
     READ + ["export_all", "export_groups", "mask_groups", "crease_groups"] + STREAM,
     {"crease_groups": "the links once, then per corner the 1 or 2 faces at its vertex"}),
    ("groups", "groups, each its own `g` line and two triangles", 1500, 20,
     READ + GROUP_ROWS + STREAM, {"export_groups": "sum of spans (4 each) + faces (2 each): 6k"}),
    ("names", "names on each of 4000 `g` lines (pool of 1000 names), two triangles after each", 4, 1,
     READ + GROUP_ROWS + STREAM,
     {"export_groups": "sum of spans (a name's faces lie all over the file, so nearly all 16,000 vertices "
                       "each) + memberships (8000 k)",
      "group_info": "memberships: 8000 k"}),
    ("reentries", "entries of each of 100 groups (`g` lines in turn), two triangles after each", 20, 2,
     READ + GROUP_ROWS + STREAM, {"export_groups": "100 x span (all vertices, 400 k) + faces"}),
    ("materials", "materials in the library, each used once (`usemtl` + two triangles)", 1250, 20,
     READ + ["export_all", "export_groups"] + STREAM, {}),
    ("usemtl", "`usemtl` lines (library of 1000), two triangles after each", 5000, 50,
     READ + ["export_all", "export_groups"] + STREAM, {}),
    ("mtllib", "objects, each its own `mtllib` line (the same library of 20 materials), `usemtl` and "
               "two triangles", 1000, 20, READ + ["export_all"] + STREAM,
     {"load": "the file's lines + 20 k materials read", "load1": "the file's lines + 20 k materials read"}),
    ("smoothing", "smoothing groups (`s 1` .. `s k`) over 128,000 triangles", 16, 2,
     READ + SMOOTH_ROWS + STREAM, {}),
    ("comments", "comment lines among 20,000 triangles", 50_000, 500, READ + STREAM, {}),
    ("unknown", "unknown (`l`) lines before 20,000 triangles", 50_000, 500, READ + STREAM,
     {"load": "the file's lines + a warning for each unknown line",
      "load1": "the file's lines + a warning for each unknown line"}),
    ("linelength", "characters in each of 40,000 `v` lines (numbers past the third ignored)", 60, 30,
     READ + STREAM, {}),
    ("longlines", "characters in each of 2000 comment lines, past the 1024 of one read line", 1500, 1500,
     READ + STREAM, {}),
    ("objects", "objects of an architectural export: each its `g` line and `usemtl` (library of k / 20), "
                "8 vertices and 6 triangles", 6250, 40, READ + GROUP_ROWS + STREAM, {}),
]


def script(path, info, rows, out_dir):
    """The process's script: one @time section per row, in the order that
    lets every row find what it needs."""
    lines = []
    scratch = os.path.join(out_dir, "export.obj")
    scaled = os.path.join(out_dir, "scaled.obj")

    def section(key, calls):
        if key in rows:
            lines.append("@time " + key)
            lines.extend(calls)

    q = '"%s"'
    section("mesh_load", ["@mesh load " + q % path])
    section("load", ["LoadOBJFile --text %s --buffer1-size 4096" % (q % path)])
    section("load1", ["LoadOBJFile --text %s --buffer1-size 4096" % (q % path)])
    section("group_info", [c for g in range(1, info["groups"] + 1) for c in
                           ("GetOBJGroupInfo --text name --value %d --buffer1-size 256" % g,
                            "GetOBJGroupInfo --text vertexCount --value %d --null-buffer1" % g)])
    section("smooth_info", ["GetOBJSmoothGroupInfo --text count --null-buffer1"] +
            ["GetOBJSmoothGroupInfo --text value --value %d --null-buffer1" % s
             for s in range(1, info["smooth"] + 1)])
    section("export_all", ["ExportOBJGroup --text %s --value 0 --null-buffer1" % (q % scratch)])
    section("export_groups", ["ExportOBJGroup --text %s --value %d --null-buffer1" % (q % scratch, g)
                              for g in range(1, info["groups"] + 1)])
    section("export_smooth", ["ExportOBJSmoothGroup --text %s --value %d --null-buffer1" % (q % scratch, s)
                              for s in range(1, info["smooth"] + 1)])
    for key, command, count in (("mask_groups", "SetMesh3DFromOBJGroup --text mask", info["groups"]),
                                ("crease_groups", "SetMesh3DFromOBJGroup --text crease", info["groups"]),
                                ("mask_smooth", "SetMesh3DFromOBJSmoothGroup --text mask", info["smooth"]),
                                ("crease_smooth", "SetMesh3DFromOBJSmoothGroup --text crease", info["smooth"])):
        section(key, ["%s --value %d --null-buffer1" % (command, g) for g in range(1, count + 1)])
    section("replace", ["ReplaceOBJVertices --text %s --null-buffer1" % (q % path)])
    lines.append("@time -")
    lines.append("FreeOBJModel --null-buffer1")
    section("scale", ["ScaleOBJModel --text %s --value 2 --buffer1 %s --buffer1-size 4096" % (q % path, q % scaled)])
    section("swap", ["SwapVertices --text %s --buffer1 %s --buffer1-size 4096" % (q % path, q % scaled)])
    return "\n".join(lines) + "\n"


def run_process(driver, script_text, script_path, env, log, warm):
    with open(script_path, "w") as f:
        f.write(script_text)
    if warm:
        subprocess.run(warm, check=False)
    full = {k: v for k, v in os.environ.items() if k != "QOBJ_THREADS"}
    full.update(env)
    log.write("$ %s %s %s\n" % (" ".join("%s=%s" % kv for kv in env.items()), driver, script_path))
    log.flush()
    try:
        proc = subprocess.run([driver, script_path], capture_output=True, text=True, env=full, cwd=ROOT,
                              timeout=PROCESS_TIMEOUT)
    except subprocess.TimeoutExpired:
        log.write("timed out after %d s\n" % PROCESS_TIMEOUT)
        return None, "timed out after %d s" % PROCESS_TIMEOUT
    log.write(proc.stderr)
    out = {}
    for line in proc.stdout.splitlines():
        words = line.split()
        if len(words) == 4 and words[1].startswith("seconds="):
            out[words[0]] = {k: float(v) for k, v in (w.split("=") for w in words[1:])}
    if proc.returncode != 0:
        return out, "exit status %d" % proc.returncode
    return out, None


def foresee(t1, t4):
    """The 16n time if the row keeps growing as from n to 4n, and at least
    linearly."""
    return t4 * max(4.0, t4 / t1) if t1 > 0 else 4 * t4


def run(build, work, sample, only, log_path):
    sys.path.insert(0, os.path.join(ROOT, "bench"))
    import gen_shapes as gen
    driver = os.path.join(build, "obj_command_times")
    if not os.access(driver, os.X_OK):
        driver = os.path.join(build, "bench", "obj_command_times")
    if not os.access(driver, os.X_OK):
        sys.exit("bench_scaling: %s is not built" % driver)
    warm_exe = os.path.join(os.path.dirname(driver), "obj_read_process")
    inputs = os.path.join(work, "inputs")
    # What the commands write goes to memory (tmpfs) where there is one: the
    # disk's writeback of other work's files, or of the last export, would
    # otherwise land in whichever row runs next.
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK):
        out_dir = tempfile.mkdtemp(prefix="qobj-scaling-", dir=shm)
    else:
        out_dir = os.path.join(work, "out")
        os.makedirs(out_dir, exist_ok=True)
    reps = [1, 1, 1] if sample else REPS
    results = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "cpus": len(os.sched_getaffinity(0)),
               "sample": sample, "dimensions": []}
    started = time.monotonic()
    failures = []
    with open(log_path, "w") as log:
        for shape, what, n, n_sample, rows, notes in DIMENSIONS:
            if only and shape not in only:
                continue
            base = n_sample if sample else n
            sizes = [base, 4 * base, 16 * base]
            dim = {"shape": shape, "sizes": sizes, "files": [], "rows": {r: [[] for _ in sizes] for r in rows},
                   "skipped": {}, "errors": {}}
            files = []
            for k in sizes:
                path, info = gen.write(inputs, shape, k, 0.05 if sample else 1.0)
                mb = os.path.getsize(path) / 1e6
                dim["files"].append({"path": os.path.relpath(path, ROOT), "MB": mb, **info})
                files.append((path, info, mb))
            # The sizes take turns (n, 4n, 16n, then n and 16n again), so that
            # a change in the machine's load lands on both ends of a row.
            schedule = [(si, 0) for si in range(len(sizes))]
            schedule += [(si, rep) for rep in range(1, max(reps)) for si in range(len(sizes)) if rep < reps[si]]
            todos = {}
            for si, rep in schedule:
                k = sizes[si]
                path, info, mb = files[si]
                if si not in todos:
                    todo = [r for r in rows if r != "load1"]
                    if si == 2:
                        for r in list(todo):
                            t1, t4 = [statistics.median(x) if x else None for x in dim["rows"][r][:2]]
                            if t1 is None or t4 is None:
                                continue
                            if foresee(t1, t4) > ROW_LIMIT:
                                dim["skipped"][r] = foresee(t1, t4)
                        if "load" in dim["skipped"]:
                            for r in todo:
                                if "model" in ROWS[r][2]:
                                    dim["skipped"].setdefault(r, None)
                        if "mesh_load" in dim["skipped"]:
                            for r in todo:
                                if "mesh" in ROWS[r][2]:
                                    dim["skipped"].setdefault(r, None)
                        todo = [r for r in todo if r not in dim["skipped"]]
                    todos[si] = todo
                todo = todos[si]
                t1_rows = ["load1"] if "load1" in rows and "load1" not in dim["skipped"] else []
                warm = [warm_exe, "warm", str(min(4096, int(36 * mb) + 256))] if os.access(warm_exe, os.X_OK) \
                    and not sample else None
                for label, keys, env in (("all", todo, {}), ("one", t1_rows, {"QOBJ_THREADS": "1"})):
                    if not keys:
                        continue
                    text = script(path, info, keys, out_dir)
                    print("[%s k=%d rep %d] %s" % (shape, k, rep + 1,
                                                   "QOBJ_THREADS=1" if label == "one" else "all CPUs"),
                          flush=True)
                    got, error = run_process(driver, text, os.path.join(out_dir, "script.khs"), env, log, warm)
                    for r in keys:
                        rec = (got or {}).get(r)
                        if rec is None or rec["failed"] > 0:
                            why = error or ("%d of %d calls failed" % (rec["failed"], rec["calls"])
                                            if rec else "no result")
                            dim["errors"].setdefault(r, "k=%d: %s" % (k, why))
                            failures.append("%s %s k=%d: %s" % (shape, r, k, why))
                        else:
                            dim["rows"][r][si].append(rec["seconds"])
            results["dimensions"].append(dim)
    results["seconds"] = time.monotonic() - started
    for name in ("export.obj", "scaled.obj"):
        try:
            os.remove(os.path.join(out_dir, name))
        except OSError:
            pass
    if out_dir.startswith(shm):
        shutil.rmtree(out_dir, ignore_errors=True)
    return results, failures


# Reporting.

def fmt(seconds):
    return "—" if seconds is None else fmt_time(seconds)


def cell(times):
    return fmt_times(times) if times else "—"


def exponent(dim, r):
    """(exponent, from where) or (None, why)."""
    t = [statistics.median(x) if x else None for x in dim["rows"][r]]
    if t[0] and t[2]:
        return math.log(t[2] / t[0]) / math.log(16), "n..16n"
    if t[0] and t[1]:
        return math.log(t[1] / t[0]) / math.log(4), "n..4n"
    return None, ""


def load_vs_one(dim):
    """Per size: the all-CPU median over the one-thread median; and whether
    the all-CPU read is no slower, judged at the largest size measured (its
    median at most the slowest one-thread run there, within the spread)."""
    ratios, verdict = [], None
    for a, b in zip(dim["rows"].get("load", []), dim["rows"].get("load1", [])):
        if a and b:
            ratios.append(statistics.median(a) / statistics.median(b))
            verdict = statistics.median(a) <= max(b)
        else:
            ratios.append(None)
    return ratios, verdict


HEADER = ["Dimension (k)", "Command", "Work (the row's n)", "n (median of 3)", "4n", "16n (median of 3)", "Exponent",
          "Linear", "All CPUs ≤ `QOBJ_THREADS=1`"]


def table_rows(results):
    rows = []
    for dim in results["dimensions"]:
        shape = dim["shape"]
        entry = next(d for d in DIMENSIONS if d[0] == shape)
        what, notes = entry[1], entry[5]
        sizes = "/".join("{:,}".format(k) for k in dim["sizes"])
        mbs = "/".join("%.3g" % f["MB"] for f in dim["files"])
        first = True
        for r in entry[4]:
            if r not in dim["rows"]:
                continue
            e, span = exponent(dim, r)
            skipped = dim["skipped"].get(r, False)
            if r in dim["errors"]:
                verdict = "failed: " + dim["errors"][r]
            elif e is None:
                verdict = "—"
            else:
                verdict = ("yes" if e <= 1.1 else "**no**") + ("" if span == "n..16n" else " (from n to 4n)")
            big = cell(dim["rows"][r][2])
            if skipped is not False:
                big = "not run" + (" (foreseen %s)" % fmt(skipped) if skipped else " (needs a row not run)")
            vs = ""
            if r == "load":
                ratios, ok = load_vs_one(dim)
                if ok is not None:
                    vs = ("yes" if ok else "**no**") + " (" + ", ".join(
                        "%.2fx" % p if p is not None else "—" for p in ratios) + ")"
            rows.append([("%s: %s; k = %s (%s MB)" % (shape, what, sizes, mbs)) if first else "",
                         ROWS[r][0], notes.get(r, ROWS[r][1]), cell(dim["rows"][r][0]), cell(dim["rows"][r][1]),
                         big, "%.2f" % e if e is not None else "—", verdict, vs])
            first = False
    return rows


def report_text(results):
    lines = ["Scaling of the host commands, measured %s on %d CPUs%s in %.0f s: each time is the command's "
             "own calls in a process of `obj_command_times` (the plug-in through `dlopen`, as the stand-in host "
             "calls it), the median of 3 interleaved processes at n and 16n, one at 4n. Exponent: "
             "log(time at 16n / time at n) / log 16; linear: at most 1.1. The last column compares "
             "`LoadOBJFile` on all CPUs with `QOBJ_THREADS=1` (all-CPU time ÷ one-thread time at n, 4n, 16n; "
             "yes when at 16n the all-CPU median is at most the slowest of the one-thread runs)."
             % (results["date"], results["cpus"], " (sample sizes: the figures mean nothing)"
                if results["sample"] else "", results["seconds"]),
             "", markdown_table(HEADER, table_rows(results))]
    return "\n".join(lines) + "\n"


def findings(results):
    """The rows that are not linear or whose all-CPU read is slower."""
    out = []
    for dim in results["dimensions"]:
        for r, times in dim["rows"].items():
            e, span = exponent(dim, r)
            if e is not None and e > 1.1:
                out.append("%s / %s: exponent %.2f (%s): %s" % (dim["shape"], ROWS[r][0], e, span,
                                                              ", ".join(cell(t) for t in times)))
        ratios, ok = load_vs_one(dim)
        if ok is False:
            out.append("%s: LoadOBJFile on all CPUs slower than QOBJ_THREADS=1 (all-CPU time / one-thread time "
                       "at n, 4n, 16n): %s; all CPUs %s, one thread %s" % (
                           dim["shape"], ", ".join("%.2fx" % p if p else "—" for p in ratios),
                           ", ".join(cell(t) for t in dim["rows"]["load"]),
                           ", ".join(cell(t) for t in dim["rows"]["load1"])))
    return out


def paths(sample, work=None):
    """(results folder, report file) of a run."""
    tag = "scaling-sample" if sample else "scaling"
    if work:
        return work, os.path.join(work, "report.md")
    return os.path.join(ROOT, "build", "bench-results", tag), os.path.join(ROOT, "build", "bench-%s.md" % tag)


def measure(build, sample=False, only=None, work=None, driver=None):
    """Runs the benchmark and saves its results (keeping the other
    dimensions' of the last run with only); returns the failed calls."""
    results_dir, _ = paths(sample, work)
    os.makedirs(results_dir, exist_ok=True)
    results_path = os.path.join(results_dir, "results.json")
    inputs = work or os.path.join(ROOT, "build", "bench-inputs", "scaling-sample" if sample else "scaling")
    results, failures = run(os.path.dirname(driver) if driver else build, inputs, sample, only,
                            os.path.join(results_dir, "run.log"))
    if only and os.path.exists(results_path):
        with open(results_path) as f:
            old = json.load(f)
        again = {d["shape"] for d in results["dimensions"]}
        results["dimensions"] = [d for d in old["dimensions"] if d["shape"] not in again] + results["dimensions"]
        order = [d[0] for d in DIMENSIONS]
        results["dimensions"].sort(key=lambda d: order.index(d["shape"]))
    with open(results_path, "w") as f:
        json.dump(results, f, indent=1)
    return failures


def saved(sample=False, work=None):
    """The results of the last run, or None."""
    try:
        with open(os.path.join(paths(sample, work)[0], "results.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"), help="build folder")
    parser.add_argument("--driver", help="the obj_command_times program (instead of the one in --build)")
    parser.add_argument("--work", help="folder for inputs, outputs and results (default under build/)")
    parser.add_argument("--sample", action="store_true", help="tiny sizes, once: a check that it runs")
    parser.add_argument("--only", action="append", help="only this dimension (repeatable)")
    parser.add_argument("--report-only", action="store_true", help="report the last run again")
    args = parser.parse_args()
    failures = []
    if not args.report_only:
        failures = measure(args.build, args.sample, args.only, args.work, args.driver)
    results = saved(args.sample, args.work)
    if results is None:
        sys.exit("bench_scaling: no results")
    text = report_text(results)
    print()
    print(text)
    found = findings(results)
    if found:
        print("Rows above exponent 1.1 or with the all-CPU read slower:")
        for line in found:
            print("  " + line)
    md = paths(args.sample, args.work)[1]
    with open(md, "w") as f:
        f.write(text)
    print("\nwrote %s" % os.path.relpath(md, ROOT))
    if failures:
        print("bench_scaling: failed calls:\n  " + "\n  ".join(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
