// Package slots by frequency, layout in code blocks, version requirements and the other passes
// over a task's instruction sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/code_test_support.h"

using namespace vek::vekl;
using namespace vek::vekl::testing;

namespace {

// Builds short instruction sequences by hand, runs the passes over them and compares the resulting
// bytes, addresses and summaries with worked values. The cases share TaskCode, which frames the
// instructions with NOOP and END of TSK. The order of the passes matters: package numbering comes
// first, then TaskCode::Code, which assigns addresses and emits. Operand bytes can be read from
// the image only after that.
constexpr uint8_t kXInc = 0x30;

// The operand bytes of the instruction in `node` once emitted.
Bytes OperandOf(TaskCode& code, VcNode* node) {
  // The size includes the opcode, so the operand runs from address + 1 to address + size. The
  // node's address indexes the image directly.
  const int size = node->data->Size();
  return Bytes(code.image.begin() + node->data->address + 1, code.image.begin() + node->data->address + size);
}

}  // namespace

TEST(CodeLayout, TheMostUsedPackagesGetTheFourSlots) {
  struct Use {
    uint8_t loadNumber;
    int count;
    Bytes operand;  // of its XINC on cell 2 after numbering
  };
  // An operand with a slot is a single byte, slot × 64 + cell: slot 3 and cell 2 give 3 × 64 + 2 =
  // 0xC2. The rows stand neither in order of count nor of load number, so slots given out by first
  // appearance would fail.
  const Use uses[] = {
      {20, 7, {0x82}},         // slot 2
      {10, 9, {0x42}},         // slot 1: the other package used 9 times
      {40, 1, {0xBC, 40, 2}},  // no slot left: a VPac operand
      {4, 9, {0x02}},          // slot 0: the lower load number of the two used 9 times
      {30, 3, {0xC2}},         // slot 3
  };
  TaskCode code;
  std::vector<VcNode*> first;
  for (const Use& use : uses) {
    for (int i = 0; i < use.count; ++i) {
      VcNode* node = code.Op(kXInc, VcVAPacAddr<0>{use.loadNumber, 2});
      if (i == 0) first.push_back(node);
    }
  }
  APacTable table{};
  int counter = 0;
  code.seq.NumberByFrequency(table, counter);
  EXPECT_EQ(counter, 4);
  // The table lists load numbers by slot. Package 40 is the fifth of five and the least used, so
  // it is the one left out.
  EXPECT_EQ(table, (APacTable{4, 10, 20, 30}));
  code.Code();
  for (size_t i = 0; i < std::size(uses); ++i)
    EXPECT_EQ(OperandOf(code, first[i]), uses[i].operand) << int(uses[i].loadNumber);
  // Numbering also settles the operand of package 40, by turning it into a VPac address, so
  // nothing stays open.
  EXPECT_EQ(code.seq.UnresolvedOperands(), 0);
}

TEST(CodeLayout, PackagesThatGetNoSlot) {
  struct Case {
    const char* what;
    VcVAPacAddr<0> operand;
    int startCounter;
    Bytes expected;
  };
  // A start counter of 2 leaves slots 2 and 3 free, and cell 10 in slot 2 gives 2 × 64 + 10 =
  // 0x8A. The refused operands become VPac addresses: 0xBC is followed by a load number and a
  // one-byte cell, while load number 64 needs the 0xBE form with a two-byte cell, low byte first.
  const Case cases[] = {
      {"slot 2 of package 5", {5, 10}, 2, {0x8A}},
      {"a cell of 60 never", {5, 60}, 0, {0xBC, 0x05, 0x3C}},
      {"load number 64 never", {64, 1}, 0, {0xBE, 0x40, 0x01, 0x00}},
      {"no slot left", {5, 10}, 4, {0xBC, 0x05, 0x0A}},
  };
  for (const Case& c : cases) {
    TaskCode code;
    VcNode* node = nullptr;
    for (int i = 0; i < 3; ++i) node = code.Op(kXInc, c.operand);
    // Filled with 7 so that any slot written by mistake shows up in the comparison below.
    APacTable table{7, 7, 7, 7};
    int counter = c.startCounter;
    code.seq.NumberByFrequency(table, counter);
    code.Code();
    EXPECT_EQ(OperandOf(code, node), c.expected) << c.what;
    if (c.startCounter == 4) {
      EXPECT_EQ(table, (APacTable{7, 7, 7, 7})) << c.what;
    }
  }
}

TEST(CodeLayout, IoPackagesBecomeQPacOperands) {
  // Load number 200 is never given a slot: (200 × 64 + 10) × 2 − 24569 = 0x041B.
  TaskCode code;
  VcNode* node = code.Op(kOpXPush, VcVAPacAddr<1>{200, 10});
  // Numbers with an empty table and a counter of 0, so package 200 goes without a slot although
  // all four are free.
  code.Optimise();
  code.Code();
  EXPECT_EQ(OperandOf(code, node), (Bytes{0xFF, 0x1B, 0x04}));
}

TEST(CodeLayout, BothOperandsOfATwoVariableInstructionConvert) {
  TaskCode code;
  VcNode* both = code.Op(0x3C, VcVAPacAddr<0>{5, 1}, VcVAPacAddr<1>{5, 2});
  VcNode* one = code.Op(0x3C, VcVAPacAddr<0>{5, 1}, VcVAPacAddr<0>{5, 70});
  VcNode* text = code.Op(0x3C, VcTextAddr<0>{3, 0}, VcVAPacAddr<0>{6, 1});
  APacTable table{};
  // Leaves slot 3 as the only free one. Package 5 appears in more operands than package 6 and gets
  // it, so cell 1 becomes 3 × 64 + 1 = 0xC1 and cell 2 becomes 0xC2, with 0xFD ahead of the
  // indirect one.
  int counter = 3;
  code.seq.NumberByFrequency(table, counter);
  EXPECT_EQ(table[3], 5);
  code.Code();
  EXPECT_EQ(OperandOf(code, both), (Bytes{0xC1, 0xFD, 0xC2}));
  // Each operand is converted by itself: cell 1 uses the slot, while cell 70 of the same package
  // is too high for it and stays a VPac address.
  EXPECT_EQ(OperandOf(code, one), (Bytes{0xC1, 0xBC, 0x05, 70}));
  EXPECT_EQ(OperandOf(code, text), (Bytes{0x00, 0x03, 0xBC, 0x06, 0x01}));
}

TEST(CodeLayout, InstructionsThatWouldCrossTheBlockEndMoveBehindAJump) {
  struct Case {
    const char* what;
    VEKcolInstr* instr;  // placed at block offset 120
    int expectedAddress;
    bool jump;
  };
  // An instruction has to end by offset 124 of its block. 120 + 4 = 124 just fits, but 120 + 5 =
  // 125 does not, so a JUMP takes its place at 120 and the instruction starts at 128 + 7 = 135.
  const Case cases[] = {
      {"size 4 ends at 124 and stays", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {5, 10}), 120, false},
      {"size 5 moves", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {64, 10}), 135, true},
      {"size 3 stays", new Vc1pInstr<VcLocAddr<0>>(kOpXPush, {1}), 120, false},
  };
  for (const Case& c : cases) {
    TaskCode code;
    for (int i = 0; i < 113; ++i) code.Op(0x09);  // DROP 1b from 7 to 119
    VcNode* node = code.Add(c.instr);
    code.Code();
    EXPECT_EQ(node->data->address, c.expectedAddress) << c.what;
    // Without a move the previous node is the last DROP, so this tells whether a JUMP was
    // inserted.
    const bool jumped = node->prev->data->IsJump();
    EXPECT_EQ(jumped, c.jump) << c.what;
    if (c.jump) {
      EXPECT_EQ(node->prev->data->address, 120) << c.what;
      EXPECT_EQ(Bytes(code.image.begin() + 120, code.image.begin() + 123), (Bytes{0x10, 135, 0x00})) << c.what;
      EXPECT_EQ(code.image[135], kOpXPush) << c.what;
    }
  }
}

TEST(CodeLayout, EndOfTaskAtOffset124StaysAndLaidOutCodeKeepsItsAddresses) {
  TaskCode code;
  // AssignAddresses does not remove the NOOP itself. Without it, the 117 one-byte instructions
  // fill addresses 7 to 123 and the END falls on 124.
  code.seq.Remove(code.seq.First());  // the leading NOOP, as optimisation takes it
  for (int i = 0; i < 117; ++i) code.Op(0x09);
  EXPECT_EQ(code.seq.AssignAddresses(), 125);
  EXPECT_EQ(code.end->data->address, 124);
  // A second call changes no address and answers just the start address, 7, so its result must not
  // be taken for the size of the code.
  EXPECT_EQ(code.seq.AssignAddresses(), 7);  // already laid out
  std::vector<uint8_t> image(40000);
  code.seq.Emit(image);
  EXPECT_EQ(code.end->data->address, 124);
  EXPECT_EQ(image[124], kOpEndOfTask);
  EXPECT_EQ(image[123], 0x09);
}

TEST(CodeLayout, LongCodeKeepsEveryInstructionInsideItsBlock) {
  TaskCode code;
  // Each round adds 8 bytes, which makes 3200 in all before the switch and spreads the code over
  // many blocks. Casting the index to a byte repeats cells after 255 but does not change a size.
  for (int i = 0; i < 400; ++i) {
    code.Op(kOpXPush, VcVPacAddr<0>{70, static_cast<uint32_t>(i)});  // 5 bytes
    code.Op(kOpIPop, Loc(static_cast<uint8_t>(i)));                  // 3 bytes
  }
  VcNode* targets[26];
  for (VcNode*& t : targets) t = code.end;
  code.Add(new VcSwitch(targets, 26, code.seq));  // the longest instruction: 54 bytes
  const int size = code.seq.AssignAddresses();
  EXPECT_GT(size, 3200);
  for (VcNode* n = code.seq.First(); n; n = n->next) {
    const int offset = n->data->address % kCodeBlockSize;
    EXPECT_GE(offset, kFirstCodeOffset);
    // Instructions end by offset 124; the JUMP to the next block takes offsets 124 to 126.
    const int end = n->data->IsJump() ? kCodeBlockSize - 1 : kLastCodeEnd;
    // END of TSK is exempt because it may start at offset 124 itself and then ends at 125.
    if (!n->data->IsEndOfTask()) {
      EXPECT_LE(offset + n->data->Size(), end) << n->data->address;
    }
  }
}

TEST(CodeLayout, VersionRequirements) {
  struct Case {
    const char* what;
    VEKcolInstr* instr;
    VersionRequirement expected;
  };
  // Expected values are version, build and message number, with -1 where no build is asked for.
  // Between two operands the higher version wins: VPac cell 100 lifts a text's 0x0200 to 0x0204.
  // On equal versions the first operand's message stays, 10100 rather than the local's 10103.
  // Two-byte opcodes are written low byte first, so 0x03C7 is C7 03.
  const Case cases[] = {
      {"RW Exec 3, 0x07",
       new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {3}, {0x07}),
       {0x0203, -1, 10128}},
      {"RW Exec 1, 0x70",
       new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {1}, {0x70}),
       {0x0205, -1, 10126}},
      {"RW Exec 1, 0x71",
       new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {1}, {0x71}),
       {0x0205, -1, 10125}},
      {"RW Exec 1, 10", new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {1}, {10}), {0x0204, -1, 10127}},
      {"RW Exec 1, 0", new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {1}, {0}), {0x0204, -1, 10115}},
      {"RW Exec 5, 0", new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {5}, {0}), {0x0201, -1, 10129}},
      {"RW Exec 9, 0", new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {9}, {0}), {0x0100, -1, 0}},
      {"text and VPac cell 100",
       new Vc2pInstr<VcTextAddr<0>, VcVPacAddr<0>>(0x3C, {1, 0}, {3, 100}),
       {0x0204, -1, 10131}},
      {"text and local: the text's message",
       new Vc2pInstr<VcTextAddr<0>, VcLocAddr<0>>(0x3C, {1, 0}, {3}),
       {0x0200, -1, 10100}},
      {"VPac long", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {64, 0}), {0x0208, -1, 10102}},
      {"VPac short, load 32", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {32, 0}), {0x0204, -1, 10131}},
      {"VPac short", new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {31, 59}), {0x0200, -1, 10101}},
      {"local", new Vc1pInstr<VcLocAddr<0>>(kOpXPush, {1}), {0x0200, -1, 10103}},
      {"XMOD", new VcOneByteOpc(0x45), {0x0204, -1, 10105}},
      {"RW Dpac", new Vc1pInstr<VcImmed<uint8_t>>(0xCD, {1}), {0x0205, -1, 10110}},
      {"XCOMRW on an APac", new Vc1pInstr<VcAPacAddr<0>>(0xA7, {0, 1}), {0x0202, -1, 10107}},
      {"$READ", new VcTwoByteOpc(0x0026), {0x0208, 3, 10133}},
      {"C7 03", new VcTwoByteOpc(0x03C7), {0x0208, 1, 10106}},
      {"C7 05", new VcTwoByteOpc(0x05C7), {0x0208, 0, 10132}},
      {"RUNTSK from the stack", new VcTwoByteOpc(0xFE20), {0x0200, -1, 10122}},
      {"RUNTSK 3", new VcTwoByteOpc(0x0320), {0x0100, -1, 0}},
      {"string constant", new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {"a", 0, 0}), {0x0200, -1, 10100}},
  };
  for (const Case& c : cases) {
    TaskCode code;
    code.Add(c.instr);
    EXPECT_EQ(c.instr->GetVersionRequirement(), c.expected) << c.what;
    // The sequence also holds NOOP and END of TSK, which must not outrank the instruction under
    // test.
    EXPECT_EQ(code.seq.FirstSourcePos(), c.expected) << c.what;
  }
}

TEST(CodeLayout, TheCodesRequirementIsTheGreatestAndTheLaterOnATie) {
  TaskCode code;
  code.Op(kOpXPush, VcVPacAddr<0>{40, 1});  // 0x0204 10131
  code.Op(0xC8);                            // 0x0204 10123, later
  code.Op(0x23);                            // 0x0101
  // The tie goes to the later instruction, unlike the tie between two operands of one instruction.
  // The lower 0x0101 that follows changes nothing.
  EXPECT_EQ(code.seq.FirstSourcePos(), (VersionRequirement{0x0204, -1, 10123}));
  code.Add(new VcTwoByteOpc(0x0026));  // 0x0208 build 3
  code.Add(new VcTwoByteOpc(0x05C7));  // 0x0208 build 0: lower
  // The build counts when versions are equal, so the later build 0 does not replace build 3.
  EXPECT_EQ(code.seq.FirstSourcePos(), (VersionRequirement{0x0208, 3, 10133}));
}

TEST(CodeLayout, StringBufferLibraryAndPackageMarks) {
  struct Case {
    const char* what;
    VEKcolInstr* instr;
    bool stringBuffer;
    bool library;
  };
  const Case cases[] = {
      {"XPUSH", new Vc1pInstr<VcLocAddr<0>>(kOpXPush, {1}), false, false},
      {"$BUF RST", new VcOneByteOpc(0x5F), true, false},
      {"LCVS", new VcOneByteOpc(0xAA), true, false},
      {"$PUSH of a text", new Vc1pInstr<VcTextAddr<0>>(kOpStringPush, {1, 0}), true, false},
      {"string constant", new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {"a", 0, 0}), true, false},
      {"$READ", new VcTwoByteOpc(0x0026), true, false},
      {"C7 04", new VcTwoByteOpc(0x04C7), true, false},
      {"C7 05", new VcTwoByteOpc(0x05C7), false, false},
      {"CALL LIB", new Vc1pInstr<VcImmed<uint16_t>>(kOpCallLib, {3}), false, true},
  };
  for (const Case& c : cases) {
    TaskCode code;
    code.Add(c.instr);
    // AnyNeedsFixup answers for the string buffer and AnyMarked for library calls, as the columns
    // of the table show.
    EXPECT_EQ(code.seq.AnyNeedsFixup(), c.stringBuffer) << c.what;
    EXPECT_EQ(code.seq.AnyMarked(), c.library) << c.what;
  }
  TaskCode code;
  code.Op(0x3C, VcVPacAddr<0>{3, 1}, VcVPacAddr<1>{40, 2});
  code.Op(kOpXPush, VcAPacAddr<0>{1, 1});
  PackageBitmap packages{};
  code.seq.ForEachSlot19(packages);
  // Each word covers 32 load numbers: 3 is bit 3 of word 0, and 40 = 32 + 8 is bit 8 of word 1.
  // The APac operand sets no bit, as it carries a slot and not a load number.
  EXPECT_EQ(packages, (PackageBitmap{1u << 3, 1u << 8, 0, 0, 0, 0, 0, 0}));
}

TEST(CodeLayout, StringConstantsAreEnteredWithTheirAddressField) {
  struct Table : VcStringTable {
    void AddStringConstant(const std::string& text, uint16_t* field, int offset) override {
      texts.push_back(text);
      offsets.push_back(offset);
      *field = 0x4321;
    }
    std::vector<std::string> texts;
    std::vector<int> offsets;
  } table;
  TaskCode code;
  code.Op(kOpStringPushAbs, VcImmed<COemStr>{"Hello", 0, 0});
  VcNode* second = code.Op(kOpStringPushAbs, VcImmed<COemStr>{"World", 0, 0});
  code.Code();
  code.seq.ForEachSlot23(table);
  EXPECT_EQ(table.texts, (std::vector<std::string>{"Hello", "World"}));
  // The NOOP is gone, so the first instruction starts at 7 with its opcode and a 00 byte, and its
  // address field is at 9. It is four bytes long, which puts the second field at 11 + 2 = 13.
  EXPECT_EQ(table.offsets, (std::vector<int>{9, 13}));
  // The table filled the fields after the first emission, so the image has to be written again to
  // show 0x4321, low byte first.
  code.seq.Emit(code.image);
  EXPECT_EQ(OperandOf(code, second), (Bytes{0x00, 0x21, 0x43}));
}

TEST(CodeLayout, UnresolvedPackageOperandsAreReportedNotLost) {
  TaskCode code;
  code.Op(kOpXPush, VcVAPacAddr<0>{5, 10});
  const Bytes bytes = code.Code();  // emitted without the numbering pass
  // The operand is still emitted, in its VPac form BC 05 0A, and the count is what reveals that
  // numbering was left out.
  EXPECT_EQ(code.seq.UnresolvedOperands(), 1);
  EXPECT_EQ(bytes, (Bytes{0x06, 0xBC, 0x05, 0x0A, 0x1A}));
}
