// One save per process, timed inside it, for whole-process comparisons of
// what a durable save costs (scripts and figures in docs/robustness.md):
//   save_times floor BYTES TARGET [--no-sync]
//       the bare write of BYTES bytes to a new file beside TARGET, then
//       fsync, rename over TARGET and fsync of the folder: what any durable
//       save of that many bytes costs; --no-sync leaves out both syncs
//   save_times save BYTES TARGET     SaveToFile of BYTES bytes
//   save_times psd TARGET            ABitMap::SavePSD of a 4096 x 4096 image
//   save_times layered TARGET        SavePSDMultiLayered of 3 such layers
//                                    and a merged image
// Prints "NAME seconds=S bytes=N" for the timed part only; the buffers and
// images are made and touched before the clock starts. Links the plug-in
// library, so LD_LIBRARY_PATH can pick another build of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/bitmap/BitMap.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 4096;

int Usage() {
  std::fprintf(stderr,
               "usage: save_times floor BYTES TARGET [--no-sync] | save BYTES TARGET | psd TARGET | "
               "layered TARGET\n");
  return 2;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done <= 0) return false;
    p += done;
    n -= size_t(done);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool Floor(const std::vector<char>& bytes, const std::string& target, bool durable) {
  const std::string temp = target + ".floor";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || !WriteAll(fd, bytes.data(), bytes.size()) || (durable && ::fsync(fd) != 0)) return false;
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) return false;
  if (!durable) return true;
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = folder >= 0 && ::fsync(folder) == 0;
  if (folder >= 0) ::close(folder);
  return synced;
}

// Smooth areas and noise, as a painted texture has.
void Paint(ABitMap& b, unsigned seed) {
  b.Reset();
  b.Allocate(kSide, kSide, 32);
  auto* p = static_cast<uint8_t*>(b.pixels);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x, p += 4) {
      state = state * 1664525u + 1013904223u;
      const bool flat = ((x >> 6) + (y >> 6)) % 2 == 0;
      const auto noise = uint8_t(state >> 24);
      p[0] = 255;
      p[1] = flat ? uint8_t(y >> 4) : noise;
      p[2] = flat ? uint8_t(x >> 4) : uint8_t(noise ^ 0x5A);
      p[3] = flat ? 128 : uint8_t(noise + x);
    }
  }
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  bool ok = false;
  double seconds = 0;
  std::string target;
  if (mode == "floor" || mode == "save") {
    if (argc < 4) return Usage();
    const long long bytes = std::atoll(argv[2]);
    target = argv[3];
    const bool durable = !(argc == 5 && std::strcmp(argv[4], "--no-sync") == 0);
    if (bytes <= 0 || (mode == "save" && bytes > INT32_MAX)) return Usage();
    std::vector<char> data(static_cast<size_t>(bytes));
    for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 23);
    const auto start = Clock::now();
    ok = mode == "floor" ? Floor(data, target, durable) : SaveToFile(target.c_str(), data.data(), int(bytes)) == 0;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } else if (mode == "psd" || mode == "layered") {
    target = argv[2];
    ABitMap images[4];
    const int count = mode == "psd" ? 1 : 4;
    for (int i = 0; i < count; ++i) Paint(images[i], unsigned(i + 1));
    const auto start = Clock::now();
    if (mode == "psd") {
      ok = images[0].SavePSD(target.c_str(), true, 0) == 0;
    } else {
      ABitMap* layers[] = {&images[0], &images[1], &images[2]};
      ok = SavePSDMultiLayered(target.c_str(), layers, 3, &images[3], nullptr, 0) == 0;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int i = 0; i < count; ++i) images[i].Free();
  } else {
    return Usage();
  }
  if (!ok) {
    std::fprintf(stderr, "save_times: %s of %s failed\n", mode.c_str(), target.c_str());
    return 1;
  }
  std::printf("%s seconds=%.6f bytes=%lld\n", mode.c_str(), seconds, static_cast<long long>(SizeOf(target)));
  return 0;
}
