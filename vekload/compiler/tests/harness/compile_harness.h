// The compile harness: plays the task converter's part for the compiler's tests, fuzz target and
// benchmark. It keeps what the compiler reports (catalogue numbers with their placeholders, or
// texts, with their lines), the compile arena, the line records, the export entries, the string
// constants and both symbol-tables objects, and runs one task source the way the converter does:
//
//   CCompileHarness harness;
//   harness.Declare({"X", 1, vek::vekl::kTypeI});     // environment: symbols of the task tables
//   harness.Compile("{ main\na = 1\n}");         // 0 accepted, 1 abandoned
//   harness.Diagnostics();                      // what was reported, in order
//   harness.SectionListing();                   // the parse tree of the section
//
// A compile run: context (arena, converter) made current; user and reserved-word tables made;
// the declarations added to the task tables (and `prepareTables`, where later parts add the
// built-ins, library symbols and variables); the X atom set from the task tables; scanner of 512
// characters and parser of 99669 entries run over the section text, which begins at its "{"; at
// the end the parser, the scanner and the tables are destroyed, both tables objects emptied and
// the arena released. The section's instruction sequence (GetCodeSequence) is emptied at the
// start of each compile and stays after it for tests. `onSection` is called with every parsed section before the tree
// goes: code generation hooks in there and fills `code` (compared by the case files' "code" part).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vekl/code_layout.h"
#include "vekl/compile_context.h"
#include "vekl/instructions.h"
#include "vekl/symbol_tables.h"

namespace vek::vekl::test {

/// One report of the compiler.
struct Diagnostic {
  bool warning = false;
  int32_t line = 0;
  int32_t number = 0;  ///< catalogue number; 0 for a plain text
  std::string text;    ///< the plain text, or the catalogue message with its placeholders replaced
  std::vector<std::pair<std::string, std::string>> args;
  /// `error 3 "Syntax error"`, `error 4 10019`, `warning 2 10541 @name=p`.
  std::string ToString() const;
};

/// A symbol of the test environment that has no behaviour of its own.
class CDeclaredSymbol : public CSymbol {
 public:
  using CSymbol::CSymbol;
};

struct Declaration {
  std::string name;
  uint8_t hasArgs = 0;
  int32_t type = 0;
};

struct LineRecord {
  VcNode* position;
  int32_t line;
  int32_t value;
};

struct ExportEntry {
  bool code;  ///< a user function; else a user statement
  std::string name;
  VcNode* entry;
  int32_t resultType;
  std::string signature;
};

/// A use of a string constant: the address field and where it lies in the image.
struct StringUse {
  uint16_t* addressField;
  int imageOffset;
};

class CCompileHarness : public ITaskConv, public VcStringTable {
 public:
  CCompileHarness();
  ~CCompileHarness() override;

  // Environment, kept from one compile to the next.
  void Declare(const Declaration& declaration) { declarations_.push_back(declaration); }
  void SetLineInformation(bool on) { lineInformation_ = on; }
  /// Whether the task is compiled into a library (export entries are accepted; otherwise 10068).
  void SetWritesLibrary(bool on) { writesLibrary_ = on; }
  /// Source character table (identity by default).
  void SetTranslation(std::function<int(int)> table) { translate_ = std::move(table); }
  /// Whether parsed sections are listed (SectionListing); off for speed.
  void SetListing(bool on) { listingOn_ = on; }
  /// The task number, cycle code and cycle time the built-ins are made with.
  void SetTaskHead(uint8_t taskNumber, uint8_t cycleCode, float cycleTime) {
    taskNumber_ = taskNumber;
    cycleCode_ = cycleCode;
    cycleTime_ = cycleTime;
  }
  /// A symbol of the package-name tables (package numbers, weak package names).
  void DeclarePackageName(std::function<CSymbol*()> make) { packageMakers_.push_back(std::move(make)); }
  /// What the name resolution answers for the written form of a name ("T(0)" as a project
  /// variable, ".T(0)" as one of the current module); other names are not resolved.
  void DefineResolution(const std::string& name, const CVariableResolution& record) { resolutions_[name] = record; }
  /// A symbol made for every compile (variables, constants) and added to the task tables.
  void DeclareSymbol(std::function<CSymbol*()> make) { symbolMakers_.push_back(std::move(make)); }
  /// Generates the code of every parsed section into Sequence() and its text form into `code`
  /// (CodeText), after the optimising passes when `optimise` is set.
  /// With `addressed` the code is laid out and every line begins with its address.
  void EnableCodeGeneration(bool optimise, bool addressed = false);
  std::function<void(CCompileHarness&)> prepareTables;
  std::function<void(CCompileHarness&, CPcodesection&)> onSection;

  /// Compiles one task's code section; 0 accepted, 1 abandoned. Results stay until the next run.
  int Compile(std::string_view section);

  /// One token as the scanner gave it.
  struct ScannedToken {
    int32_t token;
    int32_t integer;   ///< integers and token codes
    double real;       ///< float literals
    std::string text;  ///< identifiers and strings
    int32_t line;
  };
  /// Runs only the scanner over a section, within the same set-up as Compile, up to the end of
  /// the input (0, not listed) or an abandoning error (-2, listed).
  std::vector<ScannedToken> Scan(std::string_view section);

  // Results of the last run.
  const std::vector<Diagnostic>& Diagnostics() const { return diagnostics_; }
  /// One diagnostic a line.
  std::string DiagnosticsText() const;
  /// The listing of the parsed section ("(section name {...})"), empty when none was parsed.
  const std::string& SectionListing() const { return listing_; }
  const std::vector<LineRecord>& LineRecords() const { return lineRecords_; }
  const std::vector<ExportEntry>& ExportEntries() const { return exports_; }
  const std::map<std::string, std::vector<StringUse>>& StringUses() const { return strings_; }
  /// The section's instruction sequence, emptied at the start of every compile.
  VEKcolSeq& Sequence() { return sequence_; }
  std::string code;  ///< filled by code generation hooks; compared with a case's "code" part
  int32_t errorCountOfParser = 0;

  // ITaskConv
  void ReportError(const std::string& text, int32_t line) override;
  void ReportWarning(const std::string& text, int32_t line) override;
  void ReportErrorNumber(int32_t number, int32_t line, std::initializer_list<CatalogueArg> args = {}) override;
  void ReportWarningNumber(int32_t number, int32_t line, std::initializer_list<CatalogueArg> args = {}) override;
  std::string GetCatalogueMessage(int32_t number) override;
  bool ErrorFlag() const override { return errorFlag_; }
  CSymbolTables& TaskTables() override { return taskTables_; }
  CSymbolTables& PackageNameTables() override { return packageTables_; }
  bool LineInformation() const override { return lineInformation_; }
  VEKcolSeq& GetCodeSequence() override { return sequence_; }
  VcStringTable& StringConstants() override { return *this; }
  void RecordLinePosition(int32_t line, VcNode* position) override;
  void SetCurrentLineInfo(int32_t value) override;
  void SetLineInfoAt(int32_t value, VcNode* position) override;
  void AddCodeExportEntry(const std::string& name, VcNode* entry, int32_t resultType, std::string& signature,
                          int32_t line) override;
  void AddDataExportEntry(const std::string& name, VcNode* entry, const std::string& signature, int32_t line) override;
  bool ResolveAddressKeyword(const std::string& name, const std::vector<int32_t>& indexPositions,
                             CVariableResolution& out) override;
  /// The names and index positions the compiler asked to resolve, in order.
  const std::vector<std::pair<std::string, std::vector<int32_t>>>& ResolutionRequests() const {
    return resolutionRequests_;
  }
  // VcStringTable
  void AddStringConstant(const std::string& text, uint16_t* addressField, int imageOffset) override;
  void CodeSectionParsed(CPcodesection& section) override;

  CFastArena& Arena() { return arena_; }
  CCompileContext& Context() { return context_; }

 private:
  template <class F>
  void Run(std::string_view section, F body);
  void Report(bool warning, int32_t number, const std::string& text, int32_t line,
              std::initializer_list<CatalogueArg> args);

  CFastArena arena_;
  CCompileContext context_;
  CSymbolTables taskTables_;
  CSymbolTables packageTables_;
  std::vector<Declaration> declarations_;
  std::vector<std::function<CSymbol*()>> symbolMakers_;
  std::vector<std::function<CSymbol*()>> packageMakers_;
  std::map<std::string, CVariableResolution> resolutions_;
  std::vector<std::pair<std::string, std::vector<int32_t>>> resolutionRequests_;
  uint8_t taskNumber_ = 1;
  uint8_t cycleCode_ = 1;
  float cycleTime_ = 0.1f;
  bool lineInformation_ = false;
  bool writesLibrary_ = true;
  std::function<int(int)> translate_;
  bool errorFlag_ = false;
  std::vector<Diagnostic> diagnostics_;
  std::string listing_;
  bool listingOn_ = true;
  std::vector<LineRecord> lineRecords_;
  size_t currentLineRecord_ = SIZE_MAX;
  std::vector<ExportEntry> exports_;
  std::map<std::string, std::vector<StringUse>> strings_;
  VEKcolSeq sequence_;
};

/// Whitespace-insensitive form of a listing: runs of blanks become one, and none stays next to
/// a bracket.
std::string NormalListing(std::string_view text);

}  // namespace vek::vekl::test
