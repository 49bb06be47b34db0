// Code pages: the machine's ANSI and OEM pages and conversion between 8-bit text and UTF-16.
#pragma once

#include "vekglib/export.h"

#include <string>
#include <string_view>

namespace vek::cp {

constexpr unsigned kUtf16 = 1200;
constexpr unsigned kUtf16BigEndian = 1201;
constexpr unsigned kUtf8 = 65001;

/// The machine's ANSI code page: `VEK_ANSI_CODEPAGE`, else [VEKlib] AnsiCodePage of the
/// all-local-users Morvane.ini, else 1252. Read once.
VEK_CXX_API unsigned ansiCodePage();
/// The machine's OEM code page: `VEK_OEM_CODEPAGE`, else [VEKlib] OemCodePage, else 850.
VEK_CXX_API unsigned oemCodePage();
/// For tests: changes the ANSI code page a process reports from now on.
void setAnsiCodePage(unsigned page);

/// Largest character size in bytes (1 for single-byte pages, 2 for 932/936/949/950, 4 for UTF-8).
unsigned maxCharSize(unsigned page);
/// Whether `byte` begins a double-byte character in `page`.
bool isLeadByte(unsigned page, unsigned char byte);
/// The 256 UTF-16 units of a single-byte page (0xFFFF for undefined bytes), null for others.
const char16_t* singleByteTable(unsigned page);
/// Whether the page is known to this library.
bool isKnownCodePage(unsigned page);

/// 8-bit text of `page` to UTF-16; undefined bytes become U+FFFD and set `lossy`.
VEK_CXX_API std::u16string toWide(std::string_view text, unsigned page, bool* lossy = nullptr);
/// UTF-16 to 8-bit text of `page`; characters the page lacks become `defaultChar` and set
/// `usedDefault`.
VEK_CXX_API std::string toNarrow(std::u16string_view text, unsigned page, char defaultChar = '?',
                                 bool* usedDefault = nullptr);

inline std::u16string ansiToWide(std::string_view text) { return toWide(text, ansiCodePage()); }
inline std::string wideToAnsi(std::u16string_view text) { return toNarrow(text, ansiCodePage()); }

/// UTF-8 at the edge of the system (names for the OS, terminal output, Qt strings).
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string ansiToUtf8(std::string_view text);
std::string utf8ToAnsi(std::string_view text);

/// Text of the OEM code page (the module settings' names of folders) in the ANSI code page;
/// characters the ANSI page lacks become '?'.
std::string oemToAnsi(std::string_view text);

}  // namespace vek::cp
