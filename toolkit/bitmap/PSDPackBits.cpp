// PackBits decoding into a plane (stride 1) or into one byte of every
// pixel (stride = pixel size). Every run is checked against the input left
// and the samples left before it is written.
#include <cstring>

#include "toolkit/bitmap/PSD_internal.h"

namespace qobj::psd {
namespace {

template <size_t kStride>
inline void CopyRun(uint8_t* out, const uint8_t* in, size_t count, size_t stride) {
  if constexpr (kStride == 1) {
    std::memcpy(out, in, count);
  } else {
    const size_t step = kStride ? kStride : stride;
    for (size_t i = 0; i < count; ++i) out[i * step] = in[i];
  }
}

template <size_t kStride>
inline void FillRun(uint8_t* out, uint8_t value, size_t count, size_t stride) {
  if constexpr (kStride == 1) {
    std::memset(out, value, count);
  } else {
    const size_t step = kStride ? kStride : stride;
    for (size_t i = 0; i < count; ++i) out[i * step] = value;
  }
}

// kStride 0: the stride is only known at run time.
template <size_t kStride>
PackBitsResult Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t stride,
                      size_t capacity, PackBitsEnd end) {
  PackBitsResult r;
  size_t i = 0, o = 0;
  const bool fill = end == PackBitsEnd::kFillOutput;
  bool ok = true;
  while (fill ? o < capacity : i < inSize) {
    if (i == inSize) {  // samples still wanted, no input left
      ok = false;
      break;
    }
    const int8_t n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (count > inSize - i || count > capacity - o) {
        ok = false;
        break;
      }
      CopyRun<kStride>(out + o * stride, in + i, count, stride);
      i += count, o += count;
    } else if (n != -128) {
      const size_t count = static_cast<size_t>(1 - n);
      if (i == inSize || count > capacity - o) {
        ok = false;
        break;
      }
      FillRun<kStride>(out + o * stride, in[i++], count, stride);
      o += count;
    }
  }
  r.consumed = i, r.produced = o, r.ok = ok;
  return r;
}

}  // namespace

PackBitsResult PackBitsDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t stride,
                              size_t capacity, PackBitsEnd end) {
  if (!in) inSize = 0;
  if (!out) capacity = 0;
  switch (stride) {
    case 1:
      return Decode<1>(in, inSize, out, stride, capacity, end);
    case 4:
      return Decode<4>(in, inSize, out, stride, capacity, end);
    default:
      return Decode<0>(in, inSize, out, stride, capacity, end);
  }
}

}  // namespace qobj::psd
