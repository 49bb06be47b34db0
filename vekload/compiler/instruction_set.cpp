// The controller's instruction set as data: the mnemonic tables and the version tables.
#include "vekl/instruction_set.h"

#include <array>
#include <cstddef>

namespace vek::vekl {

// Mnemonic and operand format of every opcode, in opcode order.
const std::array<MnemonicEntry, 256> MnemonicTable = {{
    {" NOOP", 0},        // 00
    {"LPOP", 1},         // 01
    {"XPOP", 1},         // 02
    {"IPOP", 1},         // 03
    {"RPOP", 1},         // 04
    {"LPUSH", 1},        // 05
    {"XPUSH", 1},        // 06
    {"IPUSH", 1},        // 07
    {"RPUSH", 1},        // 08
    {" DROP 1b", 0},     // 09
    {" DROP 2b", 0},     // 0A
    {" PUSH 1b", 8},     // 0B
    {" PUSH 2b", 9},     // 0C
    {" PUSH 4b", 10},    // 0D
    {" DUP 1b", 0},      // 0E
    {" DUP 2b", 0},      // 0F
    {" JUMP", 7},        // 10
    {" RETURN", 8},      // 11
    {" JZ", 7},          // 12
    {"XJZ", 13},         // 13
    {" DJZ", 7},         // 14
    {"XDJZ", 13},        // 15
    {" JNZ", 7},         // 16
    {"XJNZ", 13},        // 17
    {" DJNZ", 7},        // 18
    {"XDJNZ", 13},       // 19
    {" END of TSK", 0},  // 1A
    {" ----------", 0},  // 1B
    {"XINCTOS", 0},      // 1C
    {"XDECTOS", 0},      // 1D
    {" RTN f ROM", 0},   // 1E
    {" CALL LIB", 7},    // 1F
    {" RUNTSK", 2},      // 20
    {" BRKTSK", 2},      // 21
    {" STEPTSK", 2},     // 22
    {" EXITIF", 0},      // 23
    {" EXIT", 0},        // 24
    {" PAGE", 3},        // 25
    {"$READ", 11},       // 26
    {"XGET", 14},        // 27
    {"IGET", 14},        // 28
    {"RGET", 14},        // 29
    {"$GET", 16},        // 2A
    {"LSET", 15},        // 2B
    {"XSET", 15},        // 2C
    {"ISET", 15},        // 2D
    {"RSET", 15},        // 2E
    {"$SET", 16},        // 2F
    {"XINC", 1},         // 30
    {"IINC", 1},         // 31
    {" WAIT", 7},        // 32
    {"XDEC", 1},         // 33
    {"IDEC", 1},         // 34
    {" BITP", 1},        // 35
    {" DELAY", 0},       // 36
    {" SWITCH", 4},      // 37
    {" CallROMC", 0},    // 38
    {" RetROMC", 0},     // 39
    {" KOD 3A", 0},      // 3A
    {"LSWAP", 5},        // 3B
    {"XSWAP", 5},        // 3C
    {"ISWAP", 5},        // 3D
    {"RSWAP", 5},        // 3E
    {" PUSH ADR", 7},    // 3F
    {"LOR", 0},          // 40
    {"LAND", 0},         // 41
    {"LXOR", 0},         // 42
    {"LCVX", 0},         // 43
    {"LCVI", 0},         // 44
    {"XMOD", 0},         // 45
    {"X+", 0},           // 46
    {"X-", 0},           // 47
    {"X/", 0},           // 48
    {"X*", 0},           // 49
    {"IOR", 0},          // 4A
    {"IAND", 0},         // 4B
    {"IXOR", 0},         // 4C
    {"I+", 0},           // 4D
    {"I-", 0},           // 4E
    {"I/", 0},           // 4F
    {"I*", 0},           // 50
    {"R+", 0},           // 51
    {"R-", 0},           // 52
    {"R/", 0},           // 53
    {"R*", 0},           // 54
    {"R^ I", 0},         // 55
    {"R^", 0},           // 56
    {"IMOD", 0},         // 57
    {"INEG", 0},         // 58
    {"RNEG", 0},         // 59
    {"IABS", 0},         // 5A
    {"XLEN", 0},         // 5B
    {"$POP", 12},        // 5C
    {"$PUSH", 12},       // 5D
    {"$PUSH ABS", 18},   // 5E
    {"$BUF RST", 0},     // 5F
    {"ICVX", 0},         // 60
    {"RCVX", 0},         // 61
    {"$CVX", 11},        // 62
    {"XCVI", 0},         // 63
    {"RCVI", 0},         // 64
    {"$CVI", 11},        // 65
    {"XCVR", 0},         // 66
    {"ICVR", 0},         // 67
    {"$CVRF", 11},       // 68
    {"LNOT", 0},         // 69
    {"XNOT", 0},         // 6A
    {"INOT", 0},         // 6B
    {"XCMP =", 0},       // 6C
    {"XCMP >", 0},       // 6D
    {"XCMP >=", 0},      // 6E
    {"ICMP =", 0},       // 6F
    {"ICMP >", 0},       // 70
    {"ICMP >=", 0},      // 71
    {"RCMPT =", 0},      // 72
    {"RCMP >", 0},       // 73
    {"$CMP =", 12},      // 74
    {"LFF", 1},          // 75
    {"LBIT", 1},         // 76
    {"$CHR$", 11},       // 77
    {"LTASK?", 2},       // 78
    {"LCOMDP", 3},       // 79
    {"LCOM$", 12},       // 7A
    {"LCOML/X", 1},      // 7B
    {"LCOMI", 1},        // 7C
    {"LCOMR", 1},        // 7D
    {"LEDGE$", 12},      // 7E
    {"LEDGEL/X", 1},     // 7F
    {"LEDGEI", 1},       // 80
    {"LEDGER", 1},       // 81
    {"RMEAN", 6},        // 82
    {"RMAX", 6},         // 83
    {"RMIN", 6},         // 84
    {"RABS", 0},         // 85
    {" KOD 86", 0},      // 86
    {"RSIN", 0},         // 87
    {"RCOS", 0},         // 88
    {"RTAN", 0},         // 89
    {"RATN", 0},         // 8A
    {"RSQ", 0},          // 8B
    {"RSQRT", 0},        // 8C
    {"RLOG", 0},         // 8D
    {"RLN", 0},          // 8E
    {"REXP", 0},         // 8F
    {" PID", 1},         // 90
    {" DOS", 1},         // 91
    {" PRINTER", 0},     // 92
    {" LPRINT", 0},      // 93
    {" PRINT", 0},       // 94
    {" CURSOR", 0},      // 95
    {" TRANSFER", 0},    // 96
    {" PORTS", 0},       // 97
    {"LREAD", 0},        // 98
    {"XREAD", 0},        // 99
    {"IREAD", 0},        // 9A
    {"RREAD", 0},        // 9B
    {"LWRITE", 0},       // 9C
    {"XWRITE", 0},       // 9D
    {"IWRITE", 0},       // 9E
    {"RWRITE", 0},       // 9F
    {" PULSCNT", 1},     // A0
    {"LTIMEPER", 2},     // A1
    {" AM", 1},          // A2
    {" ALA", 2},         // A3
    {" RW Exec", 17},    // A4
    {" RW Wait", 0},     // A5
    {"LANSWER!", 0},     // A6
    {"XCOMRW", 2},       // A7
    {"$CVRS", 11},       // A8
    {"XASC", 0},         // A9
    {"LCVS", 0},         // AA
    {"XCVS", 0},         // AB
    {"ICVS", 0},         // AC
    {"RCVS", 0},         // AD
    {" PLCOM", 8},       // AE
    {" TRASM", 7},       // AF
    {"LOVERFLOW!", 0},   // B0
    {"LILLEGAL!", 0},    // B1
    {"XSECOND!", 0},     // B2
    {"XMINUTE!", 0},     // B3
    {"XHOUR!", 0},       // B4
    {"XDATE!", 0},       // B5
    {"XMONTH!", 0},      // B6
    {"XYEAR!", 0},       // B7
    {"XWEEK!", 0},       // B8
    {"XDAY!", 0},        // B9
    {"XIDLE!", 0},       // BA
    {"LPOWERUP!", 0},    // BB
    {"LPOLL!", 0},       // BC
    {"XINKEY!", 0},      // BD
    {" KOD BE", 0},      // BE
    {" KOD BF", 0},      // BF
    {" TIMERM", 1},      // C0
    {" TIMERS", 1},      // C1
    {" TIMERC", 1},      // C2
    {"XGPageL", 0},      // C3
    {" SPageL", 0},      // C4
    {" KOD C5", 0},      // C5
    {" KOD C6", 0},      // C6
    {"????", 20},        // C7
    {"XScanDP", 0},      // C8
    {" MBXInit", 0},     // C9
    {"XMBXCount", 0},    // CA
    {" OpenPort", 0},    // CB
    {" ClosePort", 0},   // CC
    {" RW Dpac", 8},     // CD
    {" KOD CE", 0},      // CE
    {" KOD CF", 0},      // CF
    {" KOD D0", 0},      // D0
    {" KOD D1", 0},      // D1
    {" Q350", 0},        // D2
    {" KOD D3", 0},      // D3
    {" KOD D4", 0},      // D4
    {" KOD D5", 0},      // D5
    {" KOD D6", 0},      // D6
    {" KOD D7", 0},      // D7
    {" KOD D8", 0},      // D8
    {" KOD D9", 0},      // D9
    {" KOD DA", 0},      // DA
    {" KOD DB", 0},      // DB
    {" KOD DC", 0},      // DC
    {" KOD DD", 0},      // DD
    {" KOD DE", 0},      // DE
    {" KOD DF", 0},      // DF
    {" KOD E0", 0},      // E0
    {" KOD E1", 0},      // E1
    {" KOD E2", 0},      // E2
    {" KOD E3", 0},      // E3
    {" KOD E4", 0},      // E4
    {" KOD E5", 0},      // E5
    {" KOD E6", 0},      // E6
    {" KOD E7", 0},      // E7
    {" KOD E8", 0},      // E8
    {" KOD E9", 0},      // E9
    {" KOD EA", 0},      // EA
    {" KOD EB", 0},      // EB
    {" KOD EC", 0},      // EC
    {" KOD ED", 0},      // ED
    {" KOD EE", 0},      // EE
    {" KOD EF", 0},      // EF
    {" KOD F0", 0},      // F0
    {" KOD F1", 0},      // F1
    {" KOD F2", 0},      // F2
    {" KOD F3", 0},      // F3
    {" KOD F4", 0},      // F4
    {" KOD F5", 0},      // F5
    {" KOD F6", 0},      // F6
    {" KOD F7", 0},      // F7
    {" KOD F8", 0},      // F8
    {" KOD F9", 0},      // F9
    {" KOD FA", 0},      // FA
    {" KOD FB", 0},      // FB
    {" KOD FC", 0},      // FC
    {" KOD FD", 0},      // FD
    {" KOD FE", 0},      // FE
    {" KOD FF", 0},      // FF
}};

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// " KOD C7" and the two digits of the byte, for the bytes after the prefix that name nothing.
struct PrefixNames {
  std::array<std::array<char, 10>, 256> text{};
  constexpr PrefixNames() {
    for (int b = 0; b < 256; ++b) {
      const char name[] = " KOD C7";
      for (int i = 0; i < 7; ++i) text[b][i] = name[i];
      text[b][7] = kHexDigits[b >> 4];
      text[b][8] = kHexDigits[b & 0xF];
      text[b][9] = '\0';
    }
  }
};
constexpr PrefixNames kPrefixNames;

constexpr std::array<MnemonicEntry, 256> MakePrefixTable() {
  std::array<MnemonicEntry, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = {kPrefixNames.text[b].data(), kFormatNone};
  table[0x01] = {" CR16Add", kFormatNone};
  table[0x02] = {"LCR16Check", kFormatNone};
  table[0x03] = {" CRCCCITTAdd", kFormatNone};
  table[0x04] = {"LCRCCCITTCheck", kFormatNone};
  table[0x05] = {"ISCANI", kFormatNone};
  return table;
}

// Requirements of the one-byte opcodes, by ranges of opcodes.
struct OneByteRow {
  uint8_t first;
  uint8_t last;
  VersionRequirement requirement;
};
constexpr OneByteRow kOneByteRows[] = {
    {0x11, 0x11, {0x0200, -1, 10108}},  // RETURN
    {0x1F, 0x1F, {0x0200, -1, 10109}},  // CALL LIB
    {0x23, 0x23, {0x0101, -1, 10112}},  // EXITIF
    {0x45, 0x45, {0x0204, -1, 10105}},  // XMOD
    {0x57, 0x57, {0x0204, -1, 10105}},  // IMOD
    {0x5F, 0x5F, {0x0200, -1, 10100}},  // $BUF RST
    {0x7A, 0x7A, {0x0200, -1, 10100}},  // LCOM$
    {0xAA, 0xAD, {0x0200, -1, 10100}},  // LCVS to RCVS
    {0x79, 0x79, {0x0101, -1, 10107}},  // LCOMDP
    {0x7B, 0x7D, {0x0101, -1, 10107}},  // LCOML/X, LCOMI, LCOMR
    {0x7F, 0x81, {0x0101, -1, 10111}},  // LEDGEL/X, LEDGEI, LEDGER
    {0x94, 0x94, {0x0201, -1, 10119}},  // PRINT
    {0x98, 0x9B, {0x0201, -1, 10121}},  // LREAD to RREAD
    {0x9C, 0x9F, {0x0201, -1, 10120}},  // LWRITE to RWRITE
    {0xA6, 0xA6, {0x0201, -1, 10104}},  // LANSWER!
    {0xA7, 0xA7, {0x0202, -1, 10107}},  // XCOMRW
    {0xB0, 0xB0, {0x0200, -1, 10116}},  // LOVERFLOW!
    {0xB1, 0xB1, {0x0200, -1, 10113}},  // LILLEGAL!
    {0xBB, 0xBB, {0x0200, -1, 10118}},  // LPOWERUP!
    {0xBD, 0xBD, {0x0201, -1, 10114}},  // XINKEY!
    {0xC2, 0xC2, {0x0201, -1, 10124}},  // TIMERC
    {0xC3, 0xC4, {0x0202, -1, 10117}},  // XGPageL, SPageL
    {0xC8, 0xC8, {0x0204, -1, 10123}},  // XScanDP
    {0xC9, 0xCA, {0x0204, -1, 10115}},  // MBXInit, XMBXCount
    {0xCD, 0xCD, {0x0205, -1, 10110}},  // RW Dpac
};

constexpr std::array<VersionRequirement, 256> MakeOneByteRequirements() {
  std::array<VersionRequirement, 256> table{};
  for (const OneByteRow& row : kOneByteRows)
    for (int op = row.first; op <= row.last; ++op) table[op] = row.requirement;
  return table;
}
constexpr std::array<VersionRequirement, 256> kOneByteRequirements = MakeOneByteRequirements();

constexpr uint8_t kStringTwoByteOpcodes[] = {0x62, 0x65, 0x68, 0x74, 0x77, 0x7A, 0x7E};
constexpr uint8_t kStackOperandOpcodes[] = {0x20, 0x21, 0x22, 0x78, 0x79, 0xA1, 0xA3, 0xA7};

template <size_t N>
constexpr bool Contains(const uint8_t (&set)[N], uint8_t value) {
  for (uint8_t v : set)
    if (v == value) return true;
  return false;
}

}  // namespace

const std::array<MnemonicEntry, 256> PrefixMnemonicTable = MakePrefixTable();

VersionRequirement OneByteVersionRequirement(uint8_t opcode) { return kOneByteRequirements[opcode]; }

VersionRequirement TwoByteVersionRequirement(uint16_t value) {
  const uint8_t low = value & 0xFF;
  const uint8_t high = value >> 8;
  if (low == 0x26) return {0x0208, 3, 10133};  // $READ
  if (Contains(kStringTwoByteOpcodes, low)) return {0x0200, -1, 10100};
  if (low == kPrefixOpcode) {
    if (high == 0x01 || high == 0x02) return {0x0206, -1, 10106};
    if (high == 0x03 || high == 0x04) return {0x0208, 1, 10106};
    if (high == 0x05) return {0x0208, 0, 10132};
  }
  if (high == kOperandFromStack && Contains(kStackOperandOpcodes, low)) return {0x0200, -1, 10122};
  return {};
}

bool OneByteUsesStringBuffer(uint8_t opcode) {
  return opcode == 0x5F || opcode == 0x62 || opcode == 0x65 || opcode == 0x68 || opcode == 0x77 ||
         (opcode >= 0xAA && opcode <= 0xAD);
}

bool TwoByteUsesStringBuffer(uint16_t value) {
  const uint8_t low = value & 0xFF;
  const uint8_t high = value >> 8;
  if (low == 0x26 || Contains(kStringTwoByteOpcodes, low)) return true;
  return low == kPrefixOpcode && high >= 0x01 && high <= 0x04;
}

bool RwExecVersionRequirement(uint8_t first, uint8_t second, VersionRequirement& out) {
  switch (second) {
    case 5:
    case 10: out = {0x0204, -1, 10127}; return true;
    case 0x70: out = {0x0205, -1, 10126}; return true;
    case 0x71: out = {0x0205, -1, 10125}; return true;
    default: break;
  }
  switch (first) {
    case 1: out = {0x0204, -1, 10115}; return true;
    case 5: out = {0x0201, -1, 10129}; return true;
    case 2:
    case 3:
    case 4:
    case 6: out = {0x0203, -1, 10128}; return true;
    default: return false;
  }
}

}  // namespace vek::vekl
