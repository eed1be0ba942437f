// PSD savers and loaders on 4096 x 4096 images, beside a single write()
// of a buffer of the same file's size (the floor a saver cannot beat), and
// the PackBits decoder alone. Files go to a temporary folder that is
// removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSD_internal.h"

namespace {

// Measures PSD saving, loading and PackBits decoding on generated images, with plain writes and
// memory fills as lower bounds. The pictures from Layer and the file bytes from FlatFile are built
// once, on first use, and shared by later benchmarks. FlatFile saves a picture, reads the bytes
// back and derives a compressed twin with PackedCopy, so the loaders can be run on both forms of
// the same image. All files go under Folder, which main deletes after the last benchmark has run.
constexpr int kSide = 4096;
constexpr int64_t kPixels = int64_t{kSide} * kSide;

// Created on the first call. The process id in the name keeps runs going on at the same time
// apart.
const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("qobj-bench-psd-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}
std::string PathOf(const char* name) { return (Folder() / name).string(); }

// A picture with smooth areas and noise, so that PackBits finds both runs
// and literals.
struct Image {
  ABitMap b;
  explicit Image(int seed) {
    b.Reset();
    b.Allocate(kSide, kSide, 32);
    std::mt19937 random(static_cast<uint32_t>(seed));
    auto* p = static_cast<uint8_t*>(b.pixels);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x, p += 4) {
        // Makes a checkerboard of 64-pixel tiles: x = 10, y = 10 is flat, while x = 70, y = 10
        // gives 1 + 0, which is odd, and so noise.
        const bool flat = ((x >> 6) + (y >> 6)) % 2 == 0;
        const uint8_t noise = static_cast<uint8_t>(random());
        p[0] = 255;
        // Within a flat tile y >> 4 is constant along a row, giving runs of 64 bytes, while x >> 4
        // changes every 16 pixels. Both reach at most 4095 >> 4 = 255, so they fit a byte.
        p[1] = flat ? static_cast<uint8_t>(y >> 4) : noise;
        p[2] = flat ? static_cast<uint8_t>(x >> 4) : static_cast<uint8_t>(noise ^ 0x5A);
        p[3] = flat ? 128 : static_cast<uint8_t>(noise + x);
      }
    }
  }
  ~Image() { b.Free(); }
};

// Made before the first timed iteration of any benchmark that uses them.
Image& Layer(int i) {
  // The first call builds all four whatever i is, and they hold 256 MiB together until the program
  // exits. i must be 0 to 3.
  static Image layers[] = {Image(1), Image(2), Image(3), Image(4)};
  return layers[i];
}

// Throws if the file does not exist, so it is called only after a save.
int64_t FileSize(const std::string& path) {
  return static_cast<int64_t>(std::filesystem::file_size(path));
}

// One write() of `size` bytes from a buffer filled in advance, to a file
// opened and closed like the savers' files.
void WriteFloor(benchmark::State& state, int64_t size) {
  std::vector<char> buffer(static_cast<size_t>(size), 'x');
  const std::string path = PathOf("floor.bin");
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const ssize_t written = ::write(fd, buffer.data(), buffer.size());
    ::close(fd);
    // Also catches a failed open, since writing to descriptor -1 returns -1.
    if (written != size) state.SkipWithError("short write");
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_SavePSD(benchmark::State& state) {
  const std::string path = PathOf("flat.psd");
  // Builds the pictures before the loop, as the first call would otherwise be timed.
  Layer(0);
  for (auto _ : state) {
    if (Layer(0).b.SavePSD(path.c_str(), true, 0) != 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_SavePSD_WriteFloor(benchmark::State& state) {
  // 40 bytes stand before the planes: a 26-byte header, three 4-byte section lengths and the
  // 2-byte compression field. The total is 67,108,904 bytes.
  WriteFloor(state, 40 + 4 * kPixels);
}

void BM_SavePSDMultiLayered(benchmark::State& state) {
  const std::string path = PathOf("layered.psd");
  ABitMap* layers[] = {&Layer(0).b, &Layer(1).b, &Layer(2).b};
  Layer(3);
  for (auto _ : state) {
    if (SavePSDMultiLayered(path.c_str(), layers, 3, &Layer(3).b, nullptr, 0) != 0) {
      state.SkipWithError("save failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_SavePSDMultiLayered_WriteFloor(benchmark::State& state) {
  const std::string path = PathOf("layered.psd");
  ABitMap* layers[] = {&Layer(0).b, &Layer(1).b, &Layer(2).b};
  // Saves once untimed to learn the file size, so this case does not depend on the saver benchmark
  // having run first.
  SavePSDMultiLayered(path.c_str(), layers, 3, &Layer(3).b, nullptr, 0);
  WriteFloor(state, FileSize(path));
}

// The flat file with its merged image PackBits-compressed row by row.
std::string PackedCopy(const std::string& raw) {
  const int channels = 4;
  // Keeps the 38 bytes before the compression field and then writes that field as big-endian 1,
  // which means PackBits.
  std::vector<uint8_t> out(raw.begin(), raw.begin() + 38);
  out.push_back(0);
  out.push_back(1);
  // The format puts the byte counts of all rows ahead of all row data, so the two are collected
  // apart and joined at the end.
  std::vector<uint8_t> counts, data;
  const auto* planes = reinterpret_cast<const uint8_t*>(raw.data()) + 40;
  // The channels are stored as whole planes one after another, which makes 4 x 4096 = 16,384 rows.
  for (int64_t row = 0; row < int64_t{channels} * kSide; ++row) {
    const uint8_t* in = planes + row * kSide;
    const size_t before = data.size();
    int i = 0;
    while (i < kSide) {
      int run = 1;
      while (i + run < kSide && run < 128 && in[i + run] == in[i]) ++run;
      if (run > 1) {
        // A run is coded as 257 minus its length: 2 gives 255 and the longest, 128, gives 129.
        data.push_back(static_cast<uint8_t>(257 - run));
        data.push_back(in[i]);
        i += run;
        continue;
      }
      // The literal ends just before a pair of equal bytes. For 5 6 7 7, j stops at 2, so the
      // output is 1 5 6 for the literal and then 255 7 for the run.
      int j = i + 1;
      while (j < kSide && j - i < 128 && !(j + 1 < kSide && in[j + 1] == in[j])) ++j;
      data.push_back(static_cast<uint8_t>(j - i - 1));
      data.insert(data.end(), in + i, in + j);
      i = j;
    }
    const size_t n = data.size() - before;
    // High byte first, so 300 is stored as 1, 44. An input byte costs at most two output bytes, so
    // n is at most 8192 and fits 16 bits.
    counts.push_back(static_cast<uint8_t>(n >> 8));
    counts.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), counts.begin(), counts.end());
  out.insert(out.end(), data.begin(), data.end());
  return std::string(out.begin(), out.end());
}

// Both forms are built on the first call, whichever is asked for, and raw must come first because
// compressed is made from it. The references stay valid until exit.
const std::string& FlatFile(bool packed) {
  static const std::string raw = [] {
    const std::string path = PathOf("load.psd");
    Layer(0).b.SavePSD(path.c_str(), true, 0);
    std::string bytes(static_cast<size_t>(FileSize(path)), '\0');
    char* loaded = LoadFromFile(path.c_str(), nullptr);
    std::memcpy(bytes.data(), loaded, bytes.size());
    MY_MEM_FREE(loaded);
    return bytes;
  }();
  static const std::string compressed = PackedCopy(raw);
  return packed ? compressed : raw;
}

void BM_LoadPSD(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  // A private copy, because the loader is given a pointer that is not const.
  std::string file = FlatFile(packed);
  ABitMap b;
  b.Reset();
  for (auto _ : state) {
    if (b.LoadPSD(nullptr, true, file.data(), static_cast<int>(file.size())) != 0) {
      state.SkipWithError("load failed");
    }
  }
  b.Free();
  // Output: the decoded image.
  state.SetBytesProcessed(state.iterations() * 4 * kPixels);
  // The rate counts decoded pixels for both forms, so the file size is shown separately.
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_LoadPSDFromFile(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  const std::string path = PathOf(packed ? "packed.psd" : "raw.psd");
  const std::string& file = FlatFile(packed);
  SaveToFile(path.c_str(), const_cast<char*>(file.data()), static_cast<int>(file.size()));
  ABitMap b;
  b.Reset();
  for (auto _ : state) {
    if (b.LoadPSD(path.c_str(), true, nullptr) != 0) state.SkipWithError("load failed");
  }
  b.Free();
  state.SetBytesProcessed(state.iterations() * 4 * kPixels);
}

// The loaders' floor: a new 4096 x 4096 32-bit buffer, written once.
void BM_LoadFloor_AllocateAndTouch(benchmark::State& state) {
  for (auto _ : state) {
    // Made anew in each pass, so that allocation and first touch of the pages are part of the
    // time.
    ABitMap b;
    b.Reset();
    b.Allocate(kSide, kSide, 32);
    std::memset(b.pixels, 1, static_cast<size_t>(4 * kPixels));
    benchmark::ClobberMemory();
    b.Free();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kPixels);
}

// The decoder alone over one channel: output bytes per second.
void BM_PackBitsDecode(benchmark::State& state) {
  const size_t stride = static_cast<size_t>(state.range(0));
  const std::string& file = FlatFile(true);
  // Skips the 40 leading bytes and a 2-byte count for each of the 16,384 rows, so the first
  // channel's data starts at 32,808.
  const size_t data = 40 + 4 * kSide * 2;
  const auto* in = reinterpret_cast<const uint8_t*>(file.data()) + data;
  const size_t inSize = file.size() - data;
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * stride);
  for (auto _ : state) {
    const auto r = qobj::psd::PackBitsDecode(in, inSize, out.data(), stride,
                                             static_cast<size_t>(kPixels),
                                             qobj::psd::PackBitsEnd::kFillOutput);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  // Counts decoded bytes, not the span they are spread over, so strides 1 and 4 can be compared
  // directly.
  state.SetBytesProcessed(state.iterations() * kPixels);
}

BENCHMARK(BM_SavePSD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePSD_WriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePSDMultiLayered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePSDMultiLayered_WriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPSD)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPSDFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFloor_AllocateAndTouch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackBitsDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN because the folder has to be removed after the
// benchmarks finish. The error_code overload keeps a failed removal from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
