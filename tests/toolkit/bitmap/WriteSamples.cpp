// Writes one file of each kind our PSD savers produce into the folder
// given, for the checks by psd-tools and ImageMagick (and as fuzz seeds).
// check_psd_tools.py knows the same images.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <vector>

#include "PSDFixtures.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"

using qobj::test::OwnedBitMap;

namespace {

int failures = 0;

void Check(int result, const std::string& name) {
  if (result != 0) {
    std::fprintf(stderr, "could not write %s\n", name.c_str());
    ++failures;
  }
}

// A file composed from the section writers as a caller would: header,
// resources with two alpha channel names, two layers (the first with a
// mask, the second cropped and a shading layer), the channel data from the
// plane writers, and a merged image of five channels.
int WriteFromSections(const std::string& path) {
  constexpr int W = 4, H = 3;
  OwnedBitMap image0, image1, mask, merged, alphaMask;
  MakeImage(image0, 0, W, H);
  image1->AllocateCropped(W, H, 1, 1, 3, 3, 32);
  {
    OwnedBitMap source;
    MakeImage(source, 1, 2, 2);
    std::memcpy(image1->pixels, source->pixels, 2 * 2 * 4);
  }
  mask->Allocate(W, H, 8);
  for (int i = 0; i < W * H; ++i) qobj::test::Bytes(mask)[i] = static_cast<uint8_t>(i * 20);
  MakeImage(merged, 9, W, H);
  qobj::test::MakeValueMap(alphaMask, W, H);

  char alpha1[] = "Alpha one", alpha2[] = "Mask";
  char* names[] = {alpha1, alpha2};
  PSDLayerMaskInfo info(2);
  if (!info.InitLayerInfo(0, 1, 4, 8, image0, mask.get(), nullptr) ||
      !info.InitLayerInfo(1, 0, 4, 8, image1, nullptr, "Shade")) {
    return -1;
  }
  const int layerHead = info.ComputeHeaderFileDataSize();
  const int images = info.GetLayerImageSize(0, true) + info.GetLayerImageSize(1, true);
  const int size = 30 + ResourceDataBlockSize(2, names, 2) + layerHead + images + 2 + 5 * W * H;
  std::vector<char> file(static_cast<size_t>(size));

  PSDHeader header;
  PSDHeaderInit(&header, W, H, 8, 5, PSDModeRGB);
  char* p = PSDBufferWriteHeader(file.data(), &header);
  p = WriteResourceDataBlock(p, 2, 1, 1, names, 2, 300.5f);
  p = info.WriteToBuffer(p);
  p = image0.b.WriteRGBToBuffer(p, 0, true, false);
  p = mask->Write8ToBuffer(p, 0, false, true);
  p = image1.b.WriteRGBToBuffer(p, 0, true, false);
  *p++ = 0, *p++ = 0;
  for (int c = 0; c < 4; ++c) p = merged->WriteOneRGBAOffsetToBuffer(p, 0, c, 0);
  // The thresholded plane, without the code that WriteAlphaToBuffer puts first.
  std::vector<char> plane(2 + W * H);
  alphaMask->WriteAlphaToBuffer(plane.data(), 1, 0, 8, true);
  std::memcpy(p, plane.data() + 2, W * H);
  p += W * H;
  if (p - file.data() != size) return -1;
  return SaveToFile(path.c_str(), file.data(), size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  auto path = [&](const char* name) { return (dir / name).string(); };

  // Layered: 5 x 3 so that every channel has an odd length.
  constexpr int W = 5, H = 3;
  OwnedBitMap l0, l1, l2, merged, mask;
  MakeImage(l0, 0, W, H);
  MakeImage(l1, 1, W, H);
  MakeImage(l2, 2, W, H);
  MakeImage(merged, 9, W, H);
  qobj::test::MakeValueMap(mask, W, H);
  ABitMap* two[] = {l0.get(), l1.get()};
  ABitMap* three[] = {l0.get(), l1.get(), l2.get()};
  Check(SavePSDMultiLayered(path("layered2.psd").c_str(), two, 2, merged.get(), nullptr, 0),
        "layered2.psd");
  Check(SavePSDMultiLayered(path("layered3.psd").c_str(), three, 3, merged.get(), nullptr, 0),
        "layered3.psd");
  Check(SavePSDMultiLayered(path("layered_mask.psd").c_str(), two, 2, merged.get(), mask.get(), 1),
        "layered_mask.psd");

  OwnedBitMap rgb;
  MakeImage(rgb, 3, 4, 3);
  Check(rgb->SavePSD(path("flat_rgb.psd").c_str(), false, 0), "flat_rgb.psd");
  Check(rgb->SavePSD(path("flat_rgba.psd").c_str(), true, 0), "flat_rgba.psd");

  // 6 x 5 image of which 3 x 2 pixels at left 1, top 2 are stored.
  OwnedBitMap cropped;
  cropped->AllocateCropped(6, 5, 2, 1, 4, 4, 32);
  cropped->defaultValue = 0x44332211;
  {
    OwnedBitMap source;
    MakeImage(source, 4, 3, 2);
    std::memcpy(cropped->pixels, source->pixels, 3 * 2 * 4);
  }
  Check(cropped->SavePSD(path("flat_cropped.psd").c_str(), true, 0), "flat_cropped.psd");

  // Planes: one 16-bit plane (mode 1), three 8-bit bitmaps (mode 3), two
  // bytes of a 32-bit image (mode 7).
  OwnedBitMap wide;
  wide->Allocate(3, 2, 16);
  for (int i = 0; i < 6; ++i) {
    const uint16_t v = static_cast<uint16_t>(1000 * i + 258);
    std::memcpy(qobj::test::Bytes(wide) + 2 * i, &v, 2);
  }
  ABitMap* one[] = {wide.get()};
  int offset0[] = {0};
  Check(wide->SaveBMapPlanes(path("planes_mode1.psd").c_str(), 1, 16, one, offset0),
        "planes_mode1.psd");

  OwnedBitMap g0, g1, g2;
  for (auto* g : {&g0, &g1, &g2}) {
    (*g)->Allocate(4, 2, 8);
    const int image = g == &g0 ? 5 : g == &g1 ? 6 : 7;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) qobj::test::Bytes(*g)[y * 4 + x] = qobj::test::Sample(image, 0, x, y);
    }
  }
  ABitMap* greys[] = {g0.get(), g1.get(), g2.get()};
  int offsets3[] = {0, 0, 0};
  Check(g0->SaveBMapPlanes(path("planes_mode3.psd").c_str(), 3, 8, greys, offsets3),
        "planes_mode3.psd");

  ABitMap* twice[] = {rgb.get(), rgb.get()};
  int offsets7[] = {1, 0};
  Check(rgb->SaveBMapPlanes(path("planes_mode7.psd").c_str(), 2, 8, twice, offsets7),
        "planes_mode7.psd");

  // Eight planes from the bytes of a 64-bit bitmap, last byte first.
  OwnedBitMap deep;
  qobj::test::MakeCounting(deep, 2, 2, 64);
  Check(deep->SavePSD(path("planes_mode7_8.psd").c_str(), false, 0), "planes_mode7_8.psd");

  Check(WriteFromSections(path("sections.psd")), "sections.psd");

  return failures ? 1 : 0;
}
