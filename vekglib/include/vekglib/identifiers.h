// Identifiers: names of variables, modules and the like in the user's language, and the reserved
// words of the controller language and of the tools' script language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vekglib/bstr.h"
#include "vekglib/charset.h"
#include "vekglib/export.h"

/// -1 when the text is an identifier and not a reserved word.
VEK_API int32_t VEKlibCheckIdentifierA(const char* text);
VEK_API int32_t VEKlibCheckIdentifierW(const char16_t* text);
VEK_API int32_t VEKlibCheckIdentifierBSTR(BSTR text);
/// Characters of the identifier at the start of the text; 0 when it does not begin with a letter.
VEK_API int32_t VEKlibSpanIdentifierA(const char* text);
VEK_API int32_t VEKlibSpanIdentifierW(const char16_t* text);
VEK_API int32_t VEKlibSpanIdentifierBSTR(BSTR text);

namespace vek {

/// The letters of the built-in letter table that one code page can write (as single bytes and as
/// UTF-16), and with them digits and underscore.
struct IdentifierTables {
  unsigned codePage = 0;
  CCharSet256 letters;
  CCharSet256 identifierChars;
  CWideCharSet wideLetters;
  CWideCharSet wideIdentifierChars;
};

/// The tables of `codePage`.
IdentifierTables buildIdentifierTables(unsigned codePage);
/// The process's tables: built on first use for the ANSI code page found then.
const IdentifierTables& identifierTables();

constexpr int kControllerWord = 145;
constexpr int kScriptWord = 123;
constexpr int kBothLanguagesWord = 193;
/// The kind of a reserved word (compared without case), 0 for other texts.
int reservedWordKind(const char* word);

size_t spanIdentifier(std::string_view text, const IdentifierTables& tables);
size_t spanIdentifier(std::u16string_view text, const IdentifierTables& tables);
/// An identifier that is no reserved word.
bool checkIdentifier(std::string_view text, const IdentifierTables& tables);
bool checkIdentifier(std::u16string_view text, const IdentifierTables& tables);

}  // namespace vek
