// The parser of code sections: builds the parse tree from the scanner's tokens with the
// language's operator precedences, and recovers from a syntax error at the next statement.
#pragma once

#include <cstdint>
#include <memory>

#include "vekl/scanner.h"

namespace vek::vekl {

class ITaskConv;

/// What every emission routine of the tree receives: the converter, the current source line
/// for messages and the string-concatenation flag.
struct CCodeGenContext {
  ITaskConv* converter = nullptr;
  int32_t currentLine = 0;
  bool stringConcatenation = false;
  int32_t emitDepth = 0;       ///< nesting of expression emission
  bool depthReported = false;  ///< the current statement reported its nesting already
};

/// The parser of one task converter, also its code-generation context. Parse runs once per
/// code section.
class yy_parse : public CCodeGenContext {
 public:
  /// The converter's stack size.
  static constexpr int32_t kStackSize = 99669;
  /// Nesting that the parser follows before it reports "Parser stack overflow".
  static constexpr int32_t kMaxNesting = 1000;

  explicit yy_parse(int32_t stackSize = kStackSize, ITaskConv* converter = nullptr);
  ~yy_parse();
  yy_parse(const yy_parse&) = delete;
  yy_parse& operator=(const yy_parse&) = delete;

  /// 0 when the section was accepted (syntax errors may have been recovered from), 1 when
  /// parsing was abandoned.
  int Parse(yy_scan* scanner);
  /// Syntax errors counted (reported or not).
  int32_t ErrorCount() const { return errorCount_; }
  yy_scan* Scanner() const { return scanner_; }

 private:
  class Run;
  int32_t stackSize_;
  int32_t errorCount_ = 0;
  yy_scan* scanner_ = nullptr;
};

}  // namespace vek::vekl
