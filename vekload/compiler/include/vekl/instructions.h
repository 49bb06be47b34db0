// Instruction objects of a task's code: the base class with its virtual operations, the
// one-byte, two-byte and literal-byte instructions, and the jump table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vekl/instruction_set.h"

namespace vek::vekl {

class VEKcolInstr;
class VEKcolSeq;

/// The controller's real number.
using VEKfloat = float;

/// One node of an instruction sequence. Nodes stay valid while their sequence lives, also
/// after they are unlinked, so branch operands can name them.
struct VcNode {
  VcNode* next = nullptr;
  VcNode* prev = nullptr;
  VEKcolInstr* data = nullptr;
  uint32_t visitMark = 0;  ///< used while a branch chain is followed
  bool linked = false;
};

/// Use counters of the data packages, by load number.
using PackageCounters = std::array<int, 256>;
/// A set of data-package load numbers: bit n is bit n mod 32 of word n / 32.
using PackageBitmap = std::array<uint32_t, 8>;

/// The task's string-constant table, which decides where each constant text lies in the image.
class VcStringTable {
 public:
  virtual ~VcStringTable() = default;
  /// Enters `text`; `addressField` is the instruction's address field, which lies as a 16-bit
  /// little-endian word at `imageOffset` of the emitted image. The table sets both.
  virtual void AddStringConstant(const std::string& text, uint16_t* addressField, int imageOffset) = 0;
};

/// Writes bytes into the code image; bytes that would fall outside it are not written.
struct VcImageWriter {
  std::span<uint8_t> image;
  size_t position = 0;
  void Put(uint8_t byte) {
    if (position < image.size()) image[position] = byte;
    ++position;
  }
  void PutWord(uint16_t word) {
    Put(word & 0xFF);
    Put(word >> 8);
  }
};

/// An instruction of the sequence. Made with a reference count of 1, the sequence's.
class VEKcolInstr {
 public:
  VEKcolInstr() = default;
  VEKcolInstr(const VEKcolInstr&) = delete;
  VEKcolInstr& operator=(const VEKcolInstr&) = delete;
  virtual ~VEKcolInstr() = default;

  int refCount = 1;
  VcNode* node = nullptr;  ///< the node that holds this instruction
  int address = 0;         ///< code address, set by layout
  int jumpRefs = 0;        ///< branch operands and markers naming this node; above 0: a jump target

  void AddRef() { ++refCount; }
  /// Drops one reference; the last destroys the instruction.
  void Release();
  bool IsJumpTarget() const { return jumpRefs > 0; }

  /// One peephole step with the neighbours in `list`; true when something changed.
  virtual bool Optimize(VEKcolSeq& /*list*/) { return false; }
  virtual bool IsNoop() const { return false; }
  virtual bool IsJump() const { return false; }
  virtual bool IsEndOfTask() const { return false; }
  virtual bool GetByteConstant(uint8_t& /*value*/) const { return false; }
  virtual bool GetWordConstant(uint16_t& /*value*/) const { return false; }
  virtual bool IsBytePush() const { return false; }
  virtual bool IsLineMarker() const { return false; }
  virtual bool IsConditionalJump() const { return false; }
  virtual void InvertCondition() {}
  virtual bool IsDeadCodeRemovable() const { return jumpRefs == 0; }
  virtual bool IsIndirect() const { return false; }
  /// Replaces this instruction by a conditional jump on its operand; true when it did.
  virtual bool MakeConditionalJump(uint8_t /*opcode*/, VcNode* /*target*/, VEKcolSeq& /*list*/) { return false; }
  virtual bool IsSameAs(const VEKcolInstr& other) const;
  virtual bool UsesStringBuffer() const { return false; }
  virtual bool IsLibraryCall() const { return false; }
  virtual void CountPackageUses(PackageCounters& /*counters*/) const {}
  virtual void AssignAPacNumber(VEKcolSeq& /*list*/, uint8_t /*loadNumber*/, uint8_t /*apacSlot*/) {}
  virtual void ResolvePackageAddress(VEKcolSeq& /*list*/) {}
  virtual void MarkPackages(PackageBitmap& /*packages*/) const {}
  virtual int Size() const = 0;
  virtual void Emit(std::span<uint8_t> image) const = 0;
  virtual void EmitConstants(VcStringTable& /*table*/) {}
  virtual VersionRequirement GetVersionRequirement() const { return {}; }
  virtual VersionRequirement GetVersionLimit() const { return {0xFFFF, -1, 0}; }

  /// The target of an unconditional JUMP; null for every other instruction.
  virtual VcNode* JumpTarget() const { return nullptr; }
  /// Drops every branch operand (before the instruction is removed or destroyed).
  virtual void DropBranchOperands() {}
  /// Holds an operand still waiting for its package slot (it has no encoding).
  virtual bool HoldsProvisionalOperand() const { return false; }

 protected:
  /// This instruction was replaced in its node (or unlinked) during the current step.
  bool IsGone() const { return node == nullptr || node->data != this; }
  VEKcolInstr* Previous() const { return node && node->prev ? node->prev->data : nullptr; }
  VEKcolInstr* Next() const { return node && node->next ? node->next->data : nullptr; }
};

/// An instruction of one opcode byte; also the base of every instruction with operands.
class VcOneByteOpc : public VEKcolInstr {
 public:
  explicit VcOneByteOpc(uint8_t op) : opcode(op) {}
  uint8_t opcode;

  bool Optimize(VEKcolSeq& list) override;
  bool IsNoop() const override { return opcode == kOpNoop; }
  bool IsJump() const override { return opcode == kOpJump; }
  bool IsEndOfTask() const override { return opcode == kOpEndOfTask; }
  bool IsBytePush() const override { return opcode == kOpXPush; }
  bool IsLineMarker() const override { return opcode == kOpLineMarker; }
  bool IsConditionalJump() const override { return opcode == kOpJz || opcode == kOpJnz; }
  void InvertCondition() override;
  bool IsDeadCodeRemovable() const override;
  bool IsSameAs(const VEKcolInstr& other) const override;
  bool UsesStringBuffer() const override { return OneByteUsesStringBuffer(opcode); }
  bool IsLibraryCall() const override { return opcode == kOpCallLib; }
  int Size() const override { return 1; }
  void Emit(std::span<uint8_t> image) const override;
  VersionRequirement GetVersionRequirement() const override { return OneByteVersionRequirement(opcode); }
};

/// An opcode with its operand byte fixed when made: low byte opcode, high byte operand byte
/// (0xFE: the operand is on the stack).
class VcTwoByteOpc : public VEKcolInstr {
 public:
  explicit VcTwoByteOpc(uint16_t value) : opcode(value) {}
  uint16_t opcode;

  bool Optimize(VEKcolSeq& list) override;
  bool IsSameAs(const VEKcolInstr& other) const override;
  bool UsesStringBuffer() const override { return TwoByteUsesStringBuffer(opcode); }
  int Size() const override { return 2; }
  void Emit(std::span<uint8_t> image) const override;
  VersionRequirement GetVersionRequirement() const override { return TwoByteVersionRequirement(opcode); }
};

/// One literal byte given by the source.
class VcInlineOPC : public VEKcolInstr {
 public:
  explicit VcInlineOPC(uint8_t byte) : opcode(byte) {}
  uint8_t opcode;

  bool IsSameAs(const VEKcolInstr& other) const override;
  int Size() const override { return 1; }
  void Emit(std::span<uint8_t> image) const override;
};

/// A branch operand: the node of the target instruction and its list. It counts itself in the
/// target's `jumpRefs` while it names one.
class VcBranch {
 public:
  VcBranch() = default;
  VcBranch(VcNode* target, VEKcolSeq* list);
  VcBranch(const VcBranch& other);
  VcBranch& operator=(const VcBranch& other);
  ~VcBranch() { Drop(); }

  VcNode* target() const { return target_; }
  VEKcolSeq* list() const { return list_; }
  /// Names no target any more.
  void Drop();
  /// Names `node` instead.
  void Retarget(VcNode* node);
  /// Follows JUMPs and NOOPs from the target to the instruction that really runs; stops at a
  /// JUMP already visited. True when the target moved.
  bool FollowChain();
  /// The 16-bit code address of the target (0 when none).
  uint16_t TargetAddress() const;

  // As an operand kind of an instruction.
  static constexpr bool kIsBranch = true;
  int Size() const { return 2; }
  void Write(VcImageWriter& out) const { out.PutWord(TargetAddress()); }
  VersionRequirement Requirement() const { return {}; }

  friend bool operator==(const VcBranch& a, const VcBranch& b) { return a.target_ == b.target_ && a.list_ == b.list_; }

 private:
  VcNode* target_ = nullptr;
  VEKcolSeq* list_ = nullptr;
};

/// The jump table " SWITCH": up to 26 targets.
class VcSwitch : public VcOneByteOpc {
 public:
  static constexpr int kMaxTargets = 26;
  /// The first `count` (1 to 26; more are not taken) of `targets` become its targets.
  VcSwitch(VcNode* const* targets, int count, VEKcolSeq& list);

  uint8_t targetCount = 0;
  std::array<VcBranch, kMaxTargets> targets;

  bool Optimize(VEKcolSeq& list) override;
  bool IsDeadCodeRemovable() const override { return false; }
  bool IsIndirect() const override { return true; }
  bool IsSameAs(const VEKcolInstr& other) const override;
  int Size() const override { return 2 + 2 * targetCount; }
  void Emit(std::span<uint8_t> image) const override;
  void DropBranchOperands() override;
};

}  // namespace vek::vekl
