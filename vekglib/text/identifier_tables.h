// The identifier tables for the library's own C++ code: letters of a code page, reserved words,
// spanning and checking identifiers. The C exports over them are in vekglib/identifiers.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "vekglib/charset.h"
#include "vekglib/identifiers.h"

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
