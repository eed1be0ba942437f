// One PSD save in a fresh process, for the floor comparison of
// scripts/bench_floor.py, which times the process from outside:
//   psd_save_process layered PATH [SIDE]   SavePSDMultiLayered of three
//                                          layers and the merged image,
//                                          no mask
//   psd_save_process flat PATH [SIDE]      SavePSD of one image with alpha
// Images are SIDE x SIDE (4096 unless given) 32-bit bitmaps, made and
// filled before the clock starts. Prints one line: the time of the save
// call alone in seconds and the bytes of the file it wrote.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"

namespace {

struct Image {
  ABitMap b;
  Image(int side, uint32_t seed) {
    b.Reset();
    b.Allocate(side, side, 32);
    auto* p = static_cast<uint32_t*>(b.pixels);
    const int64_t n = int64_t{side} * side;
    for (int64_t i = 0; i < n; ++i) p[i] = static_cast<uint32_t>(i) * 2654435761u + seed;
  }
  ~Image() { b.Free(); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "layered") != 0 && std::strcmp(argv[1], "flat") != 0)) {
    std::fprintf(stderr, "usage: psd_save_process layered|flat PATH [SIDE]\n");
    return 2;
  }
  const bool layered = std::strcmp(argv[1], "layered") == 0;
  const char* path = argv[2];
  const int side = argc == 4 ? std::atoi(argv[3]) : 4096;
  if (side <= 0) return 2;
  Image a(side, 1);
  Image* b = layered ? new Image(side, 2) : nullptr;
  Image* c = layered ? new Image(side, 3) : nullptr;
  Image* merged = layered ? new Image(side, 4) : nullptr;
  const auto start = std::chrono::steady_clock::now();
  int result;
  if (layered) {
    ABitMap* layers[] = {&a.b, &b->b, &c->b};
    result = SavePSDMultiLayered(path, layers, 3, &merged->b, nullptr, 0);
  } else {
    result = a.b.SavePSD(path, true, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  delete b;
  delete c;
  delete merged;
  struct stat st {};
  if (result != 0 || stat(path, &st) != 0) {
    std::fprintf(stderr, "psd_save_process: the save of %s failed\n", path);
    return 1;
  }
  std::printf("psd_save job_s=%.6f bytes=%lld\n", seconds, static_cast<long long>(st.st_size));
  return 0;
}
