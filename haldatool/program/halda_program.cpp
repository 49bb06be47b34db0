// HaldaTool as a program: the services of the start-up, the shared editor and the main window.
#include "haldaprogram/halda_program.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>
#include <functional>
#include <map>

#include "channeltool/channel_window.h"
#include "haldacatalogue/model_parts.h"
#include "haldachart/real_time_chart.h"
#include "haldachart/tes_rtc.h"
#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/tcp_port.h"
#include "haldacomm/vekapt_sub.h"
#include "haldacore/ver_mgr.h"
#include "haldamodel/holiday_plan_dlg.h"
#include "haldamodel/io_set.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/tes_var.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/program_dialogs.h"
#include "haldaui/com_dialogs.h"
#include "haldaui/confirm_dialogs.h"
#include "haldaui/form_about.h"
#include "haldaui/logon_dialogs.h"
#include "haldaui/option_dialogs.h"
#include "haldaui/qt_text.h"
#include "haldaui/read_mod_conf_form.h"
#include "haldaui/read_mod_conf_tool.h"
#include "haldaui/tes_tool_view.h"
#include "toolcommon/editor.h"
#include "toolcommon/editor_qt.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace ed = toolcommon::editor;

namespace {

/// The holiday dialog of the holiday category over the main window.
class WindowHolidayDlg : public HolidayPlanDlgIf {
 public:
  explicit WindowHolidayDlg(QWidget* owner) : owner_(owner), dlg_(owner) {}
  void Init(const std::string& title, DateSerial startDate, DateSerial endDate) override {
    dlg_.Init(title, toDate(startDate), toDate(endDate));
  }
  bool ShowDlg() override { return dlg_.ShowDlg(owner_); }
  DateSerial StartDate() const override { return toSerial(dlg_.StartDate); }
  DateSerial EndDate() const override { return toSerial(dlg_.EndDate); }

 private:
  static QDate epoch() { return QDate(1899, 12, 30); }
  static QDate toDate(DateSerial d) { return epoch().addDays(qint64(d.days)); }
  static DateSerial toSerial(QDate d) { return DateSerial{double(epoch().daysTo(d))}; }
  QWidget* owner_;
  HolidayPlanDlg dlg_;
};

/// A chart of the chart manager, opened with the main window as its client and no owner window.
class WindowChart : public RealTimeChartIf {
 public:
  WindowChart(chart::FormRealTimeChart& rtc, chart::RTCClient& client) : rtc_(rtc), client_(client) {}
  void SetNoOfDecimals(int16_t decimals) override { rtc_.NoOfDecimals = decimals; }
  void SetLeftScale(double lowest, double highest) override { rtc_.SetLeftScale(lowest, highest); }
  void SetRightScale(double lowest, double highest) override { rtc_.SetRightScale(lowest, highest); }
  void OpenChart() override { rtc_.OpenChart(&client_, nullptr); }

 private:
  chart::FormRealTimeChart& rtc_;
  chart::RTCClient& client_;
};

/// The items of `TesTool.BuildSignalTree` in order, with the item each one goes under.
class SignalTreeItems : public SignalTreeIf {
 public:
  void AddItem(const std::string& text, int16_t, int16_t level, const std::string& kind,
               std::shared_ptr<ModelObject> object) override {
    chart::SignalNode node;
    node.text = text;
    if (kind == "SIGNAL") {
      if (const auto var = std::dynamic_pointer_cast<TesVar>(object)) {
        node.kind = chart::SignalNode::Kind::Variable;
        node.name = var->GetName();
        node.unit = var->GetUnit();
      } else if (const auto param = std::dynamic_pointer_cast<TesParam>(object)) {
        node.kind = chart::SignalNode::Kind::Parameter;
        node.name = param->GetName();
        node.unit = param->GetUnit();
      }
    } else if (object) {
      node.kind = chart::SignalNode::Kind::Controller;
    }
    const auto above = lastOfLevel_.find(int16_t(level - 1));
    items_.push_back({std::move(node), level > 0 && above != lastOfLevel_.end() ? above->second : -1});
    lastOfLevel_[level] = int(items_.size()) - 1;
  }

  /// The items as a tree.
  std::vector<chart::SignalNode> Tree() {
    std::vector<std::vector<size_t>> children(items_.size());
    std::vector<size_t> top;
    for (size_t i = 0; i < items_.size(); ++i)
      (items_[i].parent < 0 ? top : children[size_t(items_[i].parent)]).push_back(i);
    std::function<chart::SignalNode(size_t)> make = [&](size_t i) {
      chart::SignalNode node = std::move(items_[i].node);
      for (size_t child : children[i]) node.children.push_back(make(child));
      return node;
    };
    std::vector<chart::SignalNode> tree;
    for (size_t i : top) tree.push_back(make(i));
    return tree;
  }

 private:
  struct Item {
    chart::SignalNode node;
    int parent;
  };
  std::vector<Item> items_;
  std::map<int16_t, int> lastOfLevel_;
};

}  // namespace

std::vector<chart::SignalNode> ProgramSignalTree::BuildSignalTree() {
  SignalTreeItems items;
  tool_.BuildSignalTree(items);
  return items.Tree();
}

std::string ProgramSignalTree::GetText(int number) { return qs(tool_.GetText(number)).toStdString(); }

HaldaProgram::HaldaProgram(std::string commandLine) : commandLine_(std::move(commandLine)) {
  SetModelServices({&tool_, nullptr, &ModProj::Resolver(), &functions_});
  access_ = NewToolModelAccess(tool_);
  SetModelAccess(access_.get());
  defaults_ = std::make_unique<PackageDefaults>(&ModProj::Packages());
  chrome_ = std::make_unique<TesToolView>(tool_);
  tool_.SetViews(chrome_.get());
  jobView_ = std::make_unique<ProgramJobView>(*chrome_, [this]() -> QWidget* { return window_.get(); });
  SetJobServices(jobView_.get(), &jobs_);

  TablesHost host;
  host.GetCfgVersion = [] {
    const VersionRecord& v = VerMgr::GetVersion();
    return CfgVersion{v.major, v.minor, v.branch, v.number};
  };
  host.SetCfgVersion = [](const CfgVersion& v) { VerMgr::SetConfigVersion({v.major, v.minor, v.branch, v.number}); };
  host.GetModuleLibrary = [] { return ModProj::GetModuleLibrary(); };
  host.defaults = defaults_.get();
  host.parts = &ModelClasses();
  host.EnableMenuItem = [this](const std::string& m, const std::string& i, bool f) {
    chrome_->EnableMenuItem(m, i, f);
  };
  host.ShowMenuItem = [this](const std::string& m, const std::string& i, bool f) { chrome_->ShowMenuItem(m, i, f); };
  host.IsVEKMode = [this] { return tool_.GetModuleMode(); };
  host.SetTabVisible = [this](int tab, bool visible) {
    if (QTabWidget* tabs = chrome_->TabStrip()) tabs->setTabVisible(tab, visible);
  };
  tables_ = std::make_unique<HalTables>(std::move(host));
  signals_ = std::make_unique<ToolSignalModel>(tool_, *tables_);
  signalTree_ = std::make_unique<ProgramSignalTree>(tool_);
  chart::SetSignalTreeSource(signalTree_.get());

  SetCommHost(this);
  ModProj::SetCore(this);
  InstallComSettingsDialog();
  // The communication dialog's serial search is the tool's FIND_MODULES.
  FormComSettings::SearchModules = [this] { tool_.SearchModules(); };
  DocumentServices documents;
  documents.CloseAllCharts = [] { chart::TesRTCMgr::CloseAllCharts(); };
  documents.OpenProject = [](const std::string& path, int16_t pla, int16_t ela) { ModProj::Open(path, pla, ela); };
  documents.CloseProject = [] { ModProj::Close(); };
  documents.Disconnect = [] { CommMgr::Disconnect(); };
  documents.ReadTcpCfg = [](const std::string&, VEKINTPHANDLE document) { ComSub::ReadTcpCfg(document); };
  documents.SaveTcpCfg = [](VEKINTPHANDLE document) { ComSub::SaveTcpCfg(document); };
  tool_.SetDocumentServices(std::move(documents));
  SetHolidayPlanDlgMaker(
      [this]() -> std::unique_ptr<HolidayPlanDlgIf> { return std::make_unique<WindowHolidayDlg>(window_.get()); });

  ToolSubHooks hooks;
  hooks.LoadToolSettings = [this](TesTool& tool) { loadToolSettings(tool); };
  hooks.InitViews = [this] { chrome_->InitViews(); };
  hooks.EnterDocumentsFolder = [] {};
  // A controller whose program is older than the document's: adapt the document or reload the
  // controller with a newer program.
  hooks.ShowModuleOlder = [this](int16_t major, int16_t minor, bool& downgrade) {
    FormModuleOlder form(tool_.GetCurrentModel(), window_.get());
    form.ModMajor = major;
    form.ModMinor = minor;
    if (!form.ShowDlg(window_.get())) return false;
    downgrade = form.DowngradeConfigFlg;
    return true;
  };
  hooks.LoadModuleProgram = [this] { tool_.ReloadModule(); };
  cui_ = std::make_unique<HaldaCuiTool>(tool_, commandLine_, std::move(hooks));

  window_ = std::make_unique<FormMain>(*this);
  ed::BoundControls controls;
  controls.mainForm = window_.get();
  controls.statusLine = window_->findChild<QAction*>(QStringLiteral("CtrlStatusLine"));
  controls.readOnlyMenu = window_->Item("FILE", "READ_ONLY");
  controls.printMenu = window_->Item("FILE", "PRINT");
  view_ = std::make_unique<HaldaEditorView>(controls);
  editor_ = std::make_unique<ed::Editor>(*cui_, *view_);
  view_->attach(editor_.get());
  editor_->ExitRequest = [this] {
    exitRequested_ = true;
    if (ExitRequest) ExitRequest();
  };
  editor_->EditorRevision = u"VEKcui, Revision 1.4-1-03, 2006-12-20";
  // The document is the whole configuration: the editor's object list has nothing to delete.
  editor_->FixedObjects = 1;

  CommandServices services;
  services.dialogs = this;
  services.module = &module_;
  services.signalModel = signals_.get();
  services.NewChart = [this]() -> std::unique_ptr<RealTimeChartIf> {
    chart::FormRealTimeChart* rtc = chart::TesRTCMgr::NewChart();
    if (!rtc) return nullptr;
    return std::make_unique<WindowChart>(*rtc, *window_);
  };
  services.CloseSequence = [this] { editor_->CloseConfiguration(); };
  services.mainWindow = window_.get();
  tool_.SetCommandServices(std::move(services));
  AccessMgr::SetDialogs(this);

  StartProgram = [](const std::u16string& program, const std::u16string& arguments) {
    return toolcommon::GenSub1::StartApplication(program, arguments);
  };

  ReadModConfEditor readModConfEditor;
  readModConfEditor.ReadOnly = [this] { return editor_->ReadOnly; };
  readModConfEditor.SetEditEnabled = [this](bool enabled) { setEditEnabled(enabled); };
  readModConfEditor.SetModified = [this] { SetModified(); };
  readModConfEditor.GetText = [this](int number) { return toolcommon::toAnsi(editor_->GetText(number)); };
  readModConf_ = std::make_unique<ReadModConfTool>(cui_->Sub(), std::move(readModConfEditor));
  jobs_.SetReadModConf(readModConf_.get(), [this]() -> QWidget* { return window_.get(); });
  categories_ = std::make_unique<ProgramCategoryHost>(tool_, [this]() -> QWidget* { return window_.get(); });
  SetCategoryHost(categories_.get());
}

HaldaProgram::~HaldaProgram() {
  AccessMgr::SetDialogs(nullptr);
  // The dialog's window is a child of the main window.
  jobs_.SetReadModConf(nullptr, {});
  // The views go before their pages (the alarm view is a child of its page).
  for (int slot = 0; slot < TesToolView::kSlots; ++slot) chrome_->SetView(slot, nullptr);
  window_.reset();
  chart::SetSignalTreeSource(nullptr);
  editor_.reset();
  view_.reset();
  SetHolidayPlanDlgMaker(nullptr);
  SetCategoryHost(nullptr);
  SetJobServices(nullptr, nullptr);
  ModProj::Close();
  ModProj::SetCore(nullptr);
  SetCommHost(nullptr);
  ComSub::SetComSettingsOpener(nullptr);
  tool_.SetViews(nullptr);
  SetModelAccess(nullptr);
  SetModelServices({});
}

void HaldaProgram::loadToolSettings(TesTool& tool) {
  ToolHooks hooks;
  hooks.InitLatestVersion = [] { VerMgr::InitLatestVersion(); };
  hooks.InitWorkFolder = [](const std::string& name) { VEKaptSub::InitWorkFolder(name); };
  hooks.CreateModule = [] { return CreateModuleObject(); };
  tool.LoadToolSettings(*tables_, hooks);
}

bool ProgramModule::GetTesSw(int16_t& tesSw, uint32_t inFlags) { return TheModule().GetTesSw(tesSw, inFlags); }

bool ProgramModule::GetTesVer(VersionRecord& v) { return TheModule().GetTesVer(v.major, v.minor, v.branch, v.number); }

bool ProgramModule::Poll() { return TheModule().Poll(); }

bool ProgramModule::SetDateTime(const std::tm& curDate, const std::tm& curTime) {
  return TheModule().SetDateTime(curDate, curTime);
}

int16_t ProgramModule::GetPla() { return TheModule().GetPla(); }

int16_t ProgramModule::GetEla() { return TheModule().GetEla(); }

bool ProgramModule::ChangeModuleAddr(int32_t curPla, int32_t curEla, int32_t newPla, int32_t newEla) {
  return TheModule().ChangeModuleAddr(curPla, curEla, newPla, newEla);
}

int16_t ProgramModule::GetCommPath() { return ComSub::ComKind; }

int16_t ProgramModule::GetReqTesSw() { return CommMgr::SoftwareId; }

void ProgramModule::ClearConnectedModel() { CommMgr::ConnectedModel = 0; }

std::string ProgramModule::GetModuleDir() {
  std::string dir = ModProj::GetModuleDir();
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

bool ProgramModule::StartModule(const std::string& moduleFolder, bool setClock) {
  return VEKaptSub::StartModule(moduleFolder, setClock);
}

void ProgramModule::LoadModule(const std::string& moduleFolder, const std::string& loadFile, bool cleanLoad) {
  VEKaptSub::LoadModule(moduleFolder, loadFile, cleanLoad);
}

void ProgramModule::RenewFinder() {
  ComSub::ReleaseFinder();
  ComSub::CreateFinder();
}

bool ProgramCategoryHost::SetAddress(int16_t pla, int16_t ela) { return ModProj::SetAddress(pla, ela); }

void ProgramCategoryHost::Disconnect() { CommMgr::Disconnect(); }

void ProgramCategoryHost::ShowComSettings() { ComSub::ShowComSettings(CommMgr::SoftwareId); }

void ProgramCategoryHost::SetupRunDigObjs() {
  if (auto* tables = dynamic_cast<HalTables*>(tool_.Tables())) tables->SetupRunDigObjs(tool_);
}

bool ProgramCategoryHost::SelectPicture(std::string& path) {
  FormSelPic form(path, owner_ ? owner_() : nullptr);
  if (RunDialog(form) != QDialog::Accepted) return false;
  path = form.PicPath();
  return true;
}

std::shared_ptr<IoSet> ProgramCategoryHost::GetIoSet() { return std::dynamic_pointer_cast<IoSet>(tool_.GetIoSet()); }

void ProgramJobView::SetBusy(bool busy) { chrome_.SetBusy(busy); }
void ProgramJobView::StartProgress(const std::string& text, int32_t count) { chrome_.StartProgress(text, count); }
void ProgramJobView::StepProgress() { chrome_.StepProgress(); }
void ProgramJobView::EndProgress() { chrome_.EndProgress(); }
void ProgramJobView::UpdateView(int16_t code, const std::vector<std::string>& args) { chrome_.UpdateView(code, args); }
void ProgramJobView::EnableMenuItem(const std::string& menu, const std::string& item, bool enabled) {
  chrome_.EnableMenuItem(menu, item, enabled);
}
void ProgramJobView::SetModified() { chrome_.SetModified(); }

bool ProgramJobView::ShowLoadConfig(SynchCfgMgr& mgr) {
  FormLoadConfig form(owner_());
  form.Init(mgr);
  return RunDialog(form) == QDialog::Accepted;
}

bool ProgramJobView::ShowClearConfig(SynchCfgMgr& mgr) {
  FormClearConfig form(owner_());
  form.Init(mgr);
  return RunDialog(form) == QDialog::Accepted;
}

ProgramJobController::ProgramJobController(TesTool& tool) : tool_(tool) {}

ProgramJobController::~ProgramJobController() = default;

void ProgramJobController::SetReadModConf(ReadModConfTool* host, std::function<QWidget*()> owner) {
  form_.reset();
  sub_.reset();
  host_ = host;
  owner_ = std::move(owner);
  if (!host) return;
  sub_ = std::make_unique<ReadModConfSub>(*host, LibraryReadModConfLine());
  host->Attach(sub_.get());
}

void ProgramJobController::ClearParams() {
  if (sub_) sub_->ClearParams();
}

void ProgramJobController::AddParam(int16_t id, int16_t rights, const std::string& label, const std::string& value,
                                    const std::string& display, const std::string&, const std::string& varName,
                                    int32_t flags) {
  if (sub_) sub_->AddParam(id, rights, label, value, display, {}, varName, int16_t(flags));
}

void ProgramJobController::ShowDlg(const std::string& projectDir) {
  if (!sub_ || sub_->DialogOpen) return;
  sub_->Port = ComSub::VEKcomPort;
  QWidget* owner = owner_ ? owner_() : nullptr;
  form_ = std::make_unique<FormReadModConf>(*sub_, *host_, owner);
  toolcommon::GenSub1::PlaceForm(owner, form_.get(), false);
  sub_->ShowDlg(projectDir, form_.get());
}

void ProgramJobController::WaitClosed() {
  while (sub_ && sub_->DialogOpen) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  form_.reset();
}

void ProgramJobController::SetVersionLabels() {
  if (DefinitionTables* tables = tool_.Tables()) tables->ApplyVersionLabels(tool_);
}

bool ProgramJobController::Connect(int16_t rights, int32_t flags) { return CommMgr::Connect(rights, uint32_t(flags)); }

bool ProgramJobController::IsConnected() { return CommMgr::IsConnected(); }

bool ProgramJobController::WriteParam(TesParam& param) { return TheModule().WriteParam(param); }

bool ProgramJobController::ReadVarByName(const std::string& name, Variant& value) {
  return TheModule().ReadVarByName(name, value, 0);
}

bool ProgramJobController::WriteVarByName(const std::string& name, const Variant& value) {
  return TheModule().WriteVarByName(name, value, 0);
}

std::string ProgramJobController::GetModuleName() { return ModProj::GetModuleName(); }

std::string ProgramJobController::GetProjectDir() { return ModProj::GetProjectDir(); }

bool HaldaProgram::StartUp() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  editor_->FormLoad();
  if (!exitRequested_) editor_->StartUp();
  QApplication::restoreOverrideCursor();
  return !exitRequested_;
}

bool HaldaProgram::QueryUnload() { return editor_->QueryUnload(); }

void HaldaProgram::Shutdown(bool loading) {
  editor_->Shutdown();
  if (loading) {
    exitRequested_ = true;
    if (ExitRequest) ExitRequest();
  }
}

TesParam* HaldaProgram::GetParam(int number) {
  if (number < 0 || number >= TesTool::kParamCount) return nullptr;
  return tool_.GetParam(number).get();
}

void HaldaProgram::SetParamDefault(int number, int16_t value) {
  if (const std::shared_ptr<TesParam> p = tool_.GetParam(number)) p->DefValue = Variant(value);
}

void HaldaProgram::UpdateView(int hint) { chrome_->UpdateView(int16_t(hint)); }

void HaldaProgram::SetModified() { editor_->Modified = true; }

void HaldaProgram::setEditEnabled(bool enabled) {
  // While Read Module Configuration is open the document is read-only and the window's menus,
  // toolbar and pages take no clicks.
  editor_->ReadOnly = !enabled;
  window_->SmartMenu()->setEnabled(enabled);
  window_->SmartToolBar()->setEnabled(enabled);
  window_->SSTab1()->setEnabled(enabled);
  if (enabled) window_->show();
}

void HaldaProgram::EnableMainWindow(bool enabled) { window_->setEnabled(enabled); }

bool HaldaProgram::ShowSelModel(EnumIf& modelEnum, std::string& selModel) {
  FormSelModel form(modelEnum, selModel, window_.get());
  if (RunDialog(form) != QDialog::Accepted) return false;
  selModel = form.SelModel();
  return true;
}

bool HaldaProgram::ShowEdit(const std::string& caption, std::string& text) {
  FormEdit form(caption, text, window_.get());
  if (RunDialog(form) != QDialog::Accepted) return false;
  text = form.Text();
  return true;
}

void HaldaProgram::ShowSearchModules(int16_t reqTesSw) {
  FormSearchModules form(window_.get());
  form.ReqTesSw = reqTesSw;
  form.ShowDlg(window_.get());
}

bool HaldaProgram::ShowSetModuleDateTime() {
  FormSetModuleDateTime form(window_.get());
  return RunDialog(form) == QDialog::Accepted;
}

bool HaldaProgram::ShowReloadModule(bool& synchBefore, bool& loadAfter) {
  FormReloadModule form(window_.get());
  if (RunDialog(form) != QDialog::Accepted) return false;
  synchBefore = form.SynchBeforeFlg();
  loadAfter = form.LoadAfterFlg();
  return true;
}

bool HaldaProgram::ShowOptions(OptionValues& values) {
  FormOptions form(window_.get());
  form.LogOnTimeout = values.logOnTimeout;
  form.NoOfDecimals = values.noOfDecimals;
  form.LockCfg = values.lockCfg ? 1 : 0;
  form.AutoRefresh = values.autoRefresh ? 1 : 0;
  form.AutoRefreshPeriod = values.autoRefreshPeriod;
  if (!form.ShowDlg(window_.get())) return false;
  values.logOnTimeout = form.LogOnTimeout;
  values.noOfDecimals = form.NoOfDecimals;
  values.lockCfg = form.LockCfg != 0;
  values.autoRefresh = form.AutoRefresh != 0;
  values.autoRefreshPeriod = form.AutoRefreshPeriod;
  return true;
}

bool HaldaProgram::ShowChangeAddr(int16_t& curPla, int16_t& curEla, int16_t& newPla, int16_t& newEla) {
  FormChangeAddr form(window_.get());
  form.CurPla = curPla;
  form.CurEla = curEla;
  if (!form.ShowDlg(window_.get())) return false;
  curPla = form.CurPla;
  curEla = form.CurEla;
  newPla = form.NewPla;
  newEla = form.NewEla;
  return true;
}

void HaldaProgram::OpenAsAbout() {
  FormAboutVTool about;
  about.AppTitle = toolcommon::toAnsi(editor_->ToolTitle);
  about.OpenAsAbout(window_.get());
}

bool HaldaProgram::ShowLogOn(int32_t& rights, std::string& psw) {
  FormLogOn form(window_.get());
  form.Rights = rights;
  const bool ok = form.ShowDlg(window_.get());
  rights = form.Rights;
  // The typed text moves out of the dialog; no copy stays behind.
  psw.swap(form.Psw);
  return ok;
}

bool HaldaProgram::ShowChangePsw(int32_t rights, std::string& oldPsw, std::string& newPsw) {
  FormChangePsw form(window_.get());
  form.Rights = rights;
  const bool ok = form.ShowDlg(window_.get());
  oldPsw.swap(form.OldPsw);
  newPsw.swap(form.NewPsw);
  return ok;
}

}  // namespace vek::halda
