// The material library reader over an arbitrary file, in both modes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "obj/OBJModel.h"

using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;

namespace {

struct Outcome {
  bool read = false;
  size_t materials = 0;
  bool quiet = false;  // no message collected
};

Outcome ReadLibrary(const std::string& path, bool strict) {
  OBJModel model(true);
  std::vector<OBJMaterial*> materials;
  Outcome outcome;
  outcome.read = model.readMaterialFile(path, materials, strict);
  outcome.materials = materials.size();
  outcome.quiet = model._errorText.empty();
  for (OBJMaterial* m : materials) {
    QOBJ_FUZZ_CHECK(m != nullptr);
    delete m;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qobj::fuzz::ScratchFolder::Get().file("library.mtl");
  qobj::fuzz::WriteBytes(path, data, size);
  const Outcome strict = ReadLibrary(path, true);
  const Outcome tolerant = ReadLibrary(path, false);
  // Strict mode fails on every message, so a strict success is silent and
  // tolerant mode reads the same library the same way.
  if (strict.read) {
    QOBJ_FUZZ_CHECK(strict.quiet);
    QOBJ_FUZZ_CHECK(tolerant.read && tolerant.quiet);
    QOBJ_FUZZ_CHECK(tolerant.materials == strict.materials);
  }
  if (!tolerant.read) QOBJ_FUZZ_CHECK(!tolerant.quiet);
  return 0;
}
