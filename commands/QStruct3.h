// Byte layouts of the host's records: the host data block, the mesh record
// and its array and storage descriptors, and the bitmap record.
//
// Every offset is written once, as the host lays it out when built with
// 4-byte pointers. A build with 8-byte pointers doubles every offset, so
// that each pointer stays naturally aligned and slot 4 of the host data
// block stays slot 4. Fields keep their own widths: a 32-bit float stays
// 4 bytes, a 16-bit state 2 bytes. The library reads and writes these
// records only through the offsets below; it never allocates, frees or
// keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host_layout {

// How much every 4-byte-pointer offset grows on this build.
constexpr size_t kPointerScale = sizeof(void*) / 4;
static_assert(kPointerScale == 1 || kPointerScale == 2, "hosts have 4- or 8-byte pointers");

// The offset on this build of a field at `offset32` in the 4-byte table.
constexpr size_t At(size_t offset32) { return offset32 * kPointerScale; }

// Unaligned-safe access to a field of a host record.
template <typename T>
inline T Read(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(T));
  return value;
}
template <typename T>
inline void Write(void* record, size_t offset, T value) {
  std::memcpy(static_cast<char*>(record) + offset, &value, sizeof(T));
}

// The host data block: record pointers; slot 4 is the current mesh record.
namespace host_data {
constexpr size_t kCurrentMesh32 = 16;
constexpr size_t kCurrentMesh = At(kCurrentMesh32);
static_assert(kCurrentMesh / sizeof(void*) == 4, "the current mesh is slot 4 on every build");
}  // namespace host_data

// Mesh record, array descriptor and storage descriptor: see the mesh
// bridge section below.

// Bitmap record ABMap: see the bitmap section below.

}  // namespace host_layout
