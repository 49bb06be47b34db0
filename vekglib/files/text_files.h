// Text-file objects as the library's readers make them: the code page of a new 8-bit object and
// the open that finds UTF-16 by its byte-order mark.
#pragma once

#include <cstdint>

#include "vekglib/vekfile.h"

namespace vek::files {

/// The code page of a new 8-bit object for open flags: 850 / 1252 on a double-byte system, else
/// 1 (OEM) / 0 (ANSI).
int32_t newNarrowCodePage(uint32_t flags);

/// Opens a text file by its beginning: FF FE makes a UTF-16 little-endian object positioned
/// after the mark, FE FF a big-endian one, anything else an 8-bit object of `*codePage`. A
/// missing file is opened as the wished class (`*utf16`). `codePage` and `utf16` receive what
/// was made. Always answers an object, open or not; the caller owns it.
CVEKfileBase* OpenTextFileAutoCode(uint32_t flags, const char* path, int32_t* codePage, bool* utf16, uint32_t* errorOut,
                                   const char* displayName);

}  // namespace vek::files
