// Symbols and the task's global scope: signatures, chains of symbols of one name, the three name
// maps searched in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekl/compile_context.h"

namespace vek::vekl {

struct CCodeGenContext;
class CParseBase;
class VEKcolSeq;
class VEKcolInstr;
struct VcNode;

/// Whether a name is written with an argument list, and the value type it yields.
struct CSignature {
  uint8_t hasArgs = 0;
  int32_t type = 0;
  bool operator==(const CSignature& other) const { return hasArgs == other.hasArgs && type == other.type; }
};

/// A name the code of a task can use; symbols of one name are chained through `next` in the
/// order they were added. Symbols live in the compile arena.
class CSymbol : public CSignature, public CArenaObject {
 public:
  CSymbol(std::string name, uint8_t hasArgs, int32_t type);
  virtual ~CSymbol() = default;
  CSymbol(const CSymbol&) = delete;
  CSymbol& operator=(const CSymbol&) = delete;

  // What the parse tree asks of the symbol a name resolved to. "args" is what was written after
  // the name: an index part of a variable reference, an argument list, or null. Emitting
  // operations insert before `position` and answer the node of the last instruction they
  // inserted (null when none).
  virtual bool IsConstant(CParseBase* /*args*/) const { return false; }
  virtual bool IsVariable() const { return false; }
  virtual bool NeedsCode(CParseBase* args) const { return !IsConstant(args); }
  virtual bool IsType(int32_t /*t*/) const { return false; }
  virtual bool BoolValue(CParseBase* /*args*/) const { return false; }
  /// The logic value of a constant whose value depends on its arguments.
  virtual bool BoolValueIn(CCodeGenContext& /*context*/, CParseBase* args) const { return BoolValue(args); }
  virtual uint8_t ByteValue(CParseBase* /*args*/) const { return 0; }
  virtual uint8_t PackageNumber(CParseBase* /*args*/) const { return 0; }
  virtual int16_t ShortValue(CParseBase* /*args*/) const { return 0; }
  virtual float FloatValue(CParseBase* /*args*/) const { return 0; }
  virtual std::string StringValue(CParseBase* /*args*/) const { return {}; }
  /// The store of a variable (arrays: the indirect form; the caller has emitted the index).
  virtual VEKcolInstr* MakePop() const { return nullptr; }
  virtual VEKcolInstr* MakeStringPop(uint8_t /*flags*/) const { return nullptr; }
  /// A scalar accepts no arguments, an array exactly one that can be given as a byte.
  virtual bool CheckArguments(CCodeGenContext& context, CParseBase* args) const;
  virtual VcNode* EmitPush(CCodeGenContext&, VEKcolSeq&, VcNode* /*position*/, CParseBase* /*args*/) const {
    return nullptr;
  }
  virtual VcNode* EmitStringPush(CCodeGenContext&, VEKcolSeq&, VcNode* /*position*/, CParseBase* /*args*/,
                                 uint8_t /*flags*/) const {
    return nullptr;
  }
  /// One instruction of `opcode` on the variable; the index is emitted as it stands.
  virtual VcNode* EmitInstr(CCodeGenContext&, VEKcolSeq&, VcNode*, CParseBase* /*index*/, uint8_t /*opcode*/) const {
    return nullptr;
  }
  /// The same with the index converted to a byte.
  virtual VcNode* EmitInstrByteIndex(CCodeGenContext&, VEKcolSeq&, VcNode*, CParseBase* /*index*/,
                                     uint8_t /*opcode*/) const {
    return nullptr;
  }
  /// One instruction of `opcode` with this variable first and `other` second.
  virtual VcNode* EmitTwoOperandInstr(CCodeGenContext&, VEKcolSeq&, VcNode*, const CSymbol& /*other*/,
                                      CParseBase* /*ownIndex*/, CParseBase* /*otherIndex*/, uint8_t /*opcode*/) const {
    return nullptr;
  }
  virtual VcNode* EmitBranchInstr(CCodeGenContext&, VEKcolSeq&, VcNode*, CParseBase* /*index*/, uint8_t /*opcode*/,
                                  VcNode* /*target*/) const {
    return nullptr;
  }
  /// Pushes the number of a text variable as a byte.
  virtual VcNode* EmitTextNumber(CCodeGenContext&, VEKcolSeq&, VcNode*, CParseBase* /*index*/) const { return nullptr; }
  /// Statements: whether the input arguments `in` and the output arguments `out` (argument
  /// lists or null) fit, and the statement's code.
  virtual bool CheckStatementArguments(CCodeGenContext&, CParseBase* /*in*/, CParseBase* /*out*/) const {
    return false;
  }
  virtual void EmitStatement(CCodeGenContext&, VEKcolSeq&, VcNode* /*position*/, CParseBase* /*in*/,
                             CParseBase* /*out*/) const {}

  CSymbol* next = nullptr;
  std::string name;
};

/// A map from a name (compared and hashed without case, under the user's collation) to the head
/// of the chain of its symbols. The map owns the symbols it accepted.
class CScope {
 public:
  explicit CScope(uint32_t buckets = 17, bool allocateNow = false);
  ~CScope();
  CScope(const CScope&) = delete;
  CScope& operator=(const CScope&) = delete;

  /// Links the symbol after the last of its name; false (nothing changed, the symbol stays the
  /// caller's) when a symbol of the same name and signature is there.
  bool AddSymbol(CSymbol* symbol);
  /// The head of the chain of `name`, null when the map does not hold it.
  CSymbol* Find(const std::string& name) const;
  /// Deletes every symbol and entry; the bucket count stays.
  void RemoveAll();
  uint32_t BucketCount() const { return bucketCount_; }
  bool HasBuckets() const { return !buckets_.empty(); }

 private:
  struct Entry {
    Entry* next;
    CSymbol* head;
  };
  Entry* FindEntry(const std::string& name, uint32_t bucket) const;
  uint32_t bucketCount_;
  std::vector<Entry*> buckets_;
};

/// Matching within one chain: with a type, the first symbol of equal signature; with type 0,
/// the first of equal hasArgs, else the last of the chain.
CSymbol* FindInChain(CSymbol* head, uint8_t hasArgs, int32_t type);
/// The type of the first symbol of equal hasArgs (101 for a statement met with hasArgs 1 when
/// `statementFlag` is set); 0 at the end of the chain.
int32_t TypeOfInChain(CSymbol* head, uint8_t hasArgs, bool statementFlag);

/// The task's global scope: the declaration map (10007 buckets), the second map (17) and the
/// built-in map (311), searched in that order.
class CSymbolTables {
 public:
  CSymbolTables();
  CSymbolTables(const CSymbolTables&) = delete;
  CSymbolTables& operator=(const CSymbolTables&) = delete;

  /// Adds to the declaration map.
  bool AddSymbol(CSymbol* symbol) { return declarations.AddSymbol(symbol); }
  CSymbol* Lookup(const std::string& name, uint8_t hasArgs, int32_t type) const;
  int32_t TypeOf(const std::string& name, uint8_t hasArgs) const;
  /// Puts every built-in statement, constant and function into the built-in map, with the
  /// task's number, its cycle code and its cycle time in seconds.
  void InitBuiltIns(uint8_t taskNumber, uint8_t cycleCode, float cycleTime);
  /// The diagnosis of a failed search for (name, hasArgs, type), reported at `line`.
  void ReportUnresolved(ITaskConv& converter, int32_t line, const std::string& name, uint8_t hasArgs,
                        int32_t type) const;
  /// The same when only the type of a name was asked.
  void ReportUnresolvedType(ITaskConv& converter, int32_t line, const std::string& name, uint8_t hasArgs) const;
  void RemoveAll();

  CScope declarations;
  CScope second;
  CScope builtIns;
  const CScope* Map(int i) const { return i == 0 ? &declarations : i == 1 ? &second : &builtIns; }
};

}  // namespace vek::vekl
