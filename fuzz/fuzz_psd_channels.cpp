// One PSD channel block decoded into a bitmap, as an 8-bit alpha bitmap of
// a rectangle and as one byte of every stored pixel. The first 8 bytes of
// the input choose the image and the rectangle, the rest is the block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "toolkit/bitmap/BitMap.h"

namespace {

constexpr size_t kParameters = 8;
constexpr int kBitsPerPixel[] = {8, 16, 24, 32, 64, 0, 7, -8};

struct Shape {
  int fullWidth, fullHeight, top, left, bottom, right, bitsPerPixel, channel;
};

Shape ShapeFrom(const uint8_t* p) {
  Shape s;
  s.fullWidth = p[0] % 40;
  s.fullHeight = p[1] % 40;
  s.top = int8_t(p[2]) >> 2;
  s.left = int8_t(p[3]) >> 2;
  s.bottom = int8_t(p[4]) >> 1;
  s.right = int8_t(p[5]) >> 1;
  s.bitsPerPixel = kBitsPerPixel[p[6] % 8];
  s.channel = int(p[7] % 6) - 1;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameters) return 0;
  const Shape s = ShapeFrom(data);
  // The block in a buffer of its own size, so that any read past it shows.
  std::vector<char> block(data + kParameters, data + size);
  char* blockData = block.empty() ? nullptr : block.data();
  const int length = int(block.size());

  ABitMap alpha;
  alpha.Reset();
  const int r = alpha.ReadAlphaFromBuffer(blockData, length, s.fullWidth, s.fullHeight, s.bitsPerPixel, s.top,
                                          s.left, s.bottom, s.right);
  QOBJ_FUZZ_CHECK(r == 0 || r == -1);
  if (r == 0 && alpha.pixels != nullptr && length >= 2 && block[0] == 0 && block[1] == 0) {
    // Uncompressed: the samples are the block's bytes after the code.
    const size_t bytes = size_t(alpha.bufWidth) * size_t(alpha.bufHeight) * size_t(alpha.bitsPerPixel / 8);
    QOBJ_FUZZ_CHECK(bytes == block.size() - 2);
    QOBJ_FUZZ_CHECK(std::memcmp(alpha.pixels, block.data() + 2, bytes) == 0);
  }
  alpha.FreeAndClear();

  ABitMap image;
  image.Reset();
  image.AllocateCropped(s.fullWidth, s.fullHeight, s.top, s.left, s.bottom, s.right, s.bitsPerPixel);
  if (image.pixels != nullptr) {
    const size_t bytes = size_t(image.bufWidth) * size_t(image.bufHeight) * size_t(image.bitsPerPixel / 8);
    std::memset(image.pixels, 0xEE, bytes);
    const int c = image.ReadRGBAChannelFromBuffer(blockData, length, s.channel);
    QOBJ_FUZZ_CHECK(c == 0 || c == -1);
    // Only the channel's byte of each pixel is written.
    static const int kChannelByte[] = {1, 2, 3, 0};
    const size_t step = size_t(image.bitsPerPixel / 8);
    const auto* pixels = static_cast<const unsigned char*>(image.pixels);
    for (size_t i = 0; i < bytes; ++i) {
      const bool target = s.channel >= 0 && s.channel <= 3 && i % step == size_t(kChannelByte[s.channel]);
      if (!target) QOBJ_FUZZ_CHECK(pixels[i] == 0xEE);
    }
  } else {
    // Nothing to write into: an empty rectangle may still take a block
    // that decodes to nothing.
    const int c = image.ReadRGBAChannelFromBuffer(blockData, length, s.channel);
    QOBJ_FUZZ_CHECK(c == 0 || c == -1);
  }
  image.FreeAndClear();
  return 0;
}
