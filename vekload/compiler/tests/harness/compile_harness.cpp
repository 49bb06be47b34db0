// The compile harness: the converter's services for tests, and a compile run like the
// converter's.
#include "tests/harness/compile_harness.h"

#include "vekl/codegen.h"
#include "vekl/parser.h"

#include <cctype>

#include "vekl/codegen.h"
#include "vekl/identifiers.h"
#include "vekl/parse_tree.h"
#include "vekl/parser.h"
#include "vekl/scanner.h"

namespace vek::vekl::test {
namespace {

/// The section text as the converter's task source, with a plain-text stand-in for scramble
/// blocks: the text up to "ScrambleEnd" is the block's plain text.
class CStringSource : public ITaskSource {
 public:
  // Both the text and the table are held by reference, so they must outlive this source. Run keeps
  // to this by making the source in an inner block, over the caller's section and its own
  // `translate_`.
  CStringSource(std::string_view text, const std::function<int(int)>& table, ITaskConv& converter)
      : text_(text), table_(table), converter_(converter) {}
  // The cast to unsigned keeps high bytes positive: 0xFF gives 255 and not -1, which is kept for
  // the end of the text. At the end `pos_` stands still, so further calls give -1 again.
  int NextByte() override { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1; }
  // Calling an empty std::function throws, so a table that was not set means the byte itself.
  int Translate(int byte) override { return table_ ? table_(byte) : byte; }
  // Reads through the scanner, not from `text_`, so the block goes on where the scanner stands and
  // the scanner's line serves for the report. Input that ends before the marker is reported and
  // gives nullopt, while an empty block gives an empty text.
  std::optional<std::string> ReadScrambleBlock(CTaskCodeScanner& scanner) override {
    static const std::string kEnd = "ScrambleEnd";
    std::string plain;
    for (;;) {
      const int c = scanner.ReadChar();
      if (c < 0) {
        converter_.ReportError("The scramble block is damaged", scanner.Line());
        return std::nullopt;
      }
      plain.push_back(char(c));
      // The marker is looked for at the tail after each character: "abcScrambleEnd" has 14
      // characters, the last 11 match, and cutting them off leaves "abc".
      if (plain.size() >= kEnd.size() && plain.compare(plain.size() - kEnd.size(), kEnd.size(), kEnd) == 0) {
        plain.resize(plain.size() - kEnd.size());
        return plain;
      }
    }
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  const std::function<int(int)>& table_;
  ITaskConv& converter_;
};

}  // namespace

// The number decides the form. A numbered report leaves out its message text and prints only the
// placeholders, in the order they were given, so expected diagnostics do not depend on catalogue
// wording.
std::string Diagnostic::ToString() const {
  std::string out = warning ? "warning " : "error ";
  out += std::to_string(line);
  if (number) {
    out += ' ';
    out += std::to_string(number);
    for (const auto& [placeholder, value] : args) out += ' ' + placeholder + '=' + value;
  } else {
    out += " \"" + text + '"';
  }
  return out;
}

CCompileHarness::CCompileHarness() {
  context_.arena = &arena_;
  context_.converter = this;
}

// Run leaves both tables objects empty; this is for symbols a test added directly through
// TaskTables() or PackageNameTables(). They are removed with the harness's own context current, as
// in Run.
CCompileHarness::~CCompileHarness() {
  const CCompileContextScope scope(context_);
  taskTables_.RemoveAll();
  packageTables_.RemoveAll();
}

// Clears the last results, builds the tables from the kept environment, hands a scanner to `body`
// and takes everything down again. Results are cleared here and not at the end so that tests can
// read them after the run.
template <class F>
void CCompileHarness::Run(std::string_view section, F body) {
  diagnostics_.clear();
  listing_.clear();
  lineRecords_.clear();
  // SIZE_MAX is past every index, so SetCurrentLineInfo does nothing until the first line is
  // recorded.
  currentLineRecord_ = SIZE_MAX;
  exports_.clear();
  strings_.clear();
  sequence_.DeleteAll();
  code.clear();
  errorFlag_ = false;
  // The scope lasts to the end of the function, so the symbols are both made and removed with this
  // context current.
  const CCompileContextScope scope(context_);
  resolutionRequests_.clear();
  // The order matters: the table made last is searched first, so reserved words answer before user
  // identifiers of the same spelling.
  CreateUserAtomTable();
  CreateReservedWordsTable();
  taskTables_.InitBuiltIns(taskNumber_, cycleCode_, cycleTime_);
  // The tables are emptied after every run, so the makers are called anew each time. A maker may
  // return null to add nothing.
  for (const auto& make : packageMakers_) {
    CSymbol* symbol = make();
    // A refused symbol still belongs to the caller and must be deleted here. Unlike a clash in the
    // task tables, this one is not reported.
    if (symbol && !packageTables_.AddSymbol(symbol)) delete symbol;
  }
  for (const Declaration& d : declarations_) {
    auto* symbol = new CDeclaredSymbol(d.name, d.hasArgs, d.type);
    if (!taskTables_.AddSymbol(symbol)) {
      ReportErrorNumber(10501, 0, {{"@name", d.name}});
      delete symbol;
    }
  }
  for (const auto& make : symbolMakers_) {
    CSymbol* symbol = make();
    if (symbol && !taskTables_.AddSymbol(symbol)) {
      // The report reads the symbol's name, so it has to come before the delete.
      ReportErrorNumber(10501, 0, {{"@name", symbol->name}});
      delete symbol;
    }
  }
  // Called before the X atom is set, so that symbols added by the hook are already in the task
  // tables when SetThreadXAtom looks at them.
  if (prepareTables) prepareTables(*this);
  SetThreadXAtom(taskTables_);
  {
    CStringSource source(section, translate_, *this);
    CTaskCodeScanner scanner(source, *this);
    body(scanner);
  }
  // Atoms point to symbols and their scope, so the atom tables go before the symbol tables are
  // emptied. The arena is released last.
  DestroyThreadAtomTables();
  ClearThreadXAtom();
  taskTables_.RemoveAll();
  packageTables_.RemoveAll();
  arena_.ReleaseAll();
}

// The result tells only whether the parser got through, not whether errors were reported: a
// duplicate declaration gives error 10501 and still 0. Check ErrorFlag() as well.
int CCompileHarness::Compile(std::string_view section) {
  int result = 1;
  Run(section, [&](CTaskCodeScanner& scanner) {
    // The parser lives inside the body, so it is destroyed before the scanner and the tables it
    // works with.
    yy_parse parser(yy_parse::kStackSize, this);
    result = parser.Parse(&scanner);
    errorCountOfParser = parser.ErrorCount();
  });
  return result;
}

std::vector<CCompileHarness::ScannedToken> CCompileHarness::Scan(std::string_view section) {
  std::vector<ScannedToken> tokens;
  Run(section, [&](CTaskCodeScanner& scanner) {
    for (;;) {
      const int32_t token = scanner.NextToken();
      if (token == kTokEnd) break;
      const TokenValue& v = scanner.Value();
      // The name is copied because the atoms do not outlive the run; tokens without an atom get an
      // empty text.
      ScannedToken t{token, v.integer, v.real, v.atom ? v.atom->name : std::string(), scanner.Line()};
      // A string's atom is in no table and belongs to whoever takes the token, so it is deleted
      // once its text is copied. Identifier atoms belong to their table and must not be deleted
      // here.
      if (token == kTokString) delete v.atom;
      tokens.push_back(std::move(t));
      // The failing token is added before the loop stops, so the caller can tell an abandoned scan
      // from one that reached the end.
      if (token < 0) break;
    }
  });
  return tokens;
}

std::string CCompileHarness::DiagnosticsText() const {
  std::string out;
  for (const Diagnostic& d : diagnostics_) out += d.ToString() + '\n';
  return out;
}

// All four report methods end here, and errors set the flag here. The arguments are copied into
// strings because an initializer list does not outlive the call.
void CCompileHarness::Report(bool warning, int32_t number, const std::string& text, int32_t line,
                             std::initializer_list<CatalogueArg> args) {
  Diagnostic d;
  d.warning = warning;
  d.line = line;
  d.number = number;
  d.text = text;
  for (const CatalogueArg& a : args) d.args.emplace_back(std::string(a.placeholder), a.value);
  diagnostics_.push_back(std::move(d));
  if (!warning) errorFlag_ = true;
}

void CCompileHarness::ReportError(const std::string& text, int32_t line) { Report(false, 0, text, line, {}); }

void CCompileHarness::ReportWarning(const std::string& text, int32_t line) { Report(true, 0, text, line, {}); }

void CCompileHarness::ReportErrorNumber(int32_t number, int32_t line, std::initializer_list<CatalogueArg> args) {
  std::string text = GetCatalogueMessage(number);
  for (const CatalogueArg& a : args) text += ' ' + std::string(a.placeholder) + '=' + a.value;
  Report(false, number, text, line, args);
}

void CCompileHarness::ReportWarningNumber(int32_t number, int32_t line, std::initializer_list<CatalogueArg> args) {
  std::string text = GetCatalogueMessage(number);
  for (const CatalogueArg& a : args) text += ' ' + std::string(a.placeholder) + '=' + a.value;
  Report(true, number, text, line, args);
}

std::string CCompileHarness::GetCatalogueMessage(int32_t number) {
  // 10513 is only ever a part of another message: its placeholders stay visible in that one.
  if (number == 10513) return "message 10513 (@ident, @n)";
  return "message " + std::to_string(number);
}

void CCompileHarness::RecordLinePosition(int32_t line, VcNode* position) {
  lineRecords_.push_back({position, line, 0});
  // An index and not a pointer, since a growing vector may move its records.
  currentLineRecord_ = lineRecords_.size() - 1;
}

void CCompileHarness::SetCurrentLineInfo(int32_t value) {
  if (currentLineRecord_ < lineRecords_.size()) lineRecords_[currentLineRecord_].value = value;
}

// Goes through all records without stopping, so several lines recorded at one position all get the
// value.
void CCompileHarness::SetLineInfoAt(int32_t value, VcNode* position) {
  for (LineRecord& r : lineRecords_)
    if (r.position == position) r.value = value;
}

void CCompileHarness::AddCodeExportEntry(const std::string& name, VcNode* entry, int32_t resultType,
                                         std::string& signature, int32_t line) {
  // The caller's string is changed before the library check, so it carries the 'c' even when the
  // entry is refused.
  signature += 'c';
  if (!writesLibrary_) {
    ReportErrorNumber(10068, line);
    return;
  }
  exports_.push_back({true, name, entry, resultType, signature});
}

void CCompileHarness::AddDataExportEntry(const std::string& name, VcNode* entry, const std::string& signature,
                                         int32_t line) {
  if (!writesLibrary_) {
    ReportErrorNumber(10068, line);
    return;
  }
  exports_.push_back({false, name, entry, 0, signature});
}

bool CCompileHarness::ResolveAddressKeyword(const std::string& name, const std::vector<int32_t>& indexPositions,
                                            CVariableResolution& out) {
  // Noted before the lookup, so names that stay unresolved are listed too. The index positions are
  // only recorded: the answer depends on the exact written name alone, and `out` is untouched on
  // failure.
  resolutionRequests_.emplace_back(name, indexPositions);
  const auto found = resolutions_.find(name);
  if (found == resolutions_.end()) return false;
  out = found->second;
  return true;
}

void CCompileHarness::AddStringConstant(const std::string& text, uint16_t* addressField, int imageOffset) {
  strings_[text].push_back({addressField, imageOffset});
}

void CCompileHarness::EnableCodeGeneration(bool optimise, bool addressed) {
  // Replaces any hook set before. The options are captured by value, as the hook runs long after
  // this call has returned.
  onSection = [optimise, addressed](CCompileHarness& harness, CPcodesection& section) {
    GenerateSection(section.parser, section);
    if (optimise) {
      // A fresh table and counter for each section, so that no numbering is carried over from an
      // earlier one.
      APacTable table{};
      int counter = 0;
      harness.Sequence().NumberByFrequency(table, counter);
    }
    // Addresses come after optimising, so that they belong to the final instructions.
    if (addressed) harness.Sequence().AssignAddresses();
    harness.code = CodeText(harness.Sequence(), addressed);
  };
}

void CCompileHarness::CodeSectionParsed(CPcodesection& section) {
  // Listed before the hook runs, so the listing shows the tree as parsed, whatever code generation
  // does to it.
  if (listingOn_) listing_ = PrintNode(&section);
  if (onSection) onSection(*this, section);
}

// Works in two passes: "( a  b )" first becomes "( a b )" and then "(a b)".
std::string NormalListing(std::string_view text) {
  std::string collapsed;
  bool blank = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    // A blank is written only when another character follows, which drops blanks at both ends.
    if (blank && !collapsed.empty()) collapsed += ' ';
    blank = false;
    collapsed += c;
  }
  std::string out;
  auto bracket = [](char c) { return c == '(' || c == ')' || c == '{' || c == '}' || c == '[' || c == ']'; };
  for (size_t i = 0; i < collapsed.size(); ++i) {
    // Runs are already single blanks, so one look at each neighbour is enough.
    if (collapsed[i] == ' ' &&
        ((i > 0 && bracket(collapsed[i - 1])) || (i + 1 < collapsed.size() && bracket(collapsed[i + 1]))))
      continue;
    out += collapsed[i];
  }
  return out;
}

}  // namespace vek::vekl::test
