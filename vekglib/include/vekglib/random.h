// The process's random generator: random bytes, random texts that users can read and type, and
// stirring the caller's own data into it.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Fills `buffer` with `count` random bytes; -1.
VEK_API int32_t VEKlibGetRandomBinaryData(void* buffer, uint32_t count);
/// `count` symbols from the digits 2-9, the capital letters without I and O and the small letters
/// without l (result slot A1 / W1).
VEK_API const char* VEKlibGetRandomHumanWriteableString(uint32_t count);
VEK_API const char16_t* VEKlibGetRandomHumanWriteableStringW(uint32_t count);
/// Stirs `count` bytes into the generator, replacing them by their enciphered form; count 0
/// stirs the timers instead. -1.
VEK_API int32_t VEKlibRNGStirWithBinaryData(void* buffer, uint32_t count);
/// Stirs a text's bytes (without its terminator) as above; null stirs the timers. -1.
VEK_API int32_t VEKlibRNGStirWithString(char* text);
VEK_API int32_t VEKlibRNGStirWithStringW(char16_t* text);
