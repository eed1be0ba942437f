// Sums and products of counts, record sizes, offsets and mapping sizes
// that give nothing rather than wrap: on a 32-bit host a few million
// records already pass SIZE_MAX, and a wrapped size maps too little.
#pragma once

#include <optional>
#include <type_traits>

namespace qobj::platform {

template <class T>
constexpr std::optional<T> CheckedMul(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T product;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

template <class T>
constexpr std::optional<T> CheckedAdd(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T sum;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

}  // namespace qobj::platform
