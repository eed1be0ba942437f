/// @file
/// The platform layer: system hooks, tracked memory, strings and paths,
/// the pool of open files, and colour conversion. One public header for
/// the whole layer; each concern has its own header and source file.
#pragma once

#include "platform/QOBJExport.h"
#include "platform/SystemHooks.h"
#include "platform/Memory.h"
#include "platform/Strings.h"
#include "platform/Paths.h"
#include "platform/Files.h"
#include "platform/colour/Colour.h"
