#!/usr/bin/env python3
"""Writes the hostile inputs of this folder. Each file is small and made
byte by byte here, apart from our own writers, so that the readers meet
exactly the fault the file is named after. The 10 MB line and the
truncations of a valid PSD file are made by the test itself.

Run from anywhere: python3 tests/data/bad/make_bad_inputs.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


TRIANGLE = b'v 0 0 0\nv 1 0 0\nv 0 1 0\n'


def obj_files():
    put('empty.obj', b'')
    put('nul_in_lines.obj', TRIANGLE + b'v 4\x00 5 6\ng a\x00b\nf 1 2 3\n# \x00 comment\nf 1 2\x00 3\n')
    put('cr_only.obj', b'v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r')
    for name, index in [('0', b'0'), ('minus_0', b'-0'), ('2147483648', b'2147483648'),
                        ('4294967296', b'4294967296'), ('minus_4294967297', b'-4294967297'),
                        ('one_beyond', b'4')]:
        put('face_index_%s.obj' % name, TRIANGLE + b'f 1 2 ' + index + b'\n')
    put('texture_index_one_beyond.obj', TRIANGLE + b'vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/4\n')
    put('normal_index_one_beyond.obj', TRIANGLE + b'vn 0 0 1\nf 1//1 2//1 3//2\n')
    ring = b''.join(b'v %d %d 0\n' % (i, i * i) for i in range(89))
    put('face_88_corners.obj', ring + b'f ' + b' '.join(b'%d' % (i + 1) for i in range(88)) + b'\n')
    put('face_89_corners.obj', ring + b'f ' + b' '.join(b'%d' % (i + 1) for i in range(89)) + b'\n')
    groups = lambda n: TRIANGLE + b''.join(b's %d\nf 1 2 3\n' % (i + 1) for i in range(n))
    put('smoothing_256.obj', groups(256))
    put('smoothing_257.obj', groups(257))
    put('mtllib_folder.obj', b'mtllib folder.mtl\n' + TRIANGLE + b'usemtl red\nf 1 2 3\n')


def mtl_files():
    put('empty.mtl', b'')
    put('nul_in_lines.mtl', b'newmtl a\x00b\nKd 1\x00 0 0\nmap_Kd x\x00y.png\n')
    put('cr_only.mtl', b'newmtl red\rKd 1 0 0\rnewmtl blue\r')
    os.makedirs(os.path.join(HERE, 'folder.mtl'), exist_ok=True)
    put(os.path.join('folder.mtl', 'not_a_library.txt'), b'This folder stands where a material library is named.\n')


def psd_header(channels, rows, columns, depth=8, mode=3):
    return b'8BPS' + struct.pack('>H6xHIIHH', 1, channels, rows, columns, depth, mode)


def sections(colour=b'', resources=b'', layers=b''):
    return (struct.pack('>I', len(colour)) + colour + struct.pack('>I', len(resources)) + resources +
            struct.pack('>I', len(layers)) + layers)


def raw_image(channels, rows, columns):
    samples = rows * columns
    return struct.pack('>H', 0) + bytes((c * 40 + i) & 0xFF for c in range(channels) for i in range(samples))


def packbits_literal(data):
    return bytes([len(data) - 1]) + data


def psd_files():
    put('empty.psd', b'')
    valid = psd_header(3, 2, 2) + sections() + raw_image(3, 2, 2)
    put('valid_2x2_rgb.psd', valid)
    # Section lengths that reach past the end of the file.
    put('section_past_end_colour.psd', psd_header(3, 2, 2) + struct.pack('>I', 1000) + raw_image(3, 2, 2))
    put('section_past_end_resources.psd',
        psd_header(3, 2, 2) + struct.pack('>II', 0, 0xFFFFFFF0) + raw_image(3, 2, 2))
    put('section_past_end_layers.psd', psd_header(3, 2, 2) + struct.pack('>III', 0, 0, 500) + raw_image(3, 2, 2))
    # Layer counts with no records behind them; the merged image is whole.
    for name, count in [('minus_32768', -32768), ('32767', 32767)]:
        layers = struct.pack('>Ih', 2, count)
        put('layer_count_%s.psd' % name, psd_header(3, 2, 2) + sections(layers=layers) + raw_image(3, 2, 2))
    # 56 channels is the most a PSD file has; 57 is one more.
    for channels in (56, 57):
        put('channels_%d.psd' % channels, psd_header(channels, 2, 2) + sections() + raw_image(channels, 2, 2))
    # Sizes whose products overflow 32 bits, in files of a few bytes.
    put('size_65536x65536x3.psd', psd_header(3, 65536, 65536) + sections() + raw_image(3, 1, 1))
    put('size_32768x32768x4.psd', psd_header(4, 32768, 32768) + sections() + raw_image(4, 1, 1))
    put('size_4294967295x1x1.psd', psd_header(1, 0xFFFFFFFF, 1) + sections() + raw_image(1, 1, 1))
    # PackBits: a run repeats 128 bytes into a channel of 4 samples.
    counts = struct.pack('>6H', 2, 2, 2, 2, 2, 2)
    put('packbits_run_past_channel.psd',
        psd_header(3, 2, 2) + sections() + struct.pack('>H', 1) + counts + b'\x81\x07' + b'\x01\x01\x02' * 2)
    # Row counts that lie: the data is a clean PackBits image, the table is not.
    good = b''.join(packbits_literal(bytes([c, c + 1])) for c in range(0, 12, 2))
    lying = struct.pack('>6H', 0xFFFF, 0, 3, 0xFFFF, 1, 9)
    put('row_counts_lie.psd', psd_header(3, 2, 2) + sections() + struct.pack('>H', 1) + lying + good)
    put('row_counts_true.psd', psd_header(3, 2, 2) + sections() + struct.pack('>H', 1) + struct.pack('>6H', *[3] * 6) + good)


if __name__ == '__main__':
    obj_files()
    mtl_files()
    psd_files()
