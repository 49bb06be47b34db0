// VEKtest's start-up module: cell numbers, text and byte helpers, the recent files.
#include "vektest/module1.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "toolcommon/wrappers.h"
#include "vektest/app_context.h"
#include "vektest/forms.h"

namespace vek::vektest {

// Turns cell texts into numbers and bytes and back, and keeps the list of recent files.
// NumericValue is the base of the way in: IsWholeNumberText, IntegerToBytes and FloatToBytes take
// their value from it, while BytesToIntegerText and BytesToFloatText lead back to text. Text
// comparisons ignore letter case through upper, which never changes a text's length, so a position
// found in a folded copy also holds in the original. The recent files are one process-wide list,
// and each change to it refreshes the main window's entries.
bool blnAppClosing = false;

namespace {

// The -1 tells the callers where a number ends or that an item is no hexadecimal text.
int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  // Latin-1 letters, as the ANSI page has them.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  // The division sign 0xF7 lies among the small letters, and 0xDF and 0xFF have no capital in
  // Latin-1, so these come back unchanged.
  return c;
}

bool sameLetter(char16_t a, char16_t b) { return upper(a) == upper(b); }

}  // namespace

// Reads a copy without blanks, so "1 2" counts as 12. Reading stops at the first character that
// does not fit, and the rest is ignored.
double NumericValue(const std::u16string& text) {
  std::u16string s;
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\n') s += c;
  if (s.size() >= 2 && s[0] == u'&' && (upper(s[1]) == u'H' || upper(s[1]) == u'O')) {
    const bool hex = upper(s[1]) == u'H';
    double value = 0;
    size_t digits = 0;
    for (size_t i = 2; i < s.size(); ++i) {
      const int d = hex ? hexDigit(s[i]) : (s[i] >= u'0' && s[i] <= u'7' ? s[i] - u'0' : -1);
      if (d < 0) break;
      value = value * (hex ? 16 : 8) + d;
      ++digits;
    }
    // The digits written decide, not the size: "&HFFFF" gives 65535 - 65536 = -1, but "&H0FFFF"
    // has five digits and stays 65535.
    if (hex && digits <= 4 && value >= 0x8000) value -= 0x10000;
    return value;
  }
  size_t i = 0;
  std::string number;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
    if (s[i] == u'-') number += '-';
    ++i;
  }
  std::string whole, fraction;
  while (i < s.size() && isDigit(s[i])) whole += char(s[i++]);
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) fraction += char(s[i++]);
  }
  if (whole.empty() && fraction.empty()) return 0;
  // Both sides of the point get a digit, so ".5" becomes "0.5" and "5." becomes "5.0". A leading
  // plus was left out above because from_chars does not accept one.
  number += (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
  if (i < s.size() && upper(s[i]) == u'E') {
    size_t j = i + 1;
    std::string exponent;
    if (j < s.size() && (s[j] == u'-' || s[j] == u'+')) exponent += char(s[j++]);
    std::string expDigits;
    while (j < s.size() && isDigit(s[j])) expDigits += char(s[j++]);
    // An E without digits after it is dropped, so "5E+" reads as 5.
    if (!expDigits.empty()) number += "e" + (exponent == "-" ? exponent : std::string()) + expDigits;
  }
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // On a range error from_chars leaves value as it was, so the result is set here: "1E999" gives
  // infinity and "1E-999" gives 0.
  if (result.ec == std::errc::result_out_of_range) {
    // Too large for a double (a tiny value reads as 0).
    const bool tiny = number.find("e-") != std::string::npos;
    value = tiny ? 0.0 : HUGE_VAL;
    if (number[0] == '-') value = -value;
  }
  return value;
}

bool IsWholeNumberText(const std::u16string& text, int64_t& value) {
  const double v = std::floor(NumericValue(text));
  // Up to this limit a double holds whole numbers exactly (2^53 is about 9.007e15). Infinity must
  // be turned away before the cast, which is undefined for it.
  if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return false;
  const int64_t whole = int64_t(v);
  // Printing back is the whole test: "5.7" rounds down to 5, and "5" differs from the text.
  if (Utf16(std::to_string(whole)) != text) return false;
  value = whole;
  return true;
}

// Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

std::u16string TrimBlanks(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

std::u16string UpperCase(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) c = upper(c);
  return out;
}

// Widens each char as it stands, with no code page, so the input must be ASCII.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Ascii(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}

namespace Module1 {

// The separator is consumed with the token, so two in a row give an empty token, while one at the
// very end gives none after it. `token` and `text` must be different strings, since `token` is
// cleared first.
bool SplitNextToken(std::u16string& token, std::u16string& text, char16_t separator) {
  token.clear();
  if (text.empty()) return false;
  size_t at = std::u16string::npos;
  for (size_t i = 0; i < text.size(); ++i)
    if (sameLetter(text[i], separator)) {
      at = i;
      break;
    }
  if (at == std::u16string::npos) {
    token = text;
    text.clear();
  } else {
    token = text.substr(0, at);
    text.erase(0, at + 1);
  }
  return true;
}

bool SplitNextLine(std::u16string& line, std::u16string& text) {
  line.clear();
  if (text.empty()) return false;
  // A CR or LF on its own does not end a line and stays in it.
  const size_t at = text.find(u"\r\n");
  if (at == std::u16string::npos) {
    line = text;
    text.clear();
  } else {
    line = text.substr(0, at);
    text.erase(0, at + 2);
  }
  return true;
}

bool ParseHexBytes(const std::u16string& text, std::string& bytes) {
  std::u16string rest = text, item;
  while (SplitNextToken(item, rest, u' ')) {
    // A leading or doubled blank ends here; a single trailing blank does not, as the rest is then
    // empty.
    if (item.empty()) return false;
    unsigned value = 0;
    for (char16_t c : item) {
      const int d = hexDigit(c);
      if (d < 0) return false;
      value = value * 16 + unsigned(d);
      // Checked after each digit, so "00FF" passes, "1FF" fails, and a long item cannot overflow
      // `value`.
      if (value > 0xFF) return false;
    }
    bytes += char(uint8_t(value));
  }
  return true;
}

std::u16string ReplaceText(const std::u16string& text, const std::u16string& find, const std::u16string& replacement) {
  if (text.empty() || find.empty()) return text;
  const std::u16string upperFind = UpperCase(find), upperReplacement = UpperCase(replacement);
  std::u16string out = text, upperOut = UpperCase(text);
  size_t from = 0;
  while (from + find.size() <= out.size()) {
    const size_t at = upperOut.find(upperFind, from);
    if (at == std::u16string::npos) break;
    out.replace(at, find.size(), replacement);
    // The folded copy gets the same change as the text, or positions found in it would no longer
    // fit.
    upperOut.replace(at, find.size(), upperReplacement);
    // Going on behind the replacement keeps it from being searched again: four backslashes become
    // two, not one.
    from = at + replacement.size();
  }
  return out;
}

std::u16string& ExpandEscapes(std::u16string& text) {
  static const struct {
    const char16_t* escape;
    char16_t character;
  } simple[] = {{u"\\e", 27}, {u"\\r", 13}, {u"\\l", 10}, {u"\\f", 12}, {u"\\b", 8}, {u"\\t", 9}, {u"\\\\", u'\\'}};
  // Each pass reads the result of the one before, so the order counts: a doubled backslash is
  // already a single one when the \x and \d passes run.
  for (const auto& s : simple) text = ReplaceText(text, s.escape, std::u16string(1, s.character));
  // A character code gives the character of that code in the ANSI page, as the cells hold text.
  const auto characterOf = [](unsigned code) { return toolcommon::fromAnsi(std::string(1, char(uint8_t(code)))); };
  for (size_t at = 0; at + 1 < text.size();) {
    if (text[at] == u'\\' && upper(text[at + 1]) == u'X' && at + 4 <= text.size() && hexDigit(text[at + 2]) >= 0 &&
        hexDigit(text[at + 3]) >= 0) {
      const std::u16string c = characterOf(unsigned(hexDigit(text[at + 2]) * 16 + hexDigit(text[at + 3])));
      text.replace(at, 4, c);
      // Steps over the inserted character, so a backslash made from \x5C starts no further escape
      // in this pass.
      at += c.size();
    } else {
      ++at;
    }
  }
  for (size_t at = 0; at + 1 < text.size();) {
    if (text[at] == u'\\' && upper(text[at + 1]) == u'D' && at + 5 <= text.size() && isDigit(text[at + 2]) &&
        isDigit(text[at + 3]) && isDigit(text[at + 4])) {
      const unsigned code = unsigned((text[at + 2] - u'0') * 100 + (text[at + 3] - u'0') * 10 + (text[at + 4] - u'0'));
      // Three digits reach 999, and only the low eight bits count: \d300 gives code 44.
      const std::u16string c = characterOf(code & 0xFF);
      text.replace(at, 5, c);
      at += c.size();
    } else {
      ++at;
    }
  }
  return text;
}

void IntegerToBytes(const std::u16string& text, uint8_t& low, uint8_t& high) {
  const double v = std::floor(NumericValue(text));
  // Infinite and very large values become 0, since they may not fit the integer type.
  const int64_t whole = std::isfinite(v) && std::fabs(v) < 9.0e15 ? int64_t(v) : 0;
  // Keeps the low 16 bits: "-2.5" rounds down to -3, which is 0xFFFD, low FD and high FF; 70000
  // becomes 4464.
  const uint16_t word = uint16_t(whole & 0xFFFF);
  low = uint8_t(word & 0xFF);
  high = uint8_t(word >> 8);
}

void FloatToBytes(const std::u16string& text, std::string& bytes) {
  const std::u16string u = UpperCase(text);
  uint32_t bits;
  // Only the start of the text is compared, so anything after the exclamation mark is ignored.
  if (u.rfind(u"NAN!", 0) == 0) {
    bits = 0xFFFFFFFFu;
  } else if (u.rfind(u"NEGINF!", 0) == 0) {
    bits = 0xFF800000u;
  } else if (u.rfind(u"POSINF!", 0) == 0) {
    bits = 0x7F800000u;
  } else {
    const float f = float(NumericValue(text));
    std::memcpy(&bits, &f, 4);
  }
  bytes.clear();
  // Shifting makes the order independent of the machine: 1 is 0x3F800000 and goes out as 00 00 80
  // 3F.
  for (int i = 0; i < 4; ++i) bytes += char(uint8_t(bits >> (8 * i)));
}

// Looks at a single character and not at the rest: "-.5x" passes, "+5" does not.
bool IsFloatText(const std::u16string& text) {
  size_t at = 0;
  if (text.rfind(u"-.", 0) == 0)
    at = 2;
  else if (!text.empty() && (text[0] == u'-' || text[0] == u'.'))
    at = 1;
  return at < text.size() && isDigit(text[at]);
}

std::u16string BytesToIntegerText(const std::string& bytes) {
  if (bytes.size() < 2) return u"0";
  // The cast to int16_t brings the sign back: FE FF is 0xFFFE and prints as -2.
  const int16_t value = int16_t(uint16_t(uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8)));
  return Utf16(std::to_string(value));
}

std::u16string BytesToFloatText(const std::string& bytes) {
  if (bytes.size() < 4) return u"0";
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t(uint8_t(bytes[size_t(i)])) << (8 * i);
  // These are the patterns that FloatToBytes writes, so the three words survive the way to bytes
  // and back.
  if (bits == 0xFFFFFFFFu) return u"NaN!";
  if (bits == 0xFF800000u) return u"NegInf!";
  if (bits == 0x7F800000u) return u"PosInf!";
  float f;
  std::memcpy(&f, &bits, 4);
  char buffer[64];
  // Without a format, to_chars writes the shortest text that reads back as the same single.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
  std::string text(buffer, result.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  if (text.rfind(".", 0) == 0) text = "0" + text;
  if (text.rfind("-.", 0) == 0) text = "-0" + text.substr(1);
  return Utf16(text);
}

namespace {

std::vector<std::u16string>& recentFiles() {
  static std::vector<std::u16string> files;
  return files;
}

/// The main window's entries show the files in use, and the separator after them.
void showRecentFiles() {
  frmMain* main = MainForm();
  if (!main) return;
  const auto& files = recentFiles();
  // Goes through all the entries, not only those in use, so that a shorter list also switches off
  // the ones it no longer fills.
  for (size_t i = 1; i <= kRecentFiles; ++i)
    main->SetRecentFileEntry(int32_t(i), RecentFileCaption(i), i <= files.size());
  main->SetRecentSeparatorVisible(!files.empty());
}

}  // namespace

const std::vector<std::u16string>& RecentFiles() { return recentFiles(); }

void SetRecentFiles(std::vector<std::u16string> files) {
  if (files.size() > kRecentFiles) files.resize(kRecentFiles);
  recentFiles() = std::move(files);
  showRecentFiles();
}

void AddRecentFile(const std::u16string& path) {
  auto& files = recentFiles();
  const std::u16string key = UpperCase(path);
  for (size_t i = 0; i < files.size(); ++i)
    if (UpperCase(files[i]) == key) {
      files.erase(files.begin() + std::ptrdiff_t(i));
      break;
    }
  // The old entry is gone by now, so a known path pushes no other file out, and its newest
  // spelling is kept.
  files.insert(files.begin(), path);
  if (files.size() > kRecentFiles) files.resize(kRecentFiles);
  showRecentFiles();
}

std::u16string RecentFileCaption(size_t index) {
  const auto& files = recentFiles();
  // showRecentFiles also asks for entries past the end of the list and gets an empty caption for
  // them.
  if (index < 1 || index > files.size()) return {};
  return u"&" + Utf16(std::to_string(index)) + u" " + files[index - 1];
}

void SelectModuleInBrowser() {
  frmMain* main = MainForm();
  if (!main || !main->VEKLBrowser()) return;
  // A copy, so that cutting trailing separators leaves the application's own folder text alone.
  std::u16string folder = App().moduleFolder;
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  main->VEKLBrowser()->SelectItem(toolcommon::VEKlibDLL::GetFilePart(folder), u"Global Variables", u"DUmmy");
}

}  // namespace Module1

}  // namespace vek::vektest
