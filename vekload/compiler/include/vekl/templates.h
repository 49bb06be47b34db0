// Instructions with one or two operands: class templates over the operand kinds that combine
// the kinds' encodings with the opcode rules of the one-byte instruction.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vekl/code_layout.h"
#include "vekl/instructions.h"
#include "vekl/operands.h"

namespace vek::vekl {

// Pairs an opcode byte with one or two typed operands and lets the operand kinds decide at compile
// time which rules apply. The kind is part of the instruction's type, so a pass that changes a
// kind cannot edit in place; it builds a new instruction and gives it to the list's Replace.
// Provisional operands get slots through AssignAPacNumber first, because ResolvePackageAddress
// then converts every one that is left. Size, Emit and EmitConstants rely on one layout: the
// opcode, then the operands in order.
template <class K1, class K2>
class Vc2pInstr;

namespace detail {

/// A VAPac operand of package `loadNumber` and a cell below 60 becomes an APac operand of `slot`;
/// `f` is called with the operand to use.
template <class K, class F>
void WithAPacSlot(const K& k, uint8_t loadNumber, uint8_t slot, bool& changed, F&& f) {
  if constexpr (IsProvisionalKind<K>()) {
    // With package 12 and slot 3, cell 59 becomes {3, 59}, while cell 60 falls through to the
    // unchanged operand. The bound also keeps larger cells away from the narrowing cast.
    if (k.loadNumber == loadNumber && k.cell < 60) {
      // Set before f runs, because the callbacks read this flag by reference to decide whether to
      // replace. It is never cleared here, so a change to a first operand is still seen while the
      // second is handled.
      changed = true;
      f(VcAPacAddr < IsIndirectKind<K>() ? 1 : 0 > {slot, static_cast<uint8_t>(k.cell)});
      return;
    }
  }
  f(k);
}

/// A VAPac operand left without a slot becomes a QPac operand (load number 192 and above, cell
/// below 60) or a VPac operand.
template <class K, class F>
void WithPackageResolved(const K& k, bool& changed, F&& f) {
  if constexpr (IsProvisionalKind<K>()) {
    changed = true;
    constexpr int A = IsIndirectKind<K>() ? 1 : 0;
    // Package 200 with cell 12 gives a QPac operand; package 200 with cell 60 and package 100 with
    // cell 12 both give VPac operands.
    if (k.loadNumber >= 192 && k.cell < 60)
      f(VcQPacAddr<A>{k.loadNumber, static_cast<uint8_t>(k.cell)});
    else
      f(VcVPacAddr<A>{k.loadNumber, k.cell});
    return;
  }
  f(k);
}

template <class K>
void CountUses(const K& k, PackageCounters& counters) {
  // Counts operands, not instructions: two provisional operands of the same package add two.
  if constexpr (IsProvisionalKind<K>()) ++counters[k.loadNumber];
}

template <class K>
void Mark(const K& k, PackageBitmap& packages) {
  // One bit per package in 32-bit words: package 200 is bit 8 of word 6.
  if constexpr (IsVPacKind<K>()) packages[k.loadNumber / 32] |= 1u << (k.loadNumber % 32);
}

template <class K>
bool Follow(K& k) {
  if constexpr (IsBranchKind<K>())
    return k.FollowChain();
  else
    return false;
}

template <class K>
void Drop(K& k) {
  if constexpr (IsBranchKind<K>()) k.Drop();
}

/// The branch rules of " JUMP", " JZ" and " JNZ".
bool OptimizeBranch(VcOneByteOpc& instr, VcBranch& branch, VEKcolSeq& list);
/// A constant push followed by a push of the same constant: the second becomes a DUP.
bool OptimizeDuplicateConstant(VcOneByteOpc& instr, uint16_t value, bool word, VEKcolSeq& list);

}  // namespace detail

/// An instruction with one operand of kind K.
template <class K>
class Vc1pInstr : public VcOneByteOpc {
 public:
  Vc1pInstr(uint8_t op, K k) : VcOneByteOpc(op), operand(std::move(k)) {}
  K operand;

  bool Optimize(VEKcolSeq& list) override {
    // The rules below receive the list and may take this instruction out of it, yet members are
    // still read afterwards. The extra reference keeps the object alive until Release, after which
    // only the local result is used.
    AddRef();
    bool changed = VcOneByteOpc::Optimize(list);
    // Follow stands left of the || so that it runs even when an earlier rule has already changed
    // something.
    if (!IsGone()) changed = detail::Follow(operand) || changed;
    if constexpr (IsBranchKind<K>()) {
      // Branch rules wait for a pass in which nothing else changed, so they work on a target whose
      // chain has already been followed.
      if (!changed && !IsGone()) changed = detail::OptimizeBranch(*this, operand, list);
    }
    if constexpr (std::is_same_v<K, VcImmed<uint8_t>> || std::is_same_v<K, VcImmed<bool>>) {
      // The opcode is tested as well because the operand kind alone does not make the instruction
      // a push.
      if (!IsGone() && opcode == kOpPush1b)
        changed = detail::OptimizeDuplicateConstant(*this, static_cast<uint8_t>(operand.value), false, list) || changed;
    }
    if constexpr (std::is_same_v<K, VcImmed<short>>) {
      if (!IsGone() && opcode == kOpPush2b)
        changed = detail::OptimizeDuplicateConstant(*this, static_cast<uint16_t>(operand.value), true, list) || changed;
    }
    Release();
    return changed;
  }

  bool GetByteConstant(uint8_t& value) const override {
    if constexpr (std::is_same_v<K, VcImmed<uint8_t>> || std::is_same_v<K, VcImmed<bool>>) {
      // On a false answer the caller's value is left untouched.
      if (opcode != kOpPush1b) return false;
      value = static_cast<uint8_t>(operand.value);
      return true;
    } else {
      return false;
    }
  }
  bool GetWordConstant(uint16_t& value) const override {
    if constexpr (std::is_same_v<K, VcImmed<short>>) {
      if (opcode != kOpPush2b) return false;
      value = static_cast<uint16_t>(operand.value);
      return true;
    } else {
      return false;
    }
  }
  bool IsDeadCodeRemovable() const override { return IsBranchKind<K>() ? false : VcOneByteOpc::IsDeadCodeRemovable(); }
  bool IsIndirect() const override { return IsIndirectKind<K>(); }
  bool MakeConditionalJump(uint8_t op, VcNode* target, VEKcolSeq& list) override {
    // The operand is copied into the new instruction before Replace is called, and nothing touches
    // this object afterwards.
    list.Replace(this, new Vc2pInstr<K, VcBranch>(op, operand, VcBranch(target, &list)));
    return true;
  }
  bool IsSameAs(const VEKcolInstr& other) const override {
    // The exact type match is what makes the static_cast valid. Line markers never compare equal,
    // not even to themselves.
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const Vc1pInstr&>(other);
    return o.opcode == opcode && opcode != kOpLineMarker && o.operand == operand;
  }
  bool UsesStringBuffer() const override { return IsTextKind<K>() || VcOneByteOpc::UsesStringBuffer(); }
  void CountPackageUses(PackageCounters& counters) const override { detail::CountUses(operand, counters); }
  void AssignAPacNumber(VEKcolSeq& list, uint8_t loadNumber, uint8_t apacSlot) override {
    if constexpr (IsProvisionalKind<K>()) {
      bool changed = false;
      // The lambda is compiled for both the slot kind and the original kind; the flag keeps an
      // unmatched operand from causing a pointless replacement.
      detail::WithAPacSlot(operand, loadNumber, apacSlot, changed, [&](const auto& k) {
        if (changed) list.Replace(this, new Vc1pInstr<std::decay_t<decltype(k)>>(opcode, k));
      });
    }
  }
  void ResolvePackageAddress(VEKcolSeq& list) override {
    if constexpr (IsProvisionalKind<K>()) {
      bool changed = false;
      detail::WithPackageResolved(operand, changed, [&](const auto& k) {
        if (changed) list.Replace(this, new Vc1pInstr<std::decay_t<decltype(k)>>(opcode, k));
      });
    }
  }
  void MarkPackages(PackageBitmap& packages) const override { detail::Mark(operand, packages); }
  int Size() const override { return 1 + operand.Size(); }
  void Emit(std::span<uint8_t> image) const override {
    // The address must have been assigned before this, since writing starts there.
    VcImageWriter out{image, static_cast<size_t>(address)};
    out.Put(opcode);
    operand.Write(out);
  }
  void EmitConstants(VcStringTable& table) override {
    // The table receives a pointer into this object, plus a position two bytes past its start: an
    // instruction at 100 passes 102.
    if constexpr (std::is_same_v<K, VcImmed<COemStr>>)
      table.AddStringConstant(operand.value, &operand.address, address + 2);
  }
  VersionRequirement GetVersionRequirement() const override {
    return GreaterRequirement(VcOneByteOpc::GetVersionRequirement(), operand.Requirement());
  }
  VcNode* JumpTarget() const override {
    // Only the plain jump reports a target; other opcodes with a branch operand give nullptr.
    if constexpr (IsBranchKind<K>())
      return opcode == kOpJump ? operand.target() : nullptr;
    else
      return nullptr;
  }
  void DropBranchOperands() override { detail::Drop(operand); }
  bool HoldsProvisionalOperand() const override { return IsProvisionalKind<K>(); }
};

/// An instruction with two operands, K1 written first.
template <class K1, class K2>
class Vc2pInstr : public VcOneByteOpc {
 public:
  Vc2pInstr(uint8_t op, K1 a, K2 b) : VcOneByteOpc(op), first(std::move(a)), second(std::move(b)) {}
  K1 first;
  K2 second;

  bool Optimize(VEKcolSeq& list) override {
    AddRef();
    bool changed = VcOneByteOpc::Optimize(list);
    if (!IsGone()) {
      // Both operands are followed, whatever the first one answers.
      changed = detail::Follow(first) || changed;
      changed = detail::Follow(second) || changed;
    }
    Release();
    return changed;
  }
  bool IsDeadCodeRemovable() const override {
    return (IsBranchKind<K1>() || IsBranchKind<K2>()) ? false : VcOneByteOpc::IsDeadCodeRemovable();
  }
  bool IsIndirect() const override { return IsIndirectKind<K1>() || IsIndirectKind<K2>(); }
  bool IsSameAs(const VEKcolInstr& other) const override {
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const Vc2pInstr&>(other);
    return o.opcode == opcode && opcode != kOpLineMarker && o.first == first && o.second == second;
  }
  bool UsesStringBuffer() const override { return IsTextKind<K1>() || VcOneByteOpc::UsesStringBuffer(); }
  void CountPackageUses(PackageCounters& counters) const override {
    detail::CountUses(first, counters);
    detail::CountUses(second, counters);
  }
  void AssignAPacNumber(VEKcolSeq& list, uint8_t loadNumber, uint8_t apacSlot) override {
    if constexpr (IsProvisionalKind<K1>() || IsProvisionalKind<K2>()) {
      bool changed = false;
      // The calls are nested so that both final kinds are known before the single Replace. If only
      // the first operand matches, the second is copied unchanged into the new instruction.
      detail::WithAPacSlot(first, loadNumber, apacSlot, changed, [&](const auto& a) {
        detail::WithAPacSlot(second, loadNumber, apacSlot, changed, [&](const auto& b) {
          if (changed)
            list.Replace(this, new Vc2pInstr<std::decay_t<decltype(a)>, std::decay_t<decltype(b)>>(opcode, a, b));
        });
      });
    }
  }
  void ResolvePackageAddress(VEKcolSeq& list) override {
    if constexpr (IsProvisionalKind<K1>() || IsProvisionalKind<K2>()) {
      bool changed = false;
      detail::WithPackageResolved(first, changed, [&](const auto& a) {
        // One provisional operand is enough to set the flag; a partner of another kind is carried
        // over as it is.
        detail::WithPackageResolved(second, changed, [&](const auto& b) {
          if (changed)
            list.Replace(this, new Vc2pInstr<std::decay_t<decltype(a)>, std::decay_t<decltype(b)>>(opcode, a, b));
        });
      });
    }
  }
  void MarkPackages(PackageBitmap& packages) const override {
    detail::Mark(first, packages);
    detail::Mark(second, packages);
  }
  // Must equal the number of bytes Emit writes, or the addresses of later instructions would not
  // fit the image.
  int Size() const override { return 1 + first.Size() + second.Size(); }
  void Emit(std::span<uint8_t> image) const override {
    VcImageWriter out{image, static_cast<size_t>(address)};
    out.Put(opcode);
    first.Write(out);
    second.Write(out);
  }
  void EmitConstants(VcStringTable& table) override {
    if constexpr (std::is_same_v<K1, VcImmed<COemStr>>)
      table.AddStringConstant(first.value, &first.address, address + 2);
  }
  VersionRequirement GetVersionRequirement() const override {
    if constexpr (std::is_same_v<K1, VcImmed<uint8_t>> && std::is_same_v<K2, VcImmed<uint8_t>>) {
      VersionRequirement special;
      // A listed operand pair replaces the general requirement instead of being merged with it.
      // The second operand is looked up first: (1, 5) gives 0x0204 with message 10127, while (5,
      // 0) is decided by the first and gives 0x0201 with 10129. An unlisted pair such as (9, 0)
      // falls through to the general rule.
      if (opcode == kOpRwExec && RwExecVersionRequirement(first.value, second.value, special)) return special;
    }
    return GreaterRequirement(GreaterRequirement(VcOneByteOpc::GetVersionRequirement(), first.Requirement()),
                              second.Requirement());
  }
  void DropBranchOperands() override {
    // Does nothing for an operand that is not a branch, so both can be passed without a check.
    detail::Drop(first);
    detail::Drop(second);
  }
  bool HoldsProvisionalOperand() const override { return IsProvisionalKind<K1>() || IsProvisionalKind<K2>(); }
};

/// " JUMP" and the other instructions with a code address.
using VcBranchInstr = Vc1pInstr<VcBranch>;

}  // namespace vek::vekl
