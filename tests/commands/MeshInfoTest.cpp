/*
 * Checks the keyword commands that read and change a mesh record owned by the host program,
 * together with the functions and field offsets beneath them. HostMeshBuilder makes a record in
 * memory, Set and Get send a keyword and a value through the command call, and the tests then look
 * at the result and at the record's bytes. Refusals return -1 and must leave the data alone. The
 * default mask value is a global outside the record, so tests that check it give it a known value
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "CommandCall.h"
#include "HostRecordBuilder.h"
#include "commands/Mesh3DUtils.h"
#include "commands/Mesh3DUtils_internal.h"

namespace {

using qobj::test::CallCommand;
using qobj::test::HostMeshBuilder;
using qobj::test::HostOffset;
namespace host32 = qobj::test::host32;
namespace layout = host_layout;

// Passes no text buffer, since the set keywords take just a number. The result is the command's
// own: 0 for a stored value, a face count for "smoothAll", -1 for a refusal.
float Set(HostMeshBuilder& host, const char* keyword, double value) {
  return CallCommand(SetMesh3DInfo, keyword, value, nullptr, 0, host.hostData());
}
// The value matters for "groupName", where it is the position; the tests of other keywords leave
// it at 0.
float Get(HostMeshBuilder& host, const char* keyword, double value = 0, char* buffer1 = nullptr,
          int buffer1Size = 0) {
  return CallCommand(GetMesh3DInfo, keyword, value, buffer1, buffer1Size, host.hostData());
}

// The host32 offsets describe the 32-bit record, and HostOffset turns each into the offset for the
// pointer size of this build. The library's constants must agree with it field by field.
TEST(HostLayout, OffsetsAreTheHostTableOnThisBuild) {
  struct Row {
    const char* field;
    size_t library;
    size_t host32;
  };
  const Row rows[] = {
      {"current mesh slot", layout::host_data::kCurrentMesh, host32::kCurrentMeshSlot},
      {"pointData", layout::mesh::kPointData, host32::kPointData},
      {"vertexAttribs", layout::mesh::kVertexAttribs, host32::kVertexAttribs},
      {"meshGroupNames", layout::mesh::kMeshGroupNames, host32::kMeshGroupNames},
      {"subdivData", layout::mesh::kSubdivData, host32::kSubdivData},
      {"faceCreases", layout::mesh::kFaceCreases, host32::kFaceCreases},
      {"pointData2", layout::mesh::kPointData2, host32::kPointData2},
      {"attribData2", layout::mesh::kAttribData2, host32::kAttribData2},
      {"importScaleX", layout::mesh::kImportScaleX, host32::kImportScaleX},
      {"importScaleY", layout::mesh::kImportScaleY, host32::kImportScaleY},
      {"importScaleZ", layout::mesh::kImportScaleZ, host32::kImportScaleZ},
      {"importOffsetX", layout::mesh::kImportOffsetX, host32::kImportOffsetX},
      {"importOffsetY", layout::mesh::kImportOffsetY, host32::kImportOffsetY},
      {"importOffsetZ", layout::mesh::kImportOffsetZ, host32::kImportOffsetZ},
      {"AMeshArray::mem", layout::mesh_array::kMem, host32::kArrayMem},
      {"AMeshArray::count", layout::mesh_array::kCount, host32::kArrayCount},
      {"AMeshArray::elementSize", layout::mesh_array::kElementSize, host32::kArrayElementSize},
      {"AMem::flags", layout::mem::kFlags, host32::kMemFlags},
      {"AMem::data", layout::mem::kData, host32::kMemData},
      {"AMem::state", layout::mem::kState, host32::kMemState},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(row.library, HostOffset(row.host32));
  }
  // Fields keep their widths; only the place of each field moves.
  EXPECT_EQ(layout::mesh::kSize, HostOffset(host32::kImportOffsetZ) + 4);
  EXPECT_EQ(layout::mesh_array::kSize, HostOffset(host32::kArrayElementSize) + 4);
  EXPECT_EQ(layout::mem::kSize, HostOffset(host32::kMemState) + 2);
  // Literal offsets back up the table, so a mistake shared by HostOffset and the library's
  // constants would still show. With 8-byte pointers both are doubled: 112 becomes 224 and 74
  // becomes 148.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(layout::mesh::kVertexAttribs, 112u);
    EXPECT_EQ(layout::mem::kState, 74u);
  } else {
    EXPECT_EQ(layout::mesh::kVertexAttribs, 224u);
    EXPECT_EQ(layout::mem::kState, 148u);
  }
}

TEST(AMem, AvailableOnlyWithStateZeroAndBitThreeClear) {
  struct Case {
    uint8_t flags;
    int16_t state;
    bool available;
  };
  // 0xF7 sets each bit except 0x08 and still counts as available, so the other flag bits have no
  // say. A state of 1 or -1 blocks access even with the flags clear.
  const Case cases[] = {{0x00, 0, true},  {0x08, 0, false}, {0xF7, 0, true},  {0xFF, 0, false},
                        {0x00, 1, false}, {0x00, -1, false}, {0x01, 0, true}, {0x08, 256, false}};
  HostMeshBuilder host;
  const auto array = host.addArray(host32::kVertexAttribs, 1, 8);
  // The pointer is taken once; the flag and state changes in the loop are made in the record it
  // points to, so each call must read them anew.
  const AMem* mem = host.as<AMash3D>()->vertexAttribs()->mem();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << int(c.flags) << " state " << c.state);
    array.setMemFlags(c.flags);
    array.setMemState(c.state);
    EXPECT_EQ(mem->IsAvailable(), c.available);
  }
}

// No mesh and a mesh without the array both count as 0, not as an error.
TEST(Mesh3DGetVertexAttribCount, CountOfTheAttributeArray) {
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(nullptr), 0);
  HostMeshBuilder host;
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(host.as<AMash3D>()), 0);
  host.addArray(host32::kVertexAttribs, 37, 8);
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(host.as<AMash3D>()), 37);
}

TEST(Mesh3DClearAllCreasing, ClearsByteTwoOfEveryFaceOnly) {
  HostMeshBuilder host;
  const auto creases = host.addArray(host32::kFaceCreases, 10, 4);
  // Copied before the call, so that the other three bytes of each face can be compared with their
  // old values. Face 3, byte 1 is at 3 * 4 + 1 = 13.
  const auto before = creases.snapshot();
  EXPECT_EQ(Mesh3D_ClearAllCreasing(host.as<AMash3DDXF>()), 10);
  for (size_t f = 0; f < 10; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(creases.byte(f, 2, 4), 0);
    for (size_t b : {0, 1, 3}) EXPECT_EQ(creases.byte(f, b, 4), before[f * 4 + b]);
  }
  // The keyword reaches the same clearing. It still returns 10 though the bytes are already 0,
  // because the result counts faces and not changes.
  EXPECT_EQ(Set(host, "smoothAll", 0), 10);
}

TEST(Mesh3DClearAllCreasing, RefusesBadRecordsWithoutWriting) {
  struct Case {
    const char* what;
    // Damages one part of an otherwise valid record. The lambdas below capture nothing, so they
    // convert to this plain function pointer.
    void (*spoil)(HostMeshBuilder&, const HostMeshBuilder::Array&);
  };
  const Case cases[] = {
      {"no face crease array", [](HostMeshBuilder& h, const HostMeshBuilder::Array&) {
         // Clears the pointer in the mesh record, as if the mesh never had the array.
         qobj::test::Poke<void*>(h.mesh(), HostOffset(host32::kFaceCreases), nullptr);
       }},
      {"no storage descriptor", [](HostMeshBuilder&, const HostMeshBuilder::Array& a) { a.dropMem(); }},
      {"no storage", [](HostMeshBuilder&, const HostMeshBuilder::Array& a) { a.dropData(); }},
      {"8-byte elements", [](HostMeshBuilder&, const HostMeshBuilder::Array& a) { a.setElementSize(8); }},
      {"2-byte elements", [](HostMeshBuilder&, const HostMeshBuilder::Array& a) { a.setElementSize(2); }},
      {"negative count", [](HostMeshBuilder&, const HostMeshBuilder::Array& a) { a.setCount(-3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new record, since the damage is not undone.
    HostMeshBuilder host;
    const auto creases = host.addArray(host32::kFaceCreases, 6, 4);
    const auto before = creases.snapshot();
    c.spoil(host, creases);
    EXPECT_EQ(Mesh3D_ClearAllCreasing(host.as<AMash3DDXF>()), -1);
    EXPECT_EQ(Set(host, "smoothAll", 0), -1);
    // The bytes are compared even where the record no longer leads to them, so a write made before
    // the refusal would show.
    EXPECT_EQ(creases.snapshot(), before);
  }
  EXPECT_EQ(Mesh3D_ClearAllCreasing(nullptr), -1);
  // An array of no faces is valid and gives 0, which keeps it apart from the -1 of a bad record.
  HostMeshBuilder empty;
  empty.addArray(host32::kFaceCreases, 0, 4);
  EXPECT_EQ(Set(empty, "smoothAll", 0), 0);
}

// The fraction is cut toward zero first, then the low byte is kept: 300 becomes 300 - 256 = 44,
// -1.5 becomes -1 and then 255, and -0.5 becomes 0. Values beyond the 32-bit signed range and NaN
// store 0, so 2147483647 gives 255 but 2147483648 gives 0.
TEST(SetMesh3DInfo, MaskValueTakesTheLowByteOfTheTruncatedValue) {
  struct Case {
    double value;
    uint8_t stored;
  };
  const Case cases[] = {{2.9, 2},      {300, 44},     {-1, 255},      {3e9, 0},   {-3e9, 0},
                        {255.9, 255},  {256, 0},      {-0.5, 0},      {-1.5, 255}, {2147483647.0, 255},
                        {2147483648.0, 0}, {-2147483648.0, 0}, {std::nan(""), 0}, {1e300, 0}};
  HostMeshBuilder host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // No case expects 99, so a call that stores nothing cannot pass for one that stores 0.
    qobj::mesh::sDefaultMaskValue = 99;
    EXPECT_EQ(Set(host, "maskValue", c.value), 0);
    EXPECT_EQ(qobj::mesh::sDefaultMaskValue, c.stored);
  }
}

// The mask value is not part of the mesh, yet the command checks for a current mesh and a keyword
// before it stores anything. The three refusals are a cleared mesh slot, no host data, and a null
// keyword with a good mesh.
TEST(SetMesh3DInfo, NeedsAMeshAndATextEvenForTheMaskValue) {
  HostMeshBuilder host;
  qobj::mesh::sDefaultMaskValue = 7;
  host.clearCurrentMesh();
  EXPECT_EQ(Set(host, "maskValue", 3), -1);
  EXPECT_EQ(qobj::mesh::sDefaultMaskValue, 7);
  EXPECT_EQ(CallCommand(SetMesh3DInfo, "maskValue", 3), -1);
  EXPECT_EQ(qobj::mesh::sDefaultMaskValue, 7);
  HostMeshBuilder withMesh;
  EXPECT_EQ(CallCommand(SetMesh3DInfo, nullptr, 3, nullptr, 0, withMesh.hostData()), -1);
  EXPECT_EQ(qobj::mesh::sDefaultMaskValue, 7);
}

TEST(SetMesh3DInfo, KeywordsMatchWholeTextOnly) {
  HostMeshBuilder host;
  qobj::mesh::sDefaultMaskValue = 7;
  // Covers a trailing space, different case, a mere prefix and the empty text. "groupCount" is a
  // valid keyword for reading but not for setting.
  for (const char* keyword : {"maskValue ", "MaskValue", "mask", "", "importscaleX", "importScaleX ", "smoothall",
                              "groupCount"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(Set(host, keyword, 3), -1);
  }
  EXPECT_EQ(qobj::mesh::sDefaultMaskValue, 7);
  // A new record starts with zeros here, so the first and last import fields show whether a near
  // match such as "importscaleX" was taken after all.
  for (size_t offset : {host32::kImportScaleX, host32::kImportOffsetZ}) EXPECT_EQ(host.importValue(offset), 0.0f);
}

// Pairs a keyword with its field's place in the 32-bit record, which importValue and
// setImportValue take as their offset.
struct ImportKeyword {
  const char* keyword;
  size_t offset32;
};
constexpr ImportKeyword kImportKeywords[] = {
    {"importScaleX", host32::kImportScaleX},   {"importScaleY", host32::kImportScaleY},
    {"importScaleZ", host32::kImportScaleZ},   {"importOffsetX", host32::kImportOffsetX},
    {"importOffsetY", host32::kImportOffsetY}, {"importOffsetZ", host32::kImportOffsetZ},
};

// Values are narrowed from double to float without a range check: 1e300 is stored as infinity and
// 1e-300 as 0, and both calls still return 0.
TEST(SetMesh3DInfo, ImportFieldsTakeTheValueAsAFloatInTheirOwnField) {
  struct Case {
    double value;
    float stored;
  };
  const Case cases[] = {{1.5, 1.5f},
                        {0.1, 0.1f},
                        {-2.25, -2.25f},
                        {1e300, std::numeric_limits<float>::infinity()},
                        {-1e300, -std::numeric_limits<float>::infinity()},
                        {1e-300, 0.0f}};
  for (const ImportKeyword& field : kImportKeywords) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << field.keyword << " " << c.value);
      HostMeshBuilder host;
      // The fill value 42 is not among the cases, so a write into a neighbouring field shows up in
      // the loop below.
      for (const ImportKeyword& other : kImportKeywords) host.setImportValue(other.offset32, 42.0f);
      EXPECT_EQ(Set(host, field.keyword, c.value), 0);
      EXPECT_EQ(host.importValue(field.offset32), c.stored);
      EXPECT_EQ(Get(host, field.keyword), c.stored);
      for (const ImportKeyword& other : kImportKeywords)
        if (other.offset32 != field.offset32) {
          EXPECT_EQ(host.importValue(other.offset32), 42.0f);
        }
    }
  }
}

TEST(GetMesh3DInfo, ImportFieldsReadTheRecord) {
  HostMeshBuilder host;
  float v = 0.5f;
  // The fields get 1.5, 2.5 and so on up to 6.5. Being different, they reveal a keyword that reads
  // another field.
  for (const ImportKeyword& field : kImportKeywords) host.setImportValue(field.offset32, v += 1.0f);
  v = 0.5f;
  for (const ImportKeyword& field : kImportKeywords) {
    SCOPED_TRACE(field.keyword);
    // EXPECT_EQ evaluates its arguments once, so v moves one step per field and follows the order
    // of the first loop. The steps of 1.0 are exact in a float.
    EXPECT_EQ(Get(host, field.keyword), v += 1.0f);
  }
}

TEST(GetMesh3DInfo, NeedsAMeshATextAndAKnownKeyword) {
  HostMeshBuilder host;
  // With a group present "groupCount" would succeed, so each -1 below comes from the missing mesh
  // or the keyword.
  host.addGroupNames({"a"}, 16);
  EXPECT_EQ(CallCommand(GetMesh3DInfo, nullptr, 0, nullptr, 0, host.hostData()), -1);
  EXPECT_EQ(CallCommand(GetMesh3DInfo, "groupCount"), -1);
  // "maskValue" and "smoothAll" are keywords for setting and cannot be read back here.
  for (const char* keyword : {"groupcount", "groupCount ", "maskValue", "smoothAll", "importScale"}) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(Get(host, keyword), -1);
  }
  host.clearCurrentMesh();
  EXPECT_EQ(Get(host, "groupCount"), -1);
}

// A mesh without a group name array gives -1, while an array with no names gives 0, so callers can
// tell the two apart.
TEST(GetMesh3DInfo, GroupCount) {
  HostMeshBuilder none;
  EXPECT_EQ(Get(none, "groupCount"), -1);
  HostMeshBuilder empty;
  empty.addGroupNames({}, 32);
  EXPECT_EQ(Get(empty, "groupCount"), 0);
  HostMeshBuilder three;
  three.addGroupNames({"lid", "walls", "floor"}, 32);
  EXPECT_EQ(Get(three, "groupCount"), 3);
}

// Positions are cut toward zero before the range check, so -0.5 and 0.9 both name the first group
// and 2.99 the third. The position 3 equals the count and is refused, as are -1, 1e10 and NaN,
// with the buffer left unchanged.
TEST(GetMesh3DInfo, GroupNameAtTruncatedZeroBasedPosition) {
  struct Case {
    double value;
    float result;
    const char* name;
  };
  const Case cases[] = {{0, 0, "lid"},    {0.9, 0, "lid"},         {-0.5, 0, "lid"},  {1, 0, "walls"},
                        {2.99, 0, "floor"}, {-1, -1, "untouched"}, {3, -1, "untouched"}, {1e10, -1, "untouched"},
                        {std::nan(""), -1, "untouched"}};
  HostMeshBuilder host;
  host.addGroupNames({"lid", "walls", "floor"}, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Filled again for each case, so a name from the case before cannot pass as this one's result.
    char buffer[64] = "untouched";
    EXPECT_EQ(Get(host, "groupName", c.value, buffer, sizeof buffer), c.result);
    EXPECT_STREQ(buffer, c.name);
  }
}

TEST(GetMesh3DInfo, GroupNameRefusals) {
  char buffer[64] = "untouched";
  {
    HostMeshBuilder host;
    EXPECT_EQ(Get(host, "groupName", 0, buffer, sizeof buffer), -1);
    // Adding the name leaves the missing buffer as the reason for the next refusal.
    host.addGroupNames({"lid"}, 32);
    EXPECT_EQ(Get(host, "groupName", 0, nullptr, 0), -1);
  }
  struct Case {
    const char* what;
    void (*spoil)(const HostMeshBuilder::Array&);
  };
  const Case cases[] = {
      {"no storage descriptor", [](const HostMeshBuilder::Array& a) { a.dropMem(); }},
      {"no storage", [](const HostMeshBuilder::Array& a) { a.dropData(); }},
      {"slots of no size", [](const HostMeshBuilder::Array& a) { a.setElementSize(0); }},
      {"negative slot size", [](const HostMeshBuilder::Array& a) { a.setElementSize(-32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostMeshBuilder host;
    c.spoil(host.addGroupNames({"lid"}, 32));
    EXPECT_EQ(Get(host, "groupName", 0, buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST(GetMesh3DInfo, GroupNameStaysInsideItsSlotAndTheBuffer) {
  HostMeshBuilder host;
  // The first slot is full: its name has no terminating zero of its own.
  host.addGroupNames({"abcdefgh", "next"}, 8);
  char buffer[64];
  // Leaves no zero byte in the buffer, so the command has to write the ending zero itself for the
  // comparison to hold.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Get(host, "groupName", 0, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "abcdefgh");
  // A buffer of 4 bytes holds three letters and the ending zero. The name is shortened and the
  // call still returns 0.
  EXPECT_EQ(Get(host, "groupName", 0, buffer, 4), 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(Get(host, "groupName", 1, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "next");
}

}  // namespace
