// The message system's C interface.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Puts a message; answers 0 when it was dropped (bit 31), the pressed button when a box was
/// shown, or the box's default answer + 16 when it was routed.
VEK_API int32_t VEKmsgPut(const char* text, uint32_t attributes);
VEK_API int32_t VEKmsgPutW(const char16_t* text, uint32_t attributes);
VEK_API int32_t VEKmsgPutWithPrompt(const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes);

/// Reports an internal error condition; returns when the user ignores it.
VEK_API void VEKmsgAssert(const char* text, uint32_t attributes);
VEK_API void VEKmsgAssertW(const char16_t* text, uint32_t attributes);
