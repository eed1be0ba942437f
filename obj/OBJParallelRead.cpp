// The parallel read works round by round on a window of the file, each
// split at line ends into chunks:
//   1. the window is read, slices on several threads, and
//   2. each chunk counts its vector and face lines and lists its state lines
//      (groups, materials, smoothing groups, unknown lines) on the thread
//      that has just read its slice, while the bytes are in that CPU's
//      cache; the lines that run into the next slice are counted after;
//   3. a plan, on the calling thread, of what the state lines make of the
//      faces: the element counts, material and smoothing group at each
//      chunk's start and after each state line, worked out without writing
//      into the model (material libraries are read, their materials and
//      messages kept for 6); the blocks for the new elements are allocated;
//   4. each chunk parses its vectors into their final slots, in parallel;
//   5. each chunk parses its faces into their final slots (indices checked
//      against the counts at their line, normal and centre from positions
//      that are all stored by now), in parallel;
//   6. the commit, once the passes are through: the state lines applied in
//      file order as the line-by-line read applies them, each checked to
//      reach the state the plan gave the faces after it, which makes the
//      groups and notes the runs of face indices each list takes; the
//      lists take the runs of every round at the end of the read (or before
//      lines are applied one by one), each allocated once, on every thread.
// In 4 and 5 the plain vector and face lines, nearly all of a large file,
// are read straight from the window (OBJPlainLines_internal.h), the others
// through the tokenizer.
// A chunk whose state line the plan cannot follow (one that would end the
// read, or a full smoothing-group table) or whose face line leaves a
// message ends what is committed: the chunks before it are committed, its
// own lines are applied one by one on the calling thread, through the same
// builder, and the next round starts after it, in parallel again. Nothing
// goes into the model before the commit, so nothing is taken back.
// A round whose state lines are too many for the plan to pay (the lists of
// them would also outgrow the window), or whose bytes hold too few vectors
// and faces for the passes over them to pay, has its lines applied one by
// one, and the rest of the file is read line by line from there: the file
// is still read once.
#include "obj/OBJParallelRead_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "obj/OBJFaceLines_internal.h"
#include "obj/OBJLineCount_internal.h"
#include "obj/OBJModelBuilder_internal.h"
#include "obj/OBJPlainLines_internal.h"
#include "obj/OBJTokenizer_internal.h"
#include "obj/OBJ_internal.h"
#include "platform/Files_internal.h"
#include "platform/MemoryBudget_internal.h"
#include "platform/PageBuffer_internal.h"
#include "platform/SystemHooks.h"
#include "platform/Workers_internal.h"
#include "text/LineReader_internal.h"
#include "text/LineWindow_internal.h"

namespace qobj::obj {

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJFaceArray;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;
using WavefrontOBJ::OBJVectorArray;

namespace {

namespace posix = qobj::platform::posix;

using qobj::text::ForEachLine;
using qobj::text::kMaxLine;

std::atomic<bool> sTuned{false};
ParallelReadTuning sTuning;
std::atomic<uint64_t> sCompleted{0};
std::atomic<uint64_t> sEndedLineByLine{0};
std::atomic<uint64_t> sRoundsLineByLine{0};

ParallelReadTuning Tuning() { return sTuned.load() ? sTuning : ParallelReadTuning{}; }

// A line that changes the state faces take: where it stands among the
// chunk's faces, and the material and smoothing group after it.
struct StateLine {
  char* text;
  uint32_t length;
  uint32_t facesBefore;
  int32_t material = -1;
  uint32_t smoothingGroup = 0;
};

// State lines a chunk has room for before its worker meets them; beyond,
// its list grows in pages.
constexpr size_t kReservedStates = 16;

struct Chunk {
  // Everything a worker needs is allocated here by the calling thread: a
  // thread's first allocation would give it an arena of its own, address
  // space that a limited process may need for the model.
  Tokenizer tokenizer;
  char* begin = nullptr;
  char* end = nullptr;
  ElementCounts lines;  // vector lines of each kind in the chunk
  // The start of the line at the chunk's middle (null for a chunk too
  // short to have one), and the vector lines of each kind before it: the
  // vectors pass reads the two halves side by side.
  char* middle = nullptr;
  ElementCounts firstHalf;
  uint32_t faces = 0;
  size_t faceBytes = 0;  // of the face lines, with their line feeds
  qobj::platform::WorkerGrownList<StateLine, kReservedStates> states;
  // At the chunk's start, as planned.
  ElementCounts start;
  uint32_t firstFace = 0;
  int32_t material = -1;
  uint32_t smoothingGroup = 0;
  bool parsed = false;  // its faces are in their slots without a message
  // How far from `begin` the count has gone while the window was read,
  // and whether it ran out of memory.
  char* counted = nullptr;
  bool countFailed = false;
};

// Faults in the slots first .. first + count - 1 of a block array.
template <class Array>
void FaultInSlots(Array& array, uint32_t first, uint32_t count) {
  using Element = BlockElement<Array>;
  for (uint32_t i = first, end = first + count; i < end;) {
    const uint32_t n = std::min(array._blockSize - i % array._blockSize, end - i);
    FaultIn(ElementAt(array, i), size_t(n) * sizeof(Element));
    i += n;
  }
}

template <class Array>
bool EnsureBlocks(Array& array, uint32_t count) {
  return EnsureBlocksFor(array._blockSize, count, array._lastBlock, array._blocks);
}

// A face record is over a kilobyte, of which a face of a few corners
// writes six or seven cache lines spread over it; asking for them a few
// faces ahead hides the misses on memory the kernel has just zeroed.
constexpr uint32_t kPrefetchFaces = 4;

void PrefetchForWrite(const OBJFace* face) {
  __builtin_prefetch(&face->_vertexCount, 1);
  __builtin_prefetch(&face->_textureIndices[0], 1);
  __builtin_prefetch(&face->_textureIndices[3], 1);
  __builtin_prefetch(&face->_normalIndices[0], 1);
  __builtin_prefetch(&face->_normalIndices[3], 1);
  __builtin_prefetch(&face->_hasTexture, 1);
  __builtin_prefetch(&face->_center, 1);
  __builtin_prefetch(&face->_center.w, 1);
}

// The first round at most: enough lines to tell a sparse file, few enough
// to cost the calling thread little.
constexpr size_t kProbeBytes = size_t(64) << 10;


uint64_t Vectors(ElementCounts const& counts) {
  return uint64_t(counts.vertices) + counts.textureCoords + counts.normals;
}

// The bytes of the model's arrays for so many vectors and faces.
double ArrayBytes(uint64_t vectors, uint64_t faces) {
  return double(vectors) * sizeof(OBJVector) + double(faces) * sizeof(OBJFace);
}

// Vectors and faces of a model, or of the part of a file counted so far.
struct Elements {
  uint64_t vectors = 0;
  uint64_t faces = 0;
  double bytes() const { return ArrayBytes(vectors, faces); }
};

// Whether `more` bytes of arrays, as the sums above give them, would be
// admitted now.
bool WouldFit(double more) {
  return more < 1.8e19 && qobj::platform::MemoryWouldFit(uint64_t(std::max(0.0, more)));
}

bool Add(uint32_t& total, uint32_t more) {
  if (more > UINT32_MAX - 1 - total) return false;
  total += more;
  return true;
}

class ParallelReader {
 public:
  ParallelReader(OBJModel& model, const std::string& path, bool strict, ErrorLog& log, unsigned threads,
                 ParallelReadTuning tuning)
      : model_(model),
        path_(path),
        builder_(model, path, strict, log),
        positions_(*model._vertices),
        tuning_(tuning),
        threads_(threads) {}

  ParallelRead read(int fd, int64_t size);
  bool endedLineByLine() const { return lineByLine_; }
  // After the calling thread ran out of memory in a round: the read fails
  // as the line-by-line read fails for want of memory, quoting the round's
  // first line.
  ParallelRead outOfMemory();

 private:
  size_t roundBytes(int64_t offset, int64_t size) const;
  // Reads the round's `length` bytes at `offset` into the window and
  // counts the lines of its chunks; lists the state lines too unless
  // `countOnly`. Each thread counts the chunks of the slice it has just
  // read, while the slice is in its CPU's cache, up to the slice's last
  // line feed. False on a short read.
  bool readCounting(int fd, int64_t offset, size_t length, bool countOnly);
  // Once the round is known to end at `used`: the chunks' bounds, and the
  // lines the slices left, those that run into the next slice. False when
  // a chunk's list ran out of memory.
  bool countTails(size_t used, bool countOnly);
  // The lines of [from, to) counted into the chunk (see readCounting);
  // false when its list ran out of memory.
  bool countLines(Chunk& chunk, char* from, char* to, bool countOnly);
  // Whether the round counted has too few elements for its bytes.
  bool sparse(size_t used) const;
  // The model's elements so far with those of the round counted.
  Elements withRound() const;
  // The lines of [from, to) in the window, in order, as the line-by-line
  // read applies them.
  bool applyLines(char* from, char* to);
  // applyLines, and the counts of the next round from the model.
  bool applyRound(char* from, char* to);
  // The lines from `offset` on, read as the line-by-line read reads them.
  bool readRest(int fd, int64_t offset, int64_t size);
  // The round at `offset`, in the window, and the rest of the file, line by line.
  ParallelRead readLineByLine(int fd, int64_t offset, size_t used, int64_t size);
  enum class Admission { kAdmitted, kCountFirst, kLineByLine, kRefused };
  // Whether the round counted may take its blocks.
  Admission admitRound(int64_t offset, size_t used, int64_t size) const;
  // The vector and face lines from `offset` to the end of the file, as the
  // count pass finds them, read through the window; stops early once they
  // would not fit.
  void countRest(int fd, int64_t offset, int64_t size);
  // The chunks planned from the first on, up to the one whose state line
  // the plan cannot follow (see the outline).
  size_t plan();
  // Where the round's planned chunks end, in elements.
  ElementCounts plannedEnd(size_t chunks, uint32_t& faces) const;
  // The vectors and faces of the first `chunks` chunks into their slots;
  // the chunks parsed from the first on, up to one whose face line leaves
  // a message.
  void parseVectors(size_t chunks);
  size_t parseFaces(size_t chunks);
  bool parseFaces(Chunk& chunk);
  // The first `chunks` chunks into the model (see the outline).
  // False when the builder did not reach the state the plan gave: the
  // read then fails rather than keep a model the passes parsed wrongly.
  bool commit(size_t chunks);
  void fillLists();
  // Runs task on every chunk; false when one failed or threw.
  template <class Task>
  bool forEachChunk(Task&& task);
  void run(size_t count, const std::function<void(size_t)>& task);

  OBJModel& model_;
  const std::string& path_;
  ModelBuilder builder_;
  const VertexLocator positions_;
  Tokenizer tokenizer_;
  const ParallelReadTuning tuning_;
  // Started for the first work of more than one task; released before the
  // rest of a file is read line by line: while threads of the process are
  // about, every page the model's arrays give back or map costs a stop on
  // each of their CPUs.
  const unsigned threads_;
  std::optional<qobj::platform::WorkerPool> pool_;
  qobj::text::LineWindow window_;
  std::vector<Chunk> chunks_;
  // The libraries the round's mtllib lines name, as the plan read them,
  // and the one of each line, in file order: a library named again in the
  // round is read once (exporters name the same one for every object).
  std::vector<ModelBuilder::Library> libraries_;
  std::vector<size_t> libraryOfLine_;
  // Faces filed by index in the commits, for the lists, which take them
  // once their lengths are known: at the end of the read, or before
  // anything else touches them (fillLists).
  FaceRuns runs_;
  // The elements in the model.
  ElementCounts totals_;
  uint32_t faces_ = 0;
  // The vectors and faces of the whole file, once counted (see admitRound).
  std::optional<Elements> need_;
  // Whether that count stopped where what it had counted no longer fitted:
  // need_ is then only the start of the model.
  bool needPartial_ = false;
  // A chunk had too many state lines: from that round on lines are applied one by one.
  std::atomic<bool> crowded_{false};
  bool lineByLine_ = false;
};

void ParallelReader::run(size_t count, const std::function<void(size_t)>& task) {
  if (count <= 1) {
    for (size_t k = 0; k < count; ++k) task(k);
    return;
  }
  if (!pool_) pool_.emplace(threads_);
  pool_->run(count, task);
}

template <class Task>
bool ParallelReader::forEachChunk(Task&& task) {
  std::atomic<bool> ok{true};
  run(chunks_.size(), [&](size_t k) {
    if (!ok.load(std::memory_order_relaxed)) return;
    try {
      if (!task(chunks_[k])) ok.store(false);
    } catch (...) {
      ok.store(false);
    }
  });
  return ok.load();
}

ParallelRead ParallelReader::read(int fd, int64_t size) {
  if (!window_.map(tuning_.windowBytes)) return ParallelRead::kNotTried;
  int64_t offset = 0;
  while (offset < size) {
    const size_t length = size_t(std::min<int64_t>(int64_t(roundBytes(offset, size)), size - offset));
    window_.fit(length);
    size_t used = length;
    bool whole = readCounting(fd, offset, length, false);
    if (whole && offset + int64_t(length) < size) {
      // A round ends with its last whole line; the rest starts the next.
      used = window_.wholeLines(length);
      whole = used != 0;
    }
    if (!whole) {
      // A short read, or a window without a line end: the line-by-line
      // read takes the file from this round on, as it takes any file.
      lineByLine_ = true;
      return readRest(fd, offset, size) ? ParallelRead::kDone : ParallelRead::kFailed;
    }
    window_[used] = '\n';
    // A round the count pass could not list (a worker out of memory) is
    // applied line by line, as its lines find their memory.
    const bool listed = countTails(used, false);
    lineByLine_ = crowded_.load() || (listed && sparse(used));
    const Admission admission = lineByLine_ ? Admission::kLineByLine
                                : listed    ? admitRound(offset, used, size)
                                            : Admission::kAdmitted;
    if (admission == Admission::kCountFirst) {
      // The round is read again once the rest is counted: the count needs
      // the window.
      countRest(fd, offset, size);
      continue;
    }
    lineByLine_ = admission == Admission::kLineByLine;
    if (admission == Admission::kRefused) {
      fillLists();
      size_t length = used;
      bool lineFeed = false;
      qobj::text::CutLine(window_.data(), used, kMaxLine, length, lineFeed);
      builder_.log().report(Diagnostic::kOutOfMemory, std::string_view(window_.data(), length), path_, true);
      return ParallelRead::kFailed;
    }
    if (lineByLine_) return readLineByLine(fd, offset, used, size);
    // The chunks before `done` go into the model as planned, those from
    // `done` to `stop` line by line; the next round starts after them.
    size_t done = 0, stop = chunks_.size();
    if (listed) {
      done = plan();
      uint32_t faces = 0;
      const ElementCounts end = plannedEnd(done, faces);
      if (EnsureBlocks(*model_._vertices, end.vertices) && EnsureBlocks(*model_._textureCoords, end.textureCoords) &&
          EnsureBlocks(*model_._normals, end.normals) && EnsureBlocks(*model_._faces, faces)) {
        parseVectors(done);
        done = parseFaces(done);
        stop = std::min(done + 1, chunks_.size());
        // Past the empty chunks a long line leaves, so that the read moves on.
        while (stop < chunks_.size() && chunks_[stop - 1].end == chunks_[done].begin) ++stop;
      } else {
        // The line-by-line read finds what memory there is block by block.
        done = 0;
      }
    }
    if (!commit(done)) {
      fillLists();
      builder_.log().report(Diagnostic::kReadFailed, {}, path_, true);
      return ParallelRead::kFailed;
    }
    if (done < stop && !applyRound(chunks_[done].begin, chunks_[stop - 1].end)) return ParallelRead::kFailed;
    offset += stop == chunks_.size() ? int64_t(used) : int64_t(chunks_[stop - 1].end - window_.data());
  }
  // The window goes before the lists take their memory.
  window_.unmap();
  fillLists();
  return ParallelRead::kDone;
}

// The window's pages stay resident from one round to the next, so the
// read holds the model's arrays so far, the round's new ones and the
// window: a round takes about what the arrays will still grow by, as the
// file so far foretells it, plus a 24th of the arrays, by which the read's
// peak may pass them (with the rest the read holds, the peak stays within
// 1.1 times the arrays). A file of vectors, whose arrays take about 0.6
// bytes per byte of text, so ends in rounds of a few megabytes (a 64th
// left it rounds of one, for a few of the threads), while one of faces
// (over 10 bytes per byte) is read in whole windows. The first round is
// one small chunk, read and counted on the calling thread: a file that
// starts too sparse for the threads (comments, long lines) never starts
// them.
size_t ParallelReader::roundBytes(int64_t offset, int64_t size) const {
  const double most = double(tuning_.windowBytes);
  if (offset == 0) return size_t(std::min({most, double(std::max<size_t>(tuning_.chunkBytes, 1)), double(kProbeBytes)}));
  const double least = std::min(most, double(std::max<size_t>(tuning_.leastRoundBytes, 1)));
  const double arrays = ArrayBytes(Vectors(totals_), faces_);
  const double perByte = arrays / double(offset);
  const double grows = perByte * double(size - offset);
  const double bytes = (grows + (arrays + grows) / 24) / (1 + perByte);
  return size_t(std::clamp(bytes, least, most));
}

// Before a round takes its blocks: they must fit, and so must the whole
// model as the file so far foretells it, so that a model larger than the
// memory there is stops at its first round rather than after it has taken
// all there was. A forecast alone refuses nothing, though: a file may start
// far denser than it goes on (a mesh before a point cloud), and the read
// line by line would take it. Where the forecast would not fit, the rest of
// the file is counted, and from then on the model's real size decides.
Elements ParallelReader::withRound() const {
  Elements elements{Vectors(totals_), faces_};
  for (const Chunk& chunk : chunks_) {
    elements.vectors += Vectors(chunk.lines);
    elements.faces += chunk.faces;
  }
  return elements;
}

ParallelReader::Admission ParallelReader::admitRound(int64_t offset, size_t used, int64_t size) const {
  const double had = Elements{Vectors(totals_), faces_}.bytes();
  const Elements counted = withRound();
  if (need_) {
    double whole = Elements{std::max(need_->vectors, counted.vectors), std::max(need_->faces, counted.faces)}.bytes();
    // The memory there is may have grown since the count stopped short:
    // the model is still at least what the file so far foretells.
    if (needPartial_) whole = std::max(whole, counted.bytes() * (double(size) / (double(offset) + double(used))));
    if (WouldFit(whole - had)) return Admission::kAdmitted;
    // Within the window of fitting: the read line by line, which needs no
    // window, decides, as it does on one thread.
    return WouldFit(whole - had - double(window_.touched())) ? Admission::kLineByLine : Admission::kRefused;
  }
  const double whole = counted.bytes() * (double(size) / (double(offset) + double(used)));
  return WouldFit(whole - had) ? Admission::kAdmitted : Admission::kCountFirst;
}

void ParallelReader::countRest(int fd, int64_t offset, int64_t size) {
  const double had = Elements{Vectors(totals_), faces_}.bytes();
  Elements need{Vectors(totals_), faces_};
  bool partial = false;
  const size_t most = tuning_.windowBytes;
  window_.touchedAll();
  for (int64_t at = offset; at < size;) {
    const size_t length = size_t(std::min<int64_t>(int64_t(most), size - at));
    if (!readCounting(fd, at, length, true)) break;
    size_t used = length;
    if (at + int64_t(length) < size) {
      // A piece without a line end is counted as the line reader cuts it.
      if (const size_t whole = window_.wholeLines(length)) used = whole;
    }
    window_[used] = '\n';
    if (!countTails(used, true)) break;
    for (const Chunk& chunk : chunks_) {
      need.vectors += Vectors(chunk.lines);
      need.faces += chunk.faces;
    }
    at += int64_t(used);
    // Enough is counted to refuse the model.
    if (!WouldFit(need.bytes() - had)) {
      partial = at < size;
      break;
    }
  }
  need_ = need;
  needPartial_ = partial;
}

void ParallelReader::fillLists() {
  if (!runs_.empty()) {
    builder_.reserveLists(runs_);
    const size_t parts = threads_;
    run(parts, [&](size_t part) { runs_.touch(part, parts); });
    run(parts, [&](size_t part) { runs_.fill(part, parts); });
  }
  runs_.clear();
}

// Chunk k > 0 starts past the first line feed at or after k chunks'
// bytes, so that the thread that reads a slice finds the starts of the
// chunks in it among its own bytes; a chunk ends where the next starts (a
// line longer than a chunk leaves the chunks it spans empty).
bool ParallelReader::readCounting(int fd, int64_t offset, size_t length, bool countOnly) {
  const size_t chunkBytes = std::max<size_t>(tuning_.chunkBytes, 1);
  chunks_.clear();
  chunks_.resize(std::max<size_t>((length + chunkBytes - 1) / chunkBytes, 1));
  crowded_.store(false);
  for (Chunk& chunk : chunks_) {
    chunk.tokenizer.reserveFor(kMaxLine);
    chunk.states.reserveFirst();
  }
  char* const base = window_.data();
  chunks_[0].begin = base;
  const size_t perSlice = std::max<size_t>(tuning_.sliceBytes / chunkBytes, 1);
  const auto inSlice = [&](size_t k, char* from, char* to) {
    const size_t first = k * perSlice, last = std::min(chunks_.size(), first + perSlice);
    for (size_t j = std::max<size_t>(first, 1); j < last; ++j) {
      char* at = base + j * chunkBytes;
      auto* lf = static_cast<char*>(std::memchr(at, '\n', size_t(to - at)));
      if (lf == nullptr) break;
      chunks_[j].begin = lf + 1;
    }
    auto* lastLf = static_cast<char*>(memrchr(from, '\n', size_t(to - from)));
    for (size_t j = first; j < last && chunks_[j].begin != nullptr; ++j) {
      Chunk& chunk = chunks_[j];
      char* stop = j + 1 < last && chunks_[j + 1].begin != nullptr ? chunks_[j + 1].begin
                   : lastLf != nullptr                           ? lastLf + 1
                                                                 : chunk.begin;
      chunk.counted = chunk.begin;
      if (stop > chunk.begin && countLines(chunk, chunk.begin, stop, countOnly)) chunk.counted = stop;
    }
  };
  return window_.read(fd, offset, length, perSlice * chunkBytes,
                      [&](size_t count, auto&& task) { run(count, task); }, inSlice);
}

bool ParallelReader::countTails(size_t used, bool countOnly) {
  char* const base = window_.data();
  char* next = base + used;
  for (size_t k = chunks_.size(); k-- > 0;) {
    Chunk& chunk = chunks_[k];
    if (chunk.begin == nullptr) chunk.begin = chunk.counted = next;
    chunk.end = next;
    next = chunk.begin;
  }
  while (chunks_.size() > 1 && chunks_.back().begin == base + used) chunks_.pop_back();
  bool listed = true;
  for (Chunk& chunk : chunks_) {
    if (!chunk.countFailed && chunk.counted < chunk.end) countLines(chunk, chunk.counted, chunk.end, countOnly);
    listed = listed && !chunk.countFailed;
  }
  return listed;
}

bool ParallelReader::countLines(Chunk& chunk, char* from, char* to, bool countOnly) {
  if (chunk.countFailed || crowded_.load(std::memory_order_relaxed)) return false;
  // Lists of state lines longer than this leave the rest of the file to
  // the line-by-line read, which needs none.
  const size_t chunkBytes = std::max<size_t>(tuning_.chunkBytes, 1);
  const size_t maxStates = tuning_.chunkStates != 0 ? tuning_.chunkStates : chunkBytes / 16 + 16;
  PlainLineCounts counts{chunk.lines.vertices, chunk.lines.textureCoords, chunk.lines.normals, chunk.faces,
                         chunk.faceBytes};
  auto& states = chunk.states;
  const auto each = [&](char* s, size_t length, PlainLineCounts& c) {
    switch (ClassifyLine(s, length)) {
      case LineKind::kVertex: ++c.vertices; break;
      case LineKind::kTextureCoord: ++c.textureCoords; break;
      case LineKind::kNormal: ++c.normals; break;
      case LineKind::kFace:
        c.faces += FaceLineHasCorners(s, length);
        c.faceBytes += length + 1;
        break;
      case LineKind::kSkipped: break;
      default:
        if (countOnly) break;
        if (states.size() >= maxStates) {
          crowded_.store(true);
          return false;
        }
        states.push_back(StateLine{s, uint32_t(length), c.faces});
        break;
    }
    return true;
  };
  // The vectors pass reads the chunk's two halves side by side: the start
  // of the line at its middle is noted, with the vector lines before it,
  // by the count that comes to it.
  char* split = nullptr;
  if (chunk.middle == nullptr) {
    char* const middle = window_.data() + size_t(&chunk - chunks_.data()) * chunkBytes + chunkBytes / 2;
    if (middle < to) {
      if (middle <= from) {
        split = from;
      } else if (auto* lineFeed = static_cast<char*>(std::memchr(middle, '\n', size_t(to - middle)))) {
        split = lineFeed + 1;
      }
    }
  }
  try {
    if (split != nullptr) {
      CountPlainLines(from, split, counts, each);
      chunk.middle = split;
      chunk.firstHalf = ElementCounts{counts.vertices, counts.textureCoords, counts.normals};
      from = split;
    }
    if (!crowded_.load(std::memory_order_relaxed)) CountPlainLines(from, to, counts, each);
  } catch (...) {
    chunk.countFailed = true;
    return false;
  }
  chunk.lines = ElementCounts{counts.vertices, counts.textureCoords, counts.normals};
  chunk.faces = counts.faces;
  chunk.faceBytes = counts.faceBytes;
  return !crowded_.load(std::memory_order_relaxed);
}

// A face's parsing and its record cost about as much as its line is long,
// so face lines always pay for their bytes; the other bytes (the text
// beyond a vector's numbers, comments, lines skipped) only cost the
// parallel passes more than the line-by-line read's search for line ends.
bool ParallelReader::sparse(size_t used) const {
  if (tuning_.minElementsPerMB == 0) return false;
  uint64_t vectors = 0, faceBytes = 0;
  for (const Chunk& chunk : chunks_) {
    vectors += Vectors(chunk.lines);
    faceBytes += chunk.faceBytes;
  }
  // A few state lines among faces are no reason: the bytes not paid for
  // must be more than a tenth of the round.
  const double other = double(used - std::min<uint64_t>(used, faceBytes));
  const double paid = double(vectors) * double(1 << 20) / double(tuning_.minElementsPerMB);
  return other - paid > double(used) / 10;
}

ParallelRead ParallelReader::outOfMemory() {
  try {
    fillLists();
  } catch (std::bad_alloc const&) {
    // The read fails all the same; its lists lack the faces not filed.
    runs_.clear();
  }
  size_t length = 0;
  if (window_.mapped()) {
    bool lineFeed = false;
    length = window_.most();
    qobj::text::CutLine(window_.data(), length, kMaxLine, length, lineFeed);
  }
  builder_.log().report(Diagnostic::kOutOfMemory, std::string_view(window_.data(), length), path_, true);
  return ParallelRead::kFailed;
}

bool ParallelReader::applyLines(char* from, char* to) {
  fillLists();
  std::string_view line;
  try {
    return ForEachLine(from, to, [&](char* s, size_t length) {
      line = std::string_view(s, length);
      Outcome outcome;
      // The window ends in a line feed of its own, so a last line without
      // one is read as a plain line too.
      if (!(s[length] == '\n' && builder_.applyPlain(s, length, outcome))) {
        outcome = builder_.apply(tokenizer_.tokenize(s, length));
      }
      return outcome == Outcome::kGoOn;
    });
  } catch (std::bad_alloc const&) {
    builder_.log().report(Diagnostic::kOutOfMemory, line, path_, true);
    return false;
  }
}

bool ParallelReader::applyRound(char* from, char* to) {
  sRoundsLineByLine.fetch_add(1);
  if (!applyLines(from, to)) return false;
  totals_ = ElementCounts{model_._vertices->_count, model_._textureCoords->_count, model_._normals->_count};
  faces_ = model_._faces->_count;
  return true;
}

ParallelRead ParallelReader::readLineByLine(int fd, int64_t offset, size_t used, int64_t size) {
  if (!applyLines(window_.data(), window_.data() + used)) return ParallelRead::kFailed;
  return readRest(fd, offset + int64_t(used), size) ? ParallelRead::kDone : ParallelRead::kFailed;
}

bool ParallelReader::readRest(int fd, int64_t offset, int64_t size) {
  fillLists();
  if (pool_) pool_->release();
  window_.unmap();
  if (offset >= size) return true;
  qobj::text::LineReader in(kMaxLine);
  if (!posix::SeekTo(fd, offset) || !in.openShared(fd)) {
    builder_.log().report(Diagnostic::kReadFailed, {}, path_, true);
    return false;
  }
  return ApplyLines(in, builder_, path_);
}

size_t ParallelReader::plan() {
  const uint32_t maxGroups = WavefrontOBJ::kOBJMaxSmoothingGroups;
  const bool strict = builder_.strict();
  libraries_.clear();
  libraryOfLine_.clear();
  std::unordered_map<std::string, size_t> readLibraries;
  // The materials the libraries read so far add, by name (the first of a
  // name), and the smoothing-group numbers the round adds to the table.
  std::unordered_map<std::string_view, int32_t> added;
  int32_t materials = int32_t(model_._materials.size());
  std::vector<uint32_t> numbers;
  const auto known = [&](uint32_t number) {
    const uint32_t* table = model_._smoothingGroups;
    return std::find(table, table + model_._smoothingGroupCount, number) != table + model_._smoothingGroupCount ||
           std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  };
  int32_t material = builder_.material();
  uint32_t smoothingGroup = builder_.smoothingGroup();
  ElementCounts at = totals_;
  uint32_t faces = faces_;
  // False for a line that would end the read, which the line-by-line read
  // then meets and reports.
  const auto follow = [&](TokenizedLine const& line) {
    switch (line.kind) {
      case LineKind::kMtllib: {
        if (line.name.empty()) return true;
        auto [it, fresh] = readLibraries.try_emplace(std::string(line.name), libraries_.size());
        if (fresh) libraries_.push_back(builder_.readLibrary(line.name));
        ModelBuilder::Library const& library = libraries_[it->second];
        if (!library.ok && strict) return false;
        if (library.ok) {
          for (const WavefrontOBJ::OBJMaterial* m : library.materials) added.try_emplace(m->_name, materials++);
        }
        libraryOfLine_.push_back(it->second);
        return true;
      }
      case LineKind::kUsemtl: {
        material = -1;
        if (line.name.empty()) return true;
        material = builder_.findMaterial(line.name);
        if (material < 0) {
          const auto it = added.find(line.name);
          if (it != added.end()) material = it->second;
        }
        return material >= 0 || !strict;
      }
      case LineKind::kSmoothing:
        if (line.smoothingOff) {
          smoothingGroup = 0;
          return true;
        }
        if (model_._smoothingGroupCount + numbers.size() >= maxGroups) return false;
        smoothingGroup = line.smoothingNumber;
        if (!known(smoothingGroup)) numbers.push_back(smoothingGroup);
        return true;
      case LineKind::kUnknown: return !strict;
      default: return true;
    }
  };
  for (size_t k = 0; k < chunks_.size(); ++k) {
    Chunk& chunk = chunks_[k];
    chunk.start = at;
    chunk.firstFace = faces;
    chunk.material = material;
    chunk.smoothingGroup = smoothingGroup;
    for (StateLine& state : chunk.states) {
      if (!follow(tokenizer_.tokenize(state.text, state.length))) return k;
      state.material = material;
      state.smoothingGroup = smoothingGroup;
    }
    if (!Add(at.vertices, chunk.lines.vertices) || !Add(at.textureCoords, chunk.lines.textureCoords) ||
        !Add(at.normals, chunk.lines.normals) || !Add(faces, chunk.faces)) {
      return k;
    }
  }
  return chunks_.size();
}

ElementCounts ParallelReader::plannedEnd(size_t chunks, uint32_t& faces) const {
  if (chunks == 0) {
    faces = faces_;
    return totals_;
  }
  const Chunk& last = chunks_[chunks - 1];
  faces = last.firstFace + last.faces;
  return ElementCounts{last.start.vertices + last.lines.vertices, last.start.textureCoords + last.lines.textureCoords,
                       last.start.normals + last.lines.normals};
}

void ParallelReader::parseVectors(size_t chunks) {
  Chunk* const planned = chunks_.data() + chunks;
  uint32_t faces = 0;
  const ElementCounts end = plannedEnd(chunks, faces);
  if (end.vertices == totals_.vertices && end.textureCoords == totals_.textureCoords &&
      end.normals == totals_.normals) {
    return;
  }
  forEachChunk([&](Chunk& chunk) {
    const ElementCounts n = chunk.lines;
    if (&chunk >= planned || n.vertices + n.textureCoords + n.normals == 0) return true;
    FaultInSlots(*model_._vertices, chunk.start.vertices, n.vertices);
    FaultInSlots(*model_._textureCoords, chunk.start.textureCoords, n.textureCoords);
    FaultInSlots(*model_._normals, chunk.start.normals, n.normals);
    // The slots of each half: the second's start after the first half's.
    struct Slots {
      SlotCursor<OBJVectorArray> vertices, textureCoords, normals;
      SlotCursor<OBJVectorArray>* operator()(LineKind kind) {
        return kind == LineKind::kVertex ? &vertices : kind == LineKind::kTextureCoord ? &textureCoords : &normals;
      }
    };
    const ElementCounts& at = chunk.start;
    // A chunk whose count did not come to its middle is one run.
    char* const middle = chunk.middle != nullptr ? chunk.middle : chunk.end;
    const ElementCounts half = chunk.middle != nullptr ? chunk.firstHalf : n;
    Slots first{{*model_._vertices, at.vertices},
                {*model_._textureCoords, at.textureCoords},
                {*model_._normals, at.normals}};
    Slots second{{*model_._vertices, at.vertices + half.vertices},
                 {*model_._textureCoords, at.textureCoords + half.textureCoords},
                 {*model_._normals, at.normals + half.normals}};
    Tokenizer& tokenizer = chunk.tokenizer;
    ReadPlainVectorLines(chunk.begin, middle, chunk.end, first, second, [&](char* s, size_t length, Slots& slots) {
      switch (const LineKind kind = ClassifyLine(s, length)) {
        case LineKind::kVertex:
        case LineKind::kTextureCoord:
        case LineKind::kNormal: new (slots(kind)->next()) OBJVector(tokenizer.tokenize(s, length).vector); break;
        default: break;
      }
    });
    return true;
  });
}

size_t ParallelReader::parseFaces(size_t chunks) {
  Chunk* const planned = chunks_.data() + chunks;
  uint32_t faces = 0;
  plannedEnd(chunks, faces);
  if (faces == faces_) return chunks;
  // Every planned chunk is parsed, so that a message in one ends the
  // commit there and not at a chunk left out.
  forEachChunk([&](Chunk& chunk) {
    chunk.parsed = false;
    if (&chunk < planned) chunk.parsed = parseFaces(chunk);
    return true;
  });
  size_t parsed = 0;
  while (parsed < chunks && chunks_[parsed].parsed) ++parsed;
  return parsed;
}

bool ParallelReader::commit(size_t chunks) {
  size_t library = 0;
  for (size_t k = 0; k < chunks; ++k) {
    const Chunk& chunk = chunks_[k];
    uint32_t filed = 0;
    for (const StateLine& state : chunk.states) {
      builder_.fileFaces(chunk.firstFace + filed, state.facesBefore - filed, runs_);
      filed = state.facesBefore;
      TokenizedLine const& line = tokenizer_.tokenize(state.text, state.length);
      const Outcome outcome = line.kind == LineKind::kMtllib && !line.name.empty()
                                  ? builder_.addLibrary(libraries_[libraryOfLine_[library++]])
                                  : builder_.apply(line);
      // The host's process must outlive a fault of this check: the debugger
      // hook is told, and the read fails.
      if (outcome != Outcome::kGoOn || builder_.material() != state.material ||
          builder_.smoothingGroup() != state.smoothingGroup) {
        Sys_BreakToDebugger();
        return false;
      }
    }
    builder_.fileFaces(chunk.firstFace + filed, chunk.faces - filed, runs_);
  }
  totals_ = plannedEnd(chunks, faces_);
  model_._vertices->_count = totals_.vertices;
  model_._textureCoords->_count = totals_.textureCoords;
  model_._normals->_count = totals_.normals;
  model_._faces->_count = faces_;
  builder_.arraysGrown();
  runs_.seal();
  return true;
}

bool ParallelReader::parseFaces(Chunk& chunk) {
  if (chunk.faces == 0) return true;
  OBJFaceArray& faces = *model_._faces;
  FaultInSlots(faces, chunk.firstFace, chunk.faces);
  SlotCursor<OBJFaceArray> slots(faces, chunk.firstFace);
  ElementCounts at = chunk.start;
  uint32_t face = chunk.firstFace;
  int32_t material = chunk.material;
  uint32_t smoothingGroup = chunk.smoothingGroup;
  const StateLine* state = chunk.states.data();
  Tokenizer& tokenizer = chunk.tokenizer;
  // A face filled in the slot slots.next() gave: the state it takes, and
  // the cache lines of a face further on asked for.
  const auto placed = [&](OBJFace& slot) {
    if (const OBJFace* ahead = slots.peek(kPrefetchFaces)) PrefetchForWrite(ahead);
    slot._smoothingGroup = smoothingGroup;
    slot._materialIndex = material;
    ++face;
  };
  FaceLayout layout;
  const auto plain = [&](char* s) -> char* {
    if (!PlainFaceStart(s)) return nullptr;
    OBJFace* slot = new (slots.current()) OBJFace();
    char* next = ReadFaceLine(s, chunk.end, at, positions_, *slot, layout);
    if (next == nullptr) return nullptr;
    slots.next();
    placed(*slot);
    return next;
  };
  return ForEachLine(chunk.begin, chunk.end, plain, [&](char* s, size_t length) {
    const LineKind kind = ClassifyLine(s, length);
    switch (kind) {
      case LineKind::kVertex: ++at.vertices; return true;
      case LineKind::kTextureCoord: ++at.textureCoords; return true;
      case LineKind::kNormal: ++at.normals; return true;
      case LineKind::kSkipped: return true;
      case LineKind::kFace: break;
      default:
        material = state->material;
        smoothingGroup = state->smoothingGroup;
        ++state;
        return true;
    }
    if (!FaceLineHasCorners(s, length)) return true;
    FaceTokens const& tokens = tokenizer.tokenize(s, length).face;
    // A face line with a message is left to the line-by-line read; a face
    // the count did not see would take the next chunk's slot.
    if (tokens.malformed || face - chunk.firstFace >= chunk.faces) return false;
    OBJFace* slot = new (slots.next()) OBJFace();
    Diagnostic error{};
    if (!FillFace(*slot, tokens, at, positions_, error)) return false;
    placed(*slot);
    return true;
  });
}

}  // namespace

void SetParallelReadTuning(const ParallelReadTuning* tuning) {
  if (tuning != nullptr) sTuning = *tuning;
  sTuned.store(tuning != nullptr);
}

uint64_t ParallelReadsCompleted() { return sCompleted.load(); }
uint64_t ParallelReadsEndedLineByLine() { return sEndedLineByLine.load(); }
uint64_t ParallelRoundsAppliedLineByLine() { return sRoundsLineByLine.load(); }

ParallelRead ReadInParallel(OBJModel& model, const std::string& path, bool strict, ErrorLog& log) {
  const bool empty = model._vertices->_count == 0 && model._normals->_count == 0 &&
                     model._textureCoords->_count == 0 && model._faces->_count == 0 && model._materials.empty() &&
                     model._groups.empty() && model._groupNames.empty() && model._smoothingGroupCount == 0 &&
                     model._links == nullptr && log.empty();
  if (!empty) return ParallelRead::kNotTried;
  const ParallelReadTuning tuning = Tuning();
  const int fd = posix::OpenRegularForReading(path.c_str());
  if (fd < 0) return ParallelRead::kNotTried;
  const int64_t size = posix::Size(fd);
  ParallelRead result = ParallelRead::kNotTried;
  const size_t chunks = size_t(std::min<int64_t>(size, int64_t(tuning.windowBytes)) /
                               int64_t(std::max<size_t>(tuning.chunkBytes, 1))) + 1;
  const unsigned threads = tuning.threads != 0 ? tuning.threads : qobj::platform::WorkerThreads(chunks);
  if (size >= int64_t(tuning.minFileBytes) && size > 0 && threads > 1 && tuning.windowBytes > 0) {
    try {
      ParallelReader reader(model, path, strict, log, threads, tuning);
      try {
        result = reader.read(fd, size);
      } catch (std::bad_alloc const&) {
        result = reader.outOfMemory();
      }
      if (reader.endedLineByLine()) sEndedLineByLine.fetch_add(1);
    } catch (...) {
      posix::Close(fd);
      throw;
    }
  }
  posix::Close(fd);
  if (result == ParallelRead::kDone) sCompleted.fetch_add(1);
  return result;
}

}  // namespace qobj::obj
