// The declaration readers: the variables of the data packages a task uses and the task's texts
// become variable symbols of the task scope.
#pragma once

#include <cstdint>
#include <string>

#include "vekl/compile_context.h"

namespace vek::vekl {

/// One variable definition of a declaration; array elements carry their index in the name
/// ("Tab(0)", "Tab(1)").
struct CVarDef {
  std::string name;
  std::string initialValue;
  std::string comment;
  std::string type;  ///< "L", "X", "I", "R" or "$"
  int32_t cell = 0;  ///< cell in the package, or the text number
  int32_t stringLength = -1;
};

/// The definitions of one declaration handle, read through its own cursor.
class IVarDefSource {
 public:
  virtual ~IVarDefSource() = default;
  /// The next definition; false when there is none.
  virtual bool Next(CVarDef& def) = 0;
};

/// Cell limits of the readers.
constexpr int32_t kLargePackageCells = 15600;
constexpr int32_t kSmallPackageCells = 60;
constexpr int32_t kTextCount = 240;

// Each reader adds one symbol per definition to the converter's task tables and reports what
// it cannot take (line 0; the error flag is set). It answers false, at once, when a definition's
// cell is not below `cellLimit`; the symbols made so far stay.

/// An I/O package (number 192 and above) of more than 60 cells: scalars below cell 60 become
/// QPac variables, the rest VPac variables.
bool DefineVPacVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit);
/// An I/O package of at most 60 cells: QPac variables.
bool DefineQPacVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit);
/// A data package below 192 of more than 60 cells: scalars below cell 60 become variables that
/// may later get an attached-package slot, the rest VPac variables.
bool DefineVPacVariables2(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit);
/// A data package below 192 of at most 60 cells: all may get an attached-package slot.
bool DefineVAPacVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit);
/// The task's texts (string variables).
bool DefineTextVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit);

/// Catalogue message `number` with every `placeholder` replaced by `text`.
std::string FormatCatalogueMessageText(ITaskConv& converter, int32_t number, std::string_view placeholder,
                                       const std::string& text);
/// `message` with `placeholder` replaced by `value` in at most 7 significant digits ("%.7g"),
/// a trailing "." or "," removed.
std::string ReplacePlaceholderReal(const std::string& message, std::string_view placeholder, float value);

}  // namespace vek::vekl
