// Lookups by name that a read makes for every group and material line:
// hashed, beside the model's own lists, so that their cost does not grow
// with the number of groups and materials. Each gives the answer the
// model's lists give.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "obj/OBJModel.h"

namespace qobj::obj {

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

template <class Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

// The position of the first material of a name, as a scan of _materials
// from the front finds it. Materials appended to the model since the last
// lookup, by whatever path, are indexed on the next one.
class MaterialIndex {
 public:
  int32_t find(std::vector<WavefrontOBJ::OBJMaterial> const& materials, std::string_view name);

 private:
  NameMap<int32_t> first_;
  size_t indexed_ = 0;
};

// Each group of the model by name: its place in _groupNames and its list in
// _groups. Names appended to _groupNames by another path are indexed on the
// next lookup.
class GroupIndex {
 public:
  struct Group {
    uint32_t position;
    WavefrontOBJ::OBJElementList* list;
    // For a caller that marks the groups it has met, such as the names of
    // one group line.
    uint64_t mark = 0;
  };

  // The group `name`, made and named when it is new: appended to
  // _groupNames, with the list that _groups holds for the name (an empty
  // one of a lookup is taken over).
  Group& find(WavefrontOBJ::OBJModel& model, std::string_view name);

 private:
  void catchUp(WavefrontOBJ::OBJModel& model);

  NameMap<Group> groups_;
  size_t indexed_ = 0;
};

}  // namespace qobj::obj
