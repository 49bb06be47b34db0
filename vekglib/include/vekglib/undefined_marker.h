// The undefined marker: the text that stands for a value that was never set, in both widths.
#pragma once

#include <string>
#include <string_view>

#include "vekglib/export.h"

/// The narrow undefined marker: "\x85" on single-byte systems, "``" on double-byte systems; empty
/// until the library has started.
VEK_API const char* VEKintp_UndefinedAttr;
/// The wide undefined marker U+2026.
VEK_API const char16_t* VEKintp_UndefinedAttrW;
