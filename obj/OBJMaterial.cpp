// OBJMaterial: a material of a library, with its defaults.
#include "obj/OBJMaterial.h"

namespace WavefrontOBJ {

OBJMaterial::OBJMaterial()
    : _diffuse{0, 0, 0},
      _ambient{0, 0, 0},
      _specular{0, 0, 0},
      _shininess(0),
      _dissolve(1),
      _opticalDensity(1),
      _illumination(0) {}

OBJMaterial::OBJMaterial(OBJMaterial const& other) = default;
OBJMaterial& OBJMaterial::operator=(OBJMaterial const& other) = default;
OBJMaterial::~OBJMaterial() = default;

}  // namespace WavefrontOBJ
