/*
 * Copies, classifies, compares and formats NUL-terminated 8-bit text without locale, allocation or
 * shared state. Writers fill a buffer that the caller must have sized, and the copy and number
 * routines return the address of the new NUL so that more text can be appended there. Comparisons
 * return a position in the text, or null for no match.
 */
#include "platform/Strings.h"

#include <cstring>

namespace {

// Bytes of signed value 32 or less: space, control characters and every
// byte from 128 to 255.
bool IsSpaceLike(char c) { return static_cast<signed char>(c) <= 32; }

bool IsIgnorable(char c, bool skipDigits) {
  return IsSpaceLike(c) || (skipDigits && STR_IsNumerical(c));
}

// Equal bytes are consumed before anything is skipped, and there is no backtracking. With
// skipDigits, "x12" against "x3" matches x, skips 1 and 2 in the pattern, and returns the address
// of "3".
const char* CompareLoose(const char* pattern, const char* text, bool skipDigits) {
  for (;;) {
    if (*pattern == '\0') return text;
    if (*text == '\0') break;
    if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (IsSpaceLike(*pattern)) {
      ++pattern;
    } else if (IsSpaceLike(*text)) {
      ++text;
    } else if (skipDigits && STR_IsNumerical(*pattern)) {
      ++pattern;
    } else if (skipDigits && STR_IsNumerical(*text)) {
      ++text;
    } else {
      break;
    }
  }
  while (*pattern != '\0' && IsIgnorable(*pattern, skipDigits)) ++pattern;
  // After a mismatch the pattern stands on a byte that cannot be skipped, so the result is null;
  // only a text that ran out can still match here.
  return *pattern == '\0' ? text : nullptr;
}

}  // namespace

// Lengths above 32767 wrap: 40000 comes back as -25536.
int16_t STR_Length(const char* text) { return static_cast<int16_t>(std::strlen(text)); }

char* STR_CopyCString(const char* source, char* destination, int32_t limit) {
  if (limit <= 0) limit = 255;
  int32_t n = 0;
  while (n < limit && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
  return destination + n;
}

void STR_C2P(const char* source, unsigned char* destination) {
  int n = 0;
  while (n < 255 && source[n] != '\0') {
    const char c = source[n];
    destination[n + 1] = static_cast<unsigned char>(c == '\n' ? '\r' : c);
    ++n;
  }
  destination[0] = static_cast<unsigned char>(n);
}

char STR_LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

void STR_LowerCase(char* text) {
  for (; *text != '\0'; ++text) *text = STR_LowerCase(*text);
}

bool STR_IsDelimiter(char c) { return c == ',' || c == ':' || c == '/' || c == '\\'; }

bool STR_IsNumerical(char c) { return c >= '0' && c <= '9'; }

bool STR_IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool STR_IsAlphaNumeic(char c) { return STR_IsAlpha(c) || STR_IsNumerical(c); }

const char* STR_Compare(const char* pattern, const char* text, bool loose, bool skipDigits) {
  if (loose) return CompareLoose(pattern, text, skipDigits);
  for (; *pattern != '\0'; ++pattern, ++text) {
    if (*pattern != *text) return nullptr;
  }
  return text;
}

const char* STR_CompareExact(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b) {
    if (*b == '\0') return b;
  }
  return nullptr;
}

char* STR_LongToString(int32_t number, char* buffer, int32_t width) {
  char* out = buffer;
  // The magnitude of INT32_MIN does not fit a 32-bit number.
  int64_t magnitude = number;
  if (number < 0) {
    *out++ = '-';
    magnitude = -magnitude;
  }
  // A negative number in width 1 keeps only its sign: -7 gives "-".
  if (!(number < 0 && width == 1)) {
    // Ten digits hold the largest magnitude, 2147483648.
    char digits[10];
    int count = 0;
    do {
      digits[count++] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *out++ = digits[--count];
  }
  *out = '\0';
  const int32_t length = int32_t(out - buffer);
  if (width <= 0 || length >= width) return out;
  const int32_t fill = width - length;
  // The ranges may overlap, hence memmove; the extra byte carries the NUL. For 42 in width 5, fill
  // is 3 and the result "00042".
  std::memmove(buffer + fill, buffer, size_t(length) + 1);
  std::memset(buffer, '0', size_t(fill));
  return buffer + width;
}
