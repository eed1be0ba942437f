"""The targets the report checks, as data: each is (area, what it checks,
check), and a check compares the figures of a run, giving the measured text
and whether the target is met: True, False, or None when a figure is
missing."""
from .markdown import markdown_table
from .runs import BEFORE_RUN, ONE_THREAD, TWO_CPUS
from .tables import process_cell


class Faster:
    """Ours at least `limit` times the other's speed."""

    def __init__(self, ours, other, limit):
        self.ours, self.other, self.limit = ours, other, limit

    def measure(self, figures):
        a, b = figures.get(self.ours), figures.get(self.other)
        if not (a and b and a.ok and b.ok):
            return "not measured", None
        r = b.median() / a.median()
        return "%.2fx the speed" % r, r >= self.limit


class Within:
    """Ours at most `limit` times the other's time."""

    def __init__(self, ours, other, limit):
        self.ours, self.other, self.limit = ours, other, limit

    def measure(self, figures):
        a, b = figures.get(self.ours), figures.get(self.other)
        if not (a and b and a.ok and b.ok):
            return "not measured", None
        r = a.median() / b.median()
        return "%.2fx the time" % r, r <= self.limit


class Shown:
    """The time of one over the other shown, met whenever both are measured."""

    def __init__(self, ours, other):
        self.ours, self.other = ours, other

    def measure(self, figures):
        a, b = figures.get(self.ours), figures.get(self.other)
        if not (a and b and a.ok and b.ok):
            return "not measured", None
        return "%.2fx the time" % (a.median() / b.median()), True


class Counter:
    """A benchmark's counter against a bound, shown as `fmt` of the value
    over `scale`."""

    def __init__(self, key, counter, limit, fmt, scale=1):
        self.key, self.counter, self.limit, self.fmt, self.scale = key, counter, limit, fmt, scale

    def value(self, figures):
        f = figures.get(self.key)
        return f.counter(self.counter) if f and f.ok else None

    def measure(self, figures):
        v = self.value(figures)
        if v is None:
            return "not measured", None
        return self.fmt % (v / self.scale), self.met(v)


class AtLeast(Counter):
    def met(self, v):
        return v >= self.limit


class AtMost(Counter):
    def met(self, v):
        return v <= self.limit


class Linear:
    """The time of `big` over `small`, which does `ratio` times the work,
    within 25% of `ratio`."""

    def __init__(self, big, small, ratio):
        self.big, self.small, self.ratio = big, small, ratio

    def measure(self, figures):
        a, b = figures.get(self.big), figures.get(self.small)
        if not (a and b and a.ok and b.ok):
            return "not measured", None
        grow = a.median() / b.median()
        pa, pb = a.counter("time_per_face"), b.counter("time_per_face")
        per = " (%.3g vs %.3g ns/face)" % (pa * 1e9, pb * 1e9) if pa and pb else ""
        return "%.2fx the time for %gx the faces%s" % (grow, self.ratio, per), abs(grow / self.ratio - 1) <= 0.25


def o(name):
    return ("bench_obj_read", "L", name)


def write(name):
    return ("bench_obj_write", "main", name)


def lean(name, tag="main"):
    return ("bench_lean", tag, name)


def mesh(name):
    return ("bench_mesh_transfer", "main", name)


def bitmap(name):
    return ("bench_bitmap", "main", name)


def psd(name):
    return ("bench_psd", "main", name)


READ, WRITE, STREAM, TRANSFER, BITMAP, PSD, PROCESS = (
    "OBJ read", "OBJ write", "streaming tools", "mesh transfer", "bitmap", "PSD", "process read")
MEMCPY = bitmap("BM_memcpy")

BENCHMARK_TARGETS = [
    (READ, "OBJModel::read, vertex file: at least 3x tinyobjloader's speed",
     Faster(o("BM_OBJModelRead/vertices"), o("BM_TinyObjLoader/vertices"), 3)),
    (READ, "OBJModel::read, grid file: at least 1.5x tinyobjloader's speed",
     Faster(o("BM_OBJModelRead/grid"), o("BM_TinyObjLoader/grid"), 1.5)),
    (READ, "OBJModel::read, vertices file: assimp beaten",
     Faster(o("BM_OBJModelRead/vertices"), o("BM_Assimp/vertices"), 1.0)),
    (READ, "OBJModel::read, grid file: assimp beaten", Faster(o("BM_OBJModelRead/grid"), o("BM_Assimp/grid"), 1.0)),
    (READ, "OBJModel::read, vertices file: peak memory at most 1.1x the model's arrays",
     AtMost(o("BM_OBJModelRead/vertices"), "peak/arrays", 1.1, "%.2fx")),
    (READ, "OBJModel::read, grid file: peak memory at most 1.1x the model's arrays",
     AtMost(o("BM_OBJModelRead/grid"), "peak/arrays", 1.1, "%.2fx")),
    (READ, "LoadOBJFile, vertex file: at least 3x tinyobjloader's speed",
     Faster(o("BM_LoadOBJFile/vertices"), o("BM_TinyObjLoader/vertices"), 3)),
    (READ, "LoadOBJFile, grid file: at least 1.5x tinyobjloader's speed",
     Faster(o("BM_LoadOBJFile/grid"), o("BM_TinyObjLoader/grid"), 1.5)),
    (READ, "LoadOBJFile, vertices file: assimp beaten",
     Faster(o("BM_LoadOBJFile/vertices"), o("BM_Assimp/vertices"), 1.0)),
    (READ, "LoadOBJFile, grid file: assimp beaten", Faster(o("BM_LoadOBJFile/grid"), o("BM_Assimp/grid"), 1.0)),
    (READ, "LoadOBJFile, vertices file: peak memory at most 1.1x the model's arrays",
     AtMost(o("BM_LoadOBJFile/vertices"), "peak/arrays", 1.1, "%.2fx")),
    (READ, "LoadOBJFile, grid file: peak memory at most 1.1x the model's arrays",
     AtMost(o("BM_LoadOBJFile/grid"), "peak/arrays", 1.1, "%.2fx")),
    (READ, "huge-page blocks: difference shown (grid read, 4 KB pages ÷ huge pages)",
     Shown(o("BM_OBJModelRead/grid_4k_pages"), o("BM_OBJModelRead/grid"))),
    (WRITE, "write: at least 5x the fprintf writer's speed",
     Faster(write("BM_OBJModelWrite"), write("BM_FprintfWriter"), 5)),
    (WRITE, "write: within 3x of cp", Within(write("BM_OBJModelWrite"), write("BM_CopyWrittenFile"), 3)),
    (STREAM, "SwapVertices: within 3x of cp", Within(lean("BM_SwapVertices"), lean("BM_Cp"), 3)),
    (STREAM, "ScaleOBJModel: at least 150 MB/s",
     AtLeast(lean("BM_ScaleOBJModel"), "bytes_per_second", 150e6, "%.0f MB/s", 1e6)),
    (STREAM, "ScaleOBJModel: peak memory at most 1.5x the file",
     AtMost(lean("BM_ScaleOBJModel"), "peak_over_file", 1.5, "%.2fx the file")),
    (STREAM, "SwapVertices: peak memory at most 1.5x the file",
     AtMost(lean("BM_SwapVertices"), "peak_over_file", 1.5, "%.2fx the file")),
    (TRANSFER, "crease, group: time linear in the selection (per-face time within 25%)",
     Linear(mesh("BM_CreaseGroup/1"), mesh("BM_CreaseGroup/0"), 2)),
    (TRANSFER, "crease, smoothing group: time linear in the selection (per-face time within 25%)",
     Linear(mesh("BM_CreaseSmoothingGroup/2"), mesh("BM_CreaseSmoothingGroup/1"), 2)),
    (TRANSFER, "mask, group: time linear in the selection (per-face time within 25%)",
     Linear(mesh("BM_MaskGroup/1"), mesh("BM_MaskGroup/0"), 2)),
    (BITMAP, "word operation Paint(rect): within 2x of memcpy", Within(bitmap("BM_PaintRect"), MEMCPY, 2)),
    (BITMAP, "word operation Paint(value): within 2x of memcpy", Within(bitmap("BM_PaintValue"), MEMCPY, 2)),
    (BITMAP, "word operation Darken: within 2x of memcpy", Within(bitmap("BM_Darken"), MEMCPY, 2)),
    (BITMAP, "word operation Mask_Add: within 2x of memcpy", Within(bitmap("BM_Mask_Add"), MEMCPY, 2)),
    (BITMAP, "plain blit BltTo: within 2x of memcpy", Within(bitmap("BM_BltTo"), MEMCPY, 2)),
    (BITMAP, "plain blit BltTransparentTo 65535: within 2x of memcpy",
     Within(bitmap("BM_BltTransparentTo/65535"), MEMCPY, 2)),
    (BITMAP, "plain blit BltTransparentTo 0: within 2x of memcpy", Within(bitmap("BM_BltTransparentTo/0"), MEMCPY, 2)),
    (BITMAP, "auto-opacity blend BltToAutoOpacity: within 6x of memcpy",
     Within(bitmap("BM_BltToAutoOpacity"), MEMCPY, 6)),
    (BITMAP, "plain blit FlipVert: within 2x of memcpy", Within(bitmap("BM_FlipVert"), MEMCPY, 2)),
    (BITMAP, "word operation IsEqual: within 2x of memcpy", Within(bitmap("BM_IsEqual/0"), MEMCPY, 2)),
    (BITMAP, "word operation IsEqual, high byte ignored: within 2x of memcpy",
     Within(bitmap("BM_IsEqual/1"), MEMCPY, 2)),
    (PSD, "SavePSD: within 3x of one write of its size", Within(psd("BM_SavePSD"), psd("BM_SavePSD_WriteFloor"), 3)),
    (PSD, "SavePSDMultiLayered: within 3x of one write of its size",
     Within(psd("BM_SavePSDMultiLayered"), psd("BM_SavePSDMultiLayered_WriteFloor"), 3)),
    (PSD, "PackBits decoding, one channel: at least 1 GB/s of output",
     AtLeast(psd("BM_PackBitsDecode/1"), "bytes_per_second", 1e9, "%.2f GB/s", 1e9)),
    (PSD, "PackBits decoding into every 4th byte: at least 1 GB/s of output",
     AtLeast(psd("BM_PackBitsDecode/4"), "bytes_per_second", 1e9, "%.2f GB/s", 1e9)),
    (STREAM, "ScaleOBJModel: within 2x of cp", Within(lean("BM_ScaleOBJModel"), lean("BM_Cp"), 2)),
    (STREAM, "ScaleOBJModel, the file of gen_lean.py: within 1.5x of cp",
     Within(lean("BM_ScaleOBJModel"), lean("BM_Cp"), 1.5)),
    (STREAM, "ScaleOBJModel, the vertex file (v, vt, vn lines): within 1.5x of cp",
     Within(lean("BM_ScaleOBJModel", "vertices"), lean("BM_Cp", "vertices"), 1.5)),
]


class ProcessFaster:
    """Ours' median process time below the other's."""

    def __init__(self, ours, other, limit=1):
        self.ours, self.other, self.limit = ours, other, limit

    def met(self, r):
        return r < self.limit

    def measure(self, proc, baseline):
        a, b = proc.median(self.ours), proc.median(self.other)
        if a is None or b is None:
            return "not measured", None
        return "%.2fx the time" % (a / b), self.met(a / b)


class ProcessWithin(ProcessFaster):
    """Ours' median process time at most `limit` times the other's."""

    def met(self, r):
        return r <= self.limit


class NoSlowerThanBefore:
    """The QOBJ_THREADS=1 read no slower than the earlier plug-in's in this
    run, else than the same row of an earlier run: slower only beyond the
    earlier figures' spread."""

    def __init__(self, f):
        self.f = f

    def measure(self, proc, baseline):
        key = (self.f, ONE_THREAD, None)
        now = proc.median(key)
        if proc.median((self.f, BEFORE_RUN[0], None)) is not None:
            earlier, earlier_key, what = proc, (self.f, BEFORE_RUN[0], None), "the earlier plug-in in this run"
        else:
            earlier, earlier_key, what = baseline, key, "the earlier run"
        before = earlier.median(earlier_key) if earlier else None
        if before is None or now is None:
            return "not measured (needs --before-plugin or --baseline)" if now else "not measured", None
        slowest = max(r["seconds"] for r in earlier.ok(earlier_key))
        return ("%.2fx the time of %s (%s)" % (now / before, what, process_cell(earlier, earlier_key)),
                now <= slowest)


class PeakWithinArrays:
    """Ours' peak memory at most the model's arrays (and, with lists, its
    lists) + 64 MB."""

    def __init__(self, f, lists=False):
        self.f, self.lists = f, lists

    def measure(self, proc, baseline):
        key = (self.f, "ours", None)
        peak, arrays, lists = proc.peak_mb(key), proc.arrays_mb(key), proc.lists_mb(key)
        if peak is None or arrays is None or (self.lists and lists is None):
            return "not measured", None
        if self.lists:
            return ("%.0f MB for %.0f MB of arrays and %.0f MB of lists" % (peak, arrays, lists),
                    peak <= arrays + lists + 64)
        return "%.0f MB for %.0f MB of arrays" % (peak, arrays), peak <= arrays + 64


def all_cores(f):
    return (f, "ours", None), (f, "rapidobj", None)


def two_cpus(f, peer):
    return (f, "ours", TWO_CPUS), (f, peer, TWO_CPUS)


PROCESS_TARGETS = [
    (PROCESS, "LoadOBJFile, vertices file, all cores: faster than rapidobj on all cores",
     ProcessFaster(*all_cores("vertices"))),
    (PROCESS, "LoadOBJFile, grid file, all cores: faster than rapidobj on all cores", ProcessFaster(*all_cores("grid"))),
    (PROCESS, "LoadOBJFile, sheet file, all cores: faster than rapidobj on all cores",
     ProcessFaster(*all_cores("sheet"))),
    (PROCESS, "LoadOBJFile, arch file, all cores: faster than rapidobj on all cores", ProcessFaster(*all_cores("arch"))),
    (PROCESS, "LoadOBJFile, vertices file, 2 CPUs: faster than fast_obj on 2 CPUs",
     ProcessFaster(*two_cpus("vertices", "fast_obj"))),
    (PROCESS, "LoadOBJFile, grid file, 2 CPUs: faster than fast_obj on 2 CPUs",
     ProcessFaster(*two_cpus("grid", "fast_obj"))),
    (PROCESS, "LoadOBJFile, sheet file, 2 CPUs: within 1.3x of fast_obj on 2 CPUs",
     ProcessWithin(*two_cpus("sheet", "fast_obj"), 1.3)),
    (PROCESS, "LoadOBJFile, arch file, 2 CPUs: faster than fast_obj on 2 CPUs",
     ProcessFaster(*two_cpus("arch", "fast_obj"))),
    (PROCESS, "LoadOBJFile, arch file, 2 CPUs: faster than tinyobjloader on 2 CPUs",
     ProcessFaster(*two_cpus("arch", "tinyobjloader"))),
    (PROCESS, "LoadOBJFile, vertices file, QOBJ_THREADS=1: no slower than before", NoSlowerThanBefore("vertices")),
    (PROCESS, "LoadOBJFile, grid file, QOBJ_THREADS=1: no slower than before", NoSlowerThanBefore("grid")),
    (PROCESS, "LoadOBJFile, sheet file, QOBJ_THREADS=1: no slower than before", NoSlowerThanBefore("sheet")),
    (PROCESS, "LoadOBJFile, arch file, QOBJ_THREADS=1: no slower than before", NoSlowerThanBefore("arch")),
    (PROCESS, "LoadOBJFile, vertices file: peak memory at most the model's arrays + 64 MB",
     PeakWithinArrays("vertices")),
    (PROCESS, "LoadOBJFile, grid file: peak memory at most the model's arrays + 64 MB", PeakWithinArrays("grid")),
    (PROCESS, "LoadOBJFile, sheet file: peak memory at most the model's arrays + 64 MB", PeakWithinArrays("sheet")),
    # A file of many small objects holds a list of 1024 entries or more for
    # each: the model's growth step, which the target counts there.
    (PROCESS, "LoadOBJFile, arch file: peak memory at most the model's arrays and lists + 64 MB",
     PeakWithinArrays("arch", lists=True)),
]


def evaluate(figures, proc, baseline):
    """(area, target, measured, met) of every target, the process ones only
    when the process comparison ran."""
    rows = [(area, text, *check.measure(figures)) for area, text, check in BENCHMARK_TARGETS]
    if proc is None:
        return rows + [(PROCESS, "whole-process OBJ read comparison", "not run", None)]
    return rows + [(area, text, *check.measure(proc, baseline)) for area, text, check in PROCESS_TARGETS]


def targets_table(rows):
    mark = {True: "met", False: "**not met**", None: "not measured"}
    return markdown_table(["Area", "Target", "Measured", "Result"], [[a, t, m, mark[ok]] for a, t, m, ok in rows])
