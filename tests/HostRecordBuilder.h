// Host mesh records made the way a host makes them: zeroed bytes with
// every field poked in at its offset. The offsets are written out here
// from the host's own table, apart from the library's layout header, so
// that a slip in either shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qobj::test {

// Byte offsets of a host built with 4-byte pointers.
namespace host32 {
constexpr size_t kCurrentMeshSlot = 16;
constexpr size_t kPointData = 100, kVertexAttribs = 112, kMeshGroupNames = 116, kSubdivData = 404,
                 kFaceCreases = 528, kPointData2 = 532, kAttribData2 = 548;
constexpr size_t kImportScaleX = 580, kImportScaleY = 584, kImportScaleZ = 588, kImportOffsetX = 592,
                 kImportOffsetY = 596, kImportOffsetZ = 600;
constexpr size_t kMeshBytes = 604;
constexpr size_t kArrayMem = 40, kArrayCount = 44, kArrayElementSize = 92, kArrayBytes = 96;
constexpr size_t kMemFlags = 32, kMemData = 40, kMemState = 74, kMemBytes = 76;
}  // namespace host32

// The same offset on this build: doubled when pointers are 8 bytes.
constexpr size_t HostOffset(size_t offset32) { return sizeof(void*) == 8 ? 2 * offset32 : offset32; }

template <typename T>
void Poke(void* record, size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
template <typename T>
T Peek(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

// One host mesh record with its arrays, in the current mesh slot of a
// host data block. The builder owns every byte.
class HostMeshBuilder {
 public:
  struct Array {
    unsigned char* descriptor = nullptr;  // the AMeshArray
    unsigned char* mem = nullptr;         // its AMem
    unsigned char* data = nullptr;        // element 0
    size_t bytes = 0;                     // size of the element storage

    unsigned char& byte(size_t element, size_t index, size_t elementSize) const {
      return data[element * elementSize + index];
    }
    std::vector<unsigned char> snapshot() const { return {data, data + bytes}; }
    void setMemFlags(uint8_t flags) const { Poke(mem, HostOffset(host32::kMemFlags), flags); }
    void setMemState(int16_t state) const { Poke(mem, HostOffset(host32::kMemState), state); }
    void setCount(int32_t count) const { Poke(descriptor, HostOffset(host32::kArrayCount), count); }
    void setElementSize(int32_t size) const { Poke(descriptor, HostOffset(host32::kArrayElementSize), size); }
    void dropMem() const { Poke<void*>(descriptor, HostOffset(host32::kArrayMem), nullptr); }
    void dropData() const { Poke<void*>(mem, HostOffset(host32::kMemData), nullptr); }
  };

  HostMeshBuilder() {
    mesh_ = Bytes(HostOffset(host32::kMeshBytes));
    Poke<void*>(hostData_, HostOffset(host32::kCurrentMeshSlot), mesh_);
  }
  HostMeshBuilder(const HostMeshBuilder&) = delete;
  HostMeshBuilder& operator=(const HostMeshBuilder&) = delete;

  char** hostData() { return hostData_; }
  unsigned char* mesh() const { return mesh_; }
  template <typename View>
  View* as() const {
    return reinterpret_cast<View*>(mesh_);
  }
  void clearCurrentMesh() { Poke<void*>(hostData_, HostOffset(host32::kCurrentMeshSlot), nullptr); }

  // Hangs an array of `count` elements off the mesh field at `field32`. The
  // storage is filled with a pattern so that untouched bytes can be told.
  Array addArray(size_t field32, int32_t count, int32_t elementSize) {
    Array array;
    array.descriptor = Bytes(HostOffset(host32::kArrayBytes));
    array.mem = Bytes(HostOffset(host32::kMemBytes));
    array.bytes = count > 0 && elementSize > 0 ? size_t(count) * size_t(elementSize) : 0;
    array.data = Bytes(array.bytes + 1);
    for (size_t i = 0; i < array.bytes; ++i) array.data[i] = static_cast<unsigned char>(0x40 + i * 7);
    Poke<void*>(array.descriptor, HostOffset(host32::kArrayMem), array.mem);
    Poke(array.descriptor, HostOffset(host32::kArrayCount), count);
    Poke(array.descriptor, HostOffset(host32::kArrayElementSize), elementSize);
    Poke<void*>(array.mem, HostOffset(host32::kMemData), array.data);
    Poke<void*>(mesh_, HostOffset(field32), array.descriptor);
    return array;
  }
  // Group names in slots of `slotSize` bytes, each zero-padded.
  Array addGroupNames(const std::vector<std::string>& names, int32_t slotSize) {
    Array array = addArray(host32::kMeshGroupNames, int32_t(names.size()), slotSize);
    std::memset(array.data, 0, array.bytes);
    for (size_t i = 0; i < names.size(); ++i)
      std::memcpy(array.data + i * size_t(slotSize), names[i].data(), std::min(names[i].size(), size_t(slotSize)));
    return array;
  }

  float importValue(size_t offset32) const { return Peek<float>(mesh_, HostOffset(offset32)); }
  void setImportValue(size_t offset32, float value) { Poke(mesh_, HostOffset(offset32), value); }

 private:
  unsigned char* Bytes(size_t size) {
    blocks_.push_back(std::make_unique<unsigned char[]>(size));  // zeroed
    return blocks_.back().get();
  }

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* mesh_ = nullptr;
  alignas(void*) char* hostData_[16] = {};
};

}  // namespace qobj::test
