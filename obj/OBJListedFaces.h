/// @file
/// Visiting the faces that a group's or a material's list names, with the
/// records and what the visit reads through them fetched ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "obj/OBJFaceArray.h"

namespace qobj::obj {

/// Element i of a block array, or null when its block is not there: for
/// fetching it early, where a wrong index must cost nothing.
template <class Array>
auto* ElementIfThere(Array& array, uint32_t i) {
  const size_t block = i / array._blockSize;
  return block < array._blocks.size() && array._blocks[block] != nullptr ? array._blocks[block] + i % array._blockSize
                                                                         : nullptr;
}

/// For ForEachListedFace: nothing to fetch ahead of a visit.
struct NothingSoon {};

/// The most addresses that ForEachListedFace's `soon` gives for one face.
constexpr uint32_t kSoonAddresses = 8;

/// Calls visit(f, face) for the faces of a face list that lie within the
/// array, in list order, until it returns false. A face record is over a
/// kilobyte and the faces of a group may lie anywhere in the array, so the
/// record kFar places on is fetched early (its first line; with kFlags also
/// the line of its flags and material), and kNear places on
/// soon(f, face, at) puts into at[] the addresses of what the visit will
/// read through that face, whose record has had time to come, and returns
/// how many (at most kSoonAddresses); they are fetched here, as a function
/// that did nothing but fetch would be dropped by the compiler. In a model
/// beyond the cache the visits would otherwise wait on memory one by one.
template <bool kFlags, class Faces, class Soon, class Visit>
void ForEachListedFace(Faces& faces, const std::vector<uint32_t>& list, Soon&& soon, Visit&& visit) {
  constexpr size_t kFar = 16, kNear = 8;
  const uint32_t count = faces._count;
  const size_t n = list.size();
  for (size_t k = 0; k < n; ++k) {
    if (k + kFar < n && list[k + kFar] < count) {
      if (const WavefrontOBJ::OBJFace* ahead = ElementIfThere(faces, list[k + kFar])) {
        __builtin_prefetch(&ahead->_vertexCount);
        if constexpr (kFlags) __builtin_prefetch(&ahead->_hasTexture);
      }
    }
    if constexpr (!std::is_same_v<std::decay_t<Soon>, NothingSoon>) {
      if (k + kNear < n && list[k + kNear] < count) {
        const void* at[kSoonAddresses];
        const uint32_t m = soon(list[k + kNear], faces[list[k + kNear]], at);
        for (uint32_t i = 0; i < m && i < kSoonAddresses; ++i) __builtin_prefetch(at[i]);
      }
    }
    const uint32_t f = list[k];
    if (f < count && !visit(f, faces[f])) return;
  }
}

}  // namespace qobj::obj
