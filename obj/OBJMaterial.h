/// @file
/// One material of a material library.
#pragma once

#include <string>

#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

/// One material of an MTL file (newmtl), with the values its lines give.
class QOBJ_EXPORT OBJMaterial {
 public:
  /// The newmtl name.
  std::string _name;
  /// Kd: diffuse red, green, blue, 0 to 1.
  double _diffuse[3];
  /// Ka: ambient red, green, blue, 0 to 1.
  double _ambient[3];
  /// Ks: specular red, green, blue, 0 to 1.
  double _specular[3];
  /// Ns: the specular exponent.
  double _shininess;
  /// d: opacity, 1 opaque.
  double _dissolve;
  /// Ni: the index of refraction.
  double _opticalDensity;
  /// illum: the illumination model.
  double _illumination;
  /// map_Kd: the diffuse texture's file name.
  std::string _diffuseMap;
  /// map_Ks: the specular texture's file name.
  std::string _specularMap;
  /// map_Ka: the ambient texture's file name.
  std::string _ambientMap;
  /// bump or map_bump: the bump map's file name.
  std::string _bumpMap;
  /// map_d: the opacity texture's file name.
  std::string _dissolveMap;

  /// A material with no name, black colours, opacity 1 and refraction index 1.
  OBJMaterial();
  /// Copies every value.
  ///@{
  OBJMaterial(OBJMaterial const& other);
  OBJMaterial& operator=(OBJMaterial const& other);
  ///@}
  /// Frees the names.
  ~OBJMaterial();
};

}  // namespace WavefrontOBJ
