#!/usr/bin/env python3
"""`kelvra-host info` through the real program: the examples, files that
fail, --json read back by Python's json module, and the cut of long lists.
  info_test.py KELVRA_HOST PLUGIN EXAMPLES_DIR BAD_INPUTS_DIR
QOBJ_EMULATOR (words split as a shell would) runs the host, for a cross
build."""
import json
import os
import shlex
import subprocess
import sys
import tempfile

HOST, PLUGIN, EXAMPLES, BAD = sys.argv[1:5]
EMULATOR = shlex.split(os.environ.get("QOBJ_EMULATOR", ""))
failures = []


def info(path, *options):
    """(exit status, output) of kelvra-host info PATH OPTIONS."""
    done = subprocess.run(EMULATOR + [HOST, "--plugin", PLUGIN, "info", path, *options],
                          capture_output=True, check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def info_json(path, *options):
    status, out = info(path, "--json", *options)
    try:
        return status, json.loads(out)
    except ValueError as error:
        failures.append(f"{path} {options}: --json is not JSON ({error}):\n{out}")
        return status, {}


def check(condition, what):
    if not condition:
        failures.append(what)


# The example box, line by line.
box = os.path.join(EXAMPLES, "two_groups.obj")
status, out = info(box)
check(status == 0, f"two_groups.obj: status {status}")
for line in ["LoadOBJFile: 2 (loaded)", "vertices: 8", "faces: 5", "groups: 2", "smoothing groups: 2",
             "bounding box: (0, 0, 0) to (1, 1, 1)", "  1 lid: vertex span 4, 1 face",
             "  2 walls: vertex span 8, 4 faces", "  1: s 1, 1 face", "  2: s 2, 4 faces",
             "faces outside every smoothing group: 0", "material libraries (named by the file's mtllib lines): 1",
             f"  two_groups.mtl: found ({os.path.join(EXAMPLES, 'two_groups.mtl')})", "materials: 2",
             "  painted", "  bare"]:
    check(line in out.splitlines(), f"two_groups.obj: no line {line!r} in:\n{out}")
status, box_json = info_json(box)
expected = {
    "loadResult": 2, "loaded": True, "error": None, "vertexCount": 8, "faceCount": 5, "groupCount": 2,
    "smoothGroupCount": 2, "boundingBox": {"min": [0, 0, 0], "max": [1, 1, 1]},
    "groups": [{"position": 1, "name": "lid", "vertexSpan": 4, "faceCount": 1},
               {"position": 2, "name": "walls", "vertexSpan": 8, "faceCount": 4}],
    "smoothingGroups": [{"position": 1, "number": 1, "faceCount": 1},
                        {"position": 2, "number": 2, "faceCount": 4}],
    "materialLibraries": [{"name": "two_groups.mtl", "path": os.path.join(EXAMPLES, "two_groups.mtl"),
                           "found": True}],
    "materials": ["painted", "bare"], "groupsNotShown": 0, "facesOutsideSmoothingGroups": 0,
}
for key, value in expected.items():
    check(box_json.get(key) == value, f"two_groups.obj --json: {key} is {box_json.get(key)!r}, not {value!r}")
check(box_json.get("readTimeMs", -1) >= 0 and box_json.get("peakMemoryKB", 0) > 0,
      f"two_groups.obj --json: read time or peak memory missing: {box_json}")

# Every example loads, and its text and JSON agree.
for name in sorted(os.listdir(EXAMPLES)):
    if not name.endswith(".obj"):
        continue
    path = os.path.join(EXAMPLES, name)
    status, out = info(path)
    jstatus, data = info_json(path)
    check(status == 0 and jstatus == 0, f"{name}: status {status}, {jstatus}:\n{out}")
    check(f"vertices: {data.get('vertexCount')}" in out.splitlines(), f"{name}: text and JSON differ:\n{out}")
    check(f"LoadOBJFile: {data.get('loadResult')} (loaded)" in out.splitlines(), f"{name}: {out}")

# Files that fail: the result and the plug-in's error text, exit status 1.
missing = os.path.join(BAD, "no_such_file.obj")
failing = [
    (missing, "OBJ file not found: " + missing),
    (os.path.join(BAD, "face_index_one_beyond.obj"),
     "Vertex not found at (f 1 2 4) in " + os.path.join(BAD, "face_index_one_beyond.obj")),
]
for path, message in failing:
    status, out = info(path)
    check(status == 1, f"{path}: status {status}")
    check("LoadOBJFile: -1 (failed)" in out.splitlines() and f"  {message}" in out.splitlines(),
          f"{path}: no failure and message {message!r} in:\n{out}")
    status, data = info_json(path)
    check(status == 1 and data.get("loaded") is False and data.get("loadResult") == -1
          and data.get("error", "").rstrip("\n") == message and "groups" not in data,
          f"{path} --json: {data}")

# Long lists are cut at 20 unless --all; names that JSON must escape.
with tempfile.TemporaryDirectory() as scratch:
    odd = b'odd"quote\\back\xffslash'
    lines = [b"v 0 0 0", b"v 1 0 0", b"v 0 1 0", b"v -2 5 inf"]
    lines += [b"mtllib lib%d.mtl" % i for i in range(23)]
    lines += [b"g " + (odd if i == 0 else b"part%d" % i) + b"\ns %d\nf 1 2 3" % (i + 1) for i in range(25)]
    many = os.path.join(scratch, "many.obj")
    with open(many, "wb") as f:
        f.write(b"\n".join(lines) + b"\n")
    with open(os.path.join(scratch, "lib3.mtl"), "wb") as f:
        f.write(b"newmtl m3\nKd 1 0 0\n")

    status, out = info(many)
    check(status == 0, f"many.obj: status {status}:\n{out}")
    for line in ["groups: 25", "  20 part19: vertex span 3, 1 face", "  ... 5 more", "  ... 3 more",
                 "  lib3.mtl: found (" + os.path.join(scratch, "lib3.mtl") + ")", "materials: 1",
                 "bounding box: (0, 0, 0) to (1, 1, 0)",
                 "  (1 vertex with a coordinate that is not finite, left out)"]:
        check(line in out.splitlines(), f"many.obj: no line {line!r} in:\n{out}")
    check("  21 part20" not in out, f"many.obj: not cut at 20:\n{out}")
    status, out = info(many, "--all")
    check("  25 part24: vertex span 3, 1 face" in out.splitlines() and "  ... " not in out,
          f"many.obj --all: not every entry:\n{out}")

    status, data = info_json(many)
    check(len(data.get("groups", [])) == 20 and data.get("groupsNotShown") == 5
          and len(data.get("smoothingGroups", [])) == 20 and data.get("smoothingGroupsNotShown") == 5
          and len(data.get("materialLibraries", [])) == 20 and data.get("materialLibrariesNotShown") == 3
          and data.get("nonFiniteVertices") == 1, f"many.obj --json: not cut at 20: {data}")
    check(data.get("groups", [{}])[0].get("name") == 'odd"quote\\back\ufffdslash',
          f"many.obj --json: escaped name is {data.get('groups', [{}])[0].get('name')!r}")
    status, data = info_json(many, "--all")
    check(len(data.get("groups", [])) == 25 and data.get("groupsNotShown") == 0
          and len(data.get("materialLibraries", [])) == 23, f"many.obj --json --all: {data}")

    # Each byte of a UTF-8 sequence cut short is a U+FFFD of its own, and
    # control characters read back as themselves however they are escaped.
    names = {b"cut\xe2\x82A": "cut\ufffd\ufffdA", b"end\xf0\x9f\x98": "end\ufffd\ufffd\ufffd",
             b"ctl\x08\x7f\x01x": "ctl\x08\x7f\x01x", b"smile\xf0\x9f\x98\x80": "smile\U0001f600"}
    odd_names = os.path.join(scratch, "names.obj")
    with open(odd_names, "wb") as f:
        f.write(b"v 0 0 0\nv 1 0 0\nv 0 1 0\n" + b"".join(b"g %s\nf 1 2 3\n" % name for name in names))
    status, data = info_json(odd_names)
    check([g.get("name") for g in data.get("groups", [])] == list(names.values()),
          f"names.obj --json: names are {[g.get('name') for g in data.get('groups', [])]!r}")

# A malformed command line is a usage error.
done = subprocess.run(EMULATOR + [HOST, "--plugin", PLUGIN, "info"], capture_output=True, check=False)
check(done.returncode == 2, f"info without a file: status {done.returncode}")

for failure in failures:
    print("FAIL:", failure)
print(f"info_test: {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
