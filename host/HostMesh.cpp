/*
 * Reads an OBJ file into a mesh held twice: as plain vectors for this code, and as a raw record in
 * the host's memory layout, whose address goes into a host slot. Load builds both, and needs to
 * succeed before marks can be cleared, compared or drawn. Mask and crease bytes exist only in the
 * record and are read back from it on demand, so bytes written there through the slot show up in
 * the text lists, the report and the SVG picture. RunMeshDirective turns the words of a script
 * line into these calls and sets the slot, which Load itself doesn't touch.
 */
#include "host/HostMesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include "hostapi/QStruct3.h"
#include "host/HostData.h"

namespace kelvra {

namespace layout = host_layout;

namespace {

constexpr int32_t kPositionElementSize = 3 * sizeof(float);

// Counting '\r' as blank lets files with CRLF line ends read like those with LF, since getline
// strips only the '\n'.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The views point into the caller's line, so they hold only until that line is changed or read
// over.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // Blanks at the end of a line leave i equal to start, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Reads the longest numeric start of the word; text that is no number, or one out of float's
// range, leaves 0.
float ParseFloat(std::string_view word) {
  float value = 0;
  const char* first = word.data();
  // from_chars accepts a leading '-' but not a '+', so the plus is stepped over by hand.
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
  // Positive indices count from 1, negative ones back from the newest vertex: with 8 vertices
  // read, "7" gives 6 and "-1" gives 7. An index of 0 was refused above.
  const int64_t vertex = value > 0 ? value - 1 : int64_t(vertexCount) + value;
  return vertex >= 0 && vertex < int64_t(vertexCount) ? vertex : -1;
}

// The vertices a face line has named so far, so that one named again is
// dropped. A short face is searched; a long one marks its vertices, so
// that a face of many corners costs no more than their number.
class CornerSet {
 public:
  // Must run before the first Add of a face, with the vertex count its corners were checked
  // against, because Add indexes marks_ without a range check. Up to 16 corner words are searched,
  // 17 or more are marked.
  void StartFace(size_t cornerWords, size_t vertexCount) {
    marking_ = cornerWords > kSearched;
    if (!marking_) return;
    if (marks_.size() < vertexCount) marks_.resize(vertexCount, 0);
    // A new stamp per long face makes the old marks stale without clearing them. When the counter
    // wraps to 0, the value of unmarked entries, the marks are wiped once and stamping restarts at
    // 1.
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

// Fixed notation with one decimal, independent of the locale: 640 gives "640.0". A value too long
// for the buffer becomes "0".
std::string Number(double value) {
  char text[32];
  auto [ptr, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(text, ptr) : std::string("0");
}

// Joins at most `limit` items with blanks; " ..." shows that more were left out.
std::string JoinIndices(const std::vector<std::string>& items, size_t limit) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  if (items.size() > limit) out += " ...";
  return out;
}

// Works character by character, so the '&' of an entity it has just written isn't escaped again.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

struct Vec3 {
  double x, y, z;
};
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The length must not be 0. The callers here keep to that: in each view the looking direction and
// the up hint aren't parallel, so their cross product has a length.
Vec3 Normalized(Vec3 v) {
  const double length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

// Looking direction and up direction of each view.
void ViewAxes(MeshView view, Vec3& right, Vec3& up, Vec3& toward) {
  Vec3 look{0, 0, -1}, upHint{0, 1, 0};
  switch (view) {
    case MeshView::kXY: look = {0, 0, -1}, upHint = {0, 1, 0}; break;
    case MeshView::kXZ: look = {0, 1, 0}, upHint = {0, 0, 1}; break;
    case MeshView::kYZ: look = {-1, 0, 0}, upHint = {0, 0, 1}; break;
    case MeshView::kIso: look = Normalized({-1, 1, -1}), upHint = {0, 0, 1}; break;
  }
  // For the xy view, look (0,0,-1) and hint (0,1,0) give right (1,0,0) and up (0,1,0).
  right = Normalized(Cross(look, upHint));
  // Right and look are perpendicular unit vectors, so up needs no normalizing.
  up = Cross(right, look);
  toward = {-look.x, -look.y, -look.z};
}

// Indexed by group number modulo the eight entries, so group 8 shares the colour of group 0.
const char* const kGroupColours[] = {"#cfe3f7", "#f7e0c4", "#d5f0d0", "#eed5f2",
                                     "#f5f0c2", "#d0ecec", "#f3d0d0", "#e0e0e0"};
constexpr const char* kMaskColour = "#1f5fbf";
constexpr const char* kCreaseColour = "#d62728";

}  // namespace

// Names match exactly, in lower case; on false `view` keeps its value.
bool ParseMeshView(const std::string& name, MeshView& view) {
  if (name == "xy") view = MeshView::kXY;
  else if (name == "xz") view = MeshView::kXZ;
  else if (name == "yz") view = MeshView::kYZ;
  else if (name == "iso") view = MeshView::kIso;
  else return false;
  return true;
}

// The block comes zeroed and belongs to blocks_. Growing that vector moves the owning pointers,
// not the blocks, so addresses already written into the record stay valid. At least one byte is
// allocated, so an empty array also has storage behind its data pointer.
unsigned char* HostMesh::NewBlock(size_t bytes) {
  blocks_.push_back(std::make_unique<unsigned char[]>(std::max<size_t>(bytes, 1)));
  return blocks_.back().get();
}

// An array of zeroed elements with its descriptor and storage record, hung
// off the mesh field at `field`; its storage is available.
unsigned char* HostMesh::AddArray(size_t field, int32_t count, int32_t elementSize) {
  // The chain is record field to descriptor, descriptor to storage record, storage record to data;
  // arrayData follows the same steps. record_ must already be set.
  unsigned char* descriptor = NewBlock(layout::mesh_array::kSize);
  unsigned char* mem = NewBlock(layout::mem::kSize);
  unsigned char* data = NewBlock(size_t(count) * size_t(elementSize));
  layout::Write<void*>(descriptor, layout::mesh_array::kMem, mem);
  layout::Write<int32_t>(descriptor, layout::mesh_array::kCount, count);
  layout::Write<int32_t>(descriptor, layout::mesh_array::kElementSize, elementSize);
  layout::Write<void*>(mem, layout::mem::kData, data);
  layout::Write<void*>(record_, field, descriptor);
  return data;
}

// Follows the pointers afresh on each call instead of caching them, and gives null as soon as one
// link is null.
unsigned char* HostMesh::arrayData(size_t field) const {
  if (record_ == nullptr) return nullptr;
  const unsigned char* descriptor = layout::ReadPointer<unsigned char>(record_, field);
  if (descriptor == nullptr) return nullptr;
  const unsigned char* mem = layout::ReadPointer<unsigned char>(descriptor, layout::mesh_array::kMem);
  return mem != nullptr ? layout::ReadPointer<unsigned char>(mem, layout::mem::kData) : nullptr;
}

// Parses into locals first, so a load that fails leaves the mesh loaded before it, and its record,
// as they were.
bool HostMesh::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<Position> positions;
  // Face f owns the corners from faceStart[f] up to faceStart[f + 1], hence the leading 0 and one
  // entry more than there are faces. Two triangles give 0, 3, 6.
  std::vector<uint32_t> faceStart{0}, corners, faceGroup;
  std::vector<std::string> groupNames;
  std::unordered_map<std::string, uint32_t> groupIndex;
  // Faces ahead of the first "g" line, or after one without names, go to the group "default".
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
      Position p{0, 0, 0};
      if (words.size() > 1) p.x = ParseFloat(words[1]);
      if (words.size() > 2) p.y = ParseFloat(words[2]);
      if (words.size() > 3) p.z = ParseFloat(words[3]);
      positions.push_back(p);
    } else if (kind == "g") {
      // Copies the names into strings, because the views die with the next getline.
      current.assign(words.begin() + 1, words.end());
      if (current.empty()) current.assign(1, "default");
      filed = false;
    } else if (kind == "f") {
      const size_t first = corners.size();
      bool valid = words.size() > 1;
      // Only vertices read so far count, both for range checks and for negative indices; a face
      // that names a later vertex is dropped.
      cornerSet.StartFace(words.size() - 1, positions.size());
      for (size_t i = 1; i < words.size() && valid; ++i) {
        const int64_t v = CornerVertex(words[i], positions.size());
        if (v < 0) valid = false;
        else if (cornerSet.Add(uint32_t(v), corners, first))
          corners.push_back(uint32_t(v));
      }
      // One bad corner drops the whole face. The corners already added are taken back, so that the
      // next face starts where the last valid one ended.
      if (!valid) {
        corners.resize(first);
        continue;
      }
      faceStart.push_back(uint32_t(corners.size()));
      // Groups are named in the order faces first use them.
      if (!filed) {
        // Each name on the "g" line is registered, but the face is counted under the first alone.
        // A group that no valid face uses never gets a number.
        for (size_t g = 0; g < current.size(); ++g) {
          const auto [it, added] = groupIndex.try_emplace(current[g], uint32_t(groupNames.size()));
          if (added) groupNames.push_back(current[g]);
          if (g == 0) currentGroup = it->second;
        }
        filed = true;
      }
      faceGroup.push_back(currentGroup);
    }
  }
  // The record stores its counts as int32_t.
  if (positions.size() > size_t(INT32_MAX) || faceGroup.size() > size_t(INT32_MAX)) {
    error = path + " is too large for a host mesh";
    return false;
  }

  // Holds the old blocks until the function returns, so the new record can't land on the old one's
  // address. After that, pointers into the old record are dead.
  std::vector<std::unique_ptr<unsigned char[]>> oldBlocks = std::move(blocks_);
  blocks_.clear();
  record_ = NewBlock(layout::mesh::kSize);
  const int32_t vertexCount = int32_t(positions.size());
  const int32_t faceCount = int32_t(faceGroup.size());
  // The zeroed arrays mean that a fresh mesh starts with no mask and no crease.
  AddArray(layout::mesh::kVertexAttribs, vertexCount, int32_t(layout::vertex_attrib::kSize));
  AddArray(layout::mesh::kFaceCreases, faceCount, int32_t(layout::face_crease::kSize));
  unsigned char* points = AddArray(layout::mesh::kPointData, vertexCount, kPositionElementSize);
  for (size_t v = 0; v < positions.size(); ++v)
    std::memcpy(points + v * kPositionElementSize, &positions[v], kPositionElementSize);
  // Each name gets a slot of fixed size. At most kGroupNameSlot - 1 bytes are copied into the
  // zeroed slot, so a long name is cut but still ends in a zero byte; groupNames_ keeps it whole.
  unsigned char* names = AddArray(layout::mesh::kMeshGroupNames, int32_t(groupNames.size()), kGroupNameSlot);
  for (size_t g = 0; g < groupNames.size(); ++g)
    std::memcpy(names + g * kGroupNameSlot, groupNames[g].data(),
                std::min(groupNames[g].size(), size_t(kGroupNameSlot - 1)));
  // The rest of the record is left zero; the import scales have to be set to 1 explicitly.
  for (size_t field : {layout::mesh::kImportScaleX, layout::mesh::kImportScaleY, layout::mesh::kImportScaleZ})
    layout::Write<float>(record_, field, 1.0f);

  positions_ = std::move(positions);
  faceStart_ = std::move(faceStart);
  corners_ = std::move(corners);
  faceGroup_ = std::move(faceGroup);
  groupNames_ = std::move(groupNames);
  const size_t slash = path.find_last_of('/');
  source_ = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

// No checks here: a mesh must be loaded and `vertex` below vertexCount().
uint8_t HostMesh::maskByte(size_t vertex) const {
  const unsigned char* data = arrayData(layout::mesh::kVertexAttribs);
  return data[vertex * layout::vertex_attrib::kSize + layout::vertex_attrib::kMask];
}

// As with maskByte, the caller must keep `face` below faceCount() on a loaded mesh.
uint8_t HostMesh::creaseByte(size_t face) const {
  const unsigned char* data = arrayData(layout::mesh::kFaceCreases);
  return data[face * layout::face_crease::kSize + layout::face_crease::kBits];
}

// Resets just the mask byte of each vertex entry and the bits byte of each face entry; other bytes
// of those entries stay as they are.
void HostMesh::ClearMarks() {
  if (!loaded()) return;
  unsigned char* attribs = arrayData(layout::mesh::kVertexAttribs);
  for (size_t v = 0; v < vertexCount(); ++v)
    attribs[v * layout::vertex_attrib::kSize + layout::vertex_attrib::kMask] = 0;
  unsigned char* creases = arrayData(layout::mesh::kFaceCreases);
  for (size_t f = 0; f < faceCount(); ++f) creases[f * layout::face_crease::kSize + layout::face_crease::kBits] = 0;
}

// 0-based indices in rising order with single blanks between, such as "0 5", or empty when none
// match. "@mesh expect" compares this text literally, so its form matters.
std::string HostMesh::VerticesWithMask(uint8_t value) const {
  std::string out;
  for (size_t v = 0; v < vertexCount(); ++v) {
    if (maskByte(v) != value) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  }
  return out;
}

// Lists FACE.EDGE pairs, both 0-based: "4.2" is the edge of face 4 from its third corner to the
// next. Like the mask list, it is compared literally.
std::string HostMesh::CreasedEdges() const {
  std::string out;
  for (size_t f = 0; f < faceCount(); ++f) {
    const uint8_t bits = creaseByte(f);
    // A face has as many edges as corners, but only the first kEdgesWithBits have room in the
    // byte.
    const unsigned edges = std::min<unsigned>(faceStart_[f + 1] - faceStart_[f], layout::face_crease::kEdgesWithBits);
    for (unsigned j = 0; j < edges; ++j) {
      if ((bits & layout::face_crease::EdgeBits(j)) == 0) continue;
      if (!out.empty()) out += ' ';
      out += std::to_string(f) + "." + std::to_string(j);
    }
  }
  return out;
}

std::string HostMesh::Report() const {
  if (!loaded()) return "mesh: none\n";
  std::string out = "mesh " + source_ + ": " + std::to_string(vertexCount()) + " vertices, " +
                    std::to_string(faceCount()) + " faces, " + std::to_string(groupNames_.size()) + " groups\n";
  // One bucket for each value a byte can take, so the mask values come out in rising order.
  std::vector<std::vector<std::string>> byValue(256);
  for (size_t v = 0; v < vertexCount(); ++v) byValue[maskByte(v)].push_back(std::to_string(v));
  for (size_t value = 0; value < byValue.size(); ++value) {
    const auto& list = byValue[value];
    if (list.empty()) continue;
    out += "  mask " + std::to_string(value) + ": " + std::to_string(list.size()) + " vertices";
    // Vertices with mask 0 are only counted; for other values the first 32 are listed.
    if (value != 0) out += ": " + JoinIndices(list, 32);
    out += '\n';
  }
  std::vector<std::string> edges;
  // The list is split again at its blanks, to count the edges and cut the output at 64.
  std::istringstream creased(CreasedEdges());
  for (std::string pair; creased >> pair;) edges.push_back(pair);
  out += "  creased: " + std::to_string(edges.size()) + " face edges";
  if (!edges.empty()) out += ": " + JoinIndices(edges, 64);
  out += '\n';
  return out;
}

bool HostMesh::WriteSvg(const std::string& path, MeshView view, std::string& error) const {
  if (!loaded()) {
    error = "no mesh loaded";
    return false;
  }
  Vec3 right{}, up{}, toward{};
  ViewAxes(view, right, up, toward);
  const size_t n = vertexCount();
  std::vector<double> sx(n), sy(n);
  // These ranges stand only for a mesh without vertices; otherwise the first vertex replaces them.
  double minX = 0, maxX = 1, minY = 0, maxY = 1;
  for (size_t v = 0; v < n; ++v) {
    const Vec3 p{positions_[v].x, positions_[v].y, positions_[v].z};
    sx[v] = Dot(p, right);
    sy[v] = Dot(p, up);
    if (v == 0) minX = maxX = sx[v], minY = maxY = sy[v];
    minX = std::min(minX, sx[v]), maxX = std::max(maxX, sx[v]);
    minY = std::min(minY, sy[v]), maxY = std::max(maxY, sy[v]);
  }
  constexpr double kCanvas = 640, kMargin = 40, kCaption = 56;
  // The lower bound avoids a division by 0 when all vertices fall on one point of the picture.
  const double extent = std::max({maxX - minX, maxY - minY, 1e-9});
  const double scale = (kCanvas - 2 * kMargin) / extent;
  // Centres the drawing along the axis that doesn't fill the canvas. A model 2 wide and 1 high has
  // scale 560 / 2 = 280, offsetX 40 and offsetY 40 + (560 - 280) / 2 = 180.
  const double offsetX = kMargin + ((kCanvas - 2 * kMargin) - (maxX - minX) * scale) / 2;
  const double offsetY = kMargin + ((kCanvas - 2 * kMargin) - (maxY - minY) * scale) / 2;
  auto X = [&](double x) { return offsetX + (x - minX) * scale; };
  // SVG's y grows downwards, so the model's is flipped: in that example minY lands at 460 and maxY
  // at 180.
  auto Y = [&](double y) { return kCanvas - offsetY - (y - minY) * scale; };

  // Far faces first, so that near ones cover them.
  std::vector<double> depth(faceCount(), 0);
  for (size_t f = 0; f < faceCount(); ++f) {
    double sum = 0;
    for (uint32_t c = faceStart_[f]; c < faceStart_[f + 1]; ++c) {
      const Position& p = positions_[corners_[c]];
      sum += Dot({p.x, p.y, p.z}, toward);
    }
    // Mean distance of the corners towards the viewer; a larger value is nearer.
    depth[f] = sum / std::max<uint32_t>(1, faceStart_[f + 1] - faceStart_[f]);
  }
  std::vector<size_t> order(faceCount());
  std::iota(order.begin(), order.end(), size_t(0));
  // The stable sort leaves faces of equal depth in file order, so the same mesh gives the same
  // picture.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });

  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kCanvas) + "\" height=\"" +
         Number(kCanvas + kCaption) + "\" viewBox=\"0 0 " + Number(kCanvas) + " " + Number(kCanvas + kCaption) +
         "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Indexed by the enum's value, so the order must follow that of MeshView.
  static const char* const kViewNames[] = {"xy", "xz", "yz", "iso"};
  svg += "<text x=\"12\" y=\"22\">" + XmlEscaped(source_) + " (view " + kViewNames[int(view)] + ")</text>\n";
  size_t creasedEdges = 0;
  for (size_t f : order) {
    const uint32_t first = faceStart_[f], count = faceStart_[f + 1] - first;
    std::string points;
    double cx = 0, cy = 0;
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t v = corners_[first + c];
      points += (c ? " " : "") + Number(X(sx[v])) + "," + Number(Y(sy[v]));
      // The mean of the corners in canvas coordinates, towards which the crease lines are pulled.
      cx += X(sx[v]) / count, cy += Y(sy[v]) / count;
    }
    const std::string group = faceGroup_[f] < groupNames_.size() ? groupNames_[faceGroup_[f]] : "";
    svg += "<g><title>face " + std::to_string(f) + " (" + XmlEscaped(group) + ")</title><polygon points=\"" + points +
           "\" fill=\"" + kGroupColours[faceGroup_[f] % std::size(kGroupColours)] +
           "\" fill-opacity=\"0.85\" stroke=\"#777\" stroke-width=\"0.8\"/></g>\n";
    // A creased edge is drawn a little inside its own face, so the picture
    // shows which side of the border carries the bits.
    const uint8_t bits = creaseByte(f);
    const unsigned edges = std::min<unsigned>(count, layout::face_crease::kEdgesWithBits);
    for (unsigned j = 0; j < edges; ++j) {
      if ((bits & layout::face_crease::EdgeBits(j)) == 0) continue;
      ++creasedEdges;
      // The modulo closes the ring: edge 3 of a quad runs from corner 3 back to corner 0.
      const uint32_t a = corners_[first + j], b = corners_[first + (j + 1) % count];
      // Moves a point 12% of the way to the centre: 100 with centre 200 becomes 112. Lines of two
      // faces that share an edge thus move apart.
      auto In = [&](double p, double centre) { return p + (centre - p) * 0.12; };
      svg += "<g><title>face " + std::to_string(f) + " edge " + std::to_string(j) + "</title><line x1=\"" +
             Number(In(X(sx[a]), cx)) + "\" y1=\"" + Number(In(Y(sy[a]), cy)) + "\" x2=\"" + Number(In(X(sx[b]), cx)) +
             "\" y2=\"" + Number(In(Y(sy[b]), cy)) + "\" stroke=\"" + kCreaseColour +
             "\" stroke-width=\"3\" stroke-linecap=\"round\"/></g>\n";
    }
  }
  // Masked vertices are drawn after the faces, so a dot isn't hidden by a face in front of it.
  size_t masked = 0;
  for (size_t v = 0; v < n; ++v) {
    const uint8_t value = maskByte(v);
    if (value == 0) continue;
    ++masked;
    svg += "<g><title>vertex " + std::to_string(v) + " mask " + std::to_string(value) + "</title><circle cx=\"" +
           Number(X(sx[v])) + "\" cy=\"" + Number(Y(sy[v])) + "\" r=\"4.5\" fill=\"" + kMaskColour + "\"/></g>\n";
  }
  // The legend uses the caption strip below the canvas: its rows start at 658 and 676, within the
  // height of 696.
  const double legend = kCanvas + 18;
  svg += "<circle cx=\"18\" cy=\"" + Number(legend - 4) + "\" r=\"4.5\" fill=\"" + kMaskColour + "\"/>\n";
  svg += "<text x=\"30\" y=\"" + Number(legend) + "\">" + std::to_string(masked) +
         " vertices with a mask value other than 0</text>\n";
  svg += "<line x1=\"12\" y1=\"" + Number(legend + 18) + "\" x2=\"24\" y2=\"" + Number(legend + 18) + "\" stroke=\"" +
         kCreaseColour + "\" stroke-width=\"3\"/>\n";
  svg += "<text x=\"30\" y=\"" + Number(legend + 22) + "\">" + std::to_string(creasedEdges) +
         " creased face edges, drawn inside the face that carries them</text>\n";
  svg += "</svg>\n";

  std::ofstream out(path, std::ios::binary);
  out << svg;
  // Closing before the test flushes the buffer, so a write error that appears only then is
  // reported too.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace kelvra

namespace kelvra {

// kBadLine means that the line couldn't be carried out, with the reason in `message`; kFailed is
// kept for an expectation that didn't hold.
DirectiveResult RunMeshDirective(HostMesh& mesh, HostData& host, const std::vector<std::string>& words,
                                 std::string& message) {
  const size_t n = words.size();
  const std::string verb = n > 1 ? words[1] : "";
  auto needsMesh = [&]() {
    if (mesh.loaded()) return true;
    message = "@mesh " + verb + ": no mesh loaded";
    return false;
  };
  if (verb == "load" && n == 3) {
    if (!mesh.Load(words[2], message)) return DirectiveResult::kBadLine;
    // Needed after each successful load, because the previous record has been freed. A failed load
    // returns earlier and leaves the slot alone.
    host.slots[kCurrentMeshSlot] = mesh.record();
    std::printf("@mesh load %s -> %zu vertices, %zu faces, %zu groups\n", words[2].c_str(), mesh.vertexCount(),
                mesh.faceCount(), mesh.groupNames().size());
    return DirectiveResult::kOk;
  }
  // Only clears the host's slot. The HostMesh keeps its data, so report, svg and expect still work
  // on it afterwards.
  if (verb == "unload" && n == 2) {
    host.slots[kCurrentMeshSlot] = nullptr;
    std::printf("@mesh unload\n");
    return DirectiveResult::kOk;
  }
  if (verb == "clear" && n == 2) {
    if (!needsMesh()) return DirectiveResult::kBadLine;
    mesh.ClearMarks();
    std::printf("@mesh clear\n");
    return DirectiveResult::kOk;
  }
  // Needs no mesh, as Report answers "mesh: none" by itself.
  if (verb == "report" && n == 2) {
    std::printf("%s", mesh.Report().c_str());
    return DirectiveResult::kOk;
  }
  if (verb == "svg" && (n == 3 || (n == 5 && words[3] == "--view"))) {
    if (!needsMesh()) return DirectiveResult::kBadLine;
    MeshView view = MeshView::kIso;
    if (n == 5 && !ParseMeshView(words[4], view)) {
      message = "@mesh svg: unknown view " + words[4] + " (xy, xz, yz or iso)";
      return DirectiveResult::kBadLine;
    }
    if (!mesh.WriteSvg(words[2], view, message)) return DirectiveResult::kBadLine;
    std::printf("@mesh svg %s\n", words[2].c_str());
    return DirectiveResult::kOk;
  }
  if (verb == "expect" && n >= 3) {
    if (!needsMesh()) return DirectiveResult::kBadLine;
    std::string actual, wanted, what;
    if (words[2] == "mask" && n == 5) {
      int value = -1;
      // The whole word must be a number from 0 to 255, so that the cast to uint8_t below can't
      // change it; "12x" and "256" are refused.
      auto [ptr, ec] = std::from_chars(words[3].data(), words[3].data() + words[3].size(), value);
      if (ec != std::errc() || ptr != words[3].data() + words[3].size() || value < 0 || value > 255) {
        message = "@mesh expect mask: not a mask value: " + words[3];
        return DirectiveResult::kBadLine;
      }
      actual = mesh.VerticesWithMask(uint8_t(value));
      // The list has to arrive as a single word, blanks included, with its entries in the order
      // the mesh lists them. An empty word expects none.
      wanted = words[4];
      what = "vertices with mask " + words[3];
    } else if (words[2] == "creased" && n == 4) {
      actual = mesh.CreasedEdges();
      wanted = words[3];
      what = "creased edges";
    } else {
      message = "@mesh expect: mask VALUE LIST or creased LIST";
      return DirectiveResult::kBadLine;
    }
    // Printed before the comparison, so the output shows the actual list whether or not it
    // matches.
    std::printf("@mesh expect %s: \"%s\"\n", what.c_str(), actual.c_str());
    if (actual != wanted) {
      message = "expected " + what + " \"" + wanted + "\", got \"" + actual + "\"";
      return DirectiveResult::kFailed;
    }
    return DirectiveResult::kOk;
  }
  // Reached for an unknown verb and also for a known one with the wrong number of words.
  message = "@mesh: load FILE, unload, clear, report, svg FILE [--view V], expect mask VALUE LIST, expect creased LIST";
  return DirectiveResult::kBadLine;
}

}  // namespace kelvra
