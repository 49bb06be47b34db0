// The message system's C interface.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Reports an internal error condition; returns when the user ignores it.
VEK_API void VEKmsgAssert(const char* text, uint32_t attributes);
VEK_API void VEKmsgAssertW(const char16_t* text, uint32_t attributes);
