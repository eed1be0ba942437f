// The PSD loaders over a file image in memory (the merged image with and
// without alpha, the first layer, one channel read into a cropped bitmap),
// and a caller's walk over the same bytes as an open file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"
#include "toolkit/bitmap/PSDPlanes_internal.h"

namespace {

// The walk: header, colour mode data, resources and their alpha names,
// layer section, then the last channel of the merged image.
void Walk(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_psd_load_" + std::to_string(getpid()) + ".psd";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  void* file = Sys_FileOpen(path.c_str(), false);
  if (!file) return;
  PSDHeader header;
  if (PSDFileReadHeader(file, &header) && PSDFileSkipSection(file)) {
    const int length = PSDFileReadSectionSize(file);
    if (length >= 0) {
      std::vector<char> resources(static_cast<size_t>(length));
      if (Sys_FileRead(file, resources.data(), length) == length) {
        static char names[21][256];
        ExtractResourceDataBlockAlphaNames(resources.data(), length, names);
        if (PSDFileSkipSection(file)) {
          ABitMap alpha;
          alpha.Reset();
          const int channels = header.channels;
          PSDFileSkipCompChannelsAndGetAlpha(file, static_cast<int>(header.rows),
                                             static_cast<int>(header.columns), channels,
                                             channels - 1, alpha);
          alpha.Free();
        }
      }
    }
  }
  Sys_FileClose(file);
}

}  // namespace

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
    Walk(data, size);
  }
  b.Free();
  return 0;
}
