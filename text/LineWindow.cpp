// The window of a file that a reader holds at once: mapped, read in
// slices, cut at line ends.
#include "text/LineWindow_internal.h"

#include <algorithm>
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

namespace {

// From the page cache a thread copies about 16 GB/s: a pread of 1 MB takes
// some 60 us, a few times what handing a slice to a waiting thread costs.
constexpr size_t kLeastSliceBytes = size_t(1) << 20;
// Slices are whole multiples of this.
constexpr size_t kSliceStep = size_t(64) << 10;

}  // namespace

// One slice for each thread. A 32 MB window from the page cache took 0.3
// ms on 15 threads in slices of 0.25 to 2.2 MB but 0.5 ms in 4 MB ones,
// which keep 8 of them reading; on 2 threads 1.0 ms in 16 MB slices and
// 1.25 ms in 1 MB ones, each pread having its cost.
size_t LineWindow::SliceBytes(size_t length, unsigned threads) {
  const size_t share = (length + std::max(threads, 1u) - 1) / std::max(threads, 1u);
  return std::max(kLeastSliceBytes, (share + kSliceStep - 1) / kSliceStep * kSliceStep);
}

bool LineWindow::readSlice(int fd, int64_t offset, size_t length, size_t slice, size_t k) const {
  const size_t from = k * slice, n = std::min(slice, length - from);
  return posix::ReadAt(fd, data_ + from, int64_t(n), offset + int64_t(from)) == int64_t(n);
}

size_t LineWindow::wholeLines(size_t length) const {
  const void* lf = memrchr(data_, '\n', length);
  return lf != nullptr ? size_t(static_cast<const char*>(lf) - data_) + 1 : 0;
}

}  // namespace qobj::text
