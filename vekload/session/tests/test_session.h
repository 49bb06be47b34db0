// A load session for the tests of the loaders' wiring: the real controller facts behind the
// loaders' session interface, the phase checks' and the code files' site.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controller_facts.h"
#include "vekload/code_file_image.h"
#include "vekload/phase_checks.h"

namespace vek::load::testing {

/// A load session for module 1:2 whose books and facts are the real ones; it keeps its errors and
/// questions and answers every question alike.
class LineSession : public PhaseCheckSession, public FactsSession, public CodeFileSite {
 public:
  // facts is the first data member, so its constructor receives this session while checks, answer
  // and the other members are still uninitialised. It must not call back into them.
  explicit LineSession(RequestClient& client) : facts(*this, client) {}

  bool Cancelled() const override { return cancelled; }
  void Cancel() override { cancelled = true; }
  uint32_t Route() const override { return 0; }
  bool CleanLoad() const override { return false; }
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  bool VisibleWindow() const override { return visible; }
  // Gives "#" and the number instead of a catalogue text, the same form Report uses, so a test
  // compares message numbers: 1021 becomes "#1021".
  std::string Message(uint32_t n) override { return "#" + std::to_string(n); }
  void PutError(const std::string& text, uint32_t attribute) override {
    // Texts with any other attribute are dropped, so errors stays empty when only warnings or
    // notes were sent.
    if (attribute == 0) errors.push_back(text);
  }
  void PutInfo(const std::string&) override {}
  // Never shows anything: the text is kept for the test to inspect, and the reply is whatever
  // answer holds, Yes unless the test changes it.
  int AskUser(const std::string& text, const std::string&, uint32_t) override {
    questions.push_back(text);
    return answer;
  }
  std::string ModuleAddressText() override { return "Mod1"; }

  bool IsDPacCompiled(uint8_t p, uint8_t e, uint8_t n) override { return facts.IsDPacCompiled(p, e, n); }
  bool IsTaskCompiled(uint8_t p, uint8_t e, uint8_t n) override { return facts.IsTaskCompiled(p, e, n); }
  bool IsNumberChecked(uint8_t p, uint8_t e, uint8_t n) override { return facts.IsNumberChecked(p, e, n); }
  void MarkNumberChecked(uint8_t p, uint8_t e, uint8_t n) override { facts.MarkNumberChecked(p, e, n); }
  // Hands out a reference to the flag in facts, so what the caller assigns stays there.
  bool& VerifiedFlag(uint8_t p, uint8_t e, uint32_t a, uint32_t b) override { return facts.VerifiedFlag(p, e, a, b); }
  int KindByte(uint8_t p, uint8_t e) override { return facts.KindByte(p, e); }
  void CancelIfModule(uint8_t p, uint8_t e) override { facts.CancelIfModule(p, e); }
  void AskRetryModule(uint8_t p, uint8_t e) override { facts.AskRetryModule(p, e); }
  // Goes to checks and not to facts. checks starts as null, so a test must set it before anything
  // can report a module as still running.
  void ReportStillRunning(uint8_t p, uint8_t e, int n) override { checks->ReportStillRunning(p, e, n); }
  void RegisterLoadedTask(bool ok, int pages, uint8_t p, uint8_t e) override {
    facts.RegisterLoadedTask(ok, pages, p, e);
  }
  void RegisterLoadedDPac(bool ok, int pages, uint8_t p, uint8_t e) override {
    facts.RegisterLoadedDPac(ok, pages, p, e);
  }
  int RegisterLoadedText(bool ok, uint8_t p, uint8_t e) override { return facts.RegisterLoadedText(ok, p, e); }

  // This and the next five hand out the members themselves, so the code under test changes them in
  // place and a test can set them beforehand or read them afterwards.
  std::array<float, 19>& PhaseWeights() override { return weights; }
  float& Progress() override { return progress; }
  float& CurrentPhaseWeight() override { return current; }
  float& TextLoadWeight() override { return textWeight; }
  std::map<int, float>& DPacLoadWeights() override { return dpacWeights; }
  std::map<int, float>& TaskLoadWeights() override { return taskWeights; }
  bool ForeignTargets() const override { return facts.foreignTargets; }
  const std::map<int, int>& CompiledDPacs() const override { return facts.compiledDPacs; }
  const std::map<int, int>& CompiledTasks() const override { return facts.compiledTasks; }
  int ModuleTextSize() const override { return facts.moduleTextSize; }
  int CompileFailures() const override { return facts.compileFailures; }
  int CompiledImages() const override { return facts.compiledImages; }
  int CompiledSize() const override { return facts.compiledSize; }
  // Fixed, whatever the test has set up; code that divides or loops by the job count sees two
  // jobs.
  int JobCount() const override { return 2; }
  std::string QueryVersionText(uint8_t p, uint8_t e) override {
    // The template is nothing but its placeholder, so the result is the bare version text.
    return ReplaceVersion("@ver", "@ver", facts.QueryVersion(p, e));
  }
  int DPacLoadSize(uint8_t p, uint8_t e, int pages) override { return facts.DPacLoadSize(p, e, pages); }
  int TaskLoadSize(uint8_t p, uint8_t e, int pages) override { return facts.TaskLoadSize(p, e, pages); }
  std::string ModelName(const std::string& model) override { return model; }
  void SetState(int) override {}
  void ClearDataFileCache() override {}
  void SetLine(const std::string&) override {}
  void SetFile(const std::string&) override {}
  // Calls the function the test has stored. An empty std::function throws std::bad_function_call,
  // so it must be set before a phase runs the jobs.
  void RunJobsPhase(int n) override { runJobs(n); }

  std::optional<int> GetRegisteredLn(const std::string&) override { return std::nullopt; }
  // Keeps only category 0, and of that only the number, in the same list as PutError.
  void Report(const CodeFileMessage& m) override {
    if (m.category == 0) errors.push_back("#" + std::to_string(m.number));
  }
  // Leaves the part after the last slash: "/tmp/m/Heat.dpe" gives "Heat.dpe". Without a slash
  // rfind returns npos, adding 1 wraps to 0, and the whole name is kept.
  std::string DisplayName(const std::string& file) override { return file.substr(file.rfind('/') + 1); }
  void RegisterCompiledTask(bool ok, bool load, int size, uint8_t p, uint8_t e, uint8_t n) override {
    facts.RegisterCompiledTask(ok, load, size, p, e, n);
  }
  void RegisterCompiledDPac(bool ok, bool load, int size, uint8_t p, uint8_t e, uint8_t n) override {
    facts.RegisterCompiledDPac(ok, load, size, p, e, n);
  }
  // Ignored, so progress changes only through the reference that Progress() returns.
  void AddProgress(float) override {}

  ControllerFacts facts;
  // Belongs to the test, which has to keep it alive while the session is in use; it is not deleted
  // here.
  PhaseChecks* checks = nullptr;
  std::function<void(int)> runJobs;
  bool cancelled = false, visible = false;
  int answer = kIdYes;
  std::vector<std::string> questions;
  std::vector<std::string> errors;
  // All zero at first, not the weights of a real session, so a test that depends on them has to
  // fill them in.
  std::array<float, 19> weights{};
  float progress = 0, current = 0, textWeight = 0;
  std::map<int, float> dpacWeights, taskWeights;
};

}  // namespace vek::load::testing
