// Reads arbitrary bytes as an OBJ file, in both modes, with a material
// library beside it. The input is split at the first "@@MTL@@" line into the
// OBJ text and the library's text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "obj/OBJModel.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/qobj-fuzz-obj-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    // The smoothing-group log goes to the working folder; keep it out of the way.
    if (chdir(made) != 0) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

void Write(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSplit = "@@MTL@@\n";
  const size_t split = input.find(kSplit);
  const std::string_view obj = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view mtl = split == std::string_view::npos ? std::string_view("newmtl a\nKd 1 0 0\n")
                                                                 : input.substr(split + kSplit.size());
  const std::string& folder = Folder();
  Write(folder + "lib.mtl", mtl);
  Write(folder + "model.obj", obj);
  for (bool strict : {false, true}) {
    WavefrontOBJ::OBJModel model(true);
    model.read(folder + "model.obj", strict);
    model.LinkVertsToFaces();
    unsigned count = 0;
    free(model._faces->ExtractFaceIndices(3, count));
  }
  std::remove((folder + "error_objmodel_read.txt").c_str());
  return 0;
}
