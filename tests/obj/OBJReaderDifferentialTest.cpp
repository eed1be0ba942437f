/*
 * Holds OBJModel::read to a plain reference reader: both read the same file, and their results and
 * finished models must agree. Generator writes OBJ and MTL text from a seeded random sequence,
 * counting the vectors written so that face indices can be aimed at existing ones or just past
 * them, and Mutate damages some of that text. The tests write their files to a temporary folder,
 * then mostly leave the two reads to ExpectSameReading. The locale test compares by hand, because
 * its two reads run under different locales.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "CrowdedObj.h"
#include "ReferenceReader.h"
#include "TempDir.h"
#include "obj/OBJModel.h"
#include "obj/OBJParallelRead_internal.h"
#include "platform/Workers_internal.h"

using namespace WavefrontOBJ;

namespace {

// Random but mostly well-formed OBJ text, with the material library it names.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // The counts go up with each vector line, however odd its numbers, and Face gets them as they
  // stand, so positive indices in range refer to lines above the face. Before the first vertex a
  // face is still written, with an index that is out of range.
  std::string Obj() {
    std::string out;
    int v = 0, t = 0, n = 0;
    const int lines = 20 + int(rng_() % 200);
    for (int i = 0; i < lines; ++i) {
      switch (rng_() % 16) {
        case 0: case 1: case 2: out += "v " + Num() + " " + Num() + " " + Num() + (Pick(4) ? "" : " " + Num()); ++v; break;
        case 3: out += "vt " + Num() + " " + Num() + (Pick(2) ? "" : " " + Num()); ++t; break;
        case 4: out += "vn " + Num() + " " + Num() + " " + Num(); ++n; break;
        case 5: case 6: case 7: out += Face(v, t, n); break;
        case 8: out += "g" + Words(); break;
        case 9: out += Pick(3) ? "s " + std::to_string(rng_() % 6) : (Pick(2) ? "s off" : "s"); break;
        // The library text defines only red and blue, so "Red" shows whether both readers treat
        // letter case in names alike.
        case 10: out += "usemtl " + std::string(Pick(2) ? "red" : (Pick(2) ? "blue" : "Red")); break;
        case 11: out += Pick(4) ? "mtllib lib.mtl" : "mtllib none.mtl"; break;
        case 12: out += "# comment " + Num(); break;
        case 13: out += Pick(2) ? "o object" : "l 1 2"; break;
        // One character repeated up to 1400 times, long enough to pass the line reader's 1024
        // characters; as spaces, '#' or 'v' the pieces look like a blank line, a comment or a
        // broken vertex.
        case 14: out += std::string(1 + rng_() % 1400, "x #v"[rng_() % 4]); break;
        default: out += Pick(2) ? "" : "  "; break;
      }
      out += Pick(8) ? "\n" : "\r\n";
    }
    return out;
  }

  std::string Mtl() {
    std::string out;
    static const char* const kKeys[] = {"Kd", "ka", "KS", "Ns", "d", "illum", "Ni", "map_Kd", "map_ks",
                                        "map_Ka", "map_bump", "map_d", "Tf", "#", "  newmtl"};
    const int lines = int(rng_() % 20);
    // One library in five lacks this first material, so a property line can come before any
    // newmtl. Names also repeat often, since the loop draws from just two.
    if (!Pick(5)) out += "newmtl red\n";
    for (int i = 0; i < lines; ++i) {
      if (Pick(5)) {
        out += std::string("newmtl ") + (Pick(2) ? "red" : "blue");
      } else {
        out += std::string(kKeys[rng_() % std::size(kKeys)]) + " " + Num() + " " + Num() + (Pick(2) ? " " + Num() : "");
      }
      out += Pick(6) ? "\n" : "\r\n";
    }
    return out;
  }

  // Changes a few characters to ones that matter to the parsers.
  std::string Mutate(std::string text) {
    static const char kAlphabet[] = "0123456789/ \t\r\n-+.eExXpPinfaINFNvfgsomtlub#_";
    const int edits = int(rng_() % 8);
    // An erase can take the last character, and the remainder by a size of zero below would be
    // undefined, so emptiness is tested before each edit.
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const size_t at = rng_() % text.size();
      const char c = kAlphabet[rng_() % (sizeof kAlphabet - 1)];
      switch (rng_() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + long(at), c); break;
        default: text.erase(at, 1 + rng_() % 4); break;
      }
    }
    return text;
  }

 private:
  // True except one time in `oneIn`: Pick(4) holds three times in four, so the first branch at a
  // call is the common one, or an even chance for Pick(2).
  bool Pick(uint32_t oneIn) { return rng_() % oneIn != 0; }

  std::string Num() {
    // Spellings on which number parsers tend to differ: signs, unfinished exponents, hexadecimal,
    // values beyond the range of double or below that of float, a decimal comma, a second point.
    static const char* const kOdd[] = {"+1", "1e", "1e+", "0x1p3", "-0x.8", "inf", "-nan", "1e999", "1e-50",
                                       ".5", "5.", "-", "1,5", "infinity", "0x", "00012", "1.5.5"};
    if (rng_() % 10 == 0) return kOdd[rng_() % std::size(kOdd)];
    const int whole = int(rng_() % 2001) - 1000;
    return std::to_string(whole / 100) + "." + std::to_string(rng_() % 1000000);
  }

  // With 3 vectors written, r = 0 gives 0, r = 1 gives 4, r from 2 to 4 gives -1 to -3, and the
  // rest give 1 to 3. So about one index in ten is invalid.
  std::string Index(int count) {
    const int r = int(rng_() % 20);
    if (r == 0) return "0";
    if (r == 1) return std::to_string(count + 1);
    if (count == 0) return "1";
    if (r < 5) return std::to_string(-1 - int(rng_() % uint32_t(count)));
    return std::to_string(1 + rng_() % uint32_t(count));
  }

  // Zero to five corners, so faces with too few for a polygon occur too. The form is drawn once
  // per face, and its texture or normal indices are written even when no such vector exists yet.
  std::string Face(int v, int t, int n) {
    const int form = int(rng_() % 4);
    const int corners = int(rng_() % 6);
    std::string out = "f";
    for (int c = 0; c < corners; ++c) {
      out += Pick(10) ? " " : "  ";
      out += Index(v);
      if (form == 1) out += "/" + Index(t);
      if (form == 2) out += "/" + Index(t) + "/" + Index(n);
      if (form == 3) out += "//" + Index(n);
    }
    return out;
  }

  // May return nothing, which leaves a bare "g", or the same name twice.
  std::string Words() {
    std::string out;
    for (int w = int(rng_() % 3); w > 0; --w) out += std::string(Pick(3) ? " " : "\t") + "grp" + std::to_string(rng_() % 5);
    return out;
  }

  std::mt19937 rng_;
};

void ExpectSameReading(const std::string& path, bool strict) {
  OBJModel reference(true), fast(true);
  const bool expected = qobj::test::ReferenceRead(reference, path, strict);
  const bool actual = fast.read(path, strict);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(qobj::test::CompareModels(reference, fast), "");
}

}  // namespace

TEST(OBJReaderDifferential, GeneratedAndMutatedFilesReadAsThePlainReading) {
  qobj::test::TempDir dir;
  Generator gen(12345);
  for (int i = 0; i < 400; ++i) {
    const bool mutate = i % 2 == 1;
    const std::string obj = mutate ? gen.Mutate(gen.Obj()) : gen.Obj();
    const std::string mtl = mutate ? gen.Mutate(gen.Mtl()) : gen.Mtl();
    dir.write("lib.mtl", mtl);
    const std::string path = dir.write("model.obj", obj);
    for (bool strict : {false, true}) {
      SCOPED_TRACE("file " + std::to_string(i) + (strict ? " strict" : " tolerant") + "\n" + obj + "\n--- lib.mtl\n" + mtl);
      ExpectSameReading(path, strict);
      // Stops at the first mismatch, since the trace carries the whole text of both files.
      if (HasFailure()) return;
    }
  }
}

TEST(OBJReaderDifferential, CommaDecimalLocaleReadsTheSame) {
  qobj::test::TempDir dir;
  Generator gen(99);
  dir.write("lib.mtl", "newmtl red\nKd 0.25 0.5 0.75\nNs 12.5\n");
  const std::string path = dir.write("model.obj", "mtllib lib.mtl\n" + gen.Obj());
  OBJModel reference(true);
  // Read before the locale changes, so the expected values come from the locale the test started
  // in.
  const bool expected = qobj::test::ReferenceRead(reference, path, false);
  // Copied to a string because a later setlocale call may overwrite the text it returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma-decimal locale";
  OBJModel fast(true);
  const bool actual = fast.read(path, false);
  // Put back before the checks, as a failed ASSERT returns at once and would leave the locale set
  // for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(qobj::test::CompareModels(reference, fast), "");
  ASSERT_FALSE(fast._materials.empty());
  // 0.25 is exact in binary, so equality is fair; a parser that wanted a comma would stop at the
  // point and give 0.
  EXPECT_EQ(fast._materials[0]._diffuse[0], 0.25);
}

// Lists of thousands of faces, groups taken up again, materials chosen
// again and a library read between faces: the lists end with the same
// entries and capacities as when faces are added one at a time.
TEST(OBJReaderDifferential, LongGroupAndMaterialListsAsThePlainReading) {
  qobj::test::TempDir dir;
  dir.write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  dir.write("more.mtl", "newmtl green\nKd 0 1 0\n");
  std::string obj = "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
  auto faces = [&obj](int count) {
    for (int i = 0; i < count; ++i) obj += i % 3 ? "f 1 2 3\n" : "f 1 2 4 3\n";
  };
  // Each step is followed by the count at the same place in kCounts, so the two arrays must stay
  // equally long.
  const char* const kSteps[] = {"g a",      "usemtl red", "g b a",  "usemtl blue", "g a", "mtllib more.mtl",
                                "usemtl green", "g c b",   "usemtl red", "g",      "usemtl", "g a"};
  // Sizes on and beside powers of two: group a holds 1023 faces after the first step and exactly
  // 1024 after the second.
  const int kCounts[] = {1023, 1, 1500, 2049, 700, 1025, 3000, 1024, 999, 2100, 1, 4097};
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    obj += std::string(kSteps[i]) + "\n";
    faces(kCounts[i]);
  }
  const std::string path = dir.write("model.obj", obj);
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "tolerant");
    ExpectSameReading(path, strict);
  }
}

// A file large enough for the read on worker threads, of thousands of
// groups taken up again and materials defined twice in two libraries that
// are named again between faces: the groups, lists and material indices of
// the plain reading, which scans for every name.
TEST(OBJReaderDifferential, ManyGroupsAndMaterialsAsThePlainReading) {
  qobj::test::TempDir dir;
  qobj::test::CrowdedObj gen(31);
  dir.write("one.mtl", qobj::test::CrowdedObj::Library(0, 400, 0.25));
  dir.write("two.mtl", qobj::test::CrowdedObj::Library(200, 400, 0.75));
  // Text is added until it reaches 3 << 19 bytes, 1.5 MiB.
  std::string obj;
  while (obj.size() < (size_t(3) << 19)) obj += gen.Obj(2000, 3000, 600);
  const std::string path = dir.write("model.obj", obj);
  const uint64_t before = qobj::obj::ParallelReadsCompleted();
  ExpectSameReading(path, false);
  // The counter runs on across reads, so the difference is checked: one more with several usable
  // CPUs, unchanged with one.
  EXPECT_EQ(qobj::obj::ParallelReadsCompleted(), before + (qobj::platform::UsableCPUs() > 1 ? 1 : 0));
}
