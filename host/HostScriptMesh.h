// The `@mesh` lines of a script, which give the stand-in host a current
// mesh built from an OBJ file and look at what the mesh commands left in it.
#pragma once

#include <string>
#include <vector>

#include "host/HostMesh.h"

namespace kelvra {

struct HostData;

// One "@mesh ..." line of a script:
//   @mesh load FILE                  build the mesh from an OBJ file and make it current
//   @mesh unload                     leave the host without a current mesh
//   @mesh clear                      set every mask and crease byte to 0
//   @mesh report                     print the mask values and creased edges
//   @mesh svg FILE [--view V]        draw the mesh (V: xy, xz, yz or iso)
//   @mesh expect mask VALUE LIST     the vertices whose mask byte is VALUE are LIST
//   @mesh expect creased LIST        the creased face edges are LIST ("face.edge" pairs)
enum class DirectiveResult { kOk, kFailed, kBadLine };
DirectiveResult RunMeshDirective(HostMesh& mesh, HostData& host, const std::vector<std::string>& words,
                                 std::string& message);

}  // namespace kelvra
