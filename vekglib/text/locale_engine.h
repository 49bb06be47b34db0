// What the locale functions share inside the library: case mapping and sort keys of wide text.
#pragma once

#include <string>
#include <string_view>

#include "vekglib/locale_table.h"

namespace vek::locale {

/// Simple Unicode case mapping of one UTF-16 unit; units without a one-unit mapping stay.
char16_t wideUpper(char16_t c);
char16_t wideLower(char16_t c);

/// The sort key of a wide text, case ignored (and character widths too when asked): compared
/// byte by byte, keys order texts as the user's string sort does, and equal keys mean texts
/// that compare equal.
std::string sortKey(std::u16string_view text, bool ignoreWidth);

/// Fills the slots that `table`'s size holds with the string functions of the ANSI code page.
void fillTable(VEKLocaleTable* table);

/// Whether the ANSI code page is a multi-byte one and the text holds a character outside 7-bit
/// ASCII (VEKlibIsDBCInString); the byte-order marks do not count in wide text.
bool hasDoubleByteText(const char* text);
bool hasDoubleByteText(const char16_t* text);

/// Fills the library's own table now (start-up).
void fillLibraryTable();

/// Makes `page` this process's ANSI code page and builds the tables for it afresh; for tests.
void useCodePageForTests(unsigned page);

}  // namespace vek::locale
