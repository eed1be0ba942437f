// The hashed name table, and the material and group lookups made with it.
#include "obj/OBJNameIndex_internal.h"

#include <algorithm>
#include <functional>

namespace qobj::obj {

using WavefrontOBJ::OBJElementList;
using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;

uint32_t NameTable::Hash(std::string_view name) {
  const uint64_t h = std::hash<std::string_view>{}(name);
  // Folds the upper half of a 64-bit hash into the lower, so the 32 bits kept depend on both.
  return uint32_t(h ^ (h >> 32));
}

void NameTable::insert(uint32_t hash, uint32_t position) {
  // At most half the slots are used, so probes stay short.
  prepare();
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  // The added 1 keeps a taken slot nonzero: hash 0 at position 0 is stored as 1, not as the free
  // mark 0.
  slots_[i] = uint64_t(hash) << 32 | (uint64_t(position) + 1);
  ++used_;
}

void NameTable::grow() {
  // Doubling from 64 keeps the size a power of two, which the masks rely on. The 33rd name takes
  // 64 slots to 128.
  std::vector<uint64_t> old(std::max<size_t>(64, 2 * slots_.size()), 0);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t slot : old) {
    if (slot == 0) continue;
    // The stored hash is enough to place a slot again, so no name is read here.
    size_t i = uint32_t(slot >> 32) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

int32_t MaterialIndex::find(std::vector<OBJMaterial> const& materials, std::string_view name) {
  const auto nameAt = [&](uint32_t i) -> std::string_view { return materials[i]._name; };
  // A shorter list makes the stored positions stale. Removals made up for by additions before the
  // next lookup don't show here and need reset().
  if (materials.size() < indexed_) reset();
  for (; indexed_ < materials.size(); ++indexed_) {
    table_.insertFirst(materials[indexed_]._name, uint32_t(indexed_), nameAt);
  }
  return int32_t(table_.find(name, NameTable::Hash(name), nameAt));
}

void GroupIndex::catchUp() {
  const std::vector<std::string>& names = model_._groupNames;
  const auto nameAt = [&](uint32_t i) -> std::string_view { return names[i]; };
  while (groups_.size() < names.size()) {
    const std::string& name = names[groups_.size()];
    // A repeated name gets its own element with the same list, so positions here stay in step with
    // _groupNames.
    groups_.push_back(&model_._groups[name]);
    table_.insertFirst(name, uint32_t(groups_.size() - 1), nameAt);
  }
}

uint32_t GroupIndex::find(std::string_view name) {
  catchUp();
  const uint32_t hash = NameTable::Hash(name);
  const int64_t found =
      table_.find(name, hash, [&](uint32_t i) -> std::string_view { return model_._groupNames[i]; });
  if (found >= 0) return uint32_t(found);
  table_.prepare();
  // Room is made before the model changes, so the later push_back and table insert need no
  // allocation that could fail halfway.
  if (groups_.size() == groups_.capacity()) groups_.reserve(2 * groups_.size() + 16);
  // While _groups holds only the entries of named groups, the new one's
  // entry can wait; otherwise one left by a lookup may be there to take.
  const bool onlyNamed = model_._groups.size() == groups_.size() - made_.size();
  // With 5 groups, 2 of them in made_, _groups must hold 3; a fourth entry sends the name to the
  // lookup below.
  OBJElementList* list;
  if (onlyNamed) {
    if (made_.size() == made_.capacity()) made_.reserve(2 * made_.size() + 16);
    Groups::node_type entry = scratch_.extract(scratch_.try_emplace(std::string(name)).first);
    model_._groupNames.emplace_back(name);
    // The node owns the list, so this pointer stays valid when the entry is moved into made_ and
    // later into _groups.
    list = &entry.mapped();
    made_.push_back(Made{uint32_t(groups_.size()), std::move(entry)});
  } else {
    list = &model_._groups.try_emplace(std::string(name)).first->second;
    model_._groupNames.emplace_back(name);
  }
  groups_.push_back(list);
  const uint32_t position = uint32_t(groups_.size() - 1);
  table_.insert(hash, position);
  return position;
}

void GroupIndex::publish() noexcept {
  const std::vector<std::string>& names = model_._groupNames;
  // Sorted names make the end the right hint for each insert, unless _groups already holds a later
  // name.
  std::sort(made_.begin(), made_.end(),
            [&](const Made& a, const Made& b) { return names[a.position] < names[b.position]; });
  for (Made& made : made_) model_._groups.insert(model_._groups.end(), std::move(made.entry));
  made_.clear();
}

}  // namespace qobj::obj
