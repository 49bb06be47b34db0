// What the compiler uses of the task converter that drives it: the thread's compile context, the
// compile arena, message reporting with catalogue numbers, line records, export entries and the
// string-constant table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vek::vekl {

class CSymbolTables;
class CPcodesection;
class VEKcolSeq;
class VcStringTable;
struct VcNode;

/// The compile arena: memory for parse-tree nodes, symbols and instruction objects, released
/// all together when the converter has finished the task.
class IFastArena {
 public:
  virtual ~IFastArena() = default;
  /// Never answers null.
  virtual void* Allocate(size_t size) = 0;
  /// Does nothing: memory goes with the arena.
  virtual void Free(void* memory) = 0;
};

/// The converter's arena: sizes rounded up to a multiple of 8 (0 counts as 8), served from blocks
/// of 80000 bytes; a request larger than a block gets a block of its own.
class CFastArena final : public IFastArena {
 public:
  static constexpr size_t kBlockSize = 80000;
  CFastArena() = default;
  ~CFastArena() override;
  CFastArena(const CFastArena&) = delete;
  CFastArena& operator=(const CFastArena&) = delete;
  void* Allocate(size_t size) override;
  void Free(void*) override {}
  /// Releases every block.
  void ReleaseAll();
  size_t BlockCount() const { return blocks_.size(); }

 private:
  std::vector<char*> blocks_;
  size_t used_ = kBlockSize;  // of the last block; a full block makes the first request take one
  char* current_ = nullptr;
};

/// A catalogue placeholder ("@ident", "@op", "@type", "@name") and its value.
struct CatalogueArg {
  std::string_view placeholder;
  std::string value;
};

/// What the name resolution tells of a variable named in a task: its value type, its address
/// kind (2 byte-addressed data, 3 data read with the read instructions, 4 texts; 0 and 1
/// cannot be used), where it lies, and for each index written in the name how load number,
/// cell, PLA and ELA change when that index goes from 0 to 1.
struct CVariableResolution {
  struct Stride {
    int32_t loadNumber = 0;
    int32_t cell = 0;
    int32_t pla = 0;
    int32_t ela = 0;
  };
  int32_t type = 0;
  int32_t kind = 0;
  uint8_t loadNumber = 0;
  uint8_t pla = 0;
  uint8_t ela = 0;
  uint16_t cell = 0;
  std::vector<Stride> strides;
};

/// What the compiler asks of the task converter. Positions are nodes of the code section's
/// instruction sequence.
class ITaskConv {
 public:
  virtual ~ITaskConv() = default;

  /// Reports `text` as an error at `line` (0: no source line) and sets the error flag.
  virtual void ReportError(const std::string& text, int32_t line) = 0;
  /// The same as a warning; the error flag stays.
  virtual void ReportWarning(const std::string& text, int32_t line) = 0;
  /// Reports catalogue message `number`, its placeholders replaced by `args`, as an error.
  virtual void ReportErrorNumber(int32_t number, int32_t line, std::initializer_list<CatalogueArg> args = {}) = 0;
  /// The same as a warning.
  virtual void ReportWarningNumber(int32_t number, int32_t line, std::initializer_list<CatalogueArg> args = {}) = 0;
  /// Catalogue message `number` with its placeholders as they stand.
  virtual std::string GetCatalogueMessage(int32_t number) = 0;
  /// The error flag: set by every error report; the conversion of the task then fails.
  virtual bool ErrorFlag() const = 0;

  /// The task tables (the task's global scope) and the package-name tables.
  virtual CSymbolTables& TaskTables() = 0;
  virtual CSymbolTables& PackageNameTables() = 0;

  /// The instruction sequence of the code section being compiled.
  virtual VEKcolSeq& GetCodeSequence() = 0;
  /// The task's string-constant table.
  virtual VcStringTable& StringConstants() = 0;

  /// The line-information switch: line markers are emitted and recorded only when it is on.
  virtual bool LineInformation() const = 0;
  /// Enters (position -> line) into the ordered line-position map and makes it the current entry.
  virtual void RecordLinePosition(int32_t line, VcNode* position) = 0;
  /// Sets the value of the current entry.
  virtual void SetCurrentLineInfo(int32_t value) = 0;
  /// Sets the value of the entry of `position` when there is one.
  virtual void SetLineInfoAt(int32_t value, VcNode* position) = 0;

  /// Export entries of a library: a user function (appends "c" to `signature`) and a user
  /// statement; when the task is not compiled into a library, catalogue message 10068 at `line`.
  virtual void AddCodeExportEntry(const std::string& name, VcNode* entry, int32_t resultType, std::string& signature,
                                  int32_t line) = 0;
  virtual void AddDataExportEntry(const std::string& name, VcNode* entry, const std::string& signature,
                                  int32_t line) = 0;

  /// Resolves the name of a project variable, every index written as "0" at `indexPositions`
  /// of the text; false (the reasons reported) when the name cannot be resolved.
  virtual bool ResolveAddressKeyword(const std::string& /*name*/, const std::vector<int32_t>& /*indexPositions*/,
                                     CVariableResolution& /*out*/) {
    return false;
  }
  /// The same for a variable of the current module: "." is put in front of the name.
  virtual bool ResolveDottedName(const std::string& name, const std::vector<int32_t>& indexPositions,
                                 CVariableResolution& out) {
    std::vector<int32_t> shifted(indexPositions);
    for (int32_t& p : shifted) ++p;
    return ResolveAddressKeyword("." + name, shifted, out);
  }

  /// Called once the code section has been parsed and its identifiers bound, before the tree
  /// is destroyed; code generation and test listings hook in here.
  virtual void CodeSectionParsed(CPcodesection& section) {}
};

/// `text` with every `placeholder` replaced by `value`.
std::string ReplacePlaceholder(std::string text, std::string_view placeholder, const std::string& value);
/// Catalogue message `number` of the converter with its placeholders replaced.
std::string FormatCatalogueMessage(ITaskConv& converter, int32_t number, std::initializer_list<CatalogueArg> args);

/// The calling thread's compile context: the arena and the converter of the running job.
struct CCompileContext {
  IFastArena* arena = nullptr;
  ITaskConv* converter = nullptr;
};

/// The address of the calling thread's compile-context pointer.
CCompileContext** GetThreadContextSlot();

/// Makes a context the thread's current one for its lifetime and restores the previous one.
class CCompileContextScope {
 public:
  explicit CCompileContextScope(CCompileContext& context);
  ~CCompileContextScope();
  CCompileContextScope(const CCompileContextScope&) = delete;
  CCompileContextScope& operator=(const CCompileContextScope&) = delete;

 private:
  CCompileContext* previous_;
};

/// Memory from the current context's arena; throws std::bad_alloc when the thread has none.
void* ArenaAllocate(size_t size);
/// Hands memory back to the current arena (which keeps it until it is released).
void ArenaFree(void* memory);

/// Objects of the compile arena: nodes and symbols take their memory from the thread's arena.
struct CArenaObject {
  static void* operator new(size_t size) { return ArenaAllocate(size); }
  static void operator delete(void* memory) { ArenaFree(memory); }
};

}  // namespace vek::vekl
