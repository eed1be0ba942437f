/*
 * Writes small OBJ and material texts into a temporary folder, has OBJModel read them, and checks
 * the resulting arrays, groups, faces and exact error texts. Most cases use a fixture whose read
 * helper replaces both the file and the model, so the accessors show the latest read. Many inputs
 * run in tolerant and in strict mode, since the mode decides whether a bad line is passed over or
 * ends the read. A library has to be in the folder before the read that names it. The tests of the
 * smoothing group log also move the process's working directory and put it back at their end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "obj/OBJModel.h"

using namespace WavefrontOBJ;

namespace {

// The framework builds a new fixture object for each test, so files and models do not carry over
// between tests. The accessors dereference model_, which is null until Read has run or the test
// has set it.
class OBJReader : public ::testing::Test {
 protected:
  // Writes text as model.obj (and an optional library) and reads it.
  bool Read(const std::string& text, bool strict = false) {
    // Each call writes model.obj anew and replaces the model, so a reference obtained from Face
    // must not be used after the next Read. The path is kept because expected messages repeat it.
    path_ = dir_.write("model.obj", text);
    model_ = std::make_unique<OBJModel>(true);
    return model_->read(path_, strict);
  }
  void Library(const std::string& name, const std::string& text) { dir_.write(name, text); }

  const OBJFace& Face(unsigned i) const { return (*model_->_faces)[i]; }
  // Takes only the first _vertexCount entries. The values are zero-based while the file counts
  // from one: "f 1 2 3" gives 0, 1, 2.
  std::vector<uint32_t> Corners(unsigned i) const {
    const OBJFace& f = Face(i);
    return std::vector<uint32_t>(f._vertexIndices, f._vertexIndices + f._vertexCount);
  }
  // Entry i belongs to corner i, so the corner count also bounds this array.
  std::vector<uint32_t> Textures(unsigned i) const {
    const OBJFace& f = Face(i);
    return std::vector<uint32_t>(f._textureIndices, f._textureIndices + f._vertexCount);
  }
  std::vector<uint32_t> Normals(unsigned i) const {
    const OBJFace& f = Face(i);
    return std::vector<uint32_t>(f._normalIndices, f._normalIndices + f._vertexCount);
  }
  // at() throws for an unknown name, where operator[] would add an empty entry and disturb later
  // checks of the map's size.
  std::vector<uint32_t> Group(const std::string& name) const { return model_->_groups.at(name)._elements; }

  qobj::test::TempDir dir_;
  std::string path_;
  std::unique_ptr<OBJModel> model_;
};

// Ends in a line feed so that tests can append further lines directly; three positions are enough
// for "f 1 2 3" to resolve.
constexpr const char kThree[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
// With three elements of each kind, 1 to 3 are valid indices everywhere and 4 is the first one out
// of range.
constexpr const char kThreeWithTexNormals[] =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";

}  // namespace

TEST_F(OBJReader, MissingFile) {
  OBJModel m(true);
  // A leftover text shows that a read replaces the messages even when it fails before the first
  // line.
  m._errorText = "old";
  const std::string path = dir_.file("absent.obj");
  EXPECT_FALSE(m.read(path, false));
  EXPECT_EQ(m._errorText, "OBJ file not found: " + path);
}

TEST_F(OBJReader, PositionsOnlyMakeNoGroup) {
  // Four of these lines give a vertex: the two with full coordinates, "vp" and the bare "v".
  // Numbers after the third are ignored, so "v 4 5 6 7 8" leaves z at 6 and w at 1, not 7.
  ASSERT_TRUE(Read("# a model\nv 1 2 3\nv 4 5 6 7 8\no thing\n  indented\nvp 1 2 3\nv"));
  ASSERT_EQ(model_->_vertices->_count, 4u);
  const OBJVector& second = (*model_->_vertices)[1];
  EXPECT_EQ(second.z, 6.0f);
  EXPECT_EQ(second.w, 1.0f);
  // "vp" reaches the position branch without numbers; so does a bare "v".
  EXPECT_EQ((*model_->_vertices)[2].x, 0.0f);
  EXPECT_EQ((*model_->_vertices)[3].w, 1.0f);
  EXPECT_TRUE(model_->_groupNames.empty());
  EXPECT_TRUE(model_->_groups.empty());
  EXPECT_TRUE(model_->_errorText.empty());
}

TEST_F(OBJReader, VectorKindsAndCase) {
  // Keywords match in either case. Components that a line does not give read as 0, so "vn 1" has y
  // 0, while w is 1.
  ASSERT_TRUE(Read("V 1 2 3\nVN 0 0 1\nvt 0.5 0.25\nVT 1 2 3 4\nvn 1\n"));
  EXPECT_EQ(model_->_vertices->_count, 1u);
  ASSERT_EQ(model_->_normals->_count, 2u);
  ASSERT_EQ(model_->_textureCoords->_count, 2u);
  const OBJVector& t = (*model_->_textureCoords)[0];
  EXPECT_EQ(t.x, 0.5f);
  EXPECT_EQ(t.y, 0.25f);
  EXPECT_EQ(t.z, 0.0f);
  EXPECT_EQ(t.w, 1.0f);
  EXPECT_EQ((*model_->_textureCoords)[1].z, 3.0f);
  EXPECT_EQ((*model_->_normals)[0].z, 1.0f);
  EXPECT_EQ((*model_->_normals)[1].x, 1.0f);
  EXPECT_EQ((*model_->_normals)[1].y, 0.0f);
}

TEST_F(OBJReader, GroupsDefaultAndMultiple) {
  // Faces are numbered as they come: 0 is in default, 1 in a and b, 2 in default again because a
  // bare "g" returns to it, 3 in c and d, 4 in d, 5 in foo and Bar. Lower-casing ends at the first
  // space, so the tab leaves Foo inside the lowered part and Bar outside it. The carriage return
  // after "g d" is white space and not part of the name.
  ASSERT_TRUE(Read(std::string(kThree) +
                   "f 1 2 3\n"
                   "g a b\nf 1 2 3\n"
                   "g\nf 1 2 3\n"
                   "g c d \nf 1 2 3\n"
                   "g d\r\nf 1 2 3\n"
                   "g e\n"
                   "g\tFoo Bar\nf 1 2 3\n"));
  EXPECT_EQ(model_->_groupNames, (std::vector<std::string>{"default", "a", "b", "c", "d", "foo", "Bar"}));
  EXPECT_EQ(Group("default"), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(Group("a"), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Group("b"), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Group("d"), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(Group("foo"), (std::vector<uint32_t>{5}));
  EXPECT_EQ(model_->_groups.count("e"), 0u);  // a group line without faces leaves no trace
}

// A read adds to what a model holds: a group it has goes on, and an empty
// entry that a lookup left becomes a group with its first face.
TEST_F(OBJReader, GroupsOfTheModelBeforeTheRead) {
  const std::string path = dir_.write("model.obj", std::string(kThree) + "g c b a\nf 1 2 3\ng b\nf 1 2 3\n");
  model_ = std::make_unique<OBJModel>(true);
  // The number is stored although the model has no faces yet. Names are listed when they gain
  // their first face, so a leads the list; face 0 then goes to c, b and a in the order of the line
  // and appends c and b.
  model_->addFaceToGroup("a", 7);
  model_->_groups["b"];
  ASSERT_TRUE(model_->read(path, false));
  EXPECT_EQ(model_->_groupNames, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(Group("a"), (std::vector<uint32_t>{7, 0}));
  EXPECT_EQ(Group("b"), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(Group("c"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(model_->_groups.size(), 3u);
}

TEST_F(OBJReader, FaceForms) {
  // The fourth position lets the first face be a quad and shifts the negative indices: with four
  // positions read, -3 is position 2, stored as 1.
  ASSERT_TRUE(Read(std::string(kThreeWithTexNormals) +
                   "v 1 1 0\n"
                   "f 1 2 3 4\n"
                   "f 1/1 2/2 3/3\n"
                   "f 1//1 2//2 3//3\n"
                   "f 1/3/2 2/2/3 3/1/1\n"
                   "f -3 -2 -1\n"
                   "f 1 2 2 3\n"
                   "f 1/2 2x3 3-1\n"
                   "F 4 3 2\n"));
  ASSERT_EQ(model_->_faces->_count, 8u);
  EXPECT_EQ(Corners(0), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_FALSE(Face(0)._hasTexture);
  EXPECT_FALSE(Face(0)._hasNormal);
  EXPECT_TRUE(Face(1)._hasTexture);
  EXPECT_FALSE(Face(1)._hasNormal);
  EXPECT_EQ(Textures(1), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_FALSE(Face(2)._hasTexture);
  EXPECT_TRUE(Face(2)._hasNormal);
  EXPECT_EQ(Normals(2), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_TRUE(Face(3)._hasTexture && Face(3)._hasNormal);
  EXPECT_EQ(Textures(3), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(Normals(3), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(Corners(4), (std::vector<uint32_t>{1, 2, 3}));  // counted back from the 4 read so far
  // The repeated 2 is stored once, so four corners in the text leave three in the face.
  EXPECT_EQ(Corners(5), (std::vector<uint32_t>{0, 1, 2}));
  // The slash in the first corner announces texture indices. The minus in "3-1" is then the one
  // skipped character, and the index is 1, stored as 0, not -1.
  EXPECT_EQ(Textures(6), (std::vector<uint32_t>{1, 2, 0}));  // any character separates
  EXPECT_EQ(Corners(7), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(Face(0)._normal.z, 1.0f);  // computed when added
  // The four corners have x values 0, 1, 0 and 1, whose mean is 0.5.
  EXPECT_EQ(Face(0)._center.x, 0.5f);
  EXPECT_TRUE(model_->_errorText.empty());
}

TEST_F(OBJReader, NegativeIndicesCountFromTheElementsReadSoFar) {
  // The first face is met with three positions read, so -3 is 3 - 3 = 0. The second is met with
  // four, so -1 is 4 - 1 = 3. Resolving the indices at the end of the file would give the first
  // face other corners.
  ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -1 -2 -3\n"));
  EXPECT_EQ(Corners(0), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(Corners(1), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(OBJReader, FatalIndexMessages) {
  struct Case {
    const char* face;
    const char* message;
  };
  // An index that parses but points nowhere ends the read in both modes. The last row differs: its
  // number is too large to parse, so it falls under the milder rule for unreadable corners, marked
  // by the null message.
  const Case kCases[] = {
      {"f 0 1 2", "Vertex 0 invalid at ("},
      {"f 1 2 4", "Vertex not found at ("},
      {"f 1 2 -4", "Vertex not found at ("},
      {"f 1/0 2/1 3/1", "Coordinate of texture 0 invalid at ("},
      {"f 1/4 2/1 3/1", "Coordinate of texture invalid at ("},
      {"f 1//0 2//1 3//1", "Normal of vertex 0 invalid at "},
      {"f 1/1/4 2/1/1 3/1/1", "Usage of non valid normal for vertex at ("},
      {"F 1 2 99999999999", nullptr},
  };
  for (const Case& c : kCases) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.face) + (strict ? " strict" : " tolerant"));
      // The row stands between two good faces, so a count of 1 shows that the first was kept and
      // the last was not reached.
      const bool ok = Read(std::string(kThreeWithTexNormals) + "f 1 2 3\n" + c.face + "\nf 1 2 3\n", strict);
      if (c.message == nullptr) {
        // An index that does not fit in 32 bits does not parse as a corner.
        EXPECT_EQ(ok, !strict);
        // The quoted line starts with a small f although the row has a capital, because the
        // message shows the line after its first word was lowered.
        EXPECT_EQ(model_->_errorText, "Error for vertex at (f 1 2 99999999999)\n");
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(model_->_errorText, std::string(c.message) + c.face + ") in " + path_ + "\n");
      EXPECT_EQ(model_->_faces->_count, 1u);  // what came before stays
    }
  }
}

TEST_F(OBJReader, CornerThatDoesNotParse) {
  // The first corner sets which parts the others must have. "f 1 2 3/1" fails because text is left
  // after the 3, "f 1// 2//1 3//1" because the announced normal is absent, and "f 1 2 +" because a
  // sign alone is no number. One bad corner drops the whole face in tolerant mode, including the
  // corners read before it.
  const char* kBad[] = {"f 1/1 2/2/2 3/3", "f 1/1/1 2//2 3/1/1", "f 1 2 3.5", "f 1/ 2/1 3/1", "f - 1 2",
                        "f 1// 2//1 3//1", "f 1/1/ 2/1/1 3/1/1", "f 1 2 +", "f 1 2 3/1"};
  for (const char* face : kBad) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(face) + (strict ? " strict" : " tolerant"));
      const bool ok = Read(std::string(kThreeWithTexNormals) + face + "\nf 1 2 3\n", strict);
      EXPECT_EQ(ok, !strict);
      EXPECT_EQ(model_->_errorText, std::string("Error for vertex at (") + face + ")\n");
      EXPECT_EQ(model_->_faces->_count, strict ? 0u : 1u);  // dropped; reading went on
    }
  }
}

TEST_F(OBJReader, MaxCornersMessage) {
  std::string text;
  // All 89 positions exist, so the longer face can fail only by its number of corners and not by a
  // missing vertex.
  for (int i = 0; i < 89; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  std::string face88 = "f", face89 = "f";
  for (int i = 1; i <= 88; ++i) face88 += " " + std::to_string(i);
  face89 = face88 + " 89";
  ASSERT_TRUE(Read(text + face88 + "\n"));
  EXPECT_EQ(Face(0)._vertexCount, 88u);
  // Too many corners end the read even in tolerant mode, unlike a corner that does not parse, and
  // nothing of the face is kept.
  EXPECT_FALSE(Read(text + face89 + "\n"));
  EXPECT_EQ(model_->_errorText, "ERROR: Max face vertex count of 8 exceeded.\n");
  EXPECT_EQ(model_->_faces->_count, 0u);
}

TEST_F(OBJReader, UnrecognisedLines) {
  // The kind of a line is judged from its first character, so a leading tab hides the "v", and a
  // lone carriage return is not an empty line. These messages have no line feed of their own and
  // run together in the text.
  const std::string text = std::string(kThree) + "l 1 2\n\tv 1 2 3\r\n\r\nf 1 2 3\n";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(model_->_errorText, "Line \"l 1 2\" in " + path_ + " has error." + "Line \"\tv 1 2 3\r\" in " + path_ +
                                    " has error." + "Line \"\r\" in " + path_ + " has error.");
  EXPECT_EQ(model_->_faces->_count, 1u);
  EXPECT_FALSE(Read(text, true));
  EXPECT_EQ(model_->_errorText, "Line \"l 1 2\" in " + path_ + " has error.");
  EXPECT_EQ(model_->_faces->_count, 0u);
}

TEST_F(OBJReader, LongLinesAreCutAt1024) {
  // 1500 characters: 1024 skipped as a comment, the other 476 a line of their own.
  const std::string comment = "#" + std::string(1499, 'x');
  ASSERT_TRUE(Read(comment + "\n" + kThree));
  EXPECT_EQ(model_->_errorText, "Line \"" + std::string(476, 'x') + "\" in " + path_ + " has error.");
  EXPECT_EQ(model_->_vertices->_count, 3u);

  // Exactly 1024 characters and a line feed: one line.
  ASSERT_TRUE(Read("#" + std::string(1023, 'x') + "\n" + kThree));
  EXPECT_TRUE(model_->_errorText.empty());
  // A vertex line continued past 1024 characters: the rest is read as a line.
  ASSERT_TRUE(Read("v 1 2" + std::string(1019, ' ') + "v 7 8 9"));
  // "v 1 2" has 5 characters and the 1019 spaces fill the line to 1024, so z finds no number and
  // stays 0. The next piece begins exactly at its own "v".
  ASSERT_EQ(model_->_vertices->_count, 2u);
  EXPECT_EQ((*model_->_vertices)[0].z, 0.0f);
  EXPECT_EQ((*model_->_vertices)[1].z, 9.0f);
}

TEST_F(OBJReader, LastLineWithoutLineFeed) {
  ASSERT_TRUE(Read(std::string(kThree) + "f 1 2 3"));
  EXPECT_EQ(model_->_faces->_count, 1u);
}

TEST_F(OBJReader, MaterialsFromTheModelFolder) {
  Library("lib.mtl", "newmtl skin\nKd 1 0 0\nnewmtl cloth\n");
  // Only the first name after mtllib is used: other.mtl does not exist, yet no message appears.
  // Materials keep the order of the library, skin 0 and cloth 1. "usemtl Skin" matches neither,
  // and its face gets no material instead of keeping cloth.
  ASSERT_TRUE(Read(std::string(kThree) +
                   "mtllib lib.mtl other.mtl\n"
                   "f 1 2 3\n"
                   "usemtl cloth\nf 1 2 3\n"
                   "usemtl Skin\nf 1 2 3\n"
                   "usemtl\tSkin\nf 1 2 3\n"
                   "usemtl\nf 1 2 3\n"));
  ASSERT_EQ(model_->_materials.size(), 2u);
  EXPECT_EQ(model_->_materials[0]._name, "skin");
  EXPECT_EQ(Face(0)._materialIndex, -1);
  EXPECT_EQ(Face(1)._materialIndex, 1);
  EXPECT_EQ(Face(2)._materialIndex, -1);  // names are case-sensitive
  EXPECT_EQ(Face(3)._materialIndex, 0);   // the tab is part of the lower-cased first word
  EXPECT_EQ(Face(4)._materialIndex, -1);
  // Faces 0, 2 and 4 have no material and appear in neither list.
  EXPECT_EQ(model_->_materialFaces[0]._elements, (std::vector<uint32_t>{3}));
  EXPECT_EQ(model_->_materialFaces[1]._elements, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(model_->_errorText.empty());
}

TEST_F(OBJReader, UnknownMaterial) {
  Library("lib.mtl", "newmtl skin\n");
  const std::string text = std::string(kThree) + "mtllib lib.mtl\nusemtl Skin\nf 1 2 3\n";
  // An unknown name passes silently in tolerant mode and leaves the face without a material;
  // strict mode reports it and stops before the face.
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(Face(0)._materialIndex, -1);
  EXPECT_TRUE(model_->_errorText.empty());
  EXPECT_FALSE(Read(text, true));
  EXPECT_EQ(model_->_errorText, "Material Skin in " + path_ + " not found.");
}

TEST_F(OBJReader, MissingLibrary) {
  const std::string text = std::string(kThree) + "l 1\nmtllib none.mtl\nl 2\nmtllib\nf 1 2 3\n";
  ASSERT_TRUE(Read(text));
  // Tolerant: the library's message and all earlier ones are gone.
  EXPECT_EQ(model_->_errorText, "Line \"l 2\" in " + path_ + " has error.");
  EXPECT_EQ(model_->_faces->_count, 1u);
  Library("bad.mtl", "newmtl a\nTf 1 1 1\n");
  // A library that opens but holds an unknown line is a milder case than a missing one: tolerant
  // mode keeps both the message and the material a. In strict mode the library fails as a whole,
  // and even the material before the bad line is not added.
  ASSERT_TRUE(Read(std::string(kThree) + "mtllib bad.mtl\n"));
  EXPECT_EQ(model_->_errorText, " line \"Tf 1 1 1\" in " + dir_.file("bad.mtl") + " in not valid.\n");
  EXPECT_EQ(model_->_materials.size(), 1u);
  EXPECT_FALSE(Read(std::string(kThree) + "mtllib none.mtl\n", true));
  EXPECT_EQ(model_->_errorText, "Materials file missing: " + dir_.file("none.mtl"));
  EXPECT_FALSE(Read(std::string(kThree) + "mtllib bad.mtl\n", true));
  EXPECT_TRUE(model_->_materials.empty());
}

TEST_F(OBJReader, SmoothingGroups) {
  ASSERT_TRUE(Read(std::string(kThree) +
                   "s 1\nf 1 2 3\ns 2\nf 1 2 3\ns 1\nf 1 2 3\ns off\nf 1 2 3\n"
                   "s 0\nf 1 2 3\nS OFF\ns 7\nf 1 2 3\n"
                   "s\nf 1 2 3\ns 9\ns abc\nf 1 2 3\ns 4294967296\nf 1 2 3\ns -1\ns 12x\nf 1 2 3\n"));
  ASSERT_EQ(model_->_smoothingGroupCount, 5u);
  // The table lists distinct numbers in order of first use. The second "s 1" adds nothing, "off"
  // is no number, but 0 takes an entry like any other.
  const uint32_t expected[] = {1, 2, 0, 7, 9};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(model_->_smoothingGroups[i], expected[i]);
  // A word that is not an unsigned 32-bit number resets the group to 0. After "s 9", "s abc" does
  // so, and 4294967296 is one more than 32 bits can hold.
  const uint32_t faces[] = {1, 2, 1, 0, 0, 7, 0, 0, 0, 0};
  ASSERT_EQ(model_->_faces->_count, 10u);
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(Face(i)._smoothingGroup, faces[i]) << i;
}

TEST_F(OBJReader, SmoothingGroupTableOf256) {
  const std::filesystem::path saved = std::filesystem::current_path();
  // The log is opened by a relative name, so the test moves into its own folder. The checks below
  // are expectations, not assertions, so the last line restores the old directory even if one
  // fails.
  std::filesystem::current_path(dir_.path());
  std::string text(kThree);
  for (int i = 1; i <= 256; ++i) text += "s " + std::to_string(i) + "\nf 1 2 3\n";
  // "s off" needs no entry and is accepted with a full table.
  EXPECT_TRUE(Read(text + "s off\n"));
  EXPECT_EQ(model_->_smoothingGroupCount, 256u);
  EXPECT_FALSE(std::filesystem::exists("error_objmodel_read.txt"));

  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    // The log is appended to, so it is removed before each run to have one entry to compare. The
    // read after the loop keeps it and finds two.
    std::filesystem::remove("error_objmodel_read.txt");
    EXPECT_FALSE(Read(text + "s off\nS 257\nf 1 2 3\n", strict));
    EXPECT_EQ(model_->_faces->_count, 256u);
    EXPECT_EQ(qobj::test::ReadFile("error_objmodel_read.txt"), "ERROR: _smoothingGroupCount = 256\nline = s 257\n");
    EXPECT_EQ(model_->_errorText, "More than 256 smoothing groups at (s 257) in " + path_ + "\n");
  }
  EXPECT_FALSE(Read(text + "s 1\n"));  // full: even a known number stops the read
  EXPECT_EQ(qobj::test::ReadFile("error_objmodel_read.txt"),
            "ERROR: _smoothingGroupCount = 256\nline = s 257\nERROR: _smoothingGroupCount = 256\nline = s 1\n");
  std::filesystem::current_path(saved);
}

// The log is never written through a link planted under its name, nor
// waited on when it is a pipe; the read stops all the same.
TEST_F(OBJReader, SmoothingGroupLogIsAPlainFileOnly) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::string text(kThree);
  // The 257th number meets a full table, and that is what makes the reader turn to its log.
  for (int i = 1; i <= 257; ++i) text += "s " + std::to_string(i) + "\n";
  const std::string victim = dir_.write("victim.txt", "keep");
  std::filesystem::create_symlink(victim, "error_objmodel_read.txt");
  EXPECT_FALSE(Read(text));
  EXPECT_EQ(qobj::test::ReadFile(victim), "keep");
  std::filesystem::remove("error_objmodel_read.txt");
  // Opening a pipe for writing normally waits for someone to read it, so it is part of the check
  // that the next read returns at all. The link has to be gone first, because mkfifo fails on a
  // name that exists.
  ASSERT_EQ(mkfifo("error_objmodel_read.txt", 0600), 0);
  EXPECT_FALSE(Read(text));
  EXPECT_EQ(model_->_smoothingGroupCount, 256u);
  std::filesystem::current_path(saved);
}

// Warnings stop being kept at 4 KiB; the text says how many were left out
// and still ends with the message that stopped the read.
TEST_F(OBJReader, ErrorTextIsCapped) {
  std::string text(kThree), expected;
  const int kWarnings = 5000;
  for (int i = 0; i < kWarnings; ++i) text += "l " + std::to_string(i) + "\n";
  ASSERT_TRUE(Read(text));
  int kept = 0;
  // Rebuilds the expected text by the same rule: a message is kept while the total stays within
  // 4096 characters, and the first that does not fit ends the keeping. The number kept depends on
  // the length of the folder's path, so it is computed here.
  for (; kept < kWarnings; ++kept) {
    const std::string message = "Line \"l " + std::to_string(kept) + "\" in " + path_ + " has error.";
    if (expected.size() + message.size() > 4096) break;
    expected += message;
  }
  expected += "\n... " + std::to_string(kWarnings - kept) + " more messages left out.\n";
  EXPECT_EQ(model_->_errorText, expected);

  ASSERT_FALSE(Read(text + "f 1 2 4\n"));
  // The message that ends the read goes in after the kept warnings although the cap is reached. It
  // stands before the closing note and does not change the number in it.
  EXPECT_EQ(model_->_errorText, expected.substr(0, expected.find("\n... ")) + "Vertex not found at (f 1 2 4) in " +
                                    path_ + "\n... " + std::to_string(kWarnings - kept) +
                                    " more messages left out.\n");

  // Just under the cap nothing is left out.
  ASSERT_TRUE(Read(std::string(kThree) + "l 0\n"));
  EXPECT_EQ(model_->_errorText, "Line \"l 0\" in " + path_ + " has error.");
}

TEST_F(OBJReader, MaterialErrorTextIsCapped) {
  std::string library = "newmtl a\n";
  for (int i = 0; i < 3000; ++i) library += "Tf " + std::to_string(i) + "\n";
  const std::string path = dir_.write("big.mtl", library);
  OBJModel m(true);
  std::vector<OBJMaterial*> materials;
  EXPECT_TRUE(m.readMaterialFile(path, materials, false));
  // The records come back as plain pointers that the caller has to delete.
  for (OBJMaterial* material : materials) delete material;
  // The extra 64 characters leave room for the closing note, which comes on top of the capped
  // messages.
  EXPECT_LE(m._errorText.size(), 4096u + 64u);
  // rfind with position 0 can match only at the start, so this checks that the first message was
  // kept.
  EXPECT_EQ(m._errorText.rfind(" line \"Tf 0\" in " + path + " in not valid.\n", 0), 0u);
  const std::string tail = " more messages left out.\n";
  ASSERT_GT(m._errorText.size(), tail.size());
  EXPECT_EQ(m._errorText.substr(m._errorText.size() - tail.size()), tail);
}

TEST_F(OBJReader, LinesThatGiveNothing) {
  // A face line without corners, even one with spaces and a carriage return, adds no face, so the
  // last line becomes face 0. None of the lines between takes it out of group a.
  ASSERT_TRUE(Read(std::string(kThree) + "g a\nf\nf   \r\nusemtl\nmtllib \ns\nf 1 2 3\n"));
  ASSERT_EQ(model_->_faces->_count, 1u);
  EXPECT_EQ(Group("a"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(Face(0)._materialIndex, -1);
  EXPECT_TRUE(model_->_errorText.empty());
}

TEST_F(OBJReader, ReadVertexInfoAlone) {
  struct Case {
    const char* token;
    bool texture, normal, ok;
    int v, t, n;
  };
  // The flags say which parts the corner must have, not which it has: "5/6" fails with both off
  // because text remains, and "5/6/7" fails when only a normal is expected. For rows that must
  // fail the three numbers are not compared.
  constexpr Case kCases[] = {{"5", false, false, true, 5, 0, 0},     {"5/6", true, false, true, 5, 6, 0},
                             {"5/6/7", true, true, true, 5, 6, 7},   {"5//7", false, true, true, 5, 0, 7},
                             {"-5/-6/-7", true, true, true, -5, -6, -7}, {"5/6", false, false, false, 5, 0, 0},
                             {"1.5", false, false, false, 1, 0, 0},  {"5/", true, false, false, 5, 0, 0},
                             {"-", false, false, false, 0, 0, 0},    {"5/6/7", false, true, false, 5, 0, 0}};
  OBJModel m(true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.token);
    int v = 0, t = 0, n = 0;
    EXPECT_EQ(m.readVertexInfo(c.token, c.texture, c.normal, v, t, n), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.v);
      EXPECT_EQ(t, c.t);
      EXPECT_EQ(n, c.n);
    }
  }
}

TEST_F(OBJReader, FilesUnderTestData) {
  struct Case {
    const char* file;
    bool ok;
    size_t groups;
    uint32_t faces;
  };
  constexpr Case kCases[] = {{"faces_before_any_group.obj", true, 2, 3},
                             {"quad_with_materials.obj", true, 1, 2},
                             {"crlf_line_ends.obj", true, 1, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // A model of its own for each file keeps the counts from adding up, since a read adds to what
    // a model holds. The group count takes in listed names only, that is, groups that received a
    // face.
    OBJModel m(true);
    EXPECT_EQ(m.read(std::string(QOBJ_TEST_DATA) + "/obj/" + c.file, false), c.ok) << m._errorText;
    EXPECT_EQ(m._groupNames.size(), c.groups);
    EXPECT_EQ(m._faces->_count, c.faces);
  }
}
