// The symbols a task may use without declaring them (built-in statements, functions and
// constants, remote reads, module variables and address functions) and the symbols of the
// functions and statements a task imports from compiled libraries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vekl/symbol_tables.h"
#include "vekl/tokens.h"

namespace vek::vekl {

class CPopttypedfuncarg;

constexpr size_t kBuiltInStatementCount = 42;
constexpr size_t kBuiltInFunctionCount = 92;
constexpr int32_t kFirstFunctionCode = 0x25;
constexpr size_t kFunctionCodeCount = 85;  ///< codes 0x25 to 0x79
constexpr int32_t kStatementCodeCount = 37;

struct BuiltInStatementEntry {
  const char* name;
  int32_t code;
  int32_t argCount;
  std::array<int32_t, 3> argTypes;
};

struct BuiltInFunctionEntry {
  const char* name;
  int32_t code;
  int32_t result;
  int32_t argCount;
  std::array<int32_t, 3> argTypes;
};

/// The instruction a function code emits after its arguments.
struct FunctionInstruction {
  enum Form : uint8_t { kNone, kOneByte, kTwoByte };
  uint8_t opcode;
  uint8_t operand;  ///< the second byte of a two-byte instruction
  Form form;
};

extern const std::array<BuiltInStatementEntry, kBuiltInStatementCount> kBuiltInStatements;
extern const std::array<BuiltInFunctionEntry, kBuiltInFunctionCount> kBuiltInFunctions;
/// Indexed by function code - 0x25.
extern const std::array<FunctionInstruction, kFunctionCodeCount> kFunctionInstructions;

/// A built-in statement: written without an argument list, its arguments after the word.
class CBuiltInStatSymbol : public CSymbol {
 public:
  CBuiltInStatSymbol(std::string symbolName, int32_t count, std::array<int32_t, 3> types, int32_t statementCode)
      : CSymbol(std::move(symbolName), 0, kTypeStatement), argCount(count), argTypes(types), code(statementCode) {}
  bool CheckStatementArguments(CCodeGenContext& context, CParseBase* in, CParseBase* out) const override;
  void EmitStatement(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* in,
                     CParseBase* out) const override;
  int32_t argCount;
  std::array<int32_t, 3> argTypes;
  int32_t code;
};

/// A built-in function: hasArgs when it takes arguments, typed by its result.
class CBuiltInFuncSymbol : public CSymbol {
 public:
  CBuiltInFuncSymbol(std::string symbolName, int32_t result, int32_t count, std::array<int32_t, 3> types,
                     int32_t functionCode)
      : CSymbol(std::move(symbolName), count != 0 ? 1 : 0, result),
        argCount(count),
        argTypes(types),
        code(functionCode) {}
  bool IsType(int32_t t) const override { return t == type; }
  bool CheckArguments(CCodeGenContext& context, CParseBase* args) const override;
  VcNode* EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const override;
  VcNode* EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                         uint8_t flags) const override;
  bool IsConstant(CParseBase* args) const override;
  bool BoolValueIn(CCodeGenContext& context, CParseBase* args) const override;
  int32_t argCount;  ///< -1: any number (remote reads)
  std::array<int32_t, 3> argTypes;
  int32_t code;
};

/// The remote reads R$V, RLV, RXV, RIV and RRV: byte arguments, a count of 1 to 6 (R$V: any).
class CRxV : public CBuiltInFuncSymbol {
 public:
  CRxV(std::string symbolName, int32_t functionCode, int32_t result)
      : CBuiltInFuncSymbol(std::move(symbolName), result, -1, {}, functionCode) {}
  bool CheckArguments(CCodeGenContext& context, CParseBase* args) const override;
  VcNode* EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const override;
  VcNode* EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                         uint8_t flags) const override;
  /// The value-kind byte of " RW Exec".
  uint8_t ValueKind() const;
};

/// ModVar(name) of one type: a variable of another module of the project, read by its name.
class CModVarFn : public CSymbol {
 public:
  explicit CModVarFn(int32_t result) : CSymbol("ModVar", 1, result) {}
  bool IsType(int32_t t) const override { return t == type; }
  VcNode* EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const override;
  VcNode* EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                         uint8_t flags) const override;
};

/// The address functions ModVarAddr to ProjVarELA: the address of a named variable, or a part.
class CAddrFunc : public CBuiltInFuncSymbol {
 public:
  CAddrFunc(bool isModule, std::string symbolName, int32_t functionCode, int32_t result)
      : CBuiltInFuncSymbol(std::move(symbolName), result, 1, {kTypeS, 0, 0}, functionCode), module(isModule ? 1 : 0) {}
  bool CheckArguments(CCodeGenContext& context, CParseBase* args) const override;
  VcNode* EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const override;
  uint8_t module;
};

/// A function of a task library: called with the return address pushed, its arguments (or
/// defaults for omitted trailing ones) and " CALL LIB" with its entry.
class CUserFuncSymbol : public CSymbol {
 public:
  /// `result` is the library's 0-based result type; `signature` one character a parameter.
  CUserFuncSymbol(std::string symbolName, int32_t result, const std::string& signature, int32_t entryValue);
  bool IsType(int32_t t) const override { return t == type; }
  bool CheckArguments(CCodeGenContext& context, CParseBase* args) const override;
  VcNode* EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const override;
  VcNode* EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                         uint8_t flags) const override;
  int32_t entry;
  std::vector<int32_t> paramTypes;
};

/// A statement of a task library: input parameters, then after "c" output parameters.
class CUserStatSymbol : public CSymbol {
 public:
  CUserStatSymbol(std::string symbolName, const std::string& signature, int32_t entryValue);
  bool CheckStatementArguments(CCodeGenContext& context, CParseBase* in, CParseBase* out) const override;
  void EmitStatement(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* in,
                     CParseBase* out) const override;
  int32_t entry;
  std::vector<int32_t> inTypes;
  std::vector<int32_t> outTypes;
};

/// The value type of a signature character ('0' L to '4' $; others likewise by code - 47).
int32_t SignatureType(char c);

}  // namespace vek::vekl
