/// @file
/// The face indices of one group or one material, in the order added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

/// A list of face indices: a group's, a material's.
class QOBJ_EXPORT OBJElementList {
 public:
  /// Entries the capacity grows by.
  static constexpr size_t kGrowth = 1024;

  /// The face indices, in the order added.
  std::vector<uint32_t> _elements;

  /// An empty list.
  OBJElementList() = default;
  /// Reserves exactly the source's length.
  OBJElementList(OBJElementList const& other);
  /// Takes the other list's entries.
  OBJElementList(OBJElementList&& other) noexcept = default;
  /// Copies the other list's entries.
  OBJElementList& operator=(OBJElementList const& other) = default;
  /// Takes the other list's entries.
  OBJElementList& operator=(OBJElementList&& other) noexcept = default;

  /// Grows the capacity by a fixed 1024 entries when it is used up.
  void addFace(unsigned int faceIndex);
};

}  // namespace WavefrontOBJ
