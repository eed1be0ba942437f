// Hostile inputs, each named after its fault, through the reader or command
// that meets it in use, with the result it must give. The files live in
// tests/data/bad (made by make_bad_inputs.py there); the 10 MB line and the
// truncations of valid PSD files are made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandCall.h"
#include "TempDir.h"
#include "commands/LeanOBJ.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJModel.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/PSDFile.h"

using qobj::test::ReadFile;
using qobj::test::TempDir;
using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;

namespace {

enum class Reader {
  kOBJRead,          // OBJModel::read, tolerant: 1 true, 0 false; count: vertices
  kOBJReadStrict,    // the same, strict
  kLoadOBJFile,      // the command: its result; message: buffer1; count: faces of the model
  kMaterials,        // readMaterialFile, tolerant: 1 or 0; count: records
  kMaterialsStrict,  // the same, strict
  kLeanRead,         // LeanReadOBJ: 1 or 0; count: lines held
  kLeanSwapInto,     // LeanSwapVerts from a good triangle into a copy of the file: 1 or 0
  kLoadPSD,          // ABitMap::LoadPSD from the path, with alpha: 0 or -1
  kLoadPSDBuffer,    // the same from the file's bytes in a buffer of their size
  kLoadPSDLayer,     // ABitMap::LoadPSDLayer: 0 or -1
  kAlphaWalk,        // the piece-by-piece walk to the last channel: 1 or 0
};

constexpr int kAny = INT_MIN;

struct BadCase {
  const char* file;
  Reader reader;
  int result;
  const char* message = nullptr;  // a text the error text must hold
  int count = kAny;
};

struct Outcome {
  int result = 0;
  std::string message;
  int count = kAny;
};

std::string BadPath(const std::string& name) { return std::string(QOBJ_TEST_DATA) + "/bad/" + name; }

Outcome ReadOBJ(const std::string& path, bool strict) {
  OBJModel model(true);
  Outcome o;
  o.result = model.read(path, strict) ? 1 : 0;
  o.message = model._errorText;
  o.count = int(model._vertices->_count);
  return o;
}

Outcome LoadCommand(const std::string& path) {
  std::vector<char> buffer(1 << 16, '\x7F');
  Outcome o;
  o.result = int(qobj::test::CallCommand(LoadOBJFile, path.c_str(), 0, buffer.data(), int(buffer.size())));
  o.message.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  if (o.message.find_first_not_of('\x7F') == std::string::npos) o.message.clear();
  o.count = gOBJModel != nullptr ? int(gOBJModel->_faces->_count) : kAny;
  qobj::test::CallCommand(FreeOBJModel);
  return o;
}

Outcome ReadMaterials(const std::string& path, bool strict) {
  OBJModel model(true);
  std::vector<OBJMaterial*> materials;
  Outcome o;
  o.result = model.readMaterialFile(path, materials, strict) ? 1 : 0;
  o.message = model._errorText;
  o.count = int(materials.size());
  for (OBJMaterial* m : materials) delete m;
  return o;
}

Outcome SwapInto(const std::string& path, const TempDir& dir) {
  const std::string source = dir.write("source.obj", "v 9 9 9\nv 8 8 8\nv 7 7 7\n");
  const std::string before = ReadFile(path);
  const std::string destination = dir.write("destination.obj", before);
  Outcome o;
  o.result = LeanSwapVerts(source.c_str(), destination.c_str()) ? 1 : 0;
  if (o.result == 0) {
    EXPECT_EQ(ReadFile(destination), before) << "a refused swap changed the destination";
  }
  return o;
}

Outcome AlphaWalk(const std::string& path) {
  Outcome o;
  void* file = Sys_FileOpen(path.c_str(), false);
  if (file == nullptr) return o;
  PSDHeader header{};
  ABitMap alpha;
  alpha.Reset();
  if (PSDFileReadHeader(file, &header) == 1 && PSDFileSkipSection(file) == 1) {
    const int resources = PSDFileReadSectionSize(file);
    std::vector<char> block(resources > 0 ? size_t(resources) : 0);
    if (resources >= 0 && Sys_FileRead(file, block.data(), resources) == resources) {
      ExtractResourceDataBlockAlphaNames(block.data(), resources, nullptr);
      if (PSDFileSkipSection(file) == 1) {
        const int channels = header.channels;
        o.result = PSDFileSkipCompChannelsAndGetAlpha(file, int(header.rows), int(header.columns), channels,
                                                      channels - 1, alpha);
      }
    }
  }
  Sys_FileClose(file);
  alpha.FreeAndClear();
  return o;
}

Outcome RunReader(Reader reader, const std::string& path, const TempDir& dir) {
  ABitMap bitmap;
  bitmap.Reset();
  Outcome o;
  switch (reader) {
    case Reader::kOBJRead: return ReadOBJ(path, false);
    case Reader::kOBJReadStrict: return ReadOBJ(path, true);
    case Reader::kLoadOBJFile: return LoadCommand(path);
    case Reader::kMaterials: return ReadMaterials(path, false);
    case Reader::kMaterialsStrict: return ReadMaterials(path, true);
    case Reader::kLeanRead:
      o.result = LeanReadOBJ(path.c_str(), 2.0f) ? 1 : 0;
      o.count = int(inOBJ.size());
      inOBJ.clear();
      return o;
    case Reader::kLeanSwapInto: return SwapInto(path, dir);
    case Reader::kLoadPSD: o.result = bitmap.LoadPSD(path.c_str(), true, nullptr); break;
    case Reader::kLoadPSDBuffer: {
      int size = 0;
      char* data = LoadFromFile(path.c_str(), &size);
      o.result = data != nullptr ? bitmap.LoadPSD(nullptr, true, data, size) : -1;
      MY_MEM_FREE(data);
      break;
    }
    case Reader::kLoadPSDLayer: o.result = bitmap.LoadPSDLayer(path.c_str(), 0, true); break;
    case Reader::kAlphaWalk: return AlphaWalk(path);
  }
  bitmap.FreeAndClear();
  return o;
}

const char* ReaderName(Reader reader) {
  switch (reader) {
    case Reader::kOBJRead: return "OBJModel::read";
    case Reader::kOBJReadStrict: return "OBJModel::read strict";
    case Reader::kLoadOBJFile: return "LoadOBJFile";
    case Reader::kMaterials: return "readMaterialFile";
    case Reader::kMaterialsStrict: return "readMaterialFile strict";
    case Reader::kLeanRead: return "LeanReadOBJ";
    case Reader::kLeanSwapInto: return "LeanSwapVerts";
    case Reader::kLoadPSD: return "LoadPSD";
    case Reader::kLoadPSDBuffer: return "LoadPSD buffer";
    case Reader::kLoadPSDLayer: return "LoadPSDLayer";
    case Reader::kAlphaWalk: return "PSD walk to alpha";
  }
  return "?";
}

// Runs each test in a folder of its own: the OBJ reader logs an overfull
// smoothing-group table into the working folder.
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    qobj::test::CallCommand(FreeOBJModel);
  }
  TempDir dir_;
  std::filesystem::path previous_;
};

const BadCase kCases[] = {
    // Zero-byte files.
    {"empty.obj", Reader::kOBJRead, 1, nullptr, 0},
    {"empty.obj", Reader::kLoadOBJFile, 0},
    {"empty.obj", Reader::kLeanRead, 1, nullptr, 1},
    {"empty.obj", Reader::kLeanSwapInto, 0},
    {"empty.mtl", Reader::kMaterialsStrict, 1, nullptr, 0},
    {"empty.psd", Reader::kLoadPSD, -1},
    {"empty.psd", Reader::kLoadPSDBuffer, -1},
    {"empty.psd", Reader::kLoadPSDLayer, -1},
    {"empty.psd", Reader::kAlphaWalk, 0},

    // NUL bytes inside lines: read as ordinary characters of the line.
    {"nul_in_lines.obj", Reader::kOBJRead, 1, nullptr, 4},
    {"nul_in_lines.obj", Reader::kLoadOBJFile, 1},
    {"nul_in_lines.obj", Reader::kLeanRead, 1, nullptr, 9},
    {"nul_in_lines.mtl", Reader::kMaterials, 1, nullptr, 1},

    // CR-only line ends: the whole file is one line.
    {"cr_only.obj", Reader::kOBJRead, 1, nullptr, 1},
    {"cr_only.obj", Reader::kLoadOBJFile, 0},
    {"cr_only.obj", Reader::kLeanRead, 1, nullptr, 2},
    {"cr_only.mtl", Reader::kMaterials, 1, nullptr, 1},

    // Face indices that name no vertex end the read in both modes.
    {"face_index_0.obj", Reader::kOBJRead, 0, "Vertex 0 invalid at (f 1 2 0) in "},
    {"face_index_minus_0.obj", Reader::kOBJRead, 0, "Vertex 0 invalid at (f 1 2 -0) in "},
    // Numbers past 32 bits are no index at all, never one cut to 32 bits
    // (4294967296 is not 0, -4294967297 not -1): the corner does not parse,
    // so the face is dropped, or the read ends in strict mode.
    {"face_index_2147483648.obj", Reader::kOBJRead, 1, "Error for vertex at (f 1 2 2147483648)\n", 3},
    {"face_index_2147483648.obj", Reader::kLoadOBJFile, 0},
    {"face_index_2147483648.obj", Reader::kOBJReadStrict, 0, "Error for vertex at (f 1 2 2147483648)\n"},
    {"face_index_4294967296.obj", Reader::kOBJRead, 1, "Error for vertex at (f 1 2 4294967296)\n", 3},
    {"face_index_4294967296.obj", Reader::kLoadOBJFile, 0},
    {"face_index_minus_4294967297.obj", Reader::kOBJRead, 1, "Error for vertex at (f 1 2 -4294967297)\n", 3},
    {"face_index_minus_4294967297.obj", Reader::kLoadOBJFile, 0},
    {"face_index_minus_4294967297.obj", Reader::kOBJReadStrict, 0},
    {"face_index_one_beyond.obj", Reader::kOBJRead, 0, "Vertex not found at (f 1 2 4) in "},
    {"face_index_one_beyond.obj", Reader::kLoadOBJFile, -1, "Vertex not found at (f 1 2 4) in "},
    {"texture_index_one_beyond.obj", Reader::kOBJRead, 0, "Coordinate of texture invalid at (f 1/1 2/2 3/4) in "},
    {"normal_index_one_beyond.obj", Reader::kOBJRead, 0, "Usage of non valid normal for vertex at (f 1//1 2//1 3//2) in "},

    // 88 distinct corners fit in a face, the 89th does not.
    {"face_88_corners.obj", Reader::kLoadOBJFile, 1, nullptr, 1},
    {"face_89_corners.obj", Reader::kOBJRead, 0, "ERROR: Max face vertex count of 8 exceeded.\n"},
    {"face_89_corners.obj", Reader::kLoadOBJFile, -1, "ERROR: Max face vertex count of 8 exceeded.\n"},

    // 256 smoothing-group numbers fit in the table, the 257th does not.
    {"smoothing_256.obj", Reader::kLoadOBJFile, 1, nullptr, 256},
    {"smoothing_257.obj", Reader::kOBJRead, 0},
    {"smoothing_257.obj", Reader::kLoadOBJFile, -1},

    // A material library that is a folder cannot be read.
    {"folder.mtl", Reader::kMaterials, 0},
    {"mtllib_folder.obj", Reader::kOBJRead, 1, nullptr, 3},
    {"mtllib_folder.obj", Reader::kOBJReadStrict, 0},

    // PSD sections whose lengths reach past the end.
    {"valid_2x2_rgb.psd", Reader::kLoadPSD, 0},
    {"valid_2x2_rgb.psd", Reader::kLoadPSDLayer, 0},
    {"valid_2x2_rgb.psd", Reader::kAlphaWalk, 1},
    {"section_past_end_colour.psd", Reader::kLoadPSD, -1},
    {"section_past_end_colour.psd", Reader::kAlphaWalk, 0},
    {"section_past_end_resources.psd", Reader::kLoadPSDBuffer, -1},
    {"section_past_end_resources.psd", Reader::kAlphaWalk, 0},
    {"section_past_end_layers.psd", Reader::kLoadPSD, -1},
    {"section_past_end_layers.psd", Reader::kLoadPSDLayer, -1},
    {"section_past_end_layers.psd", Reader::kAlphaWalk, 0},

    // Layer counts with no records behind them: the layer loader fails,
    // the merged image is still read.
    {"layer_count_minus_32768.psd", Reader::kLoadPSDLayer, -1},
    {"layer_count_minus_32768.psd", Reader::kLoadPSD, 0},
    {"layer_count_32767.psd", Reader::kLoadPSDLayer, -1},
    {"layer_count_32767.psd", Reader::kLoadPSD, 0},

    // Channel counts at and past the format's 56: the loaders take at most
    // four, and the walk skips the others.
    {"channels_56.psd", Reader::kLoadPSD, 0},
    {"channels_56.psd", Reader::kAlphaWalk, 1},
    {"channels_57.psd", Reader::kLoadPSD, 0},
    {"channels_57.psd", Reader::kAlphaWalk, 1},

    // Width x height x channels past 32 bits, in files of a few bytes.
    {"size_65536x65536x3.psd", Reader::kLoadPSD, -1},
    {"size_65536x65536x3.psd", Reader::kLoadPSDLayer, -1},
    {"size_65536x65536x3.psd", Reader::kAlphaWalk, 0},
    {"size_32768x32768x4.psd", Reader::kLoadPSDBuffer, -1},
    {"size_32768x32768x4.psd", Reader::kAlphaWalk, 0},
    {"size_4294967295x1x1.psd", Reader::kLoadPSD, -1},
    {"size_4294967295x1x1.psd", Reader::kAlphaWalk, 0},

    // PackBits: a run past its channel; row counts that lie.
    {"packbits_run_past_channel.psd", Reader::kLoadPSD, -1},
    {"packbits_run_past_channel.psd", Reader::kAlphaWalk, 0},
    {"row_counts_true.psd", Reader::kLoadPSD, 0},
    {"row_counts_true.psd", Reader::kAlphaWalk, 1},
    {"row_counts_lie.psd", Reader::kLoadPSD, 0},
    {"row_counts_lie.psd", Reader::kAlphaWalk, 0},
};

class BadFileTest : public BadInputTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadFileTest, GivesItsResult) {
  const BadCase& c = GetParam();
  SCOPED_TRACE(std::string(c.file) + " through " + ReaderName(c.reader));
  const Outcome o = RunReader(c.reader, BadPath(c.file), dir_);
  EXPECT_EQ(o.result, c.result);
  if (c.message != nullptr) {
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
  }
  if (c.count != kAny) {
    EXPECT_EQ(o.count, c.count);
  }
}

// A test name per file and reader, such as face_index_0_obj_OBJModel_read.
std::string CaseName(const ::testing::TestParamInfo<BadCase>& info) {
  std::string name = std::string(info.param.file) + "_" + ReaderName(info.param.reader);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(kCases), CaseName);

TEST_F(BadInputTest, OverfullSmoothingTableIsLoggedInTheWorkingFolder) {
  ASSERT_EQ(ReadOBJ(BadPath("smoothing_257.obj"), false).result, 0);
  const std::string log = ReadFile("error_objmodel_read.txt");
  EXPECT_NE(log.find("ERROR: _smoothingGroupCount = 256\n"), std::string::npos) << log;
  EXPECT_NE(log.find("line = s 257\n"), std::string::npos) << log;
}

// One line of 10 MB between two ordinary ones.
TEST_F(BadInputTest, TenMegabyteLine) {
  const std::string line(10 << 20, 'x');
  const std::string obj = dir_.write("long.obj", "v 1 2 3\n#" + line + "\nv 4 5 6\nf 1 2 3\n");
  // The reader takes the line in pieces, warns about the pieces after the
  // first and still sees the next lines: both positions, then the face
  // that names a third.
  const Outcome tolerant = ReadOBJ(obj, false);
  EXPECT_EQ(tolerant.result, 0);
  EXPECT_EQ(tolerant.count, 2);
  EXPECT_NE(tolerant.message.find("Vertex not found at (f 1 2 3) in "), std::string::npos);
  EXPECT_NE(tolerant.message.find("Line \"xxxx"), std::string::npos);
  EXPECT_EQ(ReadOBJ(obj, true).result, 0);
  EXPECT_EQ(LoadCommand(obj).result, -1);

  // The streaming tools keep the line whole.
  const std::string out = dir_.file("long_scaled.obj");
  ASSERT_TRUE(LeanReadOBJ(obj.c_str(), 2.0f));
  EXPECT_EQ(inOBJ.size(), 5u);
  ASSERT_TRUE(LeanWriteOBJ(out.c_str()));
  const std::string scaled = ReadFile(out);
  EXPECT_NE(scaled.find("\n#" + line + "\n"), std::string::npos);
  EXPECT_NE(scaled.find("\nv 8 10 12\n"), std::string::npos);

  const std::string mtl = dir_.write("long.mtl", "newmtl a\nKd 1 0 0 " + line + "\nnewmtl b\n");
  const Outcome materials = ReadMaterials(mtl, false);
  EXPECT_EQ(materials.result, 1);
  EXPECT_EQ(materials.count, 2);
}

// A valid PSD file cut short at every byte.
class TruncatedPSDTest : public ::testing::Test {
 protected:
  static ABitMap Image(int width, int height, int seed) {
    ABitMap b;
    b.Reset();
    b.Allocate(width, height, 32);
    auto* p = static_cast<unsigned char*>(b.pixels);
    for (int i = 0; i < width * height * 4; ++i) p[i] = static_cast<unsigned char>(seed + i * 13);
    return b;
  }
  std::string Written(const std::string& name) { return ReadFile(dir_.file(name)); }
  TempDir dir_;
};

TEST_F(TruncatedPSDTest, FlatFileFailsAtEveryCut) {
  ABitMap image = Image(3, 2, 1);
  ASSERT_EQ(image.SavePSD(dir_.file("flat.psd").c_str(), true, 0), 0);
  image.FreeAndClear();
  const std::string whole = Written("flat.psd");
  ASSERT_GT(whole.size(), 30u);
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(whole.size()));
    std::vector<char> bytes(whole.begin(), whole.begin() + long(n));  // exactly n bytes on the heap
    ABitMap b;
    b.Reset();
    EXPECT_EQ(b.LoadPSD(nullptr, true, bytes.empty() ? nullptr : bytes.data(), int(n)), n == whole.size() ? 0 : -1);
    b.FreeAndClear();

    // A file without layers gives its merged image without alpha, so a
    // cut into the alpha plane, the last, does not stop the layer loader.
    const std::string cut = dir_.write("cut.psd", whole.substr(0, n));
    EXPECT_EQ(b.LoadPSDLayer(cut.c_str(), 0, true), n >= whole.size() - 6 ? 0 : -1);
    b.FreeAndClear();
    EXPECT_EQ(AlphaWalk(cut).result, n == whole.size() ? 1 : 0);
  }
}

TEST_F(TruncatedPSDTest, LayeredFileFailsOrReadsTheFirstLayer) {
  ABitMap first = Image(4, 3, 2), second = Image(4, 3, 90), merged = Image(4, 3, 7);
  ABitMap* layers[] = {&first, &second};
  ASSERT_EQ(SavePSDMultiLayered(dir_.file("layers.psd").c_str(), layers, 2, &merged, nullptr, 0), 0);
  const std::string whole = Written("layers.psd");
  int layerReads = 0;
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(whole.size()));
    std::vector<char> bytes(whole.begin(), whole.begin() + long(n));
    ABitMap b;
    b.Reset();
    // The merged image comes last: any cut loses some of it.
    EXPECT_EQ(b.LoadPSD(nullptr, true, bytes.empty() ? nullptr : bytes.data(), int(n)), n == whole.size() ? 0 : -1);
    b.FreeAndClear();

    const std::string cut = dir_.write("cut.psd", whole.substr(0, n));
    const int r = b.LoadPSDLayer(cut.c_str(), 0, true);
    EXPECT_TRUE(r == 0 || r == -1) << r;
    if (r == 0) {
      ++layerReads;
      // What a cut file gives is the first layer, whole.
      ASSERT_EQ(b.bufWidth, 4);
      ASSERT_EQ(b.bufHeight, 3);
      const auto* p = static_cast<const unsigned char*>(b.pixels);
      const auto* q = static_cast<const unsigned char*>(first.pixels);
      for (int i = 0; i < 12; ++i)
        for (int byte = 1; byte < 4; ++byte) ASSERT_EQ(p[i * 4 + byte], q[i * 4 + byte]) << "pixel " << i;
    }
    b.FreeAndClear();
    AlphaWalk(cut);
  }
  EXPECT_GT(layerReads, 0);
  first.FreeAndClear();
  second.FreeAndClear();
  merged.FreeAndClear();
}

}  // namespace
