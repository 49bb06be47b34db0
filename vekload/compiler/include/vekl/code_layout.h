// A task's instruction sequence and the passes over it: package slots and optimisation, layout
// in 128-byte code blocks with inserted jumps, the version requirement and emission.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>

#include "vekl/instructions.h"

namespace vek::vekl {

/// Code image layout.
constexpr int kCodeBlockSize = 128;
constexpr int kFirstCodeOffset = 7;  ///< bytes 0 to 6 of every block carry no code
constexpr int kLastCodeEnd = 124;    ///< an instruction ends at this block offset at the latest

/// The data-package load numbers given the four APac slots.
using APacTable = std::array<uint8_t, 4>;
constexpr int kAPacSlots = 4;

/// The ordered list of a task's instructions. It holds one reference to each instruction;
/// branch operands name its nodes, which stay valid while the list lives.
class VEKcolSeq {
 public:
  VEKcolSeq() = default;
  VEKcolSeq(const VEKcolSeq&) = delete;
  VEKcolSeq& operator=(const VEKcolSeq&) = delete;
  ~VEKcolSeq();

  // ---- building
  /// Inserts `instr` before `position` (at the end when null) and answers its node, which is
  /// the position of the instruction and the label a branch operand can name.
  VcNode* InsertBefore(VcNode* position, VEKcolInstr* instr);
  VcNode* Append(VEKcolInstr* instr) { return InsertBefore(nullptr, instr); }
  VcNode* First() const { return head_; }
  VcNode* Last() const { return tail_; }
  size_t Count() const { return count_; }
  /// Unlinks `node` and releases its instruction.
  void Remove(VcNode* node);
  /// Puts `replacement` in the node of `instr`: it takes over the jump-target count, and `instr`
  /// is released.
  void Replace(VEKcolInstr* instr, VEKcolInstr* replacement);
  /// Removes what cannot run after the unconditional transfer in `node`; true when anything went.
  bool RemoveDeadCodeAfter(VcNode* node);

  // ---- the passes, in the order the task converter calls them
  /// APac slots for the most used data packages below 64 (while `apacCounter` is below 4),
  /// the other provisional operands resolved, then optimisation to a fixed point and removal
  /// of the NOOPs nothing jumps to.
  void NumberByFrequency(APacTable& apacTable, int& apacCounter);
  /// Some instruction uses the task's string buffer.
  bool AnyNeedsFixup() const;
  /// Some instruction calls a library (" CALL LIB").
  bool AnyMarked() const;
  /// Lays the code out in blocks, inserting JUMPs to the next block; answers the code size.
  /// A sequence already laid out, or an empty one, answers 7 and keeps its addresses.
  int AssignAddresses();
  /// The lowest controller version the whole code needs.
  VersionRequirement FirstSourcePos() const;
  /// Writes every instruction's bytes at its address (laying the code out first if needed).
  void Emit(std::span<uint8_t> image);
  /// Enters the string constants into the task's table.
  void ForEachSlot23(VcStringTable& table);
  /// Marks the load number of every data package a VPac operand names.
  void ForEachSlot19(PackageBitmap& packages) const;
  /// Destroys every instruction.
  void DeleteAll();

  bool laidOut() const { return laidOut_ != 0; }
  /// Instructions that reached emission with an operand still waiting for its package slot.
  int UnresolvedOperands() const { return unresolved_; }
  /// A fresh mark for following one branch chain.
  uint32_t NextVisitMark() { return ++visitMark_; }

 private:
  bool OptimizePass();
  bool RemoveNoops();

  std::deque<VcNode> nodes_;
  VcNode* head_ = nullptr;
  VcNode* tail_ = nullptr;
  size_t count_ = 0;
  uint8_t laidOut_ = 0;
  uint32_t visitMark_ = 0;
  int unresolved_ = 0;
};

}  // namespace vek::vekl
