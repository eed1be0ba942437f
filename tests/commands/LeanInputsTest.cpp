// Paths the streaming tools refuse at once: inputs that are not regular
// files, and factors that would write coordinates no reader takes. Calls
// that could block run in a child with a deadline, so a regression fails
// instead of hanging.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "ChildProcess.h"
#include "LeanTestSupport.h"

namespace {

using namespace qobj::test;

class LeanInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo = dir.file("fifo.obj");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    good = dir.write("good.obj", ManyVertices(3));
    target = dir.write("target.obj", "old\n");
  }

  // `call` in a child within the deadline: its result, and the folder and
  // the target exactly as they were.
  template <typename Call>
  void ExpectRefused(Call&& call, float result) {
    const auto code = InChildWithin(10, [&] { return int(-call()); });
    ASSERT_TRUE(code.has_value()) << "blocked or crashed";
    EXPECT_EQ(*code, int(-result));
    EXPECT_EQ(ReadFile(target), "old\n");
    EXPECT_EQ(ReadFile(good), ManyVertices(3));
    EXPECT_EQ(EntryCount(dir.path()), 3u) << "no temporary file left behind";
  }

  TempDir dir;
  std::string fifo, good, target;
};

TEST_F(LeanInputs, ScaleReadsRegularFilesOnly) {
  for (const std::string& input : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(input);
    ExpectRefused([&] { return Scale(input, 2, target); }, -1);
  }
}

TEST_F(LeanInputs, SwapReadsRegularFilesOnly) {
  struct Case {
    std::string source, destination;
  };
  const Case kCases[] = {{fifo, target},      {"/dev/zero", target}, {good, fifo},
                         {good, "/dev/zero"}, {fifo, fifo},          {"/dev/null", target}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    testing::internal::CaptureStderr();
    ExpectRefused([&] { return Swap(c.source, c.destination); }, -1);
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(LeanInputs, SwapStopsWhenItsDestinationIsRefused) {
  // A destination that can be read but not replaced: refused with the
  // diagnostic before anything is read or written.
  chmod(dir.path().c_str(), 0755);
  chmod(target.c_str(), 0444);
  testing::internal::CaptureStderr();
  const auto code = AsOrdinaryUser([&] { return -int(Swap(good, target)); });
  const std::string diagnostic = testing::internal::GetCapturedStderr();
  chmod(target.c_str(), 0644);
  if (!code) GTEST_SKIP() << "cannot run as an ordinary user";
  EXPECT_EQ(*code, 1);
  EXPECT_NE(diagnostic.find("LeanSwapVerts: Couldn't write to .OBJ file '"), std::string::npos) << diagnostic;
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(EntryCount(dir.path()), 3u);
}

TEST_F(LeanInputs, ScaleRefusesFactorsThatAreNotFinite) {
  const std::string path = target;
  for (const double factor : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(Scale(good, factor, target), -1);
    EXPECT_EQ(ReadFile(target), "old\n");
    EXPECT_EQ(EntryCount(dir.path()), 3u);
  }
  EXPECT_EQ(Scale(good, 3.4e38, target), 0) << "the largest float is a factor";
}

}  // namespace
