// Inputs that the record layout makes huge (a 4 MB file of one-corner
// faces is over a gigabyte of face records) must fail cleanly when memory
// runs out: the failure result, no model left, the process alive. The
// loads run in a child under an address-space limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "CommandCall.h"
#include "OwnedBitMap.h"
#include "Sanitizers.h"
#include "TempDir.h"
#include "commands/LeanOBJ.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJModel.h"
#include "obj/OBJVectorArray.h"
#include "platform/Memory.h"
#include "platform/MemoryBudget_internal.h"

using qobj::test::TempDir;

namespace {

constexpr bool kSanitized = qobj::test::kAddressSanitized;

constexpr size_t kFileBytes = size_t(4) << 20;
// Room above what the process already maps: far more than the text of a
// file, far less than its face records.
constexpr size_t kHeadroom = size_t(256) << 20;

struct HugeCase {
  const char* name;
  const char* head;  // the vertices the faces use
  const char* line;  // repeated to kFileBytes
};

const HugeCase kHugeCases[] = {
    {"one-corner faces", "v 0 0 0\n", "f 1\n"},
    {"triangles", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n"},
    {"corners with texture and normal", "v 0 0 0\nvt 0 0\nvn 0 0 1\n", "f 1/1/1\n"},
};

size_t MappedBytes() {
  size_t pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * size_t(::sysconf(_SC_PAGESIZE));
}

// The exit code of the child: 0 when both loads failed cleanly.
int LoadUnderLimit(const std::string& path, const std::string& small) {
  const rlim_t limit = MappedBytes() + kHeadroom;
  const rlimit rl{limit, limit};
  if (::setrlimit(RLIMIT_AS, &rl) != 0) return 10;
  char error[256] = {};
  if (qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, error, sizeof error) != -1) return 11;
  if (gOBJModel != nullptr) return 12;
  if (error[0] == '\0') return 16;
  // A loaded model stays as it was when the positions cannot be read.
  if (qobj::test::CallCommand(LoadOBJFile, small.c_str()) != 1) return 13;
  if (qobj::test::CallCommand(ReplaceOBJVertices, path.c_str()) != -2) return 14;
  if (qobj::test::CallCommand(GetOBJInfo, "vertexCount") != 3) return 15;
  return 0;
}

TEST(MemoryLimit, HugeFaceInputsFailCleanly) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer maps terabytes of shadow memory: no address-space limit fits";
  if (qobj::test::UnderEmulator()) GTEST_SKIP() << "the emulator does not apply RLIMIT_AS to the program it runs";
  TempDir dir;
  const std::string small = dir.write("small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng g\nf 1 2 3\n");
  for (const HugeCase& c : kHugeCases) {
    SCOPED_TRACE(c.name);
    std::string text = c.head;
    const std::string line = c.line;
    text.reserve(kFileBytes + line.size());
    while (text.size() < kFileBytes) text += line;
    const std::string path = dir.write("huge.obj", text);
    text.clear();
    text.shrink_to_fit();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(120);
      _exit(LoadUnderLimit(path, small));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << strsignal(WTERMSIG(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Files of tens of MB whose face records outgrow a 32-bit address space
// (8 million one-corner faces are about 17 GB of records): the sizes of a
// round's blocks must be refused, not wrapped, on every thread count. A
// 64-bit build is given the room a 32-bit process has. The read on one
// thread takes block after block until one does not fit, so it is given
// a gigabyte on every width: the refusal is the same, at a third of the
// pages.
constexpr size_t kAddressSpaceFileBytes = size_t(32) << 20;

const HugeCase kAddressSpaceCases[] = {
    {"8 million one-corner faces", "v 0 0 0\n", "f 1\n"},
    {"4 million triangles", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n"},
};

// The exit code of the child: 0 when the load and the replacement were
// refused cleanly and the small model stayed as it was.
int LoadInA32BitAddressSpace(const std::string& path, const std::string& small, bool oneThread) {
  if (sizeof(void*) == 8 || oneThread) {
    const rlim_t limit = MappedBytes() + (rlim_t(oneThread ? 1 : 3) << 30);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) return 10;
  }
  char error[256] = {};
  if (qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, error, sizeof error) != -1) return 11;
  if (gOBJModel != nullptr) return 12;
  if (std::string(error).rfind("Out of memory at (", 0) != 0) return 16;
  if (qobj::test::CallCommand(LoadOBJFile, small.c_str()) != 1) return 13;
  if (qobj::test::CallCommand(ReplaceOBJVertices, path.c_str()) != -2) return 14;
  if (qobj::test::CallCommand(GetOBJInfo, "vertexCount") != 3) return 15;
  return 0;
}

TEST(MemoryLimit, RecordsBeyondA32BitAddressSpaceAreRefusedOnEveryThreadCount) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer maps terabytes of shadow memory: no address-space limit fits";
  if (sizeof(void*) == 8 && qobj::test::UnderEmulator()) {
    GTEST_SKIP() << "the emulator does not apply RLIMIT_AS to the program it runs";
  }
  TempDir dir;
  const std::string small = dir.write("small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng g\nf 1 2 3\n");
  for (const HugeCase& c : kAddressSpaceCases) {
    std::string text = c.head;
    const std::string line = c.line;
    text.reserve(kAddressSpaceFileBytes + line.size());
    while (text.size() < kAddressSpaceFileBytes) text += line;
    const std::string path = dir.write("huge.obj", text);
    text.clear();
    text.shrink_to_fit();
    for (const char* threads : {static_cast<const char*>(nullptr), "1"}) {
      SCOPED_TRACE(std::string(c.name) + (threads == nullptr ? ", all CPUs" : ", one thread"));
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::alarm(120);
        if (threads != nullptr) {
          ::setenv("QOBJ_THREADS", threads, 1);
        } else {
          ::unsetenv("QOBJ_THREADS");
        }
        _exit(LoadInA32BitAddressSpace(path, small, threads != nullptr));
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status)) << "killed by " << strsignal(WTERMSIG(status));
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }
    }
  }
}

}  // namespace

// QOBJ_MEMORY_LIMIT and the machine's own limits: every large allocation is
// admitted first, and one that would not fit fails at once, cleanly.
namespace {

constexpr uint64_t kMB = uint64_t(1) << 20;

// QOBJ_MEMORY_LIMIT for the length of a scope.
class ScopedLimit {
 public:
  explicit ScopedLimit(const std::string& size) { set(size); }
  explicit ScopedLimit(uint64_t bytes) { set(std::to_string(bytes)); }
  ~ScopedLimit() { ::unsetenv("QOBJ_MEMORY_LIMIT"); }
  void set(const std::string& size) { ::setenv("QOBJ_MEMORY_LIMIT", size.c_str(), 1); }
  void set(uint64_t bytes) { set(std::to_string(bytes)); }
};

std::string Repeated(const std::string& head, const std::string& line, size_t bytes) {
  std::string text = head;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) text += line;
  return text;
}

// Three positions and 480 KB of triangles on them: read line by line, and
// 70 MB of face records.
std::string FacesText() { return Repeated("v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n", 480 << 10); }
// 2 MB of positions: read on worker threads, 4 MB of vectors.
std::string VerticesText() { return Repeated("", "v 1.5 2.5 3.5\n", 2 << 20); }

struct LoadCase {
  const char* name;
  std::string (*text)();
  const char* threads;  // QOBJ_THREADS, or null
  const char* limit;    // too small
  const char* message;  // the start of the error text
};

const LoadCase kLoadCases[] = {
    {"line by line", FacesText, nullptr, "16M", "Out of memory at (f 1 2 3) in "},
    {"on worker threads", VerticesText, nullptr, "1M", "Out of memory at (v 1.5 2.5 3.5) in "},
    {"a large file on one thread", VerticesText, "1", "1M", "Out of memory at (v 1.5 2.5 3.5) in "},
};

TEST(MemoryLimit, LoadFailsAtOnceAndTheNextLoadUnderALargerLimitSucceeds) {
  TempDir dir;
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("model.obj", c.text());
    if (c.threads != nullptr) ::setenv("QOBJ_THREADS", c.threads, 1);
    const uint64_t held = qobj::platform::HeldBytes();
    {
      ScopedLimit limit(c.limit);
      char error[512] = {};
      EXPECT_EQ(qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, error, sizeof error), -1);
      EXPECT_EQ(std::string(error), c.message + path + "\n");
      EXPECT_EQ(gOBJModel, nullptr);
      EXPECT_EQ(qobj::platform::HeldBytes(), held);
      limit.set("1G");
      EXPECT_GE(qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, error, sizeof error), 0) << error;
      EXPECT_NE(gOBJModel, nullptr);
    }
    qobj::test::CallCommand(FreeOBJModel);
    EXPECT_EQ(qobj::platform::HeldBytes(), held);
    ::unsetenv("QOBJ_THREADS");
  }
}

TEST(MemoryLimit, ReplaceKeepsTheModelAndSucceedsUnderALargerLimit) {
  TempDir dir;
  const std::string small = dir.write("small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng g\nf 1 2 3\n");
  const std::string positions = dir.write("positions.obj", FacesText());
  ASSERT_EQ(qobj::test::CallCommand(LoadOBJFile, small.c_str()), 1);
  const uint64_t held = qobj::platform::HeldBytes();
  {
    ScopedLimit limit(held + 16 * kMB);
    EXPECT_EQ(qobj::test::CallCommand(ReplaceOBJVertices, positions.c_str()), -2);
    EXPECT_EQ(qobj::platform::HeldBytes(), held);
    ASSERT_NE(gOBJModel, nullptr);
    EXPECT_EQ(qobj::test::CallCommand(GetOBJInfo, "vertexCount"), 3);
    EXPECT_EQ((*gOBJModel->_vertices)[1].x, 1.0f);
    limit.set("1G");
    EXPECT_EQ(qobj::test::CallCommand(ReplaceOBJVertices, positions.c_str()), 0);
  }
  qobj::test::CallCommand(FreeOBJModel);
}

TEST(MemoryLimit, ExtractGroupGivesNullAndSucceedsUnderALargerLimit) {
  TempDir dir;
  // One group whose span is every position: the extracted model needs
  // them all.
  const std::string path = dir.write("span.obj", VerticesText() + "g wide\nf 1 2 -1\n");
  const uint64_t before = qobj::platform::HeldBytes();
  ASSERT_EQ(qobj::test::CallCommand(LoadOBJFile, path.c_str()), 1);
  const uint64_t held = qobj::platform::HeldBytes();
  {
    ScopedLimit limit(held + 1 * kMB);
    EXPECT_EQ(gOBJModel->ExtractGroup(0), nullptr);
    EXPECT_EQ(qobj::platform::HeldBytes(), held);
    limit.set(held + 64 * kMB);
    std::unique_ptr<WavefrontOBJ::OBJModel> part(gOBJModel->ExtractGroup(0));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->_vertices->_count, gOBJModel->_vertices->_count);
  }
  qobj::test::CallCommand(FreeOBJModel);
  EXPECT_EQ(qobj::platform::HeldBytes(), before);
}

TEST(MemoryLimit, ScaleWritesNothingAndSucceedsUnderALargerLimit) {
  TempDir dir;
  const std::string input = dir.write("in.obj", VerticesText());
  const std::string output = dir.write("out.obj", "old\n");
  const std::string fresh = dir.file("fresh.obj");
  {
    ScopedLimit limit("512K");
    EXPECT_EQ(qobj::test::CallWithPath(ScaleOBJModel, input.c_str(), 2, output.c_str()), -1);
    EXPECT_EQ(qobj::test::ReadFile(output), "old\n");
    EXPECT_EQ(qobj::test::CallWithPath(ScaleOBJModel, input.c_str(), 2, fresh.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(inOBJ.empty());
    limit.set("1G");
    EXPECT_EQ(qobj::test::CallWithPath(ScaleOBJModel, input.c_str(), 2, output.c_str()), 0);
    EXPECT_EQ(qobj::test::ReadFile(output).rfind("# Resized by", 0), 0u);
  }
}

TEST(MemoryLimit, BitmapAndPSDBuffersFailAndSucceedUnderALargerLimit) {
  TempDir dir;
  const uint64_t held = qobj::platform::HeldBytes();
  qobj::test::OwnedBitMap bitmap;
  {
    ScopedLimit limit(held + 8 * kMB);
    EXPECT_EQ(bitmap->Allocate(2048, 2048, 32), nullptr);
    EXPECT_EQ(gMemAllocationFailed, 1);
    limit.set(held + 20 * kMB);
    ASSERT_NE(bitmap->Allocate(2048, 2048, 32), nullptr);
    std::memset(bitmap->pixels, 0x7f, size_t(2048) * 2048 * 4);
    // The file image is as large as the pixels again.
    const std::string psd = dir.file("image.psd");
    EXPECT_EQ(bitmap->SavePSD(psd.c_str(), true, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(psd));
    limit.set(held + 64 * kMB);
    EXPECT_EQ(bitmap->SavePSD(psd.c_str(), true, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(psd));
  }
}

// A file may start far denser than it goes on: a mesh, then a point cloud,
// as scan and photogrammetry exports write them. What its start foretells
// of the whole decides nothing on its own: the read on worker threads and
// the read on one thread take and refuse the same files.
std::string MeshThenCloud(const std::string& rest, size_t restBytes) {
  // 64 KB of triangles, 9 MB of face records, then the rest.
  std::string text = Repeated("v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n", 64 << 10);
  return Repeated(text, rest, text.size() + restBytes);
}

struct DenseStartCase {
  const char* name;
  std::string text;
  bool fits;  // under the limit below
};

TEST(MemoryLimit, ADenseStartIsNoReasonToRefuse) {
  TempDir dir;
  const DenseStartCase cases[] = {
      // 8 MB of positions, 9 MB of vectors: a 20 MB model, a forecast of 1.1 GB.
      {"a point cloud after the mesh", MeshThenCloud("v 1.5 2.5 3.5\n", 8 << 20), true},
      {"comments after the mesh", MeshThenCloud("# scanned\n", 8 << 20), true},
      // 2 MB more triangles: 300 MB of face records.
      {"more faces after the mesh", MeshThenCloud("f 3 2 1\n", 2 << 20), false},
  };
  for (const DenseStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("model.obj", c.text);
    for (const char* threads : {"1", ""}) {
      SCOPED_TRACE(std::string("QOBJ_THREADS=") + threads);
      ::setenv("QOBJ_THREADS", threads, 1);
      const uint64_t held = qobj::platform::HeldBytes();
      {
        // The read's window and the model's arrays, with room to spare.
        ScopedLimit limit("128M");
        char error[512] = {};
        const float result = qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, error, sizeof error);
        if (c.fits) {
          EXPECT_GE(result, 0) << error;
          EXPECT_NE(gOBJModel, nullptr);
        } else {
          EXPECT_EQ(result, -1);
          EXPECT_EQ(std::string(error).rfind("Out of memory at (", 0), 0u) << error;
          EXPECT_EQ(gOBJModel, nullptr);
        }
      }
      qobj::test::CallCommand(FreeOBJModel);
      EXPECT_EQ(qobj::platform::HeldBytes(), held);
    }
    ::unsetenv("QOBJ_THREADS");
  }
}

// A model far larger than the machine, without QOBJ_MEMORY_LIMIT: refused
// at its first round, long before it takes the memory. In a child that the
// kernel ends first should the check ever fail.
TEST(MemoryLimit, AModelLargerThanTheMachineIsRefusedEarly) {
  // 25 million triangles: 200 MB of text, 27 GB of face records.
  constexpr size_t kTriangles = 25'000'000;
  const std::string path = "larger_than_memory.obj";
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\n", out);
    const std::string block = Repeated("", "f 1 2 3\n", size_t(1) << 20);
    const size_t perBlock = block.size() / 8;
    for (size_t written = 0; written < kTriangles; written += perBlock) {
      std::fwrite(block.data(), 1, std::min(perBlock, kTriangles - written) * 8, out);
    }
    ASSERT_EQ(std::fclose(out), 0);
  }
  uint64_t memTotal = 0;
  {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    meminfo >> key >> memTotal;
    memTotal *= 1024;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(120);
    {
      std::ofstream adj("/proc/self/oom_score_adj");
      adj << 1000;
    }
    char error[256] = {};
    const auto start = std::chrono::steady_clock::now();
    const float result = qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, error, sizeof error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t peak = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    std::printf("refused in %.2f s, peak resident %.0f MB of %.0f MB\n", seconds, double(peak) / 1e6,
                double(memTotal) / 1e6);
    std::fflush(stdout);
    if (result != -1) _exit(1);
    if (std::string(error).rfind("Out of memory at (", 0) != 0) _exit(2);
    if (gOBJModel != nullptr) _exit(3);
    // Far below the machine's memory: a tenth of it at most.
    if (peak > memTotal / 10) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::remove(path.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
