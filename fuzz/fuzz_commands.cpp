// Sequences of host commands through the command layer. The input is an
// OBJ file, optionally followed by "\n#script\n" and a script; without a
// script a fixed one runs every command once. Each script step is an
// operation byte and its argument bytes (missing bytes read as 0). The
// host mesh is built from argument bytes around the loaded model's counts,
// every block of it fenced by guard bytes, and checked after each call.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/LeanOBJ.h"
#include "commands/Mesh3DUtils.h"
#include "commands/QOBJRev01.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/GuardedHostMesh.h"
#include "obj/OBJModel.h"
#include "tests/CommandCall.h"

using qobj::fuzz::Exists;
using qobj::fuzz::ReadBytes;
using qobj::fuzz::ScratchFolder;
using qobj::robust::ArraySpec;
using qobj::robust::GuardedHostMesh;
using qobj::test::CallCommand;

namespace {

// Only the first occurrence splits the input. The mark's leading line break belongs to it, so the
// OBJ part loses its last newline.
constexpr std::string_view kScriptMark = "\n#script\n";

// Every command of the mesh and model families, in the step numbering;
// kNullCall calls any command of the table with every argument null.
enum Step : uint8_t {
  // RunStep takes the operation byte modulo kStepCount (17), so every byte names a step: 20 runs
  // kFlip. Inserting or reordering steps changes what stored inputs do.
  kLoad, kLoadOther, kFree, kFlip, kReplace, kInfo, kGroupInfo, kSmoothInfo, kExportGroup,
  kExportSmooth, kFromGroup, kFromSmooth, kSetMeshInfo, kGetMeshInfo, kBuildMesh, kDropMesh, kNullCall,
  kStepCount
};

// Runs every command once, on a mesh that matches the model.
constexpr uint8_t kDefaultScript[] = {
    kLoad, 40, kBuildMesh, 0, 0, 0, 0, 0, kInfo, 0, kInfo, 1, kInfo, 2, kInfo, 3,
    kGroupInfo, 4, 2, 20, kGroupInfo, 0, 2, 20, kSmoothInfo, 5, 0, kSmoothInfo, 6, 2,
    kFromGroup, 7, 2, kFromGroup, 8, 2, kFromSmooth, 7, 2, kFromSmooth, 8, 2,
    kSetMeshInfo, 9, 3, kSetMeshInfo, 10, 0, kSetMeshInfo, 11, 15, kGetMeshInfo, 18, 0, 30,
    kGetMeshInfo, 17, 0, 30, kGetMeshInfo, 11, 0, 30, kExportGroup, 0, 0, kExportGroup, 0, 2,
    kExportSmooth, 0, 2, kFlip, kReplace, 0, kReplace, 1, 90, kLoadOther, 1, 10, kFree};

// Scripts pick a keyword by its position, and kDefaultScript relies on these positions: 7 is
// "mask", 8 is "crease", 9 is "maskValue". Append rather than insert. The tail holds near misses
// in case or spacing, an empty text and a null pointer.
const char* const kKeywords[] = {
    "vertexCount", "faceCount", "groupCount", "smoothGroupCount", "name", "count", "value",
    "mask", "crease", "maskValue", "smoothAll", "importScaleX", "importScaleY", "importScaleZ",
    "importOffsetX", "importOffsetY", "groupName", "groupCount", "groupName", "importOffsetZ",
    "", "vertexCount ", "Mask", "CREASE", "smoothall", nullptr};
constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// Besides ordinary positions these are fractions, values that are not finite, and numbers on both
// sides of the byte, signed and unsigned 32-bit limits, where a conversion to an integer index or
// mask could go wrong.
const double kValues[] = {0, 0.5, 1, 1.5, 2, 2.7, 3, 4, 5, 8, -0.5, -1, -3,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e300, -1e300, 4294967295.0,
                          4294967296.0, 2147483647.0, 2147483648.0, -2147483649.0, 255, 256, 300};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

// Turns script bytes into arguments. Each read advances one byte, and a read past the end gives 0
// without advancing, so a step cut off at the end still runs.
class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  uint8_t byte() { return at_ < bytes_.size() ? uint8_t(bytes_[at_++]) : 0; }
  const char* keyword() { return kKeywords[byte() % kKeywordCount]; }
  double value() {
    // The 208 lower byte values cover the 26 table entries exactly eight times each; the rest give
    // the whole numbers 0 to 47. Byte 27 gives entry 1, which is 0.5, and byte 210 gives 2.
    const uint8_t b = byte();
    return b < 208 ? kValues[b % kValueCount] : double(b - 208);
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// A caller buffer of a size the script chooses, guard bytes after it.
class TextBuffer {
 public:
  static constexpr size_t kGuard = 32;
  // Choice 0 stands for no buffer, others for 1 to 64 bytes: 30 gives 31 and 64 gives 1. The text
  // area gets the same fill as the guard, which lets Check see whether anything was written. size_
  // must be declared before bytes_, whose length is computed from it.
  explicit TextBuffer(uint8_t choice) : size_(choice == 0 ? 0 : 1 + choice % 64), bytes_(size_ + kGuard, 0x5A) {}
  // A size of 0 must be turned into null explicitly, because bytes_ still holds the guard and has
  // a valid address.
  char* data() { return size_ == 0 ? nullptr : bytes_.data(); }
  int size() const { return int(size_); }
  void Check() const {
    for (size_t i = size_; i < bytes_.size(); ++i) QOBJ_FUZZ_CHECK(bytes_[i] == 0x5A);
    // A changed first byte means a text was copied, and then its terminating zero must lie within
    // the size the command was given. An unchanged one is accepted, since many calls return no
    // text.
    if (size_ > 0 && bytes_[0] != 0x5A) QOBJ_FUZZ_CHECK(std::memchr(bytes_.data(), 0, size_) != nullptr);
  }

 private:
  size_t size_;
  std::vector<char> bytes_;
};

uint32_t ModelVertexCount() {
  return gOBJModel != nullptr && gOBJModel->_vertices != nullptr ? gOBJModel->_vertices->_count : 0;
}
uint32_t ModelFaceCount() {
  return gOBJModel != nullptr && gOBJModel->_faces != nullptr ? gOBJModel->_faces->_count : 0;
}

// A count near the model's: the same, one more, one less, none, a small
// number or a negative one.
int32_t CountNear(uint32_t modelCount, uint8_t choice) {
  // The cap bounds the element storage that the host mesh allocates: a model of 10000 vertices
  // gets a mesh of about 4096, deliberately too small for it.
  const int32_t count = int32_t(modelCount > 4096 ? 4096 : modelCount);
  switch (choice % 8) {
    case 1: return count + 1;
    case 2: return count > 0 ? count - 1 : 0;
    case 3: return 0;
    // The upper five bits become the count, 0 to 31: choice 20 gives 2.
    case 4: return choice >> 3;
    case 5: return -1;
    case 6: return std::numeric_limits<int32_t>::min();
    default: return count;
  }
}

// The state of one input: its files, the current host mesh and which host block the calls receive.
// The loaded model is not here but in the library's gOBJModel, so steps affect each other through
// it. objText_ is only a view, so the input bytes must outlive the session.
class Session {
 public:
  Session(std::string objPath, std::string_view objText)
      : folder_(ScratchFolder::Get()), objPath_(std::move(objPath)), objText_(objText) {
    exportPath_ = folder_.file("export.obj");
    // A mesh step may come before any kBuildMesh. It then finds a record whose array pointers are
    // all null.
    mesh_ = std::make_unique<GuardedHostMesh>();
  }
  // gOBJModel outlives the session, so it is freed here and the next input starts without a model.
  ~Session() { CallCommand(FreeOBJModel); }

  void Run(Script& script) {
    // The limit bounds the time one input can take; bytes beyond the 96th step are ignored.
    for (int steps = 0; steps < 96 && !script.done(); ++steps) RunStep(script);
  }

 private:
  void RunStep(Script& script) {
    const uint8_t step = script.byte() % kStepCount;
    switch (step) {
      case kLoad: Load(objPath_.c_str(), script.byte()); break;
      case kLoadOther: LoadOther(script); break;
      case kFree:
        QOBJ_FUZZ_CHECK(CallCommand(FreeOBJModel) == 0);
        QOBJ_FUZZ_CHECK(gOBJModel == nullptr);
        break;
      case kFlip: {
        // Taken before the call, because the expected result depends on the state the command
        // found.
        const bool loaded = gOBJModel != nullptr;
        QOBJ_FUZZ_CHECK(CallCommand(FlipOBJModel) == (loaded ? 0 : -1));
        break;
      }
      case kReplace: Replace(script); break;
      case kInfo: {
        const float r = CallCommand(GetOBJInfo, script.keyword());
        QOBJ_FUZZ_CHECK(r >= 0);
        break;
      }
      case kGroupInfo: {
        // Arguments are read into locals in script order. Read inside the call, their order would
        // be unspecified in C++, and the same input could mean different things on different
        // builds.
        const char* keyword = script.keyword();
        const double value = script.value();
        TextBuffer buffer(script.byte());
        CallCommand(GetOBJGroupInfo, keyword, value, buffer.data(), buffer.size());
        buffer.Check();
        break;
      }
      case kSmoothInfo: {
        const char* keyword = script.keyword();
        CallCommand(GetOBJSmoothGroupInfo, keyword, script.value());
        break;
      }
      case kExportGroup: Export(script, false); break;
      case kExportSmooth: Export(script, true); break;
      case kFromGroup:
      case kFromSmooth: {
        const char* keyword = script.keyword();
        const double value = script.value();
        MeshCall([&](char** host) {
          return CallCommand(step == kFromGroup ? SetMesh3DFromOBJGroup : SetMesh3DFromOBJSmoothGroup, keyword,
                             value, nullptr, 0, host);
        });
        break;
      }
      case kSetMeshInfo: {
        const char* keyword = script.keyword();
        const double value = script.value();
        MeshCall([&](char** host) {
          return CallCommand(SetMesh3DInfo, keyword, value, nullptr, 0, host);
        });
        break;
      }
      case kGetMeshInfo: {
        const char* keyword = script.keyword();
        const double value = script.value();
        TextBuffer buffer(script.byte());
        MeshCall([&](char** host) {
          CallCommand(GetMesh3DInfo, keyword, value, buffer.data(), buffer.size(), host);
          // The command's own result is dropped. The fixed -1 makes MeshCall check with writes
          // forbidden, so a query that changes even a mask or crease byte is reported.
          return -1.0f;  // reads only
        });
        buffer.Check();
        break;
      }
      case kBuildMesh: BuildMesh(script); break;
      // Only the choice of host block changes; the mesh itself is kept. Argument 0 makes it
      // current again, 1 passes a block without a current mesh and 2 passes no block.
      case kDropMesh: hostChoice_ = script.byte() % 3; break;
      case kNullCall: NullCall(script.byte()); break;
    }
  }

  // Any command with every argument null: a frame result, and with no
  // model loaded the result of the command table.
  void NullCall(uint8_t choice) {
    // kCommandFunctions and kCommands share one order, so the same index finds the function and
    // its expected result.
    const size_t index = choice % host_api::kCommandCount;
    // Must be read before the call: LoadOBJFile and FreeOBJModel are among the commands and drop
    // the model even when every argument is null.
    const bool loaded = gOBJModel != nullptr;
    const float r = CallCommand(host_api::kCommandFunctions[index]);
    QOBJ_FUZZ_CHECK(r >= 0 || r == -1 || r == -2 || r == -3);
    if (!loaded) QOBJ_FUZZ_CHECK(r == host_api::kCommands[index].nullResult);
  }

  // Loading discards the old model first, so a failed read or a null path must leave none. The two
  // differ in their result, -1 and 0.
  void Load(const char* path, uint8_t bufferChoice) {
    TextBuffer buffer(bufferChoice);
    const float r = CallCommand(LoadOBJFile, path, 0, buffer.data(), buffer.size());
    buffer.Check();
    if (path == nullptr) {
      QOBJ_FUZZ_CHECK(r == 0 && gOBJModel == nullptr);
    } else if (r < 0) {
      QOBJ_FUZZ_CHECK(r == -1 && gOBJModel == nullptr);
    } else {
      QOBJ_FUZZ_CHECK(gOBJModel != nullptr);
      // Both sides are converted to float, so a group count too large for a float to hold exactly
      // still compares equal.
      QOBJ_FUZZ_CHECK(r == float(gOBJModel->_groupNames.size()));
    }
  }

  void LoadOther(Script& script) {
    const uint8_t choice = script.byte();
    const uint8_t bufferChoice = script.byte();
    switch (choice % 5) {
      case 0: Load(nullptr, bufferChoice); break;
      case 1: Load(folder_.file("missing.obj").c_str(), bufferChoice); break;
      case 2: Load(folder_.path().c_str(), bufferChoice); break;
      // This file exists only after an export step of the same input has written it, so a script
      // can load what it exported; before that the path is absent.
      case 3: Load(exportPath_.c_str(), bufferChoice); break;
      default: Load("", bufferChoice); break;
    }
  }

  // The positions of another file: the model's own file, a cut of it, a
  // file that does not exist, or no path.
  void Replace(Script& script) {
    const uint8_t choice = script.byte();
    const uint32_t verticesBefore = ModelVertexCount();
    const uint32_t facesBefore = ModelFaceCount();
    const bool loaded = gOBJModel != nullptr;
    std::string path;
    const char* text = nullptr;
    switch (choice % 5) {
      case 0: text = objPath_.c_str(); break;
      case 1: {
        path = folder_.file("positions.obj");
        // The byte sets the share of the text that is kept: 90 of 255 keeps 352 of 1000 bytes, 0
        // gives an empty file and 255 the whole text. A cut may fall inside a line. Only this case
        // takes a second script byte.
        const size_t cut = objText_.size() * script.byte() / 255;
        qobj::fuzz::WriteBytes(path, reinterpret_cast<const uint8_t*>(objText_.data()), cut);
        text = path.c_str();
        break;
      }
      case 2: path = folder_.file("missing.obj"); text = path.c_str(); break;
      case 3: text = ""; break;
      default: break;
    }
    const float r = CallCommand(ReplaceOBJVertices, text);
    QOBJ_FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == -3);
    QOBJ_FUZZ_CHECK((gOBJModel != nullptr) == loaded);
    if (!loaded) QOBJ_FUZZ_CHECK(r == -1);
    // Holds for success and refusal alike: a replacement may exchange positions but never change
    // how many vertices or faces the model has.
    QOBJ_FUZZ_CHECK(ModelVertexCount() == verticesBefore && ModelFaceCount() == facesBefore);
  }

  void Export(Script& script, bool smooth) {
    const uint8_t pathChoice = script.byte();
    const double value = script.value();
    std::string path;
    const char* text = nullptr;
    switch (pathChoice % 5) {
      case 0: text = exportPath_.c_str(); break;
      case 1: text = folder_.path().c_str(); break;
      case 2: path = folder_.file("missing/export.obj"); text = path.c_str(); break;
      case 3: text = ""; break;
      default: break;
    }
    // The old content is captured before the call so that a failed export can be shown to have
    // left an existing file as it was.
    const bool existed = text != nullptr && Exists(text);
    const std::string before = existed ? ReadBytes(text) : std::string();
    const float r = CallCommand(smooth ? ExportOBJSmoothGroup : ExportOBJGroup, text, value);
    QOBJ_FUZZ_CHECK(r == 0 || r == -1);
    if (r == 0) {
      QOBJ_FUZZ_CHECK(text != nullptr && Exists(text));
      // A successful group export at a position below 1 is the whole model. The negated comparison
      // also lets NaN through. Comparing with exportPath_ compares the characters, and text is
      // known not to be null here.
      if (!smooth && !(value >= 1) && text == exportPath_) CheckWholeModelReadsBack();
    } else if (existed) {
      struct stat st;
      // The path may also name the scratch folder, which exists but has no bytes to compare, so
      // only regular files are checked.
      if (::stat(text, &st) == 0 && S_ISREG(st.st_mode)) QOBJ_FUZZ_CHECK(ReadBytes(text) == before);
    }
  }

  // The written whole model reads back with the same counts.
  void CheckWholeModelReadsBack() {
    // A separate model does the reading, so gOBJModel stays as the following steps expect it.
    WavefrontOBJ::OBJModel back(true);
    QOBJ_FUZZ_CHECK(back.read(exportPath_, false));
    QOBJ_FUZZ_CHECK(back._vertices->_count == ModelVertexCount());
    QOBJ_FUZZ_CHECK(back._faces->_count == ModelFaceCount());
  }

  // The host's current mesh: a fresh record whose arrays are sized around
  // the loaded model's counts.
  void BuildMesh(Script& script) {
    // Five zero bytes, as in the default script, build a mesh that matches the model, up to the
    // cap of CountNear. In `nulls`, bits 0 to 2 remove parts of the vertex array, 3 to 5 of the
    // crease array, and 6 and 7 of the group names. `sizes` holds two size choices of three bits
    // and one flag bit; `names` holds count, slot size and text.
    const uint8_t vertexChoice = script.byte(), faceChoice = script.byte(), nulls = script.byte(),
                  sizes = script.byte(), names = script.byte();
    // The expected element size appears twice in the first two tables so that usable meshes are
    // common. Sizes of 0 or less get no storage at all, though the descriptor still states the
    // count.
    static const int32_t kVertexSizes[] = {8, 8, 4, 0, -8, 16, 1, 9};
    static const int32_t kCreaseSizes[] = {4, 4, 8, 0, -4, 2, 1, 5};
    static const int32_t kSlotSizes[] = {64, 1, 0, -1, 3, 16, 256, 8};
    mesh_ = std::make_unique<GuardedHostMesh>();
    namespace m = host_layout::mesh;

    ArraySpec vertices;
    vertices.present = !(nulls & 1);
    vertices.withMem = !(nulls & 2);
    vertices.withData = !(nulls & 4);
    vertices.count = CountNear(ModelVertexCount(), vertexChoice);
    vertices.elementSize = kVertexSizes[sizes & 7];
    mesh_->setArray(m::kVertexAttribs, vertices);

    ArraySpec creases;
    creases.present = !(nulls & 8);
    creases.withMem = !(nulls & 16);
    creases.withData = !(nulls & 32);
    creases.count = CountNear(ModelFaceCount(), faceChoice);
    creases.elementSize = kCreaseSizes[(sizes >> 3) & 7];
    mesh_->setArray(m::kFaceCreases, creases);

    ArraySpec groupNames;
    groupNames.present = !(nulls & 64);
    groupNames.withMem = !(nulls & 128);
    // With `names` at 0x41 the low bits give 4 + 1 = 5 names, the next three slot size 64, and bit
    // 0x40 selects the text without zeros.
    groupNames.count = CountNear(4, names);
    groupNames.elementSize = kSlotSizes[(names >> 3) & 7];
    // Names that fill their slot to the last byte have no zero after them.
    mesh_->setArray(m::kMeshGroupNames, groupNames, (names & 0x40) ? "body" : std::string("head\0\0\0\0", 8));

    // No byte of this array is marked writable, so any change to its elements is reported.
    ArraySpec points;
    points.count = 3;
    points.elementSize = 12;
    points.flags = (sizes & 0x40) ? 0x08 : 0;
    mesh_->setArray(m::kPointData, points);
    hostChoice_ = 0;
  }

  // Runs one mesh command between a snapshot and a comparison of the whole record. The call
  // returns the command's result, and its sign decides whether the permitted bytes may differ.
  template <typename Call>
  void MeshCall(Call&& call) {
    // Sixteen null slots, as many as the real host block has, so reading slot 4 stays in bounds
    // and finds null.
    char* nullBlock[16] = {};
    char** host = hostChoice_ == 0 ? mesh_->hostData() : hostChoice_ == 1 ? nullBlock : nullptr;
    mesh_->Snapshot();
    const float r = call(host);
    // Refusals write nothing; what a success writes is checked byte by byte.
    const std::string problem = mesh_->Check(r >= 0);
    if (!problem.empty()) {
      std::fprintf(stderr, "mesh record: %s (result %g)\n", problem.c_str(), double(r));
      std::abort();
    }
    // The mesh was not passed to the command, so it must be unchanged even when the result is 0 or
    // more, where Check would accept writes to permitted bytes.
    if (hostChoice_ != 0) QOBJ_FUZZ_CHECK(!mesh_->Changed());
  }

  ScratchFolder& folder_;
  std::string objPath_;
  std::string_view objText_;
  std::string exportPath_;
  std::unique_ptr<GuardedHostMesh> mesh_;
  int hostChoice_ = 0;  // 0 the mesh, 1 a block without current mesh, 2 no block
};

void PrepareFolder() {
  // The scratch folder lasts for the whole process, so these fixtures are made once and shared by
  // all inputs.
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  ScratchFolder& folder = ScratchFolder::Get();
  // A small material library under a fixed name that an OBJ text can refer to; the folder made
  // below offers a name ending in .mtl that cannot be read as a file.
  const std::string library = "newmtl red\nKd 1 0 0\nmap_Kd red.png\nnewmtl blue\nKd 0 0 1\n";
  qobj::fuzz::WriteBytes(folder.file("materials.mtl"), reinterpret_cast<const uint8_t*>(library.data()),
                         library.size());
  ::mkdir(folder.file("folder.mtl").c_str(), 0755);
}

}  // namespace

// Runs one input from a clean start: the old export is removed, the mask default is reset and the
// session frees its model, so a result does not depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareFolder();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kScriptMark);
  // Without a mark, find gives npos and this is the whole input. For "v 0 0 0" followed by the
  // mark, the OBJ part is the first 7 bytes and the script starts at 7 + 9 = 16.
  const std::string_view obj = input.substr(0, mark);
  // A mark with nothing after it is an empty script and runs no step; the default script is used
  // only when there is no mark.
  const std::string_view script = mark == std::string_view::npos
                                      ? std::string_view(reinterpret_cast<const char*>(kDefaultScript),
                                                         sizeof kDefaultScript)
                                      : input.substr(mark + kScriptMark.size());
  const std::string objPath = ScratchFolder::Get().file("model.obj");
  qobj::fuzz::WriteBytes(objPath, reinterpret_cast<const uint8_t*>(obj.data()), obj.size());
  std::remove(ScratchFolder::Get().file("export.obj").c_str());

  Session session(objPath, obj);
  {
    // Each input starts with the default mask value of a fresh library.
    GuardedHostMesh reset;
    CallCommand(SetMesh3DInfo, "maskValue", 0, nullptr, 0, reset.hostData());
  }
  Script steps(script);
  session.Run(steps);
  return 0;
}
