// Code of expressions: operators and relations, names in expressions, literals and the built-in
// expression forms, each emitting its value in the type a statement asks for.
#include <cfloat>
#include <cmath>

#include "vekglib/locale.h"
#include "vekl/codegen.h"
#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"
#include "vekl/symbol_tables.h"
#include "vekl/templates.h"
#include "vekl/tokens.h"

namespace vek::vekl {

namespace {

// Emits expressions for a stack machine: a node puts out its operands and then its operator, in
// the type its user asks for. Where the user has no type to ask for, GetType finds one, and
// literals leave the choice open where they can. The value queries answer for constants, which
// lets a negation be folded and a compile-time condition be decided. Names lead to a symbol that
// makes the instruction. A refusal is reported under the current line and ends that node's work,
// though operands already emitted stay in the sequence.
VcNode* Op(VEKcolSeq& sequence, VcNode* position, uint8_t opcode) {
  return Insert(sequence, position, new VcOneByteOpc(opcode));
}

bool IsValueType(int32_t type) { return type >= kTypeL && type <= kTypeS; }

/// The instruction of an arithmetic or logic operator by type (L, X, I, R); 0: refused.
uint8_t OperatorOpcode(int32_t op, int32_t type) {
  // The columns are indexed by type - 1, so the type constants must keep the order L, X, I, R. On
  // L, "+" and "*" share the opcodes of Or and And, and "^" exists for R alone.
  struct Row {
    int32_t op;
    uint8_t byType[4];
  };
  static constexpr Row kRows[] = {
      {'+', {0x40, 0x46, 0x4D, 0x51}},  {'-', {0, 0x47, 0x4E, 0x52}},    {'*', {0x41, 0x49, 0x50, 0x54}},
      {'/', {0, 0x48, 0x4F, 0x53}},     {kTokMod, {0, 0x45, 0x57, 0}},   {'^', {0, 0, 0, 0x56}},
      {kTokAnd, {0x41, 0x41, 0x4B, 0}}, {kTokOr, {0x40, 0x40, 0x4A, 0}}, {kTokXor, {0x42, 0x42, 0x4C, 0}},
  };
  if (type < kTypeL || type > kTypeR) return 0;
  for (const Row& r : kRows)
    if (r.op == op) return r.byType[type - 1];
  return 0;
}

std::string OperatorText(int32_t op) {
  switch (op) {
    case kTokMod: return "Mod";
    case kTokAnd: return "And";
    case kTokOr: return "Or";
    case kTokXor: return "Xor";
    // Operators other than the named tokens are their own character code.
    default: return std::string(1, static_cast<char>(op));
  }
}

constexpr uint8_t kOpICmpEq = 0x6F, kOpICmpGt = 0x70, kOpICmpGe = 0x71, kOpRCmpTEq = 0x72, kOpRCmpGt = 0x73,
                  kOpSCmpEq = 0x74, kOpXCmpGe = 0x6E, kOpINeg = 0x58, kOpRNeg = 0x59, kOpXNot = 0x6A, kOpINot = 0x6B,
                  kOpLBit = 0x76, kOpXGPageL = 0xC3, kOpRSqrt = 0x8C, kOpSCvrf = 0x68, kOpSCvrs = 0xA8;

VcNode* PushFloat(VEKcolSeq& sequence, VcNode* position, float value) {
  return Insert(sequence, position, new Vc1pInstr<VcImmed<VEKfloat>>(kOpPush4b, {value}));
}

}  // namespace

// ---- the common interface

void CPexpr::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  // No type is asked for here, and nodes differ in their answer: literals report an error, while a
  // relation still emits its comparison.
  EmitValue(context, sequence, position, kTypeNone);
}

VcNode* CPexpr::EmitOperandInstruction(CCodeGenContext& context, VEKcolSeq&, VcNode*, int32_t, uint8_t) {
  // The default for nodes that cannot be the operand of an instruction; names override it. The
  // null tells the caller to add nothing more.
  ReportAt(context, 10528);
  return nullptr;
}

VcNode* CPexpr::EmitString(CCodeGenContext& context, VEKcolSeq&, VcNode*, uint8_t) {
  // The default for nodes without a string form. String literals, names and the CvRF and CvRS
  // conversions override it.
  ReportAt(context, 10042);
  return nullptr;
}

// ---- operators

void CP2exprexpr::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  const CEmitDepth depth(context);
  if (!depth.ok() || !left || !right) return;
  if (op == kTokPageLen) {
    // This operator exists for bytes alone, so even a request without a type is refused.
    if (type != kTypeX) {
      ReportAt(context, 10043);
      return;
    }
    left->EmitValue(context, sequence, position, kTypeX);
    right->EmitValue(context, sequence, position, kTypeX);
    Op(sequence, position, kOpXGPageL);
    return;
  }
  // Without a type the operands are emitted for themselves and no operator follows. "^" is left
  // out here and ends in the refusal below, as the opcode table has no entry without a type.
  if (type == kTypeNone && op != '^') {
    left->EmitValue(context, sequence, position, kTypeNone);
    right->EmitValue(context, sequence, position, kTypeNone);
    return;
  }
  if (type > kTypeS) return;
  if (op == '+' && type == kTypeS) {
    left->EmitValue(context, sequence, position, kTypeS);
    // The left side is complete before the flag is tested, so (a + b) + c passes: the inner sum
    // has cleared the flag again. In a + (b + c) the inner sum finds it set and is refused.
    if (context.stringConcatenation) {
      ReportAt(context, 10522);
      return;
    }
    context.stringConcatenation = true;
    right->EmitValue(context, sequence, position, kTypeS);
    // Cleared once the right side is done, so that an enclosing sum can go on. No operator
    // instruction follows the two strings.
    context.stringConcatenation = false;
    return;
  }
  const uint8_t opcode = OperatorOpcode(op, type);
  // Refused before the operands are emitted, so an unsupported operator leaves no code behind.
  if (!opcode) {
    ReportAt(context, 10035, {{"@op", OperatorText(op)}, {"@type", TypeName(context, type)}});
    return;
  }
  left->EmitValue(context, sequence, position, type);
  right->EmitValue(context, sequence, position, type);
  Op(sequence, position, opcode);
}

int32_t CP2exprexpr::GetType(CCodeGenContext& context, bool) {
  if (op == kTokPageLen) return kTypeX;
  const CEmitDepth depth(context);
  if (!depth.ok() || !left || !right) return kTypeNone;
  const int32_t t = left->GetType(context, false);
  // The left operand decides unless it leaves the type open: in 1 + x the literal answers none and
  // x gives the type.
  return t ? t : right->GetType(context, false);
}

bool CP2exprexpr::IsType(CCodeGenContext& context, int32_t type) {
  if (op == kTokPageLen) return type == kTypeX;
  const CEmitDepth depth(context);
  return depth.ok() && left && left->IsType(context, type);
}

// ---- relations

void CPrelation::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  // The result is L whatever the operands are. Their own type is found in EmitCompare, which is
  // therefore called without one.
  if (type != kTypeNone && type != kTypeL) {
    ReportAt(context, 10027);
    return;
  }
  EmitCompare(context, sequence, position, kTypeNone);
}

int32_t CPrelation::GetType(CCodeGenContext&, bool) { return kTypeL; }

void CPrelation::EmitCompare(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  const CEmitDepth depth(context);
  if (!depth.ok() || !left || !right) return;
  int32_t c = type;
  // The left operand is asked first, then the right. Two small integer literals, as in 1 = 2, both
  // leave the type open and the relation is refused.
  if (c == kTypeNone) {
    c = left->GetType(context, false);
    if (c == kTypeNone) c = right->GetType(context, false);
    if (c == kTypeNone) {
      ReportAt(context, 10028);
      return;
    }
  }
  if (!IsValueType(c)) return;
  auto emit = [&](CPexpr& e) { e.EmitValue(context, sequence, position, c); };
  const bool equality = op == '=' || op == kTokNE;
  if (c == kTypeS) {
    if (!equality) {
      ReportAt(context, 10030);
      return;
    }
    // The string comparison takes one side from the stack and the other as a variable in the
    // instruction, so at least one side must be a variable. Exchanging the sides does no harm,
    // since just equality and its negation get here.
    if (right->IsVariableOfType(context, kTypeS)) {
      emit(*left.get());
      if (!right->EmitOperandInstruction(context, sequence, position, kTypeS, kOpSCmpEq)) return;
    } else if (left->IsVariableOfType(context, kTypeS)) {
      emit(*right.get());
      if (!left->EmitOperandInstruction(context, sequence, position, kTypeS, kOpSCmpEq)) return;
    } else {
      ReportAt(context, 10029);
      return;
    }
    if (op == kTokNE) Op(sequence, position, kOpLNot);
    return;
  }
  if (c == kTypeR) {
    struct RealForm {
      bool swapped;
      uint8_t opcode;
      bool negated;
    };
    // Reals have a greater-than and an equality with tolerance, and the rest is built from these:
    // a < b is b > a, a >= b is not (b > a), and a <= b is not (a > b).
    RealForm f{};
    switch (op) {
      case '=': f = {false, kOpRCmpTEq, false}; break;
      case kTokNE: f = {false, kOpRCmpTEq, true}; break;
      case '>': f = {false, kOpRCmpGt, false}; break;
      case kTokGE: f = {true, kOpRCmpGt, true}; break;
      case '<': f = {true, kOpRCmpGt, false}; break;
      default: f = {false, kOpRCmpGt, true}; break;  // LE
    }
    // The equality instruction expects a tolerance beneath its two operands, so it must be pushed
    // before them.
    if (equality) PushFloat(sequence, position, 0.0f);  // no tolerance
    emit(f.swapped ? *right.get() : *left.get());
    emit(f.swapped ? *left.get() : *right.get());
    Op(sequence, position, f.opcode);
    if (f.negated) Op(sequence, position, kOpLNot);
    return;
  }
  const bool integer = c == kTypeI;
  const uint8_t eq = integer ? kOpICmpEq : uint8_t{kOpXCmpEq};
  const uint8_t gt = integer ? kOpICmpGt : uint8_t{kOpXCmpGt};
  const uint8_t ge = integer ? kOpICmpGe : kOpXCmpGe;
  bool swapped = false, negated = false;
  uint8_t opcode = eq;
  switch (op) {
    case '=': break;
    case kTokNE: negated = true; break;
    case '>': opcode = gt; break;
    case kTokGE: opcode = ge; break;
    default: {  // "<" and LE: operands that are known when compiling are swapped instead of negated
      const bool lt = op == '<';
      // If either side needs code, a < b becomes not (a >= b), which keeps the left side evaluated
      // first. Otherwise it becomes b > a and saves the negation.
      if (left->NeedsCode(context, c) || right->NeedsCode(context, c)) {
        opcode = lt ? ge : gt;
        negated = true;
      } else {
        opcode = lt ? gt : ge;
        swapped = true;
      }
    }
  }
  emit(swapped ? *right.get() : *left.get());
  emit(swapped ? *left.get() : *right.get());
  Op(sequence, position, opcode);
  if (negated) Op(sequence, position, kOpLNot);
}

void CPrelation::EmitToleranceCompare(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                      CPexpr& tolerance) {
  // A tolerance has a meaning for equality and its negation, not for an ordering.
  if (op != '=' && op != kTokNE) {
    ReportAt(context, 10032);
    return;
  }
  const CEmitDepth depth(context);
  if (!depth.ok() || !left || !right) return;
  // The order tolerance, left, right is the one EmitCompare uses for the same instruction.
  tolerance.EmitValue(context, sequence, position, kTypeR);
  left->EmitValue(context, sequence, position, kTypeR);
  right->EmitValue(context, sequence, position, kTypeR);
  Op(sequence, position, kOpRCmpTEq);
  if (op == kTokNE) Op(sequence, position, kOpLNot);
}

// ---- unary operators

void CPunaryexpr::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  const CEmitDepth depth(context);
  if (!depth.ok() || !operand || type > kTypeS) return;
  if (op == '-') {
    switch (type) {
      case kTypeNone: return;
      case kTypeI: {
        int16_t v = 0;
        // The last argument tells the literal that it stands behind a minus, which lets 32768
        // through as -32768. Negated in 32 bits that is 32768, and narrowing makes it -32768
        // again, so the lowest short can be written. A plain 5 simply becomes -5.
        if (operand->ShortValue(context, v, true)) {
          Insert(sequence, position, new Vc1pInstr<VcImmed<short>>(kOpPush2b, {static_cast<short>(-int32_t{v})}));
        } else {
          operand->EmitValue(context, sequence, position, kTypeI);
          Op(sequence, position, kOpINeg);
        }
        return;
      }
      case kTypeR: {
        float f = 0;
        // A constant operand is folded into one push; other operands are emitted and negated when
        // run.
        if (operand->FloatValue(context, f)) {
          PushFloat(sequence, position, -f);
        } else {
          operand->EmitValue(context, sequence, position, kTypeR);
          Op(sequence, position, kOpRNeg);
        }
        return;
      }
      default: ReportAt(context, 10033, {{"@type", TypeName(context, type)}}); return;
    }
  }
  // The logical negation works on bits or truth values, so reals and strings are refused before
  // the operand is emitted.
  if (type == kTypeR || type == kTypeS) {
    ReportAt(context, 10034, {{"@type", TypeName(context, type)}});
    return;
  }
  // Without a type the operand is still emitted, but none of the operators below follows it.
  operand->EmitValue(context, sequence, position, type);
  if (type == kTypeL)
    Op(sequence, position, kOpLNot);
  else if (type == kTypeX)
    Op(sequence, position, kOpXNot);
  else if (type == kTypeI)
    Op(sequence, position, kOpINot);
}

int32_t CPunaryexpr::GetType(CCodeGenContext& context, bool) {
  const CEmitDepth depth(context);
  if (!depth.ok() || !operand) return kTypeNone;
  // Passes on whether a minus stands in front, because that shifts the range in which a literal
  // still fits a short.
  return operand->GetType(context, op == '-');
}

bool CPunaryexpr::BoolValue(CCodeGenContext& context, bool& value) {
  // A minus has no truth value. For the other operator the operand's constant is turned round, so
  // a negated constant can decide a compile-time condition.
  if (op == '-' || !operand || !operand->BoolValue(context, value)) return false;
  value = !value;
  return true;
}

// ---- literals

void CPintlit::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  switch (type) {
    case kTypeNone: ReportAt(context, 10018); return;
    case kTypeL:
      // A truth value is written as 0 or 1; other integers are refused, not read as true.
      if (value == 0 || value == 1)
        Insert(sequence, position, new Vc1pInstr<VcImmed<bool>>(kOpPush1b, {value == 1}));
      else
        ReportAt(context, 10019);
      return;
    case kTypeX:
      // Out-of-range values are reported and not cut to size: 300 as a byte is an error, not 44.
      if (value >= 0 && value <= 255)
        Insert(sequence, position, new Vc1pInstr<VcImmed<uint8_t>>(kOpPush1b, {static_cast<uint8_t>(value)}));
      else
        ReportAt(context, 10019);
      return;
    case kTypeI:
      if (value >= -32768 && value <= 32767)
        Insert(sequence, position, new Vc1pInstr<VcImmed<short>>(kOpPush2b, {static_cast<short>(value)}));
      else
        ReportAt(context, 10019);
      return;
    // Accepted whatever the size; large integers are rounded to the nearest precision a float has.
    case kTypeR: PushFloat(sequence, position, static_cast<float>(value)); return;
    case kTypeS: ReportAt(context, 10021); return;
    default: return;
  }
}

int32_t CPintlit::GetType(CCodeGenContext&, bool negated) {
  // A literal that fits a short leaves its type open and adapts to its surroundings; a larger one
  // is a real. 32768 is a real by itself, but behind a minus it still fits.
  const int32_t low = negated ? -32767 : -32768, high = negated ? 32768 : 32767;
  return value < low || value > high ? kTypeR : kTypeNone;
}

bool CPintlit::IsType(CCodeGenContext&, int32_t type) {
  // Uses the same ranges as EmitValue, so a type accepted here is one that the literal can be
  // emitted in.
  switch (type) {
    case kTypeL: return value == 0 || value == 1;
    case kTypeX: return value >= 0 && value <= 255;
    case kTypeI: return value >= -32768 && value <= 32767;
    case kTypeR: return true;
    default: return false;
  }
}

bool CPintlit::FloatValue(CCodeGenContext&, float& out) {
  out = static_cast<float>(value);
  return true;
}

bool CPintlit::ShortValue(CCodeGenContext&, int16_t& out, bool negated) {
  // Only this value comes back already negated. Others are returned as written, and the caller
  // applies the minus.
  if (negated && value == 32768) {
    out = -32768;
    return true;
  }
  // A false answer leaves the output untouched, as in the byte and truth queries below.
  if (value < -32768 || value > 32767) return false;
  out = static_cast<int16_t>(value);
  return true;
}

bool CPintlit::ByteValue(CCodeGenContext&, uint8_t& out) {
  if (value < 0 || value > 255) return false;
  out = static_cast<uint8_t>(value);
  return true;
}

bool CPintlit::BoolValue(CCodeGenContext&, bool& out) {
  if (value != 0 && value != 1) return false;
  out = value == 1;
  return true;
}

void CPfloatlit::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  if (type == kTypeNone) {
    ReportAt(context, 10018);
  } else if (type == kTypeR) {
    // Checked before narrowing, so a number beyond the range of a float is reported rather than
    // pushed as something else.
    if (std::fabs(value) > FLT_MAX)
      ReportAt(context, 10019);
    else
      PushFloat(sequence, position, static_cast<float>(value));
  } else if (type <= kTypeS) {
    ReportAt(context, 10020);
  }
}

int32_t CPfloatlit::GetType(CCodeGenContext&, bool) { return kTypeR; }

bool CPfloatlit::FloatValue(CCodeGenContext&, float& out) {
  out = static_cast<float>(value);
  return true;
}

void CPstringlit::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  if (type == kTypeNone)
    ReportAt(context, 10018);
  else if (type == kTypeS)
    EmitString(context, sequence, position, 0);
  else if (type < kTypeS)
    ReportAt(context, 10022);
}

VcNode* CPstringlit::EmitString(CCodeGenContext&, VEKcolSeq& sequence, VcNode* position, uint8_t flags) {
  // The flags travel in the push instruction next to the text; CPMidSexpr uses them to select a
  // part of it.
  return Insert(sequence, position, new Vc1pInstr<VcImmed<COemStr>>(kOpStringPushAbs, {text, flags, 0}));
}

int32_t CPstringlit::GetType(CCodeGenContext&, bool) { return kTypeS; }

bool CPstringlit::StringValue(CCodeGenContext&, std::string& out) {
  out = text;
  return true;
}

// ---- names in expressions

CParseBase* CPfunccallorvar::Args() const { return dynamic_cast<CPopttypedfuncargs*>(suffix.get()); }

CSymbol* CPfunccallorvar::Search(CCodeGenContext& context, uint8_t hasArgs, int32_t type) const {
  if (!name) return nullptr;
  // A name already bound is searched in its own chain and does not fall back on the task tables.
  if (name->symbol) return FindInChain(name->symbol, hasArgs, type);
  return context.converter->TaskTables().Lookup(name->name, hasArgs, type);
}

namespace {

/// A member part (a.b) serves only the name arguments of the address functions; as a value it
/// would silently stand for the name alone, so it is refused.
bool RefuseMemberPart(CCodeGenContext& context, const CPfunccallorvar& node) {
  if (!dynamic_cast<const CPoptixdot*>(node.suffix.get())) return false;
  ReportAt(context, 10038);
  return true;
}

void Unresolved(CCodeGenContext& context, const CPfunccallorvar& node, uint8_t hasArgs, int32_t type) {
  context.converter->TaskTables().ReportUnresolved(*context.converter, context.currentLine, node.name->name, hasArgs,
                                                   type);
}

}  // namespace

void CPfunccallorvar::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  // Strings take their own path because their push carries flags; that path makes the checks for
  // name and member part itself.
  if (type == kTypeS) {
    EmitString(context, sequence, position, 0);
    return;
  }
  if (!name || type > kTypeS || RefuseMemberPart(context, *this)) return;
  CParseBase* args = Args();
  const uint8_t hasArgs = args ? 1 : 0;
  if (CSymbol* symbol = Search(context, hasArgs, type))
    symbol->EmitPush(context, sequence, position, args);
  else
    Unresolved(context, *this, hasArgs, type);
}

// Answers the push instruction, so that a caller can still insert operands before it. Null means
// that an error was reported or that there is no name.
VcNode* CPfunccallorvar::EmitString(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags) {
  if (!name || RefuseMemberPart(context, *this)) return nullptr;
  CParseBase* args = Args();
  const uint8_t hasArgs = args ? 1 : 0;
  if (CSymbol* symbol = Search(context, hasArgs, kTypeS))
    return symbol->EmitStringPush(context, sequence, position, args, flags);
  Unresolved(context, *this, hasArgs, kTypeS);
  return nullptr;
}

bool CPfunccallorvar::IsVariableOfType(CCodeGenContext& context, int32_t type) {
  // A mere probe: a name that is not found gives false and no message, so EmitCompare can try one
  // side and then the other.
  CSymbol* symbol = Search(context, Args() ? 1 : 0, type);
  return symbol && symbol->IsVariable();
}

bool CPfunccallorvar::NeedsCode(CCodeGenContext& context, int32_t type) {
  if (Args()) return true;
  CSymbol* symbol = Search(context, 0, type);
  // An unresolved name counts as needing code, which leads a comparison to keep its operands in
  // written order.
  return !symbol || symbol->NeedsCode(nullptr);
}

bool CPfunccallorvar::IsType(CCodeGenContext& context, int32_t type) {
  // Any symbol of that type will do, not just a variable, and a miss is not reported.
  return Search(context, Args() ? 1 : 0, type) != nullptr;
}

int32_t CPfunccallorvar::GetType(CCodeGenContext& context, bool) {
  if (!name) return kTypeNone;
  const uint8_t hasArgs = Args() ? 1 : 0;
  // The chain's answer is returned as it is; a missing type is reported just for names looked up
  // in the task tables.
  if (name->symbol) return TypeOfInChain(name->symbol, hasArgs, false);
  CSymbolTables& tables = context.converter->TaskTables();
  const int32_t t = tables.TypeOf(name->name, hasArgs);
  if (t == kTypeNone) tables.ReportUnresolvedType(*context.converter, context.currentLine, name->name, hasArgs);
  return t;
}

CSymbol* CPfunccallorvar::OperandSymbol(CCodeGenContext& context, int32_t type) {
  if (!name) return nullptr;
  CParseBase* args = Args();
  CSymbol* symbol = Search(context, args ? 1 : 0, type);
  // Reports each refusal except a missing name itself, so the callers return null without a
  // message of their own. Besides being a variable, the symbol must accept the arguments given.
  if (!symbol || !symbol->IsVariable()) {
    ReportAt(context, 10025, {{"@ident", name->name}});
    return nullptr;
  }
  if (!symbol->CheckArguments(context, args)) {
    ReportAt(context, 10508, {{"@ident", name->name}});
    return nullptr;
  }
  return symbol;
}

VcNode* CPfunccallorvar::EmitOperandInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                                int32_t type, uint8_t opcode) {
  CSymbol* symbol = OperandSymbol(context, type);
  return symbol ? symbol->EmitInstrByteIndex(context, sequence, position, Args(), opcode) : nullptr;
}

VcNode* CPfunccallorvar::EmitTwoOperandInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                                   CPexpr& other, int32_t ownType, int32_t otherType, uint8_t opcode) {
  // Both names are resolved and checked before anything is emitted, so a bad second operand leaves
  // no half-built instruction.
  CSymbol* own = OperandSymbol(context, ownType);
  if (!own) return nullptr;
  auto* otherName = dynamic_cast<CPfunccallorvar*>(&other);
  if (!otherName) {
    ReportAt(context, 10025, {{"@ident", ""}});
    return nullptr;
  }
  CSymbol* second = otherName->OperandSymbol(context, otherType);
  if (!second) return nullptr;
  return own->EmitTwoOperandInstr(context, sequence, position, *second, Args(), otherName->Args(), opcode);
}

namespace {

/// The constant a name stands for in a query of `type`; a name with any suffix searches with
/// an argument list and so finds no constant.
CSymbol* ConstantOf(CCodeGenContext& context, CPfunccallorvar& node, int32_t type) {
  CSymbol* symbol = node.Search(context, node.suffix ? 1 : 0, type);
  // The symbol must be a constant as well as match the type; a variable of the same name gives
  // null.
  return symbol && symbol->IsConstant(node.Args()) ? symbol : nullptr;
}

}  // namespace

// This query and the four below search in their own type, here S, and write the output just when a
// constant is found.
bool CPfunccallorvar::StringValue(CCodeGenContext& context, std::string& out) {
  CSymbol* s = ConstantOf(context, *this, kTypeS);
  if (s) out = s->StringValue(Args());
  return s != nullptr;
}

bool CPfunccallorvar::FloatValue(CCodeGenContext& context, float& out) {
  CSymbol* s = ConstantOf(context, *this, kTypeR);
  if (s) out = s->FloatValue(Args());
  return s != nullptr;
}

// The flag for a preceding minus is not needed: a named constant is already a short, and the
// caller negates it.
bool CPfunccallorvar::ShortValue(CCodeGenContext& context, int16_t& out, bool) {
  CSymbol* s = ConstantOf(context, *this, kTypeI);
  if (s) out = s->ShortValue(Args());
  return s != nullptr;
}

bool CPfunccallorvar::ByteValue(CCodeGenContext& context, uint8_t& out) {
  CSymbol* s = ConstantOf(context, *this, kTypeX);
  if (s) out = s->ByteValue(Args());
  return s != nullptr;
}

bool CPfunccallorvar::BoolValue(CCodeGenContext& context, bool& out) {
  CSymbol* s = ConstantOf(context, *this, kTypeL);
  if (s) out = s->BoolValueIn(context, Args());
  return s != nullptr;
}

// ---- built-in expression forms

void CPbitfunction::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  // A wrong type is reported, yet the code is still emitted, so errors within the operands come to
  // light too.
  if (type != kTypeL) ReportAt(context, 10036);
  if (!var || !bit) return;
  // The test instruction is made first and the bit number is then inserted before it, so the
  // number is on the stack when the test runs. If the variable is refused, the bit number is not
  // emitted.
  if (VcNode* test = var->EmitVariableInstruction(context, sequence, position, kTypeX, kOpLBit))
    bit->EmitValue(context, sequence, test, kTypeX);
}

int32_t CPbitfunction::GetType(CCodeGenContext&, bool) { return kTypeL; }

bool CPbitfunction::NeedsCode(CCodeGenContext& context, int32_t type) {
  // An indexed variable needs code whatever the bit is; otherwise the bit number decides, and a
  // missing one counts as needing code.
  if (var && var->index) return true;
  return !bit || bit->NeedsCode(context, type);
}

void CPAddrOf::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  if (type != kTypeX) ReportAt(context, 10039);
  // Emits the number of the variable's text, a byte, rather than the value the variable holds.
  if (var) var->EmitTextNumber(context, sequence, position);
}

int32_t CPAddrOf::GetType(CCodeGenContext&, bool) { return kTypeX; }

void CPUnarySqrt::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  if (type != kTypeR) ReportAt(context, 10015);
  const CEmitDepth depth(context);
  if (!depth.ok() || !operand) return;
  // The operand is asked for as a real, so an integer literal such as 4 is pushed as 4.0 before
  // the root is taken.
  operand->EmitValue(context, sequence, position, kTypeR);
  Op(sequence, position, kOpRSqrt);
}

int32_t CPUnarySqrt::GetType(CCodeGenContext&, bool) { return kTypeR; }

void CPMidSexpr::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t) {
  const CEmitDepth depth(context);
  if (!depth.ok() || !text) return;
  CPexpr* from = tail ? tail->from.get() : nullptr;
  CPexpr* to = tail ? tail->to.get() : nullptr;
  // Bit 0 says that a start is given, bit 1 an end, and bit 2 that counting runs from the right. A
  // start and an end counted from the right give 7.
  const uint8_t flags = static_cast<uint8_t>((from ? 1 : 0) | (to ? 2 : 0) | (side == kTokFromRight ? 4 : 0));
  VcNode* last = text->EmitString(context, sequence, position, flags);
  if (!last) return;
  // The bounds go before the string instruction, start first, so both are on the stack when it
  // runs. The flags tell it which of them to expect.
  if (from) from->EmitValue(context, sequence, last, kTypeX);
  if (to) to->EmitValue(context, sequence, last, kTypeX);
}

int32_t CPMidSexpr::GetType(CCodeGenContext&, bool) { return kTypeS; }

void CPcvrx::EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  if (type != kTypeS)
    ReportAt(context, 10040);
  else
    EmitString(context, sequence, position, 0);
}

VcNode* CPcvrx::EmitString(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags) {
  // One node class serves both conversions, told apart by name. An unknown name is refused before
  // the operands are emitted.
  const bool rf = name && vek::locale::equal(name->name.c_str(), "CvRF");
  const bool rs = name && vek::locale::equal(name->name.c_str(), "CvRS");
  if (!rf && !rs) {
    ReportAt(context, 10041);
    return nullptr;
  }
  const CEmitDepth depth(context);
  if (!depth.ok() || !first || !second) return nullptr;
  // The number comes first as a real, the second operand after it as a byte.
  first->EmitValue(context, sequence, position, kTypeR);
  second->EmitValue(context, sequence, position, kTypeX);
  // Answers the conversion itself, so CPMidSexpr can insert its bounds between these operands and
  // the instruction.
  return Insert(sequence, position, new Vc1pInstr<VcImmed<uint8_t>>(rf ? kOpSCvrf : kOpSCvrs, {flags}));
}

int32_t CPcvrx::GetType(CCodeGenContext&, bool) { return kTypeS; }

}  // namespace vek::vekl
