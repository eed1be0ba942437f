/*
 * Checks how a path is split into folder, name and extension, and which of them are written when
 * only some are asked for. Tables of cases go through SplitPath, which calls
 * ExtructFileNameComponents on a guarded buffer and hands back the text with the found result.
 * Text and result are checked separately because a split that reports failure can still write the
 * parts it has. Later tests take parts to the length limit and past it, and a path too long for a
 * signed 16-bit length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/KelvraPlugin.h"

namespace {

constexpr char kGuard = '\x7E';

struct Split {
  std::string output;
  bool found;
};

// Runs the split into a buffer of exactly the documented size, followed by
// guard bytes that must stay untouched.
Split SplitPath(const std::string& path, bool folder, bool name, bool extension) {
  // Filling the whole buffer with the guard also means that an end of string found later was
  // written by the call.
  std::vector<char> buffer(kPathComponentsBufferSize + 16, kGuard);
  const bool found = ExtructFileNameComponents(path.c_str(), buffer.data(), folder, name, extension);
  for (size_t i = kPathComponentsBufferSize; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kGuard) << "written past the output at " << i;
  }
  // Reads up to the first NUL, so the call has to terminate its output even when it reports
  // failure or writes no part.
  return {std::string(buffer.data()), found};
}

// A path with a colon as its second character is split at its last separator. Other paths are not:
// "/a/b.txt" gives the folder "/" and the name "a/b". Backslashes and later colons come out as
// slashes, so the folder of "D:a:b:c.raw" is "D:a/b/".
TEST(Paths, Split) {
  struct Case {
    const char* path;
    bool folder, name, extension;
    const char* output;
    // False when a part asked for is missing, though the others are still written: "D:\work\scene"
    // with all three gives "D:/work/scene" and false. Asking for nothing succeeds.
    bool found;
  };
  // An extension is recognised by a dot exactly four characters from the end. "name.jpeg" has it
  // at the fifth, so the whole text counts as the name and a request for the extension fails.
  const Case cases[] = {
      {"D:\\work\\scene.obj", true, true, true, "D:/work/scene.obj", true},
      {"D:\\work\\scene.obj", false, true, false, "scene", true},
      {"D:\\work\\scene.obj", false, false, true, ".obj", true},
      {"D:\\work\\scene.obj", true, false, false, "D:/work/", true},
      {"D:\\work\\scene", false, false, true, "", false},
      {"D:\\work\\scene", true, true, false, "D:/work/scene", true},
      {"D:\\work\\scene", true, true, true, "D:/work/scene", false},
      {"/a/b.txt", false, true, false, "a/b", true},
      {"/a/b.txt", true, false, false, "/", true},
      {"/a/b.txt", true, true, true, "/a/b.txt", true},
      {"!:/tmp/dir/file.psd", true, false, false, "!:/tmp/dir/", true},
      {"!:/tmp/dir/file.psd", false, true, true, "file.psd", true},
      {"D:a:b:c.raw", true, false, false, "D:a/b/", true},
      {"D:a:b:c.raw", false, true, false, "c", true},
      {"D:scene.obj", true, true, false, "D:scene", true},
      // A trailing separator leaves no name; the folder is the whole path.
      {"D:\\work\\", true, false, false, "D:/work/", true},
      {"D:\\work\\", false, true, false, "", false},
      // Extension characters end at the first one that is neither letter nor digit.
      {"D:/x/name.a-b", false, false, true, ".a", true},
      {"D:/x/name.-ab", false, false, true, ".", true},
      {"D:/x/name.ab/", false, true, true, "", false},
      {"D:/x/name.ab/", true, false, false, "D:/x/name.ab/", true},
      // The dot must be the fourth character from the end.
      {"D:/x/name.jpeg", false, true, true, "name.jpeg", false},
      {"D:/x/a.b", false, true, true, "a.b", false},
      // Only the host form is split; separators after the first are kept in a plain name.
      {"tmp\\x.obj", true, true, true, "tmp/x.obj", false},
      {"tmp\\x.obj", false, true, false, "tmp/x", true},
      // A one-character name at the start of a plain path is a name, as
      // longer ones are, not a folder (docs/platform.md).
      {"b.txt", false, true, false, "b", true},
      {"b.txt", true, false, false, "", false},
      {"x.obj", false, true, false, "x", true},
      {"x.obj", true, true, true, "x.obj", false},
      {"xy.obj", false, true, false, "xy", true},
      {".txt", false, true, true, ".txt", false},
      {"", true, true, true, "", false},
      {"", false, false, false, "", true},
      {"/", true, false, false, "/", true},
      {"/", false, true, false, "", false},
      {"D:", true, true, false, "D:", false},
      {"D", false, true, false, "D", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The same path appears with different requests, so the flags are needed to tell which row
    // failed.
    SCOPED_TRACE(std::string(c.folder ? "folder " : "") + (c.name ? "name " : "") +
                 (c.extension ? "extension" : ""));
    const Split result = SplitPath(c.path, c.folder, c.name, c.extension);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.found, c.found);
  }
}

TEST(Paths, PartsUpToTheLimitAreWrittenWhole) {
  // The drive takes three characters and the closing slash one, so limit - 4 letters make the
  // folder exactly kPathPartLimit long.
  const std::string folder = "D:/" + std::string(kPathPartLimit - 4, 'f') + "/";
  const std::string name(kPathPartLimit, 'n');
  const std::string path = folder + name + ".ext";
  ASSERT_EQ(folder.size(), size_t(kPathPartLimit));
  const Split all = SplitPath(path, true, true, true);
  EXPECT_TRUE(all.found);
  EXPECT_EQ(all.output, path);
  // Two parts at the limit, four characters of extension and the NUL fill the buffer exactly.
  // Raising the part limit without the buffer size would break this.
  EXPECT_EQ(all.output.size() + 1, size_t(kPathComponentsBufferSize));
}

// A part over the limit is dropped whole, never cut short, and the result turns false only if that
// part was asked for. The same long folder therefore gives "scene.obj" with false when requested
// and with true when not.
TEST(Paths, LongerPartsAreLeftOutAndReported) {
  const std::string shortFolder = "D:/work/";
  const std::string longFolder = "D:/" + std::string(kPathPartLimit, 'f') + "/";
  const std::string shortName = "scene";
  // One character over is enough to lose the name, which fixes the limit as inclusive together
  // with the test above.
  const std::string longName(kPathPartLimit + 1, 'n');
  struct Case {
    std::string path;
    bool folder, name, extension;
    std::string output;
    bool found;
  };
  const std::vector<Case> cases = {
      {longFolder + shortName + ".obj", true, true, true, "scene.obj", false},
      {longFolder + shortName + ".obj", false, true, true, "scene.obj", true},
      {shortFolder + longName + ".obj", true, true, true, "D:/work/.obj", false},
      {shortFolder + longName + ".obj", true, false, true, "D:/work/.obj", true},
      {longFolder + longName + ".obj", true, true, true, ".obj", false},
      {longFolder + longName, true, true, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    SCOPED_TRACE(std::string(c.folder ? "folder " : "") + (c.name ? "name " : "") +
                 (c.extension ? "extension" : ""));
    const Split result = SplitPath(c.path, c.folder, c.name, c.extension);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.found, c.found);
  }
}

// The path has 40013 characters, which a signed 16-bit length would turn into -25523, so the split
// cannot rely on STR_Length. The folder is not requested, so its own length does not affect the
// result.
TEST(Paths, PathLongerThanSigned16BitIsMeasuredInFull) {
  const std::string path = "D:/" + std::string(40000, 'f') + "/scene.obj";
  const Split name = SplitPath(path, false, true, true);
  EXPECT_TRUE(name.found);
  EXPECT_EQ(name.output, "scene.obj");
}

}  // namespace
