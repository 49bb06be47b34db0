// VEKtest's start-up module: the text and byte helpers of the command lines, the numeric value of
// a cell text, the recent files of the File menu and the program-wide flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::vektest {

/// The numeric value of a cell text: the leading number read from the left, blanks, tabs and
/// line feeds skipped anywhere; "&H" and "&O" read hexadecimal and octal digits, up to four
/// hexadecimal digits as a 16-bit two's-complement number; 0 for a text without a number.
double NumericValue(const std::u16string& text);
/// True when the text is a whole number written exactly as it prints: the decimal printing of
/// its numeric value rounded down ("5" is, "05", "+5", "5.0" and "" are not); `value` gets it.
bool IsWholeNumberText(const std::u16string& text, int64_t& value);
/// A numeric value rounded to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);

/// Blanks removed at both ends (only blanks, as the cells are trimmed).
std::u16string TrimBlanks(const std::u16string& text);
/// Letters in upper case (the command words are compared so).
std::u16string UpperCase(const std::u16string& text);
/// ASCII text as a tool text, and the reverse (characters above 127 become '?').
std::u16string Utf16(const std::string& ascii);
std::string Ascii(const std::u16string& text);

namespace Module1 {

/// False and an empty token for an empty text; else the token before the first separator
/// (found without regard to letter case) and the text after it, True.
bool SplitNextToken(std::u16string& token, std::u16string& text, char16_t separator);
/// False for an empty text; else the line before the first CR LF, the text after it.
bool SplitNextLine(std::u16string& line, std::u16string& text);
/// Splits at single blanks and appends one byte per hexadecimal item 0 to FF; False at the first
/// item that is empty, not hexadecimal or above FF (the bytes read so far stay).
bool ParseHexBytes(const std::u16string& text, std::string& bytes);
/// Every occurrence of `find` (without regard to letter case) replaced, the search going on
/// after each inserted replacement.
std::u16string ReplaceText(const std::u16string& text, const std::u16string& find, const std::u16string& replacement);
/// "\e" "\r" "\l" "\f" "\b" "\t" "\\" (in this order), then "\xHH" and "\dDDD" replaced by
/// their characters, without regard to letter case; the text is changed and returned.
std::u16string& ExpandEscapes(std::u16string& text);
/// The numeric value rounded down as 16-bit two's complement, low byte first.
void IntegerToBytes(const std::u16string& text, uint8_t& low, uint8_t& high);
/// Four bytes of an IEEE single, least significant first; "NAN!", "NEGINF!", "POSINF!" (upper
/// case) give their fixed patterns.
void FloatToBytes(const std::u16string& text, std::string& bytes);
/// True when the character after a leading "-.", "-" or "." (or the first one) is a digit.
bool IsFloatText(const std::u16string& text);
/// The 16-bit signed value of the first two bytes (low first) in decimal.
std::u16string BytesToIntegerText(const std::string& bytes);
/// The IEEE single of the first four bytes in its shortest form ("0.1"), or "NaN!", "NegInf!",
/// "PosInf!" for their fixed patterns.
std::u16string BytesToFloatText(const std::string& bytes);

/// The File menu's recent files, the latest first, at most five.
inline constexpr size_t kRecentFiles = 5;
const std::vector<std::u16string>& RecentFiles();
void SetRecentFiles(std::vector<std::u16string> files);
/// Puts the path first: an entry already there (letter case ignored) moves up, else the others
/// move down and the fifth drops off. The main window's entries show the files in use.
void AddRecentFile(const std::u16string& path);
/// The caption of entry `index` (1 to 5): "&" + index + " " + path.
std::u16string RecentFileCaption(size_t index);

/// Selects, in the main window's project browser, the current controller folder's module with
/// File "Global Variables" and Variable "DUmmy". Nothing without a main window or browser.
void SelectModuleInBrowser();

}  // namespace Module1

/// Set by the main window's unload before it saves the settings and unloads the other windows.
extern bool blnAppClosing;

}  // namespace vek::vektest
