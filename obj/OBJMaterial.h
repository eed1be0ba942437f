/// @file
/// One material of a material library.
#pragma once

#include <string>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

class QOBJ_EXPORT OBJMaterial {
 public:
  std::string _name;
  double _diffuse[3];
  double _ambient[3];
  double _specular[3];
  double _shininess;
  double _dissolve;
  double _opticalDensity;
  double _illumination;
  std::string _diffuseMap;
  std::string _specularMap;
  std::string _ambientMap;
  std::string _bumpMap;
  std::string _dissolveMap;

  OBJMaterial();
  OBJMaterial(OBJMaterial const& other);
  OBJMaterial& operator=(OBJMaterial const& other);
  ~OBJMaterial();
};

}  // namespace WavefrontOBJ
