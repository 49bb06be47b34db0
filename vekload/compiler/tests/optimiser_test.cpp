// The peephole rules, branch chains and the optimisation passes of a task's code.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/code_test_support.h"
#include "tests/walk_by_index.h"

using namespace vek::vekl;
using namespace vek::vekl::testing;

namespace {

struct RuleCase {
  const char* what;
  std::function<void(TaskCode&)> build;
  Bytes expected;  // the optimised code, END of TSK included
};

// A case gets its own TaskCode, so no code or jump count carries over from the one before. Jump
// addresses in the expected bytes count from 7, the offset of the first instruction.
void RunCases(const RuleCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    TaskCode code;
    cases[i].build(code);
    code.Optimise();
    EXPECT_EQ(code.Code(), cases[i].expected) << cases[i].what;
  }
}

// Makes `node` a jump target, as a loop head or a statement marker is.
void Target(VcNode* node) { ++node->data->jumpRefs; }

}  // namespace

TEST(Optimiser, PushesOfTheSameVariable) {
  // A repeated push becomes a one-byte copy of the stack top, 0x0E after XPUSH and LPUSH and 0x0F
  // after IPUSH, which saves two bytes with a Loc operand. RPUSH has no such rule.
  const RuleCase cases[] = {
      {"XPUSH v, XPUSH v",
       [](TaskCode& c) {
         c.Op(kOpXPush, Loc(5));
         c.Op(kOpXPush, Loc(5));
       },
       {0x06, 0x7C, 0x05, 0x0E, 0x1A}},
      {"IPUSH v, IPUSH v",
       [](TaskCode& c) {
         c.Op(kOpIPush, Loc(5));
         c.Op(kOpIPush, Loc(5));
       },
       {0x07, 0x7C, 0x05, 0x0F, 0x1A}},
      {"LPUSH v, LPUSH v",
       [](TaskCode& c) {
         c.Op(kOpLPush, Loc(5));
         c.Op(kOpLPush, Loc(5));
       },
       {0x05, 0x7C, 0x05, 0x0E, 0x1A}},
      {"RPUSH v, RPUSH v stays",
       [](TaskCode& c) {
         c.Op(kOpRPush, Loc(5));
         c.Op(kOpRPush, Loc(5));
       },
       {0x08, 0x7C, 0x05, 0x08, 0x7C, 0x05, 0x1A}},
      {"array elements stay",
       [](TaskCode& c) {
         c.Op(kOpXPush, LocArray(5));
         c.Op(kOpXPush, LocArray(5));
       },
       {0x06, 0x7D, 0x05, 0x06, 0x7D, 0x05, 0x1A}},
      {"other variables stay",
       [](TaskCode& c) {
         c.Op(kOpXPush, Loc(5));
         c.Op(kOpXPush, Loc(6));
       },
       {0x06, 0x7C, 0x05, 0x06, 0x7C, 0x06, 0x1A}},
      {"a push that is a jump target stays",
       [](TaskCode& c) {
         c.Op(kOpXPush, Loc(5));
         // A jump may arrive here without having run the first push, and then there would be
         // nothing to copy.
         Target(c.Op(kOpXPush, Loc(5)));
       },
       {0x06, 0x7C, 0x05, 0x06, 0x7C, 0x05, 0x1A}},
      {"XPOP v, XPUSH v",
       [](TaskCode& c) {
         // The copy has to come before the pop: 0x0E doubles the value, XPOP stores one of the
         // two, and the other stays on the stack as the XPUSH would have left it.
         c.Op(kOpXPop, Loc(5));
         c.Op(kOpXPush, Loc(5));
       },
       {0x0E, 0x02, 0x7C, 0x05, 0x1A}},
      {"IPOP v, IPUSH v",
       [](TaskCode& c) {
         c.Op(kOpIPop, Loc(5));
         c.Op(kOpIPush, Loc(5));
       },
       {0x0F, 0x03, 0x7C, 0x05, 0x1A}},
      {"RPOP v, RPUSH v stays",
       [](TaskCode& c) {
         c.Op(kOpRPop, Loc(5));
         c.Op(kOpRPush, Loc(5));
       },
       {0x04, 0x7C, 0x05, 0x08, 0x7C, 0x05, 0x1A}},
      {"XPOP of another variable stays",
       [](TaskCode& c) {
         c.Op(kOpXPop, Loc(4));
         c.Op(kOpXPush, Loc(5));
       },
       {0x02, 0x7C, 0x04, 0x06, 0x7C, 0x05, 0x1A}},
  };
  RunCases(cases, std::size(cases));
}

TEST(Optimiser, ConstantsFoldIntoTheirOperations) {
  const RuleCase cases[] = {
      {"PUSH 1b 255, X-",
       [](TaskCode& c) {
         // Byte arithmetic wraps at 256, so subtracting 255 equals adding 1. Both this case and
         // "PUSH 1b 1, X+" therefore give 0x1C, and their opposites give 0x1D.
         c.Op(kOpPush1b, Byte(255));
         c.Op(kOpXMinus);
       },
       {0x1C, 0x1A}},
      {"PUSH 1b 1, X-",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(1));
         c.Op(kOpXMinus);
       },
       {0x1D, 0x1A}},
      {"PUSH 1b 1, X+",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(1));
         c.Op(kOpXPlus);
       },
       {0x1C, 0x1A}},
      {"PUSH 1b 255, X+",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(255));
         c.Op(kOpXPlus);
       },
       {0x1D, 0x1A}},
      {"PUSH 1b 0, X+ goes",
       [](TaskCode& c) {
         // Adding 0 changes nothing, so both instructions go and END of TSK alone is left.
         c.Op(kOpPush1b, Byte(0));
         c.Op(kOpXPlus);
       },
       {0x1A}},
      {"PUSH 1b 7, X+ stays",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(7));
         c.Op(kOpXPlus);
       },
       {0x0B, 0x07, 0x46, 0x1A}},
      {"logic true, X+",
       [](TaskCode& c) {
         // A logic constant is another operand type but is written as the same byte 1, so the rule
         // has to accept it like Byte(1).
         c.Op(kOpPush1b, VcImmed<bool>{true});
         c.Op(kOpXPlus);
       },
       {0x1C, 0x1A}},
      {"X+ that is a jump target stays",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(1));
         // A jump straight to the X+ brings its own operand on the stack, so it cannot be folded
         // with the constant before it.
         Target(c.Op(kOpXPlus));
       },
       {0x0B, 0x01, 0x46, 0x1A}},
      {"PUSH 2b 0, I+ goes",
       [](TaskCode& c) {
         c.Op(kOpPush2b, VcImmed<short>{0});
         c.Op(kOpIPlus);
       },
       {0x1A}},
      {"PUSH 2b 0, I- goes",
       [](TaskCode& c) {
         c.Op(kOpPush2b, VcImmed<short>{0});
         c.Op(kOpIMinus);
       },
       {0x1A}},
      {"PUSH 2b 1, I+ stays",
       [](TaskCode& c) {
         // The one-byte replacements exist here for X+ and X- alone; for the 16-bit operations a
         // constant is dropped when it is 0 and kept otherwise.
         c.Op(kOpPush2b, VcImmed<short>{1});
         c.Op(kOpIPlus);
       },
       {0x0C, 0x01, 0x00, 0x4D, 0x1A}},
      {"PUSH 1b 3, RUNTSK from the stack",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(3));
         // The low byte 0x20 is the opcode, and 0xFE in place of its operand means that the
         // operand comes from the stack. Folding writes the pushed 3 there and drops the push.
         c.Add(new VcTwoByteOpc(0xFE20));
       },
       {0x20, 0x03, 0x1A}},
      {"PUSH 1b 254 is not folded",
       [](TaskCode& c) {
         // 254 is 0xFE, the very byte that stands for "from the stack". Folded, the instruction
         // would look for a value that is no longer pushed.
         c.Op(kOpPush1b, Byte(254));
         c.Add(new VcTwoByteOpc(0xFE20));
       },
       {0x0B, 0xFE, 0x20, 0xFE, 0x1A}},
      {"ALA folds",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(9));
         c.Add(new VcTwoByteOpc(0xFEA3));
       },
       {0xA3, 0x09, 0x1A}},
      {"LTIMEPER is not folded",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(3));
         // The second byte 0xFE alone does not allow folding: 0xA1 here and 0xA7 in the next case
         // keep their push, while 0x20 and 0xA3 lose it.
         c.Add(new VcTwoByteOpc(0xFEA1));
       },
       {0x0B, 0x03, 0xA1, 0xFE, 0x1A}},
      {"XCOMRW is not folded",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(3));
         c.Add(new VcTwoByteOpc(0xFEA7));
       },
       {0x0B, 0x03, 0xA7, 0xFE, 0x1A}},
      {"PUSH 1b 5 twice",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(5));
         c.Op(kOpPush1b, Byte(5));
       },
       {0x0B, 0x05, 0x0E, 0x1A}},
      {"logic 1 then byte 1",
       [](TaskCode& c) {
         // The two constants have different operand types but the same byte 1, so they count as
         // equal and the second becomes a copy.
         c.Op(kOpPush1b, VcImmed<bool>{true});
         c.Op(kOpPush1b, Byte(1));
       },
       {0x0B, 0x01, 0x0E, 0x1A}},
      {"PUSH 2b 300 twice",
       [](TaskCode& c) {
         // 300 is 0x012C, stored as 2C 01. The value is 16 bits wide, so its copy is 0x0F where a
         // byte constant gets 0x0E.
         c.Op(kOpPush2b, VcImmed<short>{300});
         c.Op(kOpPush2b, VcImmed<short>{300});
       },
       {0x0C, 0x2C, 0x01, 0x0F, 0x1A}},
      {"PUSH 2b 300, 301 stay",
       [](TaskCode& c) {
         c.Op(kOpPush2b, VcImmed<short>{300});
         c.Op(kOpPush2b, VcImmed<short>{301});
       },
       {0x0C, 0x2C, 0x01, 0x0C, 0x2D, 0x01, 0x1A}},
  };
  RunCases(cases, std::size(cases));
}

namespace {

// A jump of `opcode` over XINC Loc[2] to L, the instruction XDEC Loc[3].
void JumpOverOne(TaskCode& c, uint8_t opcode) {
  // L does not exist yet, so the branch is made without a target and pointed at L once that has
  // been added.
  VcNode* jump = c.Branch(opcode, nullptr);
  c.Op(0x30, Loc(2));
  VcNode* l = c.Op(0x33, Loc(3));
  static_cast<VcBranchInstr*>(jump->data)->operand.Retarget(l);
}

}  // namespace

TEST(Optimiser, ConditionalJumps) {
  const RuleCase cases[] = {
      {"PUSH 1b 0, XCMP =, JZ L",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(0));
         // The compare answers true when the value is 0, and JZ jumps on false, hence on a value
         // other than 0. That is JNZ on the value itself, 0x16. It takes 7 to 9 and XINC 10 to 12,
         // so L lies at 13 = 0x0D.
         c.Op(kOpXCmpEq);
         JumpOverOne(c, kOpJz);
       },
       {0x16, 0x0D, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"PUSH 1b 0, XCMP >, JZ L keeps JZ",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(0));
         // A byte is greater than 0 exactly when it is not 0, so the compare leaves the condition
         // as it was and JZ stays JZ.
         c.Op(kOpXCmpGt);
         JumpOverOne(c, kOpJz);
       },
       {0x12, 0x0D, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"PUSH 1b 1, XCMP =, JZ L stays",
       [](TaskCode& c) {
         c.Op(kOpPush1b, Byte(1));
         // Compared with 1 the result no longer follows from a plain test for zero, so nothing
         // folds. The six bytes in front move L to 16 = 0x10.
         c.Op(kOpXCmpEq);
         JumpOverOne(c, kOpJz);
       },
       {0x0B, 0x01, 0x6C, 0x12, 0x10, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"LNOT, JNZ L",
       [](TaskCode& c) {
         c.Op(kOpLNot);
         // Negating and jumping on true is jumping on false, so LNOT goes and JNZ turns into JZ.
         JumpOverOne(c, kOpJnz);
       },
       {0x12, 0x0D, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"XPUSH v, JZ L",
       [](TaskCode& c) {
         // Push and jump merge into one instruction that holds both the variable and the address:
         // 0x13 for JZ and 0x17 for JNZ. It is five bytes long here, so L lies at 7 + 5 + 3 = 15 =
         // 0x0F.
         c.Op(kOpXPush, Loc(1));
         JumpOverOne(c, kOpJz);
       },
       {0x13, 0x7C, 0x01, 0x0F, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"XPUSH v, JNZ L",
       [](TaskCode& c) {
         c.Op(kOpXPush, Loc(1));
         JumpOverOne(c, kOpJnz);
       },
       {0x17, 0x7C, 0x01, 0x0F, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"XPUSH of an array element, JZ L",
       [](TaskCode& c) {
         c.Op(kOpXPush, LocArray(1));
         JumpOverOne(c, kOpJz);
       },
       {0x13, 0x7D, 0x01, 0x0F, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
      {"IPUSH v, JZ L stays",
       [](TaskCode& c) {
         // The merged forms are made from XPUSH; an IPUSH before the same jump is left alone.
         c.Op(kOpIPush, Loc(1));
         JumpOverOne(c, kOpJz);
       },
       {0x07, 0x7C, 0x01, 0x12, 0x10, 0x00, 0x30, 0x7C, 0x02, 0x33, 0x7C, 0x03, 0x1A}},
  };
  RunCases(cases, std::size(cases));
}

TEST(Optimiser, JumpsAndDeadCode) {
  const RuleCase cases[] = {
      {"a JUMP to the next instruction goes",
       [](TaskCode& c) {
         VcNode* j = c.Branch(kOpJump, nullptr);
         VcNode* n = c.Op(0x30, Loc(2));
         static_cast<VcBranchInstr*>(j->data)->operand.Retarget(n);
       },
       {0x30, 0x7C, 0x02, 0x1A}},
      {"code after EXIT goes",
       [](TaskCode& c) {
         c.Op(kOpExit);
         c.Op(0x30, Loc(2));
         c.Op(0x33, Loc(2));
       },
       {0x24, 0x1A}},
      {"code after EXIT stops at a jump target",
       [](TaskCode& c) {
         c.Op(kOpExit);
         c.Op(0x30, Loc(2));
         Target(c.Op(0x33, Loc(2)));
       },
       {0x24, 0x33, 0x7C, 0x02, 0x1A}},
      {"line markers are neither merged nor removed",
       [](TaskCode& c) {
         c.Op(kOpExit);
         // Both markers are counted as jump targets, so they survive behind the EXIT, and being
         // equal neighbours does not merge them.
         Target(c.Op(kOpLineMarker));
         Target(c.Op(kOpLineMarker));
       },
       {0x24, 0x1B, 0x1B, 0x1A}},
      {"cross-jumping moves the JUMP up one instruction",
       [](TaskCode& c) {
         c.Op(0x30, Loc(1));
         VcNode* j = c.Branch(kOpJump, nullptr);
         // Counted as a target, or it would be removed as dead code behind the JUMP.
         Target(c.Op(kOpXPop, Loc(3)));
         c.Op(0x30, Loc(1));
         VcNode* l = c.Op(0x33, Loc(2));
         // The instruction before the JUMP equals the one before its target L. The first copy goes
         // and the JUMP now leads to the second, at 7 + 3 + 3 = 13 = 0x0D, so XINC still runs once
         // on either path.
         static_cast<VcBranchInstr*>(j->data)->operand.Retarget(l);
       },
       {0x10, 0x0D, 0x00, 0x02, 0x7C, 0x03, 0x30, 0x7C, 0x01, 0x33, 0x7C, 0x02, 0x1A}},
      {"a SWITCH keeps one of three equal last targets",
       [](TaskCode& c) {
         // A placeholder: the SWITCH needs its targets when it is constructed, and they are added
         // after it. Replace then puts the SWITCH in this place.
         VcNode* sw = c.Op(kOpNoop);
         VcNode* a = c.Op(0x30, Loc(1));
         VcNode* b = c.Op(0x33, Loc(2));
         // The equal targets at the end shrink to one, which leaves a and b. The count byte is the
         // number of targets less one, so it becomes 1, and a follows the six-byte SWITCH at 13 =
         // 0x0D.
         VcNode* targets[] = {a, b, b, b};
         c.seq.Replace(sw->data, new VcSwitch(targets, 4, c.seq));
       },
       {0x37, 0x01, 0x0D, 0x00, 0x10, 0x00, 0x30, 0x7C, 0x01, 0x33, 0x7C, 0x02, 0x1A}},
      {"a SWITCH removes dead code after it",
       [](TaskCode& c) {
         VcNode* sw = c.Op(kOpNoop);
         // No target names this instruction and a SWITCH does not run on into the next one, so it
         // is removed.
         c.Op(0x30, Loc(1));
         VcNode* b = c.Op(0x33, Loc(2));
         VcNode* targets[] = {b, b};
         c.seq.Replace(sw->data, new VcSwitch(targets, 2, c.seq));
       },
       {0x37, 0x00, 0x0B, 0x00, 0x33, 0x7C, 0x02, 0x1A}},
  };
  RunCases(cases, std::size(cases));
}

TEST(Optimiser, BranchChainsEndAtTheInstructionThatRuns) {
  TaskCode code;
  VcNode* jz = code.Branch(kOpJz, nullptr);
  VcNode* noop = code.Op(kOpNoop);
  VcNode* jump = code.Branch(kOpJump, nullptr);
  VcNode* l = code.Op(0x30, Loc(1));
  static_cast<VcBranchInstr*>(jz->data)->operand.Retarget(noop);
  static_cast<VcBranchInstr*>(jump->data)->operand.Retarget(l);
  // Retarget has counted the JZ at the NOOP and the JUMP at l; the checks after Optimize rely on
  // these starting values.
  ASSERT_EQ(noop->data->jumpRefs, 1);
  ASSERT_EQ(l->data->jumpRefs, 1);

  // Called on this one instruction instead of the whole task, so the NOOP and the JUMP stay linked
  // and their counts can still be read.
  EXPECT_TRUE(jz->data->Optimize(code.seq));
  EXPECT_EQ(static_cast<VcBranchInstr*>(jz->data)->operand.target(), l);
  EXPECT_EQ(noop->data->jumpRefs, 0);
  EXPECT_EQ(jump->data->jumpRefs, 0);
  // One reference is the JUMP's own, the other is that of the JZ, which skipped NOOP and JUMP.
  EXPECT_EQ(l->data->jumpRefs, 2);
  EXPECT_FALSE(jz->data->Optimize(code.seq));  // nothing more to follow
}

TEST(Optimiser, JumpCyclesEnd) {
  // A JUMP to itself, and two JUMPs that name each other, behind a conditional jump into them.
  TaskCode code;
  VcNode* jz = code.Branch(kOpJz, nullptr);
  VcNode* self = code.Branch(kOpJump, nullptr);
  VcNode* a = code.Branch(kOpJump, nullptr);
  VcNode* b = code.Branch(kOpJump, nullptr);
  static_cast<VcBranchInstr*>(self->data)->operand.Retarget(self);
  static_cast<VcBranchInstr*>(a->data)->operand.Retarget(b);
  static_cast<VcBranchInstr*>(b->data)->operand.Retarget(a);
  static_cast<VcBranchInstr*>(jz->data)->operand.Retarget(a);
  // Returning at all is the first thing tested: following these jumps without noticing the cycle
  // would go on for ever.
  code.Optimise();  // ends

  // Every branch that is left names a linked instruction, and the counts add up.
  int branches = 0;
  int refs = 0;
  for (VcNode* n = code.seq.First(); n; n = n->next) {
    refs += n->data->jumpRefs;
    // The cast answers null for instructions that are not a VcBranchInstr, which the loop then
    // passes over.
    if (auto* br = dynamic_cast<VcBranchInstr*>(n->data); br && br->operand.target()) {
      ++branches;
      EXPECT_TRUE(br->operand.target()->linked);
    }
  }
  // This test raises no count by hand, so the references must equal the branches. A difference
  // would mean that a removed or retargeted branch left its old count behind.
  EXPECT_EQ(refs, branches);
  EXPECT_EQ(code.seq.Last()->data->IsEndOfTask(), true);
}

TEST(Optimiser, StringConstantsCompareWithoutCase) {
  // The third field is 0 in all four constants, so the answers depend on the text and on the
  // second field, in which d differs from a.
  VcImmed<COemStr> a{"abc", 0, 0};
  VcImmed<COemStr> b{"ABC", 0, 0};
  VcImmed<COemStr> c{"abd", 0, 0};
  VcImmed<COemStr> d{"abc", 1, 0};
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == d);
}

TEST(Optimiser, LiteralBytesAreEqualOnlyWhenTheSameByte) {
  // Two different literal bytes before a JUMP and before its target must not be merged.
  TaskCode code;
  code.Add(new VcInlineOPC(0x12));
  VcNode* j = code.Branch(kOpJump, nullptr);
  // Keeps the XPOP from being removed as dead code, so that the layout stays that of the
  // cross-jumping case, with the literal bytes in place of the equal instructions.
  Target(code.Op(kOpXPop, Loc(3)));
  code.Add(new VcInlineOPC(0x34));
  VcNode* l = code.Op(0x33, Loc(2));
  static_cast<VcBranchInstr*>(j->data)->operand.Retarget(l);
  code.Optimise();
  EXPECT_EQ(code.Code(), (Bytes{0x12, 0x10, 0x0F, 0x00, 0x02, 0x7C, 0x03, 0x34, 0x33, 0x7C, 0x02, 0x1A}));
}

namespace {

// A mixed task: pushes, constants, compares, conditional and unconditional jumps forward and
// back, dead code and markers, chosen by a fixed pseudo-random sequence.
void BuildMixedTask(TaskCode& c, uint32_t seed, int statements) {
  // Holds the first node of each statement so far, for jumps back; `pending` holds forward
  // branches that wait for the next statement to exist.
  std::vector<VcNode*> labels;
  std::vector<VcBranchInstr*> pending;
  // `seed` is a copy that each call advances, so equal arguments give an equal task. The shift
  // takes the upper half because the low bits of such a generator repeat after few steps.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int s = 0; s < statements; ++s) {
    VcNode* head = c.Op(static_cast<uint8_t>(next() % 3 == 0 ? kOpLineMarker : kOpNoop));
    // Markers are counted as targets even if no branch names them, as statement markers are.
    if (head->data->IsLineMarker()) Target(head);
    for (VcBranchInstr* b : pending) b->operand.Retarget(head);
    pending.clear();
    labels.push_back(head);
    // Four cells are few enough that neighbouring statements often use the same variable and the
    // rules find something to match.
    const uint8_t cell = static_cast<uint8_t>(next() % 4);
    switch (next() % 9) {
      case 0:
        c.Op(kOpXPush, Loc(cell));
        c.Op(kOpXPush, Loc(cell));
        break;
      case 1:
        c.Op(kOpXPop, Loc(cell));
        c.Op(kOpXPush, Loc(cell));
        break;
      case 2:
        c.Op(kOpPush1b, Byte(static_cast<uint8_t>(next() % 2 ? 255 : 1)));
        c.Op(kOpXMinus);
        break;
      case 3:
        c.Op(kOpPush1b, Byte(0));
        c.Op(kOpXCmpEq);
        pending.push_back(static_cast<VcBranchInstr*>(c.Branch(kOpJz, nullptr)->data));
        break;
      case 4:
        c.Op(kOpXPush, Loc(cell));
        pending.push_back(static_cast<VcBranchInstr*>(c.Branch(kOpJnz, nullptr)->data));
        break;
      case 5:
        // `head` is already in the list, so it is not empty, and the jump may lead to its own
        // statement and form a loop.
        c.Branch(kOpJump, labels[next() % labels.size()]);
        // Behind an unconditional jump and not a label, hence dead code for the optimiser to
        // remove.
        c.Op(0x30, Loc(cell));
        break;
      // Leads to the head of the next statement, which directly follows, so this gives jumps to
      // the next instruction.
      case 6: pending.push_back(static_cast<VcBranchInstr*>(c.Branch(kOpJump, nullptr)->data)); break;
      case 7:
        c.Op(kOpPush1b, Byte(3));
        c.Add(new VcTwoByteOpc(0xFE20));
        break;
      default:
        c.Op(kOpExit);
        c.Op(0x33, Loc(cell));
        break;
    }
  }
  // Branches of the last statement have no next head, and without this they would be left with no
  // target.
  for (VcBranchInstr* b : pending) b->operand.Retarget(c.end);
}

}  // namespace

TEST(Optimiser, TheLinearWalkGivesTheCodeOfTheWalkByIndex) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    // Optimising changes a task in place, so the two walks need a task each, built alike from the
    // same seed.
    TaskCode linear;
    TaskCode indexed;
    BuildMixedTask(linear, seed, 60);
    BuildMixedTask(indexed, seed, 60);
    linear.Optimise();
    // The walk by index serves as the reference: the linear walk has to reach the same bytes, jump
    // addresses included.
    vek::vekl::testing::OptimiseByIndex(indexed.seq);
    EXPECT_EQ(linear.Code(), indexed.Code()) << "seed " << seed;
  }
}
