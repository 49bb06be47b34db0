// The parser: recursive descent over the language's grammar with its operator precedences and
// the decisions after an identifier that begins a statement. A syntax error drops the statement
// it is in, is reported once, and parsing goes on with the next statement; three tokens must be
// taken before another one is reported.
#include "vekl/parser.h"

#include <new>
#include <vector>

#include "vekl/compile_context.h"
#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"

namespace vek::vekl {
namespace {

// Thrown while the token that doesn't fit is still the lookahead. Statements catches it for one
// statement and recovers, Section catches it for the frame around the statements. Abandon goes
// past Statements and ends the whole run.
struct SyntaxError {};
struct Abandon {};

// Together with the overload below this lets New mix owned children with plain arguments: an
// rvalue unique_ptr gives up its pointer, while numbers, atoms and a literal nullptr pass through
// unchanged. An owned child must therefore be passed with std::move or as a temporary.
template <class U>
U* Raw(std::unique_ptr<U>&& p) {
  return p.release();
}
template <class U>
U&& Raw(U&& v) {
  return std::forward<U>(v);
}
/// A node from the arena; the children handed over are released only once its memory is there.
template <class T, class... A>
std::unique_ptr<T> New(A&&... args) {
  // Arguments such as Expr() in a New call have finished before this body starts. If one of them
  // throws, the children named with std::move in the same call still belong to the caller's locals
  // and are freed there.
  return std::unique_ptr<T>(new T(Raw(std::forward<A>(args))...));
}

// Relies on the token numbers from kTokX to kTokI being contiguous and holding nothing but type
// marks; a token numbered in between would be read as a mark.
bool isTypeLetter(int32_t t) { return t == kTokDollar || (t >= kTokX && t <= kTokI); }

// Decides in CallOrAssign whether a name is followed by a call's arguments. The list has to keep
// pace with Unary and Primary: an operand start missing here makes such a call read as a variable,
// and the statement then fails. '(' is left out on purpose, since after a name it may open an
// index.
bool beginsExpression(int32_t t) {
  switch (t) {
    case kTokIdent:
    case kTokInteger:
    case kTokFloat:
    case kTokString:
    case '-':
    case '/':
    case '@':
    case kTokNot:
    case kTokBIT:
    case kTokPageLen:
    case kTokMidS:
    case kTokSqrt: return true;
    default: return isTypeLetter(t);
  }
}

bool isEos(int32_t t) { return t == kTokEol || t == ':'; }

}  // namespace

/// One run of Parse over a code section.
class yy_parse::Run {
 public:
  Run(yy_parse& parser, yy_scan& scanner) : p_(parser), s_(scanner) {}
  ~Run() { DropLookahead(); }

  // Returns 0 once the whole section has been read, even if Statements recovered from errors on
  // the way; those show only in errorCount_. An empty pair of braces gives a null statement list.
  int Section() {
    try {
      Expect('{');
      Atom* name = Ident();
      std::unique_ptr<CPstatements> statements;
      if (Peek() != '}') statements = Statements({'}'});
      Expect('}');
      { const std::unique_ptr<CPcodesection> section = New<CPcodesection>(p_, name, std::move(statements)); }
      // The section node has been built and destroyed by now, so a stray token after the closing
      // brace turns the result into 1 without undoing anything its construction did.
      if (Peek() != kTokEnd) throw SyntaxError{};
      return 0;
    } catch (SyntaxError&) {
      ReportSyntaxError();
      return 1;
    } catch (Abandon&) {
      // Nothing is reported here: Overflow has given its own message, and Recover has already
      // counted the syntax error that led it to the end of input.
      return 1;
    } catch (std::bad_alloc&) {
      s_.Error("Not enough space for parser stacks");
      return 1;
    }
  }

 private:
  /// Counts nesting, which the parser follows only up to a limit.
  class Nest {
   public:
    // Each level of nesting and each statement held in an open list costs 3 entries of stackSize_.
    // With a size of 100 and 20 statements held (60 entries), depth 13 makes 99 and passes, while
    // depth 14 makes 102 and overflows. Every recursive path runs through Statement, Optix or
    // Unary, which create a Nest; a new recursive path needs one too.
    explicit Nest(Run& run) : run_(run) {
      if (++run_.depth_ > kMaxNesting || run_.entries_ + 3 * int64_t(run_.depth_) > run_.p_.stackSize_) run_.Overflow();
    }
    ~Nest() { --run_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Run& run_;
  };

  [[noreturn]] void Overflow() {
    s_.Error("Parser stack overflow");
    throw Abandon{};
  }

  // Reads from the scanner only when no token is held, so repeated calls are free and return the
  // same token. Taking a token doesn't read the next one, which keeps s_.Line() at the last token
  // read until someone peeks again.
  int32_t Peek() {
    if (!held_) {
      int32_t t = s_.NextToken();
      // Tested before negative numbers are turned into kTokEnd, so it stays distinct from the end
      // of input whatever its value. held_ is still false here, so DropLookahead won't touch an
      // old value.
      if (t == kTokAbandon) throw Abandon{};
      if (t < 0) t = kTokEnd;
      token_ = t;
      value_ = s_.Value();
      held_ = true;
    }
    return token_;
  }

  // Only forgets the token and doesn't free a string's atom, so a string token may be shifted only
  // after a node has taken its atom over. Each token taken this way also brings the next error
  // report closer.
  void Shift() {
    held_ = false;
    if (countdown_ > 0) --countdown_;
  }

  TokenValue Take() {
    Peek();
    const TokenValue v = value_;
    Shift();
    return v;
  }

  void Expect(int32_t token) {
    if (Peek() != token) throw SyntaxError{};
    Shift();
  }

  void Eos() {
    if (!isEos(Peek())) throw SyntaxError{};
    Shift();
  }

  Atom* Ident() {
    if (Peek() != kTokIdent) throw SyntaxError{};
    return Take().atom;
  }

  /// The lookahead is dropped: a string's atom belongs to no table.
  void DropLookahead() {
    if (held_ && token_ == kTokString) delete value_.atom;
    held_ = false;
  }

  // Counts every error but stays silent while countdown_ is running, so errorCount_ can be higher
  // than the number of messages.
  void ReportSyntaxError() {
    ++p_.errorCount_;
    if (countdown_ == 0) s_.Error("Syntax error");
  }

  /// After a syntax error in a statement: tokens up to the end of the statement are dropped.
  void Recover() {
    // The report must come before the countdown is set, or the check for 0 would silence this very
    // error. A second error during the countdown is counted, not shown, and starts the countdown
    // again at 3.
    ReportSyntaxError();
    countdown_ = 3;
    for (;;) {
      const int32_t t = Peek();
      // The terminator may be the offending token itself, as in "x =" at the end of a line, and
      // then nothing else is dropped. It counts as the first of the three tokens (3 to 2), so two
      // more must be shifted before an error is shown again. Tokens dropped on the way don't
      // count.
      if (isEos(t)) {
        held_ = false;
        --countdown_;
        return;
      }
      // Without this the loop would never finish, as no terminator can follow the end of input. A
      // block whose end word is missing also ends up here, because Statement rejects kTokEnd.
      if (t == kTokEnd) throw Abandon{};
      DropLookahead();
    }
  }

  // Reads statements up to one of the end words, which stays as the lookahead for the caller to
  // check. An end word of some other block isn't recognised here: Statement rejects it and it is
  // dropped as a syntax error. Likewise, if a While header is faulty, its body is read as
  // statements of the enclosing list and its EndWhile is then a further error.
  std::unique_ptr<CPstatements> Statements(std::initializer_list<int32_t> ends) {
    std::vector<std::unique_ptr<CPstatement>> items;
    // Gives back this list's entries on every way out, exceptions included. It holds a reference
    // to kept, which must be declared before it so that it is still alive when the destructor
    // runs.
    struct Entries {
      Run& run;
      size_t& count;
      ~Entries() { run.entries_ -= 3 * int64_t(count); }
    };
    size_t kept = 0;
    const Entries accounting{*this, kept};
    for (;;) {
      const int32_t t = Peek();
      bool end = false;
      for (int32_t e : ends) end = end || t == e;
      if (end) break;
      try {
        std::unique_ptr<CPstatement> statement = Statement();
        if (!isEos(Peek())) throw SyntaxError{};
        // Must come before Shift and any further Peek, while the terminator is the last token
        // read; otherwise the statement would get the line of what follows.
        statement->line = s_.Line();
        Shift();
        items.push_back(std::move(statement));
      } catch (SyntaxError&) {
        Recover();
        items.push_back(nullptr);  // statement: error; the statement is dropped
      }
      // Dropped statements are counted too. Both counters are raised before the check, so the
      // destructor of Entries takes off exactly what was added even when Overflow throws.
      ++kept;
      entries_ += 3;
      if (entries_ + 3 * int64_t(depth_) > p_.stackSize_) Overflow();
    }
    std::unique_ptr<CPstatements> list;
    // Built from the back, as each node takes the rest of the list as its tail; the result is in
    // source order. Dropped statements remain as nodes with a null statement, so users of the list
    // must expect null.
    for (auto it = items.rbegin(); it != items.rend(); ++it) list = New<CPstatements>(std::move(*it), std::move(list));
    return list;
  }

  std::unique_ptr<CPstatement> Statement() {
    const Nest nest(*this);
    const int32_t t = Peek();
    switch (t) {
      case kTokEol:
      // The terminator isn't taken here, because Statements requires one after every statement and
      // shifts it itself. In "a::b" the second colon yields this null statement and also ends it.
      case ':': return New<CPnullstatement>();
      case kTokDollar:
        Shift();
        // A dollar mark before kTokMidS is accepted and not kept; the other type marks go to
        // Typed, which demands a variable name next.
        if (Peek() == kTokMidS) {
          Shift();
          return SpecString();
        }
        return Typed(t);
      case kTokX:
      case kTokL:
      case kTokR:
      case kTokI: Shift(); return Typed(t);
      case kTokBIT:
      case kTokBITX: {
        Shift();
        Expect('(');
        auto var = Var();
        Expect(',');
        auto bit = Expr();
        Expect(')');
        Expect('=');
        return New<CPBITstat>(std::move(var), std::move(bit), Expr());
      }
      case kTokPage: {
        Shift();
        Atom* name = Ident();
        Expect('=');
        return New<CPPage>(name, Expr());
      }
      case kTokPageLen: {
        Shift();
        Expect('(');
        auto first = Expr();
        Expect(',');
        auto second = Expr();
        Expect(')');
        Expect('=');
        return New<CPPageLen>(std::move(first), std::move(second), Expr());
      }
      case kTokMidS: Shift(); return SpecString();
      case kTokLoadV: {
        Shift();
        Expect('(');
        auto args = TypedArgs();
        Expect(')');
        Expect('=');
        Expect(kTokDpac);
        Expect('(');
        auto first = Expr();
        Expect(',');
        auto second = Expr();
        Expect(')');
        return New<CPLoadVAssign>(std::move(args), std::move(first), std::move(second));
      }
      case kTokDpac: {
        Shift();
        Expect('(');
        auto first = Expr();
        Expect(',');
        auto second = Expr();
        Expect(')');
        Expect('=');
        Expect(kTokReadV);
        Expect('(');
        auto args = TypedArgs();
        Expect(')');
        return New<CPDPacAssign>(std::move(first), std::move(second), std::move(args));
      }
      case kTokSIB:
      case kTokSIV:
      case kTokSLB:
      case kTokSLV:
      case kTokSRB:
      case kTokSRV:
      case kTokSXB:
      case kTokSXV:
      case kTokSSV: {
        Shift();
        Expect('(');
        auto args = TypedArgs();
        Expect(')');
        Expect('=');
        return New<CPsettypestatresw>(t, std::move(args), Expr());
      }
      case kTokIdent: return CallOrAssign();
      case kTokDefFunc: return FuncDecl();
      case kTokDefStat: return StatDecl();
      case kTokRepeat: {
        Shift();
        // Created before Eos so that it records the line of the opening word; the condition is
        // only read after the body.
        auto head = New<CRepeatLine>(s_.Line());
        Eos();
        auto body = Body({kTokUntil});
        Expect(kTokUntil);
        auto condition = Expr();
        return New<CPexprloopstat>(kTokRepeat, std::move(condition), std::move(body), std::move(head));
      }
      case kTokWhile: {
        Shift();
        auto condition = Expr();
        Eos();
        auto body = Body({kTokEndWhile});
        Expect(kTokEndWhile);
        return New<CPexprloopstat>(kTokWhile, std::move(condition), std::move(body), nullptr);
      }
      case kTokDo: {
        Shift();
        auto count = Expr();
        Expect(kTokTimes);
        Eos();
        auto body = Body({kTokEndDo});
        Expect(kTokEndDo);
        return New<CPexprloopstat>(kTokDo, std::move(count), std::move(body), nullptr);
      }
      case kTokLoop: {
        Shift();
        auto counter = Var();
        Eos();
        auto body = Body({kTokEndLoop});
        Expect(kTokEndLoop);
        return New<CPvarloopstat>(std::move(counter), std::move(body));
      }
      case kTokUpLoop:
      case kTokDownLoop: {
        Shift();
        auto counter = Var();
        Expect(kTokFrom);
        auto from = Expr();
        Expect(kTokTo);
        auto to = Expr();
        Eos();
        auto body = Body({kTokEndLoop});
        Expect(kTokEndLoop);
        return New<CPupdownloopstat>(t, std::move(counter), std::move(from), std::move(to), std::move(body));
      }
      case kTokIf:
      case kTokIfnot:
      case kTokCompileIf: {
        Shift();
        auto condition = Expr();
        Eos();
        // An Else with nothing before its end word leaves elsePart null, the same as no Else at
        // all.
        auto thenPart = Body({kTokElse, kTokEndIf});
        std::unique_ptr<CPstatements> elsePart;
        if (Peek() == kTokElse) {
          Shift();
          Eos();
          elsePart = Body({kTokEndIf});
        }
        Expect(kTokEndIf);
        return New<CPifblock>(t, std::move(condition), std::move(thenPart), std::move(elsePart));
      }
      case kTokSwitch: return Switch();
      default: throw SyntaxError{};
    }
  }

  /// A block's statements up to one of its end words; none when the end word comes at once.
  std::unique_ptr<CPstatements> Body(std::initializer_list<int32_t> ends) {
    for (int32_t e : ends)
      if (Peek() == e) return nullptr;
    return Statements(ends);
  }

  std::unique_ptr<CPstatement> Typed(int32_t mark) {
    auto target = Var();
    Expect('=');
    auto value = Expr();
    bool flagged = false;
    // Expr has consumed all matched parentheses, so a ')' here has no partner in the value. It is
    // accepted and passed to the node as a flag instead of being a syntax error.
    if (Peek() == ')') {
      Shift();
      flagged = true;
    }
    return New<CPtypedassignment>(mark, std::move(target), std::move(value), flagged);
  }

  int32_t MidSide() {
    const int32_t side = Peek();
    if (side != kTokFromLeft && side != kTokFromRight) throw SyntaxError{};
    Shift();
    return side;
  }

  std::unique_ptr<CPstatement> SpecString() {
    Expect('(');
    auto target = Var();
    const int32_t side = MidSide();
    auto position = Expr();
    Expect(')');
    auto part = New<CPrmids>(std::move(target), side, std::move(position));
    Expect('=');
    return New<CPspecstringassignment>(std::move(part), Expr());
  }

  std::unique_ptr<CPstatement> CallOrAssign() {
    Atom* name = Take().atom;
    const int32_t t = Peek();
    // With an operand start after the name, the statement is a call without parentheses. "f - 1"
    // is thus a call of f with the argument -1, not a subtraction, and "/" here is the prefix
    // operator.
    if (t != '(' && t != '.' && beginsExpression(t)) {
      auto args = TypedArgs();
      std::unique_ptr<CPopttypedoutargs> out;
      if (Peek() == '\\') {
        Shift();
        out = OutArgs();
      }
      return New<CPstatcall>(name, std::move(args), std::move(out));
    }
    // "f(1)" is read as a variable with an index first, and the next token settles what it was:
    // "=" makes it an assignment target, while a backslash, a comma or anything else makes it a
    // call. For "f(1), 2" the variable read so far and the remaining arguments go to
    // FromVarAndArgs.
    auto var = VarRest(name);
    switch (Peek()) {
      case '=': {
        Shift();
        // Only the first "=" assigns. Any later one belongs to Expr, so "a = b = c" assigns the
        // result of comparing b with c.
        return New<CPassignment>(std::move(var), Expr());
      }
      case '\\': {
        Shift();
        auto out = OutArgs();
        return CPstatcall::FromVar(std::move(var), out.release());
      }
      case ',': {
        Shift();
        auto args = TypedArgs();
        std::unique_ptr<CPopttypedoutargs> out;
        if (Peek() == '\\') {
          Shift();
          out = OutArgs();
        }
        return CPstatcall::FromVarAndArgs(std::move(var), std::move(args), out.release());
      }
      default: return CPstatcall::FromVar(std::move(var), nullptr);
    }
  }

  int32_t OptType() {
    const int32_t t = Peek();
    if (!isTypeLetter(t)) return 0;
    Shift();
    return t;
  }

  /// item {"," item}, as a list nested to the right: the forks hold an item and the rest.
  template <class List, class Fork, class Item, class F>
  std::unique_ptr<List> CommaList(F item, std::unique_ptr<Item> first = nullptr) {
    // Items are gathered in a loop and linked afterwards, so a long list doesn't deepen the
    // recursion. A comma must be followed by another item.
    std::vector<std::unique_ptr<Item>> items;
    if (first) items.push_back(std::move(first));
    if (items.empty() || Peek() == ',') {
      if (!items.empty()) Shift();
      for (;;) {
        items.push_back(item());
        if (Peek() != ',') break;
        Shift();
      }
    }
    // The last item itself is the innermost list, without a fork: "a, b, c" becomes Fork(a,
    // Fork(b, c)), and a single item stays as it is. Item must therefore derive from List.
    std::unique_ptr<List> list = std::move(items.back());
    items.pop_back();
    while (!items.empty()) {
      list = New<Fork>(std::move(items.back()), std::move(list));
      items.pop_back();
    }
    return list;
  }

  std::unique_ptr<CPopttypedoutargs> OutArgs() {
    // A backslash may stand with no arguments after it. Whatever else follows is left for
    // Statements, which accepts only a terminator.
    if (!isTypeLetter(Peek()) && Peek() != kTokIdent) return nullptr;
    return CommaList<CPopttypedoutargs, CPopttypedoutargsfork, CPopttypedoutarg>([&] {
      const int32_t mark = OptType();
      return New<CPopttypedoutarg>(mark, Var());
    });
  }

  /// typedarg {"," typedarg}, after an optional first argument already read.
  std::unique_ptr<CPopttypedfuncargs> TypedArgs(std::unique_ptr<CPopttypedfuncarg> first = nullptr) {
    return CommaList<CPopttypedfuncargs, CPopttypedfuncargsfork, CPopttypedfuncarg>(
        [&] {
          const int32_t mark = OptType();
          return New<CPopttypedfuncarg>(mark, Expr());
        },
        std::move(first));
  }

  std::unique_ptr<CPformalparams> FormalParamList() {
    auto list = CommaList<CPformalparams, CPformalparamsfork, CPformalparam>([&] {
      const int32_t mark = OptType();
      return New<CPformalparam>(mark, Var());
    });
    list->line = s_.Line();
    return list;
  }

  std::unique_ptr<CPstatement> FuncDecl() {
    Shift();
    Atom* name = Ident();
    std::unique_ptr<CPformalparams> params;
    // Parentheses need at least one parameter: "()" fails in Var. A function without parameters is
    // written without them and gets an empty-parameter node rather than null, so its line can be
    // stored.
    if (Peek() == '(') {
      Shift();
      params = FormalParamList();
      Expect(')');
      params->line = s_.Line();
    } else {
      params = New<CPemptyformalparams>();
      params->line = s_.Line();
    }
    Eos();
    auto body = Body({kTokEndFunc});
    Expect(kTokEndFunc);
    const int32_t mark = OptType();
    auto result = Expr();
    return New<CPfuncdecl>(name, std::move(params), std::move(body), mark, std::move(result));
  }

  std::unique_ptr<CPstatement> StatDecl() {
    Shift();
    Atom* name = Ident();
    std::unique_ptr<CPformalparams> params;
    if (isEos(Peek())) {
      params = New<CPemptyformalparams>();
      params->line = s_.Line();
    } else {
      params = FormalParamList();
    }
    Eos();
    auto body = Body({kTokEndStat});
    Expect(kTokEndStat);
    std::unique_ptr<CPformaloutparams> results;
    // Results are optional for a statement, whereas FuncDecl demands an expression after its end
    // word.
    if (!isEos(Peek()))
      results = CommaList<CPformaloutparams, CPformaloutparamsfork, CPformaloutparamsnode>([&] {
        const int32_t mark = OptType();
        return New<CPformaloutparamsnode>(mark, Expr());
      });
    return New<CPstatdecl>(name, std::move(params), std::move(body), std::move(results));
  }

  std::unique_ptr<CPstatement> Switch() {
    Shift();
    auto selector = Expr();
    Eos();
    // Statements between the Switch line and the first pole are kept as a separate part.
    auto before = Body({kTokPole, kTokElsePole, kTokEndSwitch});
    std::vector<std::pair<std::unique_ptr<CPpoleenum>, std::unique_ptr<CPstatements>>> poles;
    while (Peek() == kTokPole) {
      Shift();
      std::unique_ptr<CPpoleenum> label;
      if (Peek() == kTokInteger) {
        Shift();
        label = New<CPpoleenumnumlit>();
      } else {
        label = New<CPpoleenumident>(Ident());
      }
      Eos();
      auto body = Body({kTokPole, kTokElsePole, kTokEndSwitch});
      poles.emplace_back(std::move(label), std::move(body));
    }
    std::unique_ptr<CPstatements> elsePart;
    if (Peek() == kTokElsePole) {
      Shift();
      Eos();
      // Only kTokEndSwitch ends this part, so a further pole after it is a syntax error.
      elsePart = Body({kTokEndSwitch});
    }
    Expect(kTokEndSwitch);
    std::unique_ptr<CPpoles> list;
    for (auto it = poles.rbegin(); it != poles.rend(); ++it)
      list = New<CPpoles>(std::move(it->first), std::move(it->second), std::move(list));
    return New<CPswitchstat>(std::move(selector), std::move(before), std::move(list), std::move(elsePart));
  }

  std::unique_ptr<CPvar> Var() { return VarRest(Ident()); }

  std::unique_ptr<CPvar> VarRest(Atom* name) {
    auto var = New<CPvar>(name, Optix());
    var->line = s_.Line();
    return var;
  }

  // Reads the chain of suffixes by recursion: "a(1)(2).c" gives an index node for 1, holding one
  // for 2, holding a dot node with the variable c. Each pair of parentheses holds exactly one
  // expression. Null means no suffix.
  std::unique_ptr<CPoptix> Optix() {
    const Nest nest(*this);
    if (Peek() == '.') {
      Shift();
      return New<CPoptixdot>(Var());
    }
    if (Peek() != '(') return nullptr;
    Shift();
    auto index = Expr();
    Expect(')');
    return New<CPoptixpara>(std::move(index), Optix());
  }

  template <class T>
  std::unique_ptr<CPexpr> Line(std::unique_ptr<T> e) {
    e->line = s_.Line();
    return e;
  }

  // Comparisons bind loosest of all, have equal rank and group to the left. So "a = 1 And b = 2"
  // is read as "(a = (1 And b)) = 2", and conditions joined by And need parentheses around each
  // comparison.
  std::unique_ptr<CPexpr> Expr() {
    auto left = Or();
    for (;;) {
      int32_t op = Peek();
      if (op != '=' && op != kTokNE && op != '>' && op != kTokGE && op != '<' && op != kTokLE) return left;
      Shift();
      // The scanner may deliver the two characters as separate tokens; they are joined here into
      // the same operator as the single token, so "> =" equals kTokGE.
      if (op == '>' && Peek() == '=') {
        Shift();
        op = kTokGE;
      } else if (op == '<' && Peek() == '=') {
        Shift();
        op = kTokLE;
      }
      auto right = Or();
      left = Line(New<CPrelation>(op, std::move(left), std::move(right)));
    }
  }

  std::unique_ptr<CPexpr> Or() {
    auto left = And();
    while (Peek() == kTokOr || Peek() == kTokXor) {
      // The node gets the operator from the token's value, not from its number, so the value has
      // to be read before the token is given up; Take does both.
      const int32_t op = Take().integer;
      auto right = And();
      left = Line(New<CPbinaryexpr>(op, std::move(left), std::move(right)));
    }
    return left;
  }

  std::unique_ptr<CPexpr> And() {
    auto left = Add();
    while (Peek() == kTokAnd) {
      Shift();
      auto right = Add();
      left = Line(New<CPbinaryexpr>(kTokAnd, std::move(left), std::move(right)));
    }
    return left;
  }

  std::unique_ptr<CPexpr> Add() {
    auto left = Mul();
    for (int32_t op = Peek(); op == '+' || op == '-' || op == '?'; op = Peek()) {
      Shift();
      auto right = Mul();
      // "?" yields the same operator as kTokXor but ranks with + and -: "a ? b + c" is "(a ? b) +
      // c", while with a kTokXor token, handled in Or, "b + c" is the right operand.
      left = Line(New<CPbinaryexpr>(op == '?' ? kTokXor : op, std::move(left), std::move(right)));
    }
    return left;
  }

  std::unique_ptr<CPexpr> Mul() {
    auto left = Power();
    for (int32_t op = Peek(); op == '*' || op == '/' || op == kTokMod; op = Peek()) {
      Shift();
      auto right = Power();
      left = Line(New<CPbinaryexpr>(op, std::move(left), std::move(right)));
    }
    return left;
  }

  // Groups to the left: "2 ^ 3 ^ 2" is "(2 ^ 3) ^ 2".
  std::unique_ptr<CPexpr> Power() {
    auto left = Unary();
    while (Peek() == '^') {
      Shift();
      auto right = Unary();
      left = Line(New<CPbinaryexpr>('^', std::move(left), std::move(right)));
    }
    return left;
  }

  /// Prefix "/" takes the operand with any "^" after it; Not and "-" take the single operand.
  std::unique_ptr<CPexpr> Unary() {
    const Nest nest(*this);
    switch (Peek()) {
      case '/': {
        Shift();
        // Calling Power rather than Unary gives "/a ^ b" the meaning Not (a ^ b), whereas "-a ^ b"
        // below is "(-a) ^ b". The node carries kTokNot, so the tree doesn't tell "/" from the
        // word Not.
        auto operand = Power();
        return Line(New<CPunaryexpr>(kTokNot, std::move(operand)));
      }
      case kTokNot:
      case '-': {
        const int32_t op = Peek();
        Shift();
        auto operand = Unary();
        return Line(New<CPunaryexpr>(op, std::move(operand)));
      }
      default: return Primary();
    }
  }

  std::unique_ptr<CPexpr> Primary() {
    switch (Peek()) {
      case '(': {
        Shift();
        auto inner = Expr();
        Expect(')');
        // The inner node is returned without a wrapper, so the parentheses leave no trace in the
        // tree except this line, taken once ")" has been read.
        inner->line = s_.Line();
        return inner;
      }
      case kTokInteger: return Line(New<CPintlit>(Take().integer));
      case kTokFloat: return Line(New<CPfloatlit>(Take().real));
      case kTokString: {
        // The node takes the atom over before the token is given up.
        auto literal = New<CPstringlit>(value_.atom);
        Shift();
        return Line(std::move(literal));
      }
      case kTokIdent: {
        Atom* name = Take().atom;
        if (Peek() == '(') {
          Shift();
          // The name is set afterwards because CallArgs builds the node before it knows which of
          // its two forms it has. At least one argument is required, so "f()" is a syntax error.
          std::unique_ptr<CPpararesolve> call = CallArgs();
          Expect(')');
          call->SetName(name);
          return Line(std::move(call));
        }
        std::unique_ptr<CParseBase> suffix;
        if (Peek() == '.') {
          Shift();
          suffix = New<CPoptixdot>(Var());
        }
        return Line(New<CPfunccallorvar>(name, std::move(suffix)));
      }
      case kTokSqrt: {
        Shift();
        Expect('(');
        auto operand = Expr();
        Expect(')');
        return Line(New<CPUnarySqrt>(std::move(operand)));
      }
      case '@': {
        Shift();
        Expect('(');
        auto var = Var();
        Expect(')');
        return Line(New<CPAddrOf>(std::move(var)));
      }
      case kTokMidS: {
        Shift();
        Expect('(');
        auto text = Expr();
        const int32_t side = MidSide();
        std::unique_ptr<CPMidTail> tail;
        if (Peek() == kTokTo) {
          Shift();
          // A null start marks the form with only "To" and an end; in the other form the end may
          // be null, and the start is always present.
          tail = New<CPMidTail>(nullptr, Expr());
        } else {
          auto from = Expr();
          std::unique_ptr<CPexpr> to;
          if (Peek() == kTokTo) {
            Shift();
            to = Expr();
          }
          tail = New<CPMidTail>(std::move(from), std::move(to));
        }
        Expect(')');
        return Line(New<CPMidSexpr>(std::move(text), side, std::move(tail)));
      }
      case kTokPageLen: {
        Shift();
        Expect('(');
        auto first = Expr();
        Expect(',');
        auto second = Expr();
        Expect(')');
        return Line(New<CPbinaryexpr>(kTokPageLen, std::move(first), std::move(second)));
      }
      case kTokBIT: {
        Shift();
        Expect('(');
        auto var = Var();
        Expect(',');
        auto bit = Expr();
        Expect(')');
        return Line(New<CPbitfunction>(std::move(var), std::move(bit)));
      }
      default: throw SyntaxError{};
    }
  }

  /// The arguments of IDENT "(" ... ")": x With n, or typed arguments.
  std::unique_ptr<CPpararesolve> CallArgs() {
    // A type mark can't begin the With form, so the typed list can be read straight away.
    // Otherwise the first expression is read before it is known which form applies, and is then
    // handed to TypedArgs as its first item with mark 0, meaning no mark.
    if (isTypeLetter(Peek())) return New<CPfunccallorvar>(nullptr, TypedArgs());
    auto first = Expr();
    if (Peek() == kTokWith) {
      Shift();
      auto second = Expr();
      return New<CPcvrx>(std::move(first), std::move(second));
    }
    return New<CPfunccallorvar>(nullptr, TypedArgs(New<CPopttypedfuncarg>(0, std::move(first))));
  }

  yy_parse& p_;
  yy_scan& s_;
  int32_t token_ = -1;
  TokenValue value_;
  // token_ and value_ mean something only while this is true.
  bool held_ = false;
  // Tokens still to be taken before a syntax error is reported again; 0 means the next one is
  // shown.
  int countdown_ = 0;
  int32_t depth_ = 0;
  // Entries used by the statements of all lists now open, 3 for each; a list's share is removed
  // when Statements leaves it.
  int64_t entries_ = 0;
};

yy_parse::yy_parse(int32_t stackSize, ITaskConv* conv) : stackSize_(stackSize) { converter = conv; }

yy_parse::~yy_parse() = default;

int yy_parse::Parse(yy_scan* scanner) {
  scanner_ = scanner;
  // Returns before the reset below, so errorCount_ keeps its value from an earlier run.
  if (!scanner) return 1;
  errorCount_ = 0;
  currentLine = 0;
  stringConcatenation = false;
  // Lookahead, nesting and countdown live in this object, so each Parse starts afresh, and its
  // destructor frees a string token left over after an error.
  Run run(*this, *scanner);
  return run.Section();
}

}  // namespace vek::vekl
