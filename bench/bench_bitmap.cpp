// The bitmap hot loops on a 4096 x 4096 32-bit image, beside memset and
// memcpy of the same 64 MiB as the floor. Byte rates are per destination
// image; the samplers report samples per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/bitmap/BitMap.h"

namespace {

// Times whole-image bitmap operations and single-sample reads. An Image allocates and fills its
// bitmap before the timed loop starts, so setup stays out of the figures, and frees it when the
// benchmark function returns. The whole-image cases run over one or two such images and end in
// Bytes, which turns the iteration count into a byte rate. The sampler cases go through Samples,
// which feeds the same table of fixed-point coordinates to whichever read it is given.
constexpr int kSide = 4096;
constexpr int64_t kBytes = int64_t(kSide) * kSide * 4;

// A bitmap filled with a varied pattern, freed at the end of the run.
struct Image {
  ABitMap b;
  explicit Image(int bits = 32, int side = kSide) {
    b.Reset();
    b.Allocate(side, side, bits);
    auto* p = static_cast<uint8_t*>(b.pixels);
    // Counts bytes with no row padding, so bits has to be a multiple of 8. At 4096 a side, 8 bits
    // give 16,777,216 bytes and 64 bits give 134,217,728.
    const int64_t n = int64_t(side) * side * (bits / 8);
    uint32_t x = 12345;
    for (int64_t i = 0; i < n; ++i) {
      // The unsigned product wraps modulo 2^32, and the top byte is used because the low bits of
      // such a generator repeat quickly. The fixed seed gives any two images of the same size and
      // depth identical bytes.
      x = x * 1103515245u + 12345u;
      p[i] = uint8_t(x >> 24);
    }
  }
  ~Image() { b.Free(); }
};

void Bytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * kBytes); }

void BM_memset(benchmark::State& state) {
  Image a;
  for (auto _ : state) {
    std::memset(a.b.pixels, int(state.iterations() & 0xFF), size_t(kBytes));
    // Makes the compiler treat the stores as observed; without it the fills could be dropped as
    // dead.
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_memcpy(benchmark::State& state) {
  Image a, b;
  for (auto _ : state) {
    std::memcpy(b.b.pixels, a.b.pixels, size_t(kBytes));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_PaintRect(benchmark::State& state) {
  Image a;
  for (auto _ : state) {
    a.b.Paint(0x11223344u, 0, 0, kSide, kSide);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_PaintValue(benchmark::State& state) {
  Image a;
  for (auto _ : state) {
    a.b.Paint(int64_t(0x11223344));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_Darken(benchmark::State& state) {
  Image a;
  for (auto _ : state) {
    // The passes share one image, so each works on what the pass before left, not on the original
    // pattern.
    a.b.Darken();
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_Mask_Add(benchmark::State& state) {
  Image a;
  for (auto _ : state) {
    a.b.Mask_Add(0x01010101u);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_BltTo(benchmark::State& state) {
  Image a, b;
  for (auto _ : state) {
    a.b.BltTo(b.b, 0, 0);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_BltTransparentTo(benchmark::State& state) {
  Image a, b;
  for (auto _ : state) {
    a.b.BltTransparentTo(b.b, 0, 0, int32_t(state.range(0)));
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_BltToAutoOpacity(benchmark::State& state) {
  Image a, b;
  for (auto _ : state) {
    a.b.BltToAutoOpacity(b.b);
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_CreateHalfSizeBitMap(benchmark::State& state) {
  Image a;
  ABitMap half;
  // One destination object serves all passes: it is reset once here and freed once after the loop,
  // so later passes hand over a bitmap that the call has already been given.
  half.Reset();
  for (auto _ : state) {
    a.b.CreateHalfSizeBitMap(half);
    benchmark::ClobberMemory();
  }
  half.Free();
  // Rated by the source image read.
  Bytes(state);
}

void BM_FlipVert(benchmark::State& state) {
  Image a;
  for (auto _ : state) {
    a.b.FlipVert();
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_IsEqual(benchmark::State& state) {
  Image a, b;
  // Equal contents leave no early difference at which a comparison could stop.
  std::memcpy(b.b.pixels, a.b.pixels, size_t(kBytes));
  const bool ignoreHighByte = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(a.b.IsEqual(b.b, ignoreHighByte));
  Bytes(state);
}

// Sample positions spread over the map and a little beyond, in 16.16.
std::vector<int32_t> Coordinates(int side) {
  std::vector<int32_t> c(4096);
  uint32_t x = 777;
  for (int32_t& v : c) {
    x = x * 1103515245u + 12345u;
    // The modulus is two sides and the shift back half a side, so for side 4096 the values run
    // from -134,217,728 to 402,653,183, which is -2048.0 to just under 6144.0. The product is
    // worked out in int, so side must stay below 16384.
    v = int32_t(x % uint32_t(side * 65536 * 2)) - side * 65536 / 2;
  }
  return c;
}

// Reads the coordinates in pairs, (c[0], c[1]), then (c[2], c[3]), so the 4096 values make 2048
// samples an iteration. The bit depth has to be the one that read expects of its bitmap.
template <typename Read>
void Samples(benchmark::State& state, int bits, Read read) {
  Image a(bits, kSide);
  const std::vector<int32_t> c = Coordinates(kSide);
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < c.size(); i += 2) benchmark::DoNotOptimize(read(a.b, c[i], c[i + 1]));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.size() / 2));
}

void BM_Sample_Safe(benchmark::State& s) {
  Samples(s, 32, [](const ABitMap& b, int32_t x, int32_t y) { return b.InterpolateZData_Safe(x, y); });
}
void BM_Sample_Alpha8(benchmark::State& s) {
  Samples(s, 8, [](const ABitMap& b, int32_t x, int32_t y) { return b.InterpolateZData_FromAlpha8_Wrap(x, y); });
}
void BM_Sample_Alpha16(benchmark::State& s) {
  Samples(s, 16, [](const ABitMap& b, int32_t x, int32_t y) { return b.InterpolateZData_FromAlpha16_Wrap(x, y); });
}
void BM_Sample_9Alpha8(benchmark::State& s) {
  Samples(s, 8, [](const ABitMap& b, int32_t x, int32_t y) {
    return b.InterpolateZData_9Samples_FromAlpha8_Wrap(x, y);
  });
}
void BM_Sample_9Alpha16(benchmark::State& s) {
  Samples(s, 16, [](const ABitMap& b, int32_t x, int32_t y) {
    return b.InterpolateZData_9Samples_FromAlpha16_Wrap(x, y);
  });
}
void BM_Sample_MRGB(benchmark::State& s) {
  Samples(s, 32, [](const ABitMap& b, int32_t x, int32_t y) {
    return b.InterpolateAPoint3D_FromMRGB_Wrap(x, y).x;
  });
}
void BM_Sample_MRGB64(benchmark::State& s) {
  Samples(s, 64, [](const ABitMap& b, int32_t x, int32_t y) {
    return b.InterpolateAPoint3D_FromMRGB64_Wrap(x, y).x;
  });
}
void BM_Sample_Normal64(benchmark::State& s) {
  Samples(s, 64, [](const ABitMap& b, int32_t x, int32_t y) {
    return b.InterpolateNormal_FromMRGB64_Wrap(x, y).x;
  });
}

}  // namespace

BENCHMARK(BM_memset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Darken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BltTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BltTransparentTo)->Arg(65535)->Arg(20000)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BltToAutoOpacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateHalfSizeBitMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipVert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsEqual)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The samplers keep the default unit, nanoseconds, for a whole iteration of 2048 reads.
BENCHMARK(BM_Sample_Safe);
BENCHMARK(BM_Sample_Alpha8);
BENCHMARK(BM_Sample_Alpha16);
BENCHMARK(BM_Sample_9Alpha8);
BENCHMARK(BM_Sample_9Alpha16);
BENCHMARK(BM_Sample_MRGB);
BENCHMARK(BM_Sample_MRGB64);
BENCHMARK(BM_Sample_Normal64);
BENCHMARK_MAIN();
