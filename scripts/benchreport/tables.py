"""The report's tables: each workload with ours and every peer or floor
measured in the same run, and the whole-process OBJ read comparison."""
import os
import statistics

from . import inputs
from .runs import BEFORE_RUN, ONE_THREAD, PROCESS_FILES, PROCESS_RUNS


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            value = seconds / scale
            return ("%.3g" % value if value < 100 else "%.0f" % value) + " " + unit
    return "?"


def fmt_times(times):
    """The median with the min..max when there is more than one."""
    text = fmt_time(statistics.median(times))
    if len(times) > 1:
        text += " (%s..%s)" % (fmt_time(min(times)).split()[0], fmt_time(max(times)))
    return text


def fmt_spread(fig):
    if not fig.ok:
        return "—"
    return fmt_times(fig.times)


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

# Each bitmap operation beside the memset or memcpy of its bytes.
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
            path = os.path.join(inputs.largest_obj_dir(cfg), ours[2].split("/")[1].split("_")[0] + ".obj")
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


def process_cell(proc, key):
    """A row's process times, or why there are none."""
    ok = proc.ok(key)
    if not ok:
        failed = proc.by_key.get(key)
        return "failed (exit %d)" % failed[0]["rc"] if failed else "—"
    return fmt_times([r["seconds"] for r in ok])


def read_call(proc, key):
    calls = [r["read_s"] for r in proc.ok(key) if "read_s" in r]
    return fmt_time(statistics.median(calls)) if calls else ""


def process_rows(proc, cfg, cpus):
    rows = []
    for f, title in PROCESS_FILES:
        path = inputs.process_input(cfg, f)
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
            rows.append([title + size if first else "", label, where, process_cell(proc, key), read_call(proc, key),
                         memory, ratio])
            first = False
    return rows


PROCESS_HEADER = ["File", "Reader", "CPUs", "Process, median (min..max)", "Read call", "Peak RSS", "Ours ÷ it"]
