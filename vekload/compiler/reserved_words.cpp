// The reserved words of the controller language and the texts of the tokens.
#include "vekl/identifiers.h"

namespace vek::vekl {

// Holds the spelling and token number of each reserved word and turns token numbers back into
// text. Several numbers have two spellings: SIB and WriteI are both 290, FromLeft and Left both
// 271. TokenText searches from the top and returns the earlier spelling, so the order of such
// entries matters. The bound of 62 must change together with the list.
const ReservedWord kReservedWords[62] = {
    {"BIT", 262},      {"Dpac", 264},     {"ReadV", 265},     {"LoadV", 266},     {"Page", 267},    {"PageLen", 268},
    {"$", 269},        {"Mid$", 270},     {"FromLeft", 271},  {"FromRight", 272}, {"X", 273},       {"L", 274},
    {"R", 275},        {"I", 276},        {"Do", 277},        {"Times", 278},     {"EndDo", 279},   {"From", 280},
    {"To", 281},       {"EndLoop", 282},  {"Loop", 283},      {"Repeat", 284},    {"Until", 285},   {"While", 286},
    {"EndWhile", 287}, {"DownLoop", 288}, {"UpLoop", 289},    {"SIB", 290},       {"SLB", 292},     {"SRB", 294},
    {"SXB", 296},      {"SIV", 291},      {"SLV", 293},       {"SRV", 295},       {"SXV", 297},     {"S$V", 298},
    {"Switch", 299},   {"ElsePole", 300}, {"EndSwitch", 301}, {"Pole", 302},      {"DefFunc", 303}, {"EndFunc", 304},
    {"DefStat", 305},  {"EndStat", 306},  {"If", 307},        {"CompileIf", 309}, {"Ifnot", 308},   {"Else", 310},
    {"EndIf", 311},    {"With", 312},     {"Mod", 318},       {"And", 319},       {"Or", 320},      {"Xor", 321},
    {"Not", 322},      {"BITX", 263},     {"WriteI", 290},    {"WriteL", 292},    {"WriteR", 294},  {"WriteX", 296},
    {"Left", 271},     {"Right", 272},
};

const char* TokenText(int32_t token) {
  switch (token) {
    case kTokEnd: return "end";
    case kTokError: return "error";
    case kTokIdent: return "IDENT";
    case kTokInteger: return "INTEGER";
    case kTokFloat: return "FLOAT";
    case kTokString: return "STRING";
    case kTokEol: return "EOL";
    case kTokNE: return "<>";
    case kTokGE: return ">=";
    case kTokLE: return "<=";
    case kTokSqrt: return "Sqrt";
    default: break;
  }
  for (const ReservedWord& w : kReservedWords)
    if (w.token == token) return w.word;
  static const char* const kCharacters[] = {"(", ")", "*", "+", ",", "-", ".", "/"};
  // The table follows ASCII order from the opening parenthesis to the slash, so a comma, 44 - 40 =
  // 4, picks the fifth entry.
  if (token >= '(' && token <= '/') return kCharacters[token - '('];
  switch (token) {
    case '=': return "=";
    case '<': return "<";
    case '>': return ">";
    case '^': return "^";
    case '?': return "?";
    case ':': return ":";
    case '@': return "@";
    case '\\': return "\\";
    case '{': return "{";
    case '}': return "}";
    // An unknown token gives the same text as a real question mark, so the result is never null
    // but cannot be used to recognise a token.
    default: return "?";
  }
}

}  // namespace vek::vekl
