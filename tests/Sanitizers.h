// Whether the test program runs under AddressSanitizer, whose quarantine
// keeps freed memory and whose shadow maps address space of its own; or
// under ThreadSanitizer, whose allocator and shadow are its own too.
#pragma once

#include "platform/Sanitizers_internal.h"

namespace qobj::test {

inline constexpr bool kAddressSanitized = qobj::platform::kAddressSanitized;

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif
#else
inline constexpr bool kThreadSanitized = false;
#endif

}  // namespace qobj::test
