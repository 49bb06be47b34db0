// The tool's other commands: the printout, the real-time chart and its signal tree, the note,
// the options, the manuals, the about box and the one-second timer.
#include "haldacore/access_mgr.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/job_services.h"
#include "haldamodel/print_cfg.h"
#include "vekglib/file_api.h"

namespace vek::halda {

namespace {

// Serves the commands around the document: printout, chart, note, options, manuals, about box and
// timer. They share the fields loaded at start-up, and the dialogs work on copies that are stored
// only when confirmed. BuildSignalTree holds most of the rules, turning the signal model into a
// flat run of items whose level numbers make the hierarchy. OnTimer uses the refresh options that
// ShowOptions sets.
enum : int {
  kTextNote = 280,
  kTextControllers = 282,
  kTextSignals = 283,
  kTextIo = 720,
  kTextAi = 721,
  kTextDi = 722,
  kTextAo = 723,
  kTextDo = 724,
  kTextUi = 727,
  kTextUo = 728,
};

enum : int16_t { kUpdateOptions = 4 };
constexpr int16_t kTreeImage = 900;
constexpr uint32_t kShowNormal = 1;
constexpr const char* kFolder = "FOLDER";
constexpr const char* kSignal = "SIGNAL";

SignalModelIf& standInSignals() {
  static SignalModelIf none;
  return none;
}

// A null pointer and an object without the interface both count as not applicable, so callers need
// no test of their own before they read a label.
bool applicable(const std::shared_ptr<ModelObject>& object) {
  auto* applic = dynamic_cast<ApplicIf*>(object.get());
  return applic && applic->IsApplicable();
}

/// The configuration value of an input or output; 0 when it has none.
int ioValue(const TesParam& p) {
  const std::optional<double> v = toDouble(p.Value);
  // The cast cuts towards zero, so 2.9 gives 2.
  return v ? int(*v) : 0;
}

}  // namespace

// ---- printout

void TesTool::FillPrintout(PrintGroup& root) {
  // The note comes first in the printout; the printable objects follow in the order of the model
  // collection.
  root.AddGroup(GetText(kTextNote))->AddItem("", "\n" + note_);
  for (const auto& entry : models_)
    if (auto* printable = dynamic_cast<PrintableIf*>(entry.item.get())) printable->PrintCfg(root, "");
}

void TesTool::PrintConfiguration() {
  PrintCfgMgr mgr;
  // The manager is initialised before its root group is fetched, and the groups are filled before
  // printing.
  mgr.Init(0);
  FillPrintout(*mgr.GetRootGroup());
  mgr.PrintCfg();
}

// ---- the real-time chart

void TesTool::OpenRealTimeChart() {
  if (!JobController().Connect(AccessMgr::kLevelNone, 0)) return;
  std::unique_ptr<RealTimeChartIf> chart = commands_.NewChart ? commands_.NewChart() : nullptr;
  if (!chart) return;
  // Decimals and scales are set before the chart opens, so it starts with them.
  chart->SetNoOfDecimals(noOfDecimals_);
  chart->SetLeftScale(-5.0, 40.0);
  chart->SetRightScale(-5.0, 105.0);
  chart->OpenChart();
  // The chart window lives on as the chart manager's; the wrapper goes.
}

// Items must be added in display order, each parent before its children: level 0 is the root, 1
// the controllers and the inputs and outputs, 2 their folders and the controller set's signals, 3
// the single signals.
void TesTool::BuildSignalTree(SignalTreeIf& tree) {
  SignalModelIf& model = commands_.signalModel ? *commands_.signalModel : standInSignals();
  auto folder = [&](int text, int16_t level) { tree.AddItem(GetText(text), kTreeImage, level, kFolder, nullptr); };
  auto signal = [&](const std::string& text, int16_t level, std::shared_ptr<ModelObject> object) {
    tree.AddItem(text, kTreeImage, level, kSignal, std::move(object));
  };

  folder(kTextSignals, 0);
  folder(kTextControllers, 1);
  for (const std::shared_ptr<TesVar>& m : model.GetControllerSetMetrics())
    if (applicable(m)) signal(m->GetLabel(), 2, m);
  for (const std::shared_ptr<TesParam>& p : model.GetControllerSetParams())
    if (applicable(p)) signal(p->GetLabel(0), 2, p);
  for (const SignalModelIf::Controller& c : model.GetControllers()) {
    if (!applicable(c.object)) continue;
    // A controller's folder carries its object, unlike the folders made by the helper above. A
    // controller that is not applicable is skipped with everything below it.
    tree.AddItem(c.label, kTreeImage, 2, kFolder, c.object);
    for (const std::shared_ptr<TesVar>& m : c.metrics)
      if (applicable(m)) signal(m->GetLabel(), 3, m);
    for (const std::shared_ptr<TesParam>& p : c.userParams)
      if (applicable(p)) signal(p->GetLabel(0), 3, p);
  }

  folder(kTextIo, 1);
  struct Group {
    IoKind kind;
    int text;
    bool always;
  };
  const Group groups[] = {{IoKind::Ai, kTextAi, true}, {IoKind::Di, kTextDi, true}, {IoKind::Ui, kTextUi, false},
                          {IoKind::Ao, kTextAo, true}, {IoKind::Do, kTextDo, true}, {IoKind::Uo, kTextUo, false}};
  for (const Group& g : groups) {
    const std::vector<std::shared_ptr<TesParam>> io = model.GetIo(g.kind);
    // The universal inputs and outputs have their folder only on models that have them.
    if (!g.always && io.empty()) continue;
    folder(g.text, 2);
    for (size_t i = 0; i < io.size(); ++i) {
      const int value = ioValue(*io[i]);
      // Zero or less means no signal to show. The number in the key still counts skipped places:
      // if the first of three digital inputs is unused, the third remains "3DI".
      if (value <= 0) continue;
      const std::string n = std::to_string(i + 1);
      std::shared_ptr<TesVar> metric;
      switch (g.kind) {
        // The configured value counts from one and the metrics from zero, so a value of 5 picks
        // metric 4.
        case IoKind::Ai: metric = model.GetMetric(value - 1); break;
        case IoKind::Di: metric = model.GetIoMetric(n + "DI"); break;
        // A universal input set to 1 is read as digital, the second one as "2UDI"; from 2 upwards
        // the value picks a metric as for analogue inputs.
        case IoKind::Ui: metric = value > 1 ? model.GetMetric(value - 1) : model.GetIoMetric(n + "UDI"); break;
        case IoKind::Ao: metric = model.GetIoMetric(n + "AO"); break;
        case IoKind::Do: metric = model.GetIoMetric(n + "DO"); break;
        // Values 1 and 2 use the digital key, 3 and above the analogue one: the second universal
        // output gives "2DO" or "2UAO".
        case IoKind::Uo: metric = model.GetIoMetric(n + (value > 2 ? "UAO" : "DO")); break;
      }
      signal(io[i]->GetLabel(0) + " - " + io[i]->GetValAsStr(1), 3, metric);
    }
  }
}

// ---- note and options

void TesTool::EditNote() {
  CommandDialogsIf& dialogs = commandDialogs();
  // The dialog edits a copy, so a cancel leaves the note and the document's modified state as they
  // were.
  std::string text = note_;
  if (!dialogs.ShowEdit(GetText(kTextNote), text)) return;
  note_ = text;
  JobView().SetModified();
}

void TesTool::ShowOptions() {
  CommandDialogsIf& dialogs = commandDialogs();
  OptionValues values;
  values.logOnTimeout = AccessMgr::GetLogOnTimeout();
  values.noOfDecimals = noOfDecimals_;
  values.lockCfg = lockCfg_;
  values.autoRefresh = autoRefresh_;
  values.autoRefreshPeriod = autoRefreshPeriod_;
  if (!dialogs.ShowOptions(values)) return;
  AccessMgr::SetLogOnTimeout(values.logOnTimeout);
  // The setters also write the profile file, and they refuse negative decimals and a period below
  // 1, which then keep their old values. The views are updated last, when the new options are in
  // place.
  SetNoOfDecimals(values.noOfDecimals);
  SetLockCfg(values.lockCfg);
  SetAutoRefresh(values.autoRefresh);
  SetAutoRefreshPeriod(values.autoRefreshPeriod);
  if (views_) views_->UpdateView(kUpdateOptions);
}

// ---- manuals and about

std::string TesTool::GetManualFolder() {
  // Only these two spellings select Swedish; other language codes get the English folder.
  const bool swedish = language_ == "Sve" || language_ == "SVE";
  return GetDocumentationFolder() + (swedish ? "\\Svenska\\" : "\\English\\");
}

namespace {

void openManual(TesTool& tool, const char* swedish, const char* english) {
  const std::string folder = tool.GetManualFolder();
  // The file name is chosen by the folder found, so the language of the two cannot differ.
  const std::string path = folder + (folder.find("\\Svenska\\") != std::string::npos ? swedish : english);
  intptr_t result = 0;
  uint32_t error = 0;
  VEKfileStartApplication(path.c_str(), "", "", &result, kShowNormal, &error, nullptr);
}

}  // namespace

void TesTool::ShowToolManual() { openManual(*this, "Halda_tool_Manual_se.pdf", "Halda_tool_Manual_en.pdf"); }
void TesTool::ShowKolbyManual() { openManual(*this, "Halda_Kolby_Manual_se.pdf", "Halda_Kolby_Manual_en.pdf"); }
void TesTool::ShowVanterManual() { openManual(*this, "Halda_Vanter_Manual_se.pdf", "Halda_Vanter_Manual_en.pdf"); }
void TesTool::ShowKTBManual() { openManual(*this, "KTB_Manual_Se.pdf", "KTB_Manual_en.pdf"); }

void TesTool::ShowAbout() {
  CommandDialogsIf& dialogs = commandDialogs();
  dialogs.OpenAsAbout();
}

// ---- the timer

void TesTool::OnTimer() {
  // Access has its own timing and gets each tick, connected or not.
  AccessMgr::OnTimer();
  if (JobController().IsConnected() && autoRefresh_) {
    // With a period of 10, ten ticks raise the counter from 0 to 10 and the next one refreshes.
    if (autoRefreshCounter_ < autoRefreshPeriod_) {
      ++autoRefreshCounter_;
      return;
    }
    if (views_) views_->DoViewCmd(kCmdRefresh);
  }
  // Reached after a refresh and also while disconnected or with refreshing off, so a new
  // connection starts with a full wait.
  autoRefreshCounter_ = 0;
}

}  // namespace vek::halda
