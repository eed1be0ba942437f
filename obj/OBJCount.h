/// @file
/// The element count of one of a model's arrays, which may be missing (a
/// model without a vertex array counts as one without vertices).
#pragma once

#include <cstdint>

namespace qobj::obj {

template <class Array>
/// The elements of a block array (_count), 0 for a null array.
uint32_t CountOf(const Array* array) {
  return array != nullptr ? array->_count : 0;
}

}  // namespace qobj::obj
