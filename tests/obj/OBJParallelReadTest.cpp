// The parallel read against the line-by-line read: the same model field for
// field (link chains included), the same result, error text and log lines,
// on every fixture, the bad-input corpus and generated files, with chunks
// and rounds small enough that every feature crosses their boundaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CrowdedObj.h"
#include "ReferenceReader.h"
#include "TempDir.h"
#include "obj/OBJModel.h"
#include "obj/OBJModelBuilder_internal.h"
#include "obj/OBJParallelRead_internal.h"
#include "obj/OBJ_internal.h"
#include "platform/Workers_internal.h"

using namespace WavefrontOBJ;
using qobj::obj::ParallelReadTuning;

namespace {

constexpr const char kLog[] = "error_objmodel_read.txt";

struct Reading {
  bool result = false;
  std::unique_ptr<OBJModel> model;
  std::string log;  // the smoothing-group log lines the read wrote
};

// Reads in the current folder, which holds the log; `plain` false reads
// every line through the tokenizer.
Reading Read(const std::string& path, bool strict, const ParallelReadTuning* tuning, bool plain = true) {
  std::filesystem::remove(kLog);
  qobj::obj::SetParallelReadTuning(tuning);
  qobj::obj::SetPlainLinesInLineByLineRead(plain);
  Reading r;
  r.model = std::make_unique<OBJModel>(true);
  r.result = r.model->read(path, strict);
  qobj::obj::SetPlainLinesInLineByLineRead(true);
  qobj::obj::SetParallelReadTuning(nullptr);
  r.log = qobj::test::ReadFile(kLog);
  return r;
}

std::string CompareLinks(OBJModel& e, OBJModel& a) {
  if (e.LinkVertsToFaces() != a.LinkVertsToFaces()) return "links built differently";
  if (e._links == nullptr || a._links == nullptr) return {};
  if (e._links->_count != a._links->_count) return "link count differs";
  for (uint32_t v = 0; v < e._links->_count; ++v) {
    const OBJLinks* x = &(*e._links)[v];
    const OBJLinks* y = &(*a._links)[v];
    for (; x != nullptr && y != nullptr; x = x->_next, y = y->_next) {
      if (x->_count != y->_count) return "link chain of vertex " + std::to_string(v) + " differs";
      for (uint32_t i = 0; i < x->_count; ++i) {
        if (x->_faceIndices[i] != y->_faceIndices[i]) return "link of vertex " + std::to_string(v) + " differs";
      }
    }
    if (x != y) return "link chain length of vertex " + std::to_string(v) + " differs";
  }
  return {};
}

// The line-by-line read: no file is large enough for the threads.
ParallelReadTuning Sequential() {
  ParallelReadTuning t;
  t.minFileBytes = SIZE_MAX;
  return t;
}

ParallelReadTuning Small(size_t window, size_t chunk) {
  ParallelReadTuning t;
  t.minFileBytes = 0;
  t.windowBytes = window;
  t.leastRoundBytes = window / 4;
  t.chunkBytes = chunk;
  // One to three chunks a slice, so that chunks start and end on either
  // side of the slices' bounds.
  t.sliceBytes = chunk * (1 + window / chunk % 3);
  t.threads = 3;
  t.minElementsPerMB = 0;
  return t;
}

void ExpectSame(Reading& e, Reading& a) {
  EXPECT_EQ(a.result, e.result);
  EXPECT_EQ(qobj::test::CompareModels(*e.model, *a.model), "");
  EXPECT_EQ(a.log, e.log);
  EXPECT_EQ(CompareLinks(*e.model, *a.model), "");
}

// The line-by-line read of one file through the tokenizer alone, against
// the same read with the plain lines taken past it and against the
// parallel read; true when the parallel read did not leave the file to the
// line-by-line read.
bool ExpectSameReading(const std::string& path, bool strict, const ParallelReadTuning& parallel) {
  const ParallelReadTuning sequential = Sequential();
  Reading e = Read(path, strict, &sequential, false);
  Reading plain = Read(path, strict, &sequential);
  ExpectSame(e, plain);
  const uint64_t before = qobj::obj::ParallelReadsCompleted();
  Reading a = Read(path, strict, &parallel);
  const bool completed = qobj::obj::ParallelReadsCompleted() != before;
  ExpectSame(e, a);
  return completed;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // A file of the features the reads carry across chunks; `faults` adds
  // faces and lines that end the read or leave a message, at random places.
  // Long lines go on as lines of their own, which a strict read refuses.
  std::string Obj(bool faults, bool longLines) {
    std::string out = "mtllib lib.mtl\n";
    int v = 0, t = 0, n = 0;
    const int lines = 200 + int(rng_() % 800);
    const char* eol = Pick(4) ? "\n" : "\r\n";
    for (int i = 0; i < lines; ++i) {
      switch (rng_() % 20) {
        case 0: case 1: case 2: case 3: out += "v " + Num() + " " + Num() + " " + Num(); ++v; break;
        case 4: out += "vt " + Num() + " " + Num() + (Pick(2) ? "" : " " + Num()); ++t; break;
        case 5: out += "vn " + Num() + " " + Num() + " " + Num(); ++n; break;
        case 6: case 7: case 8: case 9: out += Face(v, t, n, faults); v += v == 0 && !faults; break;
        case 10: out += "g" + Words(); break;
        case 11: out += Pick(4) ? "s " + std::to_string(rng_() % 8) : "s off"; break;
        case 12: out += "usemtl " + std::string(Pick(3) ? "red" : (faults && !Pick(3) ? "Red" : "blue")); break;
        case 13: out += faults && !Pick(4) ? "mtllib none.mtl" : "mtllib lib.mtl"; break;
        case 14: out += "# " + std::string(rng_() % (longLines ? 1500 : 1000), 'c'); break;
        case 15: out += Pick(2) ? "o part" : ""; break;
        case 16: out += faults && !Pick(3) ? "l 1 2" : "V " + Num() + " 0 0"; if (out.back() != '2') ++v; break;
        default: out += Face(v, t, n, false); v += v == 0; break;
      }
      out += Pick(20) ? eol : (eol[0] == '\n' ? "\r\n" : "\n");
    }
    if (Pick(3)) out.pop_back();  // a last line without its line feed
    return out;
  }

 private:
  bool Pick(uint32_t oneIn) { return rng_() % oneIn != 0; }

  std::string Num() {
    const int whole = int(rng_() % 2001) - 1000;
    return std::to_string(whole / 100) + "." + std::to_string(rng_() % 10000);
  }

  std::string Index(int count, bool faults) {
    if (faults && rng_() % 200 == 0) return rng_() % 2 ? "0" : std::to_string(count + 1);
    if (count == 0) return "1";
    if (rng_() % 4 == 0) return std::to_string(-1 - int(rng_() % uint32_t(count)));
    return std::to_string(1 + rng_() % uint32_t(count));
  }

  std::string Face(int v, int t, int n, bool faults) {
    if (v == 0) return faults ? "f 1" : "v 0 0 0";
    if (t == 0 && n == 0) return "f " + Index(v, faults);
    const int form = t == 0 ? 3 : n == 0 ? int(rng_() % 2) : int(rng_() % 4);
    // Lines of more than 1024 characters go on as lines of their own.
    const int corners = 1 + int(rng_() % (rng_() % 10 == 0 ? (faults ? 120 : 30) : 6));
    std::string out = "f";
    for (int c = 0; c < corners; ++c) {
      out += Pick(8) ? " " : "\t";
      out += Index(v, faults);
      if (form == 1) out += "/" + Index(t, faults);
      if (form == 2) out += "/" + Index(t, faults) + "/" + Index(n, faults);
      if (form == 3) out += "//" + Index(n, faults);
      if (faults && rng_() % 400 == 0) out += "/x";
    }
    return out;
  }

  std::string Words() {
    std::string out;
    for (int w = int(rng_() % 4); w > 0; --w) out += " grp" + std::to_string(rng_() % 6);
    return out;
  }

  std::mt19937 rng_;
};

class OBJParallelRead : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  qobj::test::TempDir dir_;
  std::filesystem::path saved_;
};

}  // namespace

TEST_F(OBJParallelRead, FixturesAndBadInputsReadAsLineByLine) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QOBJ_TEST_DATA)) {
    const std::string path = entry.path().string();
    if (entry.is_regular_file() && (entry.path().extension() == ".obj" || path.find("/obj_read/") != std::string::npos)) {
      files.push_back(path);
    }
  }
  ASSERT_GT(files.size(), 20u);
  for (const std::string& path : files) {
    for (bool strict : {false, true}) {
      for (const ParallelReadTuning& tuning : {Small(4096, 7), Small(64, 1), Small(1 << 20, 1 << 16)}) {
        SCOPED_TRACE(path + (strict ? " strict" : " tolerant") + " chunk " + std::to_string(tuning.chunkBytes));
        ExpectSameReading(path, strict, tuning);
      }
    }
  }
}

TEST_F(OBJParallelRead, GeneratedFilesReadAsLineByLine) {
  Generator gen(2024);
  std::mt19937 sizes(7);
  int completed[2] = {0, 0}, clean[2] = {0, 0};
  for (int i = 0; i < 120; ++i) {
    const bool faults = i % 2 == 1, longLines = i % 3 != 0;
    const std::string text = gen.Obj(faults, longLines);
    dir_.write("lib.mtl", std::string("newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n") + (faults ? "Tf 1 1 1\n" : ""));
    const std::string path = dir_.write("model.obj", text);
    const size_t chunk = 1 + sizes() % 300;
    const size_t window = i % 16 == 0 ? 1500 : 2048 + sizes() % 8192;
    for (bool strict : {false, true}) {
      SCOPED_TRACE("file " + std::to_string(i) + (strict ? " strict" : " tolerant") + " chunk " +
                   std::to_string(chunk) + " window " + std::to_string(window) + "\n" + text);
      const bool parallel = ExpectSameReading(path, strict, Small(window, chunk));
      if (!faults && window > 1500 && !(strict && longLines)) {
        ++clean[strict];
        completed[strict] += parallel;
      }
      if (HasFailure()) return;
    }
  }
  // Files without faults are read in parallel, not handed back.
  EXPECT_GE(completed[0], clean[0] * 3 / 4);
  EXPECT_GT(completed[1], 0);
}

// The plain face and vector lines, which the parallel read takes straight
// from its window, and the lines next to them that it must leave to the
// tokenizer: each in a file of its own between plain lines, at every chunk
// size from one byte up, and as the file's last line without a line feed.
TEST_F(OBJParallelRead, PlainLinesAndTheirNearMissesReadAsLineByLine) {
  // Around the line reader's 1024 characters: these lines end at 1020 and
  // 1021, or are cut before their last number, or go on past 1024 with
  // another line that the line reader hands out on its own.
  const std::string spaces(1013, ' '), far(1020, ' '), cut(1017, ' ');
  const std::vector<std::string> lines = {
      "f 1 2 3", "f 1/1 2/2 3/3", "f 1//1 2//2 3//3", "f 1/1/1 2/2/2 3/3/3", "f 1/1/1 2/2/2 3/3/3 4/4/4",
      "f 1/1/1 2/2/2 3/3/3 ", "f 1/1/1 2/2/2 3/3/3\t", "f 1/1/1 2/2/2 3/3/3\r", "f 1/1/1 2/2/2 3/3/3 \r",
      "f 1/1/1\r2/2/2 3/3/3", "f 1/1/1 2/2/2 3/3/3\r \r", "f 1 2 3\v", "f  1   2\t3", "f\t1 2 3", "F 1 2 3",
      "f 001 0002 3", "f 000000001 2 3", "f 0000000001 2 3", "f 2147483648 2 3", "f 4294967297 2 3", "f 1 1 2 2 3", "f 1 2", "f 1",
      "f", "f ", "f -1 -2 -3", "f +1 2 3", "f 1/+1/1 2/2/2 3/3/3", "f 1x1 2x2 3x3", "f 1/1x 2/2 3/3",
      "f 1/1/1/1 2/2/2 3/3/3", "f 1/1/ 2/2/2 3/3/3", "f 1// 2//2 3//3", "f 1/1 2//2 3/3/3", "f 1 2/2 3",
      "f 0 1 2", "f 1 2 99", "f 1/99 2/2 3/3", "f 1//99 2//2 3//3", "f 1/0/1 2/2/2 3/3/3", "f 1 2 3" + spaces,
      "f 1 2 3 " + spaces, "f 1 2" + far + "3", "f 1 2 3" + far + "x", "v 1 2 3", "v 1 2 3 4", "v 1 2", "v 1", "v", "v ", "v 1e3 2 3", "v inf 0 0",
      "v +1 2 3", "v 1.5 -2.25 .5", "v -.5 1. 0", "v 1.2.3 4 5", "v 1 2 3 \r", "v 1 2 3\r", "v 1\r 2 3",
      "v\t1 2 3", "v  1\t2  3", "vt 0.5 0.5", "vt 0.5", "vt", "vn 0 0 1 and words", "vn 0 0 1\t# note",
      "vx 1 2 3", "vtx 1 2", "v 12345678901234567890 0 0", "v 1 2 3" + spaces, "v" + spaces + "1 2 3", "v 1 2" + far + "3",
      "v 1 2 3" + far + "x", "v 1 2 3" + cut + "v 4 5 6", "v 1 2 3" + cut + "v", "v 1 2 3" + cut + "v 4",
      "v 1 2 3" + cut + "vt 4 5", "f 1 2 3" + cut + "f 3 2 1", "vn 1 0 0" + cut.substr(1) + "f 3 2 1",
      "g a" + cut + "   " + "v 4 5 6",
      "v 0.1234567890123456789 0 0"};
  const std::string header = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
  for (const std::string& line : lines) {
    for (bool last : {false, true}) {
      const std::string text = header + "f 1/1/1 2/2/2 3/3/3\n" + line + (last ? "" : "\nf 3/3/3 2/2/2 1/1/1\n");
      const std::string path = dir_.write("plain.obj", text);
      for (bool strict : {false, true}) {
        for (size_t chunk : {size_t(1), size_t(9), size_t(64), size_t(4096)}) {
          SCOPED_TRACE("\"" + line + "\"" + (last ? " last" : "") + (strict ? " strict" : " tolerant") + " chunk " +
                       std::to_string(chunk));
          ExpectSameReading(path, strict, Small(4096, chunk));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Face lines of each corner form with indices of one to ten digits, bytes
// next to the digits' range after them, corners whose texture and normal
// indices repeat the vertex index or start as it does, corners that repeat
// a vertex near and far from it, and the corner limit: each in a file of its own among
// 100 vertices, read at chunk sizes that cut the lines around it at every
// byte.
TEST_F(OBJParallelRead, FaceLinesOfEveryFormReadAsLineByLine) {
  const auto Corners = [](int from, int to, const std::string& form) {
    std::string out = "f";
    for (int i = from; i <= to; ++i) {
      const std::string n = std::to_string(1 + (i - 1) % 100);
      out += " " + n + (form == "v/t" ? "/" + n : form == "v//n" ? "//" + n : form == "v/t/n" ? "/" + n + "/" + n : "");
    }
    return out;
  };
  const std::vector<std::string> lines = {
      "f 0000099/0000099/0000099 1/1/1 2/2/2", "f 00000099//00000099 1//1 2//2", "f 000000099/1 2/2 3/3",
      "f 0000000099 1 2", "f 1 00000002 0000003", "f 1234567 1 2", "f 99999999 1 2", "f 100 99 98", "f 101 1 2",
      "f 1/1/1 1/2/2 2/1/1", "f 5 5 5", "f 1 2 3 4 5 6 1", "f 1 2 3 4 5 2 6 3", "f 1 2 3 4 1 2 3 4 5",
      "f 7 6 5 4 3 2 1 7 6 5 4 3 2 1", "f 1: 2 3", "f 1\xff 2 3", "f 1/\xfa 2/2 3/3", "f 1/1/1 2//2 3/3/3",
      "f 1//1 2/2/2 3//3", "f 1/1 2/2/2 3/3", "f 10/10/10\t20/20/20  30/30/30 \r", "f 1 2 3\r\r",
      "f 12345678/1/1 2/2/2 3/3/3", "f 1/1/1 2/2/2 3/3/99999999", "f 1/12/1 12/1/12 2/2/22", "f 1//12 12//1 2//2",
      "f 7/7 8/78 9/9", "f 3/3/3 3/3/3 4/4/4", "f 99/99/99 9/9/9 98/98/98", "f 1/1/1/ 2/2/2 3/3/3", "f 2/2/2\t3/3/3 1/1/1",
      "f 5/5/50 6/6/6 7/7/7", "f 5/50/5 6/6/6 7/7/7", "f 5//50 6//6 7//7", "f 5/5/5x 6/6/6 7/7/7",
      "f 1//12//3 4//4 5//5", "f 1/1/12/2/2 3/3/3 4/4/4", "f 1/12/2 3/3 4/4",
      "f 0000099/0000099/0000098 1/1/1 2/2/2", "f 00000099/00000099/00000099 1/1/1 2/2/2", Corners(1, 88, "v"), Corners(1, 89, "v"),
      Corners(1, 88, "v/t/n") + " 5/5/5", Corners(1, 120, "v//n"), Corners(1, 88, "v/t") + " 89/1",
      Corners(40, 100, "v/t/n") + Corners(1, 40, "v/t/n").substr(1)};
  std::string header;
  for (int i = 0; i < 100; ++i) {
    const std::string x = std::to_string(i % 10), y = std::to_string(i / 10);
    header += "v " + x + " " + y + " " + std::to_string(i % 7) + "\nvt 0." + x + " 0." + y + "\nvn 0 0 1\n";
  }
  for (const std::string& line : lines) {
    for (bool last : {false, true}) {
      const std::string text = header + "f 1/1/1 2/2/2 3/3/3\n" + line + (last ? "" : "\nf 3/3/3 2/2/2 1/1/1\n");
      const std::string path = dir_.write("faces.obj", text);
      for (bool strict : {false, true}) {
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(4096)}) {
          SCOPED_TRACE("\"" + line + "\"" + (last ? " last" : "") + (strict ? " strict" : " tolerant") + " chunk " +
                       std::to_string(chunk));
          ExpectSameReading(path, strict, Small(1 << 14, chunk));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Runs of vector lines, plain ones and the near misses the plain read
// leaves to the tokenizer, behind a comment of every length from 0 to 63
// bytes, so that each line's numbers start at every byte of a cache line
// and the 48 bytes the plain read may look at reach past the chunk's end;
// at chunk sizes that end chunks inside the runs and after them.
TEST_F(OBJParallelRead, VectorLinesAtEveryByteOfACacheLineReadAsLineByLine) {
  const std::vector<std::string> forms = {
      "v -7.312715 6.948675 5.275492", "vt 0.255069 0.495435", "vn -0.101018 0.303186 0.577447", "v 1 2 3",
      "v 12345678 -0.1234567 .5", "v 123456789 0 0", "v 1.5 2.5", "v 1", "v ", "v 1 2 3 4", "v 1  2 3",
      "v 1\t2 3", "v 1 2 3 \r", "v 1 2 3\r", "v +1 2 3", "v 1e3 2 3", "v 1.2.3 4 5", "v 0.1234567890123456789 0 0",
      "vt 0.5", "vn 0 0 1 and words", "vn 0 0 1\t# note", "v 3.0000001 0.0000001 -16777217",
      "v 9999.9999 -9999.9999 0.00000001", "v -0 -0.0 -.0", "v 1. 2. 3.", "vx 1 2 3", "v" + std::string(40, ' ') + "1 2 3"};
  std::string lines;
  for (size_t i = 0; i < forms.size() * 3; ++i) lines += forms[(i * 7) % forms.size()] + "\n";
  for (size_t pad = 0; pad < 64; ++pad) {
    const std::string text = "#" + std::string(pad, '-') + "\n" + lines + lines;
    const std::string path = dir_.write("vectors.obj", text);
    for (size_t chunk : {size_t(100), size_t(333), size_t(1 << 14)}) {
      SCOPED_TRACE("comment of " + std::to_string(pad) + " chunk " + std::to_string(chunk));
      EXPECT_TRUE(ExpectSameReading(path, false, Small(1 << 14, chunk)));
      if (HasFailure()) return;
    }
  }
}

TEST_F(OBJParallelRead, SmoothingGroupTableOverflowLogsOnce) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 1; i <= 257; ++i) text += "s " + std::to_string(i) + "\nf 1 2 3\n";
  const std::string path = dir_.write("many.obj", text);
  ExpectSameReading(path, false, Small(512, 16));
  const ParallelReadTuning tuning = Small(512, 16);
  const Reading r = Read(path, false, &tuning);
  EXPECT_EQ(r.log, "ERROR: _smoothingGroupCount = 256\nline = s 257\n");
}

TEST_F(OBJParallelRead, ThreadsSettingOfOneReadsLineByLine) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "v 1 2 3\nf -1\n";
  const std::string path = dir_.write("plain.obj", text);
  ParallelReadTuning tuning = Small(4096, 64);
  tuning.threads = 0;
  setenv("QOBJ_THREADS", "1", 1);
  uint64_t before = qobj::obj::ParallelReadsCompleted();
  EXPECT_TRUE(Read(path, false, &tuning).result);
  EXPECT_EQ(qobj::obj::ParallelReadsCompleted(), before);
  setenv("QOBJ_THREADS", "2", 1);
  before = qobj::obj::ParallelReadsCompleted();
  EXPECT_TRUE(Read(path, false, &tuning).result);
  EXPECT_EQ(qobj::obj::ParallelReadsCompleted(), before + (qobj::platform::UsableCPUs() > 1 ? 1 : 0));
  unsetenv("QOBJ_THREADS");
}

// Blocks refused at every point of the read: the result is the full model
// or a failure that names the memory, never a model half built in silence.
TEST_F(OBJParallelRead, OutOfMemoryFailsCleanly) {
  std::string text;
  for (int i = 0; i < 9000; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  for (int i = 0; i < 9000; ++i) text += "f -1 -2 -3\n";
  const std::string path = dir_.write("big.obj", text);
  const ParallelReadTuning sequential = Sequential();
  const Reading full = Read(path, false, &sequential);
  ASSERT_TRUE(full.result);
  const ParallelReadTuning tuning = Small(1 << 16, 1 << 10);
  for (long allowed = 0; allowed <= 8; ++allowed) {
    SCOPED_TRACE(allowed);
    qobj::obj::FailBlockAllocationsAfter(allowed);
    const Reading r = Read(path, false, &tuning);
    qobj::obj::FailBlockAllocationsAfter(-1);
    if (r.result) {
      EXPECT_EQ(qobj::test::CompareModels(*full.model, *r.model), "");
    } else {
      EXPECT_EQ(r.model->_errorText.rfind("Out of memory at (", 0), 0u) << r.model->_errorText;
    }
  }
}

// Thousands of groups and materials, at piece sizes from a few lines up and
// with rounds whose state lines are too many to list, which read the rest
// of the file line by line: the same groups in the same order, the same
// lists and capacities, the first material of each name.
TEST_F(OBJParallelRead, ManyGroupsAndMaterialsReadAsLineByLine) {
  qobj::test::CrowdedObj gen(77);
  dir_.write("one.mtl", qobj::test::CrowdedObj::Library(0, 600, 0.25));
  dir_.write("two.mtl", qobj::test::CrowdedObj::Library(300, 600, 0.75));
  int parallel = 0, lineByLine = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string path = dir_.write("crowded.obj", gen.Obj(600 + 300 * i, 40 << (2 * i), 900));
    for (bool strict : {false, true}) {
      for (ParallelReadTuning tuning : {Small(4096, 97), Small(1 << 14, 1 << 10), Small(1 << 16, 1 << 12)}) {
        tuning.chunkStates = i % 2 == 0 ? 0 : 24;
        SCOPED_TRACE("file " + std::to_string(i) + (strict ? " strict" : " tolerant") + " chunk " +
                     std::to_string(tuning.chunkBytes));
        const uint64_t before = qobj::obj::ParallelReadsEndedLineByLine();
        const bool completed = ExpectSameReading(path, strict, tuning);
        const bool rest = qobj::obj::ParallelReadsEndedLineByLine() != before;
        parallel += completed && !rest;
        lineByLine += completed && rest;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(parallel, 0);
  EXPECT_GT(lineByLine, 0);
}

// An exporter that writes a library for each object: every round reads
// libraries, whose materials, warnings and failures (a missing library
// empties the tolerant read's messages) come in file order, and no round is
// applied line by line for them.
TEST_F(OBJParallelRead, RoundsWithLibrariesStayParallel) {
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    dir_.write("part" + n + ".mtl", "newmtl m" + n + "\nKd 0.5 0.5 0.5\n" + (i % 3 == 0 ? "bogus line\n" : "") +
                                        "newmtl m" + std::to_string(i / 2) + "\n");
  }
  // Each object its own library, then a few libraries named again and
  // again, as exporters name one for every object.
  for (const int libraries : {120, 7}) {
    SCOPED_TRACE(libraries);
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 120; ++i) {
      const std::string n = std::to_string(i), library = std::to_string(i % libraries);
      text += (i % 17 == 5 ? "mtllib gone" : "mtllib part") + library + ".mtl\ng part" + n + "\nusemtl m" +
              std::to_string(i / 3) + "\nusemtl m" + n + "\n";
      for (int f = 0; f < 40; ++f) text += "f 1 2 3\n";
    }
    const std::string path = dir_.write("parts.obj", text);
    ParallelReadTuning tuning = Small(8192, 1024);
    const uint64_t ended = qobj::obj::ParallelReadsEndedLineByLine();
    const uint64_t applied = qobj::obj::ParallelRoundsAppliedLineByLine();
    EXPECT_TRUE(ExpectSameReading(path, false, tuning));
    EXPECT_EQ(qobj::obj::ParallelReadsEndedLineByLine(), ended);
    EXPECT_EQ(qobj::obj::ParallelRoundsAppliedLineByLine(), applied);
  }
}

// A read that reads its rest line by line ends as that read ends: with the
// message and without the model of a failed read.
TEST_F(OBJParallelRead, RestReadLineByLineFailsAsLineByLine) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 400; ++i) text += "g a" + std::to_string(i) + "\nf 1 2 3\n";
  for (int i = 0; i < 300; ++i) text += "s " + std::to_string(i) + "\n";
  text += "f 1 2 4\n";
  const std::string path = dir_.write("late.obj", text);
  ParallelReadTuning tuning = Small(2048, 256);
  tuning.chunkStates = 20;
  const uint64_t before = qobj::obj::ParallelReadsEndedLineByLine();
  ExpectSameReading(path, false, tuning);
  EXPECT_EQ(qobj::obj::ParallelReadsEndedLineByLine(), before + 1);
}

// Rounds of vectors read in parallel, then one whose bytes hold too few
// vectors (comments, long lines, lines the reader does not know): from that
// round on the file is read line by line, with the messages, faces left
// out and fatal errors of the tail as the line-by-line read has them.
TEST_F(OBJParallelRead, SparseRoundReadsTheRestLineByLine) {
  const auto Repeated = [](const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
  };
  std::string smoothing;
  for (int i = 1; i <= 257; ++i) smoothing += "s " + std::to_string(i) + "\n";
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += "v " + std::to_string(i % 97) + " 1 2\n";
  dense += "f 1 2 3\n";
  const std::string comments = Repeated("# a comment of an exporter, about sixty characters long\n", 200);
  const std::string longLines = Repeated("#" + std::string(1499, 'x') + "\n", 8);
  const std::string unknown = Repeated("l 1 2\n", 300) + "f 1 2/1 3\nf 1 2 3\n";
  const struct {
    const char* name;
    std::string tail;
  } cases[] = {
      {"comments", comments + "f 3 2 1\n"},
      {"long lines", comments + longLines + "f 3 2 1\n"},
      {"warnings", unknown + "usemtl none\nf 2 3 4\n"},
      {"fatal error", comments + "f 1 2 3\nf 1 2 99999\nf 1 2 3\n"},
      {"full smoothing table", comments + smoothing + "f 1 2 3\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write("sparse.obj", dense + c.tail);
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? " strict" : " tolerant"));
      ParallelReadTuning tuning = Small(4096, 512);
      tuning.minElementsPerMB = ParallelReadTuning{}.minElementsPerMB;
      const uint64_t before = qobj::obj::ParallelReadsEndedLineByLine();
      ExpectSameReading(path, strict, tuning);
      EXPECT_EQ(qobj::obj::ParallelReadsEndedLineByLine(), before + 1);
    }
  }
}

// Rounds read in parallel, then one whose state lines make groups, read
// libraries and take smoothing groups before a line that ends the read or
// leaves a message: that round is taken back and read line by line from its
// start, and the file is read once.
TEST_F(OBJParallelRead, RoundWithAMessageIsAppliedLineByLineAndTheNextIsParallel) {
  dir_.write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  dir_.write("late.mtl", "newmtl late\nKd 0 1 0\nnewmtl red\nKd 1 1 1\n");
  std::string early = "mtllib lib.mtl\nl 1 2\n";
  for (int i = 0; i < 300; ++i) {
    early += "g early" + std::to_string(i % 40) + " shared\nusemtl " + (i % 2 ? "red" : "blue") + "\ns " +
             std::to_string(i % 7) + "\nv " + std::to_string(i) + " 0 0\nv 0 " + std::to_string(i) +
             " 0\nv 0 0 1\nf -1 -2 -3\n";
  }
  std::string late = "mtllib late.mtl\nmtllib none.mtl\nusemtl late\n";
  for (int i = 0; i < 60; ++i) {
    late += "g late" + std::to_string(i) + " early3 shared\ns " + std::to_string(10 + i) + "\nf 1 2 3\nf -1 -2 -3\n";
  }
  std::string smoothing;
  for (int i = 100; i <= 400; ++i) smoothing += "s " + std::to_string(i) + "\n";
  // A state line's warning comes in file order from the settling step
  // itself: only a strict read stops there.
  const struct {
    const char* name;
    std::string fault;
    bool onlyStrict = false;
    // Its state lines are too many to list: the rest of the file is read
    // line by line.
    bool crowded = false;
  } cases[] = {
      {"index past the vertices", "f 1 2 99999\n"},
      {"index of zero", "f 0 1 2\n"},
      {"corner that does not parse", "f 1/x 2 3\n"},
      {"89 corners", [] {
         std::string f = "f";
         for (int i = 1; i <= 89; ++i) f += " " + std::to_string(i);
         return f + "\n";
       }()},
      {"unknown line", "l 1 2\n", true},
      {"material not in the libraries", "usemtl nowhere\nf 1 2 3\n", true},
      {"full smoothing table", smoothing, false, true},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write("late.obj", early + late + c.fault + "g after\nf 3 2 1\n" + late);
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? " strict" : " tolerant"));
      ParallelReadTuning tuning = Small(8192, 512);
      tuning.leastRoundBytes = 8192;
      const uint64_t before = qobj::obj::ParallelReadsEndedLineByLine();
      const uint64_t applied = qobj::obj::ParallelRoundsAppliedLineByLine();
      ExpectSameReading(path, strict, tuning);
      // Only the round with the message is applied line by line. A strict
      // read stops at the missing library before the fault.
      const bool crowded = c.crowded && !strict;
      EXPECT_EQ(qobj::obj::ParallelRoundsAppliedLineByLine(), applied + (!crowded && (strict || !c.onlyStrict)));
      EXPECT_EQ(qobj::obj::ParallelReadsEndedLineByLine(), before + crowded);
      if (HasFailure()) return;
    }
  }
}

// Lists that grow past several 1024-entry steps over many rounds: groups
// that come back, a group named twice on its line, materials switched
// between runs, and reads that go line by line part way (a round with a
// message, applied line by line between parallel rounds, or a tail too
// sparse for the threads), which append to lists the rounds before filled.
// Each list has the line-by-line read's entries and capacity, on two
// threads and on every CPU (at least three).
TEST_F(OBJParallelRead, ListsHaveTheLineByLineEntriesAndCapacities) {
  dir_.write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  const auto Faces = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += i % 3 ? "f 1 2 3\n" : "f 3 2 1\n";
    return out;
  };
  const std::string head = "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string comments = [] {
    std::string out;
    for (int i = 0; i < 300; ++i) out += "# a comment of an exporter, about sixty characters long\n";
    return out;
  }();
  const std::string returning = "g a\nusemtl red\n" + Faces(2500) + "g b\n" + Faces(1100) + "usemtl blue\ng c\n" +
                                Faces(700) + "g a\n" + Faces(3100) + "usemtl red\ng b c\n" + Faces(1500);
  const std::string twice = "g a a b\nusemtl red\n" + Faces(1800) + "g b a b\n" + Faces(900) + "g a\n" + Faces(1300);
  const struct {
    const char* name;
    std::string text;
    bool message = false;
    bool sparseTail = false;
  } cases[] = {
      {"groups that come back", head + returning},
      {"a group twice on its line", head + twice},
      {"a round with a message between", head + returning + "f 1/x 2 3\n" + twice + returning, true},
      {"a sparse tail", head + returning + comments + twice, false, true},
      {"a message, then a sparse tail", head + twice + "f 1/x 2 3\n" + returning + comments + returning, true, true},
  };
  const unsigned cpus = qobj::platform::UsableCPUs();
  const ParallelReadTuning sequential = Sequential();
  for (const auto& c : cases) {
    const std::string path = dir_.write("lists.obj", c.text);
    for (bool strict : {false, true}) {
      Reading e = Read(path, strict, &sequential);
      for (const unsigned threads : {2u, std::max(cpus, 3u)}) {
        SCOPED_TRACE(std::string(c.name) + (strict ? " strict" : " tolerant") + ", " + std::to_string(threads) +
                     " threads");
        ParallelReadTuning tuning = Small(16384, 1024);
        tuning.threads = threads;
        if (c.sparseTail) tuning.minElementsPerMB = ParallelReadTuning{}.minElementsPerMB;
        const uint64_t completed = qobj::obj::ParallelReadsCompleted();
        const uint64_t ended = qobj::obj::ParallelReadsEndedLineByLine();
        const uint64_t applied = qobj::obj::ParallelRoundsAppliedLineByLine();
        Reading a = Read(path, strict, &tuning);
        ExpectSame(e, a);
        // A strict read ends at the message.
        if (!strict || !c.message) {
          EXPECT_EQ(qobj::obj::ParallelReadsCompleted(), completed + 1);
          EXPECT_EQ(qobj::obj::ParallelReadsEndedLineByLine(), ended + c.sparseTail);
        }
        EXPECT_EQ(qobj::obj::ParallelRoundsAppliedLineByLine(), applied + c.message);
        if (HasFailure()) return;
      }
    }
  }
}
