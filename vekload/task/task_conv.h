// The task-source converter: compiles a task source (".ts*") in phase 1 through the VEKL compiler
// into its task image, writes the outputs the job asks for (debug file, library file, listing,
// code file) and hands the image to the loading phases.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "converter.h"
#include "task_image.h"
#include "task_source.h"
#include "vekglib/intp_api.h"
#include "vekl/code_layout.h"
#include "vekl/compile_context.h"
#include "vekl/symbol_tables.h"
#include "vekload/code_file_image.h"

namespace vek::load {

/// What a plain error or warning text about the text of a scramble block is shown as.
extern const char kScrambledError[];
extern const char kScrambledWarning[];

class CTaskConv : public CConv, public vekl::ITaskConv, public vekl::VcStringTable {
 public:
  /// `path`: the source path translated for the session's context.
  explicit CTaskConv(std::string path);
  ~CTaskConv() override;

  // The converter's operations.
  /// Phase 1 compiles; phase 2 checks the controller's requirements; the other phases are the
  /// image's loading steps (5 and 15 not for a procedure library, 16 only with Run and without
  /// Ignore; 18 deletes the image afterwards).
  bool RunPhase(int n) override;
  /// Marks the image failed; the converter is not skipped.
  void Cancel() override;
  void Signal() override {}
  /// The load phases add the task's share of the load, the others the phase's share.
  void AddProgress(int n, float share) override;
  /// Compiles the job's source into the task image.
  virtual void Compile();

  /// The declaration sections of the source, each to its reader.
  virtual void ReadDeclarations();
  /// One TASK section into the task image.
  void ReadTaskHead(VEKINTPHANDLE section);
  /// One Locals section: the local variables' symbols, their initial values and type characters.
  void ReadLocals(VEKINTPHANDLE section);
  /// The constants of a CONST section.
  void ReadConstants(VEKINTPHANDLE section);
  /// An address keyword expression ("VarAddrL(x)") through the session's name service.
  bool ResolveKeywordValue(const std::string& text, int32_t& result);
  /// One APac, VPac or QPac section (kind 0, 1, 2): the packages named and their variables.
  void ReadPackageRefs(VEKINTPHANDLE section, int kind);
  /// One Text section: the texts named.
  void ReadTextRefs(VEKINTPHANDLE section);
  /// One Proc section: the procedure library's cells, exports, initial values and checksum.
  void ImportProcLibrary(VEKINTPHANDLE section);

  /// Phase 2: the controller's version and kind against the task's requirements; a refusal
  /// reports 10548 with 10549 or 10550, or 10505 with 10506, and marks the image failed.
  void CheckRequirements();
  /// The ".TSC" file beside the source (10519 when it cannot be written).
  void WriteCodeFile();
  /// The ".lib" file of a procedure library in "Mod:" (10075 when it cannot be written).
  void WriteLibrary();
  /// The ".TsD" file in "Mod:": the line-position table.
  void WriteDebugFile();
  /// The image header of a task to load.
  void CreateImageHeader();

  // Error reports through the session's error handler.
  void ReportSourceLine(int32_t line);
  void ReportError(const std::string& text, int32_t line) override;
  void ReportWarning(const std::string& text, int32_t line) override;
  void ReportErrorNumber(int32_t number, int32_t line, std::initializer_list<vekl::CatalogueArg> args = {}) override;
  void ReportWarningNumber(int32_t number, int32_t line, std::initializer_list<vekl::CatalogueArg> args = {}) override;
  /// 10523 with the task's display name and `text` becomes the file shown with later messages.
  void SetDataPackageContext(const std::string& text);

  // What the compiler asks of the converter.
  std::string GetCatalogueMessage(int32_t number) override;
  bool ErrorFlag() const override { return image_.error; }
  vekl::CSymbolTables& TaskTables() override { return taskTables_; }
  vekl::CSymbolTables& PackageNameTables() override { return packageTables_; }
  vekl::VEKcolSeq& GetCodeSequence() override { return sequence_; }
  vekl::VcStringTable& StringConstants() override { return *this; }
  bool LineInformation() const override { return debug_; }
  void RecordLinePosition(int32_t line, vekl::VcNode* position) override;
  void SetCurrentLineInfo(int32_t value) override;
  void SetLineInfoAt(int32_t value, vekl::VcNode* position) override;
  void AddCodeExportEntry(const std::string& name, vekl::VcNode* entry, int32_t resultType, std::string& signature,
                          int32_t line) override;
  void AddDataExportEntry(const std::string& name, vekl::VcNode* entry, const std::string& signature,
                          int32_t line) override;
  void CodeSectionParsed(vekl::CPcodesection& section) override;
  bool ResolveAddressKeyword(const std::string& name, const std::vector<int32_t>& indexPositions,
                             vekl::CVariableResolution& out) override;
  void AddStringConstant(const std::string& text, uint16_t* addressField, int imageOffset) override;

  TaskImageRecord& image() { return image_; }
  const std::vector<ExportEntry>& exports() const { return exports_; }
  /// The debug file's lines ("line,hexaddress"), sorted by address and then by line.
  std::string LinePositionText() const;
  /// A file of the module folder named like the source, with `extension`.
  std::string ModuleFileBeside(const char* extension) const;
  /// The scanner's input while the source is compiled.
  CTaskSource* source() const { return source_.get(); }

 protected:
  /// The compile takes its memory from `arena` (which the caller keeps) in place of the
  /// converter's own bump arena: a general allocator stands in for comparisons.
  void UseArena(vekl::IFastArena* arena) { arenaInUse_ = arena ? arena : &arena_; }

 private:
  bool flag(int which) const;
  bool WillLoad() const;
  CodeFileJob LoadJob() const;
  void Put(bool warning, int32_t number, const std::string& text, int32_t line);
  /// Whether a report at `line` is about the text of a scramble block.
  bool Scrambled(int32_t line) const;
  /// Catalogue message `number` as shown: about a scramble block's text without its values.
  std::string Shown(int32_t number, int32_t line, std::initializer_list<vekl::CatalogueArg> args);
  void CompileCode();
  void ReadCycle(const std::string& text);
  /// Reads a value of `type` ("L", "X", "I", "R"; DP and T as X) into `value` (a float for R);
  /// reports what it cannot take. `constant`: a decimal byte followed by a blank or ":" is taken
  /// with a warning.
  void ReadValue(const std::string& type, const std::string& name, std::string text, int32_t& value, float& real,
                 bool constant);
  /// The value of a constant of `kind` named `text`, or the reports 10004 and 10003.
  bool ConstantValue(const char* type, int32_t kind, const std::string& name, const std::string& text, int32_t& value,
                     float& real);
  /// A referenced file: the extension added, "reg:" resolved, translated in the session's context.
  std::string LocateReferencedFile(const std::string& name, const char* extension) const;
  /// The error context back to the task source.
  void RestoreErrorContext();

  vekl::CFastArena arena_;
  vekl::IFastArena* arenaInUse_ = &arena_;
  bool debug_ = false;
  vekl::CSymbolTables taskTables_;
  vekl::CSymbolTables packageTables_;
  TaskImageRecord image_;
  vekl::VEKcolSeq sequence_;
  std::vector<ExportEntry> exports_;
  std::map<vekl::VcNode*, int32_t> linePositions_;
  vekl::VcNode* currentLine_ = nullptr;
  std::unique_ptr<CTaskSource> source_;
  TaskImageRecord::StringTable strings_;
  std::string cycleText_;
  std::set<std::string> packageFiles_;
  std::set<std::string> libraries_;
  bool localsRead_ = false;
};

/// The factory's task-source row: a converter for the translated path.
std::unique_ptr<CConv> CreateTaskSourceConverter(const std::string& fileName, const std::string& path,
                                                 CClientContext* context);

}  // namespace vek::load
