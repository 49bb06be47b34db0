// The functions that reach data outside the task: remote reads over the controller network,
// variables of other modules read by name, and the addresses of named variables, their
// indexes turned into address arithmetic.
#include <vector>

#include "vekl/builtins.h"
#include "vekl/codegen.h"
#include "vekl/parse_tree.h"
#include "vekl/symbols.h"
#include "vekl/templates.h"

namespace vek::vekl {

namespace {

// Generates the code by which an expression fetches data from outside the running task. Remote
// reads push their arguments as bytes, start the transfer and wait for it. The other functions
// take one variable name, which ResolveNameArgument turns into a record of kind, type, load number
// and cell plus a list of index expressions. Constant indexes are folded into the record's numbers
// while compiling; the others become arithmetic inserted before the given node. Emitters return
// the last node they inserted, or nullptr when they refuse the call.
constexpr int kMaxRemoteArguments = 6;

/// The value-write and remote-read forms address the value with 1 to 6 bytes.
bool RemoteCountFits(int n) { return n >= 1 && n <= kMaxRemoteArguments; }

/// Every argument given as a byte, then " RW Exec" {count, kind} and " RW Wait".
VcNode* EmitRemoteRead(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                       uint8_t kind) {
  // The arguments go on the stack in source order and their count travels in the instruction, so
  // pushes and count must agree. The caller has to check the range first, because the count is cut
  // to one byte here.
  const int n = ArgumentCount(args);
  for (int i = 0; i < n; ++i) ArgumentAt(args, i)->EmitArgument(context, sequence, position, kTypeX);
  InsertRwExec(sequence, position, static_cast<uint8_t>(n), kind);
  return InsertOp(sequence, position, kOpRwWait);
}

}  // namespace

// ---- remote reads

uint8_t CRxV::ValueKind() const {
  switch (type) {
    case kTypeL: return 0x86;
    case kTypeX: return 0x07;
    case kTypeI: return 0x08;
    case kTypeR: return 0x89;
    default: return 0x0A;
  }
}

bool CRxV::CheckArguments(CCodeGenContext& context, CParseBase* args) const {
  const int n = ArgumentCount(args);
  for (int i = 0; i < n; ++i)
    if (!ArgumentAt(args, i)->IsType(context, kTypeX)) return false;
  // The string read addresses its value like the others: 1 to 6 bytes.
  return RemoteCountFits(n);
}

VcNode* CRxV::EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const {
  if (type == kTypeS) return EmitStringPush(context, sequence, position, args, 0);
  const int n = ArgumentCount(args);
  for (int i = 0; i < n && i <= kMaxRemoteArguments; ++i)
    ArgumentAt(args, i)->EmitArgument(context, sequence, position, kTypeX);
  if (!RemoteCountFits(n)) {
    ReportAt(context, 10048);
    return nullptr;
  }
  InsertRwExec(sequence, position, static_cast<uint8_t>(n), ValueKind());
  return InsertOp(sequence, position, kOpRwWait);
}

VcNode* CRxV::EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                             uint8_t flags) const {
  // This test comes before the first insertion, so a refused call leaves the sequence as it was.
  if (!CheckArguments(context, args)) {
    ReportAt(context, 10048);
    return nullptr;
  }
  if (flags != 0) {
    ReportAt(context, 10044);
    return nullptr;
  }
  return EmitRemoteRead(context, sequence, position, args, 0x0A);
}

// ---- names of variables as arguments

namespace {

/// Bytes a value of each type takes in a package (by type code; $ and none as listed).
constexpr int32_t kElementSize[] = {0, 1, 1, 2, 3, 1};

// Gives 0 for a code outside the table. Callers test for a size above 0 before they divide by it,
// and new callers need the same test.
int32_t ElementSize(int32_t type) { return type >= 0 && type <= kTypeS ? kElementSize[type] : 0; }

int CountIndexes(const CParseBase* part);

int CountVarIndexes(const CPvar* var) { return var ? CountIndexes(var->index.get()) : 0; }

// Walks the suffix chain of a name. Two index nodes followed by a dot whose member has one index
// of its own count as 1 + 1 + 1 = 3. A part that is neither an index node nor a dot is counted as
// a plain argument list.
int CountIndexes(const CParseBase* part) {
  if (const auto* para = dynamic_cast<const CPoptixpara*>(part)) return 1 + CountIndexes(para->next.get());
  if (const auto* dot = dynamic_cast<const CPoptixdot*>(part)) return CountVarIndexes(dot->member.get());
  return ArgumentCount(part);
}

/// A variable name resolved at compile time, with its index expressions in order.
struct ResolvedName {
  std::string text;
  CVariableResolution record;
  std::vector<CPexpr*> indexes;
  CVariableResolution::Stride Stride(size_t i) const {
    return i < record.strides.size() ? record.strides[i] : CVariableResolution::Stride{};
  }
};

/// Takes the single name argument apart and resolves it; false after the message.
bool ResolveNameArgument(CCodeGenContext& context, const std::string& function, bool module, CParseBase* args,
                         ResolvedName& out) {
  if (ArgumentCount(args) != 1) {
    ReportAt(context, 10530, {{"@func", function}});
    return false;
  }
  auto* name = dynamic_cast<CPfunccallorvar*>(ArgumentAt(args, 0)->expr.get());
  if (!name || !name->name) {
    ReportAt(context, module ? 10531 : 10543, {{"@func", function}});
    return false;
  }
  // The count must cover what ShapeText writes, because it receives bare pointers without lengths.
  // An indexed suffix is counted through its chain, other names through their argument list.
  const int n =
      dynamic_cast<const CPoptix*>(name->suffix.get()) ? CountIndexes(name->suffix.get()) : ArgumentCount(name->Args());
  // The spare slots keep data() usable for a name without indexes. Both lists are cut back to n
  // afterwards, since the emitters loop over the whole index list.
  out.indexes.assign(static_cast<size_t>(n) + 1, nullptr);
  std::vector<int32_t> positions(static_cast<size_t>(n) + 2, 0);
  name->ShapeText(out.text, out.indexes.data(), positions.data());
  out.indexes.resize(static_cast<size_t>(n));
  positions.resize(static_cast<size_t>(n));
  ITaskConv& converter = *context.converter;
  const bool resolved = module ? converter.ResolveDottedName(out.text, positions, out.record)
                               : converter.ResolveAddressKeyword(out.text, positions, out.record);
  if (!resolved) {
    ReportAt(context, 10531, {{"@func", function}});
    return false;
  }
  // The emitters know three kinds: 2 is pushed through a package address, 3 is read with load
  // number and cell on the stack, and 4 is a text selected by its number. Other kinds stop here,
  // so later code does not test for them.
  if (out.record.kind < 2 || out.record.kind > 4) {
    ReportAt(context, 10532, {{"@func", function}});
    return false;
  }
  return true;
}

/// The value of a constant index, false for one that needs code.
bool ConstantIndex(CCodeGenContext& context, CPexpr* index, int32_t& value) {
  if (!index) return false;
  int16_t word = 0;
  // The word is tried first and keeps its sign, so an index can fold to a negative number; the
  // byte form gives 0 to 255.
  if (index->ShortValue(context, word, false)) {
    value = word;
    return true;
  }
  uint8_t byte = 0;
  if (index->ByteValue(context, byte)) {
    value = byte;
    return true;
  }
  return false;
}

/// Raises `cell` to the next multiple of `size` when adding `step` would move it into another
/// page of 60 cells while it is not a multiple.
int32_t KeepInPage(int32_t cell, int32_t step, int32_t size) {
  // With size 3, cell 58 and step 6, 64 / 60 differs from 58 / 60 and 58 % 3 is 1, so the cell
  // becomes 58 + 3 - 1 = 60. A cell that is already a multiple stays: 60 is divisible by 1, 2 and
  // 3, so an aligned element does not cross a page end.
  if (size > 0 && cell % size != 0 && (cell + step) / 60 != cell / 60) cell += size - cell % size;
  return cell;
}

// Only the low eight bits are kept, so 300 would be pushed as 44. Range checks belong to the
// caller.
VcNode* PushByte(VEKcolSeq& sequence, VcNode* position, int32_t value) {
  return InsertByte(sequence, position, kOpPush1b, static_cast<uint8_t>(value));
}

VcNode* PushWord(VEKcolSeq& sequence, VcNode* position, int32_t value) {
  return InsertWord(sequence, position, kOpPush2b, static_cast<int16_t>(value));
}

/// A run-time index term in byte arithmetic: the index, times `factor` unless 1, added to the
/// terms before it.
void EmitByteTerm(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CPexpr& index, int32_t factor,
                  int& terms) {
  index.EmitValue(context, sequence, position, kTypeX);
  if (factor != 1) {
    PushByte(sequence, position, factor);
    InsertOp(sequence, position, kOpXTimes);
  }
  // The first term has nothing to be added to. Each later one is folded in at once, so one byte is
  // left on the stack however many terms there are.
  if (terms++ > 0) InsertOp(sequence, position, kOpXPlus);
}

}  // namespace

// ---- address functions

bool CAddrFunc::CheckArguments(CCodeGenContext& context, CParseBase* args) const {
  return ArgumentCount(args) == argCount && ArgumentAt(args, 0)->IsType(context, argTypes[0]);
}

VcNode* CAddrFunc::EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const {
  ResolvedName resolved;
  if (!ResolveNameArgument(context, name, module != 0, args, resolved)) return nullptr;
  const CVariableResolution& r = resolved.record;
  // Remembering the node before the insertion point lets last() find the final inserted
  // instruction, or give nullptr if nothing was inserted.
  VcNode* mark = NodeBefore(sequence, position);
  auto last = [&]() -> VcNode* {
    VcNode* node = NodeBefore(sequence, position);
    return node == mark ? nullptr : node;
  };
  // The two function families use separate code ranges that map to the same endings: 0x7F with
  // module set and 0x85 without it both give 5. Codes 0x86 and 0x87 select PLA and ELA below.
  const int32_t ending = module ? code - 0x7A : code - 0x80;  // 0 Addr, 1 AddrL, 2 AddrH, 3 Page, 4 PageAddr, 5 Ln
  const bool byteComponent = ending >= 5;
  if (byteComponent) {
    // Load number, PLA or ELA: byte arithmetic.
    int32_t constant = code == 0x86 ? r.pla : code == 0x87 ? r.ela : r.loadNumber;
    int terms = 0;
    for (size_t i = 0; i < resolved.indexes.size(); ++i) {
      const CVariableResolution::Stride st = resolved.Stride(i);
      const int32_t s = code == 0x86 ? st.pla : code == 0x87 ? st.ela : st.loadNumber;
      // A zero stride means this index does not move the component, so no code is generated for
      // it, not even its evaluation.
      if (s == 0) continue;
      int32_t c = 0;
      if (ConstantIndex(context, resolved.indexes[i], c)) {
        constant += s * c;
        continue;
      }
      EmitByteTerm(context, sequence, position, *resolved.indexes[i], s, terms);
    }
    // With no run-time term the constant is the whole result and has to be pushed even when it is
    // 0. Kind 4 pushes it in either case and adds it to the terms if there are some.
    if (r.kind == 4 || terms == 0) {
      if (constant > 255) ReportAt(context, 10546, {{"@val", std::to_string(constant)}, {"@func", name}});
      PushByte(sequence, position, constant);
      if (terms > 0) InsertOp(sequence, position, kOpXPlus);
    } else if (constant != 0) {
      PushByte(sequence, position, constant);
      InsertOp(sequence, position, kOpXPlus);
    }
    return last();
  }
  if (r.kind == 4) {
    ReportAt(context, 10547, {{"@func", name}});
    return nullptr;
  }
  const bool page = ending == 3 || ending == 4;
  if (r.kind == 3 && page) ReportAt(context, 10544, {{"@func", name}});
  const int32_t size = ElementSize(r.type);
  int32_t constant = r.cell;
  int terms = 0;
  bool smallStrides = true;
  for (size_t i = 0; i < resolved.indexes.size(); ++i) {
    const int32_t s = resolved.Stride(i).cell;
    if (s == 0) continue;
    int32_t c = 0;
    if (ConstantIndex(context, resolved.indexes[i], c)) {
      // The adjustment depends on the constant gathered so far, so the indexes have to be folded
      // in their order. Strides of 20 cells or more are added without it.
      if (r.kind == 2 && s < 20) constant = KeepInPage(constant, s * c, size);
      constant += s * c;
      continue;
    }
    if (r.kind == 2) {
      resolved.indexes[i]->EmitValue(context, sequence, position, kTypeX);
      InsertOp(sequence, position, kOpICvx);
    } else {
      resolved.indexes[i]->EmitValue(context, sequence, position, kTypeI);
    }
    if (s != 1) {
      PushWord(sequence, position, s);
      InsertOp(sequence, position, kOpITimes);
    }
    if (s >= 20) smallStrides = false;
    if (terms++ > 0) InsertOp(sequence, position, kOpIPlus);
  }
  if (terms == 0) {
    // Without run-time terms the ending is worked out now. A constant of 310 gives 310 for Addr,
    // 54 for AddrL, 1 for AddrH, 5 for Page and 10 for PageAddr.
    switch (ending) {
      case 0: PushWord(sequence, position, constant); break;
      case 1: PushByte(sequence, position, constant & 0xFF); break;
      case 2: PushByte(sequence, position, constant / 256); break;
      case 3: PushByte(sequence, position, constant / 60); break;
      default: PushByte(sequence, position, constant % 60); break;
    }
    return last();
  }
  if (constant != 0) {
    PushWord(sequence, position, constant);
    InsertOp(sequence, position, kOpIPlus);
  }
  VcNode* correction = nullptr;
  if (r.kind == 2 && size > 0 && constant % size != 0 && smallStrides) {
    // An element that would straddle a page boundary at run time starts on the next page.
    const int32_t d = 60 - constant % 60;
    InsertOp(sequence, position, kOpDup2b);
    PushWord(sequence, position, d);
    InsertOp(sequence, position, 0x71);  // ICMP >=
    correction = InsertBranch(sequence, position, kOpJz, nullptr);
    PushWord(sequence, position, d % size);
    InsertOp(sequence, position, kOpIPlus);
  }
  // Conversion code for the ending may follow this node, and a pending branch must land on the
  // first of those instructions. The branch was made without a target because they did not exist
  // yet.
  VcNode* correctionEnd = NodeBefore(sequence, position);
  switch (ending) {
    case 1:
      PushWord(sequence, position, 0xFF);
      InsertOp(sequence, position, kOpIAnd);
      InsertOp(sequence, position, kOpXCvi);
      break;
    case 2:
    case 3:
      PushWord(sequence, position, ending == 2 ? 256 : 60);
      InsertOp(sequence, position, kOpIDiv);
      InsertOp(sequence, position, kOpXCvi);
      break;
    case 4:
      PushWord(sequence, position, 60);
      InsertOp(sequence, position, kOpIMod);
      InsertOp(sequence, position, kOpXCvi);
      break;
    default: break;
  }
  if (correction) static_cast<VcBranchInstr*>(correction->data)->operand.Retarget(NodeAfter(sequence, correctionEnd));
  return last();
}

// ---- ModVar

VcNode* CModVarFn::EmitStringPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args,
                                  uint8_t flags) const {
  if (flags != 0) {
    ReportAt(context, 10042);
    return nullptr;
  }
  return EmitPush(context, sequence, position, args);
}

VcNode* CModVarFn::EmitPush(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CParseBase* args) const {
  ResolvedName resolved;
  if (!ResolveNameArgument(context, name, true, args, resolved)) return nullptr;
  const CVariableResolution& r = resolved.record;
  if (r.type != kTypeNone && r.type != type) {
    ReportAt(
        context, 10512,
        {{"@ident", resolved.text}, {"@istype", TypeName(context, r.type)}, {"@exptype", TypeName(context, type)}});
    return nullptr;
  }
  // A package variable has neither a string push nor a string read.
  if ((type == kTypeS) != (r.kind == 4)) {
    ReportAt(context, 10532, {{"@func", name}});
    return nullptr;
  }
  const int32_t size = ElementSize(type);
  auto load = static_cast<uint8_t>(r.loadNumber);
  int32_t cell = r.cell;
  if (r.kind == 2) {
    int terms = 0;
    for (size_t i = 0; i < resolved.indexes.size(); ++i) {
      const CVariableResolution::Stride st = resolved.Stride(i);
      int32_t c = 0;
      if (ConstantIndex(context, resolved.indexes[i], c)) {
        // A constant index can move both the load number and the cell. The load number wraps at
        // 256 because it is kept in a byte.
        load = static_cast<uint8_t>(load + st.loadNumber * c);
        if (st.cell < 20) cell = KeepInPage(cell, st.cell * c, size);
        cell += st.cell * c;
        continue;
      }
      if (st.cell >= 20) {
        ReportAt(context, 10533, {{"@func", name}});
        return nullptr;
      }
      // An index that moves neither part needs no code. One that moves only the load number cannot
      // be left to run time, because the instruction holds the load number as a fixed byte.
      if (st.cell == 0) {
        if (st.loadNumber == 0) continue;
        ReportAt(context, 10545, {{"@func", name}});
        return nullptr;
      }
      // The run-time index counts elements, not cells: a stride of 6 cells with elements of 3
      // gives a factor of 2.
      EmitByteTerm(context, sequence, position, *resolved.indexes[i], size > 0 ? st.cell / size : st.cell, terms);
    }
    const auto opcode = static_cast<uint8_t>(type + 4);  // LPUSH to RPUSH
    const auto small = static_cast<uint8_t>(cell);
    const auto wide = static_cast<uint32_t>(cell);
    VEKcolInstr* push = nullptr;
    // Chooses the address form. Load 200 with cell 12 takes VcQPacAddr, in variant 1 if a run-time
    // term is on the stack. Load 200 with cell 75, or load 5 with a run-time term, takes
    // VcVPacAddr, while load 5 with a constant cell 12 takes VcVAPacAddr.
    if (load >= 192 && cell < 60 && terms > 0)
      push = new Vc1pInstr<VcQPacAddr<1>>(opcode, {load, small});
    else if (load >= 192 && cell < 60)
      push = new Vc1pInstr<VcQPacAddr<0>>(opcode, {load, small});
    else if (terms > 0)
      push = new Vc1pInstr<VcVPacAddr<1>>(opcode, {load, wide});
    else if (cell < 60)
      push = new Vc1pInstr<VcVAPacAddr<0>>(opcode, {load, wide});
    else
      push = new Vc1pInstr<VcVPacAddr<0>>(opcode, {load, wide});
    return Insert(sequence, position, push);
  }
  if (r.kind == 3) {
    // The load number's code goes before the marker, the cell's after it.
    VcNode* marker = InsertOp(sequence, position, kOpNoop);
    // One pass serves both operands: inserting before the marker puts load-number code ahead of
    // cell code, whichever is generated first. Each operand has room for one run-time index; a
    // second one is reported.
    bool loadTerm = false, cellTerm = false;
    for (size_t i = 0; i < resolved.indexes.size(); ++i) {
      const CVariableResolution::Stride st = resolved.Stride(i);
      int32_t c = 0;
      if (ConstantIndex(context, resolved.indexes[i], c)) {
        load = static_cast<uint8_t>(load + st.loadNumber * c);
        cell += st.cell * c;
        continue;
      }
      if (st.cell != 0) {
        if (cellTerm) ReportAt(context, 10534, {{"@func", name}});
        cellTerm = true;
        resolved.indexes[i]->EmitValue(context, sequence, position, kTypeI);
        if (st.cell != 1) {
          PushWord(sequence, position, st.cell);
          InsertOp(sequence, position, kOpITimes);
        }
      }
      if (st.loadNumber != 0) {
        if (loadTerm) ReportAt(context, 10534, {{"@func", name}});
        loadTerm = true;
        // An index that moves both parts is evaluated twice, as a word for the cell and as a byte
        // for the load number.
        resolved.indexes[i]->EmitValue(context, sequence, marker, kTypeX);
        if (st.loadNumber != 1) {
          PushByte(sequence, marker, st.loadNumber);
          InsertOp(sequence, marker, kOpXTimes);
        }
      }
    }
    // The read instruction needs both operands, so a constant of 0 may be left out only when a
    // run-time term already supplies the operand.
    if (!(loadTerm && load == 0)) {
      PushByte(sequence, marker, load);
      if (loadTerm) InsertOp(sequence, marker, kOpXPlus);
    }
    if (!(cellTerm && cell == 0)) {
      PushWord(sequence, position, cell);
      if (cellTerm) InsertOp(sequence, position, kOpIPlus);
    }
    return InsertOp(sequence, position, static_cast<uint8_t>(0x97 + type));  // LREAD to RREAD
  }
  // Texts: the load-number component is the text number.
  int terms = 0;
  for (size_t i = 0; i < resolved.indexes.size(); ++i) {
    const int32_t s = resolved.Stride(i).loadNumber;
    int32_t c = 0;
    if (ConstantIndex(context, resolved.indexes[i], c)) {
      load = static_cast<uint8_t>(load + s * c);
      continue;
    }
    EmitByteTerm(context, sequence, position, *resolved.indexes[i], s, terms);
  }
  // A run-time term on the stack selects the indexed variant; otherwise the text number is
  // complete in the instruction.
  if (terms > 0) return Insert(sequence, position, new Vc1pInstr<VcTextAddr<1>>(kOpStringPush, {load, 0}));
  return Insert(sequence, position, new Vc1pInstr<VcTextAddr<0>>(kOpStringPush, {load, 0}));
}

}  // namespace vek::vekl
