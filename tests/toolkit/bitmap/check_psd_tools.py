"""Reads the files of psd_write_samples with psd-tools and checks what it
sees against the images WriteSamples.cpp drew (the same Sample formula)."""
import os
import sys

import numpy as np
from psd_tools import PSDImage
from psd_tools.constants import BlendMode, ColorMode

folder = sys.argv[1]
errors = []


def sample(image, channel, x, y):
    return (image * 53 + channel * 71 + x * 17 + y * 31 + 7) & 0xFF


def image_planes(image, width, height, channels):
    return np.array([[[sample(image, c, x, y) for c in channels] for x in range(width)]
                     for y in range(height)], dtype=np.uint8)


def expect(what, got, want):
    if isinstance(got, np.ndarray) or isinstance(want, np.ndarray):
        same = np.array_equal(np.asarray(got), np.asarray(want))
    else:
        same = got == want
    if not same:
        errors.append(f"{what}: got {got!r}, want {want!r}")


def open_psd(name):
    return PSDImage.open(os.path.join(folder, name))


def pixels(pil_image):
    return np.asarray(pil_image, dtype=np.uint8)


def check_layered(name, count, masked):
    psd = open_psd(name)
    W, H = 5, 3
    expect(f"{name} size", psd.size, (W, H))
    expect(f"{name} mode", psd.color_mode, ColorMode.RGB)
    layers = list(psd)
    expect(f"{name} layer count", len(layers), count)
    expect(f"{name} has thumbnail", psd.has_thumbnail(), not masked)
    if not masked:
        expect(f"{name} thumbnail size", psd.thumbnail().size, (2, 2))
    other = "Kelvra Masked Layer" if masked else "QShading (do not edit this layer)"
    for i, layer in enumerate(layers):
        what = f"{name} layer {i}"
        expect(f"{what} name", layer.name, "Background" if i == 0 else other)
        want_mode = BlendMode.NORMAL if i == 0 or masked else BlendMode.HARD_LIGHT
        expect(f"{what} blend mode", layer.blend_mode, want_mode)
        expect(f"{what} opacity", layer.opacity, 255)
        expect(f"{what} bbox", layer.bbox, (0, 0, W, H))
        rgb = image_planes(i, W, H, [0, 1, 2])
        got = pixels(layer.topil())
        expect(f"{what} colour", got[:, :, :3], rgb)
        if i > 0:
            if masked:
                alpha = np.array([[255 if x - 2 * y < 1 else 0 for x in range(W)]
                                  for y in range(H)], dtype=np.uint8)
            else:
                alpha = np.full((H, W), 255, dtype=np.uint8)
            expect(f"{what} transparency", got[:, :, 3], alpha)
    expect(f"{name} merged image", pixels(psd.topil())[:, :, :3], image_planes(9, W, H, [0, 1, 2]))


def check_flat(name, alpha, cropped):
    psd = open_psd(name)
    W, H = (6, 5) if cropped else (4, 3)
    expect(f"{name} size", psd.size, (W, H))
    expect(f"{name} mode", psd.color_mode, ColorMode.RGB)
    expect(f"{name} channels", psd.channels, 4 if alpha else 3)
    expect(f"{name} layers", len(list(psd)), 0)
    channels = [0, 1, 2, 3] if alpha else [0, 1, 2]
    if cropped:
        # Outside the stored 3 x 2 at (1, 2): the default value's bytes.
        outside = {0: 0x22, 1: 0x33, 2: 0x44, 3: 0x11}
        want = np.array([[[sample(4, c, x - 1, y - 2) if 1 <= x < 4 and 2 <= y < 4 else outside[c]
                           for c in channels] for x in range(W)] for y in range(H)],
                        dtype=np.uint8)
    else:
        want = image_planes(3, W, H, channels)
    got = np.stack([pixels(psd.topil(channel=c)) for c in range(len(channels))], axis=2)
    expect(f"{name} pixels", got, want)


def check_planes():
    psd = open_psd("planes_mode1.psd")
    expect("mode1 mode", psd.color_mode, ColorMode.GRAYSCALE)
    expect("mode1 depth", psd.depth, 16)
    expect("mode1 size", psd.size, (3, 2))
    got = psd.numpy()
    want = np.array([[1000 * (y * 3 + x) + 258 for x in range(3)] for y in range(2)]) / 65535.0
    expect("mode1 samples", np.round(got.reshape(2, 3) * 65535).astype(int),
           np.round(want * 65535).astype(int))

    psd = open_psd("planes_mode3.psd")
    expect("mode3 mode", psd.color_mode, ColorMode.RGB)
    want = np.array([[[sample(i, 0, x, y) for i in (5, 6, 7)] for x in range(4)]
                     for y in range(2)], dtype=np.uint8)
    expect("mode3 pixels", pixels(psd.topil()), want)

    psd = open_psd("planes_mode7.psd")
    expect("mode7 mode", psd.color_mode, ColorMode.MULTICHANNEL)
    expect("mode7 channels", psd.channels, 2)
    got = np.stack([pixels(psd.topil(channel=c)) for c in range(2)], axis=2)
    expect("mode7 pixels", got, image_planes(3, 4, 3, [0, 3]))

    # Bytes 7 down to 0 of each 8-byte pixel; byte i of the bitmap is 7i + 3.
    psd = open_psd("planes_mode7_8.psd")
    expect("mode7_8 mode", psd.color_mode, ColorMode.MULTICHANNEL)
    expect("mode7_8 channels", psd.channels, 8)
    got = np.stack([pixels(psd.topil(channel=c)) for c in range(8)], axis=2)
    want = np.array([[[((y * 2 + x) * 8 + (7 - c)) * 7 + 3 for c in range(8)] for x in range(2)]
                     for y in range(2)]) & 0xFF
    expect("mode7_8 pixels", got, want.astype(np.uint8))


RESOURCES = [(1005, "Resolution"), (1037, "FX Global Lighting Angle"), (1049, "FX Global Altitude"),
             (1011, "Print Flags"), (1034, "Copyright Flag"), (10000, "Japanese Print Flags"),
             (1013, "Color Halftone Settings"), (1016, "Color Transfer Settings"),
             (1024, "Layer State"), (1026, "Layer Groups"), (1032, "Guides"),
             (1054, "URL overrides"), (1050, "Slices"), (1041, "ICC Untagged Flag"),
             (1044, "Layer ID Generator Base"), (1036, "New Windows Thumbnail"),
             (1057, "Version compatibility info")]


def check_resources(name, psd, resources, layer_groups, target, id_base, dpi):
    got = [(k.value, v.name) for k, v in psd.image_resources.items()]
    expect(f"{name} resources", got, resources)
    data = psd.image_resources.get_data
    fixed = int(dpi * 65536 + 0.5)  # 16.16
    expect(f"{name} resolution", (data(1005).horizontal, data(1005).vertical), (fixed, fixed))
    expect(f"{name} angle, altitude", (data(1037), data(1049)), (120, 30))
    expect(f"{name} layer state", data(1024), target)
    expect(f"{name} layer groups", list(data(1026)), layer_groups)
    expect(f"{name} id base", data(1044), id_base)
    expect(f"{name} ICC untagged", data(1041), 1)
    version = data(1057)
    expect(f"{name} version info", (version.version, version.has_composite, version.writer,
                                    version.reader, version.file_version),
           (1, True, "Adobe Photoshop", "Adobe Photoshop 6.0", 1))
    expect(f"{name} thumbnail", psd.thumbnail().size, (2, 2))


def check_sections():
    name = "sections.psd"
    psd = open_psd(name)
    W, H = 4, 3
    expect(f"{name} size, channels", (psd.size, psd.channels), ((W, H), 5))
    # The writer puts "Layer Groups" last, then the alpha channel names.
    order = [r for r in RESOURCES if r[0] != 1026] + [(1026, "Layer Groups"), (1006, "")]
    check_resources(name, psd, order, [0, 0], 1, 2, 300.5)
    expect(f"{name} alpha names", list(psd.image_resources.get_data(1006)), ["Alpha one", "Mask"])
    layers = list(psd)
    expect(f"{name} layer count", len(layers), 2)
    first, shade = layers
    expect(f"{name} names", (first.name, shade.name), ("Layer 1", "Shade QShading (do not edit)"))
    expect(f"{name} blend modes", (first.blend_mode, shade.blend_mode),
           (BlendMode.NORMAL, BlendMode.HARD_LIGHT))
    expect(f"{name} opacity", (first.opacity, shade.opacity), (255, 255))
    expect(f"{name} boxes", (first.bbox, shade.bbox), ((0, 0, W, H), (1, 1, 3, 3)))
    expect(f"{name} layer ids", (first.layer_id, shade.layer_id), (1, 0))
    tag = lambda layer, key: layer.tagged_blocks.get_data(key)
    expect(f"{name} protection", (tag(first, b"lspf"), tag(shade, b"lspf")), (0, 7))
    expect(f"{name} mask box", (first.mask.bbox, first.mask.background_color), ((0, 0, W, H), 255))
    expect(f"{name} mask pixels", pixels(first.mask.topil()).flatten(),
           np.array([i * 20 for i in range(W * H)], dtype=np.uint8))
    expect(f"{name} layer 0 pixels", pixels(first.topil()), image_planes(0, W, H, [0, 1, 2, 3]))
    expect(f"{name} layer 1 pixels", pixels(shade.topil()), image_planes(1, 2, 2, [0, 1, 2, 3]))
    merged = np.stack([pixels(psd.topil(channel=c)) for c in range(5)], axis=2)
    expect(f"{name} merged colour", merged[:, :, :4], image_planes(9, W, H, [0, 1, 2, 3]))
    expect(f"{name} merged mask", merged[:, :, 4],
           np.array([[255 if x - 2 * y < 1 else 0 for x in range(W)] for y in range(H)],
                    dtype=np.uint8))


check_resources("layered2.psd", open_psd("layered2.psd"), RESOURCES, [0, 0], 0, 2, 72)
check_sections()
check_layered("layered2.psd", 2, False)
check_layered("layered3.psd", 3, False)
check_layered("layered_mask.psd", 2, True)
check_flat("flat_rgb.psd", False, False)
check_flat("flat_rgba.psd", True, False)
check_flat("flat_cropped.psd", True, True)
check_planes()

for e in errors:
    print(e)
print(f"psd-tools: {len(errors)} problems")
sys.exit(1 if errors else 0)
