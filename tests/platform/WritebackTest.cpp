// A replacement file starts the writeback of what is written on a thread of
// its own, never on the writing thread, unless QOBJ_THREADS=1 leaves it no
// other; the ranges follow one another from the file's start.
// The program defines sync_file_range itself, in front of the C library's,
// and notes the calling thread of each call while a test listens.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/FileReplacement_internal.h"

namespace {

struct Call {
  pid_t thread;
  off64_t from, bytes;
};

std::mutex gLock;
bool gListening = false;
std::vector<Call> gCalls;

pid_t ThisThread() { return pid_t(::syscall(SYS_gettid)); }

}  // namespace

extern "C" int sync_file_range(int fd, off64_t from, off64_t bytes, unsigned int flags) {
  static const auto real = reinterpret_cast<int (*)(int, off64_t, off64_t, unsigned int)>(
      ::dlsym(RTLD_NEXT, "sync_file_range"));
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (gListening) gCalls.push_back({ThisThread(), from, bytes});
  }
  return real(fd, from, bytes, flags);
}

namespace {

class Writeback : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("QOBJ_THREADS"); }

  // The calls made while a file of 9 MB is written in pieces of `piece`
  // bytes and committed; with `settle`, the commit waits (a few seconds at
  // most) until the writeback of every byte was started.
  std::vector<Call> Save(size_t piece, bool settle = false) {
    qobj::platform::FileReplacement file;
    EXPECT_TRUE(file.Open(dir_.file("out.bin").c_str()));
    const std::string bytes(kBytes, 'x');
    {
      std::lock_guard<std::mutex> hold(gLock);
      gCalls.clear();
      gListening = true;
    }
    for (size_t at = 0; at < kBytes; at += piece) {
      EXPECT_TRUE(file.Write(bytes.data() + at, std::min(piece, kBytes - at)));
    }
    for (int wait = 0; settle && wait < 500; ++wait) {
      {
        std::lock_guard<std::mutex> hold(gLock);
        if (!gCalls.empty() && gCalls.back().from + gCalls.back().bytes >= off64_t(kBytes)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(file.Commit(true));
    std::lock_guard<std::mutex> hold(gLock);
    gListening = false;
    return gCalls;
  }

  static constexpr size_t kBytes = size_t(9) << 20;
  qobj::test::TempDir dir_;
};

// Each call starts where the one before ended, within what was written.
// What the thread was not yet handed when the commit came is left to the
// sync, so only one writing thread is sure to have started every megabyte.
off64_t Covered(const std::vector<Call>& calls) {
  off64_t end = 0;
  for (const Call& c : calls) {
    EXPECT_EQ(c.from, end);
    end = c.from + c.bytes;
  }
  EXPECT_LE(end, off64_t(9) << 20);
  return end;
}

TEST_F(Writeback, StartsOffTheWritingThread) {
  if (std::getenv("QOBJ_THREADS") != nullptr) GTEST_SKIP() << "QOBJ_THREADS is set";
  for (const size_t piece : {size_t(4096), size_t(1) << 20, kBytes}) {
    SCOPED_TRACE(piece);
    const std::vector<Call> calls = Save(piece);
    for (const Call& c : calls) EXPECT_NE(c.thread, ThisThread());
    Covered(calls);
  }
  // Given the time, the thread starts all it is handed.
  const std::vector<Call> calls = Save(size_t(1) << 20, true);
  for (const Call& c : calls) EXPECT_NE(c.thread, ThisThread());
  EXPECT_EQ(Covered(calls), off64_t(9) << 20);
}

TEST_F(Writeback, OnOneThreadItStartsOnTheWritingThread) {
  ::setenv("QOBJ_THREADS", "1", 1);
  const std::vector<Call> calls = Save(size_t(1) << 20);
  ASSERT_EQ(calls.size(), 9u);
  for (const Call& c : calls) EXPECT_EQ(c.thread, ThisThread());
  EXPECT_EQ(Covered(calls), off64_t(9) << 20);
}

}  // namespace
