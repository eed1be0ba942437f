/// @file
/// Colour conversion between RGB and HSL in single precision, and the table
/// of group colours. Channels run from 0 to 1; hue runs from 0 to 1 around
/// the colour circle (0 red, 1/6 yellow, 2/6 green, 3/6 cyan, 4/6 blue,
/// 5/6 magenta). The same conversions on an FPoint3D colour are its members
/// HSL2RGB and ToRGB (toolkit/geometry).
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

/// Pure red gives hue 1, not 0.
QOBJ_EXPORT void RGB_to_HSL(float r, float g, float b, float& h, float& s, float& l);
/// A hue below -1/6 or of 7/6 and more writes nothing.
QOBJ_EXPORT void HSL_to_RGB(float h, float s, float l, float& r, float& g, float& b);

/// 512 entries packed 0x00BBGGRR, every channel from 127 to 254; built on the
/// first call of GetGroupColor.
extern QOBJ_EXPORT uint32_t gGroupIDColors[512];
/// The entry at id modulo 512 (negative ids too).
QOBJ_EXPORT uint32_t GetGroupColor(int32_t id);
