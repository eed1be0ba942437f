// The malloc arenas of the process (glibc), for tests that a thread
// touched no heap: a thread's first malloc or free makes an arena of its
// own, which stays mapped after the thread ends.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qobj::test {

// The count of arenas, -1 where the C library is not glibc.
inline int MallocArenas() {
#if defined(__GLIBC__)
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int arenas = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++arenas;
  std::free(text);
  return arenas;
#else
  return -1;
#endif
}

}  // namespace qobj::test
