// Inputs that the record layout makes huge (a 4 MB file of one-corner
// faces is over a gigabyte of face records) must fail cleanly when memory
// runs out: the failure result, no model left, the process alive. The
// loads run in a child under an address-space limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "CommandCall.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"

using qobj::test::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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

}  // namespace
