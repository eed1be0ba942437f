// Buffers of whole pages straight from the system, for large buffers that
// worker threads fill or that live until the next command: freed, their
// memory goes back to the system at once, where the heap would keep it (a
// worker's first allocation even gives it a heap of its own).
#pragma once

#include <cstddef>
#include <memory>

namespace qobj::platform {

// At least `bytes` bytes, contents not set; null when refused. Given back
// with FreePageBuffer, which takes null too.
char* AllocatePageBuffer(size_t bytes);
void FreePageBuffer(char* buffer);

using PageBuffer = std::unique_ptr<char[], void (*)(char*)>;

inline PageBuffer MakePageBuffer(size_t bytes) { return PageBuffer(AllocatePageBuffer(bytes), FreePageBuffer); }
inline PageBuffer NoPageBuffer() { return PageBuffer(nullptr, FreePageBuffer); }

}  // namespace qobj::platform
