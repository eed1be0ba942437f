// The host data block that every command receives as its seventh argument:
// a block of record pointers. Slot 4 (byte offset 16 with 4-byte pointers,
// 32 with 8-byte pointers) holds the current mesh record.
#pragma once

#include <array>

namespace kelvra {

constexpr int kHostDataSlots = 16;
constexpr int kCurrentMeshSlot = 4;

struct HostData {
  std::array<char*, kHostDataSlots> slots{};
  char** block() { return slots.data(); }
};

}  // namespace kelvra
