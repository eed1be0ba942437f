// Generated OBJ text with many groups and materials, for the tests that
// compare reads of it.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace qobj::test {

// Files of many groups and materials, as exports of many objects give
// them: group lines of up to four names from a pool (a name twice on a line
// too), groups taken up again, materials of two libraries that define some
// of the same names, libraries named again between faces, and runs of
// state lines with no face between them.
class CrowdedObj {
 public:
  explicit CrowdedObj(uint32_t seed) : rng_(seed) {}

  // A library of the materials m`from` .. m`from + count - 1`, whose
  // diffuse red is `red`: two libraries with overlapping ranges define some
  // names twice, and the colour tells which record a face got.
  static std::string Library(int from, int count, double red) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
      out += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string(red) + " " + std::to_string(i % 7) + " 0\n";
    }
    return out;
  }

  std::string Obj(int objects, int pool, int materials) {
    std::string out = "mtllib one.mtl\n";
    int v = 0;
    for (int o = 0; o < objects; ++o) {
      switch (rng_() % 12) {
        case 0: out += Pick(2) ? "mtllib two.mtl\n" : "mtllib one.mtl\n"; break;
        case 1:
          for (int k = int(rng_() % 40); k > 0; --k) out += Pick(2) ? "g " + Name(pool) + "\n" : "usemtl " + Material(materials) + "\n";
          break;
        case 2: out += "s " + std::to_string(rng_() % 200) + "\n"; break;
        case 3: out += "g\n"; break;
        default: break;
      }
      out += "g";
      for (int n = 1 + int(rng_() % 4); n > 0; --n) out += " " + Name(pool);
      out += "\n";
      if (Pick(4)) out += "usemtl " + Material(materials) + "\n";
      for (int k = 0; k < 4; ++k) out += "v " + std::to_string(o) + " " + std::to_string(k) + " 0\n";
      v += 4;
      // Now and then an object of many faces, whose runs are filed while the faces are parsed.
      for (int f = int(rng_() % 40 == 0 ? 2000 : rng_() % 4); f > 0; --f) {
        out += "f " + std::to_string(v - 3) + " " + std::to_string(v - 2 + int(rng_() % 2)) + " " + std::to_string(v) + "\n";
      }
    }
    return out;
  }

 private:
  bool Pick(uint32_t oneIn) { return rng_() % oneIn != 0; }
  std::string Name(int pool) { return "grp" + std::to_string(rng_() % uint32_t(pool)); }
  // Now and then a name no library defines.
  std::string Material(int materials) { return "m" + std::to_string(rng_() % uint32_t(materials + materials / 2 + 2)); }

  std::mt19937 rng_;
};

}  // namespace qobj::test
