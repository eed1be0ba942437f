"""What the report runs: the jobs of the Google Benchmark programs of
bench/, each in a process of its own, and the whole-process OBJ read
comparison of obj_read_process."""
import json
import os
import re
import subprocess
import time

from . import inputs
from .inputs import ROOT
from .results import plain_name

# The read benchmarks that also run at the two smaller sizes, for the read
# scaling plot; the others run at the largest alone.
AT_EVERY_SIZE = {"BM_OBJModelRead/vertices", "BM_OBJModelRead/grid", "BM_TinyObjLoader/vertices",
                 "BM_TinyObjLoader/grid", "BM_Assimp/vertices", "BM_Assimp/grid"}
# Unrecorded, before the read benchmarks: the first use of fresh memory on
# this (virtual) machine costs several times a later one, and the first
# reader to run would pay for all the others.
WARM_UP = "BM_TouchArrays/grid"
WARM_UP_TAG = "warm-up"


def programs(build):
    """(name, executable) of each bench/bench_NAME.cpp that is built, and the
    names of those that are not."""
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
    """The program's benchmarks as Google Benchmark lists them, run options
    (/real_time, ...) included."""
    out = subprocess.run([exe, "--benchmark_list_tests=true"], capture_output=True, text=True, check=True)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


def plan(cfg, found, only, lister=list_tests):
    """Jobs for the built programs `found` ((name, executable) pairs), as
    (program, executable, tag, benchmark filter or None, extra environment);
    `lister` lists a program's benchmarks."""
    jobs = []
    for name, exe in found:
        if only and name not in only:
            continue
        if name == "bench_obj_read":
            # Listed names carry the run options; what is chosen goes by the
            # plain name, the filter by the listed one.
            tests = lister(exe)
            plain = {plain_name(t): t for t in tests}
            if WARM_UP in plain:
                jobs.append((name, exe, WARM_UP_TAG, plain[WARM_UP],
                             {"QOBJ_BENCH_OBJ_DIR": inputs.largest_obj_dir(cfg)}))
            for tag, size in zip(inputs.SIZE_TAGS, cfg["obj_sizes"]):
                for test in tests:
                    if tag == inputs.SIZE_TAGS[-1] or plain_name(test) in AT_EVERY_SIZE:
                        jobs.append((name, exe, tag, test, {"QOBJ_BENCH_OBJ_DIR": inputs.obj_dir(*size)}))
        elif name == "bench_lean":
            jobs.append((name, exe, "main", None, {"QOBJ_LEAN_OBJ": inputs.lean_input(cfg)}))
            jobs.append((name, exe, "vertices", None,
                         {"QOBJ_LEAN_OBJ": os.path.join(inputs.largest_obj_dir(cfg), "vertices.obj")}))
        else:
            jobs.append((name, exe, "main", None, {"QOBJ_BENCH_DIR": inputs.scratch()}))
    return jobs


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
            if cfg is inputs.QUICK:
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
            if tag == WARM_UP_TAG:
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


def process_reader(build):
    exe = os.path.join(build, "obj_read_process")
    return exe if os.access(exe, os.X_OK) else None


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
    # The figures the process prints join the record; one named "seconds"
    # (obj_command_times's own time of the command) takes that key, so the
    # process's wall time is kept as process_s too.
    record = {"rc": os.waitstatus_to_exitcode(status), "seconds": seconds, "process_s": seconds,
              "maxrss_kb": usage.ru_maxrss, "load": load, "output": out.strip()}
    for key, value in re.findall(r"(\w+)=([0-9.]+)", out):
        if key != "process_s":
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
        # times what it costs later (see WARM_UP).
        run_one([exe, "ours", os.path.join(inputs.largest_obj_dir(cfg), "sheet.obj")], {}, log)
        total = cfg["reps"] * sum(1 for f, _ in PROCESS_FILES for r in runs
                                  if f == "arch" or r[1] not in ARCH_ONLY)
        for rep in range(cfg["reps"]):
            for f, _ in PROCESS_FILES:
                path = inputs.process_input(cfg, f)
                # Each repetition starts at another reader: what a process
                # leaves behind (memory the kernel still has to reclaim, say)
                # must not always fall on the same one.
                for label, reader, cpus, env, plugin in runs[rep % len(runs):] + runs[:rep % len(runs)]:
                    if reader in ARCH_ONLY and f != "arch":
                        continue
                    cmd = (["taskset", "-c", cpus] if cpus else []) + [exe, reader, path] + plugin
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
