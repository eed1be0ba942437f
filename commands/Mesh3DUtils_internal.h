// Helpers shared by the mesh bridge's sources.
#pragma once

#include <cmath>
#include <cstdint>

#include "hostapi/QStruct3.h"
#include "platform/QOBJExport.h"

namespace qobj::mesh {

// The default mask value of every mask transfer; set by "maskValue".
// Library state, not part of the exported interface.
QOBJ_HIDDEN extern uint8_t sDefaultMaskValue;

// The current mesh record in slot 4 of the host data block, or null.
template <typename View>
View* CurrentMesh(char** hostData) {
  if (hostData == nullptr) return nullptr;
  return host_layout::ReadPointer<View>(hostData, host_layout::host_data::kCurrentMesh);
}

// Element 0 of an array, or null when the array, its storage descriptor or
// the storage itself is missing.
inline unsigned char* ElementData(const AMeshArray* array) {
  if (array == nullptr) return nullptr;
  const AMem* mem = array->mem();
  return mem != nullptr ? mem->data() : nullptr;
}

// A value truncated toward zero to a signed 32-bit integer. Values that
// are not numbers or lie outside the range give INT32_MIN, as the
// processor's own conversion does.
inline int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace qobj::mesh
