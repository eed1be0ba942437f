// The streaming tools over arbitrary files. The input is rescaled as one
// file; for the swapper it is cut in two at the first "\n#swap\n" (or in
// the middle when there is none): the source positions, then the
// destination.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/LeanOBJ.h"
#include "fuzz/FuzzSupport.h"

using qobj::fuzz::ReadBytes;
using qobj::fuzz::WriteBytes;

namespace {

// The newline in front lets the mark match only at the start of a line, and never on the input's
// first line.
constexpr std::string_view kCut = "\n#swap\n";
constexpr std::string_view kSwapHeader = "# written by Ombrel plugin for Kelvra\n";

bool IsVertexLine(std::string_view line) { return line.size() >= 2 && line[0] == 'v' && line[1] == ' '; }

// The last line counts even without a newline: "v 1\nvn 2\nv 3" gives 2, as "vn" fails the test
// for a space.
size_t CountVertexLines(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (IsVertexLine(text.substr(0, end))) ++count;
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return count;
}

// An unfinished last line adds one: "a\nb" and "a\nb\n" both give 2, and an empty text gives 0.
size_t CountLines(std::string_view text) {
  return size_t(std::count(text.begin(), text.end(), '\n')) + (!text.empty() && text.back() != '\n');
}

void Rescale(const std::string& input, std::string_view text, float scale) {
  const std::string output = qobj::fuzz::ScratchFolder::Get().file("scaled.obj");
  QOBJ_FUZZ_CHECK(LeanReadOBJ(input.c_str(), scale));
  // The list holds one entry more than the text has lines, so "a\nb\n" must give 3.
  QOBJ_FUZZ_CHECK(inOBJ.size() == CountLines(text) + 1);
  QOBJ_FUZZ_CHECK(LeanWriteOBJ(output.c_str()));
  // Writing must use up the shared list, so that no lines stay behind for a later read.
  QOBJ_FUZZ_CHECK(inOBJ.empty());
  const std::string written = ReadBytes(output);
  QOBJ_FUZZ_CHECK(CountLines(written) == CountLines(text) + 1);
  QOBJ_FUZZ_CHECK(CountVertexLines(written) == CountVertexLines(text));
}

void Swap(std::string_view source, std::string_view destination) {
  auto& folder = qobj::fuzz::ScratchFolder::Get();
  const std::string sourcePath = folder.file("source.obj");
  const std::string destinationPath = folder.file("destination.obj");
  WriteBytes(sourcePath, reinterpret_cast<const uint8_t*>(source.data()), source.size());
  WriteBytes(destinationPath, reinterpret_cast<const uint8_t*>(destination.data()), destination.size());
  const bool swapped = LeanSwapVerts(sourcePath.c_str(), destinationPath.c_str());
  const std::string after = ReadBytes(destinationPath);
  if (!swapped) {
    // A refused swap must leave the destination as it was, byte for byte.
    QOBJ_FUZZ_CHECK(after == destination);
    return;
  }
  QOBJ_FUZZ_CHECK(after.compare(0, kSwapHeader.size(), kSwapHeader) == 0);
  QOBJ_FUZZ_CHECK(CountVertexLines(after) == CountVertexLines(source));
  // Success is allowed only where both sides had the same number of vertex lines.
  QOBJ_FUZZ_CHECK(CountVertexLines(source) == CountVertexLines(destination));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string input = qobj::fuzz::ScratchFolder::Get().file("input.obj");
  WriteBytes(input, data, size);
  // An odd first byte such as '#' (35) gives -1, an even one such as 'v' (118) gives 2.5; the size
  // test keeps an empty input from being read.
  Rescale(input, text, size > 0 && data[0] % 2 ? -1.0f : 2.5f);

  const size_t cut = text.find(kCut);
  if (cut != std::string_view::npos) {
    // The extra byte leaves the source its closing newline: in "v 1 2 3\n#swap\n" the cut is 7,
    // the source takes 8 bytes and the destination starts at 14.
    Swap(text.substr(0, cut + 1), text.substr(cut + kCut.size()));
  } else {
    Swap(text.substr(0, size / 2), text.substr(size / 2));
  }
  // Source and destination the same file.
  const bool self = LeanSwapVerts(input.c_str(), input.c_str());
  // The input file still holds the original bytes here, since Rescale writes its result to another
  // file.
  if (!self) QOBJ_FUZZ_CHECK(ReadBytes(input) == text);
  return 0;
}
