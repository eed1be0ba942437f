// The library's worker threads inside the host's process: the tasks of the
// parallel read, the writer and the scaler allocate and free nothing on
// them (a worker's first malloc or free gives it a malloc arena that
// outlives it); a storm of the host's signals during them lands on the
// host's thread alone and changes no result; and what the workers touch
// of their stacks leaves a wide margin.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MallocArenas.h"
#include "SignalMasks.h"
#include "CommandCall.h"
#include "Sanitizers.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJParallelRead_internal.h"
#include "platform/Workers_internal.h"

using qobj::test::CallCommand;
using qobj::test::CallWithPath;
using qobj::test::MallocArenas;
using qobj::test::CurrentMask;
using qobj::test::SameMask;
using qobj::test::ReadFile;
using qobj::test::TempDir;

namespace {

// A grid of quads in bands of groups with smoothing groups, 3.7 MB at side
// 200: rounds of the parallel read, a whole-model export laid out on
// workers, a scaling in several pieces.
std::string GridFile(int side) {
  std::string text;
  char line[160];
  for (int j = 0; j <= side; ++j)
    for (int i = 0; i <= side; ++i) {
      std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\nvt %.4f %.4f\n", i * 0.01, j * 0.01, (i * j % 7) * 0.01,
                    double(i) / side, double(j) / side);
      text += line;
    }
  text += "vn 0 0 1\n";
  for (int j = 0; j < side; ++j) {
    if (j % 25 == 0) text += "g band" + std::to_string(j / 25) + "\ns " + std::to_string(j / 25 + 1) + "\n";
    for (int i = 0; i < side; ++i) {
      const int a = j * (side + 1) + i + 1, b = a + 1, c = a + side + 2, d = a + side + 1;
      std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d);
      text += line;
    }
  }
  return text;
}

// Faces in objects of `facesPerObject`, each with a group or object line,
// a material and a smoothing group, over a strip of positions: at small
// objects, hundreds of state lines in every chunk of the parallel read.
std::string ObjectsFile(int objects, int facesPerObject, const char* library) {
  std::string text = std::string("mtllib ") + library + "\n";
  char line[96];
  const int columns = objects * facesPerObject + 1;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < columns; ++i) {
      std::snprintf(line, sizeof line, "v %d %d 0\nvn 0 0 1\n", i, row);
      text += line;
    }
  for (int o = 0; o < objects; ++o) {
    text += (o % 2 ? "o part" : "g part") + std::to_string(o) + "\nusemtl m" + std::to_string(o % 3) + "\ns " +
            std::to_string(o % 40 + 1) + "\n";
    for (int f = 0; f < facesPerObject; ++f) {
      const int a = o * facesPerObject + f + 1;
      std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d\n", a, a, a + 1, a + 1, a + columns, a + columns);
      text += line;
    }
  }
  return text;
}

// Positions alone, 3 MB.
std::string VectorsFile() {
  std::string text;
  char line[64];
  for (int i = 0; i < 100000; ++i) {
    text.append(line, size_t(std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\n", i * 0.001, i * 0.002, -i * 0.003)));
  }
  return text;
}

// Faces of many corners, on lines of several hundred characters.
std::string WideFacesFile() {
  std::string text;
  char line[64];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(line, sizeof line, "v %d %d 0\n", i % 20, i / 20);
    text += line;
  }
  for (int f = 0; f < 8000; ++f) {
    text += "f";
    for (int c = 0; c < 60; ++c) text += " " + std::to_string((f + c) % 200 + 1);
    text += "\n";
  }
  return text;
}

TEST(WorkerThreads, TasksOfEveryCommandMakeNoMallocArena) {
  if (qobj::test::kAddressSanitized || qobj::test::kThreadSanitized)
    GTEST_SKIP() << "the sanitizer's allocator has no malloc arenas";
  if (MallocArenas() < 0) GTEST_SKIP() << "not glibc: no malloc_info";
  TempDir dir;
  dir.write("parts.mtl", "newmtl m0\nKd 1 0 0\nnewmtl m1\nKd 0 1 0\nnewmtl m2\nKd 0 0 1\n");
  const std::vector<std::string> files = {
      dir.write("grid.obj", GridFile(200)),
      dir.write("objects.obj", ObjectsFile(6000, 10, "parts.mtl")),
      dir.write("large_objects.obj", ObjectsFile(40, 1500, "parts.mtl")),
      dir.write("wide_faces.obj", WideFacesFile()),
      dir.write("vectors.obj", VectorsFile()),
      // A face past the positions at the end: the read starts again on one thread.
      dir.write("late_error.obj", GridFile(200) + "f 1 2 999999999\n"),
  };
  const std::string out = dir.file("out.obj");
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k]);
    const auto status = qobj::test::InChildWithin(120, [&] {
      ::unsetenv("QOBJ_THREADS");
      const int before = MallocArenas();
      const std::string& file = files[k];
      const bool loads = file.find("late_error") == std::string::npos;
      if ((CallCommand(LoadOBJFile, file.c_str()) >= 0) != loads) return 1;
      if (loads) {
        if (CallCommand(ReplaceOBJVertices, file.c_str()) != 0) return 2;
        if (CallCommand(ExportOBJGroup, out.c_str(), 0) != 0) return 3;
      }
      CallCommand(FreeOBJModel);
      if (CallWithPath(ScaleOBJModel, file.c_str(), 2, out.c_str()) != 0) return 4;
      if (CallWithPath(ScaleOBJModel, out.c_str(), 0.5, out.c_str()) != 0) return 5;
      return MallocArenas() == before ? 0 : 6;
    });
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "1-5: a command failed (load, replace, export, scale, scale in place); "
                             "6: a worker made a malloc arena";
  }
}

// What the handler saw: its runs, and the threads it ran on.
constexpr int kMostThreads = 64;
std::atomic<int> sRuns{0};
std::atomic<int> sThreads[kMostThreads];

void Count(int) {
  const int tid = int(::syscall(SYS_gettid));
  sRuns.fetch_add(1);
  for (std::atomic<int>& slot : sThreads) {
    int seen = slot.load();
    if (seen == tid) return;
    if (seen == 0 && slot.compare_exchange_strong(seen, tid)) return;
    if (seen == tid) return;
  }
}

// A process that sends `parent` SIGUSR1 as fast as it can until killed.
pid_t StartStorm(pid_t parent) {
  const pid_t sender = fork();
  if (sender == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(120);
    for (;;) {
      if (::kill(parent, SIGUSR1) != 0) _exit(0);
      ::usleep(20);
    }
  }
  return sender;
}

// The whole model as the writer puts it, and the file scaled: what a read
// made, compared byte for byte.
struct Results {
  std::string model, scaled;
};

Results ReadAndWrite(const TempDir& dir, const std::string& input) {
  Results results;
  if (CallCommand(LoadOBJFile, input.c_str()) < 0) return results;
  const std::string out = dir.file("model.obj"), scaled = dir.file("scaled.obj");
  if (CallCommand(ExportOBJGroup, out.c_str(), 0) != 0) return results;
  CallCommand(FreeOBJModel);
  if (CallWithPath(ScaleOBJModel, input.c_str(), 2, scaled.c_str()) != 0) return results;
  results.model = ReadFile(out);
  results.scaled = ReadFile(scaled);
  return results;
}

TEST(WorkerThreads, SignalStormLandsOnTheCallersThreadAlone) {
  if (qobj::test::kThreadSanitized)
    GTEST_SKIP() << "ThreadSanitizer's runtime deadlocks when a handler interrupts its own allocator";
  TempDir dir;
  const std::string input = dir.write("grid.obj", GridFile(200));
  ::setenv("QOBJ_THREADS", "1", 1);
  const Results expected = ReadAndWrite(dir, input);
  ::unsetenv("QOBJ_THREADS");
  ASSERT_FALSE(expected.model.empty());
  ASSERT_FALSE(expected.scaled.empty());

  // No SA_RESTART: every system call the handler interrupts fails with
  // EINTR, and the library must try it again.
  struct sigaction storm = {}, saved = {};
  storm.sa_handler = Count;
  sigemptyset(&storm.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &storm, &saved), 0);
  const sigset_t maskBefore = CurrentMask();
  const pid_t sender = StartStorm(::getpid());
  ASSERT_GT(sender, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sRuns.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const uint64_t parallelBefore = qobj::obj::ParallelReadsCompleted();
  bool same = true;
  for (int read = 0; read < 5 && same; ++read) {
    const Results got = ReadAndWrite(dir, input);
    same = got.model == expected.model && got.scaled == expected.scaled;
    EXPECT_TRUE(same) << "read " << read;
  }
  ::kill(sender, SIGKILL);
  ::waitpid(sender, nullptr, 0);
  const sigset_t maskAfter = CurrentMask();
  ::sigaction(SIGUSR1, &saved, nullptr);

  const int caller = int(::syscall(SYS_gettid));
  int threads = 0;
  bool elsewhere = false;
  for (std::atomic<int>& slot : sThreads) {
    if (slot.load() == 0) continue;
    ++threads;
    elsewhere |= slot.load() != caller;
  }
  RecordProperty("handler_runs", sRuns.load());
  RecordProperty("handler_threads", threads);
  ASSERT_GT(sRuns.load(), 0) << "the storm never reached the process";
  if (qobj::platform::UsableCPUs() > 1) {
    EXPECT_EQ(qobj::obj::ParallelReadsCompleted() - parallelBefore, 5u) << "the reads were not parallel";
  }
  EXPECT_FALSE(elsewhere) << sRuns.load() << " runs of the handler on " << threads << " threads";
  EXPECT_TRUE(SameMask(maskBefore, maskAfter));
}

TEST(WorkerThreads, StacksHaveAWideMarginOverWhatTheWorkersTouch) {
  TempDir dir;
  const std::string input = dir.write("grid.obj", GridFile(200));
  ::unsetenv("QOBJ_THREADS");
  const Results results = ReadAndWrite(dir, input);
  ASSERT_FALSE(results.model.empty());
  const size_t peak = qobj::platform::WorkerStackPeak();
  RecordProperty("worker_stack_peak_kB", int(peak / 1024));
  RecordProperty("worker_stack_kB", int(qobj::platform::WorkerStackBytes() / 1024));
  if (peak == 0) GTEST_SKIP() << "one usable CPU: no worker was started";
  EXPECT_LE(peak * 4, qobj::platform::WorkerStackBytes()) << peak / 1024 << " kB touched";
}

}  // namespace
