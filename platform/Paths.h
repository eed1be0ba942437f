/// @file
/// Splitting of a path of the host's form: a two-character prefix whose second
/// character is ":", folders, a name and an optional three-character
/// extension, separated by "/", the backslash or ":".
#pragma once

#include "platform/QOBJExport.h"

/// Longest folder or name part that is written.
constexpr int kPathPartLimit = 259;
/// Enough output for every part and the NUL.
constexpr int kPathComponentsBufferSize = kPathPartLimit + kPathPartLimit + 4 + 1;

/// Writes the requested parts into `output` in the order folder, name,
/// extension (".abc"), then a NUL, with every backslash and ":" after the
/// prefix written as "/". True when every requested part was found. A
/// requested folder or name longer than kPathPartLimit is written empty and
/// makes the result false; the output never takes more than
/// kPathComponentsBufferSize bytes.
QOBJ_EXPORT bool ExtructFileNameComponents(const char* path, char* output, bool wantFolder,
                                           bool wantName, bool wantExtension);
