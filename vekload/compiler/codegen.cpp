// Generation of a code section: statement lists and line markers, assignments, variable
// references and their index parts, and the text form of a sequence.
#include "vekl/codegen.h"

#include <cstdio>
#include <vector>

#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"
#include "vekl/symbol_tables.h"
#include "vekl/templates.h"
#include "vekl/tokens.h"

namespace vek::vekl {

// Builds a code section by inserting instructions before a fixed node, so code lands in the order
// it is emitted. GenerateSection lays down the closing nodes, then the statement list sets the
// current line for a statement and lets it emit itself. An assignment settles its target's type,
// emits the value in that type and then the store. Names resolve through the symbol chain bound to
// them or, without one, through the task tables. Errors are reported under the context's current
// line, so that must be set first. A nesting counter in the context bounds recursion, and CodeText
// lists a sequence as text.
CEmitDepth::CEmitDepth(CCodeGenContext& context) : context_(context) {
  // The counter goes up even when the limit is passed, because the destructor takes one off
  // unconditionally. Callers must test ok() and stop descending themselves.
  ok_ = ++context_.emitDepth <= kMaxEmitDepth;
  // One message is enough for a nest that fails at many nodes; EmitLineMarker clears the flag for
  // the next statement.
  if (!ok_ && !context_.depthReported) {
    context_.depthReported = true;
    context_.converter->ReportError("Expression nested too deeply", context_.currentLine);
  }
}

CEmitDepth::~CEmitDepth() { --context_.emitDepth; }

void ReportAt(CCodeGenContext& context, int32_t number, std::initializer_list<CatalogueArg> args) {
  context.converter->ReportErrorNumber(number, context.currentLine, args);
}

// Type names live in the message catalogue from 9000 up, so type 3 reads message 9003.
std::string TypeName(CCodeGenContext& context, int32_t type) {
  return context.converter->GetCatalogueMessage(9000 + type);
}

VcNode* Insert(VEKcolSeq& sequence, VcNode* position, VEKcolInstr* instr) {
  return sequence.InsertBefore(position, instr);
}

// Walks both list shapes, typed arguments and parenthesised indices. A null list counts 0, two
// forks ending in a plain argument count 3, and a node of another kind counts 1 and ends the walk.
int ArgumentCount(const CParseBase* args) {
  int n = 0;
  for (const CParseBase* a = args; a;) {
    ++n;
    if (const auto* fork = dynamic_cast<const CPopttypedfuncargsfork*>(a))
      a = fork->rest.get();
    else if (const auto* para = dynamic_cast<const CPoptixpara*>(a))
      a = para->next.get();
    else
      a = nullptr;
  }
  return n;
}

// Counts i down by one per node passed. For a, b, c and i = 2 the two forks bring i to 0 and the
// last argument answers c; with i = 3 that argument is reached at 1 and the answer is null.
CPexpr* ArgumentExpression(const CParseBase* args, int i) {
  for (const CParseBase* a = args; a; --i) {
    if (const auto* fork = dynamic_cast<const CPopttypedfuncargsfork*>(a)) {
      if (i == 0) return fork->first ? fork->first->expr.get() : nullptr;
      a = fork->rest.get();
    } else if (const auto* arg = dynamic_cast<const CPopttypedfuncarg*>(a)) {
      return i == 0 ? arg->expr.get() : nullptr;
    } else if (const auto* para = dynamic_cast<const CPoptixpara*>(a)) {
      if (i == 0) return para->index.get();
      a = para->next.get();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

void EmitIndexAsByte(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* index) {
  if (!index) return;
  // An index part emits itself and so applies its own refusals; from a typed argument list just
  // the first expression is taken, as a byte.
  if (dynamic_cast<CPoptix*>(index)) {
    index->Emit(context, sequence, position);
  } else if (CPexpr* e = ArgumentExpression(index, 0)) {
    e->EmitValue(context, sequence, position, kTypeX);
  }
}

// ---- statements

void CPstatement::EmitLineMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  // Set before the early return below, since error reports need the line even when no marker is
  // wanted.
  context.currentLine = line;
  // A statement starts with both flags clear, so a concatenation or depth report in the previous
  // one has no effect on it.
  context.stringConcatenation = false;
  context.depthReported = false;
  if (!context.converter->LineInformation() || IsDeclaration()) return;
  markerPosition = Insert(sequence, position, new VcOneByteOpc(kOpLineMarker));
  context.converter->RecordLinePosition(line, markerPosition);
  ++markerPosition->data->jumpRefs;  // the marker survives optimisation
}

void CPstatements::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  // Walks the list in a loop, so its length does not add to the call depth. Elements without a
  // statement are skipped.
  for (CPstatements* element = this; element; element = element->next.get()) {
    if (CPstatement* s = element->statement.get()) {
      s->EmitLineMarker(context, sequence, position);
      s->Emit(context, sequence, position);
    }
  }
}

void GenerateSection(CCodeGenContext& context, CPcodesection& section) {
  VEKcolSeq& sequence = context.converter->GetCodeSequence();
  // The end instruction goes in first to serve as the insertion point. The result reads no-op,
  // statements, end of task, and an empty section still has the outer two.
  VcNode* end = sequence.Append(new VcOneByteOpc(kOpEndOfTask));
  Insert(sequence, end, new VcOneByteOpc(kOpNoop));
  if (section.statements) section.statements->Emit(context, sequence, end);
}

namespace {

/// The type of an assignment's target: the bound chain first, else the task tables.
int32_t TargetType(CCodeGenContext& context, const CPvar& target, bool& statement) {
  // A name with an index and the same name without one are looked up as different forms.
  const uint8_t hasArgs = target.index ? 1 : 0;
  statement = false;
  if (target.name->symbol) {
    const int32_t t = TypeOfInChain(target.name->symbol, hasArgs, true);
    statement = t == kTypeStatement;
    return t;
  }
  CSymbolTables& tables = context.converter->TaskTables();
  const int32_t t = tables.TypeOf(target.name->name, hasArgs);
  // Reporting does not stop the assignment: the caller sees 0 and goes on with the type of the
  // value.
  if (t == 0) tables.ReportUnresolvedType(*context.converter, context.currentLine, target.name->name, hasArgs);
  statement = t == kTypeStatement;
  return t;
}

}  // namespace

void CPassignment::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!target || !value) return;
  bool statement = false;
  int32_t t = TargetType(context, *target.get(), statement);
  if (statement) {
    // S(a) = b calls the statement S with the single argument a = b.
    if (!target->index) {
      ReportAt(context, 10016, {{"@ident", target->name->name}});
      return;
    }
    Owned<CPexpr> index;
    // Moves the index expression out of the target. A true answer or an empty result means that it
    // cannot serve as the left side of a relation.
    if (target->index->TakeIndexExpression(index) || !index) {
      ReportAt(context, 10051, {{"@ident", target->name->name}});
      return;
    }
    // Both operands are handed over rather than copied, so this assignment no longer holds its
    // value afterwards.
    auto* relation = new CPrelation('=', index.release(), value.release());
    relation->line = line;
    CPstatcall call(target->name, new CPopttypedfuncarg(0, relation), nullptr);
    call.line = line;
    call.Emit(context, sequence, position);
    return;
  }
  // With no type known for the target, the value decides; if it has none either, there is nothing
  // to choose a store by.
  if (t == 0) {
    t = value->GetType(context, false);
    if (t == 0) {
      ReportAt(context, 10045);
      return;
    }
  }
  // The value must be emitted before the store, which adds its index and the pop behind it.
  value->EmitValue(context, sequence, position, t);
  target->EmitStore(context, sequence, position, t);
}

void CPtypedassignment::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (trailingParenthesis) context.converter->ReportWarningNumber(10507, context.currentLine);
  if (!target || !value) return;
  int32_t t = 0;
  // The written mark fixes the type, so the target's own type is not looked up. An unknown mark
  // emits nothing.
  switch (mark) {
    case kTokDollar: t = kTypeS; break;
    case kTokX: t = kTypeX; break;
    case kTokL: t = kTypeL; break;
    case kTokR: t = kTypeR; break;
    case kTokI: t = kTypeI; break;
    default: return;
  }
  value->EmitValue(context, sequence, position, t);
  target->EmitStore(context, sequence, position, t);
}

// ---- variable references

CSymbol* CPvar::Search(CCodeGenContext& context, int32_t type) const {
  const uint8_t hasArgs = index ? 1 : 0;
  // A bound name is searched in its own chain alone; the task tables are not tried when that finds
  // nothing.
  if (name->symbol) return FindInChain(name->symbol, hasArgs, type);
  return context.converter->TaskTables().Lookup(name->name, hasArgs, type);
}

namespace {

/// A store into the variable of type `type`: its index, then the pop the symbol makes.
template <class MakePop>
void Store(CCodeGenContext& context, CPvar& var, VEKcolSeq& sequence, VcNode* position, int32_t type, MakePop make) {
  CSymbol* symbol = var.Search(context, type);
  if (!symbol) {
    context.converter->TaskTables().ReportUnresolved(*context.converter, context.currentLine, var.name->name,
                                                     var.index ? 1 : 0, type);
    return;
  }
  // Both checks come before the index is emitted, so a refused store adds no code of its own to
  // the value already there.
  if (!symbol->IsVariable()) {
    ReportAt(context, 10016, {{"@ident", var.name->name}});
    return;
  }
  // The index follows the value and directly precedes the pop that uses it.
  if (var.index) var.index->Emit(context, sequence, position);
  if (VEKcolInstr* pop = make(*symbol)) Insert(sequence, position, pop);
}

}  // namespace

void CPvar::EmitStore(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  Store(context, *this, sequence, position, type, [](const CSymbol& s) { return s.MakePop(); });
}

void CPvar::EmitStringStore(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, uint8_t flags) {
  Store(context, *this, sequence, position, kTypeS, [flags](const CSymbol& s) { return s.MakeStringPop(flags); });
}

namespace {

CSymbol* VariableOrReport(CCodeGenContext& context, const CPvar& var, int32_t type) {
  CSymbol* symbol = var.Search(context, type);
  // An unresolved name and a name that is no variable get the same message. Callers pass the null
  // on, which tells theirs that no instruction exists to insert before.
  if (!symbol || !symbol->IsVariable()) {
    ReportAt(context, 10037, {{"@ident", var.name->name}});
    return nullptr;
  }
  return symbol;
}

}  // namespace

VcNode* CPvar::EmitVariableInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                                       uint8_t opcode) {
  CSymbol* symbol = VariableOrReport(context, *this, type);
  return symbol ? symbol->EmitInstr(context, sequence, position, index.get(), opcode) : nullptr;
}

VcNode* CPvar::EmitBranchInstruction(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type,
                                     uint8_t opcode, VcNode* target) {
  CSymbol* symbol = VariableOrReport(context, *this, type);
  return symbol ? symbol->EmitBranchInstr(context, sequence, position, index.get(), opcode, target) : nullptr;
}

VcNode* CPvar::EmitTextNumber(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  CSymbol* symbol = VariableOrReport(context, *this, kTypeS);
  return symbol ? symbol->EmitTextNumber(context, sequence, position, index.get()) : nullptr;
}

void CPoptixpara::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  // One index is the limit when emitting code; a further one is refused before anything is
  // emitted.
  if (next) {
    ReportAt(context, 10038);
    return;
  }
  if (index) index->EmitValue(context, sequence, position, kTypeX);
}

void CPoptixdot::Emit(CCodeGenContext& context, VEKcolSeq&, VcNode*) { ReportAt(context, 10038); }

void CPopttypedfuncarg::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (expr) expr->EmitValue(context, sequence, position, kTypeX);
}

// ---- written forms of names

namespace {

void AppendName(std::string& text, const Atom* name, int32_t* positions) {
  // A null name yields an empty temporary, which the const reference keeps alive to the end of the
  // function.
  const std::string& n = name ? name->name : std::string();
  text += n;
  positions[0] += static_cast<int32_t>(n.size());
}

/// An argument list's form: opening "(0" or continuing ",0", closed by ")" after the last.
void ArgumentsShape(const CParseBase* args, std::string& text, CPexpr** expressions, int32_t* positions) {
  // On entry positions[0] holds the length of the text so far. The array needs one entry more than
  // there are expressions, because the end of the text is stored after the last placeholder.
  bool opening = true;
  while (args) {
    const auto* fork = dynamic_cast<const CPopttypedfuncargsfork*>(args);
    const CPopttypedfuncarg* arg = fork ? fork->first.get() : dynamic_cast<const CPopttypedfuncarg*>(args);
    text += opening ? "(0" : ",0";
    if (!fork) text += ')';
    const int32_t p = positions[0];
    expressions[0] = arg ? arg->expr.get() : nullptr;
    // For "F" with two arguments p is 1: the text becomes "F(0", the placeholder is at 2 and the
    // next part starts at 3. The last argument then has p = 3, its placeholder at 4, and 6 as the
    // length of "F(0,0)".
    positions[0] = p + 1;
    positions[1] = fork ? p + 2 : p + 3;
    ++expressions;
    ++positions;
    opening = false;
    args = fork ? fork->rest.get() : nullptr;
  }
}

}  // namespace

void CPvar::ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const {
  AppendName(text, name, positions);
  if (index) index->ShapeText(text, expressions, positions);
}

void CPfunccallorvar::ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const {
  AppendName(text, name, positions);
  // Takes in every kind of index part, parenthesised ones as well as members; other suffixes go
  // through the argument list.
  if (const auto* dot = dynamic_cast<const CPoptix*>(suffix.get()))
    dot->ShapeText(text, expressions, positions);
  else
    ArgumentsShape(Args(), text, expressions, positions);
}

void CPoptixpara::ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const {
  text += "(0)";
  const int32_t p = positions[0];
  expressions[0] = index.get();
  // After "A", p is 1, so "A(0)" has its placeholder at 2 and ends at 4. A further index starts
  // from that 4 and records 5 and 7.
  positions[0] = p + 1;
  positions[1] = p + 3;
  if (next) next->ShapeText(text, expressions + 1, positions + 1);
}

void CPoptixdot::ShapeText(std::string& text, CPexpr** expressions, int32_t* positions) const {
  text += '.';
  positions[0] += 1;
  if (member) member->ShapeText(text, expressions, positions);
}

// ---- text form

std::string CodeText(const VEKcolSeq& sequence, bool addresses) {
  std::string out;
  std::vector<uint8_t> bytes;
  for (VcNode* n = sequence.First(); n; n = n->next) {
    VEKcolInstr* instr = n->data;
    const int size = instr->Size();
    bytes.assign(static_cast<size_t>(size), 0);
    const int saved = instr->address;
    // With address 0 the instruction is written at the start of its own small buffer. The real
    // address is put back at once, so listing leaves the sequence unchanged.
    instr->address = 0;
    instr->Emit(bytes);
    instr->address = saved;
    if (addresses) {
      char at[8];
      std::snprintf(at, sizeof at, "%04X ", static_cast<unsigned>(saved) & 0xFFFFu);
      out += at;
    }
    std::string mnemonic = MnemonicTable[bytes[0]].mnemonic;
    // A prefixed instruction is named by its second byte, which still appears among the hex bytes
    // below.
    if (bytes[0] == kPrefixOpcode && size > 1) mnemonic = PrefixMnemonicTable[bytes[1]].mnemonic;
    const size_t first = mnemonic.find_first_not_of(' ');
    // Leading blanks are cut; a mnemonic of nothing but blanks is kept as it is.
    out += first == std::string::npos ? mnemonic : mnemonic.substr(first);
    for (int i = 1; i < size; ++i) {
      char hex[4];
      // A blank, two digits and the terminator fill the four characters exactly.
      std::snprintf(hex, sizeof hex, " %02X", bytes[static_cast<size_t>(i)]);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

}  // namespace vek::vekl
