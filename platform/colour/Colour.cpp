/*
 * Converts colours both ways between RGB and HSL, and fills a 512-entry table by walking round the
 * hue circle. GetGroupColor builds the table on its first call, going through HSL_to_RGB and
 * PackRGB; until then the entries read as zero.
 */
#include "platform/colour/Colour.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/colour/Colour_internal.h"

uint32_t gGroupIDColors[512];

namespace {

bool sGroupColorsBuilt = false;

// Every channel of an entry is lightened into 127..254.
uint32_t Lightened(uint32_t channel) { return (channel >> 1) + 127; }

void BuildGroupColors() {
  float hue = 0.0f;
  float saturation = 1.0f;
  const float lightness = 0.5f;
  float r = 0.0f, g = 0.0f, b = 0.0f;
  for (uint32_t& entry : gGroupIDColors) {
    HSL_to_RGB(hue, saturation, lightness, r, g, b);
    const uint32_t packed = qobj::colour::PackRGB(r, g, b);
    // PackRGB puts red on top, while here red ends lowest. Entry 0 is pure red, 0xFF0000, and
    // becomes 0x7F7FFE.
    entry = Lightened(packed & 0xFF) << 16 | Lightened((packed >> 8) & 0xFF) << 8 | Lightened((packed >> 16) & 0xFF);
    hue += 0.025f;
    if (hue > 1.0f) {
      hue -= 1.0f;
      // Each trip round the circle, about 40 entries, is less saturated than the last, which keeps
      // repeated hues apart.
      saturation -= 0.025f;
    }
  }
  gGroupIDColors[1] = 0xFFFEFEFE;
}

}  // namespace

void RGB_to_HSL(float r, float g, float b, float& h, float& s, float& l) {
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  h = 0.0f;
  s = 0.0f;
  l = (max + min) * 0.5f;
  if (l <= 0.0f) return;
  const float d = max - min;
  // Greys leave with hue and saturation 0; going on would divide by zero.
  if (d <= 0.0f) return;
  s = l <= 0.5f ? d / (max + min) : d / (2.0f - max - min);
  const float rr = (max - r) / d;
  const float gg = (max - g) / d;
  const float bb = (max - b) / d;
  float sextant;
  if (r == max) {
    // Pure red has bb = 1, so 5 + 1 = 6 sextants and hue 1. Yellow takes the other branch with gg
    // = 0, giving 1/6.
    sextant = g == min ? 5.0f + bb : 1.0f - gg;
  } else if (g == max) {
    sextant = b == min ? 1.0f + rr : 3.0f - bb;
  } else {
    sextant = r == min ? 3.0f + gg : 5.0f - rr;
  }
  h = sextant / 6.0f;
}

void HSL_to_RGB(float h, float s, float l, float& r, float& g, float& b) {
  const float v = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  if (v <= 0.0f) {
    r = g = b = 0.0f;
    return;
  }
  const float h6 = h * 6.0f;
  // Sextants below 0 or above 6 write nothing; the test also keeps the
  // conversion below defined for huge or NaN hues.
  if (!(h6 > -1.0f && h6 < 7.0f)) return;
  // The conversion truncates toward zero, so a hue just below 0 lands in sextant 0 with a negative
  // f. Hue 0.25 gives h6 = 1.5, sextant 1 and f = 0.5; at saturation 1 and lightness 0.5 that is r
  // 0.5, g 1, b 0.
  const int sextant = int(h6);
  const float f = h6 - float(sextant);
  const float m = 2.0f * l - v;
  const float t = f * ((v - m) / v * v);
  const float mid1 = m + t;
  const float mid2 = v - t;
  switch (sextant) {
    case 0:
    case 6: r = v; g = mid1; b = m; break;
    case 1: r = mid2; g = v; b = m; break;
    case 2: r = m; g = v; b = mid1; break;
    case 3: r = m; g = mid2; b = v; break;
    case 4: r = mid1; g = m; b = v; break;
    case 5: r = v; g = m; b = mid2; break;
  }
}

namespace qobj::colour {

uint32_t PackRGB(float r, float g, float b) {
  // Truncated toward zero into 32 bits, saturating, NaN as 0; unclamped,
  // so a channel outside 0..1 spills into its neighbours.
  auto channel = [](float c) {
    const float scaled = c * 255.0f + 0.5f;
    if (scaled != scaled) return 0u;
    if (scaled >= 2147483648.0f) return uint32_t(std::numeric_limits<int32_t>::max());
    if (scaled <= -2147483648.0f) return uint32_t(std::numeric_limits<int32_t>::min());
    // The checks above keep this cast in range. A channel of 1 gives 255.5, hence 255; -1 gives
    // -254, whose upper bits are all ones.
    return uint32_t(int32_t(scaled));
  };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace qobj::colour

uint32_t GetGroupColor(int32_t id) {
  if (!sGroupColorsBuilt) {
    BuildGroupColors();
    sGroupColorsBuilt = true;
  }
  // The unsigned cast makes -1 pick entry 511.
  return gGroupIDColors[uint32_t(id) & 511u];
}
