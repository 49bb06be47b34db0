// Constant and variable symbols: the named values of the task and its variables in their six
// address kinds, each emitting its own pushes, stores and operand instructions.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "vekl/codegen.h"
#include "vekl/parse_tree.h"
#include "vekl/symbol_tables.h"
#include "vekl/templates.h"
#include "vekl/tokens.h"

namespace vek::vekl {

/// A named value of class T and type K, known when compiling; pushed as an immediate.
template <class T, int32_t K>
class CConstant : public CSymbol {
 public:
  // The signature is always without arguments and of type K. Since CScope refuses only an equal
  // name and signature, constants of different types can share a name and are told apart by the
  // type asked for.
  CConstant(std::string symbolName, T aValue) : CSymbol(std::move(symbolName), 0, K), value(std::move(aValue)) {}
  T value;
  bool IsConstant(CParseBase*) const override { return true; }
  bool NeedsCode(CParseBase*) const override { return false; }
  // Only the exact type code matches, with no allowance for convertible types. The value accessors
  // below do not convert either, so a caller asks IsType first and then the accessor of that type.
  bool IsType(int32_t t) const override { return t == K; }
  bool BoolValue(CParseBase*) const override {
    // The test must be `if constexpr`: the unmatched branch is discarded, so a text constant still
    // compiles although its value cannot be returned as a bool. With any other K the answer is
    // false, which a caller cannot tell from a real false. The accessors below work the same way.
    if constexpr (K == kTypeL)
      return value;
    else
      return false;
  }
  uint8_t ByteValue(CParseBase*) const override {
    if constexpr (K == kTypeX)
      return value;
    else
      return 0;
  }
  uint8_t PackageNumber(CParseBase*) const override {
    if constexpr (K == kTypePackageNumber)
      return value;
    else
      return 0;
  }
  int16_t ShortValue(CParseBase*) const override {
    if constexpr (K == kTypeI)
      return value;
    else
      return 0;
  }
  float FloatValue(CParseBase*) const override {
    if constexpr (K == kTypeR)
      return value;
    else
      return 0;
  }
  std::string StringValue(CParseBase*) const override {
    if constexpr (K == kTypeS)
      return value;
    else
      return {};
  }
  // The immediate is chosen by K: a text goes in with zero flags, kTypeR through the four-byte
  // push and kTypeI through the two-byte push. Every remaining K takes the one-byte push with an
  // immediate of T itself, so a new type that needs another width must get its own branch here.
  VcNode* EmitPush(CCodeGenContext&, VEKcolSeq& sequence, VcNode* position, CParseBase*) const override {
    if constexpr (K == kTypeS)
      return Insert(sequence, position, new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {value, 0, 0}));
    else if constexpr (K == kTypeR)
      return Insert(sequence, position, new Vc1pInstr<VcImmed<VEKfloat>>(kOpPush4b, {value}));
    else if constexpr (K == kTypeI)
      return Insert(sequence, position, new Vc1pInstr<VcImmed<short>>(kOpPush2b, {value}));
    else
      return Insert(sequence, position, new Vc1pInstr<VcImmed<T>>(kOpPush1b, {value}));
  }
  // Differs from EmitPush only in carrying the caller's flags in the immediate. A constant that is
  // not a text inserts nothing and answers null.
  VcNode* EmitStringPush(CCodeGenContext&, VEKcolSeq& sequence, VcNode* position, CParseBase*,
                         uint8_t flags) const override {
    if constexpr (K == kTypeS)
      return Insert(sequence, position, new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {value, flags, 0}));
    else
      return nullptr;
  }
};

/// A package name known without a number; `flag` is set when it is declared again.
class CAPacNameWeak : public CConstant<bool, kTypeWeakPackageName> {
 public:
  // The value is a fixed false that carries no information; what identifies the symbol is its name
  // and its type code.
  explicit CAPacNameWeak(std::string symbolName) : CConstant(std::move(symbolName), false) {}
  uint8_t flag = 0;
};

/// What every variable symbol adds: the operand class of its address (0 to 9: local, APac,
/// VPac, VAPac, QPac, each scalar then array; texts 0) and its address fields.
class CVarSymbolBase : public CSymbol {
 public:
  using CSymbol::CSymbol;
  // Even classes are scalars and odd ones arrays. Texts answer 0 like a local scalar, so the type
  // has to be checked before the class is relied on.
  virtual int OperandClass() const = 0;
  /// The address's first field (cell, slot, package or text number) and second (cell).
  virtual void AddressFields(uint8_t& first, uint32_t& second) const = 0;
};

namespace detail {
// Declared without a body, so an address kind that has no specialization below stops the build
// instead of getting a wrong class. Each kBase is even, which leaves the next odd number for the
// array form.
template <class Addr>
struct AddressClass;
template <int A>
struct AddressClass<VcLocAddr<A>> {
  static constexpr int kBase = 0;
};
template <int A>
struct AddressClass<VcAPacAddr<A>> {
  static constexpr int kBase = 2;
};
template <int A>
struct AddressClass<VcVPacAddr<A>> {
  static constexpr int kBase = 4;
};
template <int A>
struct AddressClass<VcVAPacAddr<A>> {
  static constexpr int kBase = 6;
};
template <int A>
struct AddressClass<VcQPacAddr<A>> {
  static constexpr int kBase = 8;
};
template <int A>
struct AddressClass<VcTextAddr<A>> {
  static constexpr int kBase = 0;
};

/// Calls `f` with the address of operand class `c` made from the fields; nothing for others.
template <class F>
bool WithOperandOfClass(int c, uint8_t first, uint32_t second, F&& f) {
  // The package classes 2, 3, 8 and 9 are built with only the low byte of the cell, while 4 to 7
  // receive all 32 bits. Classes 0 and 1 ignore the second field, because a local's cell travels
  // in the first.
  const auto small = static_cast<uint8_t>(second);
  switch (c) {
    case 0: f(VcLocAddr<0>{first}); return true;
    case 1: f(VcLocAddr<1>{first}); return true;
    case 2: f(VcAPacAddr<0>{first, small}); return true;
    case 3: f(VcAPacAddr<1>{first, small}); return true;
    case 4: f(VcVPacAddr<0>{first, second}); return true;
    case 5: f(VcVPacAddr<1>{first, second}); return true;
    case 6: f(VcVAPacAddr<0>{first, second}); return true;
    case 7: f(VcVAPacAddr<1>{first, second}); return true;
    case 8: f(VcQPacAddr<0>{first, small}); return true;
    case 9: f(VcQPacAddr<1>{first, small}); return true;
    default: return false;
  }
}
}  // namespace detail

/// A variable of type T (1 to 5) at an address of kind Addr; an indirect address kind makes
/// an array, addressed through its element 0 with the index on the stack.
template <class Addr, int32_t T>
class CVarSymbol final : public CVarSymbolBase {
 public:
  static constexpr bool kArray = IsIndirectKind<Addr>();
  static constexpr bool kText = IsTextKind<Addr>();
  static_assert(kText == (T == kTypeS), "texts are the only string variables");

  // An array has hasArgs 1 and a scalar 0, so a scalar and an array of one name and type have
  // different signatures and can stand in the same chain.
  CVarSymbol(std::string symbolName, Addr anAddress)
      : CVarSymbolBase(std::move(symbolName), kArray ? 1 : 0, T), address(anAddress) {}
  Addr address;

  bool IsVariable() const override { return true; }
  /// Reading a variable is code, scalar or array: a comparison keeps its operands in order.
  bool NeedsCode(CParseBase*) const override { return true; }
  bool IsType(int32_t t) const override { return t == T; }
  // For example, an array at a VcVPacAddr has base 4 plus 1, giving class 5. A text stays at 0
  // even when it is an array.
  int OperandClass() const override { return detail::AddressClass<Addr>::kBase + (kText ? 0 : kArray ? 1 : 0); }
  void AddressFields(uint8_t& first, uint32_t& second) const override {
    // The address kind is recognized by the members it has, and the first match wins. The pair
    // written here must fit what WithOperandOfClass reads back for the same class; change the two
    // together.
    if constexpr (requires { address.textNumber; }) {
      first = address.textNumber;
      second = 0;
    } else if constexpr (requires { address.slot; }) {
      first = address.slot;
      second = address.cell;
    } else if constexpr (requires { address.loadNumber; }) {
      first = address.loadNumber;
      second = address.cell;
    } else {
      first = address.cell;
      second = 0;
    }
  }

  // For numeric variables the type code is itself the store opcode, and EmitPush adds 4 for the
  // load: type 2 stores with opcode 2 and loads with 6. The instruction is only created here; the
  // caller inserts it after the index code.
  VEKcolInstr* MakePop() const override {
    return new Vc1pInstr<Addr>(kText ? kOpStringPop : static_cast<uint8_t>(T), address);
  }
  VEKcolInstr* MakeStringPop(uint8_t flags) const override {
    if constexpr (kText)
      return new Vc1pInstr<Addr>(kOpStringPop, WithFlags(flags));
    else
      return nullptr;
  }
  // Both insertions go before the same position, so the index code ends up ahead of the push and
  // its byte is on the stack when the push runs. A scalar ignores `index`.
  VcNode* EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index) const override {
    if constexpr (kArray) EmitIndexAsByte(context, sequence, position, index);
    return Insert(sequence, position,
                  new Vc1pInstr<Addr>(kText ? uint8_t{kOpStringPush} : static_cast<uint8_t>(T + 4), address));
  }
  VcNode* EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index,
                         uint8_t flags) const override {
    if constexpr (kText) {
      if constexpr (kArray) EmitIndexAsByte(context, sequence, position, index);
      return Insert(sequence, position, new Vc1pInstr<Addr>(kOpStringPush, WithFlags(flags)));
    } else {
      return nullptr;
    }
  }
  VcNode* EmitInstr(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index,
                    uint8_t opcode) const override {
    if constexpr (kArray) EmitIndexAsIs(context, sequence, position, index);
    return Insert(sequence, position, new Vc1pInstr<Addr>(opcode, address));
  }
  // Unlike EmitInstr, which leaves the index in its own type, this is for opcodes that expect a
  // byte index on the stack.
  VcNode* EmitInstrByteIndex(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index,
                             uint8_t opcode) const override {
    if constexpr (kArray) EmitIndexAsByte(context, sequence, position, index);
    return Insert(sequence, position, new Vc1pInstr<Addr>(opcode, address));
  }
  VcNode* EmitTwoOperandInstr(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, const CSymbol& other,
                              CParseBase* ownIndex, CParseBase* otherIndex, uint8_t opcode) const override {
    // A constant or any other symbol that is not a variable fails the cast and yields null. Both
    // refusals come before the first insertion, so the sequence is unchanged and the caller can
    // choose another form. Without the type test a text, being class 0, would be encoded as a
    // local scalar.
    const auto* o = dynamic_cast<const CVarSymbolBase*>(&other);
    // No instruction takes a text as its second operand.
    if (!o || o->type == kTypeS) return nullptr;
    if constexpr (kArray) EmitIndexAsByte(context, sequence, position, ownIndex);
    const int c = o->OperandClass();
    if (c < 0 || c > 9) return nullptr;
    // An odd class is an array. Its index is emitted after this variable's own, so with two arrays
    // the second operand's index lies on top of the stack.
    if (c % 2 == 1) EmitIndexAsByte(context, sequence, position, otherIndex);
    uint8_t first = 0;
    uint32_t second = 0;
    o->AddressFields(first, second);
    VcNode* node = nullptr;
    // `other` is known only through its base class, so its address type is rebuilt from the class
    // number and the two fields. The generic lambda is compiled once for each of the ten address
    // types: a local scalar with a class 5 operand gives Vc2pInstr<VcLocAddr<0>, VcVPacAddr<1>>.
    detail::WithOperandOfClass(c, first, second, [&](const auto& k) {
      node = Insert(sequence, position, new Vc2pInstr<Addr, std::decay_t<decltype(k)>>(opcode, address, k));
    });
    return node;
  }
  VcNode* EmitBranchInstr(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index,
                          uint8_t opcode, VcNode* target) const override {
    if constexpr (kArray) EmitIndexAsIs(context, sequence, position, index);
    // The branch operand is given the sequence as well as the target node, so `target` should
    // belong to the sequence that receives the instruction.
    return Insert(sequence, position, new Vc2pInstr<Addr, VcBranch>(opcode, address, VcBranch(target, &sequence)));
  }
  VcNode* EmitTextNumber(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                         CParseBase* index) const override {
    if constexpr (kText) {
      if constexpr (kArray) EmitIndexAsIs(context, sequence, position, index);
      // For a scalar text this number is the whole result. For an array it is the number of
      // element 0, and the addition that follows joins it with the index already pushed: first
      // number 10 and index 3 give 13. The node answered is then that of the addition, the last
      // one inserted.
      VcNode* node = Insert(sequence, position, new Vc1pInstr<VcImmed<uint8_t>>(kOpPush1b, {address.textNumber}));
      if constexpr (kArray) node = Insert(sequence, position, new VcOneByteOpc(kOpXPlus));
      return node;
    } else {
      return nullptr;
    }
  }

 private:
  static constexpr uint8_t kOpStringPop = 0x5C;
  // Works on a copy, so flags wanted for one instruction do not stay in the symbol and reach later
  // ones. Flags are only added; those already in the address remain set.
  Addr WithFlags(uint8_t flags) const {
    Addr a = address;
    if constexpr (kText) a.flags = static_cast<uint8_t>(a.flags | flags);
    return a;
  }
  // A null index emits nothing, so an array instruction would then use whatever is already on the
  // stack.
  static void EmitIndexAsIs(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index) {
    if (index) index->Emit(context, sequence, position);
  }
};

// The converter's factories of local and attached-package variables; the local ones take the
// low byte of the cell.
CSymbol* NewLocVarSymbol1(const std::string& name, int32_t cell);
// Keep cells within 0 to 255: only the low byte is used, so cell 300 would address cell 44.
CSymbol* NewLocVarSymbol(const std::string& name, int32_t cell);
CSymbol* NewLocVarSymbol3(const std::string& name, int32_t cell);
CSymbol* NewLocVarSymbol4(const std::string& name, int32_t cell);
CSymbol* NewLocVarSymbol5(const std::string& name, int32_t cell);
CSymbol* NewLocVarSymbol6(const std::string& name, int32_t cell);
CSymbol* NewLocVarSymbol7(const std::string& name, int32_t cell);
CSymbol* NewLocVarSymbol8(const std::string& name, int32_t cell);
// Package and cell are already bytes here, so a wider number is cut at the call, before the
// factory sees it.
CSymbol* NewAPacVarSymbol(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol2(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol3(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol4(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol5(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol6(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol7(const std::string& name, uint8_t apac, uint8_t cell);
CSymbol* NewAPacVarSymbol8(const std::string& name, uint8_t apac, uint8_t cell);

/// A local variable of `type` (1 to 4), array or scalar: the factory the local's declaration picks.
CSymbol* NewLocalVariable(const std::string& name, int32_t type, bool array, int32_t cell);

}  // namespace vek::vekl
