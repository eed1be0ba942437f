// The piecewise readers over one section: the first byte chooses layer
// records (walked with PSDLayerRecordParse until they run out) or image
// resources (ExtractResourceDataBlockAlphaNames).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/bitmap/PSDFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // A copy of exactly the section, so that any read past it is caught.
  std::vector<char> section(data + 1, data + size);
  int remaining = static_cast<int>(section.size());
  if (data[0] & 1) {
    static char names[21][256];
    ExtractResourceDataBlockAlphaNames(section.data(), remaining, names);
    return 0;
  }
  char* p = section.data();
  while (remaining > 0) {
    PSDLayerRecord record;
    int number = 0;
    const int before = remaining;
    char* next = PSDLayerRecordParse(p, remaining, record, &number);
    if (!next || remaining >= before) break;
    p = next;
  }
  return 0;
}
