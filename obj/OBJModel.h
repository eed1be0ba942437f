/// @file
/// The in-memory model of one Wavefront OBJ file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "obj/OBJBasic.h"
#include "obj/OBJElementList.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"
#include "obj/OBJMaterial.h"
#include "obj/OBJVectorArray.h"
#include "platform/QOBJExport.h"

namespace WavefrontOBJ {

constexpr unsigned int kOBJMaxSmoothingGroups = 256;

class QOBJ_EXPORT OBJModel {
 public:
  std::string _errorText;
  OBJVectorArray* _vertices;
  OBJVectorArray* _normals;
  OBJVectorArray* _textureCoords;
  std::vector<OBJMaterial> _materials;
  OBJFaceArray* _faces;
  OBJLinkArray* _links;  ///< null until LinkVertsToFaces
  std::vector<OBJElementList> _materialFaces;
  std::vector<std::string> _groupNames;
  std::map<std::string, OBJElementList> _groups;
  uint32_t _smoothingGroupCount;
  uint32_t _smoothingGroups[kOBJMaxSmoothingGroups];

  /// Container (OBJModel.cpp)
  /// smallBlocks selects the block sizes 4000/8000 instead of 16000/32000.
  explicit OBJModel(bool smallBlocks);
  ~OBJModel();
  OBJModel(OBJModel const&) = delete;
  OBJModel& operator=(OBJModel const&) = delete;

  /// Computes the face's normal and centre (in the caller's face too), stores
  /// a copy and files it under its material; puts it in no group.
  void addFace(OBJFace& face);
  void addFaceToGroup(std::string const& name, unsigned int faceIndex);
  void addMaterial(OBJMaterial const& material);
  int getMaterialIndex(std::string const& name);
  /// Throws std::out_of_range for a name that no material has.
  OBJMaterial& getMaterial(std::string const& name);
  /// Builds _links once; false only when the records cannot be allocated.
  bool LinkVertsToFaces();
  /// The folder part of path, up to and including its last '/' or '\\'.
  std::string getPath(std::string const& path) const;

  /// OBJ reader (OBJReader.cpp)
  bool read(std::string path, bool strict);
  bool readVertexInfo(std::string token, bool hasTexture, bool hasNormal, int& vertex, int& texture,
                      int& normal);
  /// Reads x, y, z and w in turn; a number that cannot be read is stored as 0.
  void readOBJVector(OBJVector& v, std::istream& in);
  /// Reads three doubles in turn; a number that cannot be read is stored as 0.
  void readThreeDouble(double* values, std::istream& in);

  /// Material library reader (OBJMaterialReader.cpp)
  /// The records appended to materials belong to the caller, whatever the result.
  bool readMaterialFile(std::string path, std::vector<OBJMaterial*>& materials, bool strict);

  /// Group and smoothing-group queries (OBJGroups.cpp)
  unsigned int GetGroupVertexRange(unsigned int group, unsigned int& first);
  unsigned int GetSmoothingGroupVertexRange(unsigned int number, unsigned int& first);
  unsigned int GetSmoothingGroupFaceCount(unsigned int number);
  bool IsFaceInGroup(unsigned int face, std::string const& name);
  std::string GetFaceGroupName(unsigned int face);
  OBJElementList const& getGroupElements(std::string name) const;
  unsigned int GetFaceForVertexIndex(unsigned int vertex, int k);
  int GetVertToFaceCount(unsigned int vertex);
  bool IsSubsetOf(OBJModel const& other) const;
  OBJModel* ExtractGroup(unsigned int group);

  /// OBJ writer (OBJWriter.cpp)
  bool write(const char* path, bool byFaceOrder, const char* mtllibName);
  bool WriteGroup(const char* path, unsigned int groupIndex, const char* mtllibName);
  bool WriteSmoothingGroup(const char* path, unsigned int number, const char* mtllibName);
  void WriteHeader(std::ostream& stream, const char* mtllibName, unsigned int vertexCount,
                   unsigned int faceCount);

  /// Geometry (OBJGeometry.cpp)
  void FlipAxis(int axis);
  void ReSizeVerts(float factor);
  bool SwapVertices(OBJModel& other);
  bool insideTexture(OBJFace& face, double u, double v);
  bool intersectTexture(OBJVector& p0, OBJVector& p1, OBJFace& face, OBJVector& q0, OBJVector& q1);
};

}  // namespace WavefrontOBJ
