// Parse-tree nodes: construction of the variable forms of statement calls, destruction, and the
// bracketed listing of a tree.
#include "vekl/parse_tree.h"

#include <cstdio>
#include <vector>

#include "vekl/identifiers.h"
#include "vekl/parser.h"
#include "vekl/symbol_tables.h"
#include "vekl/tokens.h"

namespace vek::vekl {
namespace {

// Prints parse trees as bracketed text, takes them apart and builds statement calls from parsed
// variables. The Print methods append to one string and reach most children through node(), which
// writes "-" for an absent child and limits how deep such calls nest; statements put their line
// number before their PrintBody text. Operator chains and linked lists are destroyed in loops, so
// their length does not use up the call stack. Constructing a CPcodesection also hands the section
// to the parser's converter, if there is one.
void name(std::string& out, const Atom* atom) { out += atom ? atom->name : std::string("?"); }

// Listings of trees nested deeper than this end in "...".
constexpr int kListingDepth = 500;
// One counter per thread, so listings printed in parallel do not cut each other short.
thread_local int listingDepth = 0;

void node(std::string& out, const CParseBase* n) {
  if (!n) {
    out += '-';
    return;
  }
  if (listingDepth >= kListingDepth) {
    out += "...";
    return;
  }
  ++listingDepth;
  n->Print(out);
  --listingDepth;
}

void mark(std::string& out, int32_t m) {
  if (m == 0) return;
  out += TokenText(m);
  out += ':';
}

// A null list prints as "{}". Elements without a statement are skipped, and blanks stand only
// between printed ones.
void block(std::string& out, const CPstatements* list) {
  out += '{';
  for (bool first = true; list; list = list->next.get()) {
    if (!list->statement) continue;
    if (!first) out += ' ';
    first = false;
    list->statement->Print(out);
  }
  out += '}';
}

/// Takes a list of forks apart one fork at a time, so long lists do not nest destructors.
template <class Fork, class List>
void unchain(Owned<List>& rest) {
  // Only owned links are followed; the loop ends at a last element that is not a fork, which the
  // holder then destroys in the usual way.
  while (rest.owns()) {
    auto* fork = dynamic_cast<Fork*>(rest.get());
    if (!fork) break;
    // The tail is detached before reset deletes the fork, so the destructor of that fork finds
    // nothing left to unchain.
    List* after = fork->rest.release();
    rest.reset(after);
  }
}

/// "(head part part ...)".
void form(std::string& out, const char* head, std::initializer_list<const CParseBase*> parts) {
  out += '(';
  out += head;
  for (const CParseBase* part : parts) {
    // An absent part still prints as "-", so the remaining parts keep their positions.
    out += ' ';
    node(out, part);
  }
  out += ')';
}

}  // namespace

std::string PrintNode(const CParseBase* n) {
  std::string out;
  node(out, n);
  return out;
}

CP2exprexpr::~CP2exprexpr() {
  // Operator chains can be long: the operands are taken apart without nesting destructors.
  std::vector<CPexpr*> pending;
  // Releasing an operand moves its ownership to the pending list; operands that are not owned are
  // left alone.
  auto take = [&](Owned<CPexpr>& operand) {
    if (operand.owns()) pending.push_back(operand.release());
  };
  take(left);
  take(right);
  while (!pending.empty()) {
    CPexpr* e = pending.back();
    pending.pop_back();
    // The operands are taken out before the pair is deleted, so its own destructor has no work.
    // For ((a+b)+c)+d, d is deleted first, then the pair (a+b)+c gives up a+b and c and is
    // deleted, and so on with a stack depth that does not grow.
    if (auto* pair = dynamic_cast<CP2exprexpr*>(e)) {
      take(pair->left);
      take(pair->right);
    }
    delete e;
  }
}

void CP2exprexpr::Print(std::string& out) const { form(out, TokenText(op), {left.get(), right.get()}); }

void CPunaryexpr::Print(std::string& out) const { form(out, TokenText(op), {operand.get()}); }

void CPintlit::Print(std::string& out) const { out += std::to_string(value); }

void CPfloatlit::Print(std::string& out) const {
  char text[40];
  // Nine significant digits are enough to tell any two 32-bit floats apart; 0.1 prints as
  // 0.100000001f.
  std::snprintf(text, sizeof text, "%.9gf", value);
  out += text;
}

// Takes over the atom: its name is copied in the initialiser, before the body deletes it. A null
// atom gives an empty text.
CPstringlit::CPstringlit(Atom* atom) : text(atom ? atom->name : std::string()) { delete atom; }

void CPstringlit::Print(std::string& out) const {
  out += '"';
  for (char c : text) {
    // A quote inside the text is doubled, so a"b prints as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void CPfunccallorvar::Print(std::string& out) const {
  // The qualifier is needed because the member called name hides the helper function; the same
  // holds for mark below.
  vekl::name(out, name);
  if (!suffix) return;
  // A member part prints its own dot and gets no brackets; other suffixes stand in "[...]".
  if (dynamic_cast<const CPoptixdot*>(suffix.get())) {
    suffix->Print(out);
    return;
  }
  out += '[';
  suffix->Print(out);
  out += ']';
}

void CPcvrx::Print(std::string& out) const {
  vekl::name(out, name);
  out += '[';
  node(out, first.get());
  out += " With ";
  node(out, second.get());
  out += ']';
}

void CPUnarySqrt::Print(std::string& out) const { form(out, "Sqrt", {operand.get()}); }

CPAddrOf::CPAddrOf(CPvar* v) : var(v) {}
CPAddrOf::~CPAddrOf() = default;

void CPAddrOf::Print(std::string& out) const { form(out, "@", {var.get()}); }

void CPMidTail::Print(std::string& out) const {
  if (from) node(out, from.get());
  // The blank appears only when both ends are present: "3 To 7", but "To 7" or "3" with one end.
  if (from && to) out += ' ';
  if (to) {
    out += "To ";
    node(out, to.get());
  }
}

void CPMidSexpr::Print(std::string& out) const {
  out += "(Mid$ ";
  node(out, text.get());
  out += ' ';
  out += TokenText(side);
  out += ' ';
  node(out, tail.get());
  out += ')';
}

CPbitfunction::CPbitfunction(CPvar* v, CPexpr* b) : var(v), bit(b) {}
CPbitfunction::~CPbitfunction() = default;

void CPbitfunction::Print(std::string& out) const { form(out, "BIT", {var.get(), bit.get()}); }

void CPoptixpara::Print(std::string& out) const {
  out += '(';
  node(out, index.get());
  out += ')';
  // Called directly and not through node(), so the end of the index chain prints nothing instead
  // of "-".
  if (next) next->Print(out);
}

// Moves the index out into the holder, leaving this part without one. The result is true when more
// parts follow, which the CPstatcall builders record as malformed.
bool CPoptixpara::TakeIndexAsArgument(Owned<CPopttypedfuncargs>& holder) {
  holder.reset(new CPopttypedfuncarg(0, index.release()));
  return bool(next);
}

bool CPoptixpara::TakeIndexExpression(Owned<CPexpr>& holder) {
  holder.reset(index.release());
  return bool(next);
}

CPoptixdot::CPoptixdot(CPvar* m) : member(m) {}
CPoptixdot::~CPoptixdot() = default;

void CPoptixdot::Print(std::string& out) const {
  out += '.';
  node(out, member.get());
}

void CPvar::Print(std::string& out) const {
  vekl::name(out, name);
  if (index) index->Print(out);
}

void CPopttypedfuncarg::Print(std::string& out) const {
  vekl::mark(out, mark);
  node(out, expr.get());
}

// Runs before the members are destroyed, so rest is already short when its own destructor comes.
CPopttypedfuncargsfork::~CPopttypedfuncargsfork() { unchain<CPopttypedfuncargsfork>(rest); }

void CPopttypedfuncargsfork::Print(std::string& out) const {
  node(out, first.get());
  // The rest is printed one node() level deeper for each fork, so the depth limit also ends a very
  // long argument list in "...".
  out += ", ";
  node(out, rest.get());
}

void CPopttypedoutarg::Print(std::string& out) const {
  vekl::mark(out, mark);
  node(out, var.get());
}

CPopttypedoutargsfork::~CPopttypedoutargsfork() { unchain<CPopttypedoutargsfork>(rest); }

void CPopttypedoutargsfork::Print(std::string& out) const {
  node(out, first.get());
  out += ", ";
  node(out, rest.get());
}

void CPformalparam::Print(std::string& out) const {
  vekl::mark(out, mark);
  node(out, var.get());
}

CPformalparamsfork::~CPformalparamsfork() { unchain<CPformalparamsfork>(rest); }

void CPformalparamsfork::Print(std::string& out) const {
  node(out, first.get());
  out += ", ";
  node(out, rest.get());
}

// Prints nothing, so an empty parameter list shows as "[]" while an absent one shows as "[-]".
void CPemptyformalparams::Print(std::string& out) const {}

void CPformaloutparamsnode::Print(std::string& out) const {
  vekl::mark(out, mark);
  node(out, expr.get());
}

CPformaloutparamsfork::~CPformaloutparamsfork() { unchain<CPformaloutparamsfork>(rest); }

void CPformaloutparamsfork::Print(std::string& out) const {
  node(out, first.get());
  out += ", ";
  node(out, rest.get());
}

void CPstatement::Print(std::string& out) const {
  out += std::to_string(line);
  out += ':';
  PrintBody(out);
}

CPstatements::~CPstatements() {
  // The chain is taken apart one element at a time, so long lists do not nest destructors.
  while (next.owns()) {
    // Detaching the tail first leaves the element that reset deletes without a successor, so its
    // destructor does not recurse.
    CPstatements* after = next->next.release();
    next.reset(after);
  }
}

void CPstatements::Print(std::string& out) const { block(out, this); }

void CPnullstatement::PrintBody(std::string& out) const { out += "()"; }

void CPassignment::PrintBody(std::string& out) const { form(out, "=", {target.get(), value.get()}); }

void CPtypedassignment::PrintBody(std::string& out) const {
  out += '(';
  out += TokenText(mark);
  out += "= ";
  node(out, target.get());
  out += ' ';
  node(out, value.get());
  if (trailingParenthesis) out += " )";
  out += ')';
}

void CPBITstat::PrintBody(std::string& out) const { form(out, "BIT=", {target.get(), bit.get(), value.get()}); }

void CPPage::PrintBody(std::string& out) const {
  out += "(Page ";
  vekl::name(out, name);
  out += ' ';
  node(out, value.get());
  out += ')';
}

void CPPageLen::PrintBody(std::string& out) const { form(out, "PageLen=", {first.get(), second.get(), value.get()}); }

void CPrmids::Print(std::string& out) const {
  node(out, target.get());
  out += ' ';
  out += TokenText(side);
  out += ' ';
  node(out, position.get());
}

void CPspecstringassignment::PrintBody(std::string& out) const { form(out, "Mid$=", {target.get(), value.get()}); }

void CPDPacAssign::PrintBody(std::string& out) const {
  out += "(Dpac= ";
  node(out, first.get());
  out += ' ';
  node(out, second.get());
  out += " [";
  node(out, args.get());
  out += "])";
}

void CPLoadVAssign::PrintBody(std::string& out) const {
  out += "(LoadV= [";
  node(out, args.get());
  out += "] ";
  node(out, first.get());
  out += ' ';
  node(out, second.get());
  out += ')';
}

void CPsettypestatresw::PrintBody(std::string& out) const {
  out += '(';
  out += TokenText(word);
  out += "= [";
  node(out, args.get());
  out += "] ";
  node(out, value.get());
  out += ')';
}

std::unique_ptr<CPstatcall> CPstatcall::FromVar(std::unique_ptr<CPvar> var, CPopttypedoutargs* out) {
  auto call = std::make_unique<CPstatcall>(var->name, nullptr, out);
  // A variable without an index gives a call without arguments, which is well formed. With one
  // index, as in Foo(1), that index becomes the argument; a further part, as in Foo(1)(2), marks
  // the call malformed but keeps the 1.
  if (var->index && var->index->TakeIndexAsArgument(call->in)) call->malformed = 1;
  return call;
}

// Here the first argument was parsed as the index of the variable and the others as a separate
// list: Foo(1) with 2, 3 becomes a call with the arguments 1, 2, 3.
std::unique_ptr<CPstatcall> CPstatcall::FromVarAndArgs(std::unique_ptr<CPvar> var,
                                                       std::unique_ptr<CPopttypedfuncargs> args,
                                                       CPopttypedoutargs* out) {
  auto call = std::make_unique<CPstatcall>(var->name, nullptr, out);
  // Without an index there is no first argument to put before the list; the call comes back
  // malformed, and args is destroyed with its pointer.
  if (!var->index) {
    call->malformed = 1;
    return call;
  }
  Owned<CPopttypedfuncargs> first;
  if (var->index->TakeIndexAsArgument(first)) call->malformed = 1;
  // The fork needs a single argument as its head, so the cast checks that the index part really
  // supplied one.
  if (auto* single = dynamic_cast<CPopttypedfuncarg*>(first.get())) {
    // The new fork takes the argument over, so the holder must let go of it first or it would be
    // deleted twice.
    first.release();
    call->in.reset(new CPopttypedfuncargsfork(single, args.release()));
  } else {
    call->malformed = 1;  // a member part gives no argument
  }
  return call;
}

void CPstatcall::PrintBody(std::string& text) const {
  text += "(call ";
  vekl::name(text, name);
  text += " [";
  node(text, in.get());
  text += ']';
  // The output list is left out altogether when there is none, unlike the input list, which then
  // prints as "[-]".
  if (out) {
    text += " \\[";
    node(text, out.get());
    text += ']';
  }
  if (malformed) text += " malformed";
  text += ')';
}

void CPfuncdecl::PrintBody(std::string& out) const {
  out += "(DefFunc ";
  vekl::name(out, name);
  out += " [";
  node(out, params.get());
  out += "] ";
  block(out, body.get());
  out += ' ';
  // The mark of the result goes directly before its expression and prints nothing when it is 0.
  vekl::mark(out, resultMark);
  node(out, result.get());
  out += ')';
}

void CPstatdecl::PrintBody(std::string& out) const {
  out += "(DefStat ";
  vekl::name(out, name);
  out += " [";
  node(out, params.get());
  out += "] ";
  block(out, body.get());
  out += " [";
  // Tested here instead of going through node(), so a statement without results ends in "[]".
  if (results) results->Print(out);
  out += "])";
}

void CPifblock::PrintBody(std::string& out) const {
  // The compile-time form is tested first, so a block with both flags prints as CompileIf.
  out += compileTime ? "(CompileIf " : negated ? "(Ifnot " : "(If ";
  node(out, condition.get());
  out += ' ';
  block(out, thenPart.get());
  out += ' ';
  block(out, elsePart.get());
  out += ')';
}

void CPpoleenumnumlit::Print(std::string& out) const { out += '#'; }

void CPpoleenumident::Print(std::string& out) const { vekl::name(out, name); }

CPpoles::~CPpoles() {
  // Same scheme as for statements: each pole loses its successor before it is deleted.
  while (next.owns()) {
    CPpoles* after = next->next.release();
    next.reset(after);
  }
}

void CPpoles::Print(std::string& out) const {
  // Prints this pole and all that follow, so the caller prints only the head of the chain.
  for (const CPpoles* p = this; p; p = p->next.get()) {
    if (p != this) out += ' ';
    out += "(Pole ";
    node(out, p->label.get());
    out += ' ';
    block(out, p->body.get());
    out += ')';
  }
}

void CPswitchstat::PrintBody(std::string& out) const {
  out += "(Switch ";
  node(out, selector.get());
  out += ' ';
  block(out, before.get());
  out += " [";
  if (poles) poles->Print(out);
  out += "] ";
  block(out, elsePart.get());
  out += ')';
}

void CRepeatLine::Print(std::string& out) const { out += std::to_string(line); }

void CPexprloopstat::PrintBody(std::string& out) const {
  out += '(';
  out += TokenText(kind);
  // The line after "@" appears only for loops that carry a repeat line.
  if (repeatLine) {
    out += '@';
    repeatLine->Print(out);
  }
  out += ' ';
  node(out, expr.get());
  out += ' ';
  block(out, body.get());
  out += ')';
}

void CPvarloopstat::PrintBody(std::string& out) const {
  out += "(Loop ";
  node(out, counter.get());
  out += ' ';
  block(out, body.get());
  out += ')';
}

void CPupdownloopstat::PrintBody(std::string& out) const {
  out += '(';
  out += TokenText(direction);
  out += ' ';
  node(out, counter.get());
  out += ' ';
  node(out, from.get());
  out += ' ';
  node(out, to.get());
  out += ' ';
  block(out, body.get());
  out += ')';
}

CPcodesection::CPcodesection(yy_parse& p, Atom* sectionName, CPstatements* list)
    : statements(list), parser(p), name(sectionName) {
  // Without a converter the constructor only stores the tree.
  if (!parser.converter) return;
  // The atoms are bound to the task's tables before the converter receives the section.
  // Statements, parser and name are set in the initialiser list, so the converter already sees
  // them although the constructor is still running.
  BindAtomsToGlobalScope(parser.converter->TaskTables());
  parser.converter->CodeSectionParsed(*this);
}

void CPcodesection::Print(std::string& out) const {
  out += "(section ";
  vekl::name(out, name);
  out += ' ';
  block(out, statements.get());
  out += ')';
}

}  // namespace vek::vekl
