// A plain reading of OBJ files and material libraries, character by
// character with getc and numbers with sscanf in the C locale, filling a
// model through the container's operations only. The reader under test must
// give the same model and the same messages.
#pragma once

#include <string>

#include "obj/OBJModel.h"

namespace qobj::test {

bool ReferenceRead(WavefrontOBJ::OBJModel& model, const std::string& path, bool strict);

// Empty when the two models hold the same; otherwise what differs first.
std::string CompareModels(const WavefrontOBJ::OBJModel& expected, const WavefrontOBJ::OBJModel& actual);

}  // namespace qobj::test
