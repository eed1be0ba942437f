/*
 * Carries out the arithmetic of a 16.16 scalar on its raw values and keeps the module's counters.
 * Sums and differences first turn an int into raw form, while division by an int works on the raw
 * value directly. The counters are plain globals changed without locking.
 */
#include "toolkit/geometry/Var.h"

#include <cstring>

#include "platform/SystemHooks.h"
#include "toolkit/geometry/Fixed_internal.h"

using namespace qobj::fixed;

int32_t gAVarTrackCount = 0;
int32_t gFVarTrackCount = 0;
int32_t _AVar_Initialization_counter = 0;

namespace qobj::fixed {

int32_t IntDiv(int32_t a, int n) {
  // A zero divisor is signalled and gives the dividend back unchanged.
  if (n == 0) {
    Sys_BreakToDebugger();
    return a;
  }
  // Wide, so that the most negative value divided by -1 wraps.
  return Wrap(int64_t(a) / n);
}

void SwapWords(void* p, size_t words) {
  auto* bytes = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < words; ++i, bytes += 4) {
    uint32_t w;
    // Copying through memcpy lets the buffer have any alignment.
    std::memcpy(&w, bytes, 4);
    w = __builtin_bswap32(w);
    std::memcpy(bytes, &w, 4);
  }
}

}  // namespace qobj::fixed

namespace {

// Shifts outside 0..15 are taken as the nearest end of that range.
int SnapShift(int n) { return n < 0 ? 0 : (n > 15 ? 15 : n); }

void Track(int32_t& counter) {
  const int32_t next = Add(counter, 1);
  // After 10000 the next value would be 10001, so the count restarts at 0.
  counter = next < 10001 ? next : 0;
}

}  // namespace

AVar::AVar(float real) : raw(Stored(real)) {}

AVar AVar::operator/(const AVar& d) const { return FromRaw(FixDiv(raw, d.raw)); }
AVar AVar::operator/(int n) const { return FromRaw(IntDiv(raw, n)); }
AVar AVar::operator+(int n) const { return FromRaw(Add(raw, Raw(n))); }
AVar AVar::operator-(int n) const { return FromRaw(Sub(raw, Raw(n))); }
AVar AVar::operator+(const AVar& d) const { return FromRaw(Add(raw, d.raw)); }
AVar AVar::operator-(const AVar& d) const { return FromRaw(Sub(raw, d.raw)); }
AVar AVar::operator*(const AVar& d) const { return FromRaw(FixMul(raw, d.raw)); }

void AVar::SnapShrink(int n) {
  n = SnapShift(n);
  // With n = 2, 13.5 becomes 12 and -3 becomes -4.
  const int32_t whole = ShiftLeft(IntPart() >> n, n);
  raw = ShiftLeft(whole, 16);
}

void AVar::SnapGrow(int n) {
  n = SnapShift(n);
  // With n = 2, 13 gives (13 + 3) >> 2 = 4, so 16; 16.9 stays at 16 because its fraction is
  // dropped first.
  const int32_t whole = ShiftLeft((IntPart() + (1 << n) - 1) >> n, n);
  raw = ShiftLeft(whole, 16);
}

void AVar_ResetTracking() {
  gAVarTrackCount = 0;
  gFVarTrackCount = 0;
}

void AVar_TrackImmidiateMath() { Track(gAVarTrackCount); }
void FVar_TrackImmidiateMath() { Track(gFVarTrackCount); }

int AVar_Initialize() {
  _AVar_Initialization_counter = Add(_AVar_Initialization_counter, 1);
  return 0;
}

void AVar_Destroy() {
  if (_AVar_Initialization_counter <= 0) Sys_BreakToDebugger();
  _AVar_Initialization_counter = Sub(_AVar_Initialization_counter, 1);
}

void AVar_EndianSwapBuffer(void* buffer, int byteCount) {
  if (buffer == nullptr || byteCount < 0) return;
  // One to three trailing bytes stay as they are: 10 bytes swap two words.
  SwapWords(buffer, size_t(byteCount) / 4);
}
