"""Seeds for the PSD fuzz targets from the files of psd_write_samples:
usage: make_fuzz_seeds.py SAMPLES LOAD_SEEDS SECTION_SEEDS

The loader gets the files as they are plus PackBits-compressed copies of
the flat ones; the section target gets each file's layer records (first
byte 0) and image resources (first byte 1)."""
import os
import struct
import sys

samples, load_dir, section_dir = sys.argv[1:4]
os.makedirs(load_dir, exist_ok=True)
os.makedirs(section_dir, exist_ok=True)


def packbits(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, row[i]])
            i += run
        else:
            j = i
            while j < len(row) and j - i < 128 and (j + 1 >= len(row) or row[j + 1] != row[j]):
                j += 1
            j = max(j, i + 1)
            out += bytes([j - i - 1]) + row[i:j]
            i = j
    return bytes(out)


for name in sorted(os.listdir(samples)):
    data = open(os.path.join(samples, name), "rb").read()
    open(os.path.join(load_dir, name), "wb").write(data)
    channels, rows, columns, depth = struct.unpack(">HIIH", data[12:24])
    at = 26
    sections = []
    for _ in range(3):
        length = struct.unpack(">I", data[at:at + 4])[0]
        sections.append(data[at + 4:at + 4 + length])
        at += 4 + length
    resources, layers = sections[1], sections[2]
    if resources:
        open(os.path.join(section_dir, name + ".res"), "wb").write(b"\1" + resources)
    if len(layers) > 6:
        open(os.path.join(section_dir, name + ".rec"), "wb").write(b"\0" + layers[6:])
    if depth == 8 and not layers and struct.unpack(">H", data[at:at + 2])[0] == 0:
        planes = data[at + 2:]
        rows_data = [planes[i * columns:(i + 1) * columns] for i in range(channels * rows)]
        encoded = [packbits(r) for r in rows_data]
        out = data[:at] + b"\0\1" + b"".join(struct.pack(">H", len(e)) for e in encoded)
        out += b"".join(encoded)
        open(os.path.join(load_dir, "packbits_" + name), "wb").write(out)
