// Memory goes back when a model goes: a process that loads and frees models
// of every shape, replaces their positions and extracts their groups, over
// and over, ends about where it started; and so does its address space
// after reads on every CPU, which a host under an address-space limit
// needs for the next model and for its own memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandCall.h"
#include "Sanitizers.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJModel.h"

using qobj::test::TempDir;

namespace {

constexpr long kMB = 1 << 20;

constexpr bool kSanitized = qobj::test::kAddressSanitized;

// Takes the second field of statm, the resident pages, and turns it into bytes; the first field is
// read only to get past it. Gives 0 if the file cannot be opened or parsed.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Two-number formats leave c at 0, since printf ignores surplus arguments. The text must fit in 95
// characters, because n is the full length even when the output is cut; the longest lines here
// take about 35.
std::string Format(const char* format, double a, double b, double c = 0) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, format, a, b, c);
  return std::string(line, size_t(n));
}

// Positions, texture coordinates and normals, no face (about 2 MB).
std::string VectorFile() {
  std::string text;
  for (int i = 0; i < 30000; ++i) {
    text += Format("v %.4f %.4f %.4f\n", i * 0.5, i * 0.25, -i * 0.125);
    text += Format("vt %.4f %.4f\n", (i % 100) / 100.0, (i % 37) / 37.0);
    text += Format("vn %.4f %.4f %.4f\n", 0, 0.6, 0.8);
  }
  return text;
}

// A grid of quads in the v/t/n form, in bands of groups with smoothing
// groups (about 2 MB); or triangles with a material (a sheet).
std::string GridFile(int side, bool triangles, const std::string& material) {
  std::string text = material.empty() ? "" : "mtllib " + material + "\n";
  // A side of 150 quads needs 151 points, so grid.obj has 22801 positions and 22500 faces.
  const int n = side + 1;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) text += Format("v %.3f %.3f %.3f\n", i * 0.01, j * 0.01, (i * j % 7) * 0.01);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) text += Format("vt %.3f %.3f\n", double(i) / side, double(j) / side);
  text += "vn 0 0 1\n";
  if (!material.empty()) text += "usemtl skin\n";
  for (int j = 0; j < side; ++j) {
    // Each 20 rows open a new group and smoothing group. With side 150 the last one starts at row
    // 140, as band7 with smoothing group 8.
    if (j % 20 == 0) text += "g band" + std::to_string(j / 20) + "\ns " + std::to_string(j / 20 + 1) + "\n";
    for (int i = 0; i < side; ++i) {
      // OBJ indices start at 1 and the points were written row by row. For side 150 the first quad
      // is a = 1, b = 2, c = 153, d = 152, in order around its edge. Texture coordinates were
      // written in the same order, so one index serves for both.
      const int a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
      if (triangles) {
        // The quad is split along its a-c diagonal, into a b c and a c d, which keeps the same
        // winding.
        text += "f " + std::to_string(a) + "/" + std::to_string(a) + "/1 " + std::to_string(b) + "/" +
                std::to_string(b) + "/1 " + std::to_string(c) + "/" + std::to_string(c) + "/1\n";
        text += "f " + std::to_string(a) + "/" + std::to_string(a) + "/1 " + std::to_string(c) + "/" +
                std::to_string(c) + "/1 " + std::to_string(d) + "/" + std::to_string(d) + "/1\n";
      } else {
        text += "f " + std::to_string(a) + "/" + std::to_string(a) + "/1 " + std::to_string(b) + "/" +
                std::to_string(b) + "/1 " + std::to_string(c) + "/" + std::to_string(c) + "/1 " +
                std::to_string(d) + "/" + std::to_string(d) + "/1\n";
      }
    }
  }
  return text;
}

TEST(MemoryReturn, ResidentSizeComesBackAfterEveryModel) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
  if (qobj::test::UnderEmulator())
    GTEST_SKIP() << "the emulator keeps memory of its own for every mapping and thread the program ends";
  TempDir dir;
  dir.write("skin.mtl", "newmtl skin\nKd 0.8 0.6 0.5\n");
  const std::vector<std::string> files = {
      dir.write("vectors.obj", VectorFile()),
      dir.write("grid.obj", GridFile(150, false, "")),
      dir.write("sheet.obj", GridFile(60, true, "skin.mtl")),
      dir.write("small.obj", GridFile(30, true, "")),
  };
  // Measured once the files are written, so memory used to build their text is already in the
  // baseline.
  const long before = ResidentBytes();
  long atTen = 0;
  for (int cycle = 1; cycle <= 100; ++cycle) {
    for (const std::string& file : files) {
      ASSERT_GE(qobj::test::CallCommand(LoadOBJFile, file.c_str()), 0) << file;
      // Models made for one call: the positions of the same file (but for
      // the largest model), and a group.
      if (file != files[1]) {
        ASSERT_EQ(qobj::test::CallCommand(ReplaceOBJVertices, file.c_str()), 0);
      }
      if (!gOBJModel->_groupNames.empty()) {
        // The extracted model belongs to the caller. The unique_ptr frees it at the end of this
        // block, before the loaded model is freed.
        std::unique_ptr<WavefrontOBJ::OBJModel> part(gOBJModel->ExtractGroup(0));
        ASSERT_NE(part, nullptr);
      }
      qobj::test::CallCommand(FreeOBJModel);
    }
    // A second baseline, taken when the allocator has already been through every file ten times,
    // so that one-time growth is not mistaken for a leak.
    if (cycle == 10) atTen = ResidentBytes();
  }
  const long after = ResidentBytes();
  RecordProperty("resident_before_kB", int(before / 1024));
  RecordProperty("resident_cycle10_kB", int(atTen / 1024));
  RecordProperty("resident_after_kB", int(after / 1024));
  EXPECT_LE(after, before + 8 * kMB) << "before " << before / 1024 << " kB, after " << after / 1024 << " kB";
  // The tighter bound catches slow growth: 90 cycles of four files are 360 loads, so about 12 kB
  // left resident per load would already exceed 4 MB.
  EXPECT_LE(after, atTen + 4 * kMB) << "cycle 10 " << atTen / 1024 << " kB, cycle 100 " << after / 1024 << " kB";
}

long MappedBytes() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * ::sysconf(_SC_PAGESIZE);
}

// 302,500 triangles on 303,601 positions: a 10 MB file whose model takes
// about 330 MB.
std::string TriangleSheet() {
  constexpr int kSide = 550;
  std::string text;
  char line[64];
  for (int j = 0; j <= kSide; ++j)
    for (int i = 0; i <= kSide; ++i) text.append(line, size_t(std::snprintf(line, sizeof line, "v %d %d 0\n", i, j)));
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      const int a = j * (kSide + 1) + i + 1;
      text.append(line, size_t(std::snprintf(line, sizeof line, "f %d %d %d\n", a, a + 1, a + kSide + 2)));
    }
  return text;
}

// Under a 1 GiB address-space limit (ulimit -v 1048576), a model of a
// third of it loads, is freed and loads again, read on every CPU, and the
// host's own 700 MB still fit after it: the workers leave no malloc arena
// or stack behind.
TEST(MemoryReturn, AddressSpaceComesBackAfterReadsOnEveryCPU) {
  if (kSanitized || qobj::test::kThreadSanitized)
    GTEST_SKIP() << "the sanitizer's shadow maps address space of its own";
  if (qobj::test::UnderEmulator()) GTEST_SKIP() << "the emulator does not apply RLIMIT_AS";
  TempDir dir;
  const std::string sheet = dir.write("sheet.obj", TriangleSheet());
  constexpr long kLimit = 1024 * kMB;
  constexpr long kHostBytes = 700 * kMB;
  const auto status = qobj::test::InChildWithin(120, [&] {
    ::unsetenv("QOBJ_THREADS");
    const rlimit rl{rlim_t(kLimit), rlim_t(kLimit)};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) return 10;
    const long before = MappedBytes();
    for (int cycle = 0; cycle < 3; ++cycle) {
      if (qobj::test::CallCommand(LoadOBJFile, sheet.c_str()) < 0) return 1 + 10 * (cycle + 1);
      if (qobj::test::CallCommand(GetOBJInfo, "faceCount") != 302500) return 2 + 10 * (cycle + 1);
      qobj::test::CallCommand(FreeOBJModel);
      if (MappedBytes() > before + 64 * kMB) return 3 + 10 * (cycle + 1);
      void* host = std::malloc(size_t(kHostBytes));
      if (host == nullptr) return 4 + 10 * (cycle + 1);
      std::free(host);
    }
    return 0;
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << "the cycle (tens) and what failed: 1 the load, 2 its faces, 3 the address space "
                           "after the free, 4 the host's 700 MB";
}

}  // namespace
