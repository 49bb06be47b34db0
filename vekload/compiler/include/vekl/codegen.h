// Code generation of a code section: the services the parse-tree nodes and the symbols share,
// the section's generation and a text form of an instruction sequence.
#pragma once

#include <cstdint>
#include <string>

#include "vekl/code_layout.h"
#include "vekl/compile_context.h"
#include "vekl/parser.h"

namespace vek::vekl {

class CParseBase;
class CPexpr;
class CPopttypedfuncarg;
class CPopttypedoutarg;
class CPcodesection;

/// Nesting of expression emission that is followed before "Expression nested too deeply" is
/// reported (a chain of operators deeper than this is refused instead of exhausting the stack).
constexpr int32_t kMaxEmitDepth = 2000;

/// Counts one level of nesting for the life of the guard; `ok()` is false past the limit, and
/// the first guard past it reports the nesting at the context's current line.
class CEmitDepth {
 public:
  explicit CEmitDepth(CCodeGenContext& context);
  ~CEmitDepth();
  CEmitDepth(const CEmitDepth&) = delete;
  CEmitDepth& operator=(const CEmitDepth&) = delete;
  bool ok() const { return ok_; }

 private:
  CCodeGenContext& context_;
  bool ok_;
};

/// Reports catalogue message `number` as an error at the context's current line.
void ReportAt(CCodeGenContext& context, int32_t number, std::initializer_list<CatalogueArg> args = {});
/// The catalogue text of a value type (message 9000 + type).
std::string TypeName(CCodeGenContext& context, int32_t type);

/// Inserts `instr` before `position`; answers its node.
VcNode* Insert(VEKcolSeq& sequence, VcNode* position, VEKcolInstr* instr);

/// What was written after a name, as arguments: an index part or an argument list.
int ArgumentCount(const CParseBase* args);
CPexpr* ArgumentExpression(const CParseBase* args, int i);
/// The k-th argument (from 0) of an input argument list, null past its end.
CPopttypedfuncarg* ArgumentAt(CParseBase* args, int k);
/// The k-th argument of an output argument list and the number of its arguments.
CPopttypedoutarg* OutArgumentAt(CParseBase* args, int k);
int OutArgumentCount(const CParseBase* args);
/// The value type of a type mark (269, 273 to 276); 0 for none.
int32_t MarkType(int32_t mark);
/// The size in bytes of a value of `type` on the stack ($ 0).
int32_t TypeSize(int32_t type);
/// The node `mark` was taken before: the node after it, or the sequence's first for none.
VcNode* NodeAfter(const VEKcolSeq& sequence, VcNode* mark);
/// The node just before `position` (the sequence's last for none): a mark for NodeAfter.
VcNode* NodeBefore(const VEKcolSeq& sequence, VcNode* position);
/// One-byte and immediate instructions.
VcNode* InsertOp(VEKcolSeq& sequence, VcNode* position, uint8_t opcode);
VcNode* InsertByte(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, uint8_t value);
VcNode* InsertWord(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, int16_t value);
VcNode* InsertTwoByte(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, uint8_t operand);
VcNode* InsertBranch(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, VcNode* target);
/// " RW Exec" with its two bytes.
VcNode* InsertRwExec(VEKcolSeq& sequence, VcNode* position, uint8_t count, uint8_t kind);

/// Emits an array index (an index part or an argument list of one) as a byte value.
void EmitIndexAsByte(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index);

/// Generates the code of a parsed section into the converter's code sequence: NOOP, the
/// statements' code, END of TSK. Every identifier is bound already.
void GenerateSection(CCodeGenContext& context, CPcodesection& section);

/// One line per instruction of the sequence: the mnemonic, then the instruction's operand bytes
/// in hex as they would be written ("PUSH 1b 01", "XPUSH 7C 05"); with `addresses` each line
/// begins with the instruction's code address in four hex digits.
std::string CodeText(const VEKcolSeq& sequence, bool addresses = false);

}  // namespace vek::vekl
