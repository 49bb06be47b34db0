// Text utilities: yes/no words, white space, tabs, code-page conversion and string helpers.
#include "text/text_utils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/assert.h"
#include "runtime/client_messages.h"
#include "runtime/tls_manager.h"
#include "text/locale_engine.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/tls.h"

namespace vek {
namespace {

// Words that decide a yes/no text whole, compared without regard to ASCII case.
struct YesNo {
  const char* word;
  int value;
};
// yesNoWord settles texts beginning with k or p before this table is searched, so an entry with
// such a first letter would never be found.
constexpr YesNo kYesNoWords[] = {
    {"-1", 1},  {"av", 0},  {"da", 1},  {"ja", 1},   {"ei", 0},   {"false", 0}, {"falskt", 0}, {"falsch", 0},
    {"hai", 1}, {"nei", 0}, {"nej", 0}, {"nein", 0}, {"no", 0},   {"non", 0},   {"njet", 0},   {"on", 1},
    {"oui", 1}, {"off", 0}, {"si", 1},  {"sant", 1}, {"true", 1}, {"wahr", 1},  {"yie", 0},    {"yes", 1},
};

template <class C>
bool asciiEqualNoCase(std::basic_string_view<C> text, const char* word) {
  const size_t n = std::strlen(word);
  // The length test keeps text[i] in range below and stops "none" from matching "non".
  if (text.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (asciiLower(text[i]) != C(asciiLower(word[i]))) return false;
  return true;
}

// The words whose last letters are not ASCII ("kyllä", "på") are compared by the caller.
template <class C>
int asciiYesNoWord(std::basic_string_view<C> text) {
  if (text.size() == 1 && (text[0] == C('1') || text[0] == C('0'))) return text[0] == C('1') ? 1 : 0;
  for (const YesNo& w : kYesNoWords)
    if (asciiEqualNoCase(text, w.word)) return w.value;
  return -1;
}

constexpr const char* kStandardMessages = "Prod:\\System\\Standard";
// Flag bit that keeps readBool from reporting a text it could not read.
constexpr uint32_t kNoMessage = 0x80000000u;

// The words for false (0) and true (1) of the user's language.
std::string standardWord(uint32_t code, char) { return rt::clientMessageA(kStandardMessages, code, 0, nullptr); }
// The unnamed last parameter only picks the overload: readBool passes C(), so the word arrives in
// the width of the text it is compared with.
std::u16string standardWord(uint32_t code, char16_t) {
  return rt::clientMessageW(cp::ansiToWide(kStandardMessages), code, 0, nullptr);
}
bool sameText(const std::string& word, std::string_view text) {
  return locale::equal(word.c_str(), std::string(text).c_str());
}
bool sameText(const std::u16string& word, std::u16string_view text) { return equalNoCaseW(word, text); }
std::u16string wide(std::string_view text) { return cp::ansiToWide(text); }
std::u16string wide(std::u16string_view text) { return std::u16string(text); }
void put(const std::string& text) { rt::putLibraryMessage(text.c_str(), 1); }
void put(const std::u16string& text) { rt::putLibraryMessageW(text.c_str(), 1); }

template <class C>
std::basic_string<C> ascii(std::string_view text) {
  return std::basic_string<C>(text.begin(), text.end());
}

// Tries the fixed words first, then the words of the user's language, then automation's reading,
// and takes the first answer. Flag 4 stops after the fixed words: with flags 4, "2.5" is not tried
// as a number, so it is reported and the fallback 0 comes back; with flags 6 the fallback is 2. An
// empty text goes straight to the report.
template <class C>
int readBool(const C* text, int32_t flags) {
  // The low two bits are the answer for an unread text; 2 or 3 cannot be confused with a real no
  // or yes.
  const int fallback = flags & 3;
  if (!text) {
    rt::internalAssert("Parameterfel VEKlibStringToBool");
    return fallback;
  }
  const std::basic_string_view<C> t(text);
  if (!t.empty()) {
    const int word = yesNoWord(t);
    if (word >= 0) return word;
    if (!(flags & 4)) {
      // The message code is also the result, 0 for false and 1 for true; false is asked first and
      // wins if both words match.
      for (uint32_t code = 0; code < 2; ++code)
        if (sameText(standardWord(code, C()), t)) return int(code);
      // The automation conversion of the text to a boolean.
      bool value = false;
      if (readAutomationBool(wide(t), value)) return value ? 1 : 0;
    }
  }
  if (!(uint32_t(flags) & kNoMessage))
    put(ascii<C>("The text \"") + std::basic_string<C>(t) +
        ascii<C>("\" could neither be interpreted as True nor False by VEKlib."));
  return fallback;
}

template <class C>
std::basic_string<C> expand(std::basic_string_view<C> text) {
  if (text.find(C('\t')) == text.npos) return std::basic_string<C>(text);
  std::basic_string<C> out;
  size_t column = 0;
  for (C c : text) {
    if (c == C('\t')) {
      // Distance to the next multiple of 8: column 3 gives 5 spaces, column 8 gives a full 8.
      const size_t n = 8 - column % 8;
      out.append(n, C(' '));
      column += n;
    } else {
      out.push_back(c);
      // Only a line feed starts the count again; any other unit, a carriage return included, moves
      // it by one.
      column = c == C('\n') ? 0 : column + 1;
    }
  }
  return out;
}

// Packs in place: out never gets ahead of p, so no unread character is overwritten. Two spaces, a,
// tab, space, b become space, a, space, b, and 4 is returned; a run at either end shrinks to one
// space rather than vanishing.
template <class C>
int32_t packWhitesIn(C* text) {
  C* out = text;
  for (const C* p = text; *p; ++p) {
    const C c = *p == C('\t') ? C(' ') : *p;
    if (c == C(' ') && out != text && out[-1] == C(' ')) continue;
    *out++ = c;
  }
  *out = C(0);
  return int32_t(out - text);
}

// Drops spaces and tabs altogether instead of leaving one: a, space, tab, b becomes "ab" with
// length 2.
template <class C>
int32_t packWhitesHardIn(C* text) {
  C* out = text;
  for (const C* p = text; *p; ++p)
    if (*p != C(' ') && *p != C('\t')) *out++ = *p;
  *out = C(0);
  return int32_t(out - text);
}

template <class C>
void splitLines(std::basic_string_view<C> text, std::vector<std::basic_string<C>>& lines) {
  size_t start = 0;
  for (size_t lf; (lf = text.find(C('\n'), start)) != text.npos; start = lf + 1) {
    size_t end = lf;
    // Without end > start, a text that begins with a line feed would be read before its first
    // character.
    if (end > start && text[end - 1] == C('\r')) --end;
    lines.emplace_back(text.substr(start, end - start));
  }
  // Only a rest without a line feed is added here, so a final line feed yields no extra empty
  // line; a carriage return at the end of that rest stays.
  if (start < text.size()) lines.emplace_back(text.substr(start));
}

}  // namespace

int yesNoWord(std::string_view text) {
  if (text.empty() || (unsigned char)text[0] >= 0x80) return -1;
  const char first = asciiLower(text[0]);
  const std::string rest(text.substr(1));
  if (first == 'k') return locale::equal(rest.c_str(), "yll\xE4") ? 1 : -1;
  if (first == 'p') return locale::equal(rest.c_str(), "\xE5") ? 1 : -1;
  return asciiYesNoWord(text);
}

int yesNoWord(std::u16string_view text) {
  if (text.empty() || text[0] >= 0x80) return -1;
  const char16_t first = asciiLower(text[0]);
  const std::u16string_view rest = text.substr(1);
  // "kyllä" ends in U+00E4; U+00E3 is accepted as well, as earlier versions of the library did.
  if (first == u'k') return equalNoCaseW(rest, u"yll\u00E4") || equalNoCaseW(rest, u"yll\u00E3") ? 1 : -1;
  if (first == u'p') return equalNoCaseW(rest, u"\u00E5") ? 1 : -1;
  return asciiYesNoWord(text);
}

char16_t upperCaseW(char16_t c) { return locale::wideUpper(c); }

// Compares unit against unit after upper-casing, so texts of different length never match, even
// where a letter's upper case would be written with two.
bool equalNoCaseW(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperCaseW(a[i]) != upperCaseW(b[i])) return false;
  return true;
}

std::string expandTabs(std::string_view text) { return expand(text); }
std::u16string expandTabs(std::u16string_view text) { return expand(text); }

int stringToBool(const char* text, int32_t flags) { return readBool(text, flags); }
int stringToBool(const char16_t* text, int32_t flags) { return readBool(text, flags); }
int32_t packWhites(char* text) { return packWhitesIn(text); }
int32_t packWhites(char16_t* text) { return packWhitesIn(text); }
int32_t packWhitesHard(char* text) { return packWhitesHardIn(text); }
int32_t packWhitesHard(char16_t* text) { return packWhitesHardIn(text); }

std::string SByteToCString(int8_t value) { return std::to_string(int(value)); }
std::string IntToDecimalCString(int value) { return std::to_string(value); }
std::string LongToCString(long value) { return std::to_string(value); }
std::string ULongToCString(unsigned long value) { return std::to_string(value); }

std::string FloatToCString(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", double(value));
  std::string s(buffer);
  // The separator follows the C locale, so both the point and the comma are checked.
  if (!s.empty() && (s.back() == '.' || s.back() == ',')) s.pop_back();
  return s;
}

std::string CStringTrimRight(std::string_view text) {
  const size_t end = text.find_last_not_of(" \t");
  return end == text.npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string CStringTrimLeft(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  // The npos test is needed: for an empty text or one of blanks only, substr from npos would
  // throw.
  return start == text.npos ? std::string() : std::string(text.substr(start));
}

void SplitLinesToList(std::string_view text, std::vector<std::string>& lines) { splitLines(text, lines); }
void SplitLinesToListW(std::u16string_view text, std::vector<std::u16string>& lines) { splitLines(text, lines); }

bool isAutomationBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimBlanks(std::u16string_view text) {
  while (!text.empty() && isAutomationBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAutomationBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Checks the whole syntax by hand before strtod converts, so forms that strtod alone would take,
// such as hexadecimal numbers or "inf", are refused.
bool readAutomationNumber(std::u16string_view text, double& value) {
  text = trimBlanks(text);
  if (text.empty() || text.size() > 400) return false;
  std::string number;
  for (char16_t c : text) {
    if (c >= 0x80) return false;
    number.push_back(char(c));
  }
  size_t i = 0, digits = 0;
  if (number[i] == '+' || number[i] == '-') ++i;
  bool point = false;
  for (; i < number.size(); ++i) {
    if (number[i] >= '0' && number[i] <= '9')
      ++digits;
    else if (number[i] == '.' && !point)
      point = true;
    else
      break;
  }
  // ".5" and "5." pass, while a lone sign or point has no digit and fails.
  if (!digits) return false;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    size_t j = i + 1;
    if (j < number.size() && (number[j] == '+' || number[j] == '-')) ++j;
    // An exponent needs at least one digit: "1e5" passes, "1e" and "1e+" do not.
    if (j == number.size() || number[j] < '0' || number[j] > '9') return false;
    while (j < number.size() && number[j] >= '0' && number[j] <= '9') ++j;
    i = j;
  }
  if (i != number.size()) return false;
  value = std::strtod(number.c_str(), nullptr);
  // "1e999" is well formed but overflows to infinity and is refused here; value has been
  // overwritten by then.
  return std::isfinite(value);
}

bool readAutomationBool(std::u16string_view text, bool& value) {
  text = trimBlanks(text);
  // The comma expression stores the value first and then returns true for success; the line for
  // "False" returns true as well.
  if (equalNoCaseW(text, u"True")) return value = true, true;
  if (equalNoCaseW(text, u"False")) return value = false, true;
  double number = 0;
  if (!readAutomationNumber(text, number)) return false;
  value = number != 0;
  return true;
}

}  // namespace vek
