"""The results of a run read back: each benchmark's repetitions (Figure,
from the Google Benchmark JSON that runs.json lists) and the records of the
whole-process comparison (Processes, from processes.json)."""
import json
import os
import re
import statistics

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def plain_name(name):
    """The benchmark's name without the run options Google Benchmark appends."""
    return re.sub(r"/(real_time|process_time|manual_time|min_time:[0-9.]+|iterations:\d+|repeats:\d+)", "", name)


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
    """The saved runs.json and the figures keyed (program, tag, plain name)."""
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


class Processes:
    """The whole-process comparison: each (file, label, cpus) with its records."""

    def __init__(self, records):
        self.by_key = {}
        for r in records:
            self.by_key.setdefault((r["file"], r["label"], r["cpus"]), []).append(r)

    def ok(self, key):
        return [r for r in self.by_key.get(key, []) if r["rc"] == 0]

    def median(self, key):
        ok = self.ok(key)
        return statistics.median(r["seconds"] for r in ok) if ok else None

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


def load_processes(path):
    """(Processes, CPU count, cold) of a processes.json, or (None, None, True)."""
    try:
        with open(path) as f:
            saved = json.load(f)
    except (OSError, ValueError):
        return None, None, True
    return Processes(saved["records"]), saved.get("cpus"), saved.get("cold", True)
