/// @file
/// AVar: the toolkit's signed 16.16 fixed-point scalar, and the bookkeeping
/// counters of the scalar module.
///
/// How a number enters the fixed-point world depends on its C++ type, here
/// and in every overload set of the geometry headers:
///   int    a count of whole units      n << 16 (wraps; -32768..32767 fit)
///   long   a raw 16.16 value           its low 32 bits, unchanged
///   float  a real number               trunc(f * 65536) in single precision
///   AVar   a 16.16 number              its raw value
/// Beware that int32_t is int, so it counts whole units; int64_t is long.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/QOBJExport.h"

/// A signed 16.16 fixed-point number (see the file's notes).
class QOBJ_EXPORT AVar {
 public:
  /// The represented number times 65536, two's complement.
  int32_t raw;

  /// Leaves the value unset.
  AVar() = default;
  /// A count of whole units: whole << 16, wrapping outside -32768 to 32767.
  constexpr explicit AVar(int whole) : raw(int32_t(uint32_t(whole) << 16)) {}
  /// A raw 16.16 value: its low 32 bits.
  constexpr explicit AVar(long rawValue) : raw(int32_t(uint32_t(uint64_t(rawValue)))) {}
  /// Truncated toward zero; values beyond the range saturate, NaN gives 0.
  explicit AVar(float real);

  /// The number whose raw 16.16 value is rawValue.
  static constexpr AVar FromRaw(int32_t rawValue) { return AVar(long(rawValue)); }

  /// The number rounded toward minus infinity (the integer part of -0.5 is -1).
  constexpr int IntPart() const { return raw >> 16; }

  /// Compares the raw values.
  constexpr bool operator==(const AVar&) const = default;
  /// Orders by the raw values.
  constexpr auto operator<=>(const AVar&) const = default;

  /// Fixed divide: (float)v * 65536 / (float)d, truncated.
  AVar operator/(const AVar& d) const;
  /// Raw value divided by the whole number n, truncated toward zero.
  AVar operator/(int n) const;
  /// Adds (subtracts) n whole units, wrapping.
  ///@{
  AVar operator+(int n) const;
  AVar operator-(int n) const;
  ///@}

  /// Any other number type here would be taken as a count of whole units;
  /// refuse it rather than guess.
  template <class T>
  AVar operator/(T) const = delete;
  template <class T>
  AVar operator+(T) const = delete;
  template <class T>
  AVar operator-(T) const = delete;

  /// The raw sum (difference), wrapping.
  ///@{
  AVar operator+(const AVar& d) const;
  AVar operator-(const AVar& d) const;
  ///@}
  /// Fixed multiply: 64-bit product shifted right by 16 (rounds toward -inf).
  AVar operator*(const AVar& d) const;

  /// Round the integer part down (Shrink) or up (Grow) to a multiple of 2^n,
  /// dropping the fraction first. n outside 0..15 is taken as 0 or 15.
  ///@{
  void SnapShrink(int n);
  void SnapGrow(int n);
  ///@}
};

static_assert(sizeof(AVar) == 4);

/// Track counter of the fixed-point operations (AVar_TrackImmidiateMath).
extern QOBJ_EXPORT int32_t gAVarTrackCount;
/// Track counter of the float operations (FVar_TrackImmidiateMath).
extern QOBJ_EXPORT int32_t gFVarTrackCount;
/// AVar_Initialize calls not yet paired with AVar_Destroy.
extern QOBJ_EXPORT int32_t _AVar_Initialization_counter;

/// Sets both track counters to 0.
QOBJ_EXPORT void AVar_ResetTracking();
/// Advance the track counters, which run 1 .. 10000 and then back to 0.
///@{
QOBJ_EXPORT void AVar_TrackImmidiateMath();
QOBJ_EXPORT void FVar_TrackImmidiateMath();
///@}
/// Paired initialisation count; returns 0.
QOBJ_EXPORT int AVar_Initialize();
/// Signals the debug hook when there is nothing to release, and counts down
/// all the same.
QOBJ_EXPORT void AVar_Destroy();
/// Reverses the byte order of every whole 32-bit word of the first
/// byteCount bytes; a negative count or a null buffer changes nothing.
QOBJ_EXPORT void AVar_EndianSwapBuffer(void* buffer, int byteCount);
