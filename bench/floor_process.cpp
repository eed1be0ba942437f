// The work of a command that no implementation can avoid, in a fresh
// process, for the floor comparison of scripts/bench_floor.py:
//   floor_process read FILE VECTORS FACES LIST_ENTRIES
//       the file's bytes read with pread (from the page cache, where the
//       script leaves the file) and a model's records mapped and first
//       touched, 16 bytes a vector, 1104 a face and 4 a group's or a
//       material's list entry, each thread a slice of both; the threads
//       are the usable CPUs, capped by QOBJ_THREADS as the read's are.
//       Then the mapping is given back.
//   floor_process write BYTES PATH [sync]
//       one write(2) of BYTES bytes (made before the clock starts) to a
//       new file beside PATH, put in place with rename(2); with "sync"
//       the file's data is synced before the rename and the folder after.
// Prints one line: the time of that work in seconds (job_s) and, for a
// read, that of giving the mapping back (free_s).
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr uint64_t kVectorBytes = 16, kFaceBytes = 1104, kListEntryBytes = 4;
constexpr size_t kPage = 4096;
constexpr size_t kReadPiece = size_t(4) << 20;

unsigned Threads() {
  cpu_set_t set;
  unsigned threads = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) threads = unsigned(std::max(1, CPU_COUNT(&set)));
  if (const char* setting = std::getenv("QOBJ_THREADS")) {
    const long cap = std::strtol(setting, nullptr, 10);
    if (cap > 0) threads = std::min(threads, unsigned(cap));
  }
  return threads;
}

void* Map(size_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  madvise(at, bytes, MADV_HUGEPAGE);
  return at;
}

int Read(const char* path, uint64_t vectors, uint64_t faces, uint64_t entries) {
  const int fd = open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::fprintf(stderr, "floor_process: cannot open %s\n", path);
    return 1;
  }
  const size_t fileBytes = size_t(st.st_size);
  const size_t modelBytes = std::max<uint64_t>(
      kPage, vectors * kVectorBytes + faces * kFaceBytes + entries * kListEntryBytes);
  const unsigned threads = Threads();
  const auto start = Clock::now();
  auto* model = static_cast<volatile char*>(Map(modelBytes));
  if (model == nullptr) return 1;
  std::vector<std::thread> workers;
  std::vector<size_t> read(threads, 0);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<char> piece(kReadPiece);
      const size_t end = fileBytes * (t + 1) / threads;
      for (size_t at = fileBytes * t / threads; at < end;) {
        const ssize_t n = pread(fd, piece.data(), std::min(kReadPiece, end - at), off_t(at));
        if (n <= 0) break;
        at += size_t(n);
        read[t] += size_t(n);
      }
      const size_t last = modelBytes * (t + 1) / threads;
      for (size_t at = modelBytes * t / threads; at < last; at += kPage) model[at] = 1;
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds = Since(start);
  const auto freeing = Clock::now();
  munmap(const_cast<char*>(model), modelBytes);
  const double freeSeconds = Since(freeing);
  close(fd);
  size_t total = 0;
  for (size_t n : read) total += n;
  if (total != fileBytes) {
    std::fprintf(stderr, "floor_process: read %zu of the %zu bytes of %s\n", total, fileBytes, path);
    return 1;
  }
  std::printf("floor read job_s=%.6f free_s=%.6f threads=%u file_MB=%.1f model_MB=%.1f\n", seconds,
              freeSeconds, threads, double(fileBytes) / 1e6, double(modelBytes) / 1e6);
  return 0;
}

int Write(uint64_t bytes, const std::string& path, bool sync) {
  auto* data = static_cast<char*>(Map(std::max<uint64_t>(bytes, 1)));
  if (data == nullptr) return 1;
  std::memset(data, 'x', bytes);
  const std::string temporary = path + ".floor";
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const auto start = Clock::now();
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "floor_process: cannot create %s\n", temporary.c_str());
    return 1;
  }
  // One call, which the kernel may end early above 2 GB.
  for (uint64_t at = 0; at < bytes;) {
    const ssize_t n = write(fd, data + at, bytes - at);
    if (n <= 0) return 1;
    at += uint64_t(n);
  }
  if (sync && fdatasync(fd) != 0) return 1;
  if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) return 1;
  if (sync) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return 1;
    close(dir);
  }
  const double seconds = Since(start);
  munmap(data, std::max<uint64_t>(bytes, 1));
  std::printf("floor write job_s=%.6f bytes=%llu sync=%d\n", seconds, static_cast<unsigned long long>(bytes),
              sync ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "read") == 0) {
    return Read(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10),
                std::strtoull(argv[5], nullptr, 10));
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "write") == 0 &&
      (argc == 4 || std::strcmp(argv[4], "sync") == 0)) {
    return Write(std::strtoull(argv[2], nullptr, 10), argv[3], argc == 5);
  }
  std::fprintf(stderr, "usage: floor_process read FILE VECTORS FACES LIST_ENTRIES | write BYTES PATH [sync]\n");
  return 2;
}
