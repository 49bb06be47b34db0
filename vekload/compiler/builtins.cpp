// The built-in symbols of a task's global scope: how they are made, how a call of a built-in
// function is checked and emitted, and the emitters of the built-in statements by code.
#include "vekl/builtins.h"

#include <bit>
#include <cmath>

#include "vekl/codegen.h"
#include "vekl/parse_tree.h"
#include "vekl/symbols.h"
#include "vekl/templates.h"

namespace vek::vekl {

namespace {

// Turns entries of fixed tables into symbols, and uses of those symbols into stack instructions.
// InitBuiltIns fills the built-in map; each function or statement symbol keeps a code, an argument
// count and declared types, and its emit method picks the instruction by that code. New
// instructions go in before a given position, so what is inserted first runs first. Library
// symbols read their parameter types from a signature string instead and share one call sequence.
// A refused use is reported through the context by message number, and the function emitters then
// answer null.
constexpr int32_t kCodeComS = 0x43, kCodeEdgeS = 0x5D;

/// Whether the arguments fit a list of declared types exactly; a string argument met while the
/// right operand of a concatenation is emitted reports 10522 when `concatenation` asks for it.
bool ArgumentsFit(CCodeGenContext& context, CParseBase* args, int32_t count, const std::array<int32_t, 3>& types,
                  bool concatenation) {
  // With no declared parameters the argument list itself must be absent.
  if (count <= 0) return args == nullptr;
  bool fits = true;
  for (int32_t i = 0; i < count && i < 3; ++i) {
    CPopttypedfuncarg* arg = ArgumentAt(args, i);
    if (!arg) return false;
    // Only string parameters can raise 10522, and the report does not make the fit fail: the
    // result still depends on the types alone.
    if (types[static_cast<size_t>(i)] == kTypeS && concatenation && context.stringConcatenation)
      ReportAt(context, 10522);
    // A misfit does not end the loop, so later string arguments still get their 10522 report.
    if (!arg->IsType(context, types[static_cast<size_t>(i)])) fits = false;
  }
  // The argument just past the declared ones must be missing; this is what rejects a call with too
  // many arguments.
  return fits && ArgumentAt(args, count) == nullptr;
}

/// The last node inserted before `position` since `mark` was taken, null when none.
VcNode* LastSince(const VEKcolSeq& sequence, VcNode* mark, VcNode* position) {
  // Works because emitters insert directly before `position`: if the node in front of it is still
  // the mark, nothing was added.
  VcNode* last = NodeBefore(sequence, position);
  return last == mark ? nullptr : last;
}

}  // namespace

// ---- functions

bool CBuiltInFuncSymbol::CheckArguments(CCodeGenContext& context, CParseBase* args) const {
  // Passes false, so that a mere check does not report 10522; EmitPush repeats the check with that
  // report enabled.
  return ArgumentsFit(context, args, argCount, argTypes, false);
}

// Only the ValidVariable code is constant: its answer depends on what kind of argument was
// written, not on a value at run time.
bool CBuiltInFuncSymbol::IsConstant(CParseBase*) const { return code == 0x60; }

// Answers false for every other code and for a missing argument, so a caller must ask IsConstant
// first to tell "false" from "not constant".
bool CBuiltInFuncSymbol::BoolValueIn(CCodeGenContext& context, CParseBase* args) const {
  CPopttypedfuncarg* arg = ArgumentAt(args, 0);
  return code == 0x60 && arg && arg->IsVariableOfType(context, kTypeNone);
}

// Checks the arguments, then emits by code; the switch cases may use the arguments without null
// tests because the check has proved them present. The two codes named at the top are exempt from
// the 10522 check: they work on the string variable itself rather than on a pushed string.
VcNode* CBuiltInFuncSymbol::EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                     CParseBase* args) const {
  if (!ArgumentsFit(context, args, argCount, argTypes, code != kCodeComS && code != kCodeEdgeS)) {
    ReportAt(context, 10048);
    return nullptr;
  }
  // Must be taken before anything is emitted, since the return value is found by comparing with it
  // at the end.
  VcNode* mark = NodeBefore(sequence, position);
  CPopttypedfuncarg* first = ArgumentAt(args, 0);
  // Pushes the arguments first to last, each in its declared type, so the last one ends on top of
  // the stack.
  auto emitArguments = [&] {
    for (int32_t i = 0; i < argCount; ++i)
      ArgumentAt(args, i)->EmitArgument(context, sequence, position, argTypes[static_cast<size_t>(i)]);
  };
  switch (code) {
    case 0x4B:  // CvL to X: the logic value is the byte
      first->EmitArgument(context, sequence, position, kTypeL);
      break;
    // The single argument must be written as a comparison; the function code only decides in which
    // type its two sides are compared, for example 0x3A compares them as R.
    case 0x38:
    case 0x39:
    case 0x3A:
    case 0x3C: {
      CPrelation* comparison = first->AsComparison();
      if (!comparison) {
        ReportAt(context, 10026);
        return nullptr;
      }
      const int32_t as = code == 0x38 ? kTypeI : code == 0x39 ? kTypeX : code == 0x3A ? kTypeR : kTypeS;
      comparison->EmitCompare(context, sequence, position, as);
      break;
    }
    // Here the comparison is the second argument and the tolerance the first, which must have an
    // expression of its own.
    case 0x3B: {
      CPrelation* comparison = ArgumentAt(args, 1)->AsComparison();
      if (!comparison || !first->expr) {
        ReportAt(context, 10031);
        return nullptr;
      }
      comparison->EmitToleranceCompare(context, sequence, position, *first->expr.get());
      break;
    }
    // These functions need the variable, not its value, so the argument becomes the operand of the
    // instruction and nothing is pushed beforehand. The opcode sits in the table at the code less
    // kFirstFunctionCode.
    case 0x3F:
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
      if (!first->IsVariableOfType(context, argTypes[0])) {
        ReportAt(context, 10529, {{"@func", name}});
        return nullptr;
      }
      first->EmitArgumentOperand(context, sequence, position, argTypes[0],
                                 kFunctionInstructions[static_cast<size_t>(code - kFirstFunctionCode)].opcode);
      break;
    case 0x5F: {  // FF: the set and reset inputs, then LFF on the flip-flop's variable
      VcNode* flipFlop = first->EmitArgumentOperand(context, sequence, position, kTypeL, 0x75);
      if (!flipFlop) return nullptr;
      // Both inputs are inserted before the flip-flop instruction, not before `position`, so they
      // run ahead of it although it was created first. It therefore stays the last node, which is
      // the one answered.
      ArgumentAt(args, 1)->EmitArgument(context, sequence, flipFlop, kTypeL);
      ArgumentAt(args, 2)->EmitArgument(context, sequence, flipFlop, kTypeL);
      break;
    }
    case 0x61:  // InOut$
      // The byte goes on the stack before the string, and the wait must follow the exec
      // instruction that starts the exchange.
      first->EmitArgument(context, sequence, position, kTypeX);
      ArgumentAt(args, 1)->EmitArgument(context, sequence, position, kTypeS);
      InsertRwExec(sequence, position, 1, 0x70);
      InsertOp(sequence, position, kOpRwWait);
      break;
    case 0x60:  // ValidVariable: known when compiling, no code for the argument
      Insert(sequence, position, new Vc1pInstr<VcImmed<bool>>(kOpPush1b, {BoolValueIn(context, args)}));
      break;
    default: {
      // The range test guards the table index; a code outside it, or one with no instruction form,
      // emits nothing and so yields null.
      if (code < kFirstFunctionCode || code >= kFirstFunctionCode + static_cast<int32_t>(kFunctionCodeCount)) break;
      const FunctionInstruction& f = kFunctionInstructions[static_cast<size_t>(code - kFirstFunctionCode)];
      if (f.form == FunctionInstruction::kNone) break;
      emitArguments();
      if (f.form == FunctionInstruction::kOneByte)
        InsertOp(sequence, position, f.opcode);
      else
        InsertTwoByte(sequence, position, f.opcode, f.operand);
    }
  }
  return LastSince(sequence, mark, position);
}

// With flags zero this is a plain push. Otherwise only the few codes listed have an instruction
// that accepts flags, and any other is refused with 10042 before code is inserted.
VcNode* CBuiltInFuncSymbol::EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                           CParseBase* args, uint8_t flags) const {
  if (!ArgumentsFit(context, args, argCount, argTypes, false)) {
    ReportAt(context, 10048);
    return nullptr;
  }
  if (flags == 0) return EmitPush(context, sequence, position, args);
  uint8_t opcode = 0;
  switch (code) {
    case 0x37: opcode = 0x77; break;
    case 0x4C:
    case 0x4F: opcode = 0x62; break;
    case 0x52: opcode = 0x65; break;
    default: ReportAt(context, 10042); return nullptr;
  }
  ArgumentAt(args, 0)->EmitArgument(context, sequence, position, argTypes[0]);
  // The flags become the second byte of the instruction, where the plain form carries the operand
  // from its table.
  return InsertTwoByte(sequence, position, opcode, flags);
}

// ---- statements

bool CBuiltInStatSymbol::CheckStatementArguments(CCodeGenContext& context, CParseBase* in, CParseBase* out) const {
  // Built-in statements have no output list, so the presence of one fails the check at once.
  return out == nullptr && ArgumentsFit(context, in, argCount, argTypes, false);
}

namespace {

/// How a statement code is emitted.
struct StatementEmitter {
  // Selects the branch of EmitStatement; a new kind needs a case there as well as its table rows.
  enum Kind : uint8_t {
    kArguments,  ///< the arguments in their declared types, then the instruction
    kTwoByte,    ///< the same with a two-byte instruction (opcode, operand)
    kImmediate,  ///< the same with a byte-immediate instruction (opcode, operand)
    kOperand,    ///< one instruction on the argument's variable, else the message
    kRwExec,     ///< the arguments, " RW Exec" {1, operand}, " RW Wait"
    kInline,     ///< OPC: the argument's constant byte itself
    kSwap,
    kWait,
  };
  Kind kind;
  uint8_t opcode;
  // Second byte of the instruction for kTwoByte and kImmediate, and the value handed to
  // InsertRwExec for kRwExec, such as 0x71 for Lprint$.
  uint8_t operand;
  // Reported when a kOperand argument is not a variable of the declared type, or a kInline
  // argument is not a constant byte; 0 for the kinds that do not use it.
  int32_t message;
};

// Indexed by statement code.
constexpr std::array<StatementEmitter, kStatementCodeCount> kStatementEmitters = {{
    {StatementEmitter::kTwoByte, 0xA3, 0xFE, 0},      // 0 ALA
    {StatementEmitter::kTwoByte, 0x21, 0xFE, 0},      // 1 BRKTSK
    {StatementEmitter::kArguments, 0xCC, 0, 0},       // 2 ClosePort
    {StatementEmitter::kTwoByte, 0xC7, 0x01, 0},      // 3 CRC16Add
    {StatementEmitter::kTwoByte, 0xC7, 0x03, 0},      // 4 CRCCCITTAdd
    {StatementEmitter::kArguments, 0x95, 0, 0},       // 5 Cursor, Display
    {StatementEmitter::kOperand, 0x34, 0, 10054},     // 6 DecI
    {StatementEmitter::kOperand, 0x33, 0, 10054},     // 7 DecX
    {StatementEmitter::kArguments, 0x36, 0, 0},       // 8 Delay
    {StatementEmitter::kArguments, 0x24, 0, 0},       // 9 Exit
    {StatementEmitter::kArguments, 0x23, 0, 0},       // 10 ExitIf
    {StatementEmitter::kOperand, 0x31, 0, 10054},     // 11 IncI
    {StatementEmitter::kOperand, 0x30, 0, 10054},     // 12 IncX
    {StatementEmitter::kArguments, 0x93, 0, 0},       // 13 Lprint
    {StatementEmitter::kRwExec, kOpRwExec, 0x71, 0},  // 14 Lprint$
    {StatementEmitter::kArguments, 0xC9, 0, 0},       // 15 MBXInit
    {StatementEmitter::kInline, 0, 0, 10055},         // 16 OPC
    {StatementEmitter::kOperand, 0x90, 0, 10056},     // 17 PID
    {StatementEmitter::kImmediate, 0xAE, 0, 0},       // 18 PLCom0
    {StatementEmitter::kImmediate, 0xAE, 1, 0},       // 19 PLCom1
    {StatementEmitter::kArguments, 0x97, 0, 0},       // 20 Ports
    {StatementEmitter::kArguments, 0x94, 0, 0},       // 21 Print
    {StatementEmitter::kArguments, 0x92, 0, 0},       // 22 Printer
    {StatementEmitter::kOperand, 0xA0, 0, 10057},     // 23 PulsCnt
    {StatementEmitter::kArguments, 0x38, 0, 0},       // 24 RomCode
    {StatementEmitter::kTwoByte, 0x20, 0xFE, 0},      // 25 RunT, RunTsk, RunTask
    {StatementEmitter::kTwoByte, 0x22, 0xFE, 0},      // 26 StepTsk
    {StatementEmitter::kSwap, 0, 0, 0},               // 27 Swap
    {StatementEmitter::kSwap, 0, 0, 0},               // 28 SwapI
    {StatementEmitter::kSwap, 0, 0, 0},               // 29 SwapL
    {StatementEmitter::kSwap, 0, 0, 0},               // 30 SwapR
    {StatementEmitter::kSwap, 0, 0, 0},               // 31 SwapX
    {StatementEmitter::kOperand, 0xC2, 0, 10058},     // 32 TimerC
    {StatementEmitter::kOperand, 0xC0, 0, 10058},     // 33 TimerM
    {StatementEmitter::kOperand, 0xC1, 0, 10058},     // 34 TimerS
    {StatementEmitter::kArguments, 0x96, 0, 0},       // 35 Transfer
    {StatementEmitter::kWait, kOpWait, 0, 0},         // 36 Wait
}};

// Settles one type for both operands, checks that each is a variable of it, and only then emits,
// so a refused swap leaves the sequence unchanged.
void EmitSwap(const CBuiltInStatSymbol& symbol, CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
              CParseBase* in) {
  CPexpr* a = ArgumentAt(in, 0)->expr.get();
  CPexpr* b = ArgumentAt(in, 1)->expr.get();
  if (!a || !b) return;
  // A declared type wins; without one the first operand decides, and the second is asked only if
  // the first has no type. If neither has one, 10060 is reported.
  int32_t t = symbol.argTypes[0];
  if (t == kTypeNone) t = a->GetType(context, false);
  if (t == kTypeNone) t = b->GetType(context, false);
  if (t == kTypeNone) {
    ReportAt(context, 10060);
    return;
  }
  if (!a->IsVariableOfType(context, t) || !b->IsVariableOfType(context, t)) {
    ReportAt(context, 10059);
    return;
  }
  static constexpr uint8_t kSwapOpcodes[] = {0x3B, 0x3C, 0x3D, 0x3E};  // L, X, I, R
  // Keeps the table index within 0 to 3: type I, third in the order, uses index 2 and gets 0x3D. A
  // string variable gets this far and ends with 10061.
  if (t < kTypeL || t > kTypeR) {
    ReportAt(context, 10061);
    return;
  }
  a->EmitTwoOperandInstruction(context, sequence, position, *b, symbol.argTypes[0], symbol.argTypes[1],
                               kSwapOpcodes[t - 1]);
}

}  // namespace

void CBuiltInStatSymbol::EmitStatement(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* in,
                                       CParseBase* out) const {
  if (out) {
    ReportAt(context, 10052);
    return;
  }
  // The exact count makes the unchecked ArgumentAt calls below valid, and the range test does the
  // same for the table index. Types are not compared here, apart from the kinds that need a
  // variable or a constant.
  if (ArgumentCount(in) != argCount || code < 0 || code >= kStatementCodeCount) {
    ReportAt(context, 10053);
    return;
  }
  const StatementEmitter& e = kStatementEmitters[static_cast<size_t>(code)];
  CPopttypedfuncarg* first = ArgumentAt(in, 0);
  // Same order as for functions: the first argument is pushed first, the last ends on top.
  auto emitArguments = [&] {
    for (int32_t i = 0; i < argCount; ++i)
      ArgumentAt(in, i)->EmitArgument(context, sequence, position, argTypes[static_cast<size_t>(i)]);
  };
  switch (e.kind) {
    case StatementEmitter::kArguments:
      emitArguments();
      InsertOp(sequence, position, e.opcode);
      return;
    case StatementEmitter::kTwoByte:
      emitArguments();
      InsertTwoByte(sequence, position, e.opcode, e.operand);
      return;
    case StatementEmitter::kImmediate:
      emitArguments();
      InsertByte(sequence, position, e.opcode, e.operand);
      return;
    case StatementEmitter::kRwExec:
      emitArguments();
      InsertRwExec(sequence, position, 1, e.operand);
      InsertOp(sequence, position, kOpRwWait);
      return;
    // The instruction changes or uses the variable in place, so a computed value cannot stand in
    // for it.
    case StatementEmitter::kOperand:
      if (!first->IsVariableOfType(context, argTypes[0])) {
        ReportAt(context, e.message);
        return;
      }
      first->EmitArgumentOperand(context, sequence, position, argTypes[0], e.opcode);
      return;
    // The byte must be known when compiling because it is written into the code itself; nothing is
    // pushed.
    case StatementEmitter::kInline: {
      uint8_t byte = 0;
      if (!first->expr || !first->expr->ByteValue(context, byte)) {
        ReportAt(context, e.message);
        return;
      }
      Insert(sequence, position, new VcInlineOPC(byte));
      return;
    }
    case StatementEmitter::kSwap: EmitSwap(*this, context, sequence, position, in); return;
    case StatementEmitter::kWait: {
      // The controller waits at WAIT, running the condition's code again until it holds.
      VcNode* mark = NodeBefore(sequence, position);
      first->EmitArgument(context, sequence, position, kTypeL);
      // Found before the branch is inserted. If the condition produced no code, the node after the
      // mark is `position` itself, and the branch must then point at itself rather than at the
      // code that follows.
      VcNode* condition = NodeAfter(sequence, mark);
      // Created without a target, since the target may turn out to be this very node.
      VcNode* wait = InsertBranch(sequence, position, e.opcode, nullptr);
      static_cast<VcBranchInstr*>(wait->data)->operand.Retarget(condition == position ? wait : condition);
      return;
    }
  }
}

// ---- the built-in map

namespace {

struct AddressFunctionEntry {
  // True for the ModVar names, false for the ProjVar names; handed to CAddrFunc with the rest of
  // the row.
  bool module;
  const char* name;
  int32_t code;
  int32_t result;
};

// The codes run without a gap from 0x7A to 0x87. Only the two full addresses give an I; page,
// length and part values give an X.
constexpr AddressFunctionEntry kAddressFunctions[] = {
    {true, "ModVarAddr", 0x7A, kTypeI},       {true, "ModVarAddrL", 0x7B, kTypeX},
    {true, "ModVarAddrH", 0x7C, kTypeX},      {true, "ModVarPage", 0x7D, kTypeX},
    {true, "ModVarPageAddr", 0x7E, kTypeX},   {true, "ModVarLn", 0x7F, kTypeX},
    {false, "ProjVarAddr", 0x80, kTypeI},     {false, "ProjVarAddrL", 0x81, kTypeX},
    {false, "ProjVarAddrH", 0x82, kTypeX},    {false, "ProjVarPage", 0x83, kTypeX},
    {false, "ProjVarPageAddr", 0x84, kTypeX}, {false, "ProjVarLn", 0x85, kTypeX},
    {false, "ProjVarPLA", 0x86, kTypeX},      {false, "ProjVarELA", 0x87, kTypeX},
};

// Builds a float from its exact bit pattern, as needed for NaN and the infinities, whose bits must
// not depend on arithmetic.
VEKfloat FloatOfBits(uint32_t bits) { return std::bit_cast<VEKfloat>(bits); }

}  // namespace

// Fills the map from the tables, the constants and the special symbols. The three arguments only
// supply the values of TLn!, CycleX! and Cycle!, so these constants differ between tasks while the
// rest stay the same.
void CSymbolTables::InitBuiltIns(uint8_t taskNumber, uint8_t cycleCode, float cycleTime) {
  auto add = [this](CSymbol* symbol) {
    // The map keeps a symbol it accepts; one it refuses is still owned here and has to be deleted.
    if (!builtIns.AddSymbol(symbol)) delete symbol;
  };
  for (const BuiltInStatementEntry& s : kBuiltInStatements)
    add(new CBuiltInStatSymbol(s.name, s.argCount, s.argTypes, s.code));

  // The real constants are worked out in extended precision and rounded once.
  const long double e = std::exp(1.0L);
  using Real = CConstant<VEKfloat, kTypeR>;
  using Logic = CConstant<bool, kTypeL>;
  using Text = CConstant<COemStr, kTypeS>;
  using Byte = CConstant<unsigned char, kTypeX>;
  add(new Real("e!", static_cast<VEKfloat>(e)));
  add(new Logic("VEKrealC!", false));
  add(new Logic("False!", false));
  // Two characters, form feed then carriage return; LF! likewise is line feed followed by carriage
  // return.
  add(new Text("FF!", std::string("\x0C\x0D")));
  add(new Text("LF!", std::string("\x0A\x0D")));
  add(new Real("Lge!", static_cast<VEKfloat>(std::log10(e))));
  add(new Real("Ln10!", static_cast<VEKfloat>(std::log(10.0L))));
  add(new Real("Ln2!", static_cast<VEKfloat>(std::log(2.0L))));
  // All bits set gives a negative quiet NaN; the infinities have all exponent bits set and a zero
  // fraction, differing only in the sign bit.
  add(new Real("NaN!", FloatOfBits(0xFFFFFFFFu)));
  add(new Real("NegInf!", FloatOfBits(0xFF800000u)));
  add(new Real("Pi!", static_cast<VEKfloat>(std::acos(-1.0L))));
  add(new Real("PosInf!", FloatOfBits(0x7F800000u)));
  add(new Real("Sqrt2!", static_cast<VEKfloat>(std::sqrt(2.0L))));
  add(new Real("Sqrt3!", static_cast<VEKfloat>(std::sqrt(3.0L))));
  add(new Text("Tab!", std::string("\x09")));
  add(new Logic("True!", true));
  add(new Byte("TLn!", taskNumber));
  add(new Byte("CycleX!", cycleCode));
  add(new Real("Cycle!", cycleTime));

  for (const BuiltInFunctionEntry& f : kBuiltInFunctions)
    add(new CBuiltInFuncSymbol(f.name, f.result, f.argCount, f.argTypes, f.code));

  add(new CRxV("R$V", 0x6C, kTypeS));
  add(new CRxV("RLV", 0x6D, kTypeL));
  add(new CRxV("RXV", 0x6E, kTypeX));
  add(new CRxV("RIV", 0x6F, kTypeI));
  add(new CRxV("RRV", 0x70, kTypeR));
  // One symbol for each type from L to S; the loop relies on these type numbers being consecutive.
  for (int32_t t = kTypeL; t <= kTypeS; ++t) add(new CModVarFn(t));
  for (const AddressFunctionEntry& a : kAddressFunctions) add(new CAddrFunc(a.module, a.name, a.code, a.result));
  add(new CVarSymbol<VcTextAddr<1>, kTypeS>("$Var", {0, 0}));
}

// ---- library functions and statements

int32_t SignatureType(char c) { return static_cast<unsigned char>(c) - 47; }

namespace {

/// PUSH ADR return; the arguments (defaults for omitted ones); CALL LIB entry; return: NOOP.
/// Answers the return point.
VcNode* EmitLibraryCall(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t entry,
                        const std::vector<int32_t>& types, CParseBase* args) {
  // The return point is made first because the pushed address has to refer to it; everything else
  // is then inserted before it. RemoveNoops spares a no-op that is a jump target, so the point
  // survives optimisation.
  VcNode* back = InsertOp(sequence, position, kOpNoop);
  Insert(sequence, back, new VcBranchInstr(kOpPushAdr, VcBranch(back, &sequence)));
  for (size_t i = 0; i < types.size(); ++i) {
    const int32_t t = types[i];
    // An omitted argument still has to take its place on the stack, so a zero value of the
    // parameter's size is pushed: one byte for L and X, two for I, four for R.
    if (CPopttypedfuncarg* arg = ArgumentAt(args, static_cast<int>(i))) {
      arg->EmitArgument(context, sequence, back, t);
      continue;
    }
    switch (t) {
      case kTypeL: Insert(sequence, back, new Vc1pInstr<VcImmed<bool>>(kOpPush1b, {false})); break;
      case kTypeX: InsertByte(sequence, back, kOpPush1b, 0); break;
      case kTypeI: InsertWord(sequence, back, kOpPush2b, 0); break;
      case kTypeR: Insert(sequence, back, new Vc1pInstr<VcImmed<VEKfloat>>(kOpPush4b, {0.0f})); break;
      case kTypeS:
        Insert(sequence, back, new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {std::string(), 0, 0}));
        break;
      default: break;
    }
  }
  // Only the low 16 bits of the entry are kept: 0x12345 would be called as 0x2345.
  Insert(sequence, back, new Vc1pInstr<VcImmed<uint16_t>>(kOpCallLib, {static_cast<uint16_t>(entry & 0xFFFF)}));
  return back;
}

/// Input arguments checked against `types` in order while arguments remain.
bool InputsFit(CCodeGenContext& context, CParseBase* args, const std::vector<int32_t>& types) {
  for (size_t i = 0; i < types.size(); ++i) {
    CPopttypedfuncarg* arg = ArgumentAt(args, static_cast<int>(i));
    // A missing argument ends the check successfully, so trailing arguments may be left out.
    // Surplus ones are not noticed here and are tested separately.
    if (!arg) return true;
    if (!arg->IsType(context, types[i])) return false;
  }
  return true;
}

bool OutputsFit(CCodeGenContext& context, CParseBase* args, const std::vector<int32_t>& types) {
  for (size_t i = 0; i < types.size(); ++i) {
    CPopttypedoutarg* arg = OutArgumentAt(args, static_cast<int>(i));
    if (!arg) return true;
    // An output receives a value, so it must be a variable of exactly the declared type, not just
    // an expression of that type.
    if (!arg->IsVariableOfType(context, types[i])) return false;
  }
  return true;
}

}  // namespace

// Each signature character other than 'c' is a parameter, typed by its character code less 47, so
// "02" gives types 1 and 3. An empty signature, or one starting with 'c', marks a function without
// arguments. The result number is counted from zero and raised by one to match.
CUserFuncSymbol::CUserFuncSymbol(std::string symbolName, int32_t result, const std::string& signature,
                                 int32_t entryValue)
    : CSymbol(std::move(symbolName), !signature.empty() && signature[0] != 'c' ? 1 : 0, result + 1), entry(entryValue) {
  for (char c : signature)
    if (c != 'c') paramTypes.push_back(SignatureType(c));
}

bool CUserFuncSymbol::CheckArguments(CCodeGenContext& context, CParseBase* args) const {
  if (!hasArgs) return args == nullptr;
  // Fewer arguments than parameters are accepted, more are not.
  return InputsFit(context, args, paramTypes) && ArgumentAt(args, static_cast<int>(paramTypes.size())) == nullptr;
}

// On success the answer is the return point of the call, which is also the last node inserted.
VcNode* CUserFuncSymbol::EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                  CParseBase* args) const {
  if (!CheckArguments(context, args)) {
    ReportAt(context, 10074);
    return nullptr;
  }
  return EmitLibraryCall(context, sequence, position, entry, paramTypes, args);
}

VcNode* CUserFuncSymbol::EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                        CParseBase* args, uint8_t flags) const {
  // A library call has no instruction form that could carry flags, so only the plain push is
  // possible.
  if (flags != 0) {
    ReportAt(context, 10042);
    return nullptr;
  }
  return EmitPush(context, sequence, position, args);
}

// The first 'c' separates inputs from outputs: "01c2" gives input types 1 and 2 and output type 3.
// Without a 'c' all are inputs.
CUserStatSymbol::CUserStatSymbol(std::string symbolName, const std::string& signature, int32_t entryValue)
    : CSymbol(std::move(symbolName), 0, kTypeStatement), entry(entryValue) {
  bool outputs = false;
  for (char c : signature) {
    if (c == 'c')
      outputs = true;
    else
      (outputs ? outTypes : inTypes).push_back(SignatureType(c));
  }
}

// Surplus arguments pass this check; EmitStatement tests for them and reports 10076.
bool CUserStatSymbol::CheckStatementArguments(CCodeGenContext& context, CParseBase* in, CParseBase* out) const {
  return InputsFit(context, in, inTypes) && OutputsFit(context, out, outTypes);
}

void CUserStatSymbol::EmitStatement(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* in,
                                    CParseBase* out) const {
  if (!InputsFit(context, in, inTypes) || ArgumentAt(in, static_cast<int>(inTypes.size())) ||
      !OutputsFit(context, out, outTypes) || OutArgumentAt(out, static_cast<int>(outTypes.size()))) {
    ReportAt(context, 10076);
    return;
  }
  // The output code is inserted after this, behind the return point, so it runs once the library
  // has returned.
  EmitLibraryCall(context, sequence, position, entry, inTypes, in);
  for (size_t i = 0; i < outTypes.size(); ++i) {
    const int32_t t = outTypes[i];
    // Results are taken in signature order, and one without a variable must still be removed, or
    // the next store would pick up the wrong value and the stack would stay out of balance.
    if (CPopttypedoutarg* arg = OutArgumentAt(out, static_cast<int>(i))) {
      arg->EmitStore(context, sequence, position, t);
      continue;
    }
    switch (t) {
      case kTypeL:
      case kTypeX: InsertOp(sequence, position, kOpDrop1b); break;
      case kTypeI: InsertOp(sequence, position, kOpDrop2b); break;
      // An R takes four bytes, removed as two drops of two.
      case kTypeR:
        InsertOp(sequence, position, kOpDrop2b);
        InsertOp(sequence, position, kOpDrop2b);
        break;
      // A string result is discarded by resetting the string buffer instead of dropping bytes from
      // the stack.
      case kTypeS: InsertOp(sequence, position, kOpStringBufReset); break;
      default: break;
    }
  }
}

}  // namespace vek::vekl
