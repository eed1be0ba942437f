"""The command line of scripts/bench_report.py (and so of scripts/bench)."""
import argparse
import json
import os

import bench_floor
import bench_scaling

from . import inputs, runs
from .inputs import ROOT
from .machine import machine
from .report import report

# The scaling benchmark of scripts/bench_scaling.py, run as `--only obj_scaling`
# (at its sample sizes with --quick).
SCALING_BENCHMARK = "obj_scaling"
# The floor comparison of scripts/bench_floor.py, run as `--only floor`.
FLOOR_COMPARISON = "floor"
# The whole-process read comparison, run as `--only obj_read_process`.
PROCESS_COMPARISON = "obj_read_process"


def parser(description):
    p = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "bench"), help="configured build folder")
    p.add_argument("--quick", action="store_true", help="small inputs, one repetition")
    p.add_argument("--report-only", action="store_true", help="report the last run again")
    p.add_argument("--only", action="append", help="run only this program (repeatable; keeps the others' "
                   "results); %s: the process comparison, %s: the scaling benchmark, %s: the "
                   "floor comparison" % (PROCESS_COMPARISON, SCALING_BENCHMARK, FLOOR_COMPARISON))
    p.add_argument("--cold", action="store_true",
                   help="no memory warm-up before each read process (see run_processes)")
    p.add_argument("--floor-reps", type=int, help="repetitions of the floor comparison (full run: 11, "
                   "quick: 1)")
    p.add_argument("--floor-rows", help="run only the floor rows whose key matches this regular expression "
                   "(read_grid_2, export_grid, scale_vertices, psd_layered, psd_flat, ...)")
    p.add_argument("--floor-before", help="build folder of an earlier revision: its programs run the floor "
                   "rows too, interleaved")
    p.add_argument("--baseline", help="processes.json of an earlier run, for the QOBJ_THREADS=1 target")
    p.add_argument("--before-plugin", help="libQOBJ.so built from an earlier revision: read in the process "
                   "comparison beside ours with QOBJ_THREADS=1, for the QOBJ_THREADS=1 target")
    return p


def results_dir(quick):
    return os.path.join(ROOT, "build", "bench-results", "quick" if quick else "full")


def measure(args, cfg, results):
    """Runs what the arguments ask for and saves its results; a run of some
    programs keeps the others' results of the last run."""
    inputs.generate(cfg)
    found, missing = runs.programs(args.build)
    records = runs.run_jobs(runs.plan(cfg, found, args.only), cfg, results)
    runs_path = os.path.join(results, "runs.json")
    if args.only and os.path.exists(runs_path):
        with open(runs_path) as f:
            old = json.load(f)["runs"]
        rerun = {r["json"] for r in records}
        records = [r for r in old if r["json"] not in rerun] + records
    with open(runs_path, "w") as f:
        json.dump({"machine": machine(args.build), "missing": missing, "runs": records}, f, indent=1)
    if not args.only or PROCESS_COMPARISON in args.only:
        if runs.run_processes(cfg, args.build, results, args.cold, args.before_plugin) is None:
            print("bench: obj_read_process is not built, the whole-process comparison is left out", flush=True)
    if not args.only or FLOOR_COMPARISON in args.only:
        bench_floor.measure(args.build, inputs.largest_obj_dir(cfg), inputs.scratch(),
                            results, args.floor_reps or (1 if args.quick else 11), args.floor_rows,
                            runs.warm_megabytes, runs.cache_file, args.floor_before)
    if not args.only or SCALING_BENCHMARK in args.only:
        failed = bench_scaling.measure(args.build, sample=args.quick)
        if failed:
            print("bench: failed calls in the scaling benchmark:\n  " + "\n  ".join(failed), flush=True)


def main(description):
    args = parser(description).parse_args()
    cfg = inputs.QUICK if args.quick else inputs.FULL
    results = results_dir(args.quick)
    if not args.report_only:
        measure(args, cfg, results)
    report(results, cfg, args.quick, args.baseline)
