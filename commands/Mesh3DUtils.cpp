/*
 * Answers host commands that read or change single fields of the current mesh record, and supplies
 * the mesh checks and counts that other commands build on. Each command finds the mesh through the
 * host data block, then compares its text with one keyword after another; the first match decides
 * the result, and text that matches none gives -1. Both commands look up import scales and offsets
 * in one keyword table, so a value is read from the same offset it was written to. The default
 * mask value is the only state kept here between calls.
 */
#include "commands/Mesh3DUtils.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "commands/CommandFrame_internal.h"
#include "commands/Mesh3DUtils_internal.h"
#include "platform/CheckedSize_internal.h"
#include "platform/SystemHooks.h"

using namespace qobj::command;
namespace layout = host_layout;

// Import values follow IEEE conversion: out of range becomes infinity.
static_assert(std::numeric_limits<float>::is_iec559);

namespace qobj::mesh {
// Set by the "maskValue" keyword and read by the group transfer commands when they mask. It
// belongs to no mesh, so a value set while one mesh is current also applies to the next.
uint8_t sDefaultMaskValue = 0;
}  // namespace qobj::mesh

using qobj::mesh::CurrentMesh;
using qobj::mesh::ElementData;

bool AMem::IsAvailable() const {
  return state() == 0 && (flags() & layout::mem::kNotAvailableFlag) == 0;
}

bool Mesh3D_IsLoaded(AMash3DDXF* mesh) {
  if (mesh == nullptr) return false;
  static constexpr const char* kSubdiv =
      "Subdiv data is currently compressed or offline. Please reload and try again";
  static constexpr const char* kAttributes =
      "Mesh attributes-data is currently compressed or offline. Please reload and try again";
  static constexpr const char* kPoints =
      "Mesh point-data is currently compressed or offline. Please reload and try again";
  // The order decides which message appears when several arrays are unavailable: subdivision data
  // first, then attributes, then points.
  const struct {
    const AMeshArray* array;
    const char* message;
  } checks[] = {
      {mesh->subdivData(), kSubdiv},     {mesh->vertexAttribs(), kAttributes},
      {mesh->attribData2(), kAttributes}, {mesh->pointData(), kPoints},
      {mesh->pointData2(), kPoints},
  };
  for (const auto& check : checks) {
    // An absent array passes, while a present array without a memory record counts as unavailable.
    if (check.array == nullptr) continue;
    const AMem* mem = check.array->mem();
    if (mem == nullptr || !mem->IsAvailable()) {
      Sys_SystemMsgOk(check.message, nullptr);
      return false;
    }
  }
  return true;
}

int32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh) {
  if (mesh == nullptr || mesh->vertexAttribs() == nullptr) return 0;
  return mesh->vertexAttribs()->count();
}

int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh) {
  if (mesh == nullptr) return -1;
  const AMeshArray* creases = mesh->faceCreases();
  if (creases == nullptr || creases->mem() == nullptr) return -1;
  if (creases->elementSize() != int32_t(layout::face_crease::kSize)) return -1;
  unsigned char* data = ElementData(creases);
  // A negative count would come back as a status; such a record is refused.
  const int32_t count = creases->count();
  if (data == nullptr || count < 0) return -1;
  // Only the crease byte of each element is cleared; its other bytes keep their values. The index
  // is widened first so that the product is not computed in 32 bits.
  for (int32_t f = 0; f < count; ++f) data[size_t(f) * layout::face_crease::kSize + layout::face_crease::kBits] = 0;
  return count;
}

namespace {

struct ImportField {
  const char* keyword;
  size_t offset;
};
constexpr ImportField kImportFields[] = {
    {"importScaleX", layout::mesh::kImportScaleX},   {"importScaleY", layout::mesh::kImportScaleY},
    {"importScaleZ", layout::mesh::kImportScaleZ},   {"importOffsetX", layout::mesh::kImportOffsetX},
    {"importOffsetY", layout::mesh::kImportOffsetY}, {"importOffsetZ", layout::mesh::kImportOffsetZ},
};

// The result points into the constant table, so it stays valid after the call; null means the text
// is no import keyword.
const ImportField* FindImportField(const char* text) {
  for (const ImportField& field : kImportFields)
    if (KeywordIs(text, field.keyword)) return &field;
  return nullptr;
}

// The name in slot n of the group-name array, bounded by the slot so that
// a name without its terminating zero is not read past.
float CopyGroupName(const AMeshArray* names, double value, char* buffer1, int buffer1Size) {
  if (buffer1 == nullptr || names == nullptr) return -1;
  const int32_t n = qobj::mesh::TruncateToInt32(value);
  // A negative count is refused here too, since n is at least 0 by then.
  if (n < 0 || names->mem() == nullptr || n >= names->count()) return -1;
  const unsigned char* data = ElementData(names);
  const int32_t slotSize = names->elementSize();
  if (data == nullptr || slotSize <= 0) return -1;
  // A record whose slots pass the address space is refused, not wrapped.
  const std::optional<size_t> offset = qobj::platform::CheckedMul(size_t(n), size_t(slotSize));
  if (!offset) return -1;
  const char* slot = reinterpret_cast<const char*>(data) + *offset;
  CopyTextResult(buffer1, buffer1Size, std::string_view(slot, strnlen(slot, size_t(slotSize))));
  return 0;
}

}  // namespace

QOBJ_COMMAND(SetMesh3DInfo) {
  return Guarded(-1, [&]() -> float {
    AMash3DDXF* mesh = CurrentMesh<AMash3DDXF>(hostData);
    // The mesh is required for every keyword, even "maskValue", which does not touch it.
    if (mesh == nullptr || text == nullptr) return -1;
    if (KeywordIs(text, "maskValue")) {
      // Keeps the low eight bits, so 300 is stored as 44 and -1 as 255.
      qobj::mesh::sDefaultMaskValue = uint8_t(uint32_t(qobj::mesh::TruncateToInt32(value)) & 0xFFu);
      return 0;
    }
    if (KeywordIs(text, "smoothAll")) return float(Mesh3D_ClearAllCreasing(mesh));
    if (const ImportField* field = FindImportField(text)) {
      // Out-of-range values become infinities, as the float conversion gives.
      mesh->setImportValue(field->offset, static_cast<float>(value));
      return 0;
    }
    return -1;
  });
}

QOBJ_COMMAND(GetMesh3DInfo) {
  return Guarded(-1, [&]() -> float {
    const AMash3DDXF* mesh = CurrentMesh<AMash3DDXF>(hostData);
    if (mesh == nullptr || text == nullptr) return -1;
    if (KeywordIs(text, "groupCount")) {
      const AMeshArray* names = mesh->meshGroupNames();
      if (names == nullptr || names->count() < 0) return -1;
      // A float holds whole numbers exactly only up to 16777216; larger counts may come back
      // rounded.
      return float(names->count());
    }
    if (KeywordIs(text, "groupName")) return CopyGroupName(mesh->meshGroupNames(), value, buffer1, buffer1Size);
    if (const ImportField* field = FindImportField(text)) return mesh->importValue(field->offset);
    return -1;
  });
}
