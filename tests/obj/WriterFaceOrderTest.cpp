// The whole-model writer in face order keeps a group current while its
// faces come and names the face's first group (or "default") when one
// falls outside it. Its chunks find that state from an index of the group
// lists; each model here is written with chunks of a few faces on one and
// on several threads and checked against a plain reading of the rule from
// the lists as the model holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

#include "ModelBuilder.h"
#include "TempDir.h"
#include "obj/OBJ_internal.h"

namespace {

using namespace qobj::test;

// The rule straight from the lists: positions in _groupNames, a list
// searched from its start for every question, unsorted or not. A face in
// no group goes to the last position named "default", which a face listed
// by that name never reaches first: a group named "default" twice is named
// again at such a face.
std::string PlainFaceOrder(const OBJModel& m) {
  const uint32_t faces = m._faces->_count;
  const auto listed = [&](uint32_t face, int64_t g) {
    if (g < 0) return false;
    const auto found = m._groups.find(m._groupNames[size_t(g)]);
    if (found == m._groups.end()) return false;
    const std::vector<uint32_t>& list = found->second._elements;
    return std::find(list.begin(), list.end(), face) != list.end();
  };
  int64_t defaultGroup = -1;
  for (size_t g = 0; g < m._groupNames.size(); ++g)
    if (m._groupNames[g] == "default") defaultGroup = int64_t(g);
  const auto firstGroup = [&](uint32_t face) {
    for (size_t g = 0; g < m._groupNames.size(); ++g)
      if (listed(face, int64_t(g))) return int64_t(g);
    return defaultGroup;
  };
  const auto name = [&](int64_t g) { return g >= 0 ? m._groupNames[size_t(g)] : std::string("default"); };
  int64_t current = faces > 0 ? firstGroup(0) : defaultGroup;
  std::string out = "g " + name(current) + "\n";
  for (uint32_t i = 0; i < faces; ++i) {
    if (!listed(i, current)) {
      const int64_t g = firstGroup(i);
      if (g != current) out += "g " + name(g) + "\n";
      current = g;
    }
    const OBJFace& face = (*m._faces)[i];
    out += "f";
    for (uint32_t c = 0; c < face._vertexCount; ++c) out += " " + std::to_string(face._vertexIndices[c] + 1);
    out += "\n";
  }
  return out;
}

std::string GroupAndFaceLines(const std::string& file) {
  std::istringstream in(file);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("g ", 0) == 0 || line.rfind("f ", 0) == 0) out += line + "\n";
  return out;
}

// `faces` triangles, face f in the groups groupsOf(f) names.
std::unique_ptr<OBJModel> Faces(uint32_t faces, const std::function<std::vector<std::string>(uint32_t)>& groupsOf) {
  auto m = NewModel();
  AddVertices(*m, 3);
  for (uint32_t f = 0; f < faces; ++f) AddFace(*m, {{0, 1, 2}, groupsOf(f)});
  return m;
}

std::vector<std::string> In(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

struct Case {
  const char* what;
  std::function<std::unique_ptr<OBJModel>()> make;
};

const Case kCases[] = {
    {"groups one after another",
     [] { return Faces(90, [](uint32_t f) { return In({f < 30 ? "a" : f < 61 ? "b" : "c"}); }); }},
    {"faces in no group, no group named default",
     [] { return Faces(80, [](uint32_t f) { return f % 20 < 7 ? In({}) : In({f < 40 ? "a" : "b"}); }); }},
    {"faces in no group beside a group named default",
     [] {
       return Faces(80, [](uint32_t f) { return f % 20 < 5 ? In({}) : f % 20 < 12 ? In({"default"}) : In({"a"}); });
     }},
    // b is first of neither face 40..59 nor 100..119, yet stays current
    // through them once a face outside a made it current.
    {"overlapping groups keep the current one",
     [] {
       return Faces(160, [](uint32_t f) {
         std::vector<std::string> in;
         if (f < 60 || (f >= 100 && f < 140)) in.push_back("a");
         if (f >= 40 && f < 120) in.push_back("b");
         return in;
       });
     }},
    {"every face in a whole group and a part",
     [] {
       return Faces(120, [](uint32_t f) {
         return f % 2 ? In({f < 60 ? "left" : "right", "all"}) : In({"all", f < 60 ? "left" : "right"});
       });
     }},
    {"random memberships",
     [] {
       std::mt19937 random(7);
       const char* names[] = {"a", "b", "default", "c", "d"};
       return Faces(300, [&](uint32_t) {
         std::vector<std::string> in;
         for (int n = int(random() % 4); n > 0; --n) in.push_back(names[random() % 5]);
         return in;
       });
     }},
    {"a group named twice",
     [] {
       auto m = Faces(90, [](uint32_t f) { return f % 30 < 10 ? In({}) : In({f < 45 ? "a" : "b"}); });
       m->_groupNames = {"b", "a", "b"};
       return m;
     }},
    {"default named twice, after faces in no group",
     [] {
       auto m = Faces(90, [](uint32_t f) { return f % 15 < 4 ? In({}) : In({f % 2 ? "a" : "default"}); });
       m->_groupNames = {"default", "a", "default"};
       return m;
     }},
    {"lists out of order, with repeated entries",
     [] {
       auto m = Faces(150, [](uint32_t f) {
         std::vector<std::string> in;
         if (f % 5 != 0) in.push_back(f % 3 ? "a" : "b");
         if (f > 70 && f < 110) in.push_back("c");
         return in;
       });
       std::mt19937 random(3);
       for (auto& [name, list] : m->_groups) {
         list._elements.insert(list._elements.end(), list._elements.begin(), list._elements.begin() + 10);
         std::shuffle(list._elements.begin(), list._elements.end(), random);
       }
       return m;
     }},
    {"entries past the faces",
     [] {
       auto m = Faces(70, [](uint32_t f) { return In({f < 35 ? "a" : "b", f % 4 ? "c" : "a"}); });
       m->_groups["a"]._elements.push_back(70);
       m->_groups["b"]._elements.insert(m->_groups["b"]._elements.begin(), 0xffffffffu);
       m->_groups["c"]._elements.push_back(1000);
       return m;
     }},
    {"names without a list, and a list without a name",
     [] {
       auto m = Faces(60, [](uint32_t f) { return f % 6 == 0 ? In({}) : In({f % 2 ? "a" : "b"}); });
       m->_groupNames.insert(m->_groupNames.begin(), "missing");
       m->_groupNames.push_back("default");
       m->_groups["default"];
       m->_groups["orphan"]._elements = {0, 1, 2, 3};
       return m;
     }},
    {"no faces", [] { return Faces(0, [](uint32_t) { return In({}); }); }},
    {"no faces, groups named", [] {
       auto m = Faces(0, [](uint32_t) { return In({}); });
       m->_groupNames = {"a", "default"};
       m->_groups["a"]._elements = {0, 5};
       return m;
     }},
};

class WriterFaceOrder : public ::testing::Test {
 protected:
  void TearDown() override {
    qobj::obj::SetWriterFacesPerChunk(0);
    ::unsetenv("QOBJ_THREADS");
  }

  std::string Written(OBJModel& m, const char* threads, uint32_t facesPerChunk) {
    ::setenv("QOBJ_THREADS", threads, 1);
    qobj::obj::SetWriterFacesPerChunk(facesPerChunk);
    const std::string out = dir_.file("model.obj");
    EXPECT_TRUE(m.write(out.c_str(), true, nullptr));
    return ReadFile(out);
  }

  TempDir dir_;
};

TEST_F(WriterFaceOrder, ChunksFollowThePlainRuleOnEveryModel) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto m = c.make();
    const std::string expected = PlainFaceOrder(*m);
    const std::string whole = Written(*m, "1", 0);
    EXPECT_EQ(GroupAndFaceLines(whole), expected);
    for (const char* threads : {"1", "4"}) {
      for (const uint32_t perChunk : {1u, 2u, 7u, 16u}) {
        SCOPED_TRACE(std::string(threads) + " threads, " + std::to_string(perChunk) + " faces a chunk");
        EXPECT_EQ(Written(*m, threads, perChunk), whole);
      }
    }
  }
}

}  // namespace
