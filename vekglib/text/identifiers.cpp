// Identifiers: the built-in letter table, the sets made from it for a code page, and the
// reserved words.
#include "text/identifier_tables.h"

#include <string>
#include <unordered_map>

#include "vekglib/codepages.h"
#include "vekglib/locale.h"

namespace vek {
namespace {

// The letters names may be made of, as stored in the library: a byte-order mark, then lines of
// letters. The mark, null characters and line ends are not letters.
constexpr char16_t kLetterTable[] =
    u"\uFEFF"
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n"
    u"\u00E5\u00C5\u00E4\u00C4\u00F6\u00D6\u00E6\u00C6\u00F8\u00D8\u00FC\u00DC\u00F1\u00D1"
    u"\u00E9\u00C9\u00E8\u00C8\u00EA\u00CA\u00EB\u00CB\u00ED\u00CD\u00EC\u00CC\u00EE\u00CE"
    u"\u00EF\u00CF\u00E1\u00C1\u00E0\u00C0\u00E2\u00C2\u00E3\u00C3\u00F3\u00D3\u00F2\u00D2"
    u"\u00F4\u00D4\u00E7\u00C7\u00F0\u00D0\u00FA\u00DA\u00F9\u00D9\u00FD\u00DD\r\n"
    u"\u0401\u0402\u0403\u0404\u0405\u0409\u040A\u040B\u040C"
    u"\u040E\u040F\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417\u0418\u0419\u041A\u041B"
    u"\u041C\u041D\u041E\u041F\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429"
    u"\u042A\u042B\u042C\u042D\u042E\u042F"
    u"\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E"
    u"\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C"
    u"\u044D\u044E\u044F"
    u"\u0451\u0452\u0453\u0454\u0455\u0456\u0457\u0458\u0459\u045A\u045B\u045C\u045E\u045F"
    u"\u0490\u0491\r\n";

// Words such as "If", "Else", "To" and "Not" also stand in kScriptWords, and reservedWords() gives
// those a kind of their own.
constexpr const char* kControllerWords[] = {
    "BIT",     "Dpac",  "ReadV",     "LoadV",    "Page",     "PageLen",   "FromLeft", "FromRight", "X",       "L",
    "R",       "I",     "Do",        "Times",    "EndDo",    "From",      "To",       "EndLoop",   "Loop",    "Repeat",
    "Until",   "While", "EndWhile",  "DownLoop", "UpLoop",   "SIB",       "SLB",      "SRB",       "SXB",     "SIV",
    "SLV",     "SRV",   "SXV",       "Switch",   "ElsePole", "EndSwitch", "Pole",     "DefFunc",   "EndFunc", "DefStat",
    "EndStat", "If",    "CompileIf", "Ifnot",    "Else",     "EndIf",     "With",     "Mod",       "And",     "Or",
    "Xor",     "Not",   "BITX",      "WriteI",   "WriteL",   "WriteR",    "WriteX",   "Left",      "Right",
};
static_assert(sizeof kControllerWords / sizeof kControllerWords[0] == 59);

constexpr const char* kScriptWords[] = {
    "IF",       "THEN",     "ELSEIF", "ELSE",     "END",        "WHILE",   "WEND", "SELECT", "CASE",
    "TO",       "FOR",      "STEP",   "NEXT",     "LET",        "SET",     "TRUE", "FALSE",  "NULL",
    "NOTHING",  "GLOBAL",   "STATIC", "PRIVATE",  "PUBLIC",     "CONST",   "DIM",  "AS",     "SUB",
    "FUNCTION", "BYVAL",    "BYREF",  "OPTIONAL", "PARAMARRAY", "INTEGER", "LONG", "SINGLE", "DOUBLE",
    "BOOLEAN",  "CURRENCY", "DATE",   "STRING",   "OBJECT",     "VARIANT", "AND",  "OR",     "EQV",
    "XOR",      "NOT",      "ON",     "ERROR",    "GOTO",       "RESUME",
};
static_assert(sizeof kScriptWords / sizeof kScriptWords[0] == 51);

// Hash and equality must both come from the locale table: words that compare equal have to hash
// alike, or find would look in the wrong bucket.
struct LocaleHash {
  size_t operator()(const std::string& s) const { return locale::hash(s.c_str()); }
};
struct LocaleEqual {
  bool operator()(const std::string& a, const std::string& b) const { return locale::equal(a.c_str(), b.c_str()); }
};
using ReservedWords = std::unordered_map<std::string, int, LocaleHash, LocaleEqual>;

// Built on the first call and kept from then on; the static's initialisation makes concurrent
// first calls wait for one build.
const ReservedWords& reservedWords() {
  static const ReservedWords words = [] {
    ReservedWords map;
    auto enter = [&map](const char* word, int kind) {
      auto [it, added] = map.emplace(word, kind);
      // emplace leaves an existing entry alone. "If" enters first with 145; "IF" then finds it
      // with kind 123 in hand, so the entry becomes 193. A repeat within one list has the same
      // kind and changes nothing.
      if (!added && it->second != kind) it->second = kBothLanguagesWord;
    };
    for (const char* w : kControllerWords) enter(w, kControllerWord);
    for (const char* w : kScriptWords) enter(w, kScriptWord);
    return map;
  }();
  return words;
}

// Returns the length of the identifier at the start of the text, not of one further in. The first
// unit must be a letter and later ones may also be digits or underscores: "a1_b-c" gives 4 and
// "1a" gives 0.
template <class Text, class Set>
size_t span(const Text& text, const Set& letters, const Set& chars) {
  if (text.empty() || !letters.Contains(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && chars.Contains(text[n])) ++n;
  return n;
}

}  // namespace

IdentifierTables buildIdentifierTables(unsigned codePage) {
  IdentifierTables t;
  t.codePage = codePage;
  for (const char16_t* p = kLetterTable; *p; ++p) {
    const char16_t letter = *p;
    if (letter == 0xFEFF || letter == u'\r' || letter == u'\n') continue;
    bool usedDefault = false;
    const std::string bytes = cp::toNarrow(std::u16string_view(&letter, 1), codePage, '?', &usedDefault);
    // A letter is kept only if the page writes it as one byte of its own. Under UTF-8, for
    // instance, å takes two bytes and is left out of the narrow and the wide set alike, so both
    // sets accept the same letters.
    if (usedDefault || bytes.size() != 1 || bytes[0] == '?') continue;
    t.letters.Add(uint8_t(bytes[0]));
    t.wideLetters.Add(letter);
  }
  // Copied before digits and underscore are added, so that letters stays without them and span
  // refuses them as a first character.
  t.identifierChars = t.letters;
  t.identifierChars.Union(CCharSet256("_0123456789"));
  t.wideIdentifierChars = t.wideLetters;
  for (const char16_t* p = u"_0123456789"; *p; ++p) t.wideIdentifierChars.Add(*p);
  return t;
}

const IdentifierTables& identifierTables() {
  // The ANSI code page is read once, here; a later change of page does not alter these tables.
  static const IdentifierTables tables = buildIdentifierTables(cp::ansiCodePage());
  return tables;
}

int reservedWordKind(const char* word) {
  const auto& words = reservedWords();
  // A null word is looked up as empty text.
  auto it = words.find(word ? word : "");
  return it == words.end() ? 0 : it->second;
}

size_t spanIdentifier(std::string_view text, const IdentifierTables& tables) {
  return span(text, tables.letters, tables.identifierChars);
}

size_t spanIdentifier(std::u16string_view text, const IdentifierTables& tables) {
  return span(text, tables.wideLetters, tables.wideIdentifierChars);
}

bool checkIdentifier(std::string_view text, const IdentifierTables& tables) {
  // The span must cover the whole text, so a leading digit or a space fails before the word
  // lookup. The copy supplies the terminating null that reservedWordKind needs. "If" spans 2 of 2
  // characters but is reserved, so the result is false.
  return !text.empty() && spanIdentifier(text, tables) == text.size() && !reservedWordKind(std::string(text).c_str());
}

bool checkIdentifier(std::u16string_view text, const IdentifierTables& tables) {
  // Every identifier character can be written in the tables' code page.
  return !text.empty() && spanIdentifier(text, tables) == text.size() &&
         !reservedWordKind(cp::toNarrow(text, tables.codePage).c_str());
}

}  // namespace vek
