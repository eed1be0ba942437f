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
The work is done by the package scripts/benchreport/. Standard library only.
"""
import os
import sys

# The package is imported from the source tree: no bytecode left in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from benchreport import cli  # noqa: E402

if __name__ == "__main__":
    cli.main(__doc__)
