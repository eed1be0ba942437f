"""The report put together: the machine and the load, the table of
workloads, the whole-process comparison, the targets, the floor comparison
and the scaling table, printed and written to build/bench-report.md, and
the read scaling plot to docs/obj-read-scaling.svg (quick runs write both
under build/ instead)."""
import os

import bench_floor
import bench_scaling

from . import plot, tables, targets
from .inputs import ROOT
from .markdown import markdown_table
from .results import load_processes, load_results


def paths(quick):
    """(report, plot) of a run."""
    md = os.path.join(ROOT, "build", "bench-report-quick.md" if quick else "bench-report.md")
    svg = os.path.join(ROOT, "build", "obj-read-scaling-quick.svg") if quick else \
        os.path.join(ROOT, "docs", "obj-read-scaling.svg")
    return md, svg


def text(results, cfg, quick, baseline=None):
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
             "", markdown_table(tables.HEADER, tables.table_rows(figures, cfg)), ""]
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
                     "the file was read through so that all of it was in the page cache."), "",
                  markdown_table(tables.PROCESS_HEADER, tables.process_rows(proc, cfg, cpus or 0)), ""]
    lines += [targets.targets_table(targets.evaluate(figures, proc, before)), ""]
    lines += bench_floor.table(bench_floor.load(results))
    scaled = bench_scaling.saved(sample=quick)
    if scaled is not None:
        lines += [bench_scaling.report_text(scaled)]
    if saved.get("missing"):
        lines.append("Not built, so not run: %s." % ", ".join(saved["missing"]))
    return "\n".join(lines), saved, figures


def report(results, cfg, quick, baseline=None):
    """Prints the report and writes it, and the plot when the read benchmark
    ran."""
    out, saved, figures = text(results, cfg, quick, baseline)
    print()
    print(out)
    md, svg = paths(quick)
    with open(md, "w") as f:
        f.write(out)
    # A run of other programs alone keeps the plot of the last read run.
    if any(key[0] == "bench_obj_read" for key in figures):
        with open(svg, "w") as f:
            f.write(plot.scaling_svg(figures, saved, cfg))
        print("\nwrote %s and %s" % (os.path.relpath(md, ROOT), os.path.relpath(svg, ROOT)))
    else:
        print("\nwrote %s" % os.path.relpath(md, ROOT))
