/// @file
/// Symbol export for the plug-in. The library is built with hidden
/// visibility; exactly what is marked QOBJ_EXPORT is visible to the host
/// and to code that links the library.
#pragma once

#define QOBJ_EXPORT __attribute__((visibility("default")))
#define QOBJ_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
#define QOBJ_EXTERN_C extern "C"
#else
#define QOBJ_EXTERN_C
#endif
