/// @file
/// The host mesh bridge: the commands and functions that read and change
/// the host's current mesh record (found in slot 4 of the host data block),
/// and the transfer of an OBJ group or smoothing group into its mask values
/// or crease bits. The records are viewed through hostapi/QStruct3.h; the
/// library writes single bytes and floats in place and keeps no pointer to
/// them after the call.
#pragma once

#include <cstdint>

#include "commands/QOBJRev01.h"
#include "hostapi/QStruct3.h"
#include "platform/QOBJExport.h"

/// True when every array of the mesh that is present has its storage
/// available. Stops at the first that is not and passes its message to
/// Sys_SystemMsgOk.
QOBJ_EXPORT bool Mesh3D_IsLoaded(AMash3DDXF* mesh);

/// The element count of the vertex attribute array (the mesh's vertex
/// count); 0 without mesh or array.
QOBJ_EXPORT int32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh);

/// Clears the crease bits of every face; the number of elements cleared, or
/// -1 when the face crease array is missing or not of 4-byte elements.
QOBJ_EXPORT int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh);

/// Writes `maskValue` into the mask byte of every vertex that a face of the
/// group (or smoothing group) at the 0-based position uses; returns the
/// number of corner writes, or -1 when nothing could be written.
///@{
QOBJ_EXPORT int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, WavefrontOBJ::OBJModel* model, uint32_t group,
                                            uint8_t maskValue);
QOBJ_EXPORT int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, WavefrontOBJ::OBJModel* model,
                                                     uint32_t smoothingGroup, uint8_t maskValue);
///@}

/// Sets the crease bits of every edge between a face of the selection and a
/// face outside it, on the selected face; returns the number of (edge,
/// outside face) pairs found, or -1 when nothing could be written.
///@{
QOBJ_EXPORT int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model, uint32_t group);
QOBJ_EXPORT int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model,
                                                       uint32_t smoothingGroup);
///@}

