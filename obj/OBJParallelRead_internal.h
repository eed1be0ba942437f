// The OBJ read on worker threads: the same model as the line-by-line read,
// built from large pieces of the file on every CPU the process may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "obj/OBJDiagnostics_internal.h"
#include "obj/OBJModel.h"

namespace qobj::obj {

struct ParallelReadTuning {
  // Smaller files are read line by line: below about a megabyte the
  // threads measured no gain.
  size_t minFileBytes = size_t(1) << 20;
  // Bytes read and parsed per round, at most; the memory the read holds
  // beyond the model's arrays is about this.
  size_t windowBytes = size_t(32) << 20;
  // Bytes of a round, at least, when the file has that many left: a round
  // is kept to about what the model's arrays will still grow by (see
  // roundBytes), and a file of vectors ends in short rounds.
  size_t leastRoundBytes = size_t(1) << 20;
  // Bytes of a chunk, the piece of a round one thread parses at a time.
  size_t chunkBytes = size_t(256) << 10;
  // Bytes a thread reads into the window and counts at a time, in whole
  // chunks (at least one): small enough to stay in its CPU's cache from
  // the read to the count, large enough for a pread to pay.
  size_t sliceBytes = size_t(1) << 20;
  // State lines a chunk may list, at most; 0: a sixteenth of its bytes and
  // 16. A round with a chunk of more reads the rest of the file line by line.
  size_t chunkStates = 0;
  // Vector lines a round must have per megabyte of its bytes outside face
  // lines for its parallel passes to pay; a round with fewer reads itself
  // and the rest of the file line by line. 0: every round is read in
  // parallel.
  size_t minElementsPerMB = 24576;
  // Threads to use; 0: as many as WorkerThreads gives (QOBJ_THREADS=1: none).
  unsigned threads = 0;
};

// For tests: sizes small enough that every feature of a small file crosses
// chunk and round boundaries. Null restores the defaults.
void SetParallelReadTuning(const ParallelReadTuning* tuning);
// For tests: how many reads the parallel path has completed, how many of
// them read the file's rest line by line, and how many rounds it applied
// line by line from the window.
uint64_t ParallelReadsCompleted();
uint64_t ParallelReadsEndedLineByLine();
uint64_t ParallelRoundsAppliedLineByLine();

enum class ParallelRead {
  kNotTried,  // the file is small, the model not empty or one thread is all there is
  kDone,      // the model is read, the result is true
  kFailed,    // the read ended early with its message in the log (as the line-by-line read would, or the
              // model would not fit, or the memory ran out): the result is false
};

// Reads into an empty model. Messages go to `log` in file order.
ParallelRead ReadInParallel(WavefrontOBJ::OBJModel& model, const std::string& path, bool strict, ErrorLog& log);

}  // namespace qobj::obj
