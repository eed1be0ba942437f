// The mesh's picture: an orthographic SVG drawing of its faces, far ones
// first, coloured by group, with the creased edges and the masked vertices
// marked, so that a mesh command's effect can be seen at a glance.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostMesh.h"
#include "hostapi/QStruct3.h"

namespace kelvra {

namespace layout = host_layout;

namespace {

// One decimal is enough for pixel positions, and to_chars writes a point whatever the locale. A
// value too long for the buffer becomes "0".
std::string Number(double value) {
  char text[32];
  auto [ptr, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(text, ptr) : std::string("0");
}

// Each input character is looked at once, so the ampersands brought in by the replacements are not
// escaped again. Single quotes pass unchanged, which suits element text and double-quoted
// attributes.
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
// The vector must not be zero, since its length is the divisor.
Vec3 Normalized(Vec3 v) {
  const double length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

// Looking direction and up direction of each view.
void ViewAxes(MeshView view, Vec3& right, Vec3& up, Vec3& toward) {
  // upHint must not be parallel to look, or their cross product would be zero and could not be
  // normalized.
  Vec3 look{0, 0, -1}, upHint{0, 1, 0};
  switch (view) {
    case MeshView::kXY: look = {0, 0, -1}, upHint = {0, 1, 0}; break;
    case MeshView::kXZ: look = {0, 1, 0}, upHint = {0, 0, 1}; break;
    case MeshView::kYZ: look = {-1, 0, 0}, upHint = {0, 0, 1}; break;
    case MeshView::kIso: look = Normalized({-1, 1, -1}), upHint = {0, 0, 1}; break;
  }
  // For the xy view, look (0, 0, -1) and hint (0, 1, 0) give right (1, 0, 0) and up (0, 1, 0), so
  // x runs right and y runs up.
  right = Normalized(Cross(look, upHint));
  // Needs no normalizing: right and look are perpendicular unit vectors. Where the hint is not
  // square to look, as in the iso view, this gives the up direction that is.
  up = Cross(right, look);
  toward = {-look.x, -look.y, -look.z};
}

// Picked by group index modulo the table's length, so the ninth group gets the first one's colour
// again.
const char* const kGroupColours[] = {"#cfe3f7", "#f7e0c4", "#d5f0d0", "#eed5f2",
                                     "#f5f0c2", "#d0ecec", "#f3d0d0", "#e0e0e0"};
constexpr const char* kMaskColour = "#1f5fbf";
constexpr const char* kCreaseColour = "#d62728";

}  // namespace

// Names are matched exactly, in lower case; for another name `view` keeps its value.
bool ParseMeshView(const std::string& name, MeshView& view) {
  if (name == "xy") view = MeshView::kXY;
  else if (name == "xz") view = MeshView::kXZ;
  else if (name == "yz") view = MeshView::kYZ;
  else if (name == "iso") view = MeshView::kIso;
  else return false;
  return true;
}

// Projects the vertices once, then writes faces with their creased edges, masked vertices and the
// legend, in that order, because later SVG elements cover earlier ones. The whole text is built in
// memory before the file is opened.
bool HostMesh::WriteSvg(const std::string& path, MeshView view, std::string& error) const {
  if (!loaded()) {
    error = "no mesh loaded";
    return false;
  }
  Vec3 right{}, up{}, toward{};
  ViewAxes(view, right, up, toward);
  const size_t n = vertexCount();
  std::vector<double> sx(n), sy(n);
  // These bounds stand only for a mesh without vertices; the first vertex replaces them, so that
  // the origin does not stretch the picture.
  double minX = 0, maxX = 1, minY = 0, maxY = 1;
  for (size_t v = 0; v < n; ++v) {
    const Vec3 p{mesh_.positions[v].x, mesh_.positions[v].y, mesh_.positions[v].z};
    sx[v] = Dot(p, right);
    sy[v] = Dot(p, up);
    if (v == 0) minX = maxX = sx[v], minY = maxY = sy[v];
    minX = std::min(minX, sx[v]), maxX = std::max(maxX, sx[v]);
    minY = std::min(minY, sy[v]), maxY = std::max(maxY, sy[v]);
  }
  constexpr double kCanvas = 640, kMargin = 40, kCaption = 56;
  // One scale for both directions keeps the proportions. The floor of 1e-9 avoids a division by
  // zero when all vertices project to the same point.
  const double extent = std::max({maxX - minX, maxY - minY, 1e-9});
  const double scale = (kCanvas - 2 * kMargin) / extent;
  // The shorter direction is centred. A projection 2 wide and 1 high gets scale 560 / 2 = 280,
  // offsetX 40 and offsetY 40 + (560 - 280) / 2 = 180.
  const double offsetX = kMargin + ((kCanvas - 2 * kMargin) - (maxX - minX) * scale) / 2;
  const double offsetY = kMargin + ((kCanvas - 2 * kMargin) - (maxY - minY) * scale) / 2;
  auto X = [&](double x) { return offsetX + (x - minX) * scale; };
  // SVG's y grows downward, so the axis is flipped: in that example minY lands at 460 and maxY at
  // 180.
  auto Y = [&](double y) { return kCanvas - offsetY - (y - minY) * scale; };

  // Far faces first, so that near ones cover them.
  std::vector<double> depth(faceCount(), 0);
  // A face's depth is the mean of its corners along `toward`, larger being nearer. Faces are
  // ordered whole, so two that cross each other are not split.
  for (size_t f = 0; f < faceCount(); ++f) {
    double sum = 0;
    for (uint32_t c = mesh_.faceStart[f]; c < mesh_.faceStart[f + 1]; ++c) {
      const ImportedMesh::Position& p = mesh_.positions[mesh_.corners[c]];
      sum += Dot({p.x, p.y, p.z}, toward);
    }
    depth[f] = sum / std::max<uint32_t>(1, mesh_.faceStart[f + 1] - mesh_.faceStart[f]);
  }
  std::vector<size_t> order(faceCount());
  std::iota(order.begin(), order.end(), size_t(0));
  // A stable sort keeps faces of equal depth, such as those of a flat mesh seen head on, in file
  // order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });

  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kCanvas) + "\" height=\"" +
         Number(kCanvas + kCaption) + "\" viewBox=\"0 0 " + Number(kCanvas) + " " + Number(kCanvas + kCaption) +
         "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Indexed by the enum's value, so the order must follow MeshView.
  static const char* const kViewNames[] = {"xy", "xz", "yz", "iso"};
  svg += "<text x=\"12\" y=\"22\">" + XmlEscaped(source_) + " (view " + kViewNames[int(view)] + ")</text>\n";
  size_t creasedEdges = 0;
  for (size_t f : order) {
    const uint32_t first = mesh_.faceStart[f], count = mesh_.faceStart[f + 1] - first;
    std::string points;
    double cx = 0, cy = 0;
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t v = mesh_.corners[first + c];
      points += (c ? " " : "") + Number(X(sx[v])) + "," + Number(Y(sy[v]));
      // Averages the corners in picture coordinates; this centre is what creased edges are pulled
      // toward.
      cx += X(sx[v]) / count, cy += Y(sy[v]) / count;
    }
    const std::string group = mesh_.faceGroup[f] < mesh_.groupNames.size() ? mesh_.groupNames[mesh_.faceGroup[f]] : "";
    svg += "<g><title>face " + std::to_string(f) + " (" + XmlEscaped(group) + ")</title><polygon points=\"" + points +
           "\" fill=\"" + kGroupColours[mesh_.faceGroup[f] % std::size(kGroupColours)] +
           "\" fill-opacity=\"0.85\" stroke=\"#777\" stroke-width=\"0.8\"/></g>\n";
    // A creased edge is drawn a little inside its own face, so the picture
    // shows which side of the border carries the bits.
    const uint8_t bits = creaseByte(f);
    // The same bound as in CreasedEdges(), so the legend's total agrees with the report.
    const unsigned edges = std::min<unsigned>(count, layout::face_crease::kEdgesWithBits);
    for (unsigned j = 0; j < edges; ++j) {
      if ((bits & layout::face_crease::EdgeBits(j)) == 0) continue;
      ++creasedEdges;
      // The modulo closes the outline: edge 2 of a triangle runs from corner 2 back to corner 0.
      const uint32_t a = mesh_.corners[first + j], b = mesh_.corners[first + (j + 1) % count];
      // Moves a point 12% of the way to the face's centre, 100 to 112 for a centre at 200. An edge
      // creased in both of its faces thus shows as two lines.
      auto In = [&](double p, double centre) { return p + (centre - p) * 0.12; };
      svg += "<g><title>face " + std::to_string(f) + " edge " + std::to_string(j) + "</title><line x1=\"" +
             Number(In(X(sx[a]), cx)) + "\" y1=\"" + Number(In(Y(sy[a]), cy)) + "\" x2=\"" + Number(In(X(sx[b]), cx)) +
             "\" y2=\"" + Number(In(Y(sy[b]), cy)) + "\" stroke=\"" + kCreaseColour +
             "\" stroke-width=\"3\" stroke-linecap=\"round\"/></g>\n";
    }
  }
  size_t masked = 0;
  // Circles come after all faces, so masked vertices on the far side show too.
  for (size_t v = 0; v < n; ++v) {
    const uint8_t value = maskByte(v);
    if (value == 0) continue;
    ++masked;
    svg += "<g><title>vertex " + std::to_string(v) + " mask " + std::to_string(value) + "</title><circle cx=\"" +
           Number(X(sx[v])) + "\" cy=\"" + Number(Y(sy[v])) + "\" r=\"4.5\" fill=\"" + kMaskColour + "\"/></g>\n";
  }
  // The legend sits in the caption strip below the 640-high canvas: its text lines are at 658 and
  // 680, within the full height of 696.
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
  // Closing flushes what is still buffered, so the test below catches a failed open, write or
  // final flush alike.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace kelvra
