#include "obj/OBJNameIndex_internal.h"

namespace qobj::obj {

using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;

int32_t MaterialIndex::find(std::vector<OBJMaterial> const& materials, std::string_view name) {
  if (materials.size() < indexed_) {
    first_.clear();
    indexed_ = 0;
  }
  // try_emplace keeps the position met first.
  for (; indexed_ < materials.size(); ++indexed_) first_.try_emplace(materials[indexed_]._name, int32_t(indexed_));
  const auto found = first_.find(name);
  return found != first_.end() ? found->second : -1;
}

void GroupIndex::catchUp(OBJModel& model) {
  const std::vector<std::string>& names = model._groupNames;
  if (names.size() < indexed_) {
    groups_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < names.size(); ++indexed_) {
    const std::string& name = names[indexed_];
    groups_.try_emplace(name, Group{uint32_t(indexed_), &model._groups[name]});
  }
}

GroupIndex::Group& GroupIndex::find(OBJModel& model, std::string_view name) {
  catchUp(model);
  if (const auto found = groups_.find(name); found != groups_.end()) return found->second;
  // The list first, so that a name in _groupNames always has one.
  auto& list = model._groups.try_emplace(std::string(name)).first->second;
  model._groupNames.emplace_back(name);
  auto& group = groups_.try_emplace(std::string(name), Group{uint32_t(model._groupNames.size() - 1), &list}).first->second;
  indexed_ = model._groupNames.size();
  return group;
}

}  // namespace qobj::obj
