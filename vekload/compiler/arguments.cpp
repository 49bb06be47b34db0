// Statement calls, their input and output arguments, and the user functions and statements a
// library defines: parameters popped, results pushed, the entry exported.
#include <vector>

#include "vekl/codegen.h"
#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"
#include "vekl/symbol_tables.h"
#include "vekl/templates.h"
#include "vekl/tokens.h"

namespace vek::vekl {

// ---- shared emission helpers

namespace {

/// The k-th element of a list of forks, each holding its first element and the rest.
template <class Fork, class Element>
Element* NthOf(CParseBase* list, int k) {
  // The list leans to the right: a fork holds one element and the rest, and the last element
  // stands there without a fork. For three elements and k = 2, two forks are passed and the bare
  // third is returned. An index past the end gives nullptr.
  for (CParseBase* a = list; a; --k) {
    auto* fork = dynamic_cast<Fork*>(a);
    if (!fork) return k == 0 ? dynamic_cast<Element*>(a) : nullptr;
    if (k == 0) return fork->first.get();
    a = fork->rest.get();
  }
  return nullptr;
}

}  // namespace

CPopttypedfuncarg* ArgumentAt(CParseBase* args, int k) {
  return NthOf<CPopttypedfuncargsfork, CPopttypedfuncarg>(args, k);
}

CPopttypedoutarg* OutArgumentAt(CParseBase* args, int k) {
  return NthOf<CPopttypedoutargsfork, CPopttypedoutarg>(args, k);
}

int OutArgumentCount(const CParseBase* args) {
  int n = 0;
  // A fork counts for its first element and the closing bare element counts once, so a null list
  // gives 0 and a lone argument 1.
  for (const CParseBase* a = args; a; ++n) {
    const auto* fork = dynamic_cast<const CPopttypedoutargsfork*>(a);
    a = fork ? fork->rest.get() : nullptr;
  }
  return n;
}

int32_t MarkType(int32_t mark) {
  switch (mark) {
    case kTokDollar: return kTypeS;
    case kTokX: return kTypeX;
    case kTokL: return kTypeL;
    case kTokR: return kTypeR;
    case kTokI: return kTypeI;
    default: return kTypeNone;
  }
}

int32_t TypeSize(int32_t type) {
  // These are the bytes handed to the return instruction. A string falls to the default and adds
  // 0, which is why EmitResults reports strings through a flag of its own.
  switch (type) {
    case kTypeL:
    case kTypeX: return 1;
    case kTypeI: return 2;
    case kTypeR: return 4;
    default: return 0;
  }
}

// Used with NodeBefore to remember a place while code is inserted: the node before the position is
// kept, and the node after it is later the first one inserted. A null mark stands for the start of
// the sequence, so the first node is the answer.
VcNode* NodeAfter(const VEKcolSeq& sequence, VcNode* mark) { return mark ? mark->next : sequence.First(); }

VcNode* NodeBefore(const VEKcolSeq& sequence, VcNode* position) { return position ? position->prev : sequence.Last(); }

VcNode* InsertOp(VEKcolSeq& sequence, VcNode* position, uint8_t opcode) {
  return Insert(sequence, position, new VcOneByteOpc(opcode));
}

VcNode* InsertByte(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, uint8_t value) {
  return Insert(sequence, position, new Vc1pInstr<VcImmed<uint8_t>>(opcode, {value}));
}

VcNode* InsertWord(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, int16_t value) {
  return Insert(sequence, position, new Vc1pInstr<VcImmed<short>>(opcode, {value}));
}

VcNode* InsertTwoByte(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, uint8_t operand) {
  // The opcode goes into the low byte and the operand into the high one: 0x79 with 0xFE makes
  // 0xFE79.
  return Insert(sequence, position, new VcTwoByteOpc(static_cast<uint16_t>(opcode | operand << 8)));
}

VcNode* InsertBranch(VEKcolSeq& sequence, VcNode* position, uint8_t opcode, VcNode* target) {
  return Insert(sequence, position, new VcBranchInstr(opcode, VcBranch(target, &sequence)));
}

VcNode* InsertRwExec(VEKcolSeq& sequence, VcNode* position, uint8_t count, uint8_t kind) {
  return Insert(sequence, position, new Vc2pInstr<VcImmed<uint8_t>, VcImmed<uint8_t>>(kOpRwExec, {count}, {kind}));
}

// ---- input arguments

void CPopttypedfuncarg::EmitArgument(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  // A mark that contradicts the wanted type is reported, yet the value is still emitted as the
  // wanted type, so compilation goes on. Without a mark, the check is left to the expression.
  if (type != kTypeNone && mark != 0 && MarkType(mark) != type) ReportAt(context, 10024);
  if (expr) expr->EmitValue(context, sequence, position, type);
}

VcNode* CPopttypedfuncarg::EmitArgumentOperand(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                               int32_t type, uint8_t opcode) {
  return expr ? expr->EmitOperandInstruction(context, sequence, position, type, opcode) : nullptr;
}

bool CPopttypedfuncarg::IsType(CCodeGenContext& context, int32_t type) {
  if (type == kTypeNone) return true;  // an argument of any type
  // An explicit mark settles the type by itself; the expression is asked when there is none.
  if (mark != 0) return MarkType(mark) == type;
  return expr && expr->IsType(context, type);
}

bool CPopttypedfuncarg::IsVariableOfType(CCodeGenContext& context, int32_t type) {
  return expr && expr->IsVariableOfType(context, type);
}

// The result is null unless the outermost node of the expression is a comparison. The argument
// keeps ownership of it.
CPrelation* CPopttypedfuncarg::AsComparison() const { return dynamic_cast<CPrelation*>(expr.get()); }

// ---- output arguments

bool CPopttypedoutarg::IsVariableOfType(CCodeGenContext& context, int32_t type) {
  if (!var) return false;
  // The mark is held against the plain value types up to kTypeS; for a type above that it is not
  // consulted, and the symbol search alone decides.
  if (mark != 0 && type <= kTypeS && MarkType(mark) != type) return false;
  CSymbol* symbol = var->Search(context, type);
  return symbol && symbol->IsVariable();
}

void CPopttypedoutarg::EmitStore(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, int32_t type) {
  if (var) var->EmitStore(context, sequence, position, type);
}

// ---- statement calls

void CPstatcall::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!name) return;
  // A malformed call stops here before the lookup, so it yields one message and no code.
  if (malformed) {
    ReportAt(context, 10051, {{"@ident", name->name}});
    return;
  }
  // A name already tied to a symbol is searched along that symbol's chain, because one name can
  // carry several meanings and the statement is wanted here. Otherwise the task tables are asked.
  CSymbol* symbol = name->symbol ? FindInChain(name->symbol, 0, kTypeStatement)
                                 : context.converter->TaskTables().Lookup(name->name, 0, kTypeStatement);
  if (!symbol) {
    ReportAt(context, 10050, {{"@ident", name->name}});
    return;
  }
  symbol->EmitStatement(context, sequence, position, in.get(), out.get());
}

// ---- formal parameters and results

namespace {

char SignatureCharacter(int32_t type) { return static_cast<char>('0' + type - 1); }

void PutSignature(std::string& signature, size_t at, int32_t type) {
  // Positions are filled from the highest down, since the last parameter is emitted first. Writing
  // position 2 first makes the string three long with two blanks, which the earlier parameters
  // then overwrite.
  if (signature.size() <= at) signature.resize(at + 1, ' ');
  signature[at] = SignatureCharacter(type);
}

}  // namespace

bool CPformalparam::EmitParameters(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                   std::string& signature, size_t at) {
  if (!var) return false;
  int32_t type = MarkType(mark);
  // Without a mark the type comes from the variable's declaration, and hasArgs tells an indexed
  // variable from a plain one of the same name.
  if (type == kTypeNone) {
    const uint8_t hasArgs = var->index ? 1 : 0;
    type = var->name->symbol ? TypeOfInChain(var->name->symbol, hasArgs, false)
                             : context.converter->TaskTables().TypeOf(var->name->name, hasArgs);
  }
  if (type < kTypeL || type > kTypeS) {
    ReportAt(context, 10067);
    return false;
  }
  // The argument is already on the stack when the definition is entered, so storing into the
  // variable is what pops it.
  var->EmitStore(context, sequence, position, type);
  PutSignature(signature, at, type);
  return type == kTypeS;
}

namespace {

/// The elements of a list of forks in order, gathered without recursion.
template <class Fork, class Element, class List>
std::vector<Element*> Elements(Fork* fork) {
  std::vector<Element*> out;
  List* rest = fork;
  while (rest) {
    auto* f = dynamic_cast<Fork*>(rest);
    if (!f) {
      if (auto* single = dynamic_cast<Element*>(rest)) out.push_back(single);
      break;
    }
    if (f->first) out.push_back(f->first.get());
    rest = f->rest.get();
  }
  return out;
}

}  // namespace

bool CPformalparamsfork::EmitParameters(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                        std::string& signature, size_t at) {
  // The caller pushed the arguments in order: the last parameter is popped first. Each string
  // parameter with another one after it is reported: one string parameter at most.
  const auto params = Elements<CPformalparamsfork, CPformalparam, CPformalparams>(this);
  // Holds whether a parameter further right was a string. For two strings the right one sets it
  // without a message and the left one is reported; it is also the return value, telling whether
  // there was a string at all.
  bool stringAfter = false;
  for (size_t i = params.size(); i-- > 0;) {
    // at + i keeps the signature in source order although the code is emitted from last to first.
    const bool isString = params[i]->EmitParameters(context, sequence, position, signature, at + i);
    if (isString && stringAfter) ReportAt(context, 10066);
    stringAfter = stringAfter || isString;
  }
  return stringAfter;
}

int32_t CPformaloutparamsnode::EmitResults(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                           std::string& signature, size_t at, bool& hasString) {
  hasString = false;
  if (!expr) return 0;
  int32_t type = MarkType(mark);
  // A mark takes precedence, and the expression's own type fills in when there is none. A type
  // outside L to S is reported, and the result then adds no code, no signature entry and no size.
  if (type == kTypeNone) type = expr->GetType(context, false);
  if (type < kTypeL || type > kTypeS) {
    ReportAt(context, 10070);
    return 0;
  }
  expr->EmitValue(context, sequence, position, type);
  PutSignature(signature, at, type);
  hasString = type == kTypeS;
  return TypeSize(type);
}

int32_t CPformaloutparamsfork::EmitResults(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position,
                                           std::string& signature, size_t at, bool& hasString) {
  // The first result ends on top of the stack: the last is pushed first.
  const auto results = Elements<CPformaloutparamsfork, CPformaloutparamsnode, CPformaloutparams>(this);
  int32_t size = 0;
  hasString = false;
  for (size_t i = results.size(); i-- > 0;) {
    bool isString = false;
    size += results[i]->EmitResults(context, sequence, position, signature, at + i, isString);
    if (isString && hasString) ReportAt(context, 10066);
    hasString = hasString || isString;
  }
  return size;
}

// ---- user functions and statements

namespace {

/// The line marker of a definition: with the line of its parameter list.
void DefinitionMarker(CPstatement& statement, const CPformalparams* params, CCodeGenContext& context,
                      VEKcolSeq& sequence, VcNode* position) {
  const int32_t line = statement.line;
  // The base method reads the line from the statement, so the line of the parameters is lent to it
  // for this call and put back afterwards. The call is qualified because both overrides lead here,
  // and a virtual one would come back without end.
  if (params && params->line) statement.line = params->line;
  statement.CPstatement::EmitLineMarker(context, sequence, position);
  statement.line = line;
}

/// The entry of a definition: the instruction after `mark`, or the definition's own marker.
VcNode* EntryPosition(const VEKcolSeq& sequence, VcNode* mark) {
  // The definition's own line marker was placed just before its code, so when the node before is
  // such a marker, the entry is that marker and the line is known from the first instruction on.
  if (mark && mark->data && mark->data->IsLineMarker()) return mark;
  return NodeAfter(sequence, mark);
}

}  // namespace

void CPfuncdecl::EmitLineMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  DefinitionMarker(*this, params.get(), context, sequence, position);
}

void CPstatdecl::EmitLineMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  DefinitionMarker(*this, params.get(), context, sequence, position);
}

VcNode* CPstatement::EmitInnerMarker(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) const {
  // Callers must expect nullptr: there is no marker when line information is off or the statement
  // is a declaration.
  if (!context.converter->LineInformation() || IsDeclaration()) return nullptr;
  VcNode* marker = Insert(sequence, position, new VcOneByteOpc(kOpLineMarker));
  context.converter->RecordLinePosition(line, marker);
  ++marker->data->jumpRefs;  // the marker survives optimisation
  return marker;
}

void CPfuncdecl::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!name) return;
  // Taken before anything is inserted; afterwards it is the one fixed point from which
  // EntryPosition finds the first instruction of this definition.
  VcNode* mark = NodeBefore(sequence, position);
  std::string signature;
  signature.reserve(512);
  if (params) params->EmitParameters(context, sequence, position, signature, 0);
  if (body) body->Emit(context, sequence, position);
  // The body is finished, so the current line returns to the definition's own before the result is
  // emitted.
  context.currentLine = line;
  EmitInnerMarker(context, sequence, position);
  int32_t type = MarkType(resultMark);
  if (type == kTypeNone && result) type = result->GetType(context, false);
  // A missing result expression is reported even if a mark names the type. Leaving here means no
  // return instruction and no export entry.
  if (type < kTypeL || type > kTypeS || !result) {
    ReportAt(context, 10065);
    return;
  }
  result->EmitValue(context, sequence, position, type);
  InsertByte(sequence, position, kOpReturn, static_cast<uint8_t>(TypeSize(type)));
  context.converter->AddCodeExportEntry(name->name, EntryPosition(sequence, mark), type, signature, line);
}

void CPstatdecl::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!name) return;
  VcNode* mark = NodeBefore(sequence, position);
  std::string signature;
  signature.reserve(1024);
  if (params) params->EmitParameters(context, sequence, position, signature, 0);
  if (body) body->Emit(context, sequence, position);
  // The 'c' parts the parameters from the results. With one parameter it sits at index 1, and two
  // results take indices 2 and 3, with 3 written first. It must be added before signature.size()
  // is read as their starting position.
  signature += 'c';
  context.currentLine = line;
  EmitInnerMarker(context, sequence, position);
  bool hasString = false;
  const int32_t size =
      results ? results->EmitResults(context, sequence, position, signature, signature.size(), hasString) : 0;
  // Unlike a function, a statement may have no results at all; size is then 0 and the return
  // instruction is still emitted.
  InsertByte(sequence, position, kOpReturn, static_cast<uint8_t>(size));
  context.converter->AddDataExportEntry(name->name, EntryPosition(sequence, mark), signature, line);
}

}  // namespace vek::vekl
