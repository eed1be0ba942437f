// What the readers open: only regular files, so that no path can block the
// host (every read runs in a child with a deadline, so a regression fails
// instead of hanging).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "ChildProcess.h"
#include "TempDir.h"
#include "obj/OBJModel.h"

namespace {

using namespace qobj::test;
using WavefrontOBJ::OBJModel;

// 1 when the model read gives `result` and exactly `errorText`.
int ReadGives(const std::string& path, bool strict, bool result, const std::string& errorText) {
  OBJModel model(true);
  const bool read = model.read(path, strict);
  return read == result && model._errorText == errorText ? 1 : 0;
}

TEST(OBJReaderInputs, ModelPathsThatAreNotRegularFilesAreRefused) {
  TempDir dir;
  const std::string fifo = dir.file("model.obj");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir.path().string()}) {
    SCOPED_TRACE(path);
    for (const bool strict : {false, true}) {
      const auto result =
          InChildWithin(10, [&] { return ReadGives(path, strict, false, "OBJ file not found: " + path); });
      ASSERT_TRUE(result.has_value()) << "blocked or crashed";
      EXPECT_EQ(*result, 1);
    }
  }
}

TEST(OBJReaderInputs, MaterialLibrariesThatAreNotRegularFilesAreRefused) {
  TempDir dir;
  const std::string fifo = dir.file("lib.mtl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string model = dir.write("model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nmtllib lib.mtl\nf 1 2 3\n");
  // Tolerant: the library is left out and reading goes on; strict: the read fails.
  const auto tolerant = InChildWithin(10, [&] { return ReadGives(model, false, true, ""); });
  ASSERT_TRUE(tolerant.has_value()) << "blocked or crashed";
  EXPECT_EQ(*tolerant, 1);
  const auto strict = InChildWithin(10, [&] { return ReadGives(model, true, false, "Materials file missing: " + fifo); });
  ASSERT_TRUE(strict.has_value()) << "blocked or crashed";
  EXPECT_EQ(*strict, 1);
}

}  // namespace
