// Whether the library is built under AddressSanitizer: memory it would map
// for itself then comes from malloc, so that the sanitizer's checks see it.
#pragma once

namespace qobj::platform {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace qobj::platform
