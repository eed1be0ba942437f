#!/usr/bin/env python3
"""The floor comparison: each main job of the plug-in beside the work no
implementation of it can avoid, as whole processes in one interleaved run.

    scripts/bench --only floor [--floor-reps N] [--floor-rows REGEX]

Rows (the OBJ files are the largest of scripts/bench's inputs):
- the read of the vertex file, the quad grid and the triangle sheet, on all
  CPUs and on two (taskset -c 0,1): ours is `obj_read_process ours` (the
  read call's time); the floor is `floor_process read`, the file's bytes by
  pread from the page cache and the model's records (16 bytes a vector, 1104
  a face, 4 a list entry, the counts of ours' read) mapped and first touched
  by as many threads as ours uses;
- ExportOBJGroup 0 of the grid model and ScaleOBJModel x2 of the vertex and
  grid files: ours is the command as the host calls it (`obj_command_times`,
  the command's time alone); SavePSDMultiLayered (3 layers of 4096² and the
  merged image) and SavePSD (4096² with alpha): ours is `psd_save_process`
  (the save call's time). The floor of each writer is `floor_process write`
  of the bytes ours wrote: one write(2) to a new file and a rename, once
  with the syncs of a durable save (fdatasync before the rename, the
  folder's fsync after) and once without.

Each repetition runs every row's processes, the order of ours and the
floors turning from one repetition to the next; before each process
`obj_read_process warm` makes memory resident and frees it (see there) and
an input file is read through into the page cache. Figures are medians with
the min..max of the repetitions; "ours ÷ floor" is the ratio of the medians
with the min..max of the ratios repetition by repetition. Results stay in
build/bench-results/{full,quick}/floor.json. Standard library only.
"""
import json
import os
import re
import statistics
import subprocess

from benchreport.markdown import markdown_table
from benchreport.runs import run_one
from benchreport.tables import fmt_times

TWO_CPUS = "0,1"
# What warms the memory of a PSD save: three times the bitmaps and the file.
PSD_WARM_MB = 1536

READ_FILES = [("vertices", "vertex file"), ("grid", "quad grid"), ("sheet", "triangle sheet")]
WRITERS = [("export_grid", "`ExportOBJGroup` 0 of the grid model"),
           ("scale_vertices", "`ScaleOBJModel` x2, vertex file"),
           ("scale_grid", "`ScaleOBJModel` x2, grid file"),
           ("psd_layered", "`SavePSDMultiLayered`, 3 layers of 4096² + merged"),
           ("psd_flat", "`SavePSD`, flat 4096² with alpha")]
FLOOR_SYNC = "floor: write + fdatasync + rename + folder fsync"
FLOOR_PLAIN = "floor: write + rename, no sync"
FLOOR_READ = "floor: pread the file + touch the model"
BEFORE = "before"


def rows(inputs):
    """(key, label, cpus, input file or None)."""
    out = []
    for f, label in READ_FILES:
        for cpus in (None, TWO_CPUS):
            out.append(("read_%s%s" % (f, "_2" if cpus else ""), "read, %s" % label, cpus,
                        os.path.join(inputs, f + ".obj")))
    for key, label in WRITERS:
        source = None
        if key.startswith("export") or key.startswith("scale"):
            source = os.path.join(inputs, key.split("_")[1] + ".obj")
        out.append((key, label, None, source))
    return out


def run(cmd, cpus, env, log):
    """The process comparison's run of one process, on `cpus` when given;
    its wall time as process_s, what it prints by name (a command's own
    time as seconds)."""
    return run_one((["taskset", "-c", cpus] if cpus else []) + cmd, env, log)


def script_for(key, source, out):
    if key == "export_grid":
        return ('LoadOBJFile --text "%s" --buffer1-size 4096\n@time job\n'
                'ExportOBJGroup --text "%s" --value 0 --null-buffer1\n@time -\nFreeOBJModel --null-buffer1\n'
                % (source, out))
    return '@time job\nScaleOBJModel --text "%s" --value 2 --buffer1 "%s" --buffer1-size 4096\n@time -\n' % (source, out)


def ours_command(build, key, source, scratch):
    """The command of ours for a row, the file it writes (or None) and the
    output key of its job's time. The programs are given the plug-in of
    their own build folder: the path they were built with names the folder
    they were built in, which for a copied earlier build is today's."""
    plugin = os.path.join(build, "libQOBJ.so")
    if key.startswith("read"):
        return [os.path.join(build, "obj_read_process"), "ours", source, plugin], None, "read_s"
    if key.startswith("psd"):
        out = os.path.join(scratch, key + ".psd")
        return [os.path.join(build, "psd_save_process"), key.split("_")[1], out], out, "job_s"
    out = os.path.join(scratch, key + ".obj")
    script = os.path.join(scratch, key + ".script")
    with open(script, "w") as f:
        f.write(script_for(key, source, out))
    return [os.path.join(build, "obj_command_times"), "--plugin", plugin, script], out, "seconds"


def remove(path):
    if path and os.path.exists(path):
        os.remove(path)


def measure(build, inputs, scratch, results, reps, only=None, warm_mb=None, cache_file=None, before=None):
    """Runs the rows matching `only` (a regular expression, None: all) reps
    times, interleaved; returns the records and writes floor.json. With
    `before`, the build folder of an earlier revision, its programs run the
    rows too, interleaved with the others."""
    os.makedirs(scratch, exist_ok=True)
    os.makedirs(results, exist_ok=True)
    warm_exe = os.path.join(build, "obj_read_process")
    floor_exe = os.path.join(build, "floor_process")
    selected = [r for r in rows(inputs) if not only or re.search(only, r[0])]
    records = []
    with open(os.path.join(results, "floor.log"), "w") as log:
        # Unrecorded: what the floors need to know of each row (the counts of
        # the model, the bytes of each file written); it warms the machine too.
        sizes = {}
        for key, label, cpus, source in selected:
            cmd, out, _ = ours_command(build, key, source, scratch)
            r = run(cmd, cpus, {}, log)
            if r["rc"] != 0 or r.get("failed", 0) > 0:
                print("  floor: %s failed (exit %d), see %s" % (key, r["rc"], log.name), flush=True)
                continue
            if key.startswith("read"):
                sizes[key] = (int(r["vectors"]), int(r["faces"]), int(r["list_entries"]))
            else:
                sizes[key] = os.path.getsize(out)
            remove(out)
        def variants_of(key, source):
            """(name, command, file it writes, output key of its time) of each
            process of a row."""
            cmd, out, job_key = ours_command(build, key, source, scratch)
            variants = [("ours", cmd, out, job_key)]
            if before:
                bcmd, bout, bkey = ours_command(before, key, source, scratch)
                if os.access(bcmd[0], os.X_OK):
                    variants.append((BEFORE, bcmd, bout, bkey))
            if key.startswith("read"):
                v, f, e = sizes[key]
                variants.append((FLOOR_READ, [floor_exe, "read", source, str(v), str(f), str(e)], None, "job_s"))
            else:
                target = os.path.join(scratch, key + ".floor")
                variants.append((FLOOR_SYNC, [floor_exe, "write", str(sizes[key]), target, "sync"], target, "job_s"))
                variants.append((FLOOR_PLAIN, [floor_exe, "write", str(sizes[key]), target], target, "job_s"))
            return variants

        total = reps * sum(len(variants_of(k, source)) for k, _, _, source in selected if k in sizes)
        done = 0
        for rep in range(reps):
            for key, label, cpus, source in selected:
                if key not in sizes:
                    continue
                variants = variants_of(key, source)
                turn = rep % len(variants)
                for variant, vcmd, vout, vkey in variants[turn:] + variants[:turn]:
                    done += 1
                    print("[floor %d/%d] %s %s" % (done, total, key, variant), flush=True)
                    remove(vout)
                    mb = PSD_WARM_MB if key.startswith("psd") else warm_mb(source)
                    subprocess.run([warm_exe, "warm", str(mb)], check=False)
                    if source:
                        cache_file(source)
                    r = run(vcmd, cpus, {}, log)
                    remove(vout)
                    r.update({"key": key, "label": label, "cpus": cpus, "variant": variant, "rep": rep,
                              "job_s": r.get(vkey)})
                    if r["rc"] == 0 and r.get("failed", 0) > 0:
                        r["rc"] = 1
                    if r["rc"] != 0:
                        print("  exit status %d, see %s" % (r["rc"], log.name), flush=True)
                    records.append(r)
    with open(os.path.join(results, "floor.json"), "w") as f:
        json.dump({"cpus": len(os.sched_getaffinity(0)), "reps": reps, "records": records}, f, indent=1)
    return records


def load(results):
    path = os.path.join(results, "floor.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def table(saved):
    """The floor table as Markdown lines, or [] when there was no run."""
    if not saved:
        return []
    by = {}
    for r in saved["records"]:
        if r["rc"] == 0 and r.get("job_s") is not None:
            by.setdefault((r["key"], r["variant"]), {})[r["rep"]] = r
    order = []
    for r in saved["records"]:
        if (r["key"], r["label"], r["cpus"]) not in order:
            order.append((r["key"], r["label"], r["cpus"]))
    header = ["Job", "CPUs", "Floor", "Ours, median (min..max)", "Floor, median (min..max)",
              "Ours ÷ floor (min..max)", "Process ÷ process"]
    lines = []
    for key, label, cpus in order:
        ours = by.get((key, "ours"), {})
        if not ours:
            continue
        first = True
        for variant in (FLOOR_READ, FLOOR_SYNC, FLOOR_PLAIN):
            floor = by.get((key, variant), {})
            if not floor:
                continue
            pairs = [ours[k]["job_s"] / floor[k]["job_s"] for k in ours if k in floor and floor[k]["job_s"] > 0]
            med_o = statistics.median(r["job_s"] for r in ours.values())
            med_f = statistics.median(r["job_s"] for r in floor.values())
            proc = statistics.median(r["process_s"] for r in ours.values()) / \
                statistics.median(r["process_s"] for r in floor.values())
            lines.append([label if first else "", ("2 (`taskset -c %s`)" % cpus if cpus else
                                                   "all (%d)" % saved["cpus"]) if first else "",
                          variant[len("floor: "):],
                          fmt_times([r["job_s"] for r in ours.values()]) if first else "",
                          fmt_times([r["job_s"] for r in floor.values()]),
                          "%.2f (%.2f..%.2f)" % (med_o / med_f, min(pairs), max(pairs)) if pairs else "",
                          "%.2f" % proc])
            first = False
    before = []
    for key, label, cpus in order:
        ours, earlier = by.get((key, "ours"), {}), by.get((key, BEFORE), {})
        if not ours or not earlier:
            continue
        med = lambda rs: statistics.median(r["job_s"] for r in rs.values())
        floors = [by.get((key, v), {}) for v in (FLOOR_READ, FLOOR_SYNC, FLOOR_PLAIN)]
        before.append([label, "2 (`taskset -c %s`)" % cpus if cpus else "all (%d)" % saved["cpus"],
                       fmt_times([r["job_s"] for r in earlier.values()]), fmt_times([r["job_s"] for r in ours.values()]),
                       "%.2f" % (med(ours) / med(earlier)),
                       " / ".join("%.2f" % (med(earlier) / med(f)) for f in floors if f)])
    text = ("The floor comparison (`scripts/bench --only floor`, %d repetition%s interleaved): each job's "
            "time in its own process (the read call, the command or the save call alone) beside the work "
            "nobody can avoid, in a process of the same CPUs (bench/floor_process.cpp). \"Process ÷ "
            "process\" compares the whole processes' wall times, starting and freeing included."
            % (saved["reps"], "s" if saved["reps"] != 1 else ""))
    out = [text, "", markdown_table(header, lines), ""]
    if before:
        out += ["The same run with the programs of an earlier build (`--floor-before`):", "",
                markdown_table(["Job", "CPUs", "Before", "Ours", "Ours ÷ before",
                                "Before ÷ floor (each floor, as above)"], before), ""]
    return out
