// The scaler rewrites pieces of its input on several threads: the result
// must be the bytes of the sequential rewrite, whatever the pieces, with
// every line form across a piece boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "LeanTestSupport.h"
#include "commands/LeanOBJ_internal.h"

namespace {

using namespace qobj::test;

class LeanScaleParallel : public ::testing::Test {
 protected:
  void TearDown() override {
    qobj::lean::SetScalePieceBytes(0);
    unsetenv("QOBJ_THREADS");
    inOBJ.clear();
  }

  // The scaled file, or the result code, with `threads` and pieces of `piece` bytes.
  std::string Scaled(const std::string& input, double factor, const char* threads, size_t piece) {
    setenv("QOBJ_THREADS", threads, 1);
    qobj::lean::SetScalePieceBytes(piece);
    const std::string out = dir.file("out.obj");
    std::filesystem::remove(out);
    const float result = Scale(input, factor, out);
    return result == 0 ? ReadFile(out) : "result " + std::to_string(result);
  }

  // Every piece size, threaded, against one thread and one piece.
  void ExpectSameAsSequential(const std::string& input, double factor) {
    const std::string expected = Scaled(input, factor, "1", 0);
    // The in-memory steps give the same bytes.
    ASSERT_TRUE(LeanReadOBJ(input.c_str(), float(factor)));
    ASSERT_TRUE(LeanWriteOBJ(dir.file("steps.obj").c_str()));
    EXPECT_EQ(FirstDifference(ReadFile(dir.file("steps.obj")), expected), "");
    for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(1000)}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(FirstDifference(Scaled(input, factor, "8", piece), expected), "");
      EXPECT_EQ(FirstDifference(Scaled(input, factor, "1", piece), expected), "");
    }
  }

  TempDir dir;
};

TEST_F(LeanScaleParallel, FixturesGiveTheSequentialBytes) {
  std::vector<std::string> inputs;
  for (const char* folder : {"/examples", "/tests/data/bad", "/tests/data/obj"})
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QOBJ_SOURCE_DIR) + folder))
      if (entry.path().extension() == ".obj") inputs.push_back(entry.path().string());
  ASSERT_GT(inputs.size(), 10u);
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    ExpectSameAsSequential(input, 1.5);
    if (HasFailure()) return;
  }
}

// Random files of every line kind the scaler meets: vertex lines it
// rewrites and ones it keeps, other lines, CR LF, empty lines, lines longer
// than many pieces, and a last line with or without its line feed.
std::string RandomFile(std::mt19937& random) {
  auto pick = [&](int n) { return int(random() % uint32_t(n)); };
  auto number = [&] {
    static const char* const kForms[] = {"1", "-0.25", "3.5e2", "1e40", "nan", "+7", ".5", "12345678.9", "x", "-"};
    return std::string(kForms[pick(10)]);
  };
  std::string text;
  for (int lines = pick(80); lines > 0; --lines) {
    switch (pick(9)) {
      case 0: case 1: case 2:
        text += "v " + number() + " " + number() + " " + number();
        if (pick(4) == 0) text += " " + number();
        break;
      case 3: text += "vt " + number() + " " + number(); break;
      case 4: text += "f 1/1 2/2 3/3"; break;
      case 5: text += "# comment"; break;
      case 6: text += "v\t1 2 3"; break;
      case 7: text += std::string(size_t(pick(600)), 'g'); break;
      default: break;
    }
    text += pick(5) == 0 ? "\r\n" : "\n";
  }
  if (pick(2) == 0) text += "v 1 2 3";
  return text;
}

TEST_F(LeanScaleParallel, RandomFilesGiveTheSequentialBytes) {
  std::mt19937 random(2024);
  for (int i = 0; i < 25; ++i) {
    const std::string input = dir.write("in.obj", RandomFile(random));
    SCOPED_TRACE(i);
    ExpectSameAsSequential(input, i % 3 == 0 ? 1.0 : 0.75);
    if (HasFailure()) return;
  }
}

// A piece is read with a page more than its size, and a line that runs on
// past that in growing steps, while the pieces inside a long line read no
// further than their own bytes: line ends on and next to each step's edge.
TEST_F(LeanScaleParallel, LinesAroundThePieceReadAhead) {
  std::string text;
  for (const size_t n : {4094, 4095, 4096, 4097, 8190, 8191, 12288, 12289, 28673, 70000, 0})
    text += "v 1 2 3\n" + std::string(n, 'g') + "\nv -4 5.5 6\n";
  const std::string input = dir.write("in.obj", text);
  const std::string expected = Scaled(input, 2, "1", 0);
  for (const size_t piece : {size_t(5), size_t(4095), size_t(4096), size_t(4097), size_t(65536)}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(FirstDifference(Scaled(input, 2, "8", piece), expected), "");
  }
}

TEST_F(LeanScaleParallel, ManyPiecesOfALargeFile) {
  const std::string input = dir.write("in.obj", ManyVertices(20000, "\r\n"));
  const std::string expected = Scaled(input, 2, "1", 0);
  EXPECT_EQ(FirstDifference(Scaled(input, 2, "8", 4096), expected), "");
  EXPECT_EQ(FirstDifference(Scaled(input, 2, "3", 100000), expected), "");
}

}  // namespace
