// Host mesh records the library must refuse: missing arrays, storage
// descriptors or storage, wrong element sizes, counts that do not match.
// Every block of the record is fenced by guard bytes, and a refusal must
// leave every byte of it as it was.
#include <gtest/gtest.h>

#include <string>

#include "CommandCall.h"
#include "TempDir.h"
#include "commands/Mesh3DUtils.h"
#include "commands/QOBJRev01.h"
#include "fuzz/GuardedHostMesh.h"

using qobj::robust::ArraySpec;
using qobj::robust::GuardedHostMesh;
using qobj::test::TempDir;
namespace m = host_layout::mesh;

namespace {

// Two quads sharing an edge, the first in group "left" and smoothing
// group 1, the second in "right" and smoothing group 2; six positions.
constexpr const char* kModel =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
    "g left\ns 1\nf 1 2 5 4\ng right\ns 2\nf 2 3 6 5\n";
// Both must agree with the v and f lines of kModel. The count cases below are built as one more or
// one fewer than these, so a changed model with stale values here would make even the whole record
// a mismatch.
constexpr int32_t kVertices = 6, kFaces = 2;

// Sets only the count and the element size. The present, withMem and withData flags keep their
// ArraySpec defaults, and the cases clear them one at a time.
ArraySpec Good(int32_t count, int32_t elementSize) {
  ArraySpec spec;
  spec.count = count;
  spec.elementSize = elementSize;
  return spec;
}

// The default members describe a whole record for kModel: six 8-byte vertex elements, two 4-byte
// creases and two 16-byte name slots. MeshCase{"whole"} is therefore a record the commands accept,
// and every refusal is a departure from it.
struct MeshCase {
  const char* name;
  ArraySpec vertices = Good(kVertices, 8);
  ArraySpec creases = Good(kFaces, 4);
  ArraySpec names = Good(2, 16);
};

// Starts from a whole record and applies one change, so a refusal can be put down to that change
// alone. The parameter is a plain function pointer, so the lambdas passed here cannot capture
// anything.
MeshCase With(const char* name, void (*change)(MeshCase&)) {
  MeshCase c;
  c.name = name;
  change(c);
  return c;
}

struct Call {
  const char* name;
  QOBJCommand command;
  const char* keyword;
  double value;
};

const Call kMaskGroup{"SetMesh3DFromOBJGroup mask", SetMesh3DFromOBJGroup, "mask", 1};
const Call kCreaseGroup{"SetMesh3DFromOBJGroup crease", SetMesh3DFromOBJGroup, "crease", 1};
const Call kMaskSmooth{"SetMesh3DFromOBJSmoothGroup mask", SetMesh3DFromOBJSmoothGroup, "mask", 2};
const Call kCreaseSmooth{"SetMesh3DFromOBJSmoothGroup crease", SetMesh3DFromOBJSmoothGroup, "crease", 2};
const Call kSmoothAll{"SetMesh3DInfo smoothAll", SetMesh3DInfo, "smoothAll", 0};
// Value 1 selects the second name, "right". That is why a record with a single name slot is
// refused for this call.
const Call kGroupName{"GetMesh3DInfo groupName", GetMesh3DInfo, "groupName", 1};
const Call kGroupCount{"GetMesh3DInfo groupCount", GetMesh3DInfo, "groupCount", 0};

// One row of the table: a damaged record, the command run on it and the exact result expected. The
// results are small whole numbers, which a float holds exactly, so they can be compared with
// EXPECT_EQ.
struct Refusal {
  MeshCase mesh;
  Call call;
  float result;
};

// The result tells the kinds of refusal apart. Missing vertexAttribs or a vertex count that does
// not match gives -3, also for a crease command; vertex storage or an element size that cannot be
// used gives -1. The crease and name rows all expect -1. A new row should damage one array only,
// or it no longer shows which check refused.
const Refusal kRefusals[] = {
    // Vertex attributes.
    {With("no vertexAttribs", [](MeshCase& c) { c.vertices.present = false; }), kMaskGroup, -3},
    {With("no vertexAttribs", [](MeshCase& c) { c.vertices.present = false; }), kCreaseGroup, -3},
    {With("vertexAttribs without mem", [](MeshCase& c) { c.vertices.withMem = false; }), kMaskGroup, -1},
    {With("vertexAttribs without mem", [](MeshCase& c) { c.vertices.withMem = false; }), kMaskSmooth, -1},
    {With("vertexAttribs without data", [](MeshCase& c) { c.vertices.withData = false; }), kMaskGroup, -1},
    {With("vertexAttribs of 4-byte elements", [](MeshCase& c) { c.vertices.elementSize = 4; }), kMaskGroup, -1},
    {With("vertexAttribs of 4-byte elements", [](MeshCase& c) { c.vertices.elementSize = 4; }), kMaskSmooth, -1},
    {With("vertexAttribs of 0-byte elements", [](MeshCase& c) { c.vertices.elementSize = 0; }), kMaskGroup, -1},
    {With("vertexAttribs of -8-byte elements", [](MeshCase& c) { c.vertices.elementSize = -8; }), kMaskGroup, -1},
    {With("one vertex more", [](MeshCase& c) { c.vertices.count = kVertices + 1; }), kMaskGroup, -3},
    {With("one vertex less", [](MeshCase& c) { c.vertices.count = kVertices - 1; }), kCreaseSmooth, -3},
    {With("a negative vertex count", [](MeshCase& c) { c.vertices.count = -kVertices; }), kMaskGroup, -3},
    // Face creases.
    {With("no faceCreases", [](MeshCase& c) { c.creases.present = false; }), kCreaseGroup, -1},
    {With("no faceCreases", [](MeshCase& c) { c.creases.present = false; }), kSmoothAll, -1},
    {With("faceCreases without mem", [](MeshCase& c) { c.creases.withMem = false; }), kCreaseGroup, -1},
    {With("faceCreases without mem", [](MeshCase& c) { c.creases.withMem = false; }), kSmoothAll, -1},
    {With("faceCreases without data", [](MeshCase& c) { c.creases.withData = false; }), kCreaseSmooth, -1},
    {With("faceCreases without data", [](MeshCase& c) { c.creases.withData = false; }), kSmoothAll, -1},
    {With("faceCreases of 8-byte elements", [](MeshCase& c) { c.creases.elementSize = 8; }), kCreaseGroup, -1},
    {With("faceCreases of 2-byte elements", [](MeshCase& c) { c.creases.elementSize = 2; }), kSmoothAll, -1},
    {With("one face more", [](MeshCase& c) { c.creases.count = kFaces + 1; }), kCreaseGroup, -1},
    {With("one face less", [](MeshCase& c) { c.creases.count = kFaces - 1; }), kCreaseSmooth, -1},
    {With("a negative face count", [](MeshCase& c) { c.creases.count = -1; }), kSmoothAll, -1},
    // Group names.
    {With("no meshGroupNames", [](MeshCase& c) { c.names.present = false; }), kGroupName, -1},
    {With("no meshGroupNames", [](MeshCase& c) { c.names.present = false; }), kGroupCount, -1},
    {With("meshGroupNames without mem", [](MeshCase& c) { c.names.withMem = false; }), kGroupName, -1},
    {With("meshGroupNames without data", [](MeshCase& c) { c.names.withData = false; }), kGroupName, -1},
    {With("meshGroupNames of 0-byte slots", [](MeshCase& c) { c.names.elementSize = 0; }), kGroupName, -1},
    {With("meshGroupNames of one name", [](MeshCase& c) { c.names.count = 1; }), kGroupName, -1},
    {With("a negative name count", [](MeshCase& c) { c.names.count = -2; }), kGroupCount, -1},
};

class HostRecordTest : public ::testing::Test {
 protected:
  // The commands under test work on the model loaded here. If the load fails, the fatal assertion
  // makes gtest skip the test body but still run TearDown.
  void SetUp() override {
    const std::string path = dir_.write("two_quads.obj", kModel);
    ASSERT_EQ(qobj::test::CallCommand(LoadOBJFile, path.c_str()), 2);
  }
  // The loaded model is not owned by the fixture, so it has to be freed here or it would carry
  // over into the next test.
  void TearDown() override { qobj::test::CallCommand(FreeOBJModel); }

  static void Build(GuardedHostMesh& host, const MeshCase& c) {
    host.setArray(m::kVertexAttribs, c.vertices);
    host.setArray(m::kFaceCreases, c.creases);
    // Two slots of 16 bytes, matching the default names spec. The zero fill ends each name and
    // pads its slot.
    std::string slots(32, '\0');
    // Each replaced length equals the length of the new text (4 for "left", 5 for "right"), so the
    // string stays 32 bytes long and the second name stays at offset 16.
    slots.replace(0, 4, "left");
    slots.replace(16, 5, "right");
    host.setArray(m::kMeshGroupNames, c.names, slots);
  }
  static float Invoke(const Call& call, char** hostData, char* buffer = nullptr, int size = 0) {
    return qobj::test::CallCommand(call.command, call.keyword, call.value, buffer, size, hostData);
  }

  TempDir dir_;
};

TEST_F(HostRecordTest, RefusalsWriteNothing) {
  for (const Refusal& r : kRefusals) {
    // Several rows share a mesh name, so the trace adds the command to identify the failing row.
    SCOPED_TRACE(std::string(r.mesh.name) + ", " + r.call.name);
    GuardedHostMesh host;
    Build(host, r.mesh);
    // The snapshot must come after Build and before the call: it is the state that Check compares
    // with. Check returns an empty string when nothing is wrong, and otherwise its text shows up
    // in the failure.
    host.Snapshot();
    // Room for "right" and its terminator (6 of 8 bytes), so a refused name call cannot be blamed
    // on a short buffer.
    char name[8] = {};
    EXPECT_EQ(Invoke(r.call, host.hostData(), name, sizeof name), r.result);
    EXPECT_EQ(host.Check(false), "");
  }
}

TEST_F(HostRecordTest, NoMeshOrNoHostDataIsRefusedByEveryCommand) {
  const Call calls[] = {kMaskGroup, kCreaseGroup, kMaskSmooth, kCreaseSmooth, kSmoothAll, kGroupName, kGroupCount,
                        {"SetMesh3DInfo maskValue", SetMesh3DInfo, "maskValue", 3},
                        {"SetMesh3DInfo importScaleX", SetMesh3DInfo, "importScaleX", 2},
                        {"GetMesh3DInfo importOffsetZ", GetMesh3DInfo, "importOffsetZ", 0}};
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    GuardedHostMesh host;
    Build(host, MeshCase{"whole"});
    // Done before the snapshot, so that removing the mesh counts as part of the starting state and
    // not as a write by the command.
    host.setCurrentMesh(false);
    host.Snapshot();
    char name[8] = {};
    EXPECT_EQ(Invoke(call, host.hostData(), name, sizeof name), -1);
    // The second call passes no host data at all. The check after it covers the record for both
    // calls.
    EXPECT_EQ(Invoke(call, nullptr, name, sizeof name), -1);
    EXPECT_EQ(host.Check(false), "");
  }
}

// The same calls on a whole record succeed and write only what they may.
TEST_F(HostRecordTest, WholeRecordIsWrittenOnlyWhereAllowed) {
  const Call calls[] = {kMaskGroup, kCreaseGroup, kMaskSmooth, kCreaseSmooth, kSmoothAll};
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    GuardedHostMesh host;
    Build(host, MeshCase{"whole"});
    host.Snapshot();
    // Any result from 0 up counts as success here; what matters is the check with true, which
    // allows the permitted writes that the refusal tests forbid.
    EXPECT_GE(Invoke(call, host.hostData()), 0);
    EXPECT_EQ(host.Check(true), "");
  }
}

// A name longer than the caller's buffer is cut to it; nothing is written
// past buffer1Size.
TEST_F(HostRecordTest, GroupNameStopsAtTheBufferSize) {
  GuardedHostMesh host;
  Build(host, MeshCase{"whole"});
  // "right" needs 6 bytes with its terminator. Size 1 leaves room for the terminator only, 2 gives
  // "r", 5 gives "righ", 6 is an exact fit and 16 leaves space over.
  for (int size : {1, 2, 5, 6, 16}) {
    SCOPED_TRACE("buffer1Size " + std::to_string(size));
    // The last 16 characters lie beyond the size given to the command and act as a fence: a write
    // past the end would replace a '#'.
    std::string buffer(size + 16, '#');
    EXPECT_EQ(Invoke(kGroupName, host.hostData(), buffer.data(), size), 0);
    // One byte is kept for the terminator. substr stops at the end of the name, so size 16 asks
    // for 15 characters and still gives "right".
    const std::string expected = std::string("right").substr(0, size_t(size - 1));
    // Reading through c_str stops at the first zero byte, so a missing terminator would bring '#'
    // characters into the comparison.
    EXPECT_EQ(std::string(buffer.c_str()), expected);
    EXPECT_EQ(buffer.substr(size_t(size)), std::string(16, '#'));
  }
}

}  // namespace
