/*
 * Wraps the C library's calls for removing, changing and listing folders; a listing goes from
 * OpenListing through repeated NextEntry calls to CloseListing.
 */
#include <dirent.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Files_internal.h"

namespace qobj::platform::posix {

bool RemoveFile(const char* path) { return std::remove(path) == 0; }

bool ChangeFolder(const char* path) { return chdir(path) == 0; }

DIR* OpenListing(const char* path) { return opendir(path); }

// The name belongs to the listing: copy it before the next call or the close.
const char* NextEntry(DIR* listing) {
  const dirent* entry = readdir(listing);
  return entry != nullptr ? entry->d_name : nullptr;
}

void CloseListing(DIR* listing) { closedir(listing); }

}  // namespace qobj::platform::posix
