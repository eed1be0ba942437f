#!/usr/bin/env python3
"""The benchmark report's plan and read scaling plot, without running a
benchmark: the read benchmarks of the plot run at every input size, the
memory warm-up runs before them, and the plot has a point for each. And
the record of one process run, whose own figures do not take the place
of its wall time.
  bench_report_test.py [BENCH_OBJ_READ]
With BENCH_OBJ_READ (the built program) its own list of benchmarks is
planned too; without it, the list its source declares."""
import os
import re
import sys
import tempfile
import unittest

# Imported from the source tree: no bytecode left in it.
sys.dont_write_bytecode = True
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))

from benchreport import inputs, plot, runs  # noqa: E402
from benchreport.results import Figure, plain_name  # noqa: E402

PROGRAM = next((a for a in sys.argv[1:] if a), None)
del sys.argv[1:]


def declared_tests():
    """The benchmarks of bench/bench_obj_read.cpp as Google Benchmark lists
    them: FUNCTION/NAME, and /real_time when it uses real time."""
    with open(os.path.join(SOURCE, "bench", "bench_obj_read.cpp")) as f:
        text = f.read()
    out = []
    for function, name, rest in re.findall(r"BENCHMARK_CAPTURE\((\w+),\s*(\w+),[^;]*?\)([^;]*);", text):
        out.append("%s/%s%s" % (function, name, "/real_time" if "UseRealTime()" in rest else ""))
    return out


class PlanTest(unittest.TestCase):
    tests = None

    def setUp(self):
        if self.tests is None:
            self.tests = declared_tests()
        self.assertTrue(self.tests, "no benchmarks found")

    def plan(self, only=None, cfg=inputs.FULL):
        found = [("bench_lean", "/bench_lean"), ("bench_obj_read", "/bench_obj_read"),
                 ("bench_obj_write", "/bench_obj_write")]
        return runs.plan(cfg, found, only, lister=lambda exe: self.tests)

    def read_jobs(self, jobs, tag):
        return {plain_name(test) for name, _, t, test, _ in jobs if name == "bench_obj_read" and t == tag}

    def test_plotted_benchmarks_run_at_every_size(self):
        jobs = self.plan()
        listed = {plain_name(t) for t in self.tests}
        self.assertTrue(runs.AT_EVERY_SIZE <= listed, runs.AT_EVERY_SIZE - listed)
        for tag, size in zip(inputs.SIZE_TAGS, inputs.FULL["obj_sizes"]):
            with self.subTest(size=tag):
                at_size = self.read_jobs(jobs, tag)
                self.assertTrue(runs.AT_EVERY_SIZE <= at_size, runs.AT_EVERY_SIZE - at_size)
                for name, _, t, _, env in jobs:
                    if name == "bench_obj_read" and t == tag:
                        self.assertEqual(env["QOBJ_BENCH_OBJ_DIR"], inputs.obj_dir(*size))
        self.assertEqual(self.read_jobs(jobs, inputs.SIZE_TAGS[-1]), listed)
        for tag in inputs.SIZE_TAGS[:-1]:
            self.assertEqual(self.read_jobs(jobs, tag), runs.AT_EVERY_SIZE)

    def test_warm_up_runs_first_on_the_largest_files(self):
        jobs = [j for j in self.plan() if j[0] == "bench_obj_read"]
        name, _, tag, test, env = jobs[0]
        self.assertEqual(tag, runs.WARM_UP_TAG)
        self.assertEqual(plain_name(test), runs.WARM_UP)
        self.assertEqual(env["QOBJ_BENCH_OBJ_DIR"], inputs.largest_obj_dir(inputs.FULL))
        self.assertEqual([j for j in jobs if j[2] == runs.WARM_UP_TAG], [jobs[0]])

    def test_filters_name_the_listed_benchmarks(self):
        # The filter must match the name with its run options, as listed.
        for _, _, _, test, _ in self.plan(["bench_obj_read"]):
            self.assertIn(test, self.tests)

    def test_every_plotted_series_is_planned_at_every_size(self):
        plotted = {"%s/%s" % (key, f) for key, _, _ in plot.SERIES for f, _ in plot.PANELS}
        self.assertEqual(plotted, runs.AT_EVERY_SIZE)

    def test_only_keeps_to_the_programs_named(self):
        cases = [(["bench_obj_read"], {"bench_obj_read"}), (["bench_lean", "bench_obj_write"],
                                                           {"bench_lean", "bench_obj_write"}),
                 (["obj_scaling"], set()), (["floor"], set()), (None, {"bench_lean", "bench_obj_read",
                                                                       "bench_obj_write"})]
        for only, programs in cases:
            with self.subTest(only=only):
                self.assertEqual({j[0] for j in self.plan(only)}, programs)

    def test_quick_sizes_are_planned_alike(self):
        jobs = self.plan(cfg=inputs.QUICK)
        for tag in inputs.SIZE_TAGS:
            self.assertTrue(runs.AT_EVERY_SIZE <= self.read_jobs(jobs, tag))


@unittest.skipUnless(PROGRAM and os.access(PROGRAM, os.X_OK), "bench_obj_read is not built")
class BuiltProgramPlanTest(PlanTest):
    """The same plan for the benchmarks the built program lists."""
    tests = None

    def setUp(self):
        if BuiltProgramPlanTest.tests is None:
            BuiltProgramPlanTest.tests = runs.list_tests(PROGRAM)
        super().setUp()


class PlotTest(unittest.TestCase):
    def test_a_point_for_each_reader_file_and_size(self):
        saved_inputs = inputs.INPUTS
        with tempfile.TemporaryDirectory() as folder:
            inputs.INPUTS = folder
            try:
                figures = {}
                for i, size in enumerate(inputs.FULL["obj_sizes"]):
                    os.makedirs(inputs.obj_dir(*size))
                    for f, _ in plot.PANELS:
                        with open(os.path.join(inputs.obj_dir(*size), f + ".obj"), "w") as out:
                            out.write("v 0 0 0\n" * 1000 * (i + 1))
                    for key, _, _ in plot.SERIES:
                        for f, _ in plot.PANELS:
                            runs_ = [{"real_time": (i + 1) * 10.0 + r, "time_unit": "ms"} for r in range(3)]
                            figures[("bench_obj_read", inputs.SIZE_TAGS[i], "%s/%s" % (key, f))] = Figure(
                                runs_, {"maxrss_kb": 1000, "test": "x"})
                svg = plot.scaling_svg(figures, {"machine": {"date": "2027-01-01 00:00"}}, inputs.FULL)
            finally:
                inputs.INPUTS = saved_inputs
        points = len(plot.SERIES) * len(plot.PANELS) * len(inputs.SIZE_TAGS)
        self.assertEqual(svg.count("<circle"), points)
        self.assertEqual(svg.count("<polyline"), len(plot.SERIES) * len(plot.PANELS))


class RunOneTest(unittest.TestCase):
    def test_a_command_s_own_seconds_are_kept_apart_from_the_process_s(self):
        # As obj_command_times prints the command's own time; the process
        # sleeps past it, so that the two cannot be the same.
        cmd = [sys.executable, "-c", "import time; time.sleep(0.05); print('job seconds=0.001 calls=1 failed=0')"]
        with tempfile.TemporaryFile("w+") as log:
            record = runs.run_one(cmd, {}, log)
        self.assertEqual(record["rc"], 0)
        self.assertEqual(record["seconds"], 0.001)
        self.assertGreaterEqual(record["process_s"], 0.05)
        self.assertEqual(record["calls"], 1.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
