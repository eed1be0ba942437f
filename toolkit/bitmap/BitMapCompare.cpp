/*
 * Compares bitmaps in several ways, from byte equality to a percentage of matching pixels, and
 * crops, shrinks and flips them. A bitmap may store only a rectangle of its full image; the four
 * crops place that rectangle, and pixels outside it stand for defaultValue. The cropping and
 * shrinking code keeps full size = first crop + stored size + second crop on an axis, so changing
 * one value means changing another with it. The downsizers use up the margins first and drop
 * stored pixels only when none are left. Bitmaps that cannot be compared give the answer for
 * "different": false, 0 percent or, from FullChanged, 1.
 */
#include <algorithm>
#include <cstring>

#include "toolkit/bitmap/BitMap.h"
#include "toolkit/bitmap/BitMap_internal.h"

using namespace qobj::bitmap;

namespace {

// The crops must match as well as the sizes: only then does the same buffer index mean the same
// image position in both bitmaps, which lets IsEqual compare the buffers directly.
bool SameGeometry(const ABitMap& a, const ABitMap& b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.fullWidth == b.fullWidth &&
         a.fullHeight == b.fullHeight && a.bufWidth == b.bufWidth && a.bufHeight == b.bufHeight &&
         a.leftCrop == b.leftCrop && a.rightCrop == b.rightCrop && a.topCrop == b.topCrop &&
         a.bottomCrop == b.bottomCrop;
}

bool HasCrops(const ABitMap& b) {
  return b.leftCrop != 0 || b.rightCrop != 0 || b.topCrop != 0 || b.bottomCrop != 0;
}

// Walks the uncropped `other` in step with the layout of `self` (top area,
// then per stored row its left area, stored pixels and right area, then the
// bottom area). outside(first, count) answers how many of an outside area's
// pixels match; stored(a, b) whether a stored pixel matches. Skipped
// outside areas are added to skipped.
template <typename T, typename Outside, typename Stored>
int64_t WalkFullSize(const ABitMap& self, const ABitMap& other, bool skipOutside,
                     int64_t& skipped, Outside outside, Stored stored) {
  const T* o = static_cast<const T*>(other.pixels);
  const T* s = static_cast<const T*>(self.pixels);
  int64_t matches = 0;
  auto area = [&](int64_t count) {
    if (count <= 0) return;
    if (skipOutside)
      skipped += count;
    else
      matches += outside(o, count);
    // The pointer moves on even when the area is skipped; otherwise the stored pixels that follow
    // would be compared at the wrong place.
    o += count;
  };
  area(int64_t(self.fullWidth) * self.topCrop);
  for (int r = 0; r < self.bufHeight; ++r) {
    area(self.leftCrop);
    const T* row = s + int64_t(r) * self.bufWidth;
    for (int c = 0; c < self.bufWidth; ++c) matches += stored(row[c], o[c]) ? 1 : 0;
    o += self.bufWidth;
    area(self.rightCrop);
  }
  area(int64_t(self.fullWidth) * self.bottomCrop);
  return matches;
}

// Index of the leftmost and rightmost column of a 32-bit bitmap's stored
// rectangle holding a pixel with a non-zero alpha byte (bits 0-7).
int LeftmostOpaque(const ABitMap& b) {
  // Starting at bufWidth makes a bitmap with no opaque pixel return bufWidth. Later rows are
  // searched only left of the best column so far: after a hit at column 6, the next row tests
  // columns 0 to 5.
  int left = b.bufWidth;
  const uint32_t* p = Words(b);
  for (int r = 0; r < b.bufHeight && left > 0; ++r) {
    const uint32_t* row = p + int64_t(r) * b.bufWidth;
    for (int c = 0; c < left; ++c) {
      if ((row[c] & 0xFFu) != 0) {
        left = c;
        break;
      }
    }
  }
  return left;
}

// Mirror of LeftmostOpaque, but starting from 0, so a bitmap with no opaque pixel gives the same
// result as one whose only opaque column is 0.
int RightmostOpaque(const ABitMap& b) {
  int right = 0;
  const uint32_t* p = Words(b);
  for (int r = 0; r < b.bufHeight && right < b.bufWidth - 1; ++r) {
    const uint32_t* row = p + int64_t(r) * b.bufWidth;
    for (int c = b.bufWidth - 1; c > right; --c) {
      if ((row[c] & 0xFFu) != 0) {
        right = c;
        break;
      }
    }
  }
  return right;
}

// The accumulator rule of the downsizers: calls keep(from, to) for each of
// the n kept positions out of total, in order.
template <typename Keep>
void DownsizeRule(int total, int n, Keep keep) {
  // Callers pass 0 < n < total, so neither divisor is zero. With total 8 and n 4, step and
  // dropStep are both 2, and the kept positions are 0, 1, 3 and 5.
  const int drop = total - n;
  const float step = float(total) / float(n);
  const float dropStep = float(total) / float(drop);
  float a = 0.0f;
  int drops = drop;
  int o = 0;
  for (int c = 0; c < total; ++c) {
    // Both c and o grow by at least one between calls, so o never exceeds c. The downsizers rely
    // on this to compact in place without overwriting input they still have to read.
    if (o < n) keep(c, o++);
    while (drops > 0 && a >= dropStep) {
      ++c;
      a -= dropStep;
      --drops;
    }
    a += step;
  }
}

// Margins shrink alternately, first side first, while the full size is
// above both n and the stored size.
void ShrinkMargins(int32_t& full, int32_t stored, int32_t& first, int32_t& second, int n) {
  if (n <= 0) return;
  // With full 10, stored 6, margins 3 and 1 and n 7, the first pass leaves margins 2 and 0 and
  // full 8; the second leaves 1 and 0 and full 7, where it stops.
  while (full > n && full > stored) {
    if (first > 0) {
      --first;
      --full;
      if (second > 0 && full > stored && full > n) {
        --second;
        --full;
      }
    } else if (second > 0) {
      --second;
      --full;
    } else {
      // Both margins are used up while full is still above the stored size; without this exit the
      // loop would not end.
      break;
    }
  }
}

}  // namespace

bool ABitMap::IsEqual(ABitMap& other, bool ignoreHighByte) {
  if (!SameGeometry(*this, other)) return false;
  // The default value is compared only when there are crops, since without them no pixel takes it.
  // Only the bits in kFields count here, whatever ignoreHighByte says.
  if (HasCrops(*this) && ((defaultValue ^ other.defaultValue) & kFields) != 0) return false;
  // A bitmap without pixels is equal to nothing, not even to itself.
  if (pixels == nullptr || other.pixels == nullptr) return false;
  const int64_t n = StoredPixels(*this);
  if (bitsPerPixel == 8 || !ignoreHighByte) {
    const int64_t bytes = n * std::max(PixelBytes(*this), 0);
    return bytes == 0 || std::memcmp(pixels, other.pixels, size_t(bytes)) == 0;
  }
  if (bitsPerPixel != 32) return false;
  const uint32_t* a = Words(*this);
  const uint32_t* b = Words(other);
  // Block by block, so that each block's test vectorises.
  uint32_t differ = 0;
  int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    // Differing bits are gathered unmasked, and kFields is applied once per block of 64 pixels, so
    // a difference ends the comparison at the end of its block.
    for (int k = 0; k < 64; ++k) differ |= a[i + k] ^ b[i + k];
    if ((differ & kFields) != 0) return false;
  }
  for (; i < n; ++i) differ |= a[i] ^ b[i];
  return (differ & kFields) == 0;
}

// Returns the share of matching pixels as 0 to 100. The other bitmap must store its full image; 0
// also stands for bitmaps that cannot be compared. With skipOutside, pixels outside this bitmap's
// stored rectangle leave both the matches and the total.
int ABitMap::IsEqualToFullSize(ABitMap& other, bool skipOutside, bool ignoreHighByte) {
  if (bitsPerPixel != other.bitsPerPixel || fullWidth != other.fullWidth ||
      fullHeight != other.fullHeight || other.bufWidth != fullWidth ||
      other.bufHeight != fullHeight || fullWidth < 0 || fullHeight < 0)
    return 0;
  if (other.pixels == nullptr) return 0;
  const int64_t N = FullPixels(*this);
  int64_t M = 0, O = 0;
  const uint8_t defaultByte = uint8_t(defaultValue);
  if (pixels == nullptr) {
    // Without pixels, only an 8-bit image cropped away completely is accepted, and the other image
    // is then counted against the default byte. Nothing is added to O here, so skipOutside has no
    // effect.
    if (bitsPerPixel != 8 || rightCrop != fullWidth || bottomCrop != fullHeight) return 0;
    const uint8_t* o = Bytes(other);
    M = std::count(o, o + N, defaultByte);
  } else {
    // The walk needs crops that add up to the full size.
    if (!CropsConsistent(*this)) return 0;
    if (bitsPerPixel == 8) {
      M = WalkFullSize<uint8_t>(
          *this, other, skipOutside, O,
          [defaultByte](const uint8_t* p, int64_t n) {
            // An outside area counts as a whole or not at all: one differing pixel in a row's left
            // area loses that entire area, but not the next row's.
            return std::all_of(p, p + n, [defaultByte](uint8_t v) { return v == defaultByte; }) ? n
                                                                                             : 0;
          },
          [](uint8_t a, uint8_t b) { return a == b; });
    } else if (bitsPerPixel == 32 && !ignoreHighByte) {
      // A pixel matches when all four of its bytes do, so the result stays a
      // percentage of pixels.
      const uint32_t d = defaultValue;
      M = WalkFullSize<uint32_t>(
          *this, other, skipOutside, O,
          [d](const uint32_t* p, int64_t n) {
            return std::all_of(p, p + n, [d](uint32_t v) { return v == d; }) ? n : 0;
          },
          [](uint32_t a, uint32_t b) { return a == b; });
    } else if (bitsPerPixel == 32) {
      const uint32_t d = defaultValue;
      M = WalkFullSize<uint32_t>(
          *this, other, skipOutside, O,
          [d](const uint32_t* p, int64_t n) {
            // Unlike the two cases above, outside pixels are counted one by one here.
            return int64_t(std::count_if(p, p + n, [d](uint32_t v) { return (v & kFields) == d; }));
          },
          [](uint32_t a, uint32_t b) { return ((a ^ b) & kFields) == 0; });
    } else {
      // 16- and 64-bit outside areas have no byte rule to be walked by.
      return 0;
    }
  }
  const int64_t D = skipOutside ? N - O : N;
  if (D == 0) return M != 0 ? 100 : 0;
  // The division rounds down, so 199 matches out of 200 give 99, and 100 means that no compared
  // pixel differed.
  return int(M * 100 / D);
}

// Tolerates scattered differences. A differing pixel fails the comparison only if the 11 pixels to
// its right, 10 on the diagonal down and right, and 10 on the diagonal running down and left from
// the pixel 11 to its right differ too.
bool ABitMap::Compare(ABitMap& other) {
  if (fullWidth != other.fullWidth || fullHeight != other.fullHeight) return false;
  if (pixels == nullptr || other.pixels == nullptr || fullWidth < 12 || fullHeight < 12)
    return false;
  if (bitsPerPixel != 32 || other.bitsPerPixel != 32 || !HoldsFullImage(*this) ||
      !HoldsFullImage(other))
    return false;
  const uint32_t* a = Words(*this);
  const uint32_t* b = Words(other);
  const int64_t W = fullWidth;
  // Starting points stop 13 short of the right and bottom edges; the samples reach 11 columns
  // right and 10 rows down, so they stay inside the image.
  for (int64_t y = fullHeight - 13; y >= 0; --y) {
    for (int64_t x = 0; x <= W - 13; ++x) {
      const int64_t p = y * W + x;
      if (a[p] == b[p]) continue;
      bool agrees = false;
      for (int k = 1; k <= 11 && !agrees; ++k) agrees = a[p + k] == b[p + k];
      // A step of W + 1 is one row down and one column right; W - 1 below is one row down and one
      // column left.
      for (int k = 1; k <= 10 && !agrees; ++k) agrees = a[p + k * (W + 1)] == b[p + k * (W + 1)];
      for (int k = 0; k <= 9 && !agrees; ++k)
        agrees = a[p + 11 + k * (W - 1)] == b[p + 11 + k * (W - 1)];
      if (!agrees) return false;
    }
  }
  return true;
}

int ABitMap::FullChanged(ABitMap& other) {
  if (fullWidth != other.fullWidth || fullHeight != other.fullHeight) return 1;
  if (pixels == nullptr || other.pixels == nullptr) return 1;
  if (bitsPerPixel != 32 || other.bitsPerPixel != 32 || !HoldsFullImage(*this) ||
      !HoldsFullImage(other))
    return 1;
  const uint32_t* a = Words(*this);
  const uint32_t* b = Words(other);
  const int64_t n = FullPixels(*this);
  int64_t changed = 0;
  Blocked(n, [a, b, &changed](int64_t i) { changed += a[i] != b[i]; });
  // The image counts as changed once (width - 1) x (height - 1) pixels differ: for 100 x 50, 4851
  // of the 5000.
  return changed < int64_t(fullWidth - 1) * (fullHeight - 1) ? 0 : 1;
}

// Looks for a stored pixel whose top byte is not 255 and whose kFields bits differ from the
// reference at the same image position, or from defaultValue if the reference cannot be used.
bool ABitMap::HasAlphaWithColors(ABitMap& reference) {
  if (bitsPerPixel != 32 || pixels == nullptr) return false;
  const ABitMap& ref = reference;
  // The reference is read at the full-image position of each stored pixel,
  // so its stored rectangle must cover this one.
  const bool useReference =
      ref.pixels != nullptr && ref.fullWidth == fullWidth && ref.fullHeight == fullHeight &&
      ref.bitsPerPixel == 32 && ref.topCrop <= topCrop && ref.leftCrop <= leftCrop &&
      ref.rightCrop <= rightCrop && StoredPixels(ref) > 0 &&
      int64_t(ref.topCrop) + ref.bufHeight >= int64_t(topCrop) + bufHeight &&
      int64_t(ref.leftCrop) + ref.bufWidth >= int64_t(leftCrop) + bufWidth;
  const uint32_t* p = Words(*this);
  for (int r = 0; r < bufHeight; ++r) {
    const uint32_t* row = p + int64_t(r) * bufWidth;
    // Translates through full-image coordinates: with topCrop 5 here and 2 in the reference,
    // stored row 0 is image row 5 and the reference's stored row 3.
    const uint32_t* refRow =
        useReference ? Words(ref) + (int64_t(r) + topCrop - ref.topCrop) * ref.bufWidth +
                           (leftCrop - ref.leftCrop)
                     : nullptr;
    for (int c = 0; c < bufWidth; ++c) {
      const uint32_t v = row[c];
      // The byte tested here is bits 24-31, whereas LeftmostOpaque and RightmostOpaque test bits
      // 0-7.
      if ((v >> 24) == 255) continue;
      if (useReference ? ((v ^ refRow[c]) & kFields) != 0 : (v & kFields) != defaultValue)
        return true;
    }
  }
  return false;
}

int ABitMap::GetLeftCropRGBA() {
  if (bitsPerPixel != 32) return 0;
  if (pixels == nullptr) return bufWidth;
  return LeftmostOpaque(*this);
}

int ABitMap::GetRightCropRGBA() {
  if (bitsPerPixel != 32) return 0;
  if (pixels == nullptr) return bufWidth - 1;
  // With bufWidth 10 and the last opaque column at 7, the result is 2. A fully transparent bitmap
  // gives bufWidth - 1, one less than GetLeftCropRGBA gives for it.
  return bufWidth - 1 - RightmostOpaque(*this);
}

void ABitMap::CropRGBASides(float percent) {
  // A negative margin would turn the crops negative.
  if (!(percent >= 0.0f)) return;
  const int K = int(float(fullWidth) * percent / 100.0f);
  // Existing side crops are only reduced to the margin K, and fullWidth with them; no pixels move.
  // With fullWidth 200 and 5 percent, K is 10, so a left crop of 30 becomes 10 and fullWidth 180.
  if (leftCrop != 0 || rightCrop != 0) {
    if (leftCrop > K) {
      fullWidth -= leftCrop - K;
      leftCrop = K;
    }
    if (rightCrop > K) {
      fullWidth -= rightCrop - K;
      rightCrop = K;
    }
    return;
  }
  int L = 0, R = 0;
  if (bitsPerPixel == 32) {
    L = GetLeftCropRGBA();
    R = GetRightCropRGBA();
  }
  const int cutLeft = L > K ? L - K : 0;
  const int cutRight = R > K ? R - K : 0;
  if ((cutLeft == 0 && cutRight == 0) || fullWidth != bufWidth) return;
  // In a fully transparent bitmap both sides claim nearly the whole width: at width 100 and K 10
  // the cuts are 90 and 89, the new width is negative and the bitmap stays as it is.
  const int newWidth = fullWidth - cutLeft - cutRight;
  if (newWidth <= 0 || pixels == nullptr) return;
  ABitMap cropped;
  cropped.Reset();
  if (cropped.Allocate(newWidth, bufHeight, bitsPerPixel) == nullptr) return;
  const uint32_t* from = Words(*this);
  uint32_t* to = Words(cropped);
  // Four bytes per pixel is right here, because other depths leave both cuts at 0 and have already
  // returned.
  for (int r = 0; r < bufHeight; ++r)
    std::memcpy(to + int64_t(r) * newWidth, from + int64_t(r) * bufWidth + cutLeft,
                size_t(newWidth) * 4);
  // The old buffer is freed only after the copy has read it, and a failed allocation returns
  // earlier with the bitmap unchanged. The new buffer then belongs to this bitmap.
  Free();
  pixels = cropped.pixels;
  bufWidth = fullWidth = newWidth;
}

// A negative crop means the stored rectangle sticks out past the full image on that side. With
// leftCrop -3, bufWidth 20 and rightCrop 2, three columns go: the crop becomes 0, bufWidth 17, and
// the full width of 19 still adds up.
void ABitMap::CropOversized() {
  if (leftCrop >= 0 && rightCrop >= 0 && topCrop >= 0 && bottomCrop >= 0) return;
  const int64_t cutLeft = std::max(-int64_t(leftCrop), int64_t(0));
  const int64_t cutRight = std::max(-int64_t(rightCrop), int64_t(0));
  const int64_t cutTop = std::max(-int64_t(topCrop), int64_t(0));
  const int64_t cutBottom = std::max(-int64_t(bottomCrop), int64_t(0));
  const int64_t newWidth = int64_t(bufWidth) - cutLeft - cutRight;
  const int64_t newHeight = int64_t(bufHeight) - cutTop - cutBottom;
  // Cutting more than is stored cannot be served.
  if (newWidth < 0 || newHeight < 0) return;
  const int s = PixelBytes(*this);
  if (pixels != nullptr && s > 0) {
    auto* p = Bytes(*this);
    // Rows are packed to the front of the same buffer, first row first; a target never lies after
    // its source, so rows still to be read stay intact.
    for (int64_t r = 0; r < newHeight; ++r)
      std::memmove(p + r * newWidth * s, p + ((r + cutTop) * bufWidth + cutLeft) * s,
                   size_t(newWidth * s));
  }
  leftCrop = std::max(leftCrop, 0);
  rightCrop = std::max(rightCrop, 0);
  topCrop = std::max(topCrop, 0);
  bottomCrop = std::max(bottomCrop, 0);
  bufWidth = int32_t(newWidth);
  bufHeight = int32_t(newHeight);
}

void ABitMap::DownsizeWidth(int newWidth) {
  ShrinkMargins(fullWidth, bufWidth, leftCrop, rightCrop, newWidth);
  // Rows are compacted in place; that needs the stored width to be the
  // full width.
  if (pixels == nullptr || newWidth <= 0 || newWidth >= fullWidth || bitsPerPixel != 32 ||
      fullWidth != bufWidth)
    return;
  uint32_t* p = Words(*this);
  const int W = fullWidth;
  for (int r = 0; r < bufHeight; ++r) {
    // Row r is read at the old width and written at the new, smaller one, so writes stay at or
    // behind the reads.
    const uint32_t* from = p + int64_t(r) * W;
    uint32_t* to = p + int64_t(r) * newWidth;
    DownsizeRule(W, newWidth, [from, to](int c, int o) { to[o] = from[c]; });
  }
  bufWidth = fullWidth = newWidth;
}

void ABitMap::DownsizeHeight(int newHeight) {
  ShrinkMargins(fullHeight, bufHeight, topCrop, bottomCrop, newHeight);
  if (pixels == nullptr || newHeight <= 0 || newHeight >= fullHeight || fullHeight != bufHeight ||
      bufWidth < 0 || bitsPerPixel < 0)
    return;
  uint8_t* p = Bytes(*this);
  const size_t rowBytes = size_t(bufWidth) * size_t(bitsPerPixel / 8);
  DownsizeRule(fullHeight, newHeight, [p, rowBytes](int c, int o) {
    // Rows before the first dropped one are already in place and need no copy.
    if (c != o) std::memmove(p + size_t(o) * rowBytes, p + size_t(c) * rowBytes, rowBytes);
  });
  bufHeight = fullHeight = newHeight;
}

void ABitMap::FlipVert() {
  if ((bitsPerPixel != 32 && bitsPerPixel != 64) || !HoldsFullImage(*this)) return;
  const int64_t rowWords = int64_t(fullWidth) * (bitsPerPixel / 32);
  uint32_t* p = Words(*this);
  // Half the height, rounded down, leaves the middle row of an odd height alone: with 5 rows, 0
  // swaps with 4 and 1 with 3.
  for (int64_t i = 0; i < fullHeight / 2; ++i) {
    uint32_t* top = p + i * rowWords;
    uint32_t* bottom = p + (fullHeight - 1 - i) * rowWords;
    std::swap_ranges(top, top + rowWords, bottom);
  }
}
