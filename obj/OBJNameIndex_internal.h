// Lookups by name that a read makes for every group and material line:
// hashed, beside the model's own lists, so that their cost does not grow
// with the number of groups and materials. Each gives the answer the
// model's lists give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJModel.h"

namespace qobj::obj {

// Positions of names that are kept elsewhere, by their hash: one flat
// array of slots, each a 32-bit hash and a position, probed in turn. The
// nodes of a node-based map lay scattered among the lists a read makes
// (a 4 KB list for each group), each lookup a miss of cache and TLB.
class NameTable {
 public:
  static uint32_t Hash(std::string_view name);

  // The position of `name`, or -1; `nameAt(position)` is the name kept
  // at a position.
  template <class NameAt>
  int64_t find(std::string_view name, uint32_t hash, NameAt&& nameAt) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return -1;
      const uint32_t position = uint32_t(slot) - 1;
      if (uint32_t(slot >> 32) == hash && nameAt(position) == name) return position;
    }
  }
  // Room for one more name, so that the insert after it cannot fail.
  void prepare() {
    if (2 * (used_ + 1) > slots_.size()) grow();
  }
  // For a name not in the table yet.
  void insert(uint32_t hash, uint32_t position);
  // Puts `name` in at `position` unless it is there already: a name met
  // again keeps the position met first.
  template <class NameAt>
  void insertFirst(std::string_view name, uint32_t position, NameAt&& nameAt) {
    const uint32_t hash = Hash(name);
    if (find(name, hash, nameAt) < 0) insert(hash, position);
  }

 private:
  void grow();

  std::vector<uint64_t> slots_;  // hash << 32 | position + 1; 0 is free
  size_t used_ = 0;
};

// The position of the first material of a name, as a scan of _materials
// from the front finds it. Materials appended to the model since the last
// lookup, by whatever path, are indexed on the next one.
class MaterialIndex {
 public:
  int32_t find(std::vector<WavefrontOBJ::OBJMaterial> const& materials, std::string_view name);
  // After materials were taken out of the model: they are indexed again.
  void reset() {
    table_ = NameTable();
    indexed_ = 0;
  }

 private:
  NameTable table_;
  size_t indexed_ = 0;
};

// Each group of the model by name: its place in _groupNames and its list
// in _groups. Names appended to _groupNames by another path are indexed on
// the next lookup. A group it makes is named in _groupNames at once, but
// its entry joins _groups only when the index is destroyed, all of them in
// the order of their names: put in one by one as they came, each walked
// the tree, node by node, among the lists. The list does not move when its
// entry joins.
class GroupIndex {
 public:
  explicit GroupIndex(WavefrontOBJ::OBJModel& model) : model_(model) {}
  GroupIndex(GroupIndex const&) = delete;
  GroupIndex& operator=(GroupIndex const&) = delete;
  ~GroupIndex() { publish(); }

  // The position in _groupNames of the group `name`, made and named when
  // it is new (an empty entry of a lookup in _groups is taken over).
  uint32_t find(std::string_view name);
  // The list of the group at `position`.
  WavefrontOBJ::OBJElementList* operator[](uint32_t position) { return groups_[position]; }
  // The groups named so far.
  size_t size() {
    catchUp();
    return groups_.size();
  }

 private:
  using Groups = decltype(WavefrontOBJ::OBJModel::_groups);
  struct Made {
    uint32_t position;
    Groups::node_type entry;
  };

  void catchUp();
  // Puts the entries of the groups made into _groups.
  void publish() noexcept;

  WavefrontOBJ::OBJModel& model_;
  NameTable table_;
  std::vector<WavefrontOBJ::OBJElementList*> groups_;  // by position in _groupNames
  std::vector<Made> made_;     // entries not in _groups yet
  Groups scratch_;             // where their entries are made
};

}  // namespace qobj::obj
