// Text utilities: yes/no words, wildcards, white space and tabs, ANSI and UTF-8, texts handed
// across the library boundary, and small string helpers of the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vekglib/export.h"

/// The constant text "Yes" for non-zero, "No" for 0.
VEK_API const char* VEKlibBoolToString(int32_t value);
VEK_API const char16_t* VEKlibBoolToStringW(int32_t value);
/// 1 true, 0 false, or the default (flags bits 0-1) when the text is neither. Flags bit 2: the
/// word table only; bit 31: no warning for an undecided text.
VEK_API int32_t VEKlibStringToBool(const char* text, int32_t flags, int32_t unused);
VEK_API int32_t VEKlibStringToBoolW(const char16_t* text, int32_t flags, int32_t unused);
/// As VEKlibStringToBool with -1 for true.
VEK_API int32_t VEKlibStringToLogic(const char* text, int32_t flags, int32_t unused);
VEK_API int32_t VEKlibStringToLogicW(const char16_t* text, int32_t flags, int32_t unused);

/// Whole text against the pattern: "*" any run, "+" a run of one or more, "?" one character,
/// "[" never matches. `*flags` bit 2: with case.
VEK_API int32_t VEKCompareString(const char* pattern, const char* text, int32_t* flags);
/// Where the pattern first matches a beginning of the rest of the text: `*position` 1-based, 0
/// when not found; `*second` (may be null) receives 0.
VEK_API int32_t VEKFindString(const char* pattern, const char* text, int32_t* flags, int32_t* position,
                              int32_t* second);

/// In place: tabs become spaces, runs of spaces one space; returns the new length.
VEK_API int32_t VEKlibPackWhites(char* text);
VEK_API int32_t VEKlibPackWhitesW(char16_t* text);
/// In place: every space and tab removed; returns the new length.
VEK_API int32_t VEKlibPackWhitesHard(char* text);
VEK_API int32_t VEKlibPackWhitesHardW(char16_t* text);
/// Tabs expanded to the next stop (every 8 columns, counted from each line start).
VEK_API const char* VEKlibExpandTabs(const char* text);
VEK_API const char16_t* VEKlibExpandTabsW(const char16_t* text);

VEK_API const char* VEKlibAnsiToUTF8(const char* text);
VEK_API const char* VEKlibUTF8ToAnsi(const char* text);
/// Text of the OEM code page in the ANSI code page, as module settings name their folders
/// ("ModuleLibrary" of "Exists.Mod"); null gives "".
VEK_API const char* VEKlibOemToAnsi(const char* text);
/// A heap copy to be freed with VEKlibDeleteCStr.
VEK_API char* VEKlibNewCStrFromVbStr(const char* text);
VEK_API void VEKlibDeleteCStr(char* text);
/// Copies `count` bytes (-1: the source's length) without a terminator; returns the characters
/// they hold in the ANSI code page.
VEK_API int32_t VEKlibCStringAssign(char* destination, const char* source, int32_t count);
