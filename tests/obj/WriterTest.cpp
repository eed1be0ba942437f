/*
 * Checks the text that the OBJ writers produce and what they leave on disk when they cannot
 * finish. A typical test builds a model in memory, writes it into the fixture's temporary folder
 * and compares the bytes with a golden file, a literal, or text computed here by a separate
 * statement of the face-order rules. The failure tests run the writers against paths or limits
 * that stop them, then look at the return values and the captured stderr. Tests that change the
 * locale or the file-size limit put it back before they check results.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <random>
#include <sstream>

#include "ModelBuilder.h"
#include "TempDir.h"

namespace {

using namespace qobj::test;
namespace fs = std::filesystem;

const std::string kData = std::string(QOBJ_TEST_DATA) + "/objcommands/";
const std::string kHeader = "# File Created by Trelmont for Kelvra\n# https://qobj.example.org\n";

std::string Golden(const std::string& name) { return ReadFile(kData + name); }

// Sorted because directory iteration has no fixed order. Comparing the whole listing makes any
// leftover temporary file show up as an extra entry.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The model of the file form's example: one textured triangle in "body".
std::unique_ptr<OBJModel> TriangleInBody() {
  auto m = NewModel();
  AddVertex(*m, 0, 0, 0);
  AddVertex(*m, 1, 0, 0);
  AddVertex(*m, 0, 1, 0);
  AddTexture(*m, 0, 0, 0);
  AddTexture(*m, 1, 0, 0);
  AddTexture(*m, 0, 1, 0);
  AddFace(*m, {{0, 1, 2}, {"body"}, -1, 0, {0, 1, 2}});
  return m;
}

// Every corner form, groups that overlap, faces in no group, and material
// indices of -1 and beyond the materials between real ones.
std::unique_ptr<OBJModel> Mixed() {
  auto m = NewModel();
  AddVertex(*m, 1, 0.5f, -2.25f);
  // With six significant digits "%#g" prints 1000000 as 1.00000e+06 but 100000 without an
  // exponent, so this vertex covers both forms. The next one does the same for small values: 0.1
  // gives 0.100000 and 0.00001 gives 1.00000e-05.
  AddVertex(*m, 100000, 1000000, 1250000);
  AddVertex(*m, 0.1f, 12.3456789f, 0.00001f);
  AddVertex(*m, -0.0f, 0, 1);
  AddVertex(*m, 2, 2, 2);
  AddVertex(*m, 3, 3, 3);
  AddTexture(*m, 0.5f, 0.25f, 0);
  AddTexture(*m, 1, 1, 0);
  AddNormal(*m, 0, 0, 1);
  AddMaterial(*m, "red");
  AddMaterial(*m, "blue");
  AddFace(*m, {{0, 1, 2}, {"a"}, 0, 0, {0, 1, 0}});
  AddFace(*m, {{1, 2, 3}, {"a"}, 0, 0, {}, {0, 0, 0}});
  AddFace(*m, {{2, 3, 4}, {"b", "a"}, -1, 0, {0, 1, 0}, {0, 0, 0}});
  AddFace(*m, {{3, 4, 5}, {}, 1});
  AddFace(*m, {{0, 4, 5}, {"b"}, 1});
  AddFace(*m, {{0, 1, 5}, {"a"}, 5});
  AddFace(*m, {{1, 2, 5}, {"a"}, 0});
  return m;
}

class Writer : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  TempDir dir_;
};

TEST_F(Writer, TheExampleFileByteForByte) {
  const std::string out = path("body.obj");
  ASSERT_TRUE(TriangleInBody()->write(out.c_str(), true, nullptr));
  EXPECT_EQ(ReadFile(out), Golden("triangle_in_group_body.obj"));
  EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"body.obj"})) << "no temporary file left";
}

TEST_F(Writer, GoldenFilesOfBothFaceOrders) {
  struct Case {
    bool byFaceOrder;
    const char* mtllib;
    const char* golden;
  };
  // An empty library name must give the same file as a null one, so both rows expect the same
  // golden file.
  const Case cases[] = {{true, nullptr, "mixed_face_order.obj"},
                        {false, "mixed.mtl", "mixed_group_order.obj"},
                        {true, "", "mixed_face_order.obj"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string out = path("mixed.obj");
    ASSERT_TRUE(Mixed()->write(out.c_str(), c.byFaceOrder, c.mtllib));
    EXPECT_EQ(ReadFile(out), Golden(c.golden));
  }
}

TEST_F(Writer, OutputDoesNotFollowTheProcessLocale) {
  // German formatting writes a comma as the decimal point. The C locale and the C++ global locale
  // are both switched, since printf-like calls follow the first and new streams the second.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  std::locale::global(std::locale("de_DE.UTF-8"));
  const std::string out = path("mixed.obj");
  // Only stored here and asserted once the locales are restored: a failed ASSERT returns at once
  // and would leave later tests running in the German locale.
  const bool ok = Mixed()->write(out.c_str(), true, nullptr);
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadFile(out), Golden("mixed_face_order.obj"));
}

// Face order writes its first g line before it looks at any face, so "g default" appears even
// here. Group order writes one g line per group, and this model has none.
TEST_F(Writer, ModelWithoutFacesStillNamesTheDefaultGroup) {
  auto m = NewModel();
  AddVertex(*m, 1, 2, 3);
  const std::string out = path("points.obj");
  ASSERT_TRUE(m->write(out.c_str(), true, nullptr));
  EXPECT_EQ(ReadFile(out), kHeader + "#Vertex Count 1\n#Face Count 0\n#Material Count 0\n"
                                     "v 1.00000 2.00000 3.00000 \ng default\n");
  ASSERT_TRUE(m->write(out.c_str(), false, nullptr));
  EXPECT_EQ(ReadFile(out), kHeader + "#Vertex Count 1\n#Face Count 0\n#Material Count 0\n"
                                     "v 1.00000 2.00000 3.00000 \n");
}

TEST_F(Writer, GroupOrderWritesEmptyGroupsAndRepeatsMaterials) {
  auto m = NewModel();
  AddVertices(*m, 3);
  AddMaterial(*m, "m");
  AddFace(*m, {{0, 1, 2}, {"a"}, 0});
  AddFace(*m, {{0, 1, 2}, {"b"}, 0});
  m->_groupNames.push_back("empty");
  m->_groups["empty"];
  const std::string out = path("g.obj");
  ASSERT_TRUE(m->write(out.c_str(), false, nullptr));
  const std::string text = ReadFile(out);
  // The line usemtl m comes again after g b: in group order the current material does not carry
  // over to the next group.
  EXPECT_NE(text.find("g a\nusemtl m\nf 1 2 3\ng b\nusemtl m\nf 1 2 3\ng empty\n"), std::string::npos) << text;
}

// The face-order rules as written: the current group stays while a face is
// one of its members, else the face's first group (or "default") becomes
// current. Built here from the model's own queries, face by face.
std::string FaceOrderReference(OBJModel& m) {
  std::string out;
  std::string current = m.GetFaceGroupName(0);
  out += "g " + current + "\n";
  int last = -1;
  for (uint32_t i = 0; i < m._faces->_count; ++i) {
    // Membership is tested before the face's own first group, so a face in "a" and "b" stays under
    // a current "b". Only a face outside the current group can start a new one.
    if (!m.IsFaceInGroup(i, current)) {
      const std::string group = m.GetFaceGroupName(i);
      if (group != current) {
        current = group;
        out += "g " + current + "\n";
      }
    }
    const OBJFace& face = (*m._faces)[i];
    int material = face._materialIndex;
    // Negative and too large indices fold into -1 before the comparison, so going from 5 to -1 is
    // no change. Going to -1 writes nothing but is remembered: the indices 0, 5, 0 name material 0
    // twice.
    if (material < 0 || size_t(material) >= m._materials.size()) material = -1;
    if (material != last) {
      last = material;
      if (material >= 0) out += "usemtl " + m._materials[size_t(material)]._name + "\n";
    }
    out += "f";
    for (uint32_t c = 0; c < face._vertexCount; ++c) out += " " + std::to_string(face._vertexIndices[c] + 1);
    out += "\n";
  }
  return out;
}

std::string FaceSection(const std::string& file) {
  std::istringstream in(file);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("g ", 0) == 0 || line.rfind("f ", 0) == 0 || line.rfind("usemtl ", 0) == 0) out += line + "\n";
  }
  return out;
}

TEST_F(Writer, FaceOrderFollowsTheGroupRulesOnRandomModels) {
  std::mt19937 random(20240611);
  const std::string names[] = {"a", "b", "default", "c"};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    auto m = NewModel();
    AddVertices(*m, 4);
    AddMaterial(*m, "m0");
    AddMaterial(*m, "m1");
    const int faces = int(random() % 30);
    for (int f = 0; f < faces; ++f) {
      FaceSpec spec{{0, 1, uint32_t(2 + random() % 2)}};
      const int memberships = int(random() % 3);
      // A face may draw the same group twice. With "default" among the names, a real group can
      // also share the name used for faces in no group.
      for (int g = 0; g < memberships; ++g) spec.groups.push_back(names[random() % 4]);
      const int32_t materials[] = {-1, 0, 1, 5};
      spec.material = materials[random() % 4];
      AddFace(*m, spec);
    }
    const std::string out = path("r.obj");
    ASSERT_TRUE(m->write(out.c_str(), true, nullptr));
    EXPECT_EQ(FaceSection(ReadFile(out)), FaceOrderReference(*m));
  }
}

// A model whose file is several times the writer's buffer: the bytes are
// those of printf's "%#g" lines and the face-order rules, wherever the
// buffer boundaries fall.
std::unique_ptr<OBJModel> LargeModel() {
  auto m = NewModel();
  std::mt19937 random(9);
  std::uniform_real_distribution<float> coordinate(-1000, 1000);
  for (int i = 0; i < 120000; ++i) AddVertex(*m, coordinate(random), coordinate(random) / 1000, float(i));
  AddMaterial(*m, "m0");
  AddMaterial(*m, "m1");
  const std::string groups[] = {"a", "b", "default"};
  // Makes 59999 quads. The first group changes every 1000 faces and the material every 1500,
  // through -1, 0 and 1, so the two changes coincide only every 3000 faces.
  for (uint32_t f = 0; f + 3 < 120000; f += 2) {
    FaceSpec spec{{f, f + 1, f + 3, f + 2}, {groups[(f / 2000) % 3]}, int32_t((f / 3000) % 3) - 1};
    // Some faces of every group are in "b" as well, which keeps "b" current
    // through them.
    if (f % 14 == 0) spec.groups.push_back("b");
    AddFace(*m, spec);
  }
  return m;
}

TEST_F(Writer, LargeFileIsWrittenExactly) {
  auto m = LargeModel();
  std::string expected = kHeader + "#Vertex Count 120000\n#Face Count " + std::to_string(m->_faces->_count) +
                         "\n#Material Count 2\n";
  for (uint32_t i = 0; i < m->_vertices->_count; ++i) {
    const auto& v = (*m->_vertices)[i];
    char line[128];
    std::snprintf(line, sizeof line, "v %#g %#g %#g \n", double(v.x), double(v.y), double(v.z));
    expected += line;
  }
  expected += FaceOrderReference(*m);
  // Guards the premise of the test: a smaller file might fit the writer's buffer, and the
  // comparison would pass without crossing a boundary.
  ASSERT_GT(expected.size(), size_t(4) << 20);
  const std::string out = path("large.obj");
  ASSERT_TRUE(m->write(out.c_str(), true, nullptr));
  EXPECT_TRUE(ReadFile(out) == expected) << "the written file differs from the reference";
}

// The group's faces use vertices 10 to 14, so five vertices are written and index 10 becomes 1:
// 10, 12, 14 turn into 1 3 5, and 14, 13, 11 into 5 4 2. The first face has texture indices, yet
// its line holds vertex numbers only. The second has no material and adds no usemtl line.
TEST_F(Writer, WriteGroupRenumbersItsSpan) {
  auto m = NewModel();
  AddVertices(*m, 20);
  AddTexture(*m, 0, 0);
  AddMaterial(*m, "skin");
  AddFace(*m, {{0, 1, 2}, {"other"}});
  AddFace(*m, {{10, 12, 14}, {"part"}, 0, 0, {0, 0, 0}});
  AddFace(*m, {{14, 13, 11}, {"part"}, -1});
  const std::string out = path("part.obj");
  ASSERT_TRUE(m->WriteGroup(out.c_str(), 1, "lib.mtl"));
  EXPECT_EQ(ReadFile(out), kHeader +
                               "#Vertex Count 5\n#Face Count 2\n#Material Count 1\nmtllib lib.mtl\n"
                               "v 10.0000 3.00000 0.00000 \nv 11.0000 4.00000 0.00000 \n"
                               "v 12.0000 5.00000 0.00000 \nv 13.0000 6.00000 0.00000 \n"
                               "v 14.0000 0.00000 0.00000 \n"
                               "g part\nusemtl skin\nf 1 3 5\nf 5 4 2\n");
}

// A group list longer than the writer reads ahead, its materials changing
// and entries past the face array among its faces: the span and the file
// are those of its faces alone.
TEST_F(Writer, WriteGroupSkipsListEntriesPastTheFaces) {
  auto m = NewModel();
  AddVertices(*m, 60);
  for (const char* name : {"stone", "wood", "glass"}) AddMaterial(*m, name);
  // Materials run through -1, 0, 1, 2 in steps of three faces, and face f uses vertices f + 1 to f
  // + 3. The real entries 3 and 39 below therefore set the span to vertices 4 to 42.
  for (uint32_t f = 0; f < 40; ++f) AddFace(*m, {{f + 2, f + 1, f + 3}, {"all"}, int32_t(f / 3 % 4) - 1});
  const uint32_t listed[] = {40, 1000, 3, 5, 6, 7, 9, 10, 12, 13, 15, 18, 1u << 31, 19, 21, 22, 24, 25, 27, 30,
                             31, 33, 36, 39, UINT32_MAX};
  for (uint32_t f : listed) {
    m->addFaceToGroup("listed", f);
    if (f < 40) m->addFaceToGroup("faces", f);
  }
  unsigned int first = 0, expectedFirst = 0;
  const unsigned int span = m->GetGroupVertexRange(2, expectedFirst);
  EXPECT_EQ(m->GetGroupVertexRange(1, first), span);
  EXPECT_EQ(first, expectedFirst);
  const std::string faces = path("faces.obj"), withStale = path("listed.obj");
  ASSERT_TRUE(m->WriteGroup(faces.c_str(), 2, nullptr));
  ASSERT_TRUE(m->WriteGroup(withStale.c_str(), 1, nullptr));
  std::string expected = ReadFile(faces);
  // Of the 25 listed entries 21 are real faces, so the two files may differ only in the group name
  // and the header's face count. If either text were not found, replace would throw and fail the
  // test.
  expected.replace(expected.find("\ng faces\n"), 9, "\ng listed\n");
  // The face count in the header is the list's length.
  expected.replace(expected.find("#Face Count 21\n"), 15, "#Face Count 25\n");
  EXPECT_EQ(ReadFile(withStale), expected);
  EXPECT_NE(expected.find("usemtl glass"), std::string::npos);
}

TEST_F(Writer, EmptySpansWriteNoFile) {
  auto m = NewModel();
  AddVertices(*m, 5);
  // A face with a single vertex: its first and last index are both 2, so its group and smoothing
  // group 4 have a span of 0.
  AddFace(*m, {{2}, {"dot"}, -1, 4});
  m->_groupNames.push_back("empty");
  m->_groups["empty"];
  const std::string out = dir_.write("kept.obj", "good file\n");
  EXPECT_FALSE(m->WriteGroup(out.c_str(), 0, nullptr));  // one vertex: span 0
  EXPECT_FALSE(m->WriteGroup(out.c_str(), 1, nullptr));  // no faces
  EXPECT_FALSE(m->WriteGroup(out.c_str(), 2, nullptr));  // no such group
  EXPECT_FALSE(m->WriteSmoothingGroup(out.c_str(), 4, nullptr));
  EXPECT_FALSE(m->WriteSmoothingGroup(out.c_str(), 9, nullptr));
  EXPECT_EQ(ReadFile(out), "good file\n");
  EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"kept.obj"}));
}

// Smoothing group 3 holds the first and third face, which use vertices 4 to 7, so 5, 6, 7 become 2
// 3 4 and 4, 5, 6 become 1 2 3. The g line carries the number, not "a" or "b".
TEST_F(Writer, WriteSmoothingGroupNamesItsNumber) {
  auto m = NewModel();
  AddVertices(*m, 8);
  AddMaterial(*m, "x");
  AddFace(*m, {{5, 6, 7}, {"a"}, 0, 3});
  AddFace(*m, {{0, 1, 2}, {"a"}, 0, 1});
  AddFace(*m, {{4, 5, 6}, {"b"}, 0, 3});
  const std::string out = path("s.obj");
  ASSERT_TRUE(m->WriteSmoothingGroup(out.c_str(), 3, nullptr));
  EXPECT_EQ(ReadFile(out), kHeader +
                               "#Vertex Count 4\n#Face Count 2\n#Material Count 1\n"
                               "v 4.00000 4.00000 0.00000 \nv 5.00000 5.00000 0.00000 \n"
                               "v 6.00000 6.00000 0.00000 \nv 7.00000 0.00000 0.00000 \n"
                               "g 3\nusemtl x\nf 2 3 4\nf 1 2 3\n");
}

// The write goes through a symbolic link. Renaming a new file over the given path would replace
// the link itself, and a new file would get its mode from the umask instead of keeping 0640.
TEST_F(Writer, ReplacesAnExistingFileKeepingItsModeAndLinks) {
  const std::string target = dir_.write("target.obj", "old contents\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = path("link.obj");
  fs::create_symlink(target, link);
  ASSERT_TRUE(TriangleInBody()->write(link.c_str(), true, nullptr));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), Golden("triangle_in_group_body.obj"));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"link.obj", "target.obj"}));
}

// Gives the three writers one shape so that the failure tests can loop over them; operation is
// also text the diagnostic must contain. A model passed in needs a first group and a smoothing
// group 0 that span more than one vertex, or the group writers return false before they reach the
// file.
struct FailureCase {
  const char* operation;
  bool (*call)(OBJModel&, const char*);
};
const FailureCase kFailureCases[] = {
    {"write", [](OBJModel& m, const char* p) { return m.write(p, true, nullptr); }},
    {"WriteGroup", [](OBJModel& m, const char* p) { return m.WriteGroup(p, 0, nullptr); }},
    {"WriteSmoothingGroup", [](OBJModel& m, const char* p) { return m.WriteSmoothingGroup(p, 0, nullptr); }},
};

// Fails every writer with `path` and checks the diagnostic.
void ExpectEveryWriterFails(const std::string& path) {
  auto m = TriangleInBody();
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.operation);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.call(*m, path.c_str()));
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostic.find("Couldn't write to .OBJ file '" + path), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find(c.operation), std::string::npos) << diagnostic;
  }
}

TEST_F(Writer, PathsThatCannotBeOpenedFail) {
  // The open fails on a plain file used as a folder, on a missing folder and on a folder itself.
  // Null is tried apart, because the helper takes a std::string.
  const std::string file = dir_.write("plain.txt", "x");
  ExpectEveryWriterFails(file + "/under_a_file.obj");
  ExpectEveryWriterFails(path("no such folder/x.obj"));
  ExpectEveryWriterFails(dir_.path().string());
  EXPECT_FALSE(TriangleInBody()->write(nullptr, true, nullptr));
}

TEST_F(Writer, UnwritableFolderFails) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which ignores folder permissions";
  const fs::path locked = dir_.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  ExpectEveryWriterFails((locked / "x.obj").string());
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(Writer, DiskFullIsAFailure) {
  // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the error comes only after
  // the open has worked.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ExpectEveryWriterFails("/dev/full");
}

// A write that fails after the file was opened (here the file-size limit,
// as a full disk or a quota would) leaves an earlier good file as it was:
// in a small file, and in a large one at the start and in the middle.
TEST_F(Writer, FailedWriteKeepsTheEarlierFile) {
  auto small = NewModel();
  AddVertices(*small, 5000);
  // The face reaches from the first vertex to the last, so the group writers also write all 5000
  // vertices and pass the 4096-byte limit.
  AddFace(*small, {{0, 4999, 1}, {"g"}, -1, 0});
  auto large = LargeModel();
  struct Case {
    OBJModel* model;
    rlim_t limit;
  };
  const Case cases[] = {{small.get(), 4096}, {large.get(), 4096}, {large.get(), rlim_t(3) << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::string out = dir_.write("good.obj", "the good file\n");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. With it ignored, a write past the limit fails with
    // EFBIG and the writer can report it.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
    // limit again for the next case.
    limited.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Results are collected here and checked once the limit and the signal handler are back, so no
    // test report is written under the limit.
    std::vector<bool> results;
    testing::internal::CaptureStderr();
    for (const FailureCase& f : kFailureCases) results.push_back(f.call(*c.model, out.c_str()));
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    EXPECT_NE(diagnostic.find("Couldn't write to .OBJ file '"), std::string::npos);
    EXPECT_EQ(ReadFile(out), "the good file\n");
    EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"good.obj"}));
  }
}

TEST_F(Writer, HeaderToAnyStream) {
  auto m = Mixed();
  std::ostringstream stream;
  // The vertex count 0 gives way to the model's own six, while 9 is written as given although the
  // model has seven faces.
  m->WriteHeader(stream, "lib.mtl", 0, 9);
  EXPECT_EQ(stream.str(), kHeader + "#Vertex Count 6\n#Face Count 9\n#Material Count 2\nmtllib lib.mtl\n");
}

}  // namespace
