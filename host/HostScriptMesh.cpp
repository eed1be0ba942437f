// The `@mesh` lines of a script: each one a verb on the stand-in host's
// mesh, printed as it runs, as a call line is.
#include "host/HostScriptMesh.h"

#include <charconv>
#include <cstdio>

#include "host/HostData.h"

namespace kelvra {

// A verb is matched together with the word count, so a known verb with too many or too few words
// falls through to the usage message at the end. kBadLine means the line could not be carried out;
// kFailed is kept for an expect line that ran but found another list.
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
    // Reached after a successful load, so a failed one leaves the host's slot as it was.
    host.slots[kCurrentMeshSlot] = mesh.record();
    std::printf("@mesh load %s -> %zu vertices, %zu faces, %zu groups\n", words[2].c_str(), mesh.vertexCount(),
                mesh.faceCount(), mesh.groupNames().size());
    return DirectiveResult::kOk;
  }
  if (verb == "unload" && n == 2) {
    // Only the host's slot is emptied. needsMesh asks the mesh itself, so expect and svg still see
    // it after an unload.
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
      auto [ptr, ec] = std::from_chars(words[3].data(), words[3].data() + words[3].size(), value);
      // from_chars stops at the first character it cannot use, so the ptr test is what rejects
      // "12x"; "300" parses but does not fit a mask byte.
      if (ec != std::errc() || ptr != words[3].data() + words[3].size() || value < 0 || value > 255) {
        message = "@mesh expect mask: not a mask value: " + words[3];
        return DirectiveResult::kBadLine;
      }
      actual = mesh.VerticesWithMask(uint8_t(value));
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
    // Printed before the comparison, so the output shows the actual list even when the line fails.
    std::printf("@mesh expect %s: \"%s\"\n", what.c_str(), actual.c_str());
    // The texts are compared as they stand: with vertices 4 to 7 marked, "4 5 6 7" matches and "7
    // 6 5 4" does not.
    if (actual != wanted) {
      message = "expected " + what + " \"" + wanted + "\", got \"" + actual + "\"";
      return DirectiveResult::kFailed;
    }
    return DirectiveResult::kOk;
  }
  message = "@mesh: load FILE, unload, clear, report, svg FILE [--view V], expect mask VALUE LIST, expect creased LIST";
  return DirectiveResult::kBadLine;
}

}  // namespace kelvra
