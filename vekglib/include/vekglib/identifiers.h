// Identifiers: names of variables, modules and the like in the user's language, and the reserved
// words of the controller language and of the tools' script language.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/export.h"

/// -1 when the text is an identifier and not a reserved word.
VEK_API int32_t VEKlibCheckIdentifierA(const char* text);
VEK_API int32_t VEKlibCheckIdentifierW(const char16_t* text);
VEK_API int32_t VEKlibCheckIdentifierBSTR(BSTR text);
/// Characters of the identifier at the start of the text; 0 when it does not begin with a letter.
VEK_API int32_t VEKlibSpanIdentifierA(const char* text);
VEK_API int32_t VEKlibSpanIdentifierW(const char16_t* text);
VEK_API int32_t VEKlibSpanIdentifierBSTR(BSTR text);
