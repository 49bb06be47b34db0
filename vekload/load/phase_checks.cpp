// The session's checks before and after the phases of a load.
#include "vekload/phase_checks.h"

#include "vekload/module_request.h"

namespace vek::load {

namespace {

// Runs the session's own work before and after the jobs of a phase. PreCheck sets the progress
// figures and announces stages; before phase 2 it also decides whether there is anything to load
// and has checkModuleMemory compare the need with the controller's room. PostCheck reports the
// compile result after phase 1 and repeats phase 6 until no task is reported as running. That
// repetition rests on stopRetryState_ and stopStart_, which PreCheck resets for phase 6 and
// ReportStillRunning uses while the jobs run.
constexpr uint32_t kInformation = 2;
constexpr uint32_t kError = 0;
/// MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, and MB_YESNOCANCEL | MB_ICONEXCLAMATION.
constexpr uint32_t kAskLoadAnyway = 308;
constexpr uint32_t kAskStopTasks = 51;

std::string num(int n) { return std::to_string(n); }

}  // namespace

void PhaseChecks::PreCheck(int& n) {
  PhaseCheckSession& s = session_;
  float progress = 0;
  // The progress at the start of phase n is the sum of all earlier weights: for n = 3 those of
  // phases 0, 1 and 2.
  for (int i = 0; i < n && i < 19; ++i) progress += s.PhaseWeights()[size_t(i)];
  s.Progress() = progress;
  s.CurrentPhaseWeight() = n < 19 ? s.PhaseWeights()[size_t(n)] : 0;
  switch (n) {
    case 1:
      s.SetState(3001);
      s.ClearDataFileCache();
      break;
    case 2: {
      if (s.Cancelled()) break;
      const int toLoad = int(s.CompiledTasks().size() + s.CompiledDPacs().size()) + s.ModuleTextSize();
      // Images for other controllers are loaded too: only a run without any goes to the end.
      if (toLoad < 1 && !s.ForeignTargets()) {
        n = 17;
        break;
      }
      if (s.ForeignTargets()) {
        s.PutError(s.Message(1011), kInformation);
        break;
      }
      checkModuleMemory();
      break;
    }
    case 3: s.PutInfo(s.Message(1013)); break;
    case 5: s.PutInfo(s.Message(1014)); break;
    case 6:
      stopRetryState_ = 0;
      // The time limits in ReportStillRunning count from here, so this must be set before the
      // first job of phase 6 runs.
      stopStart_ = client_.NowMs();
      break;
    case 7: s.PutInfo(s.Message(1015)); break;
    case 9: s.PutInfo(s.Message(1016)); break;
    case 15: s.PutInfo(s.Message(1018)); break;
    case 16: s.PutInfo(s.Message(1019)); break;
    default: break;
  }
}

void PhaseChecks::checkModuleMemory() {
  PhaseCheckSession& s = session_;
  LoadContext ctx{s, client_, ""};
  const uint8_t pla = s.ModulePla(), ela = s.ModuleEla();
  auto& weights = s.PhaseWeights();
  // Taken before weights 11 to 13 are overwritten below, as it is the total they are to share.
  const float w = weights[11] + weights[12] + weights[13];
  const std::string address = num(pla) + ":" + num(ela);
  const RequestOutcome ident = SendModuleRequest(ctx, {pla, ela, 25}, 0, 11, address.c_str());
  std::string model;
  if (ident.ok && ident.answer.size() >= 4) model.assign(ident.answer.begin(), ident.answer.begin() + 4);
  // Each request can end in a cancelled session through the retry question, so this is checked
  // again after every one.
  if (s.Cancelled()) return;
  const std::string version = s.QueryVersionText(pla, ela);
  if (s.Cancelled()) return;
  // The need adds the text size to the load sizes the session gives for each package and task.
  int need = s.ModuleTextSize();
  for (const auto& [number, size] : s.CompiledDPacs()) {
    if (s.Cancelled()) break;
    need += s.DPacLoadSize(pla, ela, size);
  }
  for (const auto& [number, size] : s.CompiledTasks()) {
    if (s.Cancelled()) break;
    need += s.TaskLoadSize(pla, ela, size);
  }
  // The weights share W by size; a stopped sum, or nothing to share, leaves them as they are.
  if (!s.Cancelled() && need > 0) {
    // With w = 60, a need of 30 and a text size of 5, the texts get 5 / 30 * 60 = 10.
    auto share = [&](int size) { return float(size) / float(need) * w; };
    s.TextLoadWeight() = weights[11] = share(s.ModuleTextSize());
    float packages = 0, tasks = 0;
    // Each package's share is stored under its number and added to the phase's weight in the same
    // step.
    for (const auto& [number, size] : s.CompiledDPacs()) packages += s.DPacLoadWeights()[number] = share(size);
    for (const auto& [number, size] : s.CompiledTasks()) tasks += s.TaskLoadWeights()[number] = share(size);
    weights[12] = packages;
    weights[13] = tasks;
  }
  if (s.Cancelled()) return;
  if (s.CleanLoad()) {
    const RequestOutcome free = SendModuleRequest(ctx, {pla, ela, 8, 241, 32}, kLoadFlags, 2, "QSystem.NoFreeSeg");
    if (free.ok && free.answer.size() >= 2) {
      // The count comes low byte first: 44 and 1 give 44 + 256 = 300. A count of 0 does not stop
      // the load, and neither does a failed or shorter answer.
      const int segments = free.answer[0] | free.answer[1] << 8;
      if (segments != 0 && segments < need) {
        s.PutError(FillMessage(s, 1020, {{"@ismem", num(segments)}, {"@reqmem", num(need)}}), kError);
        s.Cancel();
        return;
      }
    }
  }
  s.PutError("", kInformation);
  s.PutError(FillMessage(s, 1010, {{"@seg", num(need)}}), kInformation);
  s.PutError(FillMessage(s, 1026,
                         {{"@PLA", num(pla)}, {"@ELA", num(ela)}, {"@modell", s.ModelName(model)}, {"@ver", version}}),
             kInformation);
}

void PhaseChecks::PostCheck(int n) {
  if (n == 1) afterCompiling();
  if (n == 6) retryStops();
}

void PhaseChecks::afterCompiling() {
  PhaseCheckSession& s = session_;
  s.SetLine("");
  if (s.JobCount() > 0) s.SetFile("");
  if (s.CompileFailures() != 0) {
    const std::string text = FillMessage(
        s, 1004,
        {{"@y", num(s.CompileFailures())}, {"@x", s.CompiledImages() ? num(s.CompiledImages()) : s.Message(1007)}});
    s.PutError(text, kError);
    // The question is put only when something could still be loaded. Only No cancels; without a
    // question the run goes on to PreCheck of phase 2, which handles the empty case.
    const int toLoad = int(s.CompiledTasks().size() + s.CompiledDPacs().size()) + s.ModuleTextSize();
    if (toLoad >= 1 && s.AskUser(text + "\n" + s.Message(1006), s.Message(1008), kAskLoadAnyway) == kIdNo) s.Cancel();
  } else if (s.CompiledImages() != 0) {
    s.PutError(FillMessage(s, 1003, {{"@x", num(s.CompiledImages())}, {"@seg", num(s.CompiledSize())}}), kInformation);
  } else {
    s.PutError(s.Message(1005), kInformation);
  }
  s.SetState(3002);
  s.ClearDataFileCache();
}

// State 0 ends the loop, 1 repeats phase 6 without a question, and 2 asks the user first. Yes
// sends request 26 to the module controller, No only waits again, and Cancel ends the session.
void PhaseChecks::retryStops() {
  PhaseCheckSession& s = session_;
  LoadContext ctx{s, client_, ""};
  while (stopRetryState_ != 0) {
    if (stopRetryState_ == 2) {
      std::string text = s.Message(19006) + s.Message(19007) + s.Message(19008) + "\n\n" + s.Message(19009) + "\n" +
                         s.Message(19010) + "\n" + s.Message(19011);
      text = BakePlaceholder(text, "@tab", "\t");
      const int answer = s.AskUser(text, s.Message(1008), kAskStopTasks);
      if (answer == kIdCancel) {
        s.Cancel();
        return;
      }
      if (answer == kIdYes) SendModuleRequest(ctx, {s.ModulePla(), s.ModuleEla(), 26}, 0, 121, nullptr);
      // Starts a new waiting period after the answer; otherwise the time spent on the question
      // would count and the next report would ask again.
      stopStart_ = client_.NowMs();
    }
    // Cleared before the jobs run, so that only reports from this round decide whether another
    // follows.
    stopRetryState_ = 0;
    s.RunJobsPhase(6);
  }
}

// The limit grows with the cycle byte: n = 10 allows 10 * 150 + 1000 = 2500 ms. A task still
// within its limit sets 1 even over a 2, and a task past its limit cannot replace that 1, so the
// user is asked only when every task reported in the round is overdue.
void PhaseChecks::ReportStillRunning(uint8_t, uint8_t, int n) {
  const uint64_t limit = uint64_t(n) * 150 + 1000;
  if (client_.NowMs() - stopStart_ < limit)
    stopRetryState_ = 1;
  else if (stopRetryState_ == 0)
    stopRetryState_ = 2;
}

}  // namespace vek::load
