// The host's OBJ import: a line at a time, words split at blanks, only
// positions, faces and group names kept.
#include "host/HostMeshImport.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <unordered_map>

namespace kelvra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

float ParseFloat(std::string_view word) {
  float value = 0;
  const char* first = word.data();
  if (!word.empty() && *first == '+') ++first;
  std::from_chars(first, word.data() + word.size(), value);
  return value;
}

// The 0-based vertex of a corner token ("7", "7/2", "7//3", "-1/1"), or -1.
int64_t CornerVertex(std::string_view token, size_t vertexCount) {
  const std::string_view index = token.substr(0, token.find('/'));
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), value);
  if (ec != std::errc() || ptr != index.data() + index.size() || value == 0) return -1;
  const int64_t vertex = value > 0 ? value - 1 : int64_t(vertexCount) + value;
  return vertex >= 0 && vertex < int64_t(vertexCount) ? vertex : -1;
}

// The vertices a face line has named so far, so that one named again is
// dropped. A short face is searched; a long one marks its vertices, so
// that a face of many corners costs no more than their number.
class CornerSet {
 public:
  void StartFace(size_t cornerWords, size_t vertexCount) {
    marking_ = cornerWords > kSearched;
    if (!marking_) return;
    if (marks_.size() < vertexCount) marks_.resize(vertexCount, 0);
    if (++face_ == 0) {
      std::fill(marks_.begin(), marks_.end(), 0);
      face_ = 1;
    }
  }
  // True when v is new in the face whose corners start at `first`.
  bool Add(uint32_t v, const std::vector<uint32_t>& corners, size_t first) {
    if (!marking_) return std::find(corners.begin() + long(first), corners.end(), v) == corners.end();
    if (marks_[v] == face_) return false;
    marks_[v] = face_;
    return true;
  }

 private:
  static constexpr size_t kSearched = 16;
  bool marking_ = false;
  uint32_t face_ = 0;  // the mark of the face being read
  std::vector<uint32_t> marks_;
};

}  // namespace

bool ImportObjFile(const std::string& path, ImportedMesh& mesh, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  ImportedMesh read;
  std::unordered_map<std::string, uint32_t> groupIndex;
  std::vector<std::string> current{"default"};
  // The group of the current names' first, once a face has filed them.
  bool filed = false;
  uint32_t currentGroup = 0;
  CornerSet cornerSet;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const std::string_view kind = words[0];
    if (kind == "v") {
      ImportedMesh::Position p{0, 0, 0};
      if (words.size() > 1) p.x = ParseFloat(words[1]);
      if (words.size() > 2) p.y = ParseFloat(words[2]);
      if (words.size() > 3) p.z = ParseFloat(words[3]);
      read.positions.push_back(p);
    } else if (kind == "g") {
      current.assign(words.begin() + 1, words.end());
      if (current.empty()) current.assign(1, "default");
      filed = false;
    } else if (kind == "f") {
      std::vector<uint32_t>& corners = read.corners;
      const size_t first = corners.size();
      bool valid = words.size() > 1;
      cornerSet.StartFace(words.size() - 1, read.positions.size());
      for (size_t i = 1; i < words.size() && valid; ++i) {
        const int64_t v = CornerVertex(words[i], read.positions.size());
        if (v < 0) valid = false;
        else if (cornerSet.Add(uint32_t(v), corners, first))
          corners.push_back(uint32_t(v));
      }
      if (!valid) {
        corners.resize(first);
        continue;
      }
      read.faceStart.push_back(uint32_t(corners.size()));
      // Groups are named in the order faces first use them.
      if (!filed) {
        for (size_t g = 0; g < current.size(); ++g) {
          const auto [it, added] = groupIndex.try_emplace(current[g], uint32_t(read.groupNames.size()));
          if (added) read.groupNames.push_back(current[g]);
          if (g == 0) currentGroup = it->second;
        }
        filed = true;
      }
      read.faceGroup.push_back(currentGroup);
    }
  }
  mesh = std::move(read);
  return true;
}

}  // namespace kelvra
