/*
 * Checks the OBJ scaler from input file to output file: which lines it rewrites, how numbers are
 * printed, and what stays on disk when a step fails. Scaling reads the input into the global list
 * `inOBJ`, with the header as first line and the vertices already scaled, then writes that list
 * out. A result of -1 means that reading failed, -2 that writing did. A successful write empties
 * the list and a failed one keeps it, so the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#include "LeanTestSupport.h"
#include "commands/LeanOBJ.h"

namespace {

using namespace qobj::test;

constexpr char kHeader[] = "# Resized by Trelmont plugin for Kelvra\n";

class LeanScale : public ::testing::Test {
 protected:
  // The list outlives a test, and lines left by a failed write would be seen by the next one.
  void TearDown() override { inOBJ.clear(); }

  // The output of scaling `text` by `factor`, or the result code when it fails.
  std::string Scaled(const std::string& text, double factor) {
    const std::string in = dir.write("in.obj", text), out = dir.file("out.obj");
    const float result = Scale(in, factor, out);
    // Gives text such as "result -1.000000", which can't equal a scaled file because it lacks the
    // header.
    if (result != 0) return "result " + std::to_string(result);
    return ReadFile(out);
  }

  TempDir dir;
};

struct LineCase {
  const char* input;
  double factor;
  const char* output;
};

TEST_F(LeanScale, NumberForms) {
  // Rewritten lines keep three numbers only: a fourth one, a comment and extra blanks are dropped.
  // The rows with factors 0 and -3 come out unscaled, as if the factor were 1.
  constexpr LineCase kCases[] = {
      {"v 1 -0.25 3.5 1.0", 2, "v 2 -0.5 7"},
      {"v 1.000000 2.000000 3.000000", 1, "v 1 2 3"},
      {"v 0.1 1.5 -2", 0, "v 0.1 1.5 -2"},
      {"v 2.5e6 0 0", 1, "v 2.5e+06 0 0"},
      {"v 0.1 1.5 -2", -3, "v 0.1 1.5 -2"},
      {"v 1 2 3 # corner", 1, "v 1 2 3"},
      {"v  1\t2   3   ", 1, "v 1 2 3"},
      {"v 0.1 0.2 0.3", 3, "v 0.3 0.6 0.9"},
      {"v 123456.7 0.0001 0.00001", 1, "v 123457 0.0001 1e-05"},
      {"v -0 1e-3 7", 1, "v -0 0.001 7"},
  };
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(std::string(c.input) + " x " + std::to_string(c.factor));
    EXPECT_EQ(Scaled(std::string(c.input) + "\n", c.factor), kHeader + std::string(c.output) + "\n");
  }
}

TEST_F(LeanScale, ScaleIsAppliedInSinglePrecision) {
  // In double precision 91.345f * 1.1f would print as 100.48.
  EXPECT_EQ(Scaled("v 91.345 1 1\n", 1.1), std::string(kHeader) + "v 100.479 1.1 1.1\n");
  // 16777217 is no float: it is read as 16777216.
  EXPECT_EQ(Scaled("v 16777217 1 1\n", 1), std::string(kHeader) + "v 1.67772e+07 1 1\n");
}

TEST_F(LeanScale, LineKinds) {
  // Only "v" and a space make a vertex line; everything else passes through.
  constexpr LineCase kCases[] = {
      {"vt 0.5 0.25", 2, "vt 0.5 0.25"},
      {"vn 0 0 1.000000", 2, "vn 0 0 1.000000"},
      {"vp 1 2 3", 2, "vp 1 2 3"},
      {"v\t1 2 3", 2, "v\t1 2 3"},
      {"v", 2, "v"},
      {"v ", 2, "v "},
      {"", 2, ""},
      {" v 1 2 3", 2, " v 1 2 3"},
      {"V 1 2 3", 2, "V 1 2 3"},
      {"f 1/1/1 2/2/2 3/3/3", 2, "f 1/1/1 2/2/2 3/3/3"},
      {"# v 1 2 3", 2, "# v 1 2 3"},
      {"g top  ", 2, "g top  "},
  };
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Scaled(std::string(c.input) + "\n", c.factor), kHeader + std::string(c.output) + "\n");
  }
}

// One bad number keeps the whole line as it was, even when the numbers before it are good. 1e40
// counts as bad because it is beyond the float range.
TEST_F(LeanScale, VertexLinesWithoutThreeNumbersAreCopiedUnchanged) {
  // The numbers of the line before must never fill in for missing ones.
  const std::string text =
      "v 1 2 3\n"
      "v 4 5\n"
      "v 6 seven 8\n"
      "v 1,5 2,5 3,5\n"
      "v 9 9 nan\n"
      "v 1e40 1 1\n"
      "v 1 1 1\n";
  EXPECT_EQ(Scaled(text, 2), kHeader + std::string(
                                            "v 2 4 6\n"
                                            "v 4 5\n"
                                            "v 6 seven 8\n"
                                            "v 1,5 2,5 3,5\n"
                                            "v 9 9 nan\n"
                                            "v 1e40 1 1\n"
                                            "v 2 2 2\n"));
}

TEST_F(LeanScale, WindowsLineEnds) {
  const std::string text = "# cube\r\nv 1 2 3\r\nvt 0 1\r\nv 1 2\r\nf 1 2 3\r\n\r\n";
  // A rewritten vertex line ends in a bare line feed, while copied lines keep their CR, including
  // the short "v 1 2".
  EXPECT_EQ(Scaled(text, 2), kHeader + std::string("# cube\r\nv 2 4 6\nvt 0 1\r\nv 1 2\r\nf 1 2 3\r\n\r\n"));
}

TEST_F(LeanScale, FileShapes) {
  struct Case {
    const char* name;
    std::string input, output;
  };
  // A last line without a line feed gets one, and an empty file still yields the header. The NUL
  // case passes its length, 6 + 8 = 14 bytes, because a plain literal would stop at the NUL.
  const Case kCases[] = {
      {"empty file", "", ""},
      {"no vertex lines", "g a\nf 1 2 3\n", "g a\nf 1 2 3\n"},
      {"no final line feed", "v 1 2 3\nf 1 2 3", "v 2 4 6\nf 1 2 3\n"},
      {"last line a vertex without line feed", "g a\nv 1 2 3", "g a\nv 2 4 6\n"},
      {"empty lines", "\n\nv 1 1 1\n\n", "\n\nv 2 2 2\n\n"},
      {"NUL bytes", std::string("g a\0b\nv 1 1 1\n", 14), std::string("g a\0b\nv 2 2 2\n", 14)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scaled(c.input, 2), kHeader + c.output);
  }
}

TEST_F(LeanScale, LinesLongerThanTheReadBlock) {
  const std::string longGroup = "g " + std::string(3 << 20, 'x');
  // The three numbers come first and 2 MiB of blanks follow, so the end of the line lies far from
  // what is needed to scale it.
  const std::string longVertex = "v 1 2 3 " + std::string(2 << 20, ' ') + "# far away";
  const std::string text = longGroup + "\n" + longVertex + "\nv 1 1 1\n" + longGroup;
  EXPECT_EQ(Scaled(text, 2), kHeader + longGroup + "\nv 2 4 6\nv 2 2 2\n" + longGroup + "\n");
}

TEST_F(LeanScale, LargeFileMatchesLineByLineScale) {
  // Many vertex lines across the read blocks, against printf and strtof.
  std::string text = ManyVertices(200000, "\r\n");
  // Goes in right after the first line feed past a third of the text, so it splits no existing
  // line.
  text.insert(text.find('\n', text.size() / 3) + 1, "g " + std::string(3 << 20, 'g') + "\n");
  std::string expected = kHeader;
  size_t start = 0;
  while (start < text.size()) {
    // The loop needs a line feed at the end of the text: without one, lf would be npos and lf + 1
    // would wrap to 0 and start over.
    const size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf - start);
    if (line.starts_with("v ")) {
      // Starts behind the "v"; strtof skips blanks and moves p past each number. The product is
      // kept as a float, matching the scaler's single precision.
      char* p = line.data() + 1;
      char out[128];
      float xyz[3];
      for (float& c : xyz) c = std::strtof(p, &p) * 2.5f;
      std::snprintf(out, sizeof out, "v %g %g %g", double(xyz[0]), double(xyz[1]), double(xyz[2]));
      line = out;
    }
    expected += line + "\n";
    start = lf + 1;
  }
  // An empty result from FirstDifference means that the texts are equal.
  EXPECT_EQ(FirstDifference(Scaled(text, 2.5), expected), "");
}

TEST_F(LeanScale, GoldenCube) {
  const std::string out = dir.file("cube_x2.obj");
  ASSERT_EQ(Scale(QOBJ_SOURCE_DIR "/examples/lean_cube.obj", 2, out), 0);
  EXPECT_EQ(ReadFile(out), ReadFile(QOBJ_TEST_DATA "/lean/lean_cube_x2.golden.obj"));
}

TEST_F(LeanScale, SameFileInAndOut) {
  const std::string path = dir.write("model.obj", "# a\nv 1 2 3\nf 1 1 1\n");
  ASSERT_EQ(Scale(path, 3, path), 0);
  EXPECT_EQ(ReadFile(path), kHeader + std::string("# a\nv 3 6 9\nf 1 1 1\n"));
  // Only the model itself may remain, with no temporary file beside it.
  EXPECT_EQ(EntryCount(dir.path()), 1u);
  // The same file under another name: read completely before it is replaced.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    // Starts each round from a new file, so the link of the last round has no tie to it.
    std::filesystem::remove(path);
    dir.write("model.obj", "v 1 2 3\n");
    const std::string link = dir.file("link.obj");
    // Removes the link itself and not the file it names; in the first round there is nothing to
    // remove, which is no error.
    std::filesystem::remove(link);
    if (hard) {
      std::filesystem::create_hard_link(path, link);
    } else {
      std::filesystem::create_symlink(path, link);
    }
    ASSERT_EQ(Scale(path, 2, link), 0);
    EXPECT_EQ(ReadFile(link), kHeader + std::string("v 2 4 6\n"));
  }
}

TEST_F(LeanScale, CommaDecimalLocaleChangesNothing) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : names)
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  if (chosen == nullptr) GTEST_SKIP() << "no comma-decimal locale installed (scripts/deps installs de_DE.UTF-8)";
  // Switches both the C++ and the C locale, so printf-style formatting and the scaler run under
  // the same decimal comma.
  const std::locale previous = std::locale::global(std::locale(chosen));
  char check[16];
  std::snprintf(check, sizeof check, "%g", 1.5);
  // Taken while the locale is active, to prove later that it does use a comma; otherwise the test
  // would pass without testing anything.
  const std::string inLocale = check;
  const std::string result = Scaled("v 1.5 2 3\nv 0.25 1e-5 2.5e6\n", 2);
  // Both locales are put back before the checks, so a failing check can't leave the comma to later
  // tests.
  std::locale::global(previous);
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(inLocale, "1,5") << "the locale does not use a decimal comma";
  EXPECT_EQ(result, kHeader + std::string("v 3 4 6\nv 0.5 2e-05 5e+06\n"));
}

TEST_F(LeanScale, NullArguments) {
  const std::string in = dir.write("in.obj", "v 1 2 3\n");
  // ScaleOBJModel gets writable character buffers, hence this array and the copy of the input path
  // below. Nothing is written here, because the null input is refused first.
  char out[] = "out.obj";
  EXPECT_EQ(ScaleOBJModel(nullptr, 2, out, 0, nullptr, 0, nullptr), -1);
  std::string inCopy = in;
  EXPECT_EQ(ScaleOBJModel(inCopy.data(), 2, nullptr, 0, nullptr, 0, nullptr), -2);
  EXPECT_FALSE(LeanReadOBJ(nullptr, 1));
  EXPECT_FALSE(LeanWriteOBJ(nullptr));
}

TEST_F(LeanScale, UnreadableInputs) {
  // Has old content, so that a failed read can be seen to leave the output alone.
  const std::string out = dir.write("out.obj", "old\n");
  std::filesystem::create_directory(dir.file("folder"));
  // A folder opens for reading but cannot be read: no header-only output.
  for (const std::string& in : {dir.file("missing.obj"), dir.file("folder"), std::string()}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Scale(in, 2, out), -1);
    EXPECT_TRUE(inOBJ.empty());
    EXPECT_EQ(ReadFile(out), "old\n");
  }
}

TEST_F(LeanScale, OutputsThatCannotBeWritten) {
  const std::string in = dir.write("in.obj", "v 1 2 3\n");
  const std::string plainFile = dir.write("plain", "x");
  std::filesystem::create_directory(dir.file("folder"));
  // The targets fail at different points: a folder can't be opened as a file, two paths lead
  // through no folder, and /dev/full opens but refuses the data as if the disk were full.
  for (const std::string& out : {dir.file("folder"), dir.file("no such folder/out.obj"), plainFile + "/out.obj",
                                 std::string(), std::string("/dev/full")}) {
    SCOPED_TRACE(out);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Scale(in, 2, out), -2);
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    // The diagnostic is checked only for targets that have a name.
    if (!out.empty()) {
      EXPECT_NE(diagnostic.find("Couldn't write to .OBJ file '"), std::string::npos) << diagnostic;
      EXPECT_NE(diagnostic.find("LeanWriteOBJ"), std::string::npos) << diagnostic;
    }
  }
  EXPECT_EQ(ReadFile(plainFile), "x");
  // The three entries are in.obj, plain and the folder.
  EXPECT_EQ(EntryCount(dir.path()), 3u) << "no temporary file left behind";
}

TEST_F(LeanScale, WriteFailingHalfWayKeepsOldFile) {
  const std::string in = dir.write("in.obj", ManyVertices(5000));
  const std::string old = ManyVertices(10);
  const std::string out = dir.write("out.obj", old);
  float result;
  {
    // The limit ends with this block, so the second write below can succeed. The 5000 vertices
    // need far more than 4096 bytes, so the first write breaks off on the way.
    FileSizeLimit limit(4096);
    testing::internal::CaptureStderr();
    result = Scale(in, 2, out);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(result, -2);
  EXPECT_EQ(ReadFile(out), old);
  EXPECT_EQ(EntryCount(dir.path()), 2u) << "no temporary file left behind";
  // The lines stay for another try.
  EXPECT_FALSE(inOBJ.empty());
  // Writes the lines kept from the failed try. They were scaled when read, so the factor is not
  // applied again.
  ASSERT_TRUE(LeanWriteOBJ(out.c_str()));
  EXPECT_TRUE(inOBJ.empty());
  EXPECT_TRUE(ReadFile(out).starts_with(std::string(kHeader) + "v 0.5 0 1\nv 2.5 -2 1\n"));
}

TEST_F(LeanScale, UnwritableFolderWritesTheFileInPlace) {
  // The old file itself may be written, but no new file can be made beside it.
  chmod(dir.path().c_str(), 0755);
  // Folder and file get different rights: the file stays writable for everyone, while the folder
  // refuses new entries.
  std::filesystem::create_directory(dir.file("locked"));
  const std::string out = dir.path() / "locked" / "out.obj";
  { std::ofstream(out) << "old\n"; }
  chmod(out.c_str(), 0666);
  const std::string in = dir.write("in.obj", "v 1 2 3\n");
  chmod(dir.file("locked").c_str(), 0555);
  testing::internal::CaptureStderr();
  // The result is negated to give the child a code that is not negative: 0 for success, 1 and 2
  // for the two failures.
  const std::optional<int> result = AsOrdinaryUser([&] { return -int(Scale(in, 2, out)); });
  testing::internal::GetCapturedStderr();
  // Put back before any check or skip, because nothing in a folder without write permission can be
  // removed by an ordinary user.
  chmod(dir.file("locked").c_str(), 0755);
  if (!result) GTEST_SKIP() << "cannot run as an ordinary user";
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(ReadFile(out), kHeader + std::string("v 2 4 6\n"));
  EXPECT_EQ(EntryCount(dir.file("locked")), 1u);
}

TEST_F(LeanScale, ReadOnlyOutputIsNotReplaced) {
  // Everyone may create and rename files here, so only the output's own read-only mode stands in
  // the way of replacing it.
  chmod(dir.path().c_str(), 0777);
  const std::string in = dir.write("in.obj", "v 1 2 3\n");
  const std::string out = dir.write("out.obj", "old\n");
  chmod(out.c_str(), 0444);
  testing::internal::CaptureStderr();
  const std::optional<int> result = AsOrdinaryUser([&] { return -int(Scale(in, 2, out)); });
  testing::internal::GetCapturedStderr();
  if (!result) GTEST_SKIP() << "cannot run as an ordinary user";
  EXPECT_EQ(*result, 2);
  EXPECT_EQ(ReadFile(out), "old\n");
}

TEST_F(LeanScale, ReplacedFileKeepsModeAndLinks) {
  const std::string in = dir.write("in.obj", "v 1 2 3\n");
  const std::string out = dir.write("out.obj", "old\n");
  chmod(out.c_str(), 0640);
  ASSERT_EQ(Scale(in, 2, out), 0);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Through a link: the file it names is replaced, the link stays.
  const std::string link = dir.file("link.obj");
  // The target is relative and is resolved from the link's own folder, not from the working
  // folder.
  std::filesystem::create_symlink("out.obj", link);
  ASSERT_EQ(Scale(in, 3, link), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(out), kHeader + std::string("v 3 6 9\n"));

  // A new file gets the mode of an ordinary new file.
  const mode_t mask = umask(022);
  umask(mask);
  const std::string fresh = dir.file("fresh.obj");
  ASSERT_EQ(Scale(in, 2, fresh), 0);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(LeanScale, ReadAndWriteSteps) {
  const std::string in = dir.write("in.obj", "v 1 2 3\r\nvt 1 1\n");
  ASSERT_TRUE(LeanReadOBJ(in.c_str(), 2));
  const std::vector<std::string> lines(inOBJ.begin(), inOBJ.end());
  // The scaled vertex line has lost its CR.
  EXPECT_EQ(lines, (std::vector<std::string>{"# Resized by Trelmont plugin for Kelvra", "v 2 4 6", "vt 1 1"}));
  // A second read starts afresh.
  ASSERT_TRUE(LeanReadOBJ(in.c_str(), 1));
  // Three lines and not six: the header and the two input lines replace those of the first read.
  EXPECT_EQ(inOBJ.size(), 3u);
  // A failed read empties the list as well, so the write that follows can't put out lines of the
  // earlier file.
  EXPECT_FALSE(LeanReadOBJ(dir.file("missing").c_str(), 1));
  EXPECT_TRUE(inOBJ.empty());
  EXPECT_FALSE(LeanWriteOBJ(dir.file("out.obj").c_str())) << "nothing to write";
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.obj")));
}

}  // namespace
