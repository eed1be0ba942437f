// The PSD loaders over a file image in memory: the merged image with and
// without alpha, the first layer, and one channel read into a cropped
// bitmap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ABitMap b;
  b.Reset();
  qobj::psd::LoadMergedImage(b, data, size, true);
  qobj::psd::LoadMergedImage(b, data, size, false);
  qobj::psd::LoadFirstLayer(b, data, size, true);
  if (size > 0 && size < (1u << 20)) {
    std::vector<char> copy(data, data + size);
    b.LoadPSD(nullptr, data[0] & 1, copy.data(), static_cast<int>(copy.size()));
    // The same bytes as one channel block of a small cropped bitmap.
    const int w = 1 + data[0] % 7, h = 1 + data[size - 1] % 5;
    b.ReadAlphaFromBuffer(copy.data(), static_cast<int>(copy.size()), w + 2, h + 1, 8, 1, 2, h + 1,
                          w + 2);
    ABitMap colour;
    colour.Reset();
    if (colour.Allocate(w, h, 32)) {
      colour.ReadRGBAChannelFromBuffer(copy.data(), static_cast<int>(copy.size()), data[0] % 4);
    }
    colour.Free();
  }
  b.Free();
  return 0;
}
