/*
 * Runs the vertex swap on real files and compares the destination's bytes with the expected
 * result: the fixed header line, then the source's "v " lines, then the destination's own
 * remaining lines without its comments. Swap gives 0 on success and -1 on refusal, and after a
 * refusal the old destination bytes must still be there. Several tests also count the folder's
 * entries, so a leftover temporary file shows up. Google Test builds a new fixture for each test,
 * so tests share no files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LeanTestSupport.h"
#include "commands/LeanOBJ.h"

namespace {

using namespace qobj::test;

constexpr char kHeader[] = "# written by Ombrel plugin for Kelvra\n";

class LeanSwap : public ::testing::Test {
 protected:
  TempDir dir;
};

// Only "v" followed by a space makes a vertex line. The line "v\t5 5 5" is therefore not counted
// or replaced, and both files have two vertex lines. Number spelling, trailing comments and CRLF
// endings of the source's vertex lines must survive unchanged.
TEST_F(LeanSwap, VertexLinesComeVerbatimFromTheSource) {
  const std::string source = dir.write("source.obj",
                                       "# source\n"
                                       "v 10 20 30 1.0\r\n"
                                       "vt 9 9\n"
                                       "v 1.000000 2 3 # kept as written\n"
                                       "f 1 2 2\n");
  const std::string destination = dir.write("destination.obj",
                                            "# destination\n"
                                            "mtllib a.mtl\n"
                                            "v 0 0 0\n"
                                            "# between the vertices\n"
                                            "vt 0 1\n"
                                            "v\t5 5 5\n"
                                            "vn 0 0 1\n"
                                            "v 1 1 1\n"
                                            "\n"
                                            "g side\r\n"
                                            "f 1/1/1 2/1/1 1/1/1\n");
  ASSERT_EQ(Swap(source, destination), 0);
  EXPECT_EQ(ReadFile(destination), kHeader + std::string(
                                                 "v 10 20 30 1.0\r\n"
                                                 "v 1.000000 2 3 # kept as written\n"
                                                 "mtllib a.mtl\n"
                                                 "vt 0 1\n"
                                                 "v\t5 5 5\n"
                                                 "vn 0 0 1\n"
                                                 "\n"
                                                 "g side\r\n"
                                                 "f 1/1/1 2/1/1 1/1/1\n"));
  // The two entries are source.obj and destination.obj.
  EXPECT_EQ(EntryCount(dir.path()), 2u);
}

TEST_F(LeanSwap, GoldenCube) {
  const std::string destination = dir.file("cube.obj");
  // Swap rewrites its second file, so the example is copied first to keep the source tree
  // unchanged.
  std::filesystem::copy_file(QOBJ_SOURCE_DIR "/examples/lean_cube.obj", destination);
  ASSERT_EQ(Swap(QOBJ_SOURCE_DIR "/examples/lean_cube_moved.obj", destination), 0);
  EXPECT_EQ(ReadFile(destination), ReadFile(QOBJ_TEST_DATA "/lean/lean_cube_swapped.golden.obj"));
}

// The swap done line by line on whole strings, to compare large files with.
std::string ReferenceSwap(const std::string& source, const std::string& destination) {
  // Splits at LF alone, so a CR stays at the end of its line. A last line without LF is still
  // returned, and the callers below add "\n" to it; "f 1 2 3" at the end of a file thus comes out
  // as "f 1 2 3\n".
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      if (lf == std::string::npos) lf = text.size();
      out.push_back(text.substr(start, lf - start));
      start = lf + 1;
    }
    return out;
  };
  std::string vertices, others;
  for (const std::string& line : lines(source))
    if (line.starts_with("v ")) vertices += line + "\n";
  // Lines starting with "#" are dropped, but a comment after other text on a line stays.
  for (const std::string& line : lines(destination))
    if (!line.starts_with("v ") && !line.starts_with("#")) others += line + "\n";
  return kHeader + vertices + others;
}

TEST_F(LeanSwap, LargeFilesMatchLineByLineSwap) {
  // Lines cross the read blocks, and one is longer than a block.
  std::string source = "# big\n" + ManyVertices(150000);
  // The insertion point is just after the line end that follows the middle of the text. That falls
  // among the vertex lines, so vertices must be picked up on both sides of the 3 MiB "g" line,
  // which itself must not reach the result.
  source.insert(source.find('\n', source.size() / 2) + 1, "g " + std::string(3 << 20, 'g') + "\n");
  std::string destination;
  for (int i = 0; i < 150000; ++i) {
    // Every third vertex line ends in CRLF, so lines of both endings have to be recognised and
    // dropped.
    destination += "v 0 0 " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    if (i % 1000 == 0) destination += "# comment " + std::to_string(i) + "\nvt 0 1\n";
  }
  // The 2 MiB line belongs to the destination and must be copied whole. The face line has no line
  // end, and the expected text has one added.
  destination += "g " + std::string(2 << 20, 'h') + "\nf 1 2 3";
  const std::string src = dir.write("source.obj", source), dst = dir.write("destination.obj", destination);
  ASSERT_EQ(Swap(src, dst), 0);
  // Gives a short excerpt on failure; a plain comparison would print megabytes of text.
  EXPECT_EQ(FirstDifference(ReadFile(dst), ReferenceSwap(source, destination)), "");
}

// With one path for both roles, the vertex lines must be read before the file is replaced. The two
// vertices, split by a face line, end up together at the top.
TEST_F(LeanSwap, SameFile) {
  const std::string path = dir.write("model.obj", "# a\nv 1 2 3\nf 1 1 1\n# b\nv 4 5 6\n");
  ASSERT_EQ(Swap(path, path), 0);
  EXPECT_EQ(ReadFile(path), kHeader + std::string("v 1 2 3\nv 4 5 6\nf 1 1 1\n"));
}

// Equal vertex counts are not enough for a swap: the last two cases match 2 to 2 but have nothing
// besides vertices and comments in the destination, and are refused too.
TEST_F(LeanSwap, FailuresLeaveTheDestinationAsItWas) {
  struct Case {
    const char* name;
    std::string source, destination;
  };
  const Case kCases[] = {
      {"counts differ", ManyVertices(100), ManyVertices(99)},
      {"counts differ the other way", ManyVertices(99), ManyVertices(100)},
      {"no vertex lines in the source", "vt 1 1\nv\t1 2 3\nf 1 1 1\n", ManyVertices(3)},
      {"no vertex lines in the destination", ManyVertices(3), "vt 1 1\nvn 0 0 1\nf 1 1 1\n"},
      {"empty source", "", ManyVertices(3)},
      {"empty destination", ManyVertices(3), ""},
      {"destination of vertex lines only", ManyVertices(2), "v 0 0 0\nv 1 1 1\n"},
      {"destination of vertex lines and comments", ManyVertices(2), "# a\nv 0 0 0\n# b\nv 1 1 1\n#\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.write("source.obj", c.source);
    const std::string destination = dir.write("destination.obj", c.destination);
    EXPECT_EQ(Swap(source, destination), -1);
    EXPECT_EQ(ReadFile(destination), c.destination);
    EXPECT_EQ(EntryCount(dir.path()), 2u);
  }
}

TEST_F(LeanSwap, UnreadableOrMissingFiles) {
  const std::string good = ManyVertices(3);
  const std::string destination = dir.write("destination.obj", good);
  std::filesystem::create_directory(dir.file("folder"));
  // The last path is the empty string.
  for (const std::string& source : {dir.file("missing.obj"), dir.file("folder"), std::string()}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(Swap(source, destination), -1);
    EXPECT_EQ(ReadFile(destination), good);
  }
  const std::string source = dir.write("source.obj", good);
  EXPECT_EQ(Swap(source, dir.file("missing.obj")), -1);
  // A missing destination is an error, and the failed call must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.obj")));
  EXPECT_EQ(Swap(source, dir.file("folder")), -1);
  // A device is not rewritten: there would be no going back after a failed check.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Swap(source, "/dev/null"), -1);
  testing::internal::GetCapturedStderr();
}

// A null path gives -2, apart from the -1 used for files that cannot be swapped.
TEST_F(LeanSwap, NullPaths) {
  char path[] = "anything.obj";
  EXPECT_EQ(SwapVertices(nullptr, 0, path, 0, nullptr, 0, nullptr), -2);
  EXPECT_EQ(SwapVertices(path, 0, nullptr, 0, nullptr, 0, nullptr), -2);
  EXPECT_FALSE(LeanSwapVerts(nullptr, path));
  EXPECT_FALSE(LeanSwapVerts(path, nullptr));
}

// Both files have 3000 vertices, so the count check passes and the failure comes from writing. The
// output is nearly as long as the old file, so a limit of half that size stops it midway.
TEST_F(LeanSwap, WriteFailingHalfWayKeepsOldFile) {
  const std::string source = dir.write("source.obj", ManyVertices(3000));
  const std::string old = ManyVertices(3000, "\r\n");
  const std::string destination = dir.write("destination.obj", old);
  float result;
  std::string diagnostic;
  {
    // The limit covers the whole process, so both files are written before it starts, and the
    // inner block lifts it before the checks run.
    FileSizeLimit limit(old.size() / 2);
    testing::internal::CaptureStderr();
    result = Swap(source, destination);
    diagnostic = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ReadFile(destination), old);
  EXPECT_EQ(EntryCount(dir.path()), 2u) << "no temporary file left behind";
  EXPECT_NE(diagnostic.find("Couldn't write to .OBJ file '"), std::string::npos) << diagnostic;
  EXPECT_NE(diagnostic.find("LeanSwapVerts"), std::string::npos) << diagnostic;
}

TEST_F(LeanSwap, UnwritableFolderWritesTheFileInPlace) {
  // The ordinary user, "nobody" when run as root, needs to pass through this folder to reach the
  // files.
  chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directory(dir.file("locked"));
  const std::string destination = dir.path() / "locked" / "destination.obj";
  const std::string old = ManyVertices(3);
  { std::ofstream(destination) << old; }
  chmod(destination.c_str(), 0666);
  const std::string source = dir.write("source.obj", "v 9 9 9\nv 8 8 8\nv 7 7 7\n");
  // Mode 0555 forbids new entries in the folder, while the file itself stays writable with 0666. A
  // temporary file beside it is thus impossible, and the swap has to write into the existing file.
  chmod(dir.file("locked").c_str(), 0555);
  testing::internal::CaptureStderr();
  // The result may travel as a process exit status, which must be small and not negative, so -1 is
  // passed as 1.
  const std::optional<int> result = AsOrdinaryUser([&] { return -int(Swap(source, destination)); });
  testing::internal::GetCapturedStderr();
  // Restored before the possible skip, so that the folder's contents can be deleted again on
  // either path.
  chmod(dir.file("locked").c_str(), 0755);
  if (!result) GTEST_SKIP() << "cannot run as an ordinary user";
  EXPECT_EQ(*result, 0);
  const std::string swapped = ReadFile(destination);
  EXPECT_TRUE(swapped.starts_with(kHeader + std::string("v 9 9 9\nv 8 8 8\nv 7 7 7\n"))) << swapped;
  EXPECT_EQ(EntryCount(dir.file("locked")), 1u);
}

}  // namespace
