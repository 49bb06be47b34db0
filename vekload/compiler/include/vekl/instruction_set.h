// The controller's instruction set: the mnemonic tables, the operand formats and the lowest
// controller operating-system version each opcode needs.
#pragma once

#include <array>
#include <cstdint>

namespace vek::vekl {

/// The lowest controller operating-system version a piece of code needs.
struct VersionRequirement {
  uint16_t version = 0x0100;  ///< major × 256 + minor: 0x0204 is 2.04
  int16_t subVersion = -1;    ///< -1: any build of that version; else the index of the lowest build
  int16_t messageNumber = 0;  ///< catalogue message naming the feature, 0 when none

  friend bool operator==(const VersionRequirement&, const VersionRequirement&) = default;
};

/// `a` is a higher requirement than `b`: compared by version, then by build index.
constexpr bool IsHigherRequirement(const VersionRequirement& a, const VersionRequirement& b) {
  return a.version != b.version ? a.version > b.version : a.subVersion > b.subVersion;
}

/// The greater of two requirements; on a tie the first stays.
constexpr VersionRequirement GreaterRequirement(const VersionRequirement& a, const VersionRequirement& b) {
  return IsHigherRequirement(b, a) ? b : a;
}

/// Operand formats: how the bytes after an opcode are laid out.
enum OperandFormat : uint8_t {
  kFormatNone = 0,              ///< no operand
  kFormatVariable = 1,          ///< one variable operand
  kFormatLoadNumber = 2,        ///< one load-number byte
  kFormatApc = 3,               ///< one byte
  kFormatJumpTable = 4,         ///< count byte c, then c + 1 code addresses
  kFormatTwoVariables = 5,      ///< two variable operands
  kFormatVariableList = 6,      ///< count byte c, then c + 1 variable operands
  kFormatAddress = 7,           ///< one code address
  kFormatByte = 8,              ///< one unsigned byte
  kFormatWord = 9,              ///< one signed 16-bit immediate
  kFormatFloat = 10,            ///< one 32-bit float immediate
  kFormatStringMode = 11,       ///< one string-mode byte
  kFormatText = 12,             ///< one text operand
  kFormatVariableAddress = 13,  ///< variable operand, code address
  kFormatGet = 14,              ///< ELA, load number, two variable operands
  kFormatSet = 15,              ///< ELA, load number, one variable operand
  kFormatTextTransfer = 16,     ///< ELA, two text operands
  kFormatTwoBytes = 17,         ///< two unsigned bytes
  kFormatStringConstant = 18,   ///< string-mode byte, 16-bit address
  kFormatRemoteApc = 19,        ///< ELA, load number, APC byte
  kFormatPrefix = 20,           ///< the byte after the opcode selects the prefix table
};

struct MnemonicEntry {
  const char* mnemonic;  ///< first character: type letter or blank
  uint8_t format;
};

/// One entry per opcode.
extern const std::array<MnemonicEntry, 256> MnemonicTable;
/// One entry per byte after the prefix opcode 0xC7.
extern const std::array<MnemonicEntry, 256> PrefixMnemonicTable;

constexpr uint8_t kPrefixOpcode = 0xC7;

/// Opcodes the compiler gives meaning to.
enum Opcode : uint8_t {
  kOpNoop = 0x00,
  kOpLPop = 0x01,
  kOpXPop = 0x02,
  kOpIPop = 0x03,
  kOpRPop = 0x04,
  kOpLPush = 0x05,
  kOpXPush = 0x06,
  kOpIPush = 0x07,
  kOpRPush = 0x08,
  kOpPush1b = 0x0B,
  kOpPush2b = 0x0C,
  kOpPush4b = 0x0D,
  kOpDup1b = 0x0E,
  kOpDup2b = 0x0F,
  kOpJump = 0x10,
  kOpJz = 0x12,
  kOpXJz = 0x13,
  kOpJnz = 0x16,
  kOpXJnz = 0x17,
  kOpEndOfTask = 0x1A,
  kOpLineMarker = 0x1B,
  kOpXIncTos = 0x1C,
  kOpXDecTos = 0x1D,
  kOpCallLib = 0x1F,
  kOpExit = 0x24,
  kOpSwitch = 0x37,
  kOpXPlus = 0x46,
  kOpXMinus = 0x47,
  kOpIPlus = 0x4D,
  kOpIMinus = 0x4E,
  kOpStringPush = 0x5D,
  kOpStringPushAbs = 0x5E,
  kOpLNot = 0x69,
  kOpXCmpEq = 0x6C,
  kOpXCmpGt = 0x6D,
  kOpRwExec = 0xA4,
  kOpDrop1b = 0x09,
  kOpDrop2b = 0x0A,
  kOpReturn = 0x11,
  kOpXDjnz = 0x19,
  kOpDjnz = 0x18,
  kOpPage = 0x25,
  kOpXInc = 0x30,
  kOpWait = 0x32,
  kOpXDec = 0x33,
  kOpBitP = 0x35,
  kOpPushAdr = 0x3F,
  kOpXMod = 0x45,
  kOpXTimes = 0x49,
  kOpXDiv = 0x48,
  kOpIAnd = 0x4B,
  kOpIDiv = 0x4F,
  kOpITimes = 0x50,
  kOpIMod = 0x57,
  kOpStringBufReset = 0x5F,
  kOpICvx = 0x60,
  kOpXCvi = 0x63,
  kOpRwWait = 0xA5,
  kOpRwDpac = 0xCD,
  kOpSPageL = 0xC4,
};

/// The operand byte of a two-byte opcode that takes its operand from the stack.
constexpr uint8_t kOperandFromStack = 0xFE;

/// What each one-byte opcode needs of the controller.
VersionRequirement OneByteVersionRequirement(uint8_t opcode);
/// What a two-byte opcode value (low byte opcode, high byte operand byte) needs.
VersionRequirement TwoByteVersionRequirement(uint16_t value);
/// The one-byte opcodes that use the task's string buffer.
bool OneByteUsesStringBuffer(uint8_t opcode);
/// The two-byte opcode values that use the task's string buffer.
bool TwoByteUsesStringBuffer(uint16_t value);
/// What " RW Exec" with its two bytes needs; false when its bytes ask for nothing special.
bool RwExecVersionRequirement(uint8_t first, uint8_t second, VersionRequirement& out);

}  // namespace vek::vekl
