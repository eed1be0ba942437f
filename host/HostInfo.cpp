// `kelvra-host info`: the report gathered from the commands and the
// exported model, printed as text or as one JSON object.
#include "host/HostInfo.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/CommandCall.h"
#include "host/HostData.h"
#include "hostapi/CommandTable.h"

namespace kelvra {

namespace {

// Keeps the fields in the order they are set: scripts may read them in order.
using Json = nlohmann::ordered_json;

// One group as the commands describe it. The name and span come from GetOBJGroupInfo, while the
// face count comes from the model details and stays unset when those are missing or list fewer
// groups. Unset and zero are different answers: the text leaves the count out, and the JSON writes
// null.
struct Group {
  std::string name;
  double vertexSpan = 0;
  std::optional<uint64_t> faces;
};

struct SmoothingGroup {
  double number = 0;
  std::optional<uint64_t> faces;
};

// The name is as written in the mtllib line, and the path is that name behind the OBJ file's
// folder. Found means a regular file this process may read; its contents are not looked at.
struct Library {
  std::string name;
  std::string path;
  bool found = false;
};

// Everything `info` reports, gathered before it is printed either way.
struct Report {
  std::string file;
  // Negative means the load failed. This sign decides which sections of either report exist, and
  // the exit code.
  double loadResult = 0;
  std::string error;
  double readMilliseconds = 0;
  long peakKilobytes = 0;
  // Growth of the process's peak during the load, so it is 0 when the load fits under a peak
  // reached earlier.
  long readKilobytes = 0;
  // Float results of the commands, widened to double. A float has 24 significant bits, so a count
  // of 16777217 arrives as 16777216; the exact counts are in the details.
  double vertexCount = 0, faceCount = 0, groupCount = 0, smoothGroupCount = 0;
  std::vector<Group> groups;
  std::vector<SmoothingGroup> smoothingGroups;
  std::vector<Library> libraries;
  // Tells a file that names no library from one that could not be opened; both leave the list
  // empty.
  bool librariesScanned = false;
  // Guards the use of the details: while this is false they hold nothing to report.
  bool hasDetails = false;
  std::string noDetails;  // why there are none
  ModelDetails details;
  std::vector<std::string> warnings;
};

// Ties the plug-in to one host data block, so that successive calls of a report all receive the
// same block. The plug-in is held by reference and must outlive this object.
class Commands {
 public:
  explicit Commands(const Plugin& plugin) : plugin_(plugin) {}
  CallOutcome call(const char* name, std::optional<std::string> text, double value = 0) {
    CallArguments arguments;
    arguments.text = std::move(text);
    arguments.value = value;
    // The pointer from Find goes on unchecked and MakeCall calls through it, so a name used here
    // must also be in the list that RunInfo tests first.
    return MakeCall(plugin_.Find(name), arguments, host_);
  }

 private:
  const Plugin& plugin_;
  HostData host_;
};

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in kilobytes. It is a high-water mark that does not fall when memory is
  // freed, so only a difference of two readings says anything about one step.
  return usage.ru_maxrss;
}

// The names of the material libraries, from the file's "mtllib" lines
// (the keyword in any case, its first word), and whether each is a readable
// file where the reader looks for it: in the OBJ file's folder.
std::vector<Library> ScanLibraries(const std::string& path, bool& scanned) {
  std::vector<Library> libraries;
  std::ifstream in(path, std::ios::binary);
  scanned = bool(in);
  const size_t cut = path.find_last_of("/\\");
  // The separator stays on the folder: "models/a.obj" gives "models/", to which a name is simply
  // appended. A bare "a.obj" gives an empty folder, so names then resolve against the working
  // folder.
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string line;
  while (std::getline(in, line)) {
    // Also keeps the six-character comparison below inside the line.
    if (line.size() < 6) continue;
    bool keyword = true;
    // The cast matters because tolower is undefined for negative values, which bytes from 0x80 up
    // would be where char is signed.
    for (size_t i = 0; i < 6; ++i) keyword = keyword && char(std::tolower((unsigned char)line[i])) == "mtllib"[i];
    if (!keyword) continue;
    // The carriage return counts as a blank, since getline leaves it on lines that end in CR LF
    // and it would otherwise become part of the name.
    const size_t begin = line.find_first_not_of(" \t\r", 6);
    if (begin == std::string::npos) continue;
    const size_t end = line.find_first_of(" \t\r", begin);
    Library library;
    // Only the first word is taken: "mtllib a.mtl b.mtl" yields a.mtl.
    library.name = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    library.path = folder + library.name;
    struct stat st {};
    library.found = stat(library.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(library.path.c_str(), R_OK) == 0;
    libraries.push_back(std::move(library));
  }
  return libraries;
}

// Splits at line feeds and drops empty lines, so "a\n\nb\n" gives two entries, a and b. A last
// line without a line feed is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The order is fixed: the load comes first, the queries then read the model it left in the
// plug-in, and FreeOBJModel comes after the last of them. A failed load returns early, with the
// error text and the libraries but no counts.
Report Gather(const Plugin& plugin, const std::string& path) {
  Report report;
  report.file = path;
  Commands commands(plugin);

  const long peakBefore = PeakKilobytes();
  const auto start = std::chrono::steady_clock::now();
  const CallOutcome load = commands.call("LoadOBJFile", path);
  const auto stop = std::chrono::steady_clock::now();
  report.readMilliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  // Read before the library scan and the detail queries, whose own memory could otherwise raise
  // the peak and be charged to the load.
  report.peakKilobytes = PeakKilobytes();
  report.readKilobytes = report.peakKilobytes - peakBefore;
  report.loadResult = load.result;
  // The load leaves its error text in buffer1, which MakeCall has already copied out, so later
  // calls cannot overwrite it.
  if (load.result < 0) report.error = load.buffer1;
  // Done before the failure return, so that a report on a failed load still shows the libraries.
  report.libraries = ScanLibraries(path, report.librariesScanned);
  if (load.result < 0) return report;

  report.vertexCount = commands.call("GetOBJInfo", "vertexCount").result;
  report.faceCount = commands.call("GetOBJInfo", "faceCount").result;
  report.groupCount = commands.call("GetOBJInfo", "groupCount").result;
  report.smoothGroupCount = commands.call("GetOBJInfo", "smoothGroupCount").result;

  // The model's layout is that of this host's version of the plug-in.
  if (commands.call("Version", std::nullopt).result != kQOBJVersion) {
    report.noDetails = "the plug-in is not version 1.55";
  } else if (!ReadModelDetails(plugin.FindData("gOBJModel"), report.details)) {
    report.noDetails = "the plug-in exports no model";
  } else {
    report.hasDetails = true;
    report.warnings = Lines(report.details.warnings);
  }

  // Commands count positions from 1 and take them as a double, hence the double counter. The
  // details are indexed from 0, so group 1 pairs with groupFaces[0].
  for (double n = 1; n <= report.groupCount; ++n) {
    Group group;
    group.name = commands.call("GetOBJGroupInfo", "name", n).buffer1;
    group.vertexSpan = commands.call("GetOBJGroupInfo", "vertexCount", n).result;
    if (report.hasDetails && size_t(n) <= report.details.groupFaces.size()) {
      group.faces = report.details.groupFaces[size_t(n) - 1];
    }
    report.groups.push_back(std::move(group));
  }
  for (double n = 1; n <= report.smoothGroupCount; ++n) {
    SmoothingGroup group;
    group.number = commands.call("GetOBJSmoothGroupInfo", "value", n).result;
    const size_t i = size_t(n) - 1;
    // The smoothing group's number must agree as well as its position. If the command and the
    // details disagree about which group stands here, the face count stays unset instead of being
    // taken from another group.
    if (report.hasDetails && i < report.details.smoothingFaces.size() &&
        double(report.details.smoothingNumbers[i]) == group.number) {
      group.faces = report.details.smoothingFaces[i];
    }
    report.smoothingGroups.push_back(group);
  }
  commands.call("FreeOBJModel", std::nullopt);
  return report;
}

// How many entries of a list of `size` are shown.
size_t Shown(size_t size, const InfoOptions& options) {
  // A list of exactly kInfoListCut entries is shown whole, and PrintCut then adds nothing.
  return options.all ? size : std::min(size, kInfoListCut);
}

// Whole digits with no exponent, however large the count: 1234567890 stays as it is, where Number
// would write 1.23456789e+09.
std::string Count(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Nine significant digits tell any two floats apart: 0.1f prints as 0.100000001, while a whole
// value such as 8 prints as plain 8.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Control characters of a name as \xNN, so that a line stays a line.
std::string Printable(const std::string& s) {
  std::string out;
  // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 names, do not compare below 0x20 and
  // get escaped. A tab becomes \x09.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintCut(size_t size, const InfoOptions& options) {
  if (Shown(size, options) < size) std::printf("  ... %zu more\n", size - Shown(size, options));
}

// Prints the report section by section. The counts and lists need a successful load, the libraries
// need only a file that could be opened, and the materials and warnings need the model details.
void PrintText(const Report& r, const InfoOptions& options) {
  std::printf("file: %s\n", Printable(r.file).c_str());
  std::printf("LoadOBJFile: %s (%s)\n", Number(r.loadResult).c_str(), r.loadResult < 0 ? "failed" : "loaded");
  if (r.loadResult < 0) {
    const std::vector<std::string> lines = Lines(r.error);
    std::printf("error text (buffer1): %zu %s\n", lines.size(), lines.size() == 1 ? "line" : "lines");
    for (size_t i = 0; i < Shown(lines.size(), options); ++i) std::printf("  %s\n", Printable(lines[i]).c_str());
    PrintCut(lines.size(), options);
  }
  std::printf("read time: %.3f ms\n", r.readMilliseconds);
  std::printf("peak memory: %.1f MB (the process's peak resident size; %.1f MB more during the read)\n",
              double(r.peakKilobytes) / 1024, double(r.readKilobytes) / 1024);
  if (r.loadResult >= 0) {
    const ModelDetails& d = r.details;
    std::printf("vertices: %s\n", Count(r.vertexCount).c_str());
    // The model's exact count is compared with the command's float. With 16777217 vertices the
    // float says 16777216, and the extra line gives the true number.
    if (r.hasDetails && double(d.vertexCount) != r.vertexCount) {
      std::printf("  (%llu in the model: the command's float result cannot hold it)\n", (unsigned long long)d.vertexCount);
    }
    std::printf("faces: %s\n", Count(r.faceCount).c_str());
    if (r.hasDetails && double(d.faceCount) != r.faceCount) {
      std::printf("  (%llu in the model: the command's float result cannot hold it)\n", (unsigned long long)d.faceCount);
    }
    std::printf("groups: %s\n", Count(r.groupCount).c_str());
    std::printf("smoothing groups: %s\n", Count(r.smoothGroupCount).c_str());
    if (!r.hasDetails) {
      std::printf("model details: none (%s)\n", r.noDetails.c_str());
    } else if (d.hasBounds) {
      std::printf("bounding box: (%s, %s, %s) to (%s, %s, %s)\n", Number(d.min[0]).c_str(), Number(d.min[1]).c_str(),
                  Number(d.min[2]).c_str(), Number(d.max[0]).c_str(), Number(d.max[1]).c_str(),
                  Number(d.max[2]).c_str());
    } else {
      std::printf("bounding box: none\n");
    }
    // Stands outside the chain above, so it has to test hasDetails again; these vertices can exist
    // with or without a bounding box.
    if (r.hasDetails && d.nonFiniteVertices > 0) {
      std::printf("  (%s with a coordinate that is not finite, left out)\n",
                  Plural(d.nonFiniteVertices, "vertex", "vertices").c_str());
    }
    if (!r.groups.empty()) std::printf("groups (position, name, vertex span, faces):\n");
    for (size_t i = 0; i < Shown(r.groups.size(), options); ++i) {
      const Group& g = r.groups[i];
      std::printf("  %zu %s: vertex span %s", i + 1, Printable(g.name).c_str(), Count(g.vertexSpan).c_str());
      if (g.faces) std::printf(", %s", Plural(*g.faces, "face", "faces").c_str());
      std::printf("\n");
    }
    PrintCut(r.groups.size(), options);
    if (!r.smoothingGroups.empty()) std::printf("smoothing groups (position, number, faces):\n");
    for (size_t i = 0; i < Shown(r.smoothingGroups.size(), options); ++i) {
      const SmoothingGroup& s = r.smoothingGroups[i];
      std::printf("  %zu: s %s", i + 1, Count(s.number).c_str());
      if (s.faces) std::printf(", %s", Plural(*s.faces, "face", "faces").c_str());
      std::printf("\n");
    }
    PrintCut(r.smoothingGroups.size(), options);
    if (r.hasDetails) {
      std::printf("faces outside every smoothing group: %llu\n", (unsigned long long)d.facesOutsideSmoothing);
    }
  }
  if (r.librariesScanned) {
    std::printf("material libraries (named by the file's mtllib lines): %zu\n", r.libraries.size());
    for (size_t i = 0; i < Shown(r.libraries.size(), options); ++i) {
      const Library& l = r.libraries[i];
      std::printf("  %s: %s (%s)\n", Printable(l.name).c_str(), l.found ? "found" : "not found", Printable(l.path).c_str());
    }
    PrintCut(r.libraries.size(), options);
  }
  // No test of the load result is needed, because Gather sets hasDetails only after a successful
  // load.
  if (r.hasDetails) {
    std::printf("materials: %zu\n", r.details.materials.size());
    for (size_t i = 0; i < Shown(r.details.materials.size(), options); ++i) {
      std::printf("  %s\n", Printable(r.details.materials[i]).c_str());
    }
    PrintCut(r.details.materials.size(), options);
    std::printf("warnings of the read (the host is not given them): %zu\n", r.warnings.size());
    for (size_t i = 0; i < Shown(r.warnings.size(), options); ++i) std::printf("  %s\n", Printable(r.warnings[i]).c_str());
    PrintCut(r.warnings.size(), options);
  }
}

// The text with each byte that starts no well-formed UTF-8 sequence
// replaced by U+FFFD, so that any file's names give valid JSON. The
// library's own replacement would take a sequence cut short as one
// character; here each byte of it is one, as `info` has always written it.
std::string ValidUtf8(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    size_t length = 0;
    uint32_t code = 0;
    // Lead bytes outside these ranges leave the length at 0: 0x80 to 0xbf only continue a
    // sequence, 0xc0 and 0xc1 could only start overlong ones, and from 0xf5 up the code would pass
    // U+10FFFF. The masks keep the lead byte's payload bits.
    if (c >= 0xc2 && c <= 0xdf) length = 2, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) length = 3, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) length = 4, code = c & 0x07;
    for (size_t k = 1; k < length; ++k) {
      // Past the end of the text a zero stands in; it is no continuation byte, so a sequence cut
      // off by the end is rejected without reading beyond it.
      const unsigned char next = i + k < s.size() ? (unsigned char)s[i + k] : 0;
      if ((next & 0xc0) != 0x80) {
        length = 0;
        break;
      }
      // Each continuation byte adds six bits: for c3 a9 the code goes from 0x03 to (0x03 << 6) |
      // 0x29, which is 0xe9.
      code = (code << 6) | (next & 0x3f);
    }
    // A code that a shorter sequence could hold is not well formed: e0 80 af decodes to 0x2f,
    // below 0x800. Two-byte forms need no test, as their lead bytes start at 0xc2.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // Catches f4 90 80 80, which decodes to 0x110000, and the surrogates, such as ed a0 80 for
    // 0xd800.
    const bool outside = code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff);
    if (length == 0 || overlong || outside) {
      out += "\xef\xbf\xbd";
      // Moves on by one byte only, so the bytes after a bad lead are judged afresh: e2 82 41 gives
      // two replacement characters and then "A".
      ++i;
      continue;
    }
    out.append(s, i, length);
    i += length;
  }
  return out;
}

Json Text(const std::string& s) { return ValidUtf8(s); }

// dump() writes a document on one line or every value on a line of its
// own; `info` has each field on a line with its lists and records inline,
// so that a group stays one line for grep. Floats, the commands' results,
// get the nine digits that write a float exactly, as in the text report,
// where dump() would write a double's seventeen. Strings and whole numbers
// are the library's; every string is valid UTF-8 already, and its replace
// handler only keeps a slip from throwing.
void Write(const Json& value, std::string& out) {
  // Calls itself for each element, so nested lists and records of any depth end up on the same
  // line.
  if (value.is_object() || value.is_array()) {
    out += value.is_object() ? '{' : '[';
    for (auto item = value.begin(); item != value.end(); ++item) {
      if (item != value.begin()) out += ", ";
      if (value.is_object()) out += Json(item.key()).dump() + ": ";
      Write(item.value(), out);
    }
    out += value.is_object() ? '}' : ']';
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    // JSON has no way to write infinity or NaN, so such a value becomes null.
    out += std::isfinite(number) ? Number(number) : "null";
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// The first entries of a list, as many as are shown.
template <typename T, typename Make>
Json List(const std::vector<T>& items, const InfoOptions& options, Make make) {
  // Starts as an array explicitly, because a default Json value is null and an empty list has to
  // print as [].
  Json list = Json::array();
  for (size_t i = 0; i < Shown(items.size(), options); ++i) list.push_back(make(i, items[i]));
  return list;
}

// Builds the fields in the order they are printed. Some keys appear only when their part of the
// report exists, so a reader should look at "loaded" and "modelDetails" before expecting the rest.
Json Document(const Report& r, const InfoOptions& options) {
  const ModelDetails& d = r.details;
  auto notShown = [&](size_t size) { return size - Shown(size, options); };
  auto text = [](size_t, const std::string& s) { return Text(s); };
  // An unknown face count becomes null, which keeps it apart from a group with 0 faces.
  auto count = [](const std::optional<uint64_t>& n) { return n ? Json(*n) : Json(); };
  Json out = Json::object();
  out["file"] = Text(r.file);
  out["loadResult"] = r.loadResult;
  out["loaded"] = r.loadResult >= 0;
  // The key is there either way, with null after a successful load.
  out["error"] = r.loadResult < 0 ? Text(r.error) : Json();
  out["readTimeMs"] = r.readMilliseconds;
  out["peakMemoryKB"] = r.peakKilobytes;
  out["readMemoryKB"] = r.readKilobytes;
  if (r.loadResult >= 0) {
    out["vertexCount"] = r.vertexCount;
    out["faceCount"] = r.faceCount;
    out["groupCount"] = r.groupCount;
    out["smoothGroupCount"] = r.smoothGroupCount;
    out["groups"] = List(r.groups, options, [&](size_t i, const Group& g) {
      return Json{{"position", i + 1}, {"name", Text(g.name)}, {"vertexSpan", g.vertexSpan},
                  {"faceCount", count(g.faces)}};
    });
    out["groupsNotShown"] = notShown(r.groups.size());
    out["smoothingGroups"] = List(r.smoothingGroups, options, [&](size_t i, const SmoothingGroup& s) {
      return Json{{"position", i + 1}, {"number", s.number}, {"faceCount", count(s.faces)}};
    });
    out["smoothingGroupsNotShown"] = notShown(r.smoothingGroups.size());
  }
  if (r.librariesScanned) {
    out["materialLibraries"] = List(r.libraries, options, [](size_t, const Library& l) {
      return Json{{"name", Text(l.name)}, {"path", Text(l.path)}, {"found", l.found}};
    });
    out["materialLibrariesNotShown"] = notShown(r.libraries.size());
  }
  if (r.loadResult >= 0) out["modelDetails"] = r.hasDetails;
  if (r.loadResult >= 0 && !r.hasDetails) out["noModelDetails"] = Text(r.noDetails);
  if (r.hasDetails) {
    out["modelVertexCount"] = d.vertexCount;
    out["modelFaceCount"] = d.faceCount;
    out["boundingBox"] = d.hasBounds ? Json{{"min", {d.min[0], d.min[1], d.min[2]}},
                                            {"max", {d.max[0], d.max[1], d.max[2]}}}
                                     : Json();
    out["nonFiniteVertices"] = d.nonFiniteVertices;
    out["facesOutsideSmoothingGroups"] = d.facesOutsideSmoothing;
    out["materials"] = List(d.materials, options, text);
    out["materialsNotShown"] = notShown(d.materials.size());
    out["warnings"] = List(r.warnings, options, text);
    out["warningsNotShown"] = notShown(r.warnings.size());
  }
  return out;
}

// Lays out only the outermost level, one field to a line, and leaves each field's value to Write.
// The separator goes in front of a field, so no comma follows the last one.
void PrintJson(const Report& r, const InfoOptions& options) {
  const Json report = Document(r, options);
  std::string out = "{";
  for (auto field = report.begin(); field != report.end(); ++field) {
    out += field == report.begin() ? "\n  " : ",\n  ";
    out += Json(field.key()).dump() + ": ";
    Write(field.value(), out);
  }
  std::printf("%s\n}\n", out.c_str());
}

}  // namespace

// Options may stand before or after the file, and exactly one file is required. On false the path
// is untouched, but options already met have been set.
bool ParseInfoArguments(const std::vector<std::string>& words, std::string& path, InfoOptions& options) {
  std::vector<std::string> files;
  for (const std::string& word : words) {
    if (word == "--json") {
      options.json = true;
    } else if (word == "--all") {
      options.all = true;
    } else if (word.rfind("--", 0) == 0) {
      // Any other word starting with two dashes is refused, so a file with such a name has to be
      // given as "./--name.obj". A word with a single dash counts as a file.
      return false;
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 1) return false;
  path = files[0];
  return true;
}

// Tests every command the report uses before anything is loaded, so a plug-in lacking one gets a
// message and kInfoUnknownCommand and no report. Otherwise the report is printed even for a failed
// load, and the result is 1 for that and 0 for success.
int RunInfo(const Plugin& plugin, const std::string& path, const InfoOptions& options) {
  for (const char* name : {"Version", "LoadOBJFile", "FreeOBJModel", "GetOBJInfo", "GetOBJGroupInfo",
                           "GetOBJSmoothGroupInfo"}) {
    if (plugin.Find(name) == nullptr) {
      std::fprintf(stderr, "unknown command: %s\n", name);
      return kInfoUnknownCommand;
    }
  }
  const Report report = Gather(plugin, path);
  if (options.json) {
    PrintJson(report, options);
  } else {
    PrintText(report, options);
  }
  return report.loadResult < 0 ? 1 : 0;
}

}  // namespace kelvra
