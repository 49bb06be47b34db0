// A main window and a controller for the model's jobs that record what they were asked and
// answer as the test tells them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "haldamodel/job_services.h"
#include "haldamodel/synch_cfg.h"
#include "haldamodel/tes_param.h"

namespace halda_test {

using namespace vek::halda;

// The two fakes note most calls as short texts in `log`, in call order, so a test compares strings
// and counts. What they answer comes from public members that a test sets beforehand, such as
// `goAhead` for the dialogs and `connects` or `failAt` for the controller. The installer passes
// their addresses to SetJobServices and clears them when it is destroyed, so both fakes must be
// declared before it and outlive it.
class RecordingView : public JobViewIf {
 public:
  void SetBusy(bool busy) override { log.push_back(busy ? "busy" : "idle"); }
  void StartProgress(const std::string& text, int32_t count) override {
    log.push_back("progress " + text + " " + std::to_string(count));
  }
  // Counted apart from `log`, so the expected log entries don't depend on how many steps a job
  // takes.
  void StepProgress() override { ++steps; }
  void EndProgress() override { log.push_back("progress end"); }
  void UpdateView(int16_t code, const std::vector<std::string>& args) override {
    log.push_back("update " + std::to_string(code) + " " + std::to_string(args.size()));
  }
  void EnableMenuItem(const std::string& menu, const std::string& item, bool enabled) override {
    log.push_back(menu + "." + item + (enabled ? " on" : " off"));
  }
  void SetModified() override { log.push_back("modified"); }
  bool ShowLoadConfig(SynchCfgMgr& mgr) override {
    // Holds the number of parameters at the moment the dialog opens; the next dialog, load or
    // clear, overwrites it.
    listed = mgr.GetParams().size();
    log.push_back("load dialog");
    return goAhead;
  }
  bool ShowClearConfig(SynchCfgMgr& mgr) override {
    listed = mgr.GetParams().size();
    log.push_back("clear dialog");
    return goAhead;
  }
  /// True when the log holds the entry.
  bool saw(const std::string& entry) const {
    for (const std::string& e : log)
      if (e == entry) return true;
    return false;
  }

  std::vector<std::string> log;
  int steps = 0;
  bool goAhead = true;
  size_t listed = 0;
};

/// A controller whose writes succeed until `failAt` (the number of the failing write, from 1).
class ScriptedController : public JobControllerIf {
 public:
  bool Connect(int16_t rights, int32_t flags) override {
    log.push_back("connect " + std::to_string(rights));
    // `onConnect` can refuse by access rights; when it agrees, `connects` still decides. The
    // attempt is already logged, so refused ones show up too.
    if (onConnect && !onConnect(rights)) return false;
    return connects;
  }
  bool IsConnected() override { return connected; }
  bool WriteParam(TesParam& param) override {
    log.push_back("write " + param.GetName());
    // Counts first, then compares: with `failAt` 2, write 1 succeeds, write 2 fails and write 3
    // succeeds again. The default 0 never matches, because the first count is 1.
    return ++writes != failAt;
  }
  bool ReadVarByName(const std::string& name, Variant& value) override {
    log.push_back("read " + name);
    // On failure `value` stays as the caller passed it.
    if (!readable) return false;
    value = stored;
    return true;
  }
  bool WriteVarByName(const std::string& name, const Variant& value) override {
    log.push_back("write " + name);
    // Kept even when `writable` is false, so a test can see what a failed write tried to store.
    // `writes` is not touched here, so `failAt` concerns WriteParam alone.
    written = value;
    return writable;
  }
  std::string GetModuleName() override { return "module01"; }
  std::string GetProjectDir() override { return "/plant"; }
  void ClearParams() override { log.push_back("clear list"); }
  void AddParam(int16_t id, int16_t rights, const std::string& label, const std::string& value,
                const std::string& display, const std::string& read, const std::string& varName,
                int32_t flags) override {
    // One entry per parameter with the arguments in their order, as in "7|5|Label|1|On|0|Name|0".
    entries.push_back(std::to_string(id) + "|" + std::to_string(rights) + "|" + label + "|" + value + "|" + display +
                      "|" + read + "|" + varName + "|" + std::to_string(flags));
  }
  void ShowDlg(const std::string& projectDir) override { log.push_back("dialog " + projectDir); }
  void WaitClosed() override { log.push_back("closed"); }
  void SetVersionLabels() override { log.push_back("labels"); }

  std::vector<std::string> log;
  std::vector<std::string> entries;
  std::function<bool(int16_t)> onConnect;
  bool connects = true;
  bool connected = true;
  int writes = 0;
  int failAt = 0;
  bool readable = true;
  bool writable = true;
  Variant stored;
  Variant written;
};

/// Installs a view and a controller for one test.
struct JobServicesInstalled {
  JobServicesInstalled(JobViewIf& view, JobControllerIf& controller) { SetJobServices(&view, &controller); }
  ~JobServicesInstalled() { SetJobServices(nullptr, nullptr); }
};

}  // namespace halda_test
