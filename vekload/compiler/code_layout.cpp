// The instruction sequence of a task and its passes: package slots, optimisation, layout in
// code blocks, the version requirement, emission and destruction.
#include "vekl/code_layout.h"

#include <algorithm>
#include <cassert>

#include "vekl/templates.h"

namespace vek::vekl {

VEKcolSeq::~VEKcolSeq() { DeleteAll(); }

VcNode* VEKcolSeq::InsertBefore(VcNode* position, VEKcolInstr* instr) {
  VcNode& node = nodes_.emplace_back();
  node.data = instr;
  node.linked = true;
  instr->node = &node;
  VcNode* prev = position ? position->prev : tail_;
  node.prev = prev;
  node.next = position;
  if (prev)
    prev->next = &node;
  else
    head_ = &node;
  if (position)
    position->prev = &node;
  else
    tail_ = &node;
  ++count_;
  return &node;
}

void VEKcolSeq::Remove(VcNode* node) {
  if (!node || !node->linked) return;
  if (node->prev)
    node->prev->next = node->next;
  else
    head_ = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    tail_ = node->prev;
  node->linked = false;
  --count_;
  VEKcolInstr* instr = node->data;
  node->data = nullptr;
  if (instr) instr->Release();
}

void VEKcolSeq::Replace(VEKcolInstr* instr, VEKcolInstr* replacement) {
  VcNode* node = instr->node;
  node->data = replacement;
  replacement->node = node;
  replacement->jumpRefs = instr->jumpRefs;
  instr->jumpRefs = 0;
  instr->Release();
}

bool VEKcolSeq::RemoveDeadCodeAfter(VcNode* node) {
  bool removed = false;
  while (node && node->next) {
    VcNode* next = node->next;
    VEKcolInstr* instr = next->data;
    if (instr->IsDeadCodeRemovable()) {
      Remove(next);
    } else if (instr->IsJump() && !instr->IsJumpTarget()) {
      instr->DropBranchOperands();
      Remove(next);
    } else {
      break;
    }
    removed = true;
  }
  return removed;
}

// One walk over the list, each instruction given its step. A step changes its own node and
// the nodes around it, and unlinks only nodes after it, so the walk goes on with the node
// after it: the instruction at the next index.
bool VEKcolSeq::OptimizePass() {
  bool changed = false;
  for (VcNode* node = head_; node;) {
    changed = node->data->Optimize(*this) || changed;
    assert(node->linked);
    node = node->next;
  }
  return changed;
}

bool VEKcolSeq::RemoveNoops() {
  bool changed = false;
  for (VcNode* node = head_; node;) {
    VcNode* next = node->next;
    if (!node->data->IsJumpTarget() && node->data->IsNoop()) {
      Remove(node);
      changed = true;
    }
    node = next;
  }
  return changed;
}

void VEKcolSeq::NumberByFrequency(APacTable& apacTable, int& apacCounter) {
  if (laidOut_) return;
  if (head_) {
    PackageCounters counters{};
    for (VcNode* node = head_; node; node = node->next) {
      node->data->node = node;
      node->data->CountPackageUses(counters);
    }
    std::fill(counters.begin() + 64, counters.end(), 0);  // only packages 0 to 63 get a slot
    PackageCounters sorted = counters;
    std::sort(sorted.begin(), sorted.end());
    int taken = 0;
    while (apacCounter >= 0 && apacCounter < kAPacSlots) {
      const int count = sorted[sorted.size() - 1 - taken];
      if (count == 0) break;
      ++taken;
      int loadNumber = 0;
      while (loadNumber < 255 && counters[loadNumber] != count) ++loadNumber;
      counters[loadNumber] = 0;
      apacTable[apacCounter] = static_cast<uint8_t>(loadNumber);
      for (VcNode* node = head_; node; node = node->next)
        node->data->AssignAPacNumber(*this, static_cast<uint8_t>(loadNumber), static_cast<uint8_t>(apacCounter));
      ++apacCounter;
    }
    for (VcNode* node = head_; node; node = node->next) node->data->ResolvePackageAddress(*this);
  }
  // To a fixed point. Every change shortens the code or moves a branch forward, so the passes
  // end; the bound only guards against a rule pair that keeps undoing each other.
  const size_t maxPasses = 4 * count_ + 16;
  for (size_t pass = 0; head_ && pass < maxPasses; ++pass) {
    bool changed = OptimizePass();
    changed = RemoveNoops() || changed;
    if (!changed) break;
  }
  if (head_ && !head_->data->IsJumpTarget() && head_->data->IsNoop()) Remove(head_);
}

bool VEKcolSeq::AnyNeedsFixup() const {
  for (VcNode* node = head_; node; node = node->next)
    if (node->data->UsesStringBuffer()) return true;
  return false;
}

bool VEKcolSeq::AnyMarked() const {
  for (VcNode* node = head_; node; node = node->next)
    if (node->data->IsLibraryCall()) return true;
  return false;
}

int VEKcolSeq::AssignAddresses() {
  if (laidOut_ || !head_) {
    laidOut_ = 1;
    return kFirstCodeOffset;
  }
  int address = kFirstCodeOffset;
  for (VcNode* node = head_; node; node = node->next) {
    VEKcolInstr* instr = node->data;
    instr->address = address;
    int size = instr->Size();
    if ((address % kCodeBlockSize) + size > kLastCodeEnd && !instr->IsEndOfTask()) {
      VEKcolInstr* jump = new VcBranchInstr(kOpJump, VcBranch(node, this));
      InsertBefore(node, jump);
      jump->address = address;
      address = (address & ~(kCodeBlockSize - 1)) + kCodeBlockSize + kFirstCodeOffset;
      instr->address = address;
      size = instr->Size();
    }
    address += size;
  }
  laidOut_ = 1;
  return address;
}

VersionRequirement VEKcolSeq::FirstSourcePos() const {
  VersionRequirement result;
  for (VcNode* node = head_; node; node = node->next) {
    const VersionRequirement r = node->data->GetVersionRequirement();
    if (r.version < result.version) continue;
    if (r.version == result.version && r.subVersion < result.subVersion) continue;
    result = r;
  }
  return result;
}

void VEKcolSeq::Emit(std::span<uint8_t> image) {
  AssignAddresses();
  unresolved_ = 0;
  for (VcNode* node = head_; node; node = node->next) {
    if (node->data->HoldsProvisionalOperand()) ++unresolved_;
    node->data->Emit(image);
  }
}

void VEKcolSeq::ForEachSlot23(VcStringTable& table) {
  for (VcNode* node = head_; node; node = node->next) node->data->EmitConstants(table);
}

void VEKcolSeq::ForEachSlot19(PackageBitmap& packages) const {
  for (VcNode* node = head_; node; node = node->next) node->data->MarkPackages(packages);
}

void VEKcolSeq::DeleteAll() {
  for (VcNode* node = head_; node; node = node->next) node->data->DropBranchOperands();
  for (VcNode* node = head_; node; node = node->next) {
    VEKcolInstr* instr = node->data;
    node->data = nullptr;
    delete instr;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  // The sequence starts again: its nodes go, and the next code is laid out afresh.
  nodes_.clear();
  laidOut_ = 0;
  unresolved_ = 0;
}

}  // namespace vek::vekl
