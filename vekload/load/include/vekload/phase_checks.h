// The session's own checks around the phases of a load: the stages announced, a run with
// nothing to load stopped before anything is sent, the module controller's room measured, the
// user asked after compile errors, and the task-stop phase repeated until every task stopped.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "vekload/load_session.h"

namespace vek::load {

/// What the phase checks need of the session beyond the loaders' part.
class PhaseCheckSession : public LoadSession {
 public:
  /// The weights of phases 0 to 18; the progress so far and the current phase's weight.
  virtual std::array<float, 19>& PhaseWeights() = 0;
  virtual float& Progress() = 0;
  virtual float& CurrentPhaseWeight() = 0;
  virtual float& TextLoadWeight() = 0;
  virtual std::map<int, float>& DPacLoadWeights() = 0;
  virtual std::map<int, float>& TaskLoadWeights() = 0;
  virtual bool ForeignTargets() const = 0;
  /// Number to image size in pages, module controller only.
  virtual const std::map<int, int>& CompiledDPacs() const = 0;
  virtual const std::map<int, int>& CompiledTasks() const = 0;
  virtual int ModuleTextSize() const = 0;
  virtual int CompileFailures() const = 0;
  virtual int CompiledImages() const = 0;
  virtual int CompiledSize() const = 0;
  virtual int JobCount() const = 0;
  /// The controller's version text ("2.8-1-21"), asked once per run.
  virtual std::string QueryVersionText(uint8_t pla, uint8_t ela) = 0;
  virtual int DPacLoadSize(uint8_t pla, uint8_t ela, int pages) = 0;
  virtual int TaskLoadSize(uint8_t pla, uint8_t ela, int pages) = 0;
  /// The model's name for its four-character identifier.
  virtual std::string ModelName(const std::string& model) = 0;
  virtual void SetState(int state) = 0;
  virtual void ClearDataFileCache() = 0;
  virtual void SetLine(const std::string& line) = 0;
  virtual void SetFile(const std::string& file) = 0;
  /// A question with Windows message-box type bits; the button code.
  virtual int AskUser(const std::string& text, const std::string& caption, uint32_t type) = 0;
  /// Every job's phase n in order, each followed by the flush of its messages.
  virtual void RunJobsPhase(int n) = 0;
};

class PhaseChecks {
 public:
  PhaseChecks(PhaseCheckSession& session, RequestClient& client) : session_(session), client_(client) {}

  /// Before the jobs of phase n; may move `n` on (to 17, so that phase 18 comes next).
  void PreCheck(int& n);
  /// After all jobs ran phase n.
  void PostCheck(int n);
  /// A task of phase 6 has not stopped (its cycle byte n).
  void ReportStillRunning(uint8_t pla, uint8_t ela, int n);

  int StopRetryState() const { return stopRetryState_; }

 private:
  void checkModuleMemory();
  void afterCompiling();
  void retryStops();

  PhaseCheckSession& session_;
  RequestClient& client_;
  int stopRetryState_ = 0;
  uint64_t stopStart_ = 0;
};

}  // namespace vek::load
