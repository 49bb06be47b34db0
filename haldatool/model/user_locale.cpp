// The user's number and date formats by the user's language, and the date type's calendar.
#include "haldamodel/user_locale.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "vekglib/automation.h"
#include "vekglib/locale.h"
#include "vekglib/locale_table.h"
#include "vekglib/tsa.h"

namespace vek::halda {

namespace {

// Formats by primary language; English other than the United States' writes day first.
const UserFormats kEnglishUs{'.',
                             '/',
                             DateOrder::MonthDayYear,
                             {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}};
// The month names double as input words for parseUserDate and as the output of formatDayMonth, so
// changing one changes both what is accepted and what is shown.
const UserFormats kEnglish{'.',
                           '/',
                           DateOrder::DayMonthYear,
                           {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}};
const UserFormats kSwedish{',',
                           '-',
                           DateOrder::YearMonthDay,
                           {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}};
// Accented letters here and in the Finnish and French tables are single Latin-1 bytes, not UTF-8,
// so a word matches only when it comes in that encoding.
const UserFormats kGerman{',',
                          '.',
                          DateOrder::DayMonthYear,
                          {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"}};
const UserFormats kFinnish{
    ',',
    '.',
    DateOrder::DayMonthYear,
    {"tammi", "helmi", "maalis", "huhti", "touko", "kes\xE4", "hein\xE4", "elo", "syys", "loka", "marras", "joulu"}};
const UserFormats kNorwegian{',',
                             '.',
                             DateOrder::DayMonthYear,
                             {"jan", "feb", "mar", "apr", "mai", "jun", "jul", "aug", "sep", "okt", "nov", "des"}};
const UserFormats kDanish{',',
                          '-',
                          DateOrder::DayMonthYear,
                          {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}};
// The abbreviations keep their full stops, and monthOfWord also takes them without. The December
// literal is split because a hex escape runs on over following hex digits and would otherwise
// swallow the "c".
const UserFormats kFrench{
    ',',
    '/',
    DateOrder::DayMonthYear,
    {"janv.", "f\xE9vr.", "mars", "avr.", "mai", "juin", "juil.", "ao\xFBt", "sept.", "oct.", "nov.",
     "d\xE9"
     "c."}};
const UserFormats kDutch{',',
                         '-',
                         DateOrder::DayMonthYear,
                         {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}};

// Full month names in English, accepted in every locale beside the locale's own abbreviations.
constexpr const char* kEnglishMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

// A calendar date through the library's date objects; false when it is no real date.
bool realDate(int year, int month, int day) {
  // The date object belongs to this function and is deleted once its year is read; a year of -1
  // marks a date that could not be formed.
  void* t = OleTimeNewFromFormat(year, month, day, 0, 0, 0);
  const bool valid = OleTimeGetYear(t) != -1;
  OleTimeDelete(t);
  return valid;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's characters, so it must not outlive them. Spaces and tabs
// go; line breaks stay.
std::string_view trim(std::string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The month a word names (the locale's abbreviation, or an English name or its first three
// letters), ignoring case; 0 for none.
int monthOfWord(const std::string& word, const UserFormats& f) {
  // An empty word is turned away before it can be compared with the tables.
  if (word.empty()) return 0;
  for (int m = 0; m < 12; ++m) {
    std::string own = f.months[m];
    if (vek::locale::equal(word.c_str(), own.c_str())) return m + 1;
    // An abbreviation with a full stop also matches without it: both "janv." and "janv" name
    // January in French.
    if (!own.empty() && own.back() == '.' && vek::locale::equal(word.c_str(), own.substr(0, own.size() - 1).c_str()))
      return m + 1;
    const std::string english = kEnglishMonths[m];
    if (vek::locale::equal(word.c_str(), english.c_str())) return m + 1;
    // The three letters are tried in each language, so "mar" gives March to a Finnish user
    // although the own names there are "maalis" and "marras".
    if (vek::locale::equal(word.c_str(), english.substr(0, 3).c_str())) return m + 1;
  }
  return 0;
}

struct Token {
  // True for a run of digits, false for a word; a number token holds nothing but digits, so
  // std::stoi can read it.
  bool number;
  std::string text;
};

}  // namespace

// The language is looked up afresh on each call, and the reference points to a constant table, so
// a caller may keep it.
const UserFormats& userFormats() {
  const int32_t lcid = VEKlibThreeLetterCodeToLCID(VEKlibGetCurrentLanguage());
  // The low ten bits of an LCID are the primary language. British English, 0x0809, gives 0x09 and
  // takes the day-first table; the full value 0x0409 takes the United States' one.
  switch (lcid & 0x3FF) {
    case 0x09: return lcid == 0x0409 ? kEnglishUs : kEnglish;
    case 0x1D: return kSwedish;
    case 0x07: return kGerman;
    case 0x0B: return kFinnish;
    case 0x14: return kNorwegian;
    case 0x06: return kDanish;
    case 0x0C: return kFrench;
    case 0x13: return kDutch;
    default: return kEnglishUs;
  }
}

double dateSerial(int year, int month, int day) {
  // Months beyond the year roll into the following years, days beyond the month into the
  // following months.
  int y = year + (month - 1) / 12;
  int m = (month - 1) % 12;
  // C++ division truncates toward zero, so months before January need a correction. Month 0 of
  // 2024 gives y = 2024 and m = -1, which becomes 11 and 2023: December 2023. Month 14 of 2023
  // needs none and gives February 2024.
  if (m < 0) {
    m += 12;
    --y;
  }
  void* first = OleTimeNewFromFormat(y, m + 1, 1, 0, 0, 0);
  // Counting days from the first of the month lets the serial do the rolling: day 0 is the last
  // day of the month before, and day 32 of January is 1 February.
  const double serial = OleTimeGetDATE(first) + (day - 1);
  OleTimeDelete(first);
  return serial;
}

CalendarDate calendarOf(double serial) {
  // The fraction of a serial is the time of day; 45000.75 is read as 45000, so the calendar call
  // sees a plain date.
  void* t = OleTimeNewFromDATE(std::floor(serial));
  const CalendarDate d{OleTimeGetYear(t), OleTimeGetMonth(t), OleTimeGetDay(t)};
  OleTimeDelete(t);
  return d;
}

CalendarDate today() {
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  VEKTSA2YMS(&y, &mo, &d, &h, &mi, &s, VEKTIMENOW(0), 0);
  return CalendarDate{y, mo, d};
}

int currentYear() { return today().year; }

// Splits the text into two or three number and word tokens, assigns them to day, month and year by
// a month name or else by the user's order, fills in a missing year and has realDate check the
// outcome. Nothing is returned for text that fails a step.
std::optional<CalendarDate> parseUserDate(std::string_view text) {
  const UserFormats& f = userFormats();
  text = trim(text);
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A point separates only after a number; within a word it is kept, since it may end an
    // abbreviation. "5. janv. 2024" becomes "5", "janv." and "2024".
    if (isBlank(c) || c == '/' || c == '-' || c == ',' || (c == '.' && !tokens.empty() && tokens.back().number)) {
      ++i;
      continue;
    }
    // The first character settles the token's kind, and a change between digit and non-digit ends
    // it, so "5mar2024" splits into three tokens without separators.
    Token t{isDigit(c), {}};
    while (i < text.size() && !isBlank(text[i]) && text[i] != '/' && text[i] != '-' && text[i] != ',' &&
           isDigit(text[i]) == t.number && !(t.number && text[i] == '.'))
      t.text.push_back(text[i++]);
    if (t.text.empty()) return std::nullopt;
    tokens.push_back(std::move(t));
  }
  if (tokens.size() < 2 || tokens.size() > 3) return std::nullopt;
  // Four digits at most keep std::stoi far from overflow and the year within four places.
  for (const Token& t : tokens)
    if (t.number && t.text.size() > 4) return std::nullopt;

  // The current year stands when the text names none; the zero month and day are overwritten
  // below.
  CalendarDate d{currentYear(), 0, 0};
  int words = 0;
  for (const Token& t : tokens) words += t.number ? 0 : 1;
  if (words > 1) return std::nullopt;
  if (words == 1) {
    // A month name: the day is the number beside it, the year the other number.
    std::vector<int> numbers;
    for (const Token& t : tokens) {
      if (t.number)
        numbers.push_back(std::stoi(t.text));
      else
        d.month = monthOfWord(t.text, f);
    }
    if (d.month == 0) return std::nullopt;
    if (numbers.size() == 2) {
      // Four digits in front mean the year leads: "2024 mar 5" and "5 mar 2024" give the same
      // date. With the word in front, as in "mar 5 2024", the first number is the day.
      const bool yearFirst = tokens[0].number && tokens[0].text.size() == 4;
      d.year = yearFirst ? numbers[0] : numbers[1];
      d.day = yearFirst ? numbers[1] : numbers[0];
    } else {
      // Two tokens with one word leave exactly one number, so the index is valid.
      d.day = numbers[0];
    }
  } else {
    std::vector<int> n;
    for (const Token& t : tokens) n.push_back(std::stoi(t.text));
    const bool withYear = n.size() == 3;
    switch (f.order) {
      case DateOrder::MonthDayYear:
        d.month = n[0];
        d.day = n[1];
        if (withYear) d.year = n[2];
        break;
      case DateOrder::DayMonthYear:
        d.day = n[0];
        d.month = n[1];
        if (withYear) d.year = n[2];
        break;
      case DateOrder::YearMonthDay:
        if (withYear) {
          d.year = n[0];
          d.month = n[1];
          d.day = n[2];
        } else {
          // Without a year the remaining order is month, then day: "3-5" is 5 March for a Swedish
          // user.
          d.month = n[0];
          d.day = n[1];
        }
        break;
    }
  }
  // Short years fall between 1930 and 2029: 29 becomes 2029 and 30 becomes 1930.
  if (d.year < 100) d.year += d.year < 30 ? 2000 : 1900;
  // Out-of-range fields, such as month 13 or 31 February, have passed unchecked until here.
  if (!realDate(d.year, d.month, d.day)) return std::nullopt;
  return d;
}

std::string formatDayMonth(const CalendarDate& d) {
  // Adding 11 instead of subtracting 1 keeps the index from going negative: month 1 gives 12 % 12
  // = 0 and month 12 gives 23 % 12 = 11.
  return std::to_string(d.day) + " " + userFormats().months[(d.month + 11) % 12];
}

std::string formatShortDate(const CalendarDate& d) {
  const UserFormats& f = userFormats();
  char out[32];
  const char s = f.dateSeparator;
  // Only the month-first form leaves day and month unpadded: 5 March 2024 is "3/5/2024" there,
  // "05.03.2024" in German and "2024-03-05" in Swedish.
  switch (f.order) {
    case DateOrder::MonthDayYear: std::snprintf(out, sizeof out, "%d%c%d%c%04d", d.month, s, d.day, s, d.year); break;
    case DateOrder::DayMonthYear:
      std::snprintf(out, sizeof out, "%02d%c%02d%c%04d", d.day, s, d.month, s, d.year);
      break;
    case DateOrder::YearMonthDay:
      std::snprintf(out, sizeof out, "%04d%c%02d%c%02d", d.year, s, d.month, s, d.day);
      break;
  }
  return out;
}

}  // namespace vek::halda
