// A document's executer: the evaluation of its command lines into VEKline requests or local
// steps, the resolution of controllers, tasks, DPacs, texts and cells, the variable requests and
// the marking of the lines' Result cells.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vektest/app_context.h"
#include "vektest/grid.h"
#include "vektest/lines.h"

namespace vek::vektest {

class frmDocument;

/// The guard byte each of the three start and stop commands carries after its code: a fixed value
/// shared with the controllers, the complement of the command code.
inline constexpr uint8_t kColdStartGuard = 227;  ///< "COLDS", code 28
inline constexpr uint8_t kCoolStartGuard = 186;  ///< "COOLS", code 69
/// "ASTOP", code 157: the controllers take its complement too (our decision for this command, made
/// the way the other two are).
inline constexpr uint8_t kAStopGuard = 98;

/// Answer kinds of a line (decoded by the run).
enum AnswerKind : int32_t {
  kAnswerNone = 0,
  kAnswerLogic = 1,
  kAnswerByte = 2,
  kAnswerInteger = 3,
  kAnswerReal = 4,
  kAnswerText = 5,
  kAnswerAck = 6,
  kAnswerRaw = 7,
  kAnswerSystemStatus = 8,
  kAnswerTaskStatus = 9,
  kAnswerIdentity = 10,
  kAnswerDPacStatus = 11,
  kAnswerTaskDump = 12,
  kAnswerDump = 13,
  kAnswerLocal = 14,
  kAnswerPageTransfer = 15,
};

class cExecute {
 public:
  cExecute(Grid& grid, cLines& lines) : grid_(grid), lines_(lines) {}

  cLines& Lines() { return lines_; }
  Grid& Spread() { return grid_; }
  /// The document window (set when the window loads).
  frmDocument* Parent = nullptr;

  /// Evaluates the rows from `StartRow` to `EndRow` whose lines are not evaluated, in order,
  /// with the grid's repainting suspended.
  void Evaluate(int32_t StartRow, int32_t EndRow);
  /// The text of a name-service status.
  static std::u16string GetVekNameErrorString(int32_t lngErrNo);
  /// The bytes as upper-case hexadecimal pairs, one blank between them.
  static std::u16string StringToHexString(const std::string& strCommand, int32_t lngCommandLen);

  /// The completion of this document's request for `row`. The run engine installs what reads and
  /// decodes the answer.
  void VEKlineRecieve(int32_t row);
  void SetAnswerRoutine(std::function<void(int32_t row)> routine) { answerRoutine_ = std::move(routine); }

  // ---- the steps of evaluation (public so that the run and the tests reach them)

  bool ResolveController(const std::u16string& module, int32_t& pla, int32_t& ela);
  int32_t ResolveTask(const std::u16string& text, int32_t pla, int32_t ela);
  int32_t ResolveDPac(const std::u16string& text, int32_t pla, int32_t ela);
  int32_t ResolveText(const std::u16string& text, int32_t pla, int32_t ela);
  /// The cell of `variable`; a named one writes segment, type and kind. -1 after a failure.
  int32_t ResolveCell(const std::u16string& variable, const std::u16string& file, int32_t pla, int32_t ela,
                      int32_t& segment, int32_t& type, int32_t& kind);

  void ParseVariableCommand(const std::u16string& word, std::string& request, int32_t& length, int32_t& answer,
                            std::u16string& file, std::u16string& variable, int32_t pla, int32_t ela,
                            std::u16string value, bool write);
  void EvaluateRV(std::string& request, int32_t& length, int32_t& answer);
  void EvaluateSV(std::string& request, int32_t& length, int32_t& answer);
  void BuildReadRequest(std::string& request, int32_t& length, int32_t& answer, int32_t type, int32_t kind,
                        int32_t segment, int32_t cell, int32_t pla, int32_t ela);
  void BuildWriteRequest(std::string& request, int32_t& length, int32_t& answer, int32_t type, int32_t kind,
                         int32_t segment, int32_t cell, int32_t pla, int32_t ela, std::u16string value);
  static void SplitPageCell(int32_t cell, int32_t& page, int32_t& cellInPage);
  static void SplitCellBytes(int32_t cell, int32_t& high, int32_t& low);

  static std::u16string InsertAddress(const std::u16string& text, int32_t pla, int32_t ela);
  static std::u16string PasswordField(const std::u16string& text);
  /// The request's hexadecimal form in the Send cell of the current row; the Receive cell emptied.
  /// `hiddenFrom`, `hiddenCount`: bytes shown as "**" (a password).
  void ShowRequest(const std::string& request, int32_t length, int32_t hiddenFrom = 0, int32_t hiddenCount = 0);
  /// The condition of an "IF" or "IFNOT" line; gives the line's argument. The condition's links
  /// to other lines are set by the run's condition parser when it is installed.
  std::u16string ParseIfLine(const std::u16string& condition, int32_t row);
  void SetIfParser(std::function<std::u16string(cExecute&, const std::u16string&, int32_t)> parser) {
    ifParser_ = std::move(parser);
  }

  // ---- marking the Result cells
  void MarkEvalError(const std::u16string& message);
  void MarkEvalErrorAt(const std::u16string& message, int32_t row);
  void ClearResult();
  void MarkComError(const std::u16string& message);
  void MarkModError(const std::u16string& message);
  static std::u16string ModErrText(int32_t code);
  static std::u16string ComErrText(int32_t code);

  /// The row being evaluated, and the run cursor's row.
  int32_t EvalRow() const { return evalRow_; }
  void SetEvalRow(int32_t row) { evalRow_ = row; }
  int32_t RunCursor() const { return runCursor_; }
  void SetRunCursor(int32_t row) { runCursor_ = row; }

 private:
  void evaluateRow(int32_t row);
  void mark(int32_t row, uint32_t back, uint32_t fore, const std::u16string& message);
  /// Page of rule 1 (0-255); -1 after "Wrong page number".
  int32_t pageOf(const std::u16string& variable);
  bool checkCellForm(int32_t kind, int32_t cell);
  /// Adds a read or write request's code and address; False when the type and kind have no
  /// request form, or (after a message) when the segment or cell does not fit it.
  bool addRequestAddress(std::string& request, bool write, int32_t type, int32_t kind, int32_t segment, int32_t cell);
  /// A whole number written as it prints gives itself (`highest` at most, else `rangeMessage` and
  /// -1); any other text is a name: `names` gets the name service, or null after "No selected
  /// Module" (-1).
  int32_t numberOrName(const std::u16string& text, int32_t highest, const char16_t* rangeMessage, NameService*& names);
  enum { kTaskName, kDPacName, kTextName };
  int32_t resolveNumber(const std::u16string& text, int32_t pla, int32_t ela, int32_t highest,
                        const char16_t* rangeMessage, int which);

  Grid& grid_;
  cLines& lines_;
  int32_t evalRow_ = 0;
  int32_t runCursor_ = 0;
  int32_t evalDepth_ = 0;
  std::function<void(int32_t)> answerRoutine_;
  std::function<std::u16string(cExecute&, const std::u16string&, int32_t)> ifParser_;
};

}  // namespace vek::vektest
