// Code of the block statements: If, Ifnot and CompileIf, Switch with its jump table, and the
// Do, While, Repeat, Loop and UpLoop/DownLoop loops.
#include <algorithm>
#include <cmath>
#include <vector>

#include "vekl/codegen.h"
#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"
#include "vekl/symbol_tables.h"
#include "vekl/templates.h"
#include "vekl/tokens.h"

namespace vek::vekl {

namespace {

// Turns block statements into branches around their parts. New code goes in before a fixed node,
// so a neighbour is remembered first and the first instruction emitted is found from it
// afterwards. Branch targets must exist before a branch can name them, which is why later parts
// are often emitted before earlier ones, or a branch gets its target afterwards. The current line
// is set again before conditions and loop ends, so that errors and line records name the right
// source line.
constexpr uint8_t kOpXCmpGe = 0x6E;

/// Sets the current line to `line` and makes it the current line record's value.
void AtLine(CCodeGenContext& context, int32_t line) {
  context.currentLine = line;
  context.converter->SetCurrentLineInfo(line);
}

/// Emits a statement list before `position`; answers its first instruction, or `position`
/// when it emitted none.
VcNode* EmitBlock(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position, CPstatements* block) {
  // The remembered node stays in front of whatever the block inserts, so its successor afterwards
  // is the start of the block.
  VcNode* mark = NodeBefore(sequence, position);
  if (block) block->Emit(context, sequence, position);
  return NodeAfter(sequence, mark);
}

// A list holding nothing but declarations counts as empty.
bool HasStatements(const CPstatements* block) {
  for (; block; block = block->next.get())
    if (block->statement && !block->statement->IsDeclaration()) return true;
  return false;
}

}  // namespace

// ---- If, Ifnot, CompileIf

void CPifblock::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!condition) return;
  if (compileTime) {
    bool value = false;
    if (!condition->BoolValue(context, value)) {
      ReportAt(context, 10535);
      return;
    }
    // The part not chosen is not emitted at all, so errors that emission would find in it go
    // unreported.
    EmitBlock(context, sequence, position, value ? thenPart.get() : elsePart.get());
    return;
  }
  AtLine(context, condition->line);
  condition->EmitValue(context, sequence, position, kTypeL);
  VcNode* conditionEnd = NodeBefore(sequence, position);
  // Final layout: condition, branch, then part, jump, else part, marker, no-op. The no-op gives
  // both paths a place to meet.
  VcNode* join = InsertOp(sequence, position, kOpNoop);
  VcNode* marker = EmitInnerMarker(context, sequence, join);
  // The else part is emitted first because the branch needs its first instruction as target. Its
  // errors are therefore reported before those of the then part.
  VcNode* elseStart = EmitBlock(context, sequence, marker ? marker : join, elsePart.get());
  // Compares nodes rather than testing elsePart, so an else part that emits no code is treated as
  // absent.
  const bool hasElse = elseStart != (marker ? marker : join);
  VcNode* afterCondition = NodeAfter(sequence, conditionEnd);
  // The branch and then the then part are inserted before the same node, which puts them in that
  // order.
  InsertBranch(sequence, afterCondition, negated ? kOpJnz : kOpJz, hasElse ? elseStart : join);
  EmitBlock(context, sequence, afterCondition, thenPart.get());
  if (hasElse) InsertBranch(sequence, afterCondition, kOpJump, join);
}

// ---- Switch

void CPswitchstat::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!selector) return;
  AtLine(context, selector->line);
  selector->EmitValue(context, sequence, position, kTypeX);
  VcNode* selectorEnd = NodeBefore(sequence, position);
  VcNode* end = InsertOp(sequence, position, kOpNoop);
  VcNode* marker = EmitInnerMarker(context, sequence, end);
  AtLine(context, line);

  int n = 0;
  for (const CPpoles* p = poles.get(); p; p = p->next.get()) ++n;
  // Target 0 is the code before the first pole, 1 to n are the poles and n + 1 is the else part.
  // At most 255 poles pass the check below.
  const int t = n + 2;
  if (t > 257) {
    ReportAt(context, 10049);
    return;
  }
  std::vector<VcNode*> targets(static_cast<size_t>(t), nullptr);
  VcNode* elseEnd = marker ? marker : end;
  VcNode* elseStart = EmitBlock(context, sequence, elseEnd, elsePart.get());
  targets[static_cast<size_t>(n + 1)] = elseStart == elseEnd ? end : elseStart;
  // The poles, in source order, each ending in a jump to the end.
  int k = 1;
  for (CPpoles* p = poles.get(); p; p = p->next.get(), ++k) {
    // A pole ends in a jump even when its body is empty, so its target is at least that jump and
    // it cannot run on into the next pole.
    VcNode* mark = NodeBefore(sequence, elseStart);
    if (p->body) p->body->Emit(context, sequence, elseStart);
    InsertBranch(sequence, elseStart, kOpJump, end);
    targets[static_cast<size_t>(k)] = NodeAfter(sequence, mark);
  }
  const bool twoLevels = t >= 25;
  // Sits directly before the else part, behind the last pole's jump. It is reached by a jump with
  // a spare copy of the selector on the stack, removes it and runs on into the else part.
  VcNode* drop = twoLevels ? InsertOp(sequence, elseStart, kOpDrop1b) : nullptr;
  // Target 0: the statements before the first pole.
  VcNode* firstPole = NodeAfter(sequence, selectorEnd);
  EmitBlock(context, sequence, firstPole, before.get());
  InsertBranch(sequence, firstPole, kOpJump, end);
  targets[0] = NodeAfter(sequence, selectorEnd);
  VcNode* dispatch = targets[0];
  if (!twoLevels) {
    Insert(sequence, dispatch, new VcSwitch(targets.data(), t, sequence));
    return;
  }
  // Two levels: the selector divided by w picks a group, the remainder a target within it.
  const int w = static_cast<int>(std::sqrt(static_cast<double>(t)));
  const int groups = (t + w - 1) / w;
  std::vector<VcNode*> entries(static_cast<size_t>(groups + 1), nullptr);
  for (int i = 0; i < groups; ++i) {
    const int c = std::min(w, t - i * w);
    // A group of one can hold just the last target, the else part, so it jumps to the drop and
    // needs no remainder.
    if (c >= 2) {
      entries[static_cast<size_t>(i)] = InsertByte(sequence, dispatch, kOpPush1b, static_cast<uint8_t>(w));
      InsertOp(sequence, dispatch, kOpXMod);
      Insert(sequence, dispatch, new VcSwitch(&targets[static_cast<size_t>(i * w)], c, sequence));
    } else {
      entries[static_cast<size_t>(i)] = InsertBranch(sequence, dispatch, kOpJump, drop);
    }
  }
  entries[static_cast<size_t>(groups)] = drop;
  VcNode* groupStart = entries[0];
  // The division uses up one copy of the selector; the other stays for the remainder or the drop.
  InsertOp(sequence, groupStart, kOpDup1b);
  InsertByte(sequence, groupStart, kOpPush1b, static_cast<uint8_t>(w));
  InsertOp(sequence, groupStart, kOpXDiv);
  Insert(sequence, groupStart, new VcSwitch(entries.data(), groups + 1, sequence));
}

// ---- loops

void CPexprloopstat::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!expr) return;
  switch (kind) {
    case kTokDo: {
      AtLine(context, expr->line);
      expr->EmitValue(context, sequence, position, kTypeX);
      InsertOp(sequence, position, kOpDup1b);
      VcNode* done = InsertOp(sequence, position, kOpDrop1b);
      // A count of zero skips the body and leaves the remaining copy for the drop.
      InsertBranch(sequence, done, kOpJz, done);
      VcNode* again = EmitBlock(context, sequence, done, body.get());
      VcNode* djnz = InsertBranch(sequence, done, kOpDjnz, nullptr);
      // With an empty body the counting branch goes back to itself.
      static_cast<VcBranchInstr*>(djnz->data)->operand.Retarget(again == done ? djnz : again);
      // Gives the drop shared with the zero case something to remove when the loop runs out.
      InsertOp(sequence, done, kOpDup1b);
      return;
    }
    case kTokWhile: {
      AtLine(context, expr->line);
      VcNode* mark = NodeBefore(sequence, position);
      EmitBlock(context, sequence, position, body.get());
      VcNode* conditionMark = NodeBefore(sequence, position);
      expr->EmitValue(context, sequence, position, kTypeL);
      VcNode* jnz = InsertBranch(sequence, position, kOpJnz, nullptr);
      VcNode* test = NodeAfter(sequence, conditionMark);
      // Must be looked up before the entry jump is inserted here; otherwise the loop would branch
      // back to that jump. An empty body makes the condition itself the start.
      VcNode* loop = NodeAfter(sequence, mark);
      static_cast<VcBranchInstr*>(jnz->data)->operand.Retarget(loop);
      InsertBranch(sequence, loop, kOpJump, test);
      return;
    }
    case kTokRepeat: {
      AtLine(context, repeatLine ? repeatLine->line : line);
      VcNode* mark = NodeBefore(sequence, position);
      EmitBlock(context, sequence, position, body.get());
      EmitInnerMarker(context, sequence, position);
      AtLine(context, expr->line);
      expr->EmitValue(context, sequence, position, kTypeL);
      VcNode* jz = InsertBranch(sequence, position, kOpJz, nullptr);
      // Branches back while the condition is false, so the body runs at least once.
      static_cast<VcBranchInstr*>(jz->data)->operand.Retarget(NodeAfter(sequence, mark));
      return;
    }
    default: return;
  }
}

void CPvarloopstat::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!counter) return;
  VcNode* exit = InsertOp(sequence, position, kOpNoop);
  context.currentLine = counter->line;
  context.converter->SetLineInfoAt(counter->line, markerPosition);
  if (!HasStatements(body.get())) {
    // A loop without a body only clears its counter.
    InsertByte(sequence, exit, kOpPush1b, 0);
    counter->EmitStore(context, sequence, exit, kTypeX);
    return;
  }
  // Tests the counter on entry, so a counter of zero skips the body instead of being decremented
  // first.
  counter->EmitBranchInstruction(context, sequence, exit, kTypeX, kOpXJz, exit);
  VcNode* loop = EmitBlock(context, sequence, exit, body.get());
  EmitInnerMarker(context, sequence, exit);
  AtLine(context, line);
  counter->EmitBranchInstruction(context, sequence, exit, kTypeX, kOpXDjnz, loop);
}

void CPupdownloopstat::Emit(CCodeGenContext& context, VEKcolSeq& sequence, VcNode* position) {
  if (!counter || !from || !to) return;
  // Checked before any code is emitted, as the counter is used four times below.
  CSymbol* symbol = counter->Search(context, kTypeX);
  if (!symbol || !symbol->IsVariable()) {
    ReportAt(context, 10047);
    return;
  }
  const bool up = direction == kTokUpLoop;
  AtLine(context, from->line);
  from->EmitValue(context, sequence, position, kTypeX);
  counter->EmitStore(context, sequence, position, kTypeX);
  to->EmitValue(context, sequence, position, kTypeX);
  // The limit stays on the stack during the loop and is removed here on the way out.
  VcNode* exit = InsertOp(sequence, position, kOpDrop1b);
  VcNode* test = InsertOp(sequence, exit, kOpDup1b);
  counter->EmitVariableInstruction(context, sequence, exit, kTypeX, kOpXPush);
  // Compares the limit with the counter, both ends included: counting up to 3 runs the body at 3
  // and leaves at 4. Counting down leaves once the limit is greater than the counter.
  InsertOp(sequence, exit, up ? kOpXCmpGe : uint8_t{kOpXCmpGt});
  InsertBranch(sequence, exit, up ? kOpJz : kOpJnz, exit);
  EmitBlock(context, sequence, exit, body.get());
  EmitInnerMarker(context, sequence, exit);
  counter->EmitVariableInstruction(context, sequence, exit, kTypeX, up ? kOpXInc : kOpXDec);
  InsertBranch(sequence, exit, kOpJump, test);
}

}  // namespace vek::vekl
