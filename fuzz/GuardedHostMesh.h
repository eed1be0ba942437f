// A host mesh record for robustness checks: the host data block, the mesh
// record, its array descriptors, their storage descriptors and their
// element storage, each a separate block with guard bytes before and after
// it. A call on the record is checked by comparing every byte with a
// snapshot taken before: the guards must be intact, and only the bytes the
// library may write (import values, mask bytes of 8-byte vertex elements,
// crease bytes of 4-byte face elements) may have changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/QStruct3.h"

namespace qobj::robust {

class GuardedBlock {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr unsigned char kGuardByte = 0xA5;

  GuardedBlock(std::string name, size_t size)
      : name_(std::move(name)), size_(size), bytes_(new unsigned char[size + 2 * kGuard]), writable_(size, false) {
    std::memset(bytes_.get(), kGuardByte, kGuard);
    std::memset(bytes_.get() + kGuard, 0, size);
    std::memset(bytes_.get() + kGuard + size, kGuardByte, kGuard);
  }

  unsigned char* data() { return bytes_.get() + kGuard; }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }
  void allowWrite(size_t offset) { writable_.at(offset) = true; }

  void Snapshot() { before_.assign(bytes_.get() + kGuard, bytes_.get() + kGuard + size_); }

  // An empty text when the block is as it should be, else what is wrong.
  std::string Check(bool allowWrites) const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kGuardByte) return name_ + ": guard byte written before the block at -" + std::to_string(kGuard - i);
      if (bytes_[kGuard + size_ + i] != kGuardByte)
        return name_ + ": guard byte written after the block at +" + std::to_string(i);
    }
    for (size_t i = 0; i < size_ && i < before_.size(); ++i) {
      if (bytes_[kGuard + i] != before_[i] && !(allowWrites && writable_[i]))
        return name_ + ": byte " + std::to_string(i) + " changed";
    }
    return std::string();
  }
  bool Changed() const {
    return size_ > 0 && before_.size() == size_ && std::memcmp(before_.data(), bytes_.get() + kGuard, size_) != 0;
  }

 private:
  std::string name_;
  size_t size_;
  std::unique_ptr<unsigned char[]> bytes_;
  std::vector<bool> writable_;
  std::vector<unsigned char> before_;
};

// How one array of the mesh is made.
struct ArraySpec {
  bool present = true;    // the mesh's pointer to the descriptor is set
  bool withMem = true;    // the descriptor's mem is set
  bool withData = true;   // the storage descriptor's data is set
  int32_t count = 0;
  int32_t elementSize = 0;
  uint8_t flags = 0;
  int16_t state = 0;
  // The storage the host gives: count x element size bytes, none for a
  // count or size of 0 or less.
  size_t StorageBytes() const {
    return count > 0 && elementSize > 0 ? size_t(count) * size_t(elementSize) : 0;
  }
};

class GuardedHostMesh {
 public:
  GuardedHostMesh() {
    hostData_ = Add("host data block", 16 * sizeof(void*));
    mesh_ = Add("mesh record", host_layout::mesh::kSize);
    for (size_t offset : {host_layout::mesh::kImportScaleX, host_layout::mesh::kImportScaleY,
                          host_layout::mesh::kImportScaleZ, host_layout::mesh::kImportOffsetX,
                          host_layout::mesh::kImportOffsetY, host_layout::mesh::kImportOffsetZ})
      for (size_t i = 0; i < sizeof(float); ++i) mesh_->allowWrite(offset + i);
    setCurrentMesh(true);
  }
  GuardedHostMesh(const GuardedHostMesh&) = delete;
  GuardedHostMesh& operator=(const GuardedHostMesh&) = delete;

  char** hostData() { return reinterpret_cast<char**>(hostData_->data()); }
  unsigned char* mesh() { return mesh_->data(); }

  void setCurrentMesh(bool present) {
    host_layout::Write<void*>(hostData_->data(), host_layout::host_data::kCurrentMesh,
                              present ? static_cast<void*>(mesh_->data()) : nullptr);
  }

  // Hangs an array off the mesh field at `field` (an offset of this
  // build); returns its element storage, or null when it has none.
  // `contents` fills the storage, repeated; without it a pattern does.
  unsigned char* setArray(size_t field, const ArraySpec& spec, const std::string& contents = std::string()) {
    if (!spec.present) {
      host_layout::Write<void*>(mesh_->data(), field, nullptr);
      return nullptr;
    }
    const std::string tag = FieldName(field);
    GuardedBlock* descriptor = Add(tag + " descriptor", host_layout::mesh_array::kSize);
    GuardedBlock* mem = Add(tag + " storage descriptor", host_layout::mem::kSize);
    GuardedBlock* storage = Add(tag + " elements", spec.StorageBytes());
    unsigned char* data = storage->data();
    for (size_t i = 0; i < storage->size(); ++i)
      data[i] = contents.empty() ? static_cast<unsigned char>(0x40 + i * 7) : static_cast<unsigned char>(contents[i % contents.size()]);
    AllowElementWrites(field, spec, *storage);

    host_layout::Write<void*>(descriptor->data(), host_layout::mesh_array::kMem, spec.withMem ? mem->data() : nullptr);
    host_layout::Write<int32_t>(descriptor->data(), host_layout::mesh_array::kCount, spec.count);
    host_layout::Write<int32_t>(descriptor->data(), host_layout::mesh_array::kElementSize, spec.elementSize);
    host_layout::Write<uint8_t>(mem->data(), host_layout::mem::kFlags, spec.flags);
    host_layout::Write<void*>(mem->data(), host_layout::mem::kData, spec.withData ? data : nullptr);
    host_layout::Write<int16_t>(mem->data(), host_layout::mem::kState, spec.state);
    host_layout::Write<void*>(mesh_->data(), field, descriptor->data());
    return spec.withData ? data : nullptr;
  }

  void Snapshot() {
    for (auto& block : blocks_) block->Snapshot();
  }
  // Empty when every guard is intact and nothing changed but what the
  // library may write (with allowWrites) or nothing at all (without).
  std::string Check(bool allowWrites) const {
    for (const auto& block : blocks_) {
      std::string problem = block->Check(allowWrites);
      if (!problem.empty()) return problem;
    }
    return std::string();
  }
  bool Changed() const {
    for (const auto& block : blocks_)
      if (block->Changed()) return true;
    return false;
  }

 private:
  GuardedBlock* Add(std::string name, size_t size) {
    blocks_.push_back(std::make_unique<GuardedBlock>(std::move(name), size));
    return blocks_.back().get();
  }

  static std::string FieldName(size_t field) {
    namespace m = host_layout::mesh;
    if (field == m::kVertexAttribs) return "vertexAttribs";
    if (field == m::kFaceCreases) return "faceCreases";
    if (field == m::kMeshGroupNames) return "meshGroupNames";
    return "array at " + std::to_string(field);
  }

  static void AllowElementWrites(size_t field, const ArraySpec& spec, GuardedBlock& storage) {
    size_t elementSize = 0, byte = 0;
    if (field == host_layout::mesh::kVertexAttribs) {
      elementSize = host_layout::vertex_attrib::kSize;
      byte = host_layout::vertex_attrib::kMask;
    } else if (field == host_layout::mesh::kFaceCreases) {
      elementSize = host_layout::face_crease::kSize;
      byte = host_layout::face_crease::kBits;
    }
    if (elementSize == 0 || spec.elementSize != int32_t(elementSize)) return;
    for (size_t at = byte; at < storage.size(); at += elementSize) storage.allowWrite(at);
  }

  std::vector<std::unique_ptr<GuardedBlock>> blocks_;
  GuardedBlock* hostData_ = nullptr;
  GuardedBlock* mesh_ = nullptr;
};

}  // namespace qobj::robust
