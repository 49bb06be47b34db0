// The peephole rules of the instructions and the following of branch chains.
#include "vekl/code_layout.h"
#include "vekl/instructions.h"
#include "vekl/templates.h"

namespace vek::vekl {

namespace {

// Shortens code by looking at an instruction and its direct neighbours; each rule returns true
// when it changed something. Optimize picks the rule by opcode, and an instruction no longer
// needed usually becomes a NOOP, which leaves its node in place for branches. Where a rule relies
// on the instruction before, the later one must not be a jump target, because a jump would arrive
// without having run the earlier one. FollowChain then moves branch operands past NOOPs and JUMPs.
VEKcolInstr* NewNoop() { return new VcOneByteOpc(kOpNoop); }

// Pushes of a variable after the same push or after a pop of the same variable.
bool OptimizePush(VcOneByteOpc& self, VEKcolSeq& list) {
  if (self.IsJumpTarget()) return false;
  VcNode* prevNode = self.node->prev;
  if (!prevNode) return false;
  const uint8_t dup = self.opcode == kOpIPush ? kOpDup2b : kOpDup1b;
  if (prevNode->data->IsSameAs(self) && !self.IsIndirect()) {
    list.Replace(&self, new VcOneByteOpc(dup));
    return true;
  }
  const uint8_t push = self.opcode;
  // Turning this push into its POP for a moment lets IsSameAs compare the operand with that of the
  // previous instruction.
  self.opcode = static_cast<uint8_t>(push - 4);  // the matching POP
  if (prevNode->data->IsSameAs(self) && !self.IsIndirect()) {
    // This instruction stays a POP: "POP v, PUSH v" becomes "DUP, POP v", which stores the value
    // and still leaves it on the stack.
    list.Replace(prevNode->data, new VcOneByteOpc(dup));
    return true;
  }
  // Nothing matched, so the push gets its own opcode back.
  self.opcode = push;
  return false;
}

// X+ and X- after a byte constant 0, 1 or 255.
bool OptimizeByteArithmetic(VcOneByteOpc& self, VEKcolSeq& list) {
  if (self.IsJumpTarget() || !self.node->prev) return false;
  uint8_t value = 0;
  if (!self.node->prev->data->GetByteConstant(value)) return false;
  const bool plus = self.opcode == kOpXPlus;
  if (value == 0)
    self.opcode = kOpNoop;
  else if (value == 1)
    self.opcode = plus ? kOpXIncTos : kOpXDecTos;
  else if (value == 255)
    self.opcode = plus ? kOpXDecTos : kOpXIncTos;
  else
    return false;
  list.Replace(self.node->prev->data, NewNoop());
  return true;
}

bool OptimizeWordArithmetic(VcOneByteOpc& self, VEKcolSeq& list) {
  if (self.IsJumpTarget() || !self.node->prev) return false;
  uint16_t value = 1;
  if (!self.node->prev->data->GetWordConstant(value) || value != 0) return false;
  self.opcode = kOpNoop;
  list.Replace(self.node->prev->data, NewNoop());
  return true;
}

bool OptimizeNot(VcOneByteOpc& self) {
  VcNode* next = self.node->next;
  // Another path could reach the jump without passing the NOT, and inverting it would be wrong for
  // that path. The NOT itself may be a jump target, as its node stays.
  if (!next || next->data->IsJumpTarget() || !next->data->IsConditionalJump()) return false;
  next->data->InvertCondition();
  self.opcode = kOpNoop;
  return true;
}

// A byte compared with 0 just before a conditional jump: the jump tests the byte itself.
bool OptimizeCompareWithZero(VcOneByteOpc& self, VEKcolSeq& list) {
  VcNode* prev = self.node->prev;
  VcNode* next = self.node->next;
  if (self.IsJumpTarget() || !prev || !next || next->data->IsJumpTarget()) return false;
  uint8_t value = 1;
  if (!prev->data->GetByteConstant(value) || value != 0 || !next->data->IsConditionalJump()) return false;
  list.Replace(prev->data, NewNoop());
  // "x == 0, JZ" jumps when x is not 0, which is JNZ on x itself. "x > 0, JZ" jumps when x is 0,
  // so that jump stays as it is.
  if (self.opcode == kOpXCmpEq) next->data->InvertCondition();
  self.opcode = kOpNoop;
  return true;
}

}  // namespace

bool VcOneByteOpc::Optimize(VEKcolSeq& list) {
  switch (opcode) {
    case kOpLPush:
    case kOpXPush:
    case kOpIPush: return OptimizePush(*this, list);
    case kOpExit: return list.RemoveDeadCodeAfter(node);
    case kOpXPlus:
    case kOpXMinus: return OptimizeByteArithmetic(*this, list);
    case kOpIPlus:
    case kOpIMinus: return OptimizeWordArithmetic(*this, list);
    case kOpLNot: return OptimizeNot(*this);
    case kOpXCmpEq:
    case kOpXCmpGt: return OptimizeCompareWithZero(*this, list);
    default: return false;
  }
}

bool VcTwoByteOpc::Optimize(VEKcolSeq& list) {
  if ((opcode >> 8) != kOperandFromStack || IsJumpTarget() || !node->prev) return false;
  switch (opcode & 0xFF) {
    case 0x20:  // RUNTSK
    case 0x21:  // BRKTSK
    case 0x22:  // STEPTSK
    case 0x78:  // LTASK?
    case 0x79:  // LCOMDP
    case 0xA3:  // ALA
      break;
    default: return false;
  }
  uint8_t value = 0;
  // A constant equal to kOperandFromStack cannot be folded in, since the opcode would still read
  // its operand from the stack.
  if (!node->prev->data->GetByteConstant(value) || value == kOperandFromStack) return false;
  // The operand sits in the high byte: a constant 5 before opcode 0x20 gives 0x0520.
  opcode = static_cast<uint16_t>((opcode & 0xFF) | (value << 8));
  list.Replace(node->prev->data, NewNoop());
  return true;
}

bool VcSwitch::Optimize(VEKcolSeq& list) {
  bool changed = false;
  // FollowChain stands first in the expression so that it runs for every target, even after one
  // has changed.
  for (int i = 0; i < targetCount; ++i) changed = targets[i].FollowChain() || changed;
  // Equal targets at the end shrink to one: A, B, C, C becomes A, B, C. Drop gives back the
  // reference before the slot goes out of use.
  while (targetCount > 1 && targets[targetCount - 1].target() == targets[targetCount - 2].target()) {
    targets[targetCount - 1].Drop();
    --targetCount;
    changed = true;
  }
  if (!changed) changed = list.RemoveDeadCodeAfter(node);
  return changed;
}

bool VcBranch::FollowChain() {
  if (!target_ || !list_) return false;
  VcNode* const start = target_;
  // A new mark for each walk makes the marks of earlier walks stale without clearing them.
  const uint32_t mark = list_->NextVisitMark();
  while (target_->data) {
    VEKcolInstr* instr = target_->data;
    VcNode* next = nullptr;
    if (instr->IsJump()) {
      // Marking jumps is enough, because NOOPs only lead forward and a cycle must pass through a
      // jump.
      if (target_->visitMark == mark) break;  // a JUMP cycle: stop where it closes
      target_->visitMark = mark;
      next = instr->JumpTarget();
    } else if (instr->IsNoop()) {
      next = target_->next;
    }
    if (!next) break;
    // Moving one step at a time keeps the jumpRefs counts right at each node.
    Retarget(next);
  }
  return target_ != start;
}

namespace detail {

bool OptimizeBranch(VcOneByteOpc& instr, VcBranch& branch, VEKcolSeq& list) {
  VcNode* const node = instr.node;
  if (instr.opcode == kOpJump) {
    VcNode* target = branch.target();
    if (target && target == node->next) {
      branch.Drop();
      list.Replace(&instr, NewNoop());
      return true;
    }
    // Cross-jumping: the same instruction before the JUMP and before its target.
    VcNode* p = node->prev;
    VcNode* q = target ? target->prev : nullptr;
    // With "A, JUMP L" here and "A" just before L, this A becomes a NOOP and the JUMP goes to the
    // other A. If the JUMP were itself a target, paths arriving there would run A once too often.
    if (p && q && p != q && !instr.IsJumpTarget() && p->data->IsSameAs(*q->data)) {
      branch.Retarget(q);
      list.Replace(p->data, NewNoop());
      return true;
    }
    return list.RemoveDeadCodeAfter(node);
  }
  if ((instr.opcode == kOpJz || instr.opcode == kOpJnz) && !instr.IsJumpTarget() && node->prev &&
      node->prev->data->IsBytePush() && branch.target()) {
    const uint8_t opcode = instr.opcode == kOpJz ? kOpXJz : kOpXJnz;
    // The byte push and the jump merge into one instruction made from the push; on refusal the
    // branch still has its target.
    if (!node->prev->data->MakeConditionalJump(opcode, branch.target(), list)) return false;
    branch.Drop();
    list.Replace(&instr, NewNoop());
    return true;
  }
  return false;
}

bool OptimizeDuplicateConstant(VcOneByteOpc& instr, uint16_t value, bool word, VEKcolSeq& list) {
  VcNode* next = instr.node->next;
  // A jump to the second push would find no first value to duplicate.
  if (!next || next->data->IsJumpTarget()) return false;
  if (word) {
    uint16_t other = 0;
    if (!next->data->GetWordConstant(other) || other != value) return false;
  } else {
    uint8_t other = 0;
    if (!next->data->GetByteConstant(other) || other != value) return false;
  }
  list.Replace(next->data, new VcOneByteOpc(word ? kOpDup2b : kOpDup1b));
  return true;
}

}  // namespace detail

}  // namespace vek::vekl
