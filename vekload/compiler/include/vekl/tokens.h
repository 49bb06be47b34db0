// Token codes of the controller language: what the scanner hands the parser.
#pragma once

#include <cstdint>

namespace vek::vekl {

/// Token codes; single characters are their own code (40 to 125).
enum Token : int32_t {
  kTokEnd = 0,
  kTokError = 256,
  kTokIdent = 257,
  kTokInteger = 258,
  kTokFloat = 259,
  kTokString = 260,
  kTokEol = 261,
  kTokBIT = 262,
  kTokBITX = 263,
  kTokDpac = 264,
  kTokReadV = 265,
  kTokLoadV = 266,
  kTokPage = 267,
  kTokPageLen = 268,
  kTokDollar = 269,
  kTokMidS = 270,
  kTokFromLeft = 271,
  kTokFromRight = 272,
  kTokX = 273,
  kTokL = 274,
  kTokR = 275,
  kTokI = 276,
  kTokDo = 277,
  kTokTimes = 278,
  kTokEndDo = 279,
  kTokFrom = 280,
  kTokTo = 281,
  kTokEndLoop = 282,
  kTokLoop = 283,
  kTokRepeat = 284,
  kTokUntil = 285,
  kTokWhile = 286,
  kTokEndWhile = 287,
  kTokDownLoop = 288,
  kTokUpLoop = 289,
  kTokSIB = 290,
  kTokSIV = 291,
  kTokSLB = 292,
  kTokSLV = 293,
  kTokSRB = 294,
  kTokSRV = 295,
  kTokSXB = 296,
  kTokSXV = 297,
  kTokSSV = 298,
  kTokSwitch = 299,
  kTokElsePole = 300,
  kTokEndSwitch = 301,
  kTokPole = 302,
  kTokDefFunc = 303,
  kTokEndFunc = 304,
  kTokDefStat = 305,
  kTokEndStat = 306,
  kTokIf = 307,
  kTokIfnot = 308,
  kTokCompileIf = 309,
  kTokElse = 310,
  kTokEndIf = 311,
  kTokWith = 312,
  kTokMod = 318,
  kTokAnd = 319,
  kTokOr = 320,
  kTokXor = 321,
  kTokNot = 322,
  kTokNE = 323,
  kTokGE = 324,
  kTokLE = 325,
  kTokSqrt = 326,
};

/// The scanner's answer that abandons parsing (a fatal scanner error was reported).
constexpr int32_t kTokAbandon = -2;

/// Value type codes of the language.
enum ValueType : int32_t {
  kTypeNone = 0,
  kTypeL = 1,
  kTypeX = 2,
  kTypeI = 3,
  kTypeR = 4,
  kTypeS = 5,
  kTypePackageNumber = 100,
  kTypeStatement = 101,
  kTypeWeakPackageName = 103,
};

/// The text of a token for messages and tree listings: the reserved word (the first word of the
/// list that has the code), the operator, or the character.
const char* TokenText(int32_t token);

}  // namespace vek::vekl
