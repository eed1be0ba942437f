#include "commands/LeanOBJ.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "commands/CommandFrame_internal.h"
#include "commands/LeanOBJ_internal.h"
#include "text/FileOutput_internal.h"
#include "platform/Files_internal.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/Workers_internal.h"
#include "text/Chunks_internal.h"
#include "text/LineReader_internal.h"

LeanLineList inOBJ;

namespace {

using namespace qobj::lean;
using qobj::text::ChunkBuffer;
using qobj::text::FileOutput;
using qobj::text::LineChunks;
using qobj::text::ForEachLineOf;
using qobj::text::LineReader;
using qobj::text::ReadStatus;

// A piece of the file laid out by one thread: large enough that a thread
// has work for a while, small enough that every thread gets pieces.
size_t sScalePiece = size_t(1) << 20;

// The lines of `text` (each followed by its line feed) into `out`, vertex
// lines rewritten. A vertex line whose numbers cannot all be read is kept
// as it is rather than written with numbers it does not have.
void ScaleLines(std::string_view text, float scale, ChunkBuffer& out) {
  const bool scaled = scale > 0;
  const size_t room = text.size() + kVertexLineMax + 1;
  qobj::platform::posix::PopulateForWrite(out.reserve(room), room);
  // Lines that pass through are copied a run at a time.
  const char* run = text.data();
  ForEachLineOf(text, [&](std::string_view line) {
    float xyz[3];
    if (!IsVertexLine(line) || !ParseVertex(line, xyz)) return;
    if (scaled)
      for (float& c : xyz) c *= scale;
    out.put(std::string_view(run, size_t(line.data() - run)));
    char* s = out.reserve(kVertexLineMax + 1);
    s = FormatVertexLine(s, xyz);
    *s++ = '\n';
    out.commit(s);
    run = line.data() + line.size() + 1;
  });
  out.put(std::string_view(run, size_t(text.data() + text.size() - run)));
}

// Fills `lines` with the scaler's header and the file's lines, vertex lines
// rewritten, and hands each piece of text added to `onText` as well, in
// file order and one at a time, on whichever of the threads laid it out or
// found it ready (onText must allocate nothing from the heap). Pieces of
// the file are read and rewritten on `threads` threads, the calling thread
// among them, and become blocks of the list in file order once all are done.
template <typename OnText>
bool ReadScaled(LineChunks& file, float scale, unsigned threads, LeanLineList& lines, OnText&& onText) {
  lines.push_back(kScaleHeader);
  onText(kScaleHeader);
  onText("\n");
  const size_t pieces = file.count();
  // Every buffer a worker fills is mapped here, before any worker starts:
  // a worker that mapped its own would wait for every other one's page
  // faults, and they for it.
  std::vector<ChunkBuffer> scratch(qobj::text::SlotCount(threads));
  for (ChunkBuffer& s : scratch) s.reserve(file.pieceRoom());
  qobj::platform::PageBufferRun blocks(pieces, file.pieceRoom() + kVertexLineMax + 1);
  // The lines are kept whole until written: the file's size in all,
  // admitted here, since reading the memory figures on a worker would
  // allocate there.
  if (!qobj::platform::AdmitAllocation(file.bytes())) return false;
  // Each piece's block, kept until the list takes them all.
  std::vector<qobj::platform::PageBuffer> done;
  done.reserve(pieces);
  for (size_t k = 0; k < pieces; ++k) done.push_back(qobj::platform::NoPageBuffer());
  std::vector<size_t> used(pieces, 0), capacity(pieces, 0);
  size_t handed = 0;
  // A read that fails part-way is a failure: writing what was read would
  // cut the file short.
  const bool read = qobj::text::LayOutInOrder(
      pieces, threads,
      [&](size_t k, size_t slot, ChunkBuffer& out) {
        std::string_view text;
        if (!file.read(k, scratch[slot], text)) return false;
        out.adopt(blocks.take(k), blocks.capacity());
        ScaleLines(text, scale, out);
        return true;
      },
      [&](ChunkBuffer& out) {
        onText(std::string_view(out.data(), out.size()));
        used[handed] = out.size();
        capacity[handed] = out.capacity();
        done[handed++] = out.release();
      });
  if (!read) return false;
  for (size_t k = 0; k < pieces; ++k) lines.appendBlock(std::move(done[k]), used[k], capacity[k]);
  return true;
}

bool ReadScaled(const char* path, float scale, LeanLineList& lines) {
  LineChunks file(sScalePiece);
  return file.open(path) && ReadScaled(file, scale, qobj::platform::WorkerThreads(file.count()), lines,
                                       [](std::string_view) {});
}

// Hands `onRun` the lines of an open file that `keep` accepts, as runs of
// consecutive kept lines with their line feeds.
template <typename Keep, typename OnRun>
bool ForEachKeptRun(LineReader& reader, Keep&& keep, OnRun&& onRun) {
  const ReadStatus status = reader.ForEachChunk([&](std::string_view chunk) {
    const char* run = nullptr;
    ForEachLineOf(chunk, [&](std::string_view line) {
      if (keep(line)) {
        if (run == nullptr) run = line.data();
      } else if (run != nullptr) {
        onRun(std::string_view(run, size_t(line.data() - run)));
        run = nullptr;
      }
    });
    if (run != nullptr) onRun(std::string_view(run, size_t(chunk.data() + chunk.size() - run)));
  });
  return status == ReadStatus::kDone;
}

// Replaces the file with the list's text; the old file stays on failure.
bool WriteList(const LeanLineList& lines, const char* path) {
  return qobj::text::WriteReplacing("LeanWriteOBJ", path, [&](FileOutput& out) {
    return lines.ForEachBlock([&](std::string_view block) {
      out.put(block);
      return !out.failed();
    });
  });
}

// The host's factor as a float; values beyond the float range become
// infinities rather than undefined conversions.
float ScaleFromValue(double value) {
  if (std::isnan(value)) return float(value);
  if (value > double(FLT_MAX)) return INFINITY;
  if (value < -double(FLT_MAX)) return -INFINITY;
  return float(value);
}

}  // namespace

void qobj::lean::SetScalePieceBytes(size_t bytes) { sScalePiece = bytes > 0 ? bytes : size_t(1) << 20; }

bool LeanReadOBJ(const char* path, float scale) noexcept {
  inOBJ.clear();
  if (path == nullptr) return false;
  try {
    if (ReadScaled(path, scale, inOBJ)) return true;
  } catch (...) {
  }
  inOBJ.clear();
  return false;
}

bool LeanWriteOBJ(const char* path) noexcept {
  if (inOBJ.empty() || path == nullptr) return false;
  try {
    if (!WriteList(inOBJ, path)) return false;
  } catch (...) {
    return false;
  }
  inOBJ.clear();
  return true;
}

// The result is built straight into the replacement file while both files
// are read, so neither file is held in memory; every check is made before
// the replacement is committed, and a failed one abandons it. Both inputs
// are opened, and refused unless they are regular files, before the
// replacement is made, and nothing is read once it has been refused.
bool LeanSwapVerts(const char* source, const char* destination) noexcept {
  if (source == nullptr || destination == nullptr) return false;
  try {
    LineReader sourceReader, destinationReader;
    if (!sourceReader.open(source) || !destinationReader.open(destination)) return false;
    // A device or pipe could not be given back its old contents when a
    // check fails after writing has begun: only regular files are rewritten.
    qobj::text::OutputFile file;
    if (!file.open(destination, qobj::text::OutputFile::NonRegular::kRefuse)) {
      qobj::text::ReportCannotWrite("LeanSwapVerts", destination);
      return false;
    }
    FileOutput& out = file.out();
    auto emit = [&](std::string_view run) {
      if (!out.failed()) out.put(run);
    };
    emit(kSwapHeader);
    emit("\n");

    size_t sourceCount = 0;
    const bool sourceRead = ForEachKeptRun(
        sourceReader,
        [&](std::string_view line) {
          if (!IsVertexLine(line)) return false;
          ++sourceCount;
          return true;
        },
        emit);
    if (!sourceRead || sourceCount == 0) return false;

    // The destination's own vertex lines are replaced, so only counted;
    // its comments are dropped.
    size_t destinationCount = 0, otherCount = 0;
    const bool destinationRead = ForEachKeptRun(
        destinationReader,
        [&](std::string_view line) {
          if (IsVertexLine(line)) {
            ++destinationCount;
            return false;
          }
          if (!line.empty() && line[0] == '#') return false;
          ++otherCount;
          return true;
        },
        emit);
    if (!destinationRead || destinationCount == 0 || destinationCount != sourceCount || otherCount == 0)
      return false;
    if (!file.commit()) {
      qobj::text::ReportCannotWrite("LeanSwapVerts", destination);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// LeanReadOBJ and then LeanWriteOBJ, with the same results, the same lines
// left in inOBJ and the same diagnostic; but when the output is another
// file, every block of lines is written to it as soon as it is read, so the
// writing overlaps the reading.
float ScaleFile(const char* input, float scale, const char* output) {
  inOBJ.clear();
  LineChunks file(sScalePiece);
  if (input == nullptr || !file.open(input)) return -1;
  const unsigned threads = qobj::platform::WorkerThreads(file.count());
  if (output == nullptr || file.isFile(output)) {
    // The input is read completely before its own file is replaced.
    if (!ReadScaled(file, scale, threads, inOBJ, [](std::string_view) {})) {
      inOBJ.clear();
      return -1;
    }
    return LeanWriteOBJ(output) ? 0 : -2;
  }
  qobj::text::OutputFile out;
  const bool opened = out.open(output);
  const bool read = ReadScaled(file, scale, threads, inOBJ, [&](std::string_view text) {
    if (opened && !out.out().failed()) out.out().put(text);
  });
  if (!read) {
    inOBJ.clear();
    return -1;
  }
  // The old file's pages and blocks are given back when its last reference
  // goes, which would be the rename over it: held open, it is let go on
  // another thread while this one gives the lines' memory back.
  const int old = threads > 1 ? qobj::platform::posix::OpenIfRegular(output) : -1;
  if (!opened || !out.commit()) {
    if (old >= 0) qobj::platform::posix::Close(old);
    qobj::text::ReportCannotWrite("LeanWriteOBJ", output);
    return -2;
  }
  const auto close = [old] { qobj::platform::posix::Close(old); };
  qobj::platform::ThreadGroup release(1);
  if (old >= 0 && !release.start(close)) close();
  inOBJ.clear();
  return 0;
}

}  // namespace

QOBJ_COMMAND(ScaleOBJModel) {
  return qobj::command::Guarded(-1, [&] {
    // An infinite or undefined factor would write coordinates no reader takes.
    const float scale = ScaleFromValue(value);
    if (!std::isfinite(scale)) return -1.0f;
    try {
      return ScaleFile(text, scale, buffer1);
    } catch (...) {
      inOBJ.clear();
      return -1.0f;
    }
  });
}

QOBJ_COMMAND(SwapVertices) {
  return qobj::command::Guarded(-1, [&] {
    if (text == nullptr || buffer1 == nullptr) return -2.0f;
    return LeanSwapVerts(text, buffer1) ? 0.0f : -1.0f;
  });
}
