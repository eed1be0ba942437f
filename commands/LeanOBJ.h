/// @file
/// The streaming OBJ tools: rescaling an OBJ file line by line, and copying
/// the vertex positions of one OBJ file into another of the same layout,
/// both without building a model. Lines they do not rewrite are carried
/// along as text.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "commands/QOBJRev01.h"
#include "platform/QOBJExport.h"

/// A growable list of text lines held as one text: the lines lie back to
/// back in a few large blocks, each followed by its line feed, so a list
/// costs about the size of its text and is written out block by block.
/// A line never holds a line feed; a line feed inside appended text ends a
/// line there, as writing the list and reading it back would.
class QOBJ_EXPORT LeanLineList {
 public:
  /// A block of the list's text, given back with the function it carries.
  using BlockMemory = std::unique_ptr<char[], void (*)(char*)>;

 private:
  struct Block {
    BlockMemory data{nullptr, nullptr};
    size_t used = 0;
    size_t capacity = 0;
  };

 public:
  LeanLineList() = default;
  ~LeanLineList();
  /// Takes the other list's lines; the other is left empty.
  LeanLineList(LeanLineList&& other) noexcept;
  /// Gives back this list's memory and takes the other's lines; the other is left empty.
  LeanLineList& operator=(LeanLineList&& other) noexcept;

  /// Lines, in order, without their line feeds.
  class const_iterator {
   public:
    /// The iterator's traits: a forward iterator over string views.
    ///@{
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    ///@}

    /// An iterator past the last line.
    const_iterator() = default;
    /// The current line, without its line feed; valid while the list is unchanged.
    std::string_view operator*() const { return std::string_view(start_, size_t(end_ - start_)); }
    /// Moves to the next line.
    const_iterator& operator++() {
      Advance();
      return *this;
    }
    /// Moves to the next line; returns the iterator as it was.
    const_iterator operator++(int) {
      const_iterator before = *this;
      Advance();
      return before;
    }
    /// True when both stand at the same line (or both past the last).
    bool operator==(const const_iterator& other) const { return start_ == other.start_; }

   private:
    friend class LeanLineList;
    const_iterator(const std::vector<Block>* blocks, size_t block, const char* start);
    void Advance();
    void FindEnd();

    const std::vector<Block>* blocks_ = nullptr;
    size_t block_ = 0;
    const char* start_ = nullptr;
    const char* end_ = nullptr;
  };

  /// The first line.
  const_iterator begin() const;
  /// Past the last line.
  const_iterator end() const { return const_iterator(); }

  /// Counts the lines: linear in the text.
  size_t size() const;
  /// True when the list holds no line.
  bool empty() const { return bytes_ == 0; }
  /// Bytes of text held, counting one line feed a line.
  size_t textSize() const { return bytes_; }

  /// Appends one line; a line feed in it ends a line there.
  void push_back(std::string_view line);
  /// Appends whole lines at once: `text` holds lines each followed by its
  /// line feed; a last line without one gets one.
  void append(std::string_view text);
  /// Takes over a block of `used` bytes of whole lines, each followed by its
  /// line feed, in memory of `capacity` bytes.
  void appendBlock(BlockMemory block, size_t used, size_t capacity);
  /// Empties the list and gives its memory back.
  void clear();

  /// The text in order, a block at a time, line feeds included: exactly the
  /// bytes of the list written as a file.
  template <typename Sink>
  bool ForEachBlock(Sink&& sink) const {
    for (const Block& b : blocks_)
      if (b.used > 0 && !sink(std::string_view(b.data.get(), b.used))) return false;
    return true;
  }

 private:
  char* Reserve(size_t bytes);
  void AddBlock(size_t capacity);

  std::vector<Block> blocks_;
  size_t bytes_ = 0;
  size_t held_ = 0;  ///< capacity of the blocks, counted as the library's memory
};

/// The lines of the file being rescaled, between LeanReadOBJ and LeanWriteOBJ.
QOBJ_EXPORT extern LeanLineList inOBJ;

/// Reads the file into inOBJ under the scaler's header comment, rewriting
/// each vertex line with its position times `scale` (when scale > 0) in the
/// short number form. Returns true when the whole file was read.
QOBJ_EXTERN_C QOBJ_EXPORT bool LeanReadOBJ(const char* path, float scale) noexcept;

/// Writes inOBJ to the file, a line feed after each line, and empties it.
/// Returns false, leaving inOBJ and the file as they were, when inOBJ is
/// empty or the file cannot be written.
QOBJ_EXTERN_C QOBJ_EXPORT bool LeanWriteOBJ(const char* path) noexcept;

/// Rewrites `destination` with the vertex lines of `source`, followed by the
/// destination's other lines without its comments. Returns true when the
/// destination was rewritten; on false it is left as it was.
QOBJ_EXTERN_C QOBJ_EXPORT bool LeanSwapVerts(const char* source, const char* destination) noexcept;

/// text: input path, value: scale factor, buffer1: output path.
/// 0 done, -1 input not read or a factor that is not finite as a float,
/// -2 output not written.
QOBJ_COMMAND(ScaleOBJModel);
/// text: source path (positions), buffer1: destination path (rewritten).
/// 0 done, -2 a null path, -1 any other failure.
QOBJ_COMMAND(SwapVertices);
