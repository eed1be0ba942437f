// Packing of a float colour, shared by the group-colour table and
// FPoint3D::ToRGB.
#pragma once

#include <cstdint>

namespace qobj::colour {

// 0x00RRGGBB from channels of 0 to 1: each times 255, plus 0.5, truncated.
uint32_t PackRGB(float r, float g, float b);

}  // namespace qobj::colour
