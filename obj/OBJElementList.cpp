// OBJElementList: a group's or a material's face indices, copied and grown.
#include "obj/OBJElementList.h"

namespace WavefrontOBJ {

OBJElementList::OBJElementList(OBJElementList const& other) {
  _elements.reserve(other._elements.size());
  _elements.assign(other._elements.begin(), other._elements.end());
}

void OBJElementList::addFace(unsigned int faceIndex) {
  // A fixed step rather than doubling: lists of very large groups stay
  // within 1024 entries of their length.
  if (_elements.size() == _elements.capacity()) _elements.reserve(_elements.capacity() + kGrowth);
  _elements.push_back(faceIndex);
}

}  // namespace WavefrontOBJ
