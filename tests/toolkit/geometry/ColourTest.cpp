/*
 * Pins the colour conversions, the packing of a colour into an integer, and the table of group
 * colours. Tables of cases run through one loop, each under a trace that names the failing row.
 * RGB to HSL and the table are compared exactly, while HSL to RGB gets a small tolerance except
 * where the output must stay untouched. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/colour/Colour.h"
#include "toolkit/geometry/Point3D.h"

namespace {

// Hue is a fraction of the circle, counted in sixths. Dark orange (0.5, 0.25, 0) has a spread of
// 0.5, so its hue is 0.25 / 0.5 = 0.5 sextants, or 0.5 / 6. Greys have no spread and must report
// hue and saturation 0.
TEST(ColourTest, RgbToHslAroundTheCircle) {
  struct Case {
    const char* what;
    float r, g, b;
    float h, s, l;
  };
  const Case cases[] = {
      {"red is hue 1, not 0", 1, 0, 0, 1.0f, 1, 0.5f},
      {"yellow", 1, 1, 0, 1.0f / 6.0f, 1, 0.5f},
      {"green", 0, 1, 0, 2.0f / 6.0f, 1, 0.5f},
      {"cyan", 0, 1, 1, 3.0f / 6.0f, 1, 0.5f},
      {"blue", 0, 0, 1, 4.0f / 6.0f, 1, 0.5f},
      {"magenta", 1, 0, 1, 5.0f / 6.0f, 1, 0.5f},
      {"black", 0, 0, 0, 0, 0, 0},
      {"mid grey", 0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
      {"light red", 1, 0.5f, 0.5f, 1.0f, 1, 0.75f},
      {"dark orange", 0.5f, 0.25f, 0, 0.5f / 6.0f, 1, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No case expects -1, so an output left unwritten fails.
    float h = -1, s = -1, l = -1;
    RGB_to_HSL(c.r, c.g, c.b, h, s, l);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(l, c.l);
  }
}

// Hue times 6 gives the sextant and a fraction. For -0.1 that is -0.6, which truncates to sextant
// 0 and leaves the fraction negative, hence a green of -0.6.
TEST(ColourTest, HslToRgbBySextant) {
  struct Case {
    const char* what;
    float h, s, l;
    float r, g, b;
  };
  const Case cases[] = {
      {"red", 0, 1, 0.5f, 1, 0, 0},
      {"red through sextant 6", 1, 1, 0.5f, 1, 0, 0},
      {"yellow", 1.0f / 6.0f, 1, 0.5f, 1, 1, 0},
      {"cyan", 0.5f, 1, 0.5f, 0, 1, 1},
      {"blue", 4.0f / 6.0f, 1, 0.5f, 0, 0, 1},
      {"black whatever the hue", 0.3f, 0.7f, 0, 0, 0, 0},
      {"white", 0.3f, 1, 1, 1, 1, 1},
      {"grey", 0.3f, 0, 0.5f, 0.5f, 0.5f, 0.5f},
      {"a hue just below 0 gives sextant 0", -0.1f, 1, 0.5f, 1, -0.6f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float r = 7, g = 7, b = 7;
    HSL_to_RGB(c.h, c.s, c.l, r, g, b);
    EXPECT_NEAR(r, c.r, 1e-6f);
    EXPECT_NEAR(g, c.g, 1e-6f);
    EXPECT_NEAR(b, c.b, 1e-6f);
  }
}

// Hue 7/6 lands in sextant 7 and -0.2 gives -1.2, which truncates to -1. The three different start
// values also reveal a swapped output.
TEST(ColourTest, HslToRgbOutsideTheSextantsWritesNothing) {
  const float hues[] = {2.0f, 7.0f / 6.0f, -0.2f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()};
  for (float h : hues) {
    SCOPED_TRACE(h);
    float r = 7, g = 8, b = 9;
    HSL_to_RGB(h, 1, 0.5f, r, g, b);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(g, 8);
    EXPECT_EQ(b, 9);
  }
}

TEST(ColourTest, HslToRgbAsAMember) {
  FPoint3D hsl{0, 1, 0.5f};
  FPoint3D rgb{9, 9, 9};
  hsl.HSL2RGB(rgb);
  EXPECT_EQ(rgb, (FPoint3D{1, 0, 0}));
  // Source and destination are the same object here, so the inputs must be read before a result
  // overwrites them.
  hsl.HSL2RGB(hsl);
  EXPECT_EQ(hsl, (FPoint3D{1, 0, 0}));
}

// Red sits in the high byte. A half is 127.5 after scaling by 255 and must become 0x80, so the
// packing rounds.
TEST(ColourTest, ToRgbPacksWithoutClamping) {
  struct Case {
    FPoint3D c;
    uint32_t packed;
  };
  const Case cases[] = {
      {{1, 0.5f, 0}, 0xFF8000u},
      {{0, 0, 0}, 0},
      {{1, 1, 1}, 0xFFFFFFu},
      {{0.2f, 0.4f, 0.6f}, 0x336699u},
      // A blue of 2.0 is 510 and spills into green.
      {{0, 0, 2}, 0x0001FEu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.x << " " << c.c.y << " " << c.c.z);
    EXPECT_EQ(c.c.ToRGB(), c.packed);
  }
  // Out of every range: defined, though meaningless.
  (void)FPoint3D{std::numeric_limits<float>::quiet_NaN(), -1e30f, 1e30f}.ToRGB();
}

// Red goes in the low byte here, the reverse of the order that ToRGB packs.
uint32_t Entry(uint32_t r, uint32_t g, uint32_t b) { return b << 16 | g << 8 | r; }

TEST(ColourTest, GroupColourTable) {
  EXPECT_EQ(GetGroupColor(0), Entry(254, 127, 127));
  EXPECT_EQ(gGroupIDColors[0], Entry(254, 127, 127));
  EXPECT_EQ(GetGroupColor(1), 0xFFFEFEFEu);
  EXPECT_EQ(GetGroupColor(2), Entry(254, 165, 127));
  EXPECT_EQ(GetGroupColor(40), Entry(254, 127, 127));
  // From entry 41 the saturation is 0.975, so red no longer reaches 254.
  EXPECT_EQ(GetGroupColor(41) & 0xFF, 253u);
  EXPECT_EQ(GetGroupColor(511), Entry(204, 146, 235));
  for (int i = 0; i < 512; ++i) {
    // Entry 1 has its top byte set, which the check below forbids for the others.
    if (i == 1) continue;
    SCOPED_TRACE(i);
    const uint32_t e = gGroupIDColors[i];
    EXPECT_EQ(e >> 24, 0u);
    for (int shift : {0, 8, 16}) {
      EXPECT_GE((e >> shift) & 0xFF, 127u);
      EXPECT_LE((e >> shift) & 0xFF, 254u);
    }
  }
}

// The low nine bits of the id pick the entry, so negative ids count back from the end: -1 reads
// 511, and the smallest int32, a multiple of 512, reads 0.
TEST(ColourTest, GroupIdsWrapModulo512) {
  EXPECT_EQ(GetGroupColor(513), GetGroupColor(1));
  EXPECT_EQ(GetGroupColor(-1), GetGroupColor(511));
  EXPECT_EQ(GetGroupColor(-512), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(std::numeric_limits<int32_t>::min()), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(std::numeric_limits<int32_t>::max()), GetGroupColor(511));
}

}  // namespace
