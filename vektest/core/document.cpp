// The document model and its step timer.
#include "vektest/document.h"

#include <map>
#include <mutex>

#include "vekglib/loops.h"
#include "vektest/run.h"
#include "vektest/vte_file.h"

namespace vek::vektest {

namespace {

// The timers of this process waiting for their step, by id (the message's wParam).
struct Waiting {
  // The pointers are not owned. A timer takes its entry out in SetEnabled(false), which its
  // destructor calls, so a message that arrives later finds nothing.
  std::map<uint64_t, StepTimer*> timers;
  // Starts at 1, since an id_ of 0 means that no step is pending.
  uint64_t next = 1;
  uint32_t message = 0;
  uint32_t window = 0;
};

Waiting& waiting() {
  // One table for each thread: a timer must be switched off and destroyed on the thread that
  // enabled it, or its entry stays behind.
  static thread_local Waiting w;
  return w;
}

}  // namespace

StepTimer::~StepTimer() { SetEnabled(false); }

intptr_t StepTimer::received(uint32_t, uintptr_t wParam, intptr_t) {
  auto& w = waiting();
  const auto it = w.timers.find(uint64_t(wParam));
  if (it == w.timers.end()) return 0;
  StepTimer* timer = it->second;
  // The entry and the flags are cleared before the routine runs, so that the routine can enable
  // the timer again for a next step.
  w.timers.erase(it);
  timer->enabled_ = false;
  timer->id_ = 0;
  if (timer->routine_) timer->routine_();
  return 0;
}

bool StepTimer::SetEnabled(bool on) {
  auto& w = waiting();
  if (!on) {
    if (id_) w.timers.erase(id_);
    id_ = 0;
    enabled_ = false;
    return true;
  }
  if (enabled_) return true;
  if (!w.message && !VEKlibCallbackForNewMsg(&w.window, &w.message, &StepTimer::received)) {
    w.message = 0;
    return false;
  }
  id_ = w.next++;
  w.timers[id_] = this;
  if (!VEKlibPostMessage(w.window, w.message, uintptr_t(id_), 0)) {
    w.timers.erase(id_);
    id_ = 0;
    return false;
  }
  enabled_ = true;
  return true;
}

frmDocument::frmDocument(std::unique_ptr<Grid> grid)
    : grid_(std::move(grid)), executer_(*grid_, lines_), timer_([this] {
        if (runStep_) runStep_();
      }) {
  executer_.Parent = this;
}

frmDocument::~frmDocument() {
  run_.reset();
  // A document that goes gives its file's lock back with it.
  CloseVteFile(*this);
}

void frmDocument::SetRun(std::unique_ptr<cRun> run) {
  run_ = std::move(run);
  Runner = run_.get();
}

int32_t frmDocument::RunMode() const { return Runner ? Runner->lngRunMode : 0; }

void frmDocument::SetUpLines() {
  lines_.Clear();
  const int32_t rows = grid_->MaxRows();
  lines_.Add(rows);
  executer_.Evaluate(1, rows);
  lines_.SetAllBasicIfDirty();
  // Evaluate skips rows that are already evaluated, so this second pass redoes just the lines made
  // dirty in between.
  executer_.Evaluate(1, rows);
}

void frmDocument::ReEvaluate() {
  lines_.SetDirty(1, lines_.Count());
  executer_.Evaluate(1, grid_->MaxRows());
}

}  // namespace vek::vektest
