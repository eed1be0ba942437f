// The window of a file that a reader holds at once: mapped, read in
// slices, cut at line ends.
#include "text/LineWindow_internal.h"

#include <cstring>

#include "platform/Files_internal.h"

namespace qobj::text {

namespace posix = qobj::platform::posix;

bool LineWindow::map(size_t bytes) {
  unmap();
  data_ = static_cast<char*>(posix::MapPages(bytes + 1));
  if (data_ == nullptr) return false;
  bytes_ = bytes + 1;
  posix::AdviseHugePages(data_, bytes_);
  return true;
}

void LineWindow::unmap() {
  if (data_ != nullptr) posix::UnmapPages(data_, bytes_);
  data_ = nullptr;
  bytes_ = 0;
  touched_ = 0;
}

void LineWindow::fit(size_t length) {
  // A shorter piece gives the pages it does not use back, with the
  // reader's other memory in mind.
  if (touched_ > length + 1) posix::ReleasePages(data_ + length + 1, touched_ - (length + 1));
  touched_ = length + 1;
}

bool LineWindow::readSlice(int fd, int64_t offset, size_t length, size_t k) const {
  const size_t from = k * kSliceBytes, n = std::min(kSliceBytes, length - from);
  return posix::ReadAt(fd, data_ + from, int64_t(n), offset + int64_t(from)) == int64_t(n);
}

size_t LineWindow::wholeLines(size_t length) const {
  const void* lf = memrchr(data_, '\n', length);
  return lf != nullptr ? size_t(static_cast<const char*>(lf) - data_) + 1 : 0;
}

char* LineWindow::lineStartFrom(size_t at, size_t used) const {
  if (at == 0) return data_;
  if (at >= used) return data_ + used;
  auto* lf = static_cast<char*>(std::memchr(data_ + at - 1, '\n', used - (at - 1)));
  return lf != nullptr ? lf + 1 : data_ + used;
}

}  // namespace qobj::text
