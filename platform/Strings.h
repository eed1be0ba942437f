/// @file
/// Small text routines. Texts are NUL-terminated 8-bit; only the ASCII
/// ranges count as letters and digits, every other byte is neither.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"

/// The text's length, taken as a signed 16-bit number.
QOBJ_EXPORT int16_t STR_Length(const char* text);
/// Copies up to `limit` characters (255 when limit is 0 or less) and a NUL;
/// the destination needs limit + 1 bytes. Returns the address of that NUL.
QOBJ_EXPORT char* STR_CopyCString(const char* source, char* destination, int32_t limit);
/// Length-prefixed copy: at most 255 characters from destination byte 1 on,
/// line feeds written as carriage returns, their number in byte 0. No NUL.
QOBJ_EXPORT void STR_C2P(const char* source, unsigned char* destination);

/// The ASCII lower case of c; other characters as they are.
QOBJ_EXPORT char STR_LowerCase(char c);
/// Turns the NUL-terminated text to ASCII lower case, in place.
QOBJ_EXPORT void STR_LowerCase(char* text);
/// True for "," ":" "/" and the backslash.
QOBJ_EXPORT bool STR_IsDelimiter(char c);
/// True for '0' to '9'.
QOBJ_EXPORT bool STR_IsNumerical(char c);
/// True for the ASCII letters.
QOBJ_EXPORT bool STR_IsAlpha(char c);
/// True for the ASCII letters and digits.
QOBJ_EXPORT bool STR_IsAlphaNumeic(char c);

/// Exact (loose false): the pattern must be a prefix of the text. Loose: bytes
/// of signed value 32 or less (and digits, with skipDigits) may be skipped on
/// either side. Returns the address in the text just after the match, or null.
QOBJ_EXPORT const char* STR_Compare(const char* pattern, const char* text, bool loose = false,
                                    bool skipDigits = false);
/// The address of b's NUL when a and b are equal byte for byte, else null.
QOBJ_EXPORT const char* STR_CompareExact(const char* a, const char* b);
/// Writes the number in decimal and a NUL. A width above the text's length
/// right-aligns it in `width` places filled with "0" in front (before the
/// sign: -7 in width 3 is "0-7"). Returns the address of the NUL.
QOBJ_EXPORT char* STR_LongToString(int32_t number, char* buffer, int32_t width);
