#include "platform/Paths.h"

#include <cstddef>
#include <cstring>

#include "platform/Strings.h"

namespace {

struct Part {
  const char* begin;
  ptrdiff_t length;
};

// Appends the part when it fits the limit; an over-long part counts as not
// found rather than being cut into a path that names something else.
bool AppendPart(char*& out, Part part, ptrdiff_t limit) {
  if (part.length <= 0 || part.length > limit) return false;
  std::memcpy(out, part.begin, size_t(part.length));
  out += part.length;
  return true;
}

}  // namespace

bool ExtructFileNameComponents(const char* path, char* output, bool wantFolder, bool wantName,
                               bool wantExtension) {
  const ptrdiff_t n = ptrdiff_t(std::strlen(path));
  ptrdiff_t nameEnd = n - 1;

  char extension[5];
  ptrdiff_t extensionLength = 0;
  if (n > 3 && path[n - 4] == '.' && !STR_IsDelimiter(path[n - 1])) {
    extension[extensionLength++] = '.';
    for (ptrdiff_t i = n - 3; i < n && STR_IsAlphaNumeic(path[i]); ++i) {
      extension[extensionLength++] = path[i];
    }
    nameEnd = n - 5;
  }

  // Only the host form, with its prefix, is split at delimiters; another path
  // is taken whole as the name, less a leading delimiter.
  ptrdiff_t stop = 0;
  if (n >= 2 && path[1] == ':') {
    stop = nameEnd;
    while (stop > 0 && !STR_IsDelimiter(path[stop])) --stop;
    if (stop < 0) stop = 0;
  }
  const ptrdiff_t nameStart = STR_IsDelimiter(path[stop]) ? stop + 1 : stop;

  Part folder{path, 0};
  Part name{path + nameStart, 0};
  if (nameEnd >= nameStart) {
    folder.length = nameStart;
    name.length = nameEnd + 1 - nameStart;
  } else {
    folder.length = nameEnd + 1;
  }

  bool found = true;
  char* out = output;
  if (wantFolder) found &= AppendPart(out, folder, kPathPartLimit);
  if (wantName) found &= AppendPart(out, name, kPathPartLimit);
  if (wantExtension) found &= AppendPart(out, Part{extension, extensionLength}, 4);
  *out = '\0';

  char* c = output;
  if (output[0] != '\0' && output[1] == ':') c += 2;
  for (; *c != '\0'; ++c) {
    if (*c == '\\' || *c == ':') *c = '/';
  }
  return found;
}
