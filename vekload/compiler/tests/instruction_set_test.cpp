// The instruction set: every opcode written from its instruction object and read back by the
// disassembler, and the byte encodings of the operand kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/code_test_support.h"

using namespace vek::vekl;
using namespace vek::vekl::testing;

namespace {

// Pads to four upper-case digits, the form addresses have in the listing: 7 gives "0007". The
// result replaces the "@" of an expected operand text.
std::string Hex4(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value);
  return buffer;
}

// What a disassembly line shows from the operand column on.
std::string OperandText(const std::string& line) {
  std::string text = line.substr(0, line.size() - 1);  // without the line feed
  // A line without operands may end before column 56, where substr would throw, so the answer is
  // then an empty string.
  return text.size() > 56 ? text.substr(56) : std::string();
}

// The instruction a format is written with, and what its operands read as.
struct Sample {
  // An "@" stands for the address of the branch target, which is not known until the code is laid
  // out.
  std::vector<std::string> operandLines;  // first line's operand text, then the following lines
};

// Puts an instruction of `opcode` in `code` with fixed operands; answers what the listing shows.
Sample MakeInstruction(TaskCode& code, uint8_t opcode, uint8_t format, VcNode*& label) {
  // Adds one node per byte. The disassembler reads the finished image, so it takes such a run as a
  // single instruction although no one object describes it.
  auto inline_bytes = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) code.Add(new VcInlineOPC(b));
  };
  // The END of TSK is every branch's target: its address is known once laid out.
  label = code.end;
  switch (format) {
    case kFormatNone: code.Op(opcode); return {{""}};
    case kFormatVariable:
      // The remainder spreads the operand kinds over the opcodes that take one variable: 0x08 % 6
      // is 2, so that opcode is tried with a short VPAC address.
      switch (opcode % 6) {
        case 0: code.Op(opcode, Loc(5)); return {{"Loc[ 5 ]"}};
        case 1: code.Op(opcode, VcAPacAddr<1>{2, 9}); return {{"Ind.APAC[ 2:9 ]"}};
        // The short form shows the element split by 60: 300 is 5 * 60 + 0, hence 33:5:0. The next
        // case needs the long form, as 70 is above 63 and 1000 above 959, and its element is shown
        // undivided.
        case 2: code.Op(opcode, VcVPacAddr<0>{33, 300}); return {{"VPAC[ 33:5:0 ]"}};
        case 3: code.Op(opcode, VcVPacAddr<1>{70, 1000}); return {{"Ind.VPAC[ 70:1000 ]"}};
        case 4: code.Op(opcode, VcQPacAddr<0>{200, 10}); return {{"I/O[ 200:10 ]"}};
        default: code.Op(opcode, VcAPacAddr<0>{3, 5}); return {{"APAC[ 3:5 ]"}};
      }
    // The low byte is written first, so the opcode goes into the low half and its operand into the
    // high half.
    case kFormatLoadNumber: code.Add(new VcTwoByteOpc(opcode | 7 << 8)); return {{"LNo[ 7 ]"}};
    case kFormatApc: code.Add(new VcTwoByteOpc(opcode | 9 << 8)); return {{"APC[ 9 ]"}};
    case kFormatJumpTable: {
      VcNode* targets[] = {code.end, code.end};
      code.Add(new VcSwitch(targets, 2, code.seq));
      // Both targets are the same END, yet two target lines are expected: this test does not
      // optimise the code, which would merge equal last targets.
      return {{"", "ADR[ @ ]", "ADR[ @ ]"}};
    }
    case kFormatTwoVariables:
      code.Op(opcode, LocArray(3), VcQPacAddr<1>{192, 0});
      return {{"Ind.Loc[ 3 ]  Ind.I/O[ 192:0 ]"}};
    // The byte after the opcode is the number of variables less one, so 1 announces two: 0x7C 1 is
    // Loc[ 1 ], and 0x04 alone is APAC[ 0:4 ].
    case kFormatVariableList: inline_bytes({opcode, 1, 0x7C, 1, 0x04}); return {{"", "Loc[ 1 ]", "APAC[ 0:4 ]"}};
    case kFormatAddress: code.Branch(opcode, code.end); return {{"ADR[ @ ]"}};
    case kFormatByte: code.Op(opcode, Byte(200)); return {{"[ 200 ]"}};
    case kFormatWord: code.Op(opcode, VcImmed<short>{-300}); return {{"[ -300 ]"}};
    case kFormatFloat: code.Op(opcode, VcImmed<VEKfloat>{1.5f}); return {{"[ 1.5 ]"}};
    // Bit 7 of the mode byte gives "Ind." and the remaining 0x05 reads "From Right". The trailing
    // blank belongs to the expected text, as the comparison is exact.
    case kFormatStringMode: code.Add(new VcTwoByteOpc(opcode | 0x85 << 8)); return {{"Ind.From Right "}};
    case kFormatText: code.Op(opcode, VcTextAddr<1>{7, 0x02}); return {{"Ind.To Left $VP[ 7 ]"}};
    case kFormatVariableAddress:
      code.Op(opcode, VcVPacAddr<0>{5, 10}, VcBranch(code.end, &code.seq));
      return {{"VPAC[ 5:0:10 ]  ADR[ @ ]"}};
    case kFormatGet:
      inline_bytes({opcode, 3, 4, 0x7C, 1, 0xFE, 0x07, 0x00});
      return {{"ELA[ 3 ]  LNo[ 4 ]  Loc[ 1 ]  I/O[ 192:0 ]"}};
    case kFormatSet:
      // 0xBE marks a long VPAC address: one byte for the 9, then the element with its low byte
      // first, 0x2710 = 10000.
      inline_bytes({opcode, 3, 4, 0xBE, 9, 0x10, 0x27});
      return {{"ELA[ 3 ]  LNo[ 4 ]  VPAC[ 9:10000 ]"}};
    case kFormatTextTransfer:
      inline_bytes({opcode, 8, 0x80, 1, 0x03, 2});
      return {{"ELA[ 8 ]  Ind.$VP[ 1 ]From To Left $VP[ 2 ]"}};
    case kFormatTwoBytes: code.Op(opcode, Byte(3), Byte(7)); return {{"[ 3 ]  [ 7 ]"}};
    case kFormatStringConstant:
      // The text "abc" does not show in the listing, just the mode and the address, which is
      // printed in hexadecimal.
      code.Op(opcode, VcImmed<COemStr>{"abc", 0x05, 0x1234});
      return {{"From Right ADR[ 1234 ]"}};
    default: break;
  }
  // Reached by a format that has no case above. The failure is not fatal, so the caller goes on
  // with an empty sample.
  ADD_FAILURE() << "no sample for format " << int(format);
  return {};
}

}  // namespace

TEST(InstructionSet, EveryOpcodeReadsBackWithItsMnemonicAndOperands) {
  for (int op = 0; op < 256; ++op) {
    const MnemonicEntry& entry = MnemonicTable[op];
    if (entry.format == kFormatPrefix) continue;  // the prefix table has its own test
    TaskCode code;
    VcNode* label = nullptr;
    const Sample sample = MakeInstruction(code, static_cast<uint8_t>(op), entry.format, label);
    // Lays out the code, so it must run before the image is disassembled and before the label's
    // address is read below.
    code.Code();
    const std::vector<std::string> lines = DisassembleImage(code.image);
    // The listing stops at the first END of TSK. When that is the opcode under test, the END that
    // TaskCode adds itself gets no line; otherwise it takes one line more.
    const size_t expectedLines = sample.operandLines.size() + (op == kOpEndOfTask ? 0 : 1);
    ASSERT_EQ(lines.size(), expectedLines) << std::hex << op;
    const std::string& first = lines[0];
    EXPECT_EQ(first.substr(34, 4), "0007") << op;
    // The first character of a mnemonic has column 40 to itself and the rest starts at 44, so "
    // SWITCH" leaves column 40 blank.
    EXPECT_EQ(first[40], entry.mnemonic[0]) << op;
    const std::string rest = entry.mnemonic + 1;
    EXPECT_EQ(first.substr(44, rest.size()), rest) << op;
    const std::string address = Hex4(label->data->address);
    for (size_t i = 0; i < sample.operandLines.size(); ++i) {
      std::string expected = sample.operandLines[i];
      if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, address);
      if (i == 0 && expected.empty()) continue;  // formats that show nothing, or only a count
      EXPECT_EQ(OperandText(lines[i]), expected) << std::hex << "opcode " << op << " line " << i;
    }
    if (op != kOpEndOfTask) {
      EXPECT_NE(lines.back().find("END of TSK"), std::string::npos) << op;
    }
  }
}

TEST(InstructionSet, EveryPrefixedOpcodeIsTwoBytesWithItsName) {
  for (int second = 0; second < 256; ++second) {
    TaskCode code;
    VcNode* node = code.Add(new VcTwoByteOpc(static_cast<uint16_t>(kPrefixOpcode | second << 8)));
    const Bytes bytes = code.Code();
    ASSERT_EQ(node->data->Size(), 2);
    EXPECT_EQ(bytes, (Bytes{kPrefixOpcode, static_cast<uint8_t>(second), kOpEndOfTask}));
    const std::vector<std::string> lines = DisassembleImage(code.image);
    // Two lines are expected even when the second byte is 0x1A: behind the prefix it is part of
    // the opcode and must not end the listing.
    ASSERT_EQ(lines.size(), 2u);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02XC7", second);
    EXPECT_EQ(lines[0].substr(27, 4), hex);  // the second byte directly left of the opcode
    const char* name = PrefixMnemonicTable[second].mnemonic;
    EXPECT_EQ(lines[0][40], name[0]);
    // Comparing up to the line feed also shows that no operand text follows the name.
    EXPECT_EQ(lines[0].substr(44), std::string(name + 1) + "\n");
    EXPECT_EQ(lines[1].substr(34, 4), "0009");
  }
}

TEST(InstructionSet, NamesOfTheTablesEdges) {
  struct Case {
    const MnemonicEntry& entry;
    const char* mnemonic;
    // Given as bare numbers, not as kFormat names, so the values stored in the tables are pinned
    // themselves.
    int format;
  };
  const Case cases[] = {
      {MnemonicTable[0x3A], " KOD 3A", 0},
      {MnemonicTable[0xFF], " KOD FF", 0},
      {MnemonicTable[0xD2], " Q350", 0},
      {MnemonicTable[0xC7], "????", 20},
      {MnemonicTable[0x37], " SWITCH", 4},
      {MnemonicTable[0x5E], "$PUSH ABS", 18},
      {MnemonicTable[0xA4], " RW Exec", 17},
      {MnemonicTable[0x1A], " END of TSK", 0},
      {PrefixMnemonicTable[0x03], " CRCCCITTAdd", 0},
      {PrefixMnemonicTable[0x10], " KOD C710", 0},
      {PrefixMnemonicTable[0x00], " KOD C700", 0},
      {PrefixMnemonicTable[0xFF], " KOD C7FF", 0},
      {PrefixMnemonicTable[0x05], "ISCANI", 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.entry.mnemonic, c.mnemonic);
    EXPECT_EQ(c.entry.format, c.format) << c.mnemonic;
  }
  int unassigned = 0;
  for (const MnemonicEntry& entry : MnemonicTable) unassigned += std::string(entry.mnemonic).starts_with(" KOD ");
  EXPECT_EQ(unassigned, 55);
}

TEST(InstructionSet, OperandEncodings) {
  struct Case {
    const char* what;
    VEKcolInstr* instr;
    Bytes bytes;
  };
  // A short VPac keeps the first number in the low six bits of one byte, the element's quotient by
  // 240 in the top two, and the remainder in the next byte: 63/959 gives 63 + 3 * 64 = 0xFF and
  // 959 - 720 = 0xEF. From 64 or 960 on the long form is used. An APac is one byte, 3 * 64 + 5 =
  // 0xC5. An element below 60 cannot make it look like a marker such as 0x7C or 0xBC, whose low
  // six bits are 60 or more.
  const Case cases[] = {
      {"VPac 63/959 short", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {63, 959}), {0x06, 0xBC, 0xFF, 0xEF}},
      {"VPac 64/0 long", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {64, 0}), {0x06, 0xBE, 0x40, 0x00, 0x00}},
      {"VPac 0/960 long", new Vc1pInstr<VcVPacAddr<1>>(kOpXPush, {0, 960}), {0x06, 0xBF, 0x00, 0xC0, 0x03}},
      {"VPac 5/10 short", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {5, 10}), {0x06, 0xBC, 0x05, 0x0A}},
      {"QPac 192/0", new Vc1pInstr<VcQPacAddr<0>>(kOpXPush, {192, 0}), {0x06, 0xFE, 0x07, 0x00}},
      {"QPac 255/60 array", new Vc1pInstr<VcQPacAddr<1>>(kOpXPush, {255, 60}), {0x06, 0xFF, 0xFF, 0x1F}},
      {"APac 3/5", new Vc1pInstr<VcAPacAddr<0>>(kOpXPush, {3, 5}), {0x06, 0xC5}},
      {"APac 3/5 array", new Vc1pInstr<VcAPacAddr<1>>(kOpXPush, {3, 5}), {0x06, 0xFD, 0xC5}},
      {"Loc 9", new Vc1pInstr<VcLocAddr<0>>(kOpXPop, {9}), {0x02, 0x7C, 0x09}},
      {"Loc 9 array", new Vc1pInstr<VcLocAddr<1>>(kOpXPop, {9}), {0x02, 0x7D, 0x09}},
      {"text", new Vc1pInstr<VcTextAddr<0>>(kOpStringPush, {7, 0x03}), {0x5D, 0x03, 0x07}},
      {"text array sets bit 7", new Vc1pInstr<VcTextAddr<1>>(kOpStringPush, {7, 0}), {0x5D, 0x80, 0x07}},
      {"PUSH 2b", new Vc1pInstr<VcImmed<short>>(kOpPush2b, {-2}), {0x0C, 0xFE, 0xFF}},
      {"PUSH 4b", new Vc1pInstr<VcImmed<VEKfloat>>(kOpPush4b, {1.0f}), {0x0D, 0x00, 0x00, 0x80, 0x3F}},
      {"logic", new Vc1pInstr<VcImmed<bool>>(kOpPush1b, {true}), {0x0B, 0x01}},
      {"CALL LIB entry", new Vc1pInstr<VcImmed<uint16_t>>(kOpCallLib, {0x1234}), {0x1F, 0x34, 0x12}},
      {"string constant",
       new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {"x", 0x81, 0x0203}),
       {0x5E, 0x81, 0x03, 0x02}},
      {"RW Exec", new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {3}, {7}), {0xA4, 0x03, 0x07}},
      {"two variables", new Vc2pInstr<VcTextAddr<1>, VcAPacAddr<0>>(0x3C, {4, 1}, {1, 2}), {0x3C, 0x81, 0x04, 0x42}},
      {"two-byte opcode", new VcTwoByteOpc(0x0320), {0x20, 0x03}},
      {"literal byte", new VcInlineOPC(0xEE), {0xEE}},
  };
  for (const Case& c : cases) {
    TaskCode code;
    code.Add(c.instr);
    Bytes expected = c.bytes;
    EXPECT_EQ(c.instr->Size(), static_cast<int>(expected.size())) << c.what;
    // Size() counts the instruction alone, while Code() also returns the END of TSK, so the byte
    // is appended after the size check.
    expected.push_back(kOpEndOfTask);
    EXPECT_EQ(code.Code(), expected) << c.what;
  }
}
