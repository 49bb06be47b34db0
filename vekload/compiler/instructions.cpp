// Instruction objects: references, equality, sizes and bytes of the one-byte, two-byte and
// literal-byte instructions, branch operands and the jump table.
#include "vekl/instructions.h"

#include <typeinfo>

#include "vekl/code_layout.h"

namespace vek::vekl {

// Compares instructions, writes their bytes and tracks who refers to them. Emit places the opcode
// at the instruction's own address, so addresses must be final before it runs; a jump table then
// reads its targets' addresses through its VcBranch operands. Each operand with a target counts
// one jumpRefs on the instruction that the target node holds, and that count keeps a jumped-to
// instruction from being removed as dead code.
void VEKcolInstr::Release() {
  if (refCount == 1) {
    delete this;
    return;
  }
  --refCount;
}

bool VEKcolInstr::IsSameAs(const VEKcolInstr& other) const { return typeid(other) == typeid(*this); }

// Opcodes other than JZ and JNZ stay unchanged.
void VcOneByteOpc::InvertCondition() {
  if (opcode == kOpJz)
    opcode = kOpJnz;
  else if (opcode == kOpJnz)
    opcode = kOpJz;
}

bool VcOneByteOpc::IsDeadCodeRemovable() const {
  if (opcode == kOpEndOfTask || opcode == kOpLineMarker) return false;
  return jumpRefs == 0;
}

bool VcOneByteOpc::IsSameAs(const VEKcolInstr& other) const {
  if (typeid(other) != typeid(*this)) return false;
  const auto& o = static_cast<const VcOneByteOpc&>(other);
  // A line marker equals nothing, not even itself, so rules that merge equal instructions leave it
  // alone.
  return o.opcode == opcode && opcode != kOpLineMarker;
}

void VcOneByteOpc::Emit(std::span<uint8_t> image) const {
  VcImageWriter out{image, static_cast<size_t>(address)};
  out.Put(opcode);
}

bool VcTwoByteOpc::IsSameAs(const VEKcolInstr& other) const {
  return typeid(other) == typeid(*this) && static_cast<const VcTwoByteOpc&>(other).opcode == opcode;
}

void VcTwoByteOpc::Emit(std::span<uint8_t> image) const {
  VcImageWriter out{image, static_cast<size_t>(address)};
  out.PutWord(opcode);
}

// Two literal bytes are the same instruction only when they are the same byte.
bool VcInlineOPC::IsSameAs(const VEKcolInstr& other) const {
  return typeid(other) == typeid(*this) && static_cast<const VcInlineOPC&>(other).opcode == opcode;
}

void VcInlineOPC::Emit(std::span<uint8_t> image) const {
  VcImageWriter out{image, static_cast<size_t>(address)};
  out.Put(opcode);
}

namespace {

// A null node or a node without an instruction is skipped, so operands without a target need no
// special case.
void Count(VcNode* node, int delta) {
  if (node && node->data) node->data->jumpRefs += delta;
}

}  // namespace

VcBranch::VcBranch(VcNode* target, VEKcolSeq* list) : target_(target), list_(list) { Count(target_, 1); }

VcBranch::VcBranch(const VcBranch& other) : target_(other.target_), list_(other.list_) { Count(target_, 1); }

VcBranch& VcBranch::operator=(const VcBranch& other) {
  if (this != &other) {
    // Counting the new target before dropping the old one keeps the count above zero when both are
    // the same node.
    Count(other.target_, 1);
    Drop();
    target_ = other.target_;
    list_ = other.list_;
  }
  return *this;
}

void VcBranch::Drop() {
  Count(target_, -1);
  target_ = nullptr;
}

void VcBranch::Retarget(VcNode* node) {
  Count(node, 1);
  Count(target_, -1);
  target_ = node;
}

uint16_t VcBranch::TargetAddress() const {
  return target_ && target_->data ? static_cast<uint16_t>(target_->data->address) : 0;
}

VcSwitch::VcSwitch(VcNode* const* targetNodes, int count, VEKcolSeq& list) : VcOneByteOpc(kOpSwitch) {
  // Nodes beyond kMaxTargets are ignored; a negative count gives an empty table.
  if (count > kMaxTargets) count = kMaxTargets;
  for (int i = 0; i < count; ++i) targets[i] = VcBranch(targetNodes[i], &list);
  targetCount = static_cast<uint8_t>(count < 0 ? 0 : count);
}

bool VcSwitch::IsSameAs(const VEKcolInstr& other) const {
  // The base comparison has checked the exact type, which makes the cast below valid.
  if (!VcOneByteOpc::IsSameAs(other)) return false;
  const auto& o = static_cast<const VcSwitch&>(other);
  if (o.targetCount != targetCount) return false;
  for (int i = 0; i < targetCount; ++i)
    if (!(o.targets[i] == targets[i])) return false;
  return true;
}

void VcSwitch::Emit(std::span<uint8_t> image) const {
  VcImageWriter out{image, static_cast<size_t>(address)};
  out.Put(opcode);
  // The table stores its size less one: three targets write 2, then three address words.
  out.Put(static_cast<uint8_t>(targetCount - 1));
  for (int i = 0; i < targetCount; ++i) out.PutWord(targets[i].TargetAddress());
}

void VcSwitch::DropBranchOperands() {
  // Covers the whole array, unused slots too, since Drop does nothing for an operand without a
  // target.
  for (VcBranch& target : targets) target.Drop();
}

}  // namespace vek::vekl
