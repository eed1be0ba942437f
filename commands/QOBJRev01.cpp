/*
 * Holds the library's two process-wide handles, the loaded model and the open folder listing, and
 * implements small file and folder commands that return 0 for success and a negative number for
 * failure. OpenFolder stores a listing in `folder`, each GetFile takes one entry from it, and
 * CloseFolder ends it.
 */
#include "commands/QOBJRev01.h"

#include <cstdio>

#include "commands/CommandFrame_internal.h"
#include "platform/Files_internal.h"

using namespace qobj::command;
namespace posix = qobj::platform::posix;

WavefrontOBJ::OBJModel* gOBJModel = nullptr;
DIR* folder = nullptr;

QOBJ_COMMAND(Version) { return kQOBJVersion; }

QOBJ_COMMAND(FileDelete) {
  if (text == nullptr) return -1;
  return posix::RemoveFile(text) ? 0.0f : -1.0f;
}

QOBJ_COMMAND(SetFolder) {
  if (text == nullptr) return -1;
  return posix::ChangeFolder(text) ? 0.0f : -1.0f;
}

QOBJ_COMMAND(OpenFolder) {
  // A listing still open is closed first, so its handle is not lost.
  if (folder != nullptr) {
    posix::CloseListing(folder);
    folder = nullptr;
  }
  // The old listing is already closed here, so a null path leaves nothing open.
  if (text == nullptr) return -1;
  folder = posix::OpenListing(text);
  return folder != nullptr ? 0.0f : -1.0f;
}

QOBJ_COMMAND(GetFile) {
  if (folder == nullptr) return -1;
  // Without a buffer the entry would be lost; leave the listing where it is.
  if (buffer1 == nullptr) return -1;
  const char* name = posix::NextEntry(folder);
  // No further entry gives -3, distinct from the -1 for no listing or no buffer; the listing stays
  // open until CloseFolder or the next OpenFolder.
  if (name == nullptr) return -3;
  CopyTextResult(buffer1, buffer1Size, name);
  return 0;
}

QOBJ_COMMAND(CloseFolder) {
  if (folder == nullptr) return -1;
  posix::CloseListing(folder);
  folder = nullptr;
  return 0;
}

namespace {

class QOBJRev01Priv {
 public:
  void HelloWorldPriv(const char* text) {
    std::fputs(text != nullptr ? text : "", stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

}  // namespace

void QOBJRev01::HelloWorld(const char* text) {
  QOBJRev01Priv priv;
  priv.HelloWorldPriv(text);
}
