/// @file
/// Symbol export for the plug-in. The library is built with hidden
/// visibility; exactly what is marked QOBJ_EXPORT is visible to the host
/// and to code that links the library.
#pragma once

/// Marks a declaration as exported from the library.
#define QOBJ_EXPORT __attribute__((visibility("default")))
/// Keeps a declaration inside the library.
#define QOBJ_HIDDEN __attribute__((visibility("hidden")))

/// C linkage, so that a command keeps its plain name.
#ifdef __cplusplus
#define QOBJ_EXTERN_C extern "C"
#else
#define QOBJ_EXTERN_C
#endif
