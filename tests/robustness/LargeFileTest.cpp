// Files of 2 GiB and more, with elements on both sides of the 2 GiB and
// 4 GiB offsets, read as the same elements in a small file do, on every
// pointer width and thread count. The long stretches between the elements
// are holes: the files take a few blocks of disk, and read as NUL bytes,
// which the reader skips as lines without a keyword.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "CommandCall.h"
#include "Sanitizers.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJModel.h"
#include "obj/OBJVectorArray.h"

using qobj::test::TempDir;

namespace {

constexpr int64_t k2GiB = int64_t(1) << 31;
constexpr int64_t k4GiB = int64_t(1) << 32;

// A piece of text at an offset of the file.
using Piece = std::pair<int64_t, std::string>;

// Two positions, then holes and lines that straddle the offsets: a start
// far denser than the rest, which must not make the read refuse the file.
std::vector<Piece> Pieces(bool past4GiB, int64_t end) {
  const std::string head = "v 0 0 0\nv 1 0 0\n";
  std::vector<Piece> pieces = {{0, head}, {k2GiB - 6, "\nv 2 0 0.5\ng past2\nf 1 2 3\n"}};
  if (past4GiB) pieces.push_back({k4GiB - 6, "\nv 3 0 0.25\ng past4\nf 1 2 3 4\n"});
  pieces.push_back({end, "\ng far\nv 4 5 6\nf -1 -2 -3\n"});
  return pieces;
}

// The pieces one after another, without the holes.
std::string Twin(const std::vector<Piece>& pieces) {
  std::string text;
  for (const Piece& p : pieces) text += p.second;
  return text;
}

// The pieces at their offsets, through the 64-bit calls whatever the
// build's file offsets; the bytes of disk the file takes, or -1.
int64_t WriteSparse(const std::string& path, const std::vector<Piece>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  for (const Piece& p : pieces) {
    ok = ok && ::pwrite64(fd, p.second.data(), p.second.size(), p.first) == ssize_t(p.second.size());
  }
  struct stat64 st {};
  ok = ok && ::fstat64(fd, &st) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok ? int64_t(st.st_blocks) * 512 : -1;
}

struct Model {
  std::vector<float> positions;
  std::vector<std::vector<uint32_t>> faces;
  float groups = 0;
};

std::vector<float> Positions() {
  std::vector<float> positions;
  for (uint32_t i = 0; gOBJModel != nullptr && i < gOBJModel->_vertices->_count; ++i) {
    const auto& v = (*gOBJModel->_vertices)[i];
    positions.insert(positions.end(), {v.x, v.y, v.z, v.w});
  }
  return positions;
}

Model Loaded(const std::string& path) {
  Model m;
  m.groups = qobj::test::CallCommand(LoadOBJFile, path.c_str());
  if (gOBJModel == nullptr) return m;
  m.positions = Positions();
  for (uint32_t i = 0; i < gOBJModel->_faces->_count; ++i) {
    const auto& f = (*gOBJModel->_faces)[i];
    m.faces.emplace_back(f._vertexIndices, f._vertexIndices + f._vertexCount);
  }
  return m;
}

void ReadsAsItsTwin(bool past4GiB, int64_t end) {
  if (qobj::test::UnderEmulator()) GTEST_SKIP() << "reading gigabytes under the emulator takes minutes";
  if (qobj::test::kAddressSanitized) {
    GTEST_SKIP() << "under the sanitizer 2 GiB of holes take half a minute to read; the plain builds check the offsets";
  }
  TempDir dir;
  const std::vector<Piece> pieces = Pieces(past4GiB, end);
  const std::string twin = dir.write("twin.obj", Twin(pieces));
  const std::string large = dir.file("large.obj");
  const int64_t disk = WriteSparse(large, pieces);
  if (disk > (int64_t(64) << 20)) {
    ::unlink(large.c_str());
    GTEST_SKIP() << "the temporary folder's file system holds no holes: the file would take gigabytes of disk";
  }
  ASSERT_GE(disk, 0) << "cannot write " << large;
  const Model expected = Loaded(twin);
  ASSERT_EQ(expected.positions.size(), (past4GiB ? 5u : 4u) * 4);
  ASSERT_EQ(expected.faces.size(), past4GiB ? 3u : 2u);
  for (const char* threads : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(threads == nullptr ? "all CPUs" : "one thread");
    if (threads != nullptr) {
      ::setenv("QOBJ_THREADS", threads, 1);
    } else {
      ::unsetenv("QOBJ_THREADS");
    }
    const Model got = Loaded(large);
    EXPECT_EQ(got.groups, expected.groups);
    EXPECT_EQ(got.positions, expected.positions);
    EXPECT_EQ(got.faces, expected.faces);
    // The positions of the large file put into the small file's model.
    ASSERT_EQ(qobj::test::CallCommand(LoadOBJFile, twin.c_str()), expected.groups);
    for (uint32_t i = 0; i < gOBJModel->_vertices->_count; ++i) (*gOBJModel->_vertices)[i].x += 10;
    EXPECT_EQ(qobj::test::CallCommand(ReplaceOBJVertices, large.c_str()), 0);
    EXPECT_EQ(Positions(), expected.positions);
  }
  ::unsetenv("QOBJ_THREADS");
  qobj::test::CallCommand(FreeOBJModel);
  ::unlink(large.c_str());
}

TEST(LargeFile, ElementsPast2GiBReadAsInASmallFile) { ReadsAsItsTwin(false, k2GiB + 4096); }

// Reads 4.5 GB: too slow for every run of the suite.
TEST(LargeFile, ElementsPast2And4GiBReadAsInASmallFile) {
  if (std::getenv("QOBJ_LARGE_FILE_TESTS") == nullptr) {
    GTEST_SKIP() << "reads 4.5 GB; set QOBJ_LARGE_FILE_TESTS=1 to run it";
  }
  ReadsAsItsTwin(true, 4'500'000'000);
}

}  // namespace
