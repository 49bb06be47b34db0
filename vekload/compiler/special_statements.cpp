// Code of the special assignments: the bit assignment, the page statements, the assignment to a
// part of a string, the data-package transfers and the write statements with a type word.
#include "vekl/codegen.h"
#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"
#include "vekl/symbols.h"
#include "vekl/templates.h"
#include "vekl/tokens.h"

namespace vek::vekl {

// Generates the instructions of assignments that need more than a plain store. Each method inserts
// its code before the given node: operands are evaluated onto the stack in a fixed order, and the
// instruction that consumes them comes last. Forms that do not fit are reported by number. The two
// data-package statements share one helper, and the write statements with a type word choose their
// instruction from a table.
void CPBITstat::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!target || !bit || !value) return;
  value->EmitValue(context, sequence, position, kTypeL);
  bit->EmitValue(context, sequence, position, kTypeX);
  target->EmitVariableInstruction(context, sequence, position, kTypeX, kOpBitP);
}

void CPPage::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!name || !value) return;
  // The package names are the declarations of the converter's second scope.
  CSymbol* head = context.converter->PackageNameTables().declarations.Find(name->name);
  if (CSymbol* number = head ? FindInChain(head, 0, kTypePackageNumber) : nullptr) {
    value->EmitValue(context, sequence, position, kTypeX);
    InsertByte(sequence, position, kOpPage, number->PackageNumber(nullptr));
    return;
  }
  auto* weak = dynamic_cast<CAPacNameWeak*>(head ? FindInChain(head, 0, kTypeWeakPackageName) : nullptr);
  if (!weak) {
    ReportAt(context, 10064);
    return;
  }
  if (weak->flag) {
    ReportAt(context, 10539, {{"@name", name->name}});
    return;
  }
  uint8_t constant = 0;
  // A weak package name gets no page instruction: constant 0 is accepted without code, and another
  // constant is reported.
  if (value->ByteValue(context, constant)) {
    if (constant != 0) ReportAt(context, 10540, {{"@name", name->name}});
    return;
  }
  context.converter->ReportWarningNumber(10541, context.currentLine, {{"@name", name->name}});
  value->EmitValue(context, sequence, position, kTypeX);
  // The value's code still runs, and dropping the byte leaves the stack as it was.
  InsertOp(sequence, position, kOpDrop1b);
}

void CPPageLen::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!first || !second || !value) return;
  // The three bytes must be pushed in this order, value, first, second, because kOpSPageL can tell
  // them apart only by their place on the stack.
  value->EmitValue(context, sequence, position, kTypeX);
  first->EmitValue(context, sequence, position, kTypeX);
  second->EmitValue(context, sequence, position, kTypeX);
  InsertOp(sequence, position, kOpSPageL);
}

void CPspecstringassignment::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!target || !target->target || !value) return;
  value->EmitValue(context, sequence, position, kTypeS);
  // The mark shows whether the store inserted something: if the last node is unchanged, there is
  // no instruction to put the position in front of.
  VcNode* mark = NodeBefore(sequence, position);
  target->target->EmitStringStore(context, sequence, position, target->side == kTokFromRight ? 5 : 1);
  VcNode* store = NodeBefore(sequence, position);
  if (store == mark || !store) return;  // the store was refused
  // Inserting before the store instruction makes the position byte follow the string on the stack
  // and be ready when the store runs.
  if (target->position) target->position->EmitValue(context, sequence, store, kTypeX);
}

namespace {

/// The five X arguments of a data-package transfer, then a and b, then " RW Dpac" and " RW Wait".
void EmitPackageTransfer(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args, CPexpr* a,
                         CPexpr* b, uint8_t kind) {
  // The arguments are tested before the first insertion, so a refused transfer leaves no code
  // behind. The loop looks at an argument only when there are exactly five.
  bool fits = ArgumentCount(args) == 5;
  for (int i = 0; fits && i < 5; ++i) fits = ArgumentAt(args, i)->IsType(context, kTypeX);
  if (!fits || !a || !b) {
    ReportAt(context, 10046);
    return;
  }
  for (int i = 0; i < 5; ++i) ArgumentAt(args, i)->EmitArgument(context, sequence, position, kTypeX);
  a->EmitValue(context, sequence, position, kTypeX);
  b->EmitValue(context, sequence, position, kTypeX);
  InsertByte(sequence, position, kOpRwDpac, kind);
  InsertOp(sequence, position, kOpRwWait);
}

}  // namespace

void CPDPacAssign::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  EmitPackageTransfer(context, sequence, position, args.get(), first.get(), second.get(), 0x10);
}

// Differs from CPDPacAssign only in the kind byte.
void CPLoadVAssign::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  EmitPackageTransfer(context, sequence, position, args.get(), first.get(), second.get(), 0x8F);
}

void CPsettypestatresw::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  struct Form {
    int32_t word;
    int32_t type;
    bool block;      ///< exactly two arguments: a package and a cell
    uint8_t opcode;  ///< the block form's write; else the type byte of " RW Exec"
  };
  static constexpr Form kForms[] = {
      {kTokSIB, kTypeI, true, 0x9E},  {kTokSLB, kTypeL, true, 0x9C},  {kTokSRB, kTypeR, true, 0x9F},
      {kTokSXB, kTypeX, true, 0x9D},  {kTokSIV, kTypeI, false, 0x83}, {kTokSLV, kTypeL, false, 0x01},
      {kTokSRV, kTypeR, false, 0x04}, {kTokSXV, kTypeX, false, 0x02}, {kTokSSV, kTypeS, false, 0x05},
  };
  const Form* form = nullptr;
  // An unknown word leaves form null, and the statement then generates nothing.
  for (const Form& f : kForms)
    if (f.word == word) form = &f;
  if (!form || !value) return;
  const int count = ArgumentCount(args.get());
  // Every value-write form, the string one too, takes 1 to 6 arguments.
  if (form->block ? count != 2 : count < 1 || count > 6) {
    ReportAt(context, 10053);
    return;
  }
  value->EmitValue(context, sequence, position, form->type);
  if (form->block) {
    ArgumentAt(args.get(), 0)->EmitArgument(context, sequence, position, kTypeX);
    // The cell is passed as a word, since a byte would end at 255.
    ArgumentAt(args.get(), 1)->EmitArgument(context, sequence, position, kTypeI);
    InsertOp(sequence, position, form->opcode);
    return;
  }
  for (int i = 0; i < count; ++i) ArgumentAt(args.get(), i)->EmitArgument(context, sequence, position, kTypeX);
  // With kTokSIV and three arguments, the value is pushed as kTypeI, then three bytes follow, and
  // the instruction carries {3, 0x83}.
  InsertRwExec(sequence, position, static_cast<uint8_t>(count), form->opcode);
  InsertOp(sequence, position, kOpRwWait);
}

}  // namespace vek::vekl
