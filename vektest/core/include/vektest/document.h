// The document model: one per open document, its grid, its lines and its executer, the members
// the run and the document file use, and its one-shot step timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vektest/execute.h"
#include "vektest/grid.h"
#include "vektest/lines.h"

namespace vek::vektest {

class cRun;

/// A one-shot timer of the thread's main loop: enabling it posts a message to the thread's help
/// window, whose arrival (when the loop next runs) disables the timer and calls its routine, so
/// that a chain of steps never deepens the call stack.
class StepTimer {
 public:
  explicit StepTimer(std::function<void()> routine) : routine_(std::move(routine)) {}
  ~StepTimer();
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

  bool Enabled() const { return enabled_; }
  /// False when the thread's help window cannot be had (the timer then stays off).
  bool SetEnabled(bool on);
  /// The interval in milliseconds (kept; the step comes with the loop's next turn).
  int32_t Interval = 1;

 private:
  static intptr_t received(uint32_t message, uintptr_t wParam, intptr_t lParam);

  std::function<void()> routine_;
  bool enabled_ = false;
  uint64_t id_ = 0;
};

class frmDocument {
 public:
  /// A document over its grid (the window's grid control, or a grid in memory).
  explicit frmDocument(std::unique_ptr<Grid> grid = std::make_unique<MemoryGrid>());
  virtual ~frmDocument();

  std::u16string Key;
  bool FormIsLoading = false;
  std::u16string FileName;
  /// The open lock handle of the document file, or 0.
  intptr_t FileHandle = 0;
  bool ReadOnly = false;
  bool blnChangesMade = false;
  std::u16string Caption;
  int32_t WindowState = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  /// The document's run (set while one is attached; the document owns it when given one).
  cRun* Runner = nullptr;
  void SetRun(std::unique_ptr<cRun> run);
  /// The run's mode: 0 stopped, 1 running, 2 break (0 without a run).
  int32_t RunMode() const;

  Grid& vaSpread1() { return *grid_; }
  cLines& Lines() { return lines_; }
  cExecute& Executer() { return executer_; }
  StepTimer& Timer1() { return timer_; }
  /// What Timer1's tick runs (the run engine installs its next step).
  void SetRunStep(std::function<void()> step) { runStep_ = std::move(step); }

  /// Gives the window the focus (the window program overrides it).
  virtual void SetFocus() {}
  /// Shows the window in its state and size (the window program overrides it).
  virtual void Show() {}
  /// The run changed its mode and the caption (the window shows both).
  virtual void RunStateChanged(int32_t lngRunMode) { (void)lngRunMode; }
  /// The caption was changed by the model (the window shows it).
  virtual void CaptionChanged() {}

  /// Clears the lines, makes one line per grid row and evaluates every row twice, the IF lines
  /// again in the second pass.
  void SetUpLines();
  /// Marks every line for evaluation and evaluates every row again.
  void ReEvaluate();

 private:
  std::unique_ptr<Grid> grid_;
  cLines lines_;
  cExecute executer_;
  std::function<void()> runStep_;
  StepTimer timer_;
  std::unique_ptr<cRun> run_;
};

}  // namespace vek::vektest
