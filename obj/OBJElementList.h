/// @file
/// The face indices of one group or one material, in the order added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class QOBJ_EXPORT OBJElementList {
 public:
  static constexpr size_t kGrowth = 1024;

  std::vector<uint32_t> _elements;

  OBJElementList() = default;
  /// Reserves exactly the source's length.
  OBJElementList(OBJElementList const& other);
  OBJElementList(OBJElementList&& other) noexcept = default;
  OBJElementList& operator=(OBJElementList const& other) = default;
  OBJElementList& operator=(OBJElementList&& other) noexcept = default;

  /// Grows the capacity by a fixed 1024 entries when it is used up.
  void addFace(unsigned int faceIndex);
};

}  // namespace WavefrontOBJ
