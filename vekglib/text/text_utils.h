// Text utilities for the library's own C++ code: yes/no words, wildcards, tabs, ASCII case, number
// texts and lines. The C exports over them are in vekglib/text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vekglib/text.h"

namespace vek {

/// Case-insensitive comparison of UTF-16 texts (Latin, Greek and Cyrillic letters).
char16_t upperCaseW(char16_t c);
bool equalNoCaseW(std::u16string_view a, std::u16string_view b);

/// Result of the yes/no word table: 1 true, 0 false, -1 not a word of it.
int yesNoWord(std::string_view text);
int yesNoWord(std::u16string_view text);

bool wildcardMatch(std::string_view pattern, std::string_view text, bool withCase);
/// 1-based position, 0 when not found.
int wildcardFind(std::string_view pattern, std::string_view text, bool withCase);

std::string expandTabs(std::string_view text);
std::u16string expandTabs(std::u16string_view text);

/// A yes/no text as the exports read it: 1 yes, 0 no, -1 neither (`flags` as VEKlibStringToBool's).
int stringToBool(const char* text, int32_t flags);
int stringToBool(const char16_t* text, int32_t flags);
/// White space packed in place; the new length.
int32_t packWhites(char* text);
int32_t packWhites(char16_t* text);
int32_t packWhitesHard(char* text);
int32_t packWhitesHard(char16_t* text);

/// ASCII letters only, for names that never depend on the code page: drive letters, registry
/// roots, drive names and settings read before the code page is known.
template <class C>
constexpr C asciiUpper(C c) {
  return (c >= C('a') && c <= C('z')) ? C(c - 'a' + 'A') : c;
}
template <class C>
constexpr C asciiLower(C c) {
  return (c >= C('A') && c <= C('Z')) ? C(c - 'A' + 'a') : c;
}
template <class C>
constexpr bool isAsciiLetter(C c) {
  return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z'));
}
template <class C>
bool equalAsciiNoCase(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

/// Whether `text` is longer than `suffix` and ends in it, ASCII letters compared without case
/// (file extensions such as ".exe").
inline bool endsWithAsciiNoCase(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && equalAsciiNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string SByteToCString(int8_t value);
std::string IntToDecimalCString(int value);
std::string LongToCString(long value);
std::string ULongToCString(unsigned long value);
/// 7 significant digits in the shortest form, without a trailing decimal separator.
std::string FloatToCString(float value);
std::string CStringTrimRight(std::string_view text);
std::string CStringTrimLeft(std::string_view text);
/// Appends the lines of `text` (cut at line feeds, a carriage return before one dropped).
void SplitLinesToList(std::string_view text, std::vector<std::string>& lines);
void SplitLinesToListW(std::u16string_view text, std::vector<std::u16string>& lines);

/// Automation's reading of texts: blanks are spaces and tabs; a number is a sign, digits with at
/// most one point and an optional exponent, blanks around it; a boolean is "True" or "False" in
/// any case, or a number (non-zero is true). False for a text that is none.
bool isAutomationBlank(char16_t c);
std::u16string_view trimBlanks(std::u16string_view text);
bool readAutomationNumber(std::u16string_view text, double& value);
bool readAutomationBool(std::u16string_view text, bool& value);

}  // namespace vek
