// The worker pool: loops back to back on threads started once, every task
// of every loop run exactly once, whatever the number of threads and tasks;
// and the threads under it, which leave nothing of theirs in the process
// (no malloc arena, no stack) and none of its signals to be handled.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "ChildProcess.h"
#include "MallocArenas.h"
#include "SignalMasks.h"
#include "Sanitizers.h"
#include "platform/Workers_internal.h"

namespace {

using qobj::platform::WorkerPool;
using qobj::test::MallocArenas;
using qobj::test::CurrentMask;
using qobj::test::SameMask;

TEST(WorkerPool, EveryTaskOfEveryLoopRunsOnce) {
  for (unsigned threads : {0u, 1u, 2u, 8u}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> runs(300);
    for (size_t loop = 0; loop < 200; ++loop) {
      const size_t count = (loop * 37) % 301;
      for (auto& r : runs) r.store(0);
      pool.run(count, [&](size_t k) { runs[k].fetch_add(1); });
      for (size_t k = 0; k < runs.size(); ++k) {
        ASSERT_EQ(runs[k].load(), k < count ? 1 : 0) << threads << " threads, loop " << loop << ", task " << k;
      }
    }
  }
}

TEST(WorkerPool, PoolWithoutLoopsJoinsItsThreads) {
  for (int i = 0; i < 20; ++i) WorkerPool pool(4);
}

long MappedKB() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A child process is the only way to see arenas afresh: the parent's
// threads may have made some that a new thread would take over unseen.
TEST(ThreadGroup, WorkersMakeNoMallocArena) {
  if (qobj::test::kAddressSanitized || qobj::test::kThreadSanitized)
    GTEST_SKIP() << "the sanitizer's allocator has no malloc arenas";
  if (MallocArenas() < 0) GTEST_SKIP() << "not glibc: no malloc_info";
  const auto status = qobj::test::InChildWithin(60, [] {
    const int before = MallocArenas();
    std::atomic<size_t> sum{0};
    for (int round = 0; round < 5; ++round) {
      qobj::platform::ParallelFor(64, 8, [&](size_t k) { sum.fetch_add(k); });
      WorkerPool pool(8);
      for (int loop = 0; loop < 10; ++loop) pool.run(64, [&](size_t k) { sum.fetch_add(k); });
    }
    if (sum.load() != 55 * 2016) return 1;
    if (MallocArenas() != before) return 2;
    // The count does show a worker that allocates.
    qobj::platform::ThreadGroup group(1);
    const auto allocate = [] {
      void* volatile block = std::malloc(64);
      std::free(block);
    };
    if (!group.start(allocate)) return 3;
    group.join();
    return MallocArenas() > before ? 0 : 4;
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << "1: a task was lost, 2: a worker made an arena, 3: no thread, 4: the count sees no arena";
}

TEST(ThreadGroup, StacksAreUnmappedWhenJoined) {
  if (qobj::test::UnderEmulator())
    GTEST_SKIP() << "the emulator keeps memory of its own for every mapping and thread the program ends";
  if (qobj::test::kThreadSanitized) GTEST_SKIP() << "ThreadSanitizer keeps memory of its own for every thread";
  const long before = MappedKB();
  for (int round = 0; round < 10; ++round) {
    WorkerPool pool(16);
    pool.run(100, [](size_t) {});
  }
  const long after = MappedKB();
  EXPECT_LE(after, before + 1024) << "before " << before << " kB, after " << after << " kB";
}

// A full group, or a system that refuses the stacks, leaves the work to
// the calling thread.
TEST(ThreadGroup, WorkIsDoneWhenNoThreadStarts) {
  qobj::platform::ThreadGroup one(1);
  const auto idle = [] {};
  EXPECT_TRUE(one.start(idle));
  EXPECT_FALSE(one.start(idle));
  EXPECT_EQ(one.started(), 1u);
  one.join();
  EXPECT_EQ(one.started(), 0u);

  if (qobj::test::kAddressSanitized || qobj::test::kThreadSanitized)
    GTEST_SKIP() << "the sanitizer's shadow maps address space of its own";
  if (qobj::test::UnderEmulator()) GTEST_SKIP() << "the emulator does not apply RLIMIT_AS";
  const auto status = qobj::test::InChildWithin(60, [] {
    const rlim_t limit = rlim_t(MappedKB()) * 1024 + qobj::platform::WorkerStackBytes() / 2;
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) return 10;
    const pid_t caller = pid_t(::syscall(SYS_gettid));
    std::atomic<int> done{0}, elsewhere{0};
    qobj::platform::ParallelFor(100, 8, [&](size_t) {
      done.fetch_add(1);
      if (pid_t(::syscall(SYS_gettid)) != caller) elsewhere.fetch_add(1);
    });
    if (done.load() != 100) return 1;
    return elsewhere.load() == 0 ? 0 : 2;
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << "1: tasks were lost, 2: a thread started beyond the limit";
}

struct SignalCase {
  int signal;
  bool blocked;  // on a worker
};

const SignalCase kSignalCases[] = {
    {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},   {SIGQUIT, true},  {SIGUSR1, true},
    {SIGUSR2, true}, {SIGCHLD, true},  {SIGALRM, true},  {SIGPIPE, true},  {SIGWINCH, true},
    {SIGPROF, true}, {SIGIO, true},    {SIGABRT, true},  {SIGRTMIN, true}, {SIGRTMAX, true},
    {SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false}, {SIGILL, false},  {SIGTRAP, false},
    {SIGSYS, false},
};

TEST(ThreadGroup, WorkersBlockAsynchronousSignalsAndTheCallerKeepsItsMask) {
  // The caller's mask, with one signal of its own blocked, is what it
  // finds after the loop.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, SIGUSR2);
  sigset_t saved;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &own, &saved), 0);
  const sigset_t caller = CurrentMask();
  const pid_t callerTid = pid_t(::syscall(SYS_gettid));
  std::mutex mutex;
  std::vector<sigset_t> masks;
  masks.reserve(64);
  qobj::platform::ParallelFor(64, 4, [&](size_t) {
    // Long enough for the workers to take some.
    ::usleep(200);
    if (pid_t(::syscall(SYS_gettid)) == callerTid) return;
    const sigset_t mask = CurrentMask();
    std::lock_guard<std::mutex> lock(mutex);
    if (masks.size() < masks.capacity()) masks.push_back(mask);
  });
  const sigset_t after = CurrentMask();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  EXPECT_TRUE(SameMask(caller, after));
  if (masks.empty()) GTEST_SKIP() << "no worker took a task";
  for (const sigset_t& mask : masks) {
    for (const SignalCase& c : kSignalCases) {
      // The emulator keeps the last real-time signal for itself.
      if (c.signal == SIGRTMAX && qobj::test::UnderEmulator()) continue;
      SCOPED_TRACE(strsignal(c.signal));
      EXPECT_EQ(sigismember(&mask, c.signal) == 1, c.blocked);
    }
  }
}

// What the workers touch of their stacks leaves a wide margin: the
// deepest task of the library is measured where it runs (the reader's,
// the writer's and the scaler's tests), this one only shows the figure
// is taken.
TEST(ThreadGroup, StackUseIsMeasuredAtJoin) {
  qobj::platform::ThreadGroup group(1);
  const auto deep = [] {
    volatile char frame[64 << 10];
    for (size_t i = 0; i < sizeof frame; i += 512) frame[i] = char(i);
  };
  ASSERT_TRUE(group.start(deep));
  group.join();
  EXPECT_GE(qobj::platform::WorkerStackPeak(), size_t(64) << 10);
  EXPECT_LT(qobj::platform::WorkerStackPeak(), qobj::platform::WorkerStackBytes());
}

}  // namespace
