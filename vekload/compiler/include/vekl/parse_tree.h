// The parse tree of a code section: statement, argument, parameter, variable and expression
// nodes, built by the parser from the compile arena. Every child a node holds is an owned pair;
// atoms and token codes are not owned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vekl/compile_context.h"

namespace vek::vekl {

struct Atom;
class yy_parse;
struct CCodeGenContext;
class CSymbol;
class VEKcolSeq;
struct VcNode;

/// A child reference: the owns flag is set when the pointer is not null at construction, and
/// the destructor deletes exactly the owned child.
template <class T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* pointer) : owns_(pointer != nullptr), pointer_(pointer) {}
  template <class U>
  Owned(std::unique_ptr<U> pointer) : Owned(static_cast<T*>(pointer.release())) {}  // NOLINT
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  bool owns() const { return owns_; }
  /// Gives the child up: the caller owns it now.
  T* release() {
    T* p = pointer_;
    owns_ = false;
    pointer_ = nullptr;
    return p;
  }
  void reset(T* pointer = nullptr) {
    if (owns_) delete pointer_;
    pointer_ = pointer;
    owns_ = pointer != nullptr;
  }

 private:
  bool owns_ = false;
  T* pointer_ = nullptr;
};

/// Base of every node.
class CParseBase : public CArenaObject {
 public:
  CParseBase() = default;
  virtual ~CParseBase() = default;
  CParseBase(const CParseBase&) = delete;
  CParseBase& operator=(const CParseBase&) = delete;
  /// Appends the node's listing (a bracketed form used by tests and diagnostics).
  virtual void Print(std::string& out) const = 0;
  /// Inserts the node's instructions before `position`; the base emits nothing.
  virtual void Emit(CCodeGenContext& /*context*/, VEKcolSeq& /*sequence*/, VcNode* /*position*/) {}
};

/// The listing of a node, or "-" for none.
std::string PrintNode(const CParseBase* node);

// ---- expressions ----

class CPvar;

/// Base of every expression; the line is set when the parser reduces the expression.
/// Expressions emit their value on the controller's stack in the type a statement asks for
/// (0: the expression's own type); type errors are reported at the context's current line.
class CPexpr : public CParseBase {
 public:
  int32_t line = 0;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  /// One instruction of `opcode` with this expression's variable first and `other`'s second
  /// (both names); other expressions emit nothing.
  virtual VcNode* EmitTwoOperandInstruction(CCodeGenContext& /*context*/, VEKcolSeq& /*sequence*/, VcNode* /*position*/,
                                            CPexpr& /*other*/, int32_t /*ownType*/, int32_t /*otherType*/,
                                            uint8_t /*opcode*/) {
    return nullptr;
  }
  virtual void EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) = 0;
  virtual bool IsVariableOfType(CCodeGenContext& /*context*/, int32_t /*type*/) { return false; }
  /// False for values known when compiling (literals, named constants).
  virtual bool NeedsCode(CCodeGenContext& /*context*/, int32_t /*type*/) { return true; }
  /// One instruction whose operand is this expression's variable.
  virtual VcNode* EmitOperandInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                                         uint8_t opcode);
  virtual bool IsType(CCodeGenContext& context, int32_t type) { return GetType(context, false) == type; }
  /// The expression's own type, 0 when it has none; `negated` under a unary minus.
  virtual int32_t GetType(CCodeGenContext& context, bool negated) = 0;
  /// The value as a string with the string-mode flags; answers the last instruction emitted.
  virtual VcNode* EmitString(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags);
  // Values known when compiling; false when there is none.
  virtual bool StringValue(CCodeGenContext&, std::string&) { return false; }
  virtual bool FloatValue(CCodeGenContext&, float&) { return false; }
  virtual bool ShortValue(CCodeGenContext&, int16_t&, bool /*negated*/) { return false; }
  virtual bool ByteValue(CCodeGenContext&, uint8_t&) { return false; }
  virtual bool BoolValue(CCodeGenContext&, bool&) { return false; }
};

#define VEKL_EXPR_OPERATIONS                                                                              \
  void EmitValue(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) override; \
  int32_t GetType(CCodeGenContext& context, bool negated) override

class CP2exprexpr : public CPexpr {
 public:
  CP2exprexpr(int32_t aOp, CPexpr* aLeft, CPexpr* aRight) : op(aOp), left(aLeft), right(aRight) {}
  ~CP2exprexpr() override;
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  bool IsType(CCodeGenContext& context, int32_t type) override;
  int32_t op;  ///< token code of the operator
  Owned<CPexpr> left, right;
};

/// Arithmetic and logic operators; also the value form of PageLen (op 268).
class CPbinaryexpr : public CP2exprexpr {
 public:
  using CP2exprexpr::CP2exprexpr;
};

/// Relations: "=", NE, ">", GE, "<", LE.
class CPrelation : public CPbinaryexpr {
 public:
  using CPbinaryexpr::CPbinaryexpr;
  VEKL_EXPR_OPERATIONS;
  bool IsType(CCodeGenContext&, int32_t type) override { return type == 1; }
  /// The comparison in type `type` (0: the operands' own type).
  void EmitCompare(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type);
  /// "=" and NE of reals within `tolerance` (emitted as a real); other relations report 10032.
  void EmitToleranceCompare(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CPexpr& tolerance);
};

/// Not (also prefix "/") and prefix "-".
class CPunaryexpr : public CPexpr {
 public:
  CPunaryexpr(int32_t aOp, CPexpr* aOperand) : op(aOp), operand(aOperand) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  bool BoolValue(CCodeGenContext& context, bool& value) override;
  int32_t op;
  Owned<CPexpr> operand;
};

class CPliteral : public CPexpr {
 public:
  bool NeedsCode(CCodeGenContext&, int32_t) override { return false; }
};

class CPintlit : public CPliteral {
 public:
  explicit CPintlit(int32_t aValue) : value(aValue) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  bool IsType(CCodeGenContext& context, int32_t type) override;
  bool FloatValue(CCodeGenContext&, float& out) override;
  bool ShortValue(CCodeGenContext&, int16_t& out, bool negated) override;
  bool ByteValue(CCodeGenContext&, uint8_t& out) override;
  bool BoolValue(CCodeGenContext&, bool& out) override;
  int32_t value;
};

class CPfloatlit : public CPliteral {
 public:
  explicit CPfloatlit(double aValue) : value(aValue) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  bool FloatValue(CCodeGenContext&, float& out) override;
  double value;
};

class CPstringlit : public CPliteral {
 public:
  /// Copies the string atom's text and deletes the atom.
  explicit CPstringlit(Atom* text);
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  VcNode* EmitString(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags) override;
  bool StringValue(CCodeGenContext&, std::string& out) override;
  std::string text;
};

/// Base of the name forms that resolve through the scopes.
class CPpararesolve : public CPexpr {
 public:
  explicit CPpararesolve(Atom* aName) : name(aName) {}
  void SetName(Atom* atom) { name = atom; }
  Atom* name;
};

/// A name in an expression: alone, with an argument list, or with a member part.
class CPfunccallorvar : public CPpararesolve {
 public:
  CPfunccallorvar(Atom* aName, CParseBase* aSuffix) : CPpararesolve(aName), suffix(aSuffix) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  bool IsVariableOfType(CCodeGenContext& context, int32_t type) override;
  bool NeedsCode(CCodeGenContext& context, int32_t type) override;
  VcNode* EmitOperandInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                                 uint8_t opcode) override;
  VcNode* EmitTwoOperandInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CPexpr& other,
                                    int32_t ownType, int32_t otherType, uint8_t opcode) override;
  /// The variable symbol of (args, type) whose arguments fit, or null after 10025 or 10508.
  CSymbol* OperandSymbol(CCodeGenContext& context, int32_t type);
  bool IsType(CCodeGenContext& context, int32_t type) override;
  VcNode* EmitString(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags) override;
  bool StringValue(CCodeGenContext& context, std::string& out) override;
  bool FloatValue(CCodeGenContext& context, float& out) override;
  bool ShortValue(CCodeGenContext& context, int16_t& out, bool negated) override;
  bool ByteValue(CCodeGenContext& context, uint8_t& out) override;
  bool BoolValue(CCodeGenContext& context, bool& out) override;
  /// The argument list written after the name, null for none or a member part.
  CParseBase* Args() const;
  /// The symbol for (hasArgs, type), through the bound chain or the task tables.
  CSymbol* Search(CCodeGenContext& context, uint8_t hasArgs, int32_t type) const;
  /// The written form of the name with every index or argument replaced by "0": appends it to
  /// `text`, stores the index expressions in order from `expressions[0]` and the text position
  /// of each "0" from `positions[0]` (which holds on entry where the name's text starts); the
  /// last position is the end of the text after the last index.
  void ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const;
  Owned<CParseBase> suffix;  ///< CPopttypedfuncargs or CPoptixdot
};

/// name(x With n).
class CPcvrx : public CPpararesolve {
 public:
  CPcvrx(CPexpr* aFirst, CPexpr* aSecond) : CPpararesolve(nullptr), first(aFirst), second(aSecond) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  VcNode* EmitString(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags) override;
  Owned<CPexpr> first, second;
};

class CPUnarySqrt : public CPexpr {
 public:
  explicit CPUnarySqrt(CPexpr* aOperand) : operand(aOperand) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  Owned<CPexpr> operand;
};

class CPAddrOf : public CPexpr {
 public:
  explicit CPAddrOf(CPvar* var);
  ~CPAddrOf() override;
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  Owned<CPvar> var;
};

class CPMidTail : public CParseBase {
 public:
  CPMidTail(CPexpr* aFrom, CPexpr* aTo) : from(aFrom), to(aTo) {}
  void Print(std::string& out) const override;
  Owned<CPexpr> from, to;
};

class CPMidSexpr : public CPexpr {
 public:
  CPMidSexpr(CPexpr* aText, int32_t aSide, CPMidTail* aTail) : text(aText), side(aSide), tail(aTail) {}
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  Owned<CPexpr> text;
  int32_t side;  ///< 271 FromLeft or 272 FromRight
  Owned<CPMidTail> tail;
};

/// BIT(v, n) as a value.
class CPbitfunction : public CPexpr {
 public:
  CPbitfunction(CPvar* var, CPexpr* bit);
  ~CPbitfunction() override;
  void Print(std::string& out) const override;
  VEKL_EXPR_OPERATIONS;
  bool NeedsCode(CCodeGenContext& context, int32_t type) override;
  Owned<CPvar> var;
  Owned<CPexpr> bit;
};

// ---- variables ----

class CPopttypedfuncargs;

/// An index part of a variable reference.
class CPoptix : public CParseBase {
 public:
  /// Moves the index expression into a new argument in `holder`; answers whether further parts
  /// follow (a member part takes nothing and answers true).
  virtual bool TakeIndexAsArgument(Owned<CPopttypedfuncargs>& holder) = 0;
  /// Moves the index expression into `holder`; the same answer.
  virtual bool TakeIndexExpression(Owned<CPexpr>& holder) = 0;
  /// The part's written form, as CPfunccallorvar::ShapeText.
  virtual void ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const = 0;
};

/// "(" expr ")", possibly followed by further parts.
class CPoptixpara : public CPoptix {
 public:
  CPoptixpara(CPexpr* aIndex, CPoptix* aNext) : index(aIndex), next(aNext) {}
  void Print(std::string& out) const override;
  /// The index as a byte; a further part reports 10038 instead.
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  bool TakeIndexAsArgument(Owned<CPopttypedfuncargs>& holder) override;
  bool TakeIndexExpression(Owned<CPexpr>& holder) override;
  void ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const override;
  Owned<CPexpr> index;
  Owned<CPoptix> next;
};

/// "." var.
class CPoptixdot : public CPoptix {
 public:
  explicit CPoptixdot(CPvar* member);
  ~CPoptixdot() override;
  void Print(std::string& out) const override;
  /// A member part is never a variable operand: 10038.
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  bool TakeIndexAsArgument(Owned<CPopttypedfuncargs>&) override { return true; }
  bool TakeIndexExpression(Owned<CPexpr>&) override { return true; }
  void ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const override;
  Owned<CPvar> member;
};

/// A variable reference: a name with optional index parts.
class CPvar : public CParseBase {
 public:
  CPvar(Atom* aName, CPoptix* aIndex) : name(aName), index(aIndex) {}
  void Print(std::string& out) const override;
  /// The symbol for (has an index, type), through the bound chain or the task tables.
  CSymbol* Search(CCodeGenContext& context, int32_t type) const;
  /// Stores the value on the stack (emitted by the caller) into the variable.
  void EmitStore(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type);
  void EmitStringStore(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags);
  /// One instruction of `opcode` on the variable; answers its node.
  VcNode* EmitVariableInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                                  uint8_t opcode);
  VcNode* EmitBranchInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                                uint8_t opcode, VcNode* target);
  VcNode* EmitTextNumber(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position);
  /// The written form, as CPfunccallorvar::ShapeText.
  void ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const;
  Atom* name;
  Owned<CPoptix> index;
  int32_t line = 0;
};

// ---- argument lists ----

/// Input argument lists.
class CPopttypedfuncargs : public CParseBase {};

class CPopttypedfuncarg : public CPopttypedfuncargs {
 public:
  CPopttypedfuncarg(int32_t aMark, CPexpr* aExpr) : mark(aMark), expr(aExpr) {}
  void Print(std::string& out) const override;
  /// The argument's value as a byte (an index given as an argument).
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  /// The value converted to `type`; a type mark of another type reports 10024 first.
  void EmitArgument(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type);
  /// One instruction of `opcode` whose operand is the argument's variable.
  VcNode* EmitArgumentOperand(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                              uint8_t opcode);
  /// Whether the argument can be given as `type` (0: any type): a marked one by its mark.
  bool IsType(CCodeGenContext& context, int32_t type);
  bool IsVariableOfType(CCodeGenContext& context, int32_t type);
  /// The argument's comparison, null when it is none.
  CPrelation* AsComparison() const;
  int32_t mark;  ///< 269, 273 to 276, or 0 for none
  Owned<CPexpr> expr;
};

class CPopttypedfuncargsfork : public CPopttypedfuncargs {
 public:
  CPopttypedfuncargsfork(CPopttypedfuncarg* aFirst, CPopttypedfuncargs* aRest) : first(aFirst), rest(aRest) {}
  ~CPopttypedfuncargsfork() override;
  void Print(std::string& out) const override;
  Owned<CPopttypedfuncarg> first;
  Owned<CPopttypedfuncargs> rest;
};

/// Output argument lists.
class CPopttypedoutargs : public CParseBase {};

class CPopttypedoutarg : public CPopttypedoutargs {
 public:
  CPopttypedoutarg(int32_t aMark, CPvar* aVar) : mark(aMark), var(aVar) {}
  void Print(std::string& out) const override;
  /// Whether the argument accepts a value of `type`: unmarked (or `type` above 5) or marked
  /// with it, and a variable of that type.
  bool IsVariableOfType(CCodeGenContext& context, int32_t type);
  /// Stores the value on the stack into the argument's variable.
  void EmitStore(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type);
  int32_t mark;
  Owned<CPvar> var;
};

class CPopttypedoutargsfork : public CPopttypedoutargs {
 public:
  CPopttypedoutargsfork(CPopttypedoutarg* aFirst, CPopttypedoutargs* aRest) : first(aFirst), rest(aRest) {}
  ~CPopttypedoutargsfork() override;
  void Print(std::string& out) const override;
  Owned<CPopttypedoutarg> first;
  Owned<CPopttypedoutargs> rest;
};

// ---- formal parameters and results ----

class CPformalparams : public CParseBase {
 public:
  int32_t line = 0;
  /// Pops the parameters, last first, into their variables and writes their signature
  /// characters from `signature[at]`; answers whether a string parameter is among them.
  virtual bool EmitParameters(CCodeGenContext& /*context*/, VEKcolSeq& /*sequence*/, VcNode* /*position*/,
                              std::string& /*signature*/, size_t /*at*/) {
    return false;
  }
};

class CPformalparam : public CPformalparams {
 public:
  CPformalparam(int32_t aMark, CPvar* aVar) : mark(aMark), var(aVar) {}
  void Print(std::string& out) const override;
  bool EmitParameters(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, std::string& signature,
                      size_t at) override;
  int32_t mark;
  Owned<CPvar> var;
};

class CPformalparamsfork : public CPformalparams {
 public:
  CPformalparamsfork(CPformalparam* aFirst, CPformalparams* aRest) : first(aFirst), rest(aRest) {}
  ~CPformalparamsfork() override;
  void Print(std::string& out) const override;
  bool EmitParameters(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, std::string& signature,
                      size_t at) override;
  Owned<CPformalparam> first;
  Owned<CPformalparams> rest;
};

class CPemptyformalparams : public CPformalparams {
 public:
  void Print(std::string& out) const override;
};

class CPformaloutparams : public CParseBase {
 public:
  /// Pushes the results, last first, writes their signature characters from `signature[at]`
  /// and answers their total size in bytes; `hasString` tells whether a string is among them.
  virtual int32_t EmitResults(CCodeGenContext& /*context*/, VEKcolSeq& /*sequence*/, VcNode* /*position*/,
                              std::string& /*signature*/, size_t /*at*/, bool& hasString) {
    hasString = false;
    return 0;
  }
};

class CPformaloutparamsnode : public CPformaloutparams {
 public:
  CPformaloutparamsnode(int32_t aMark, CPexpr* aExpr) : mark(aMark), expr(aExpr) {}
  void Print(std::string& out) const override;
  int32_t EmitResults(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, std::string& signature,
                      size_t at, bool& hasString) override;
  int32_t mark;
  Owned<CPexpr> expr;
};

class CPformaloutparamsfork : public CPformaloutparams {
 public:
  CPformaloutparamsfork(CPformaloutparamsnode* aFirst, CPformaloutparams* aRest) : first(aFirst), rest(aRest) {}
  ~CPformaloutparamsfork() override;
  void Print(std::string& out) const override;
  int32_t EmitResults(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, std::string& signature,
                      size_t at, bool& hasString) override;
  Owned<CPformaloutparamsnode> first;
  Owned<CPformaloutparams> rest;
};

// ---- statements ----

/// Base of every statement. Print gives "line:" and the statement's own form.
class CPstatement : public CParseBase {
 public:
  void Print(std::string& out) const override;
  virtual void PrintBody(std::string& out) const = 0;
  virtual bool IsDeclaration() const { return false; }
  /// Sets the context's current line and, with line information on, inserts the statement's
  /// line marker and records it with the converter.
  virtual void EmitLineMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position);
  /// A further marker of the statement's line inside its code (blocks, definitions); answers
  /// its node, null when line information is off.
  VcNode* EmitInnerMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) const;
  int32_t line = 0;
  VcNode* markerPosition = nullptr;
};

/// One element of a statement list; lists are destroyed without nesting.
class CPstatements : public CParseBase {
 public:
  CPstatements(CPstatement* aStatement, CPstatements* aNext) : statement(aStatement), next(aNext) {}
  ~CPstatements() override;
  void Print(std::string& out) const override;
  /// Each statement of the list in order: its line marker, then its code.
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPstatement> statement;
  Owned<CPstatements> next;
};

class CPnullstatement : public CPstatement {
 public:
  void PrintBody(std::string& out) const override;
  bool IsDeclaration() const override { return true; }
};

class CPassignment : public CPstatement {
 public:
  CPassignment(CPvar* aTarget, CPexpr* aValue) : target(aTarget), value(aValue) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPvar> target;
  Owned<CPexpr> value;
};

class CPtypedassignment : public CPstatement {
 public:
  CPtypedassignment(int32_t aMark, CPvar* aTarget, CPexpr* aValue, bool flagged)
      : mark(aMark), target(aTarget), value(aValue), trailingParenthesis(flagged) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  int32_t mark;
  Owned<CPvar> target;
  Owned<CPexpr> value;
  bool trailingParenthesis;
};

/// BIT(v, n) = value and BITX(v, n) = value.
class CPBITstat : public CPstatement {
 public:
  CPBITstat(CPvar* aTarget, CPexpr* aBit, CPexpr* aValue) : target(aTarget), bit(aBit), value(aValue) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPvar> target;
  Owned<CPexpr> bit, value;
};

class CPPage : public CPstatement {
 public:
  CPPage(Atom* aName, CPexpr* aValue) : name(aName), value(aValue) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Atom* name;
  Owned<CPexpr> value;
};

class CPPageLen : public CPstatement {
 public:
  CPPageLen(CPexpr* aFirst, CPexpr* aSecond, CPexpr* aValue) : first(aFirst), second(aSecond), value(aValue) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPexpr> first, second, value;
};

class CPsrvar : public CParseBase {};

/// Mid$(v side position) as a target.
class CPrmids : public CPsrvar {
 public:
  CPrmids(CPvar* aTarget, int32_t aSide, CPexpr* aPosition) : target(aTarget), side(aSide), position(aPosition) {}
  void Print(std::string& out) const override;
  Owned<CPvar> target;
  int32_t side;
  Owned<CPexpr> position;
};

class CPspecstringassignment : public CPstatement {
 public:
  CPspecstringassignment(CPrmids* aTarget, CPexpr* aValue) : target(aTarget), value(aValue) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPrmids> target;
  Owned<CPexpr> value;
};

/// Dpac(a, b) = ReadV(arguments).
class CPDPacAssign : public CPstatement {
 public:
  CPDPacAssign(CPexpr* aFirst, CPexpr* aSecond, CPopttypedfuncargs* aArgs)
      : first(aFirst), second(aSecond), args(aArgs) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPexpr> first, second;
  Owned<CPopttypedfuncargs> args;
};

/// LoadV(arguments) = Dpac(a, b).
class CPLoadVAssign : public CPstatement {
 public:
  CPLoadVAssign(CPopttypedfuncargs* aArgs, CPexpr* aFirst, CPexpr* aSecond)
      : args(aArgs), first(aFirst), second(aSecond) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPopttypedfuncargs> args;
  Owned<CPexpr> first, second;
};

class CPsettypestat : public CPstatement {
 public:
  CPsettypestat(CPopttypedfuncargs* aArgs, CPexpr* aValue) : args(aArgs), value(aValue) {}
  Owned<CPopttypedfuncargs> args;
  Owned<CPexpr> value;
};

/// The write statements with a type word, SIB to S$V (token 290 to 298).
class CPsettypestatresw : public CPsettypestat {
 public:
  CPsettypestatresw(int32_t aWord, CPopttypedfuncargs* aArgs, CPexpr* aValue)
      : CPsettypestat(aArgs, aValue), word(aWord) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  int32_t word;
};

class CPstatcall : public CPstatement {
 public:
  CPstatcall(Atom* aName, CPopttypedfuncargs* aIn, CPopttypedoutargs* aOut) : name(aName), in(aIn), out(aOut) {}
  /// A call made from a variable form: the name is the variable's; an index becomes the single
  /// input argument (further parts set the malformed flag). The variable is deleted.
  static std::unique_ptr<CPstatcall> FromVar(std::unique_ptr<CPvar> var, CPopttypedoutargs* out);
  /// var "," arguments: an index becomes the first argument, followed by `args`; without an
  /// index the call has no arguments and is malformed.
  static std::unique_ptr<CPstatcall> FromVarAndArgs(std::unique_ptr<CPvar> var,
                                                    std::unique_ptr<CPopttypedfuncargs> args, CPopttypedoutargs* out);
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Atom* name;
  Owned<CPopttypedfuncargs> in;
  Owned<CPopttypedoutargs> out;
  int32_t malformed = 0;
};

class CPfuncdecl : public CPstatement {
 public:
  CPfuncdecl(Atom* aName, CPformalparams* aParams, CPstatements* aBody, int32_t aResultMark, CPexpr* aResult)
      : name(aName), params(aParams), body(aBody), resultMark(aResultMark), result(aResult) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  /// The marker carries the line of the parameter list.
  void EmitLineMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Atom* name;
  Owned<CPformalparams> params;
  Owned<CPstatements> body;
  int32_t resultMark;
  Owned<CPexpr> result;
};

class CPstatdecl : public CPstatement {
 public:
  CPstatdecl(Atom* aName, CPformalparams* aParams, CPstatements* aBody, CPformaloutparams* aResults)
      : name(aName), params(aParams), body(aBody), results(aResults) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  /// The marker carries the line of the parameter list.
  void EmitLineMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Atom* name;
  Owned<CPformalparams> params;
  Owned<CPstatements> body;
  Owned<CPformaloutparams> results;
};

class CPifblock : public CPstatement {
 public:
  CPifblock(int32_t kind, CPexpr* aCondition, CPstatements* aThenPart, CPstatements* aElsePart)
      : compileTime(kind == 309),
        negated(kind == 308),
        condition(aCondition),
        thenPart(aThenPart),
        elsePart(aElsePart) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  bool compileTime, negated;
  Owned<CPexpr> condition;
  Owned<CPstatements> thenPart, elsePart;
};

class CPpoleenum : public CParseBase {};

class CPpoleenumnumlit : public CPpoleenum {
 public:
  void Print(std::string& out) const override;
};

class CPpoleenumident : public CPpoleenum {
 public:
  explicit CPpoleenumident(Atom* aName) : name(aName) {}
  void Print(std::string& out) const override;
  Atom* name;
};

class CPpoles : public CParseBase {
 public:
  CPpoles(CPpoleenum* aLabel, CPstatements* aBody, CPpoles* aNext) : label(aLabel), body(aBody), next(aNext) {}
  ~CPpoles() override;
  void Print(std::string& out) const override;
  Owned<CPpoleenum> label;
  Owned<CPstatements> body;
  Owned<CPpoles> next;
};

class CPswitchstat : public CPstatement {
 public:
  CPswitchstat(CPexpr* aSelector, CPstatements* aBefore, CPpoles* aPoles, CPstatements* aElsePart)
      : selector(aSelector), before(aBefore), poles(aPoles), elsePart(aElsePart) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPexpr> selector;
  Owned<CPstatements> before;
  Owned<CPpoles> poles;
  Owned<CPstatements> elsePart;
};

class CRepeatLine : public CParseBase {
 public:
  explicit CRepeatLine(int32_t aLine) : line(aLine) {}
  void Print(std::string& out) const override;
  int32_t line;
};

/// Do (277), Repeat (284) and While (286) loops.
class CPexprloopstat : public CPstatement {
 public:
  CPexprloopstat(int32_t aKind, CPexpr* aExpr, CPstatements* aBody, CRepeatLine* aRepeatLine = nullptr)
      : kind(aKind), expr(aExpr), body(aBody), repeatLine(aRepeatLine) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  int32_t kind;
  Owned<CPexpr> expr;
  Owned<CPstatements> body;
  Owned<CRepeatLine> repeatLine;
};

class CPvarloopstat : public CPstatement {
 public:
  CPvarloopstat(CPvar* aCounter, CPstatements* aBody) : counter(aCounter), body(aBody) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  Owned<CPvar> counter;
  Owned<CPstatements> body;
};

class CPupdownloopstat : public CPstatement {
 public:
  CPupdownloopstat(int32_t aDirection, CPvar* aCounter, CPexpr* aFrom, CPexpr* aTo, CPstatements* aBody)
      : direction(aDirection), counter(aCounter), from(aFrom), to(aTo), body(aBody) {}
  void PrintBody(std::string& out) const override;
  void Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) override;
  int32_t direction;  ///< 289 UpLoop or 288 DownLoop
  Owned<CPvar> counter;
  Owned<CPexpr> from, to;
  Owned<CPstatements> body;
};

/// The code section: its construction binds the section's identifiers to the global scope and
/// hands the section to the converter (CodeSectionParsed), which generates its code with
/// GenerateSection.
class CPcodesection : public CParseBase {
 public:
  CPcodesection(yy_parse& parser, Atom* name, CPstatements* statements);
  void Print(std::string& out) const override;
  Owned<CPstatements> statements;
  yy_parse& parser;
  Atom* name;
};

}  // namespace vek::vekl
