/*
 * Drives the OBJ commands through CallCommand and checks their float results, the text left in
 * buffer1 and the files they write. The commands share one loaded model, gOBJModel: a load
 * replaces it, the query, export, flip and replace commands work on it, and FreeOBJModel drops it.
 * The fixture therefore frees it around each test. Several tests first check the answer without a
 * model, then load a small OBJ text and run a table of cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CommandCall.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJModel.h"

namespace {

using qobj::test::CallCommand;
using qobj::test::ReadFile;
using qobj::test::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two groups, smoothing groups 4 and 9, one face outside both.
constexpr const char* kTwoGroups =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 5 5\nv 6 6 6\n"
    "g first\ns 4\nf 1 2 3\nf 1 3 4\n"
    "g second\ns 9\nf 4 5 6\ns off\nf 3 4 5\n";
// The face comes before any "g" line, so the reader has to supply a group of its own.
constexpr const char* kBeforeAnyGroup = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// No face is left without a smoothing group, so an export of the unsmoothed faces finds nothing.
constexpr const char* kAllSmoothed = "v 0 0 0\nv 1 0 0\nv 0 1 0\ns 1\nf 1 2 3\n";
// A valid model with no groups: loading it returns 0, which is still a success.
constexpr const char* kNoFaces = "v 0 0 0\nv 1 0 0\n";

// Frees the shared model before and after each test, so that the "no model loaded" checks hold
// whatever ran earlier. Load() writes the text to a temporary folder and returns the load
// command's result, the group count or -1.
class OBJCommands : public ::testing::Test {
 protected:
  void SetUp() override { CallCommand(FreeOBJModel); }
  void TearDown() override { CallCommand(FreeOBJModel); }

  float Load(const char* contents) {
    const std::string path = dir_.write("model.obj", contents);
    return CallCommand(LoadOBJFile, path.c_str());
  }
  static float Info(const char* keyword) { return CallCommand(GetOBJInfo, keyword); }

  TempDir dir_;
};

TEST_F(OBJCommands, LoadReportsGroupsOrTheReadError) {
  struct Case {
    const char* contents;  // null: a path that does not exist
    float result;
  };
  // OBJ indices count from 1, so the 0 in "f 0 1 1" makes that file unreadable.
  const Case cases[] = {{kTwoGroups, 2}, {kBeforeAnyGroup, 1}, {kNoFaces, 0}, {"v 0 0 0\nf 0 1 1\n", -1},
                        {nullptr, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents != nullptr ? c.contents : "missing");
    const std::string path = c.contents != nullptr ? dir_.write("case.obj", c.contents) : dir_.file("none.obj");
    char buffer[256] = "untouched";
    EXPECT_EQ(CallCommand(LoadOBJFile, path.c_str(), 0, buffer, sizeof buffer), c.result);
    // A model must exist exactly when the result is not negative, including the result 0 for a
    // file without groups.
    EXPECT_EQ(gOBJModel != nullptr, c.result >= 0);
    if (c.contents == nullptr) {
      EXPECT_EQ(std::string(buffer), "OBJ file not found: " + path);
    }
    // Success must leave buffer1 as it was; it carries text only for a failed load.
    if (c.result >= 0) {
      EXPECT_STREQ(buffer, "untouched");
    }
  }
  EXPECT_EQ(CallCommand(LoadOBJFile, dir_.file("none.obj").c_str()), -1) << "a null buffer1 is left alone";
}

TEST_F(OBJCommands, LoadErrorRespectsTheBufferSize) {
  const std::string path = dir_.file("none.obj");
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(CallCommand(LoadOBJFile, path.c_str(), 0, buffer, 8), -1);
  // Size 8 leaves seven characters and the terminator. The byte just past it, buffer[8], must keep
  // its fill.
  EXPECT_STREQ(buffer, "OBJ fil");
  EXPECT_EQ(buffer[8], 'x');
}

// With the size unknown (0 or less) the whole text is copied; a file of
// thousands of warnings and a final error gives a bounded text.
TEST_F(OBJCommands, LoadErrorOfUnknownSizeIsBounded) {
  std::string text = "v 0 0 0\n";
  // Each line is 903 bytes long, so the file holds about 18 MB of them; copying every one into a
  // message would far overrun the 16384-byte buffer below.
  for (int i = 0; i < 20000; ++i) text += "l " + std::string(900, 'x') + "\n";
  // Only one vertex exists, so this last face refers to vertices 2 and 3 that are not there and
  // the load fails.
  const std::string path = dir_.write("warnings.obj", text + "f 1 2 3\n");
  std::vector<char> buffer(16384, 'u');
  EXPECT_EQ(CallCommand(LoadOBJFile, path.c_str(), 0, buffer.data(), 0), -1);
  const size_t length = std::strlen(buffer.data());
  // The bound grows with the path, counted twice, but not with the number of warnings.
  EXPECT_LE(length, 4096 + 1024 + 2 * path.size() + 64);
  // The fatal error must stay in the shortened text, with its path, followed by the "... " mark on
  // the next line.
  EXPECT_NE(std::string(buffer.data()).find("Vertex not found at (f 1 2 3) in " + path + "\n... "), std::string::npos);
}

TEST_F(OBJCommands, NullPathAfterALoadLeavesNoModel) {
  ASSERT_EQ(Load(kTwoGroups), 2);
  // A null path gives 0, not the -1 of a failed read, yet it still drops the model loaded before.
  EXPECT_EQ(CallCommand(LoadOBJFile, nullptr), 0);
  EXPECT_EQ(gOBJModel, nullptr);
  EXPECT_EQ(Info("vertexCount"), 0);
  // Flipping needs a model and fails without one, while freeing when there is none succeeds.
  EXPECT_EQ(CallCommand(FlipOBJModel, nullptr), -1);
  EXPECT_EQ(CallCommand(FreeOBJModel, nullptr), 0);
}

TEST_F(OBJCommands, FailedLoadDiscardsTheModelBefore) {
  ASSERT_EQ(Load(kTwoGroups), 2);
  EXPECT_EQ(CallCommand(LoadOBJFile, dir_.file("none.obj").c_str()), -1);
  EXPECT_EQ(gOBJModel, nullptr);
}

TEST_F(OBJCommands, InfoCounts) {
  struct Case {
    const char* keyword;
    float result;
  };
  // Keywords must match exactly, so a trailing space or another case gives 0. That is also the
  // answer without a model, so 0 alone does not tell the two apart. The "s off" face adds nothing
  // to the smoothing group count of 2.
  const Case cases[] = {{"vertexCount", 6}, {"faceCount", 4}, {"groupCount", 2}, {"smoothGroupCount", 2},
                        {"vertexCount ", 0}, {"VertexCount", 0}, {"count", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword != nullptr ? c.keyword : "null");
    EXPECT_EQ(Info(c.keyword), 0) << "no model loaded";
  }
  ASSERT_EQ(Load(kTwoGroups), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword != nullptr ? c.keyword : "null");
    EXPECT_EQ(Info(c.keyword), c.result);
  }
}

TEST_F(OBJCommands, GroupInfo) {
  EXPECT_EQ(CallCommand(GetOBJGroupInfo, "name", 1), -1) << "no model loaded";
  ASSERT_EQ(Load(kTwoGroups), 2);
  struct Case {
    const char* keyword;
    double value;
    float result;
    const char* name;  // expected buffer1, when the result is 0
  };
  // Group numbers count from 1 and lose their fraction, so 2.7 means group 2. A value of 0.5 falls
  // to 0, where "name" fails but "vertexCount" answers 0. Both groups use 4 distinct vertices: the
  // first has 1 to 4, the second 3 to 6.
  const Case cases[] = {
      {"name", 1, 0, "first"},    {"name", 2.7, 0, "second"}, {"name", 3, -1, nullptr},
      {"name", 0.5, -1, nullptr}, {"name", 0, -1, nullptr},   {"name", -2, -1, nullptr},
      {"name", kNaN, -1, nullptr}, {"vertexCount", 1, 4, nullptr}, {"vertexCount", 2, 4, nullptr},
      {"vertexCount", 0.5, 0, nullptr}, {"vertexCount", 3, -1, nullptr}, {"vertexCount", 1e12, -1, nullptr},
      {"vertexcount", 1, -1, nullptr},  {nullptr, 1, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.keyword != nullptr ? c.keyword : "null") << " " << c.value);
    char buffer[64] = "";
    EXPECT_EQ(CallCommand(GetOBJGroupInfo, c.keyword, c.value, buffer, sizeof buffer), c.result);
    if (c.name != nullptr) {
      EXPECT_STREQ(buffer, c.name);
    }
  }
  // A valid group with nowhere to put its name has its own code, -2, apart from the -1 for a bad
  // group or keyword.
  EXPECT_EQ(CallCommand(GetOBJGroupInfo, "name", 1, nullptr), -2);
}

TEST_F(OBJCommands, DefaultGroupOfFacesBeforeAnyGroupLine) {
  ASSERT_EQ(Load(kBeforeAnyGroup), 1);
  char buffer[64] = "";
  EXPECT_EQ(CallCommand(GetOBJGroupInfo, "name", 1, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "default");
}

TEST_F(OBJCommands, SmoothGroupInfo) {
  EXPECT_EQ(CallCommand(GetOBJSmoothGroupInfo, "count"), -1) << "no model loaded";
  ASSERT_EQ(Load(kTwoGroups), 2);
  struct Case {
    const char* keyword;
    double value;
    float result;
  };
  // "count" ignores the value. "value" lists 4 and 9 in file order; 3, one past the count, is
  // expected to give 0, and 4 onwards fails, as do values below 1 and NaN.
  const Case cases[] = {{"count", 0, 2},    {"value", 1, 4},     {"value", 2, 9},    {"value", 3, 0},
                        {"value", 4, -1},   {"value", 0.5, -1},  {"value", 0, -1},   {"value", kNaN, -1},
                        {"value", 1e12, -1}, {"Count", 0, -1},   {nullptr, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.keyword != nullptr ? c.keyword : "null") << " " << c.value);
    EXPECT_EQ(CallCommand(GetOBJSmoothGroupInfo, c.keyword, c.value), c.result);
  }
}

TEST_F(OBJCommands, ExportGroupOrWholeModel) {
  const std::string out = dir_.file("out.obj");
  EXPECT_EQ(CallCommand(ExportOBJGroup, out.c_str(), 0), -1) << "no model loaded";
  ASSERT_EQ(Load(kTwoGroups), 2);
  const std::string whole = dir_.file("whole.obj");
  // Written by the model itself, as the reference that a whole-model export must match byte for
  // byte.
  ASSERT_TRUE(gOBJModel->write(whole.c_str(), true, nullptr));
  struct Case {
    double value;
    float result;
    const char* contains;  // a line the file must hold
  };
  // Values below 1 export the whole model, negative ones included. An exported group is renumbered
  // from 1 in ascending vertex order: group 2 uses vertices 3, 4, 5 and 6, which become 1 to 4, so
  // "f 4 5 6" turns into "f 2 3 4" and "f 3 4 5" into "f 1 2 3".
  const Case cases[] = {{0, 0, "#Face Count 4\n"},   {-3, 0, "#Face Count 4\n"}, {0.5, 0, "#Face Count 4\n"},
                        {1, 0, "#Vertex Count 4\n"}, {2.2, 0, "g second\nf 2 3 4\nf 1 2 3\n"},
                        {3, -1, nullptr},            {kNaN, -1, nullptr},       {1e12, -1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Without this, the file of the case before could pass for output of a call that wrote
    // nothing.
    std::remove(out.c_str());
    EXPECT_EQ(CallCommand(ExportOBJGroup, out.c_str(), c.value), c.result);
    const std::string written = ReadFile(out);
    if (c.contains == nullptr) {
      // ReadFile gives an empty string for a missing file, so this accepts no file or an empty
      // one.
      EXPECT_EQ(written, "");
      continue;
    }
    EXPECT_NE(written.find(c.contains), std::string::npos) << written;
    if (c.value < 1) {
      EXPECT_EQ(written, ReadFile(whole));
    }
  }
  EXPECT_EQ(CallCommand(ExportOBJGroup, nullptr, 0), -1);
  // The group is valid here; the failure comes from a folder that does not exist.
  EXPECT_EQ(CallCommand(ExportOBJGroup, dir_.file("no such folder/x.obj").c_str(), 1), -1);
}

TEST_F(OBJCommands, ExportSmoothGroup) {
  const std::string out = dir_.file("out.obj");
  EXPECT_EQ(CallCommand(ExportOBJSmoothGroup, out.c_str(), 1), -1) << "no model loaded";
  ASSERT_EQ(Load(kTwoGroups), 2);
  struct Case {
    double value;
    float result;
    const char* contains;
  };
  // The value is a position in the list of smoothing groups, while the "g" line carries the
  // group's own number: position 2 writes "g 9". A fraction between 0 and 1 selects the faces
  // without smoothing as "g 0", although 0 itself fails. The single face of group 9, "f 4 5 6", is
  // renumbered to "f 1 2 3".
  const Case cases[] = {{1, 0, "g 4\nf 1 2 3\nf 1 3 4\n"}, {2, 0, "g 9\nf 1 2 3\n"}, {0.5, 0, "g 0\nf 1 2 3\n"},
                        {3, -1, nullptr}, {0, -1, nullptr}, {-1, -1, nullptr}, {kNaN, -1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::remove(out.c_str());
    EXPECT_EQ(CallCommand(ExportOBJSmoothGroup, out.c_str(), c.value), c.result);
    const std::string written = ReadFile(out);
    if (c.contains == nullptr) {
      EXPECT_EQ(written, "");
    }
    else EXPECT_NE(written.find(c.contains), std::string::npos) << written;
  }
  EXPECT_EQ(CallCommand(ExportOBJSmoothGroup, nullptr, 1), -1);
  ASSERT_EQ(Load(kAllSmoothed), 1);
  EXPECT_EQ(CallCommand(ExportOBJSmoothGroup, out.c_str(), 0.5), -1) << "every face has a smoothing group";
}

TEST_F(OBJCommands, FlipMirrorsTheExport) {
  ASSERT_EQ(Load("v 0 2 3\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 1);
  EXPECT_EQ(CallCommand(FlipOBJModel, nullptr), 0);
  const std::string out = dir_.file("flipped.obj");
  ASSERT_EQ(CallCommand(ExportOBJGroup, out.c_str(), 0), 0);
  // Flipping negates x and keeps y and z. An x of 0 turns into negative zero, which prints as
  // -0.00000, so the sign belongs to the expected text.
  EXPECT_NE(ReadFile(out).find("v -0.00000 2.00000 3.00000 \nv -1.00000 0.00000 0.00000 \n"), std::string::npos);
}

TEST_F(OBJCommands, ReplaceVertices) {
  // Six vertices, as many as kTwoGroups has, so this file can replace them; the seven of the next
  // one cannot.
  const std::string moved = dir_.write("moved.obj", "v 9 0 0\nv 8 0 0\nv 7 0 0\nv 6 0 0\nv 5 5 5\nv 4 4 4\n");
  const std::string bigger = dir_.write("bigger.obj", "v 9 0 0\nv 8 0 0\nv 7 0 0\nv 6 0 0\nv 5 5 5\nv 4 4 4\nv 1 1 1\n");
  EXPECT_EQ(CallCommand(ReplaceOBJVertices, moved.c_str()), -1) << "no model loaded";
  ASSERT_EQ(Load(kTwoGroups), 2);
  struct Case {
    const char* path;
    float result;
    float firstX;  // x of vertex 1 afterwards
  };
  const std::string missing = dir_.file("none.obj");
  // The failures come first and the one success last, so firstX stays 0 until the final case makes
  // it 9. Null and empty paths give -1, an absent file -2 and a differing vertex count -3.
  const Case cases[] = {{nullptr, -1, 0},        {"", -1, 0},            {missing.c_str(), -2, 0},
                        {bigger.c_str(), -3, 0}, {moved.c_str(), 0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "null");
    EXPECT_EQ(CallCommand(ReplaceOBJVertices, c.path), c.result);
    EXPECT_EQ((*gOBJModel->_vertices)[0].x, c.firstX);
    // The replacement touches positions only, so both counts must stay the same after failure and
    // success alike.
    EXPECT_EQ(Info("vertexCount"), 6);
    EXPECT_EQ(Info("faceCount"), 4);
  }
  const std::string out = dir_.file("out.obj");
  ASSERT_EQ(CallCommand(ExportOBJGroup, out.c_str(), 1), 0);
  // Exporting a group must pick up the new positions, not those read at load.
  EXPECT_NE(ReadFile(out).find("v 9.00000 0.00000 0.00000 \n"), std::string::npos);
}

}  // namespace
