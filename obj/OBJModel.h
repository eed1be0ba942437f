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

/// Distinct smoothing-group numbers a model records (_smoothingGroups).
constexpr unsigned int kOBJMaxSmoothingGroups = 256;

/// One OBJ file read into memory: vertices, normals, texture coordinates,
/// faces, materials, groups and smoothing groups. The host's model, gOBJModel.
class QOBJ_EXPORT OBJModel {
 public:
  /// The errors of the last read, one a line, as the host is given them.
  std::string _errorText;
  /// Vertex positions (v lines), in file order.
  OBJVectorArray* _vertices;
  /// Normals (vn lines), in file order.
  OBJVectorArray* _normals;
  /// Texture coordinates (vt lines), in file order.
  OBJVectorArray* _textureCoords;
  /// Materials of the libraries read, in the order they were found.
  std::vector<OBJMaterial> _materials;
  /// Faces, in file order.
  OBJFaceArray* _faces;
  OBJLinkArray* _links;  ///< null until LinkVertsToFaces
  /// For each material (by its index), the faces that use it.
  std::vector<OBJElementList> _materialFaces;
  /// Group names, in the order of their first face.
  std::vector<std::string> _groupNames;
  /// For each group name, its faces in file order.
  std::map<std::string, OBJElementList> _groups;
  /// Distinct smoothing-group numbers recorded in _smoothingGroups.
  uint32_t _smoothingGroupCount;
  /// The smoothing-group numbers, in the order of their first face.
  uint32_t _smoothingGroups[kOBJMaxSmoothingGroups];

  // Container (OBJModel.cpp).
  /// An empty model; smallBlocks selects the block sizes 4000/8000 instead of 16000/32000.
  explicit OBJModel(bool smallBlocks);
  /// Frees the arrays and everything they hold.
  ~OBJModel();
  /// A model is never copied.
  ///@{
  OBJModel(OBJModel const&) = delete;
  OBJModel& operator=(OBJModel const&) = delete;
  ///@}

  /// Computes the face's normal and centre (in the caller's face too), stores
  /// a copy and files it under its material; puts it in no group.
  void addFace(OBJFace& face);
  /// Files face `faceIndex` under the group `name`, making the group at its first face.
  void addFaceToGroup(std::string const& name, unsigned int faceIndex);
  /// Appends a copy of the material.
  void addMaterial(OBJMaterial const& material);
  /// The index of the first material of the name, or -1.
  int getMaterialIndex(std::string const& name);
  /// Throws std::out_of_range for a name that no material has.
  OBJMaterial& getMaterial(std::string const& name);
  /// Builds _links once; false only when the records cannot be allocated.
  bool LinkVertsToFaces();
  /// The folder part of path, up to and including its last '/' or '\\'.
  std::string getPath(std::string const& path) const;

  // OBJ reader (OBJReader.cpp).
  /// Reads the OBJ file and its material libraries into the empty model; false when
  /// the read fails, its errors in _errorText. With `strict` an invalid line fails the
  /// read instead of being reported and skipped.
  bool read(std::string path, bool strict);
  /// Parses one face corner "v", "v/t", "v//n" or "v/t/n" into the three 1-based
  /// indices; false when the token is not one.
  bool readVertexInfo(std::string token, bool hasTexture, bool hasNormal, int& vertex, int& texture,
                      int& normal);
  /// Reads x, y, z and w in turn; a number that cannot be read is stored as 0.
  void readOBJVector(OBJVector& v, std::istream& in);
  /// Reads three doubles in turn; a number that cannot be read is stored as 0.
  void readThreeDouble(double* values, std::istream& in);

  // Material library reader (OBJMaterialReader.cpp).
  /// Reads an MTL file, appending a record for each material; false when it cannot
  /// be read. The records appended to materials belong to the caller, whatever the result.
  bool readMaterialFile(std::string path, std::vector<OBJMaterial*>& materials, bool strict);

  // Group and smoothing-group queries (OBJGroups.cpp).
  /// The vertex span of group `group` (0-based position in _groupNames): the count from
  /// its lowest to its highest vertex, the lowest in `first`; 0 for no such group.
  unsigned int GetGroupVertexRange(unsigned int group, unsigned int& first);
  /// The same span for the faces of smoothing-group number `number`; 0 when none.
  unsigned int GetSmoothingGroupVertexRange(unsigned int number, unsigned int& first);
  /// The faces of smoothing-group number `number`.
  unsigned int GetSmoothingGroupFaceCount(unsigned int number);
  /// True when face `face` is filed under the group `name`.
  bool IsFaceInGroup(unsigned int face, std::string const& name);
  /// The first group (in _groupNames order) of face `face`, or "default".
  std::string GetFaceGroupName(unsigned int face);
  /// The faces of the group `name`; throws std::out_of_range for no such group.
  OBJElementList const& getGroupElements(std::string name) const;
  /// The k-th face at vertex `vertex` (after LinkVertsToFaces); 0 when there is none.
  unsigned int GetFaceForVertexIndex(unsigned int vertex, int k);
  /// The faces at vertex `vertex` (after LinkVertsToFaces); -1 without links or vertex.
  int GetVertToFaceCount(unsigned int vertex);
  /// True when every vertex position of this model is one of `other`'s.
  bool IsSubsetOf(OBJModel const& other) const;
  /// A new model of group `group`'s faces and its vertex span (the caller's to
  /// delete); null for an empty or unknown group or short memory.
  OBJModel* ExtractGroup(unsigned int group);

  // OBJ writer (OBJWriter.cpp).
  /// Writes the whole model to `path` (by face order, a g line at each change of
  /// group, or group by group); false when the file cannot be written.
  bool write(const char* path, bool byFaceOrder, const char* mtllibName);
  /// Writes group `groupIndex` with its vertex span to `path`; false for an empty
  /// group or a failed write.
  bool WriteGroup(const char* path, unsigned int groupIndex, const char* mtllibName);
  /// Writes smoothing-group number `number` with its span to `path`; false when it
  /// has no faces or the write fails.
  bool WriteSmoothingGroup(const char* path, unsigned int number, const char* mtllibName);
  /// Writes the header comment lines and the mtllib line (none for a null name).
  void WriteHeader(std::ostream& stream, const char* mtllibName, unsigned int vertexCount,
                   unsigned int faceCount);

  // Geometry (OBJGeometry.cpp).
  /// Mirrors the vertices in axis 0 (x), 1 (y) or 2 (z), and recomputes the face
  /// normals and centres.
  void FlipAxis(int axis);
  /// Multiplies every vertex position by `factor`.
  void ReSizeVerts(float factor);
  /// Exchanges the vertex positions with `other`'s; false (nothing changed) when their
  /// vertex counts differ.
  bool SwapVertices(OBJModel& other);
  /// True when (u, v) lies inside the face's texture-coordinate polygon.
  bool insideTexture(OBJFace& face, double u, double v);
  /// Clips the segment p0-p1 to the face's texture polygon into q0-q1; true when
  /// some of it lies inside.
  bool intersectTexture(OBJVector& p0, OBJVector& p1, OBJFace& face, OBJVector& q0, OBJVector& q1);
};

}  // namespace WavefrontOBJ
