"""The OBJ read scaling plot: the read time of each reader against the file
size at the three input sizes, one panel per file kind, as SVG."""
import os

from . import inputs
from .tables import fmt_time

SERIES = [("BM_OBJModelRead", "OBJModel::read", "#d62728"), ("BM_TinyObjLoader", "tinyobjloader", "#1f77b4"),
          ("BM_Assimp", "assimp", "#2ca02c")]
PANELS = [("vertices", "vertex file (v, vt, vn lines)"), ("grid", "quad grid (v/t/n faces, 8 groups)")]


def scaling_svg(figures, saved, cfg):
    sizes = {}
    for tag, size in zip(inputs.SIZE_TAGS, cfg["obj_sizes"]):
        for f, _ in PANELS:
            path = os.path.join(inputs.obj_dir(*size), f + ".obj")
            sizes[(tag, f)] = os.path.getsize(path) / 1e6 if os.path.exists(path) else None
    width, height, pw, ph, left, top = 960, 440, 380, 300, 70, 60
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="24" font-size="16">OBJ read time against file size (median of %d run%s, '
           'bars: min..max), %s</text>' % (left, cfg["reps"], "s" if cfg["reps"] > 1 else "", saved["machine"]["date"])]
    for p, (f, title) in enumerate(PANELS):
        x0 = left + p * (pw + 100)
        points = {}
        for key, _, _ in SERIES:
            for tag in inputs.SIZE_TAGS:
                fig = figures.get(("bench_obj_read", tag, "%s/%s" % (key, f)))
                if fig and fig.ok and sizes.get((tag, f)):
                    points.setdefault(key, []).append((sizes[(tag, f)], fig.median(), min(fig.times), max(fig.times)))
        xmax, xsteps = nice(max([s for (t, ff), s in sizes.items() if ff == f and s] or [1]) * 1.05)
        ymax, ysteps = nice(max([q[3] for pts in points.values() for q in pts] or [1]) * 1.05)
        sx = lambda v: x0 + v / xmax * pw
        sy = lambda v: top + ph - v / ymax * ph
        out.append('<text x="%d" y="%d" font-size="13">%s</text>' % (x0, top - 10, title))
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>' % (x0, top, pw, ph))
        for i in range(xsteps + 1):
            xv = xmax * i / xsteps
            out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (sx(xv), top, sx(xv), top + ph))
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (sx(xv), top + ph + 16, trim(xv)))
        for i in range(ysteps + 1):
            yv = ymax * i / ysteps
            out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (x0, sy(yv), x0 + pw, sy(yv)))
            out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (x0 - 6, sy(yv) + 4, trim(yv)))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">file size (MB)</text>' % (x0 + pw / 2, top + ph + 36))
        out.append('<text x="%d" y="%.1f" text-anchor="middle" transform="rotate(-90 %d %.1f)">time (s)</text>'
                   % (x0 - 48, top + ph / 2, x0 - 48, top + ph / 2))
        for key, label, colour in SERIES:
            pts = sorted(points.get(key, []))
            if not pts:
                continue
            out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                       % (colour, " ".join("%.1f,%.1f" % (sx(x), sy(m)) for x, m, _, _ in pts)))
            for x, m, lo, hi in pts:
                out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s"/>'
                           % (sx(x), sy(lo), sx(x), sy(hi), colour))
                out.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"><title>%s: %.0f MB, %s</title></circle>'
                           % (sx(x), sy(m), colour, label, x, fmt_time(m)))
    for i, (_, label, colour) in enumerate(SERIES):
        x = left + i * 180
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="3"/>'
                   % (x, height - 22, x + 24, height - 22, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (x + 30, height - 18, label))
    out.append("</svg>")
    return "\n".join(out) + "\n"


# Axis ends: a mantissa and the number of grid steps that divide it evenly.
NICE = [(1, 5), (1.2, 6), (1.5, 6), (2, 4), (2.5, 5), (3, 6), (4, 4), (5, 5), (6, 6), (8, 4), (10, 5)]


def nice(v):
    """The smallest axis end of the table at or above v, with its step count."""
    scale = 1.0
    while v > 10 * scale:
        scale *= 10
    while v <= scale:
        scale /= 10
    for m, steps in NICE:
        if v <= m * scale * (1 + 1e-9):
            return m * scale, steps
    return 10 * scale, 5


def trim(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")
