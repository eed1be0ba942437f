// Uses the installed headers and library both ways its users do: a host
// command called by its exported name, and the toolkit's classes.
#include <cstdio>
#include <string>

#include "commands/QOBJRev01.h"
#include "obj/OBJModel.h"
#include "toolkit/geometry/Var.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FILE.obj\n");
    return 2;
  }
  const float version = Version(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  char error[256] = "";
  const float groups = LoadOBJFile(argv[1], 0, error, sizeof error, nullptr, 0, nullptr);
  WavefrontOBJ::OBJModel model(true);
  const bool read = model.read(argv[1], false);
  const AVar ten = AVar(2.5f) * AVar(4);
  std::printf("version %.2f, LoadOBJFile %g, read %s: %u vertices, %zu groups, %zu materials, 2.5 x 4 = %d\n",
              version, groups, read ? "ok" : "failed", model._vertices->_count, model._groupNames.size(),
              model._materials.size(), ten.IntPart());
  FreeOBJModel(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  return read && groups == float(model._groupNames.size()) && ten.IntPart() == 10 ? 0 : 1;
}
