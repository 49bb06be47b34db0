// A load session for the loaders' tests: settable state and facts, every message, question and
// registration recorded, answers to questions taken from a list.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vekload/image_steps.h"
#include "vekload/phase_checks.h"

namespace vek::load::testing {

// Answers the loaders' calls from plain public fields: a test sets the fields, runs a phase, then
// reads back what was pushed into the vectors. Texts come out as a number plus its filled
// placeholders, so expected strings show which message was put and with which values. The hooks
// checks, onAsk and jobsPhase are optional and tie the session to the phase checks and to an image
// under test. On the other side ScriptedController picks an answer by the third byte of a request,
// and requestTexts turns the requests a client recorded into strings that can be compared.
class FakeSession : public PhaseCheckSession {
 public:
  // ---- state
  bool Cancelled() const override { return cancelled; }
  // cancelled only latches, while cancels counts each call, so a repeated cancel stays visible to
  // a test.
  void Cancel() override {
    cancelled = true;
    ++cancels;
  }
  uint32_t Route() const override { return route; }
  bool CleanLoad() const override { return cleanLoad; }
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }

  /// "#n" and the placeholders of the messages the tests look at, each in braces.
  std::string Message(uint32_t n) override {
    // Built once and shared by all sessions. Entry 19006 has no braces because its placeholder
    // stands for a tab character: the filled text reads "a", tab, "b".
    static const std::map<uint32_t, std::string> placeholders{{1004, "y{@y} x{@x}"},
                                                              {1010, "seg{@seg}"},
                                                              {1012, "PLA{@PLA} ELA{@ELA}"},
                                                              {1020, "is{@ismem} req{@reqmem}"},
                                                              {1026, "PLA{@PLA} ELA{@ELA} model{@modell} ver{@ver}"},
                                                              {2005, "PLA{@PLA} ELA{@ELA}"},
                                                              {2501, "file{@file} percent{@percent}"},
                                                              {19001, "ln{@ln} moderr{@moderr}"},
                                                              {19002, "ln{@ln} moderr{@moderr}"},
                                                              {19003, "ln{@ln} moderr{@moderr}"},
                                                              {19004, "ln{@ln} moderr{@moderr}"},
                                                              {19005, "VLn{@VLn} TLn{@TLn}"},
                                                              {19006, "a@tabb"},
                                                              {19012, "TLn{@TLn}"},
                                                              {19013, "ln{@ln}"},
                                                              {19014, "TLn{@TLn}"},
                                                              {29001, "ln{@ln}"},
                                                              {29002, "ln{@ln}"},
                                                              {30053, "ln{@ln} s{@s}"}};
    // Message(1010) gives "#1010 seg{@seg}"; a number without an entry, such as 1011, gives just
    // "#1011".
    const auto it = placeholders.find(n);
    return "#" + std::to_string(n) + (it == placeholders.end() ? "" : " " + it->second);
  }
  void PutError(const std::string& text, uint32_t attribute) override { errors.push_back({text, attribute}); }
  void PutInfo(const std::string& text) override { infos.push_back(text); }

  // ---- facts and books
  bool IsDPacCompiled(uint8_t, uint8_t, uint8_t number) override { return compiledDPacs.count(number) != 0; }
  // Only the key counts: a task entered with 0 pages is still a compiled one.
  bool IsTaskCompiled(uint8_t, uint8_t, uint8_t number) override { return compiledTasks.count(number) != 0; }
  bool IsNumberChecked(uint8_t, uint8_t, uint8_t n) override { return checked.count(n) != 0; }
  void MarkNumberChecked(uint8_t, uint8_t, uint8_t n) override { checked.insert({n, true}); }
  // The key holds second before first, so a test must look the flag up in that order. A new entry
  // starts as false, and the reference stays valid when further entries are added to the map.
  bool& VerifiedFlag(uint8_t, uint8_t, uint32_t first, uint32_t second) override { return verified[{second, first}]; }
  int KindByte(uint8_t, uint8_t) override { return kind; }
  // 1:2 is the address that ModulePla and ModuleEla return, so an image for another address leaves
  // the session running.
  void CancelIfModule(uint8_t pla, uint8_t ela) override {
    if (pla == 1 && ela == 2) Cancel();
  }
  // Nothing is returned: a caller learns of the refusal through Cancelled(). The address is
  // recorded in either case.
  void AskRetryModule(uint8_t pla, uint8_t ela) override {
    retryAsked.push_back({pla, ela});
    if (!retry) Cancel();
  }
  // With checks set, the report reaches the phase checks under test; without, as in the task
  // tests, it is only recorded.
  void ReportStillRunning(uint8_t pla, uint8_t ela, int n) override {
    if (checks) checks->ReportStillRunning(pla, ela, n);
    stillRunning.push_back(n);
  }
  void RegisterLoadedTask(bool ok, int pages, uint8_t, uint8_t) override { loaded.push_back({ok, pages}); }
  void RegisterLoadedDPac(bool ok, int pages, uint8_t, uint8_t) override { loaded.push_back({ok, pages}); }
  // Texts have no page count, so they enter the shared list with 0 pages.
  int RegisterLoadedText(bool ok, uint8_t, uint8_t) override {
    loaded.push_back({ok, 0});
    return 0;
  }

  // ---- phase checks
  std::array<float, 19>& PhaseWeights() override { return phaseWeights; }
  // Handed out by reference, like the weights around it, so that what a caller writes can be read
  // from the field afterwards.
  float& Progress() override { return progress; }
  float& CurrentPhaseWeight() override { return currentPhaseWeight; }
  float& TextLoadWeight() override { return textLoadWeight; }
  std::map<int, float>& DPacLoadWeights() override { return dpacWeights; }
  std::map<int, float>& TaskLoadWeights() override { return taskWeights; }
  bool ForeignTargets() const override { return foreignTargets; }
  const std::map<int, int>& CompiledDPacs() const override { return compiledDPacs; }
  const std::map<int, int>& CompiledTasks() const override { return compiledTasks; }
  int ModuleTextSize() const override { return moduleTextSize; }
  int CompileFailures() const override { return compileFailures; }
  int CompiledImages() const override { return compiledImages; }
  int CompiledSize() const override { return compiledSize; }
  int JobCount() const override { return 1; }
  std::string QueryVersionText(uint8_t, uint8_t) override { return "2.8-1-21"; }
  int DPacLoadSize(uint8_t, uint8_t, int pages) override { return pages; }
  // One extra segment for each started group of 32 pages: 6 pages need 6 + 37 / 32 = 7, 33 pages
  // need 35, and 0 pages need none.
  int TaskLoadSize(uint8_t, uint8_t, int pages) override { return pages + (pages + 31) / 32; }
  std::string ModelName(const std::string& model) override { return "model " + model; }
  void SetState(int state) override { states.push_back(state); }
  void ClearDataFileCache() override {}
  void SetLine(const std::string&) override {}
  void SetFile(const std::string&) override {}
  // The question is recorded before onAsk runs, so the hook already sees it, and the answer is
  // taken after the hook. Once the list is empty the answer is cancel, which keeps a loop of
  // questions from running on.
  int AskUser(const std::string& text, const std::string& caption, uint32_t type) override {
    questions.push_back({text, caption, type});
    if (onAsk) onAsk();
    if (answers.empty()) return kIdCancel;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  void RunJobsPhase(int n) override {
    if (jobsPhase) jobsPhase(n);
  }

  struct Error {
    std::string text;
    uint32_t attribute;
  };
  struct Question {
    std::string text, caption;
    uint32_t type;
  };
  // By default a communication error is retried, the load is not a clean one and nothing is
  // cancelled.
  bool cancelled = false, cleanLoad = false, retry = true, foreignTargets = false;
  int cancels = 0;
  uint32_t route = 0;
  int kind = 1;
  std::map<int, int> compiledDPacs, compiledTasks;
  std::map<int, bool> checked;
  std::map<std::pair<uint32_t, uint32_t>, bool> verified;
  std::vector<Error> errors;
  std::vector<std::string> infos;
  // retryAsked holds {pla, ela}; loaded holds {ok, pages} for tasks, packages and texts in the
  // order they were registered.
  std::vector<std::pair<int, int>> retryAsked, loaded;
  std::vector<int> stillRunning, states;
  // Indexes 0 to 18, one weight per phase.
  std::array<float, 19> phaseWeights{};
  float progress = 0, currentPhaseWeight = 0, textLoadWeight = 0;
  std::map<int, float> dpacWeights, taskWeights;
  int moduleTextSize = 0, compileFailures = 0, compiledImages = 0, compiledSize = 0;
  std::vector<Question> questions;
  std::deque<int> answers;
  std::function<void()> onAsk;
  std::function<void(int)> jobsPhase;
  // Not owned; it must stay alive while the session is in use.
  PhaseChecks* checks = nullptr;

  // Looks for a part of the text, so "#19002 ln{3}" matches whatever module error follows it.
  // Infos are not searched.
  bool saidError(const std::string& part) const {
    for (const auto& e : errors)
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }
};

/// A controller by request code: each handler answers the requests of its code; others succeed
/// with an empty answer.
class ScriptedController {
 public:
  using Answer = ScriptedRequestClient::Answer;
  using Handler = std::function<Answer(const std::vector<uint8_t>&)>;
  std::map<uint8_t, Handler> handlers;

  // The script holds a pointer to this controller, which must outlive the client and stay where it
  // is. Handlers are looked up at each request, so a test may add or replace them after the client
  // was made.
  ScriptedRequestClient::Script script() {
    return [this](const std::vector<uint8_t>& r) {
      // A request of fewer than three bytes carries no code and is treated as code 0.
      const auto it = handlers.find(r.size() > 2 ? r[2] : 0);
      return it == handlers.end() ? Answer{} : it->second(r);
    };
  }
  static Answer moduleError(uint16_t code) { return {0x20, code, {}}; }
};

/// The requests seen, as lists of numbers.
inline std::vector<std::string> requestTexts(const ScriptedRequestClient& client, size_t prefix = 0) {
  std::vector<std::string> out;
  for (const auto& s : client.seen) {
    std::vector<uint8_t> r = s.request;
    // Only requests of more than 20 bytes are cut: with prefix 5 a page of 125 bytes becomes
    // "[1,2,140,3,0]", while a 10-byte request stays whole. The cut is made on a copy, so the
    // record keeps its full requests.
    if (prefix && r.size() > 20) r.resize(prefix);
    out.push_back(RequestText(r));
  }
  return out;
}

}  // namespace vek::load::testing
