// An ABitMap that gives its buffer back when the test ends.
#pragma once

#include "toolkit/bitmap/BitMap.h"

namespace qobj::test {

struct OwnedBitMap {
  ABitMap b;
  OwnedBitMap() { b.Reset(); }
  ~OwnedBitMap() { b.Free(); }
  OwnedBitMap(const OwnedBitMap&) = delete;
  OwnedBitMap& operator=(const OwnedBitMap&) = delete;
  ABitMap* operator->() { return &b; }
  ABitMap* get() { return &b; }
  operator ABitMap&() { return b; }
};

}  // namespace qobj::test
