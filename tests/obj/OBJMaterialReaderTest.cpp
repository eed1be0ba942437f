/*
 * Writes short material libraries into a temporary folder, reads them back through
 * OBJModel::readMaterialFile and checks three results together: the return value, the records
 * handed over and the text left in _errorText. Most tests go through Read, which returns the model
 * and the records in one Library. The cases cover keyword handling, missing or unusual numbers,
 * tolerant and strict treatment of unknown lines, and line endings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "obj/OBJModel.h"

using namespace WavefrontOBJ;

namespace {

// Reads a library written from inline text; owns the records handed back.
struct Library {
  OBJModel model{true};
  std::vector<OBJMaterial*> records;
  bool ok = false;
  // Records arrive as plain pointers, and those read before a failure are handed over too, so they
  // have to be deleted whatever ok says.
  ~Library() {
    for (OBJMaterial* m : records) delete m;
  }
};

// Library goes out by pointer so that the records keep a single owner; a copied Library would
// delete them twice. Calls with the same dir reuse one file name.
std::unique_ptr<Library> Read(const qobj::test::TempDir& dir, const std::string& text, bool strict = false) {
  auto lib = std::make_unique<Library>();
  lib->ok = lib->model.readMaterialFile(dir.write("lib.mtl", text), lib->records, strict);
  return lib;
}

}  // namespace

TEST(OBJMaterialReader, EmptyAndCommentsOnly) {
  qobj::test::TempDir dir;
  for (const char* text : {"", "# only\n\n   \n\t# indented\n", "#newmtl x"}) {
    SCOPED_TRACE(text);
    auto lib = Read(dir, text);
    EXPECT_TRUE(lib->ok);
    EXPECT_TRUE(lib->records.empty());
    EXPECT_TRUE(lib->model._errorText.empty());
  }
}

TEST(OBJMaterialReader, FieldsKeywordsWithoutCaseAndMapFolders) {
  qobj::test::TempDir dir;
  auto lib = Read(dir,
                  "NEWMTL Red\n"
                  "KD 1 0 0\n"
                  "Ka 0.1 0.2 0.3\n"
                  "ks 0.5 0.5 0.5\n"
                  "Ns 96.5\n"
                  "d 0.5\n"
                  "Ni 1.45\n"
                  "illum 2\n"
                  "map_Kd wood.png\n"
                  "map_Ks -s 1 1 1 spec.png\n"
                  "map_Ka wood.png\n"
                  "map_Bump Bump.png\n"
                  "map_d alpha.png\n"
                  "newmtl Dark Red\n");
  ASSERT_TRUE(lib->ok) << lib->model._errorText;
  ASSERT_EQ(lib->records.size(), 2u);
  const OBJMaterial& m = *lib->records[0];
  // The library's own folder, with its slash, is put before map names. map_Ka is the exception and
  // keeps the name as written.
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(m._name, "Red");
  EXPECT_EQ(m._diffuse[0], 1.0);
  EXPECT_EQ(m._diffuse[1], 0.0);
  EXPECT_EQ(m._ambient[2], 0.3);
  EXPECT_EQ(m._specular[1], 0.5);
  EXPECT_EQ(m._shininess, 96.5);
  EXPECT_EQ(m._dissolve, 0.5);
  EXPECT_EQ(m._opticalDensity, 1.45);
  EXPECT_EQ(m._illumination, 2.0);
  EXPECT_EQ(m._diffuseMap, folder + "wood.png");
  EXPECT_EQ(m._specularMap, folder + "-s");  // options are not interpreted
  EXPECT_EQ(m._ambientMap, "wood.png");       // without the folder
  EXPECT_EQ(m._bumpMap, folder + "Bump.png");
  EXPECT_EQ(m._dissolveMap, folder + "alpha.png");
  const OBJMaterial& dark = *lib->records[1];
  // A name ends at the first blank, so "Dark Red" is stored as "Dark".
  EXPECT_EQ(dark._name, "Dark");
  EXPECT_EQ(dark._dissolve, 1.0);  // defaults
  EXPECT_EQ(dark._opticalDensity, 1.0);
  EXPECT_TRUE(lib->model._errorText.empty());
}

TEST(OBJMaterialReader, MissingValuesAreZeroNeverFromAnEarlierLine) {
  qobj::test::TempDir dir;
  // A repeated keyword replaces the whole value: after "Kd 0.9" the earlier 0.5 0.6 0.7 becomes
  // 0.9 0 0. A bare map_Kd clears the path without leaving the folder behind, and a bare newmtl
  // still starts a record.
  auto lib = Read(dir,
                  "newmtl a\nKd 0.5 0.6 0.7\nd 0.25\nmap_Kd x.png\n"
                  "Kd 0.9\nd\nmap_Kd\nnewmtl\n");
  ASSERT_TRUE(lib->ok);
  ASSERT_EQ(lib->records.size(), 2u);
  const OBJMaterial& a = *lib->records[0];
  EXPECT_EQ(a._diffuse[0], 0.9);
  EXPECT_EQ(a._diffuse[1], 0.0);
  EXPECT_EQ(a._diffuse[2], 0.0);
  EXPECT_EQ(a._dissolve, 0.0);
  EXPECT_EQ(a._diffuseMap, "");
  EXPECT_EQ(lib->records[1]->_name, "");
}

TEST(OBJMaterialReader, NumbersReadAsScanfDoubles) {
  qobj::test::TempDir dir;
  // Hexadecimal 0x1p-2 is 1/4, 1e999 overflows to infinity, and "1,5" ends at the comma and yields
  // 1.
  auto lib = Read(dir, "newmtl a\nKd +1 0x1p-2 1e999\nNs 1,5\nNi -inf\n");
  ASSERT_TRUE(lib->ok);
  const OBJMaterial& a = *lib->records[0];
  EXPECT_EQ(a._diffuse[0], 1.0);
  EXPECT_EQ(a._diffuse[1], 0.25);
  EXPECT_EQ(a._diffuse[2], INFINITY);
  EXPECT_EQ(a._shininess, 1.0);
  EXPECT_EQ(a._opticalDensity, -INFINITY);
}

TEST(OBJMaterialReader, FailureMessages) {
  qobj::test::TempDir dir;
  const std::string path = dir.file("lib.mtl");
  struct Case {
    const char* text;
    bool strict;
    bool ok;
    size_t records;
    std::string message;
  };
  // A property before the first newmtl fails in both modes. An unknown keyword is reported in
  // both, but tolerant reading goes on to material b (two records, success), while strict reading
  // stops with only a. The quoted line keeps its leading blanks and its carriage return.
  const Case kCases[] = {
      {"Kd 1 1 1\nnewmtl a\n", false, false, 0, " line \"Kd 1 1 1\" for newmtl in " + path},
      {"Kd 1 1 1\nnewmtl a\n", true, false, 0, " line \"Kd 1 1 1\" for newmtl in " + path},
      {"newmtl a\nTf 1 1 1\nnewmtl b\n", false, true, 2, " line \"Tf 1 1 1\" in " + path + " in not valid.\n"},
      {"newmtl a\nTf 1 1 1\nnewmtl b\n", true, false, 1, " line \"Tf 1 1 1\" in " + path + " in not valid.\n"},
      {"newmtl a\n  bump b.png\r\n", false, true, 1, " line \"  bump b.png\r\" in " + path + " in not valid.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + (c.strict ? " strict" : " tolerant"));
    auto lib = Read(dir, c.text, c.strict);
    EXPECT_EQ(lib->ok, c.ok);
    EXPECT_EQ(lib->records.size(), c.records);
    EXPECT_EQ(lib->model._errorText, c.message);
  }
  OBJModel m(true);
  // Messages are appended, so text from an earlier step survives.
  m._errorText = "earlier ";
  std::vector<OBJMaterial*> none;
  EXPECT_FALSE(m.readMaterialFile(dir.file("absent.mtl"), none, false));
  EXPECT_EQ(m._errorText, "earlier Materials file missing: " + dir.file("absent.mtl"));
  EXPECT_TRUE(none.empty());
}

TEST(OBJMaterialReader, CrLfReadsAsLf) {
  qobj::test::TempDir dir;
  auto lf = Read(dir, "newmtl Skin\nKd 0.1 0.2 0.3\nmap_Kd s.png\n");
  // Name, last number and map each end their line here, where a carriage return left in place
  // would become part of the value.
  auto crlf = Read(dir, "newmtl Skin\r\nKd 0.1 0.2 0.3\r\nmap_Kd s.png\r\n");
  ASSERT_TRUE(lf->ok);
  ASSERT_TRUE(crlf->ok);
  ASSERT_EQ(crlf->records.size(), 1u);
  EXPECT_EQ(crlf->records[0]->_name, "Skin");
  EXPECT_EQ(crlf->records[0]->_diffuse[2], lf->records[0]->_diffuse[2]);
  EXPECT_EQ(crlf->records[0]->_diffuseMap, lf->records[0]->_diffuseMap);
}
