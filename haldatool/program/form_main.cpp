// HaldaTool's main window.
#include "haldaprogram/form_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdlib>

#include "channeltool/channel_window.h"
#include "haldachart/tes_rtc.h"
#include "haldacomm/com_sub.h"
#include "haldacomm/module.h"
#include "haldacomm/tcp_port.h"
#include "haldacore/access_mgr.h"
#include "haldamodel/alarms.h"
#include "haldaprogram/halda_program.h"
#include "haldaui/alarm_items.h"
#include "haldaui/alarm_view.h"
#include "haldaui/config_views.h"
#include "haldaui/controller_view.h"
#include "haldaui/model_adapters.h"
#include "haldaui/page_routing.h"
#include "haldaui/qt_text.h"
#include "haldaui/system_views.h"
#include "haldaui/tes_tool_view.h"
#include "haldaui/view_settings.h"
#include "toolcommon/editor.h"
#include "vekglib/loops.h"

namespace vek::halda {

// The one table behind the drop-down menus and the context menu: buildMenus adds the entries in
// this order and Dispatch acts on their keys. An empty key is a separator; the last two fields
// make an item checkable and start it disabled. "RTC" stands under two menus, so a key identifies
// an item only together with its menu.
const std::vector<MenuItemDef>& MenuItems() {
  static const std::vector<MenuItemDef> items{
      {"FILE", "NEW", "&New", "Ctrl+N"},
      {"FILE", "OPEN", "&Open...", "Ctrl+O"},
      {"FILE", "SAVE", "&Save", "Ctrl+S"},
      {"FILE", "SAVE_AS", "Save &As...", ""},
      {"FILE", "READ_ONLY", "&Read Only", "", true},
      {"FILE", "", "", ""},
      {"FILE", "PRINT", "&Print...", "Ctrl+P"},
      {"FILE", "", "", ""},
      {"FILE", "EXIT", "E&xit", "Alt+F4"},
      {"EDIT", "DELETE", "&Delete", "Del", false, true},
      {"VIEW", "REFRESH", "&Refresh", "F5"},
      {"TOOLS", "LOAD_ALL_PARAM", "&Load all parameters...", ""},
      {"TOOLS", "SYNCH_ALL_PARAM", "&Synchronize all parameters...", ""},
      {"TOOLS", "SET_DEF_VAL", "Reset all parameters to &default values...", ""},
      {"TOOLS", "", "", ""},
      {"TOOLS", "FIND_MODULES", "Search For Modules...", ""},
      {"TOOLS", "SET_MOD_DATE_TIME", "Set module date and time...", ""},
      {"TOOLS", "CHANGE_ADDR", "&Change Module Address...", ""},
      {"TOOLS", "RELOAD_MODULE", "Reload Module with language variant 1...", ""},
      {"TOOLS", "", "", ""},
      {"TOOLS", "LOG_ON", "Log On...", ""},
      {"TOOLS", "LOG_OFF", "Log Off...", "", false, true},
      {"TOOLS", "CHANGE_PSW", "Change Password...", "", false, true},
      {"TOOLS", "", "", ""},
      {"TOOLS", "RTC", "Real time chart...", ""},
      {"TOOLS", "NOTE", "Make a note...", ""},
      {"TOOLS", "", "", ""},
      {"TOOLS", "OPTIONS", "&Options...", ""},
      {"TOOLS", "COM_SETTINGS", "Communication settings...", ""},
      {"HELP", "HELP", "&Halda Tool Manual...", "F1"},
      {"HELP", "KOLBY", "Halda Kolby Manual", ""},
      {"HELP", "VANTER", "Halda Vanter Manual", ""},
      {"HELP", "KTB", "KTB Manual", ""},
      {"HELP", "", "", ""},
      {"HELP", "ABOUT", "&About...", ""},
      {"HELP", "REVISIONS", "&Revisions...", ""},
      {"CTXMENU_DEF", "CTX_LOAD_CONFIG", "&Load parameters...", ""},
      {"CTXMENU_DEF", "CTX_SYNCH", "&Synchronize parameters...", ""},
      {"CTXMENU_DEF", "CTX_SET_DEF", "Reset parameters to &default values...", ""},
      {"CTXMENU_DEF", "SEP", "", ""},
      {"CTXMENU_DEF", "RTC", "Real time chart...", ""},
  };
  return items;
}

// Tries the other tabs one by one in the direction of `step`, wrapping at the ends, and returns
// `current` when none is usable. With fewer than two tabs the loop does not run, so a count of 0
// never reaches the remainder.
int NextUsableTab(int current, int step, int count, const std::function<bool(int)>& usable) {
  for (int i = 1; i < count; ++i) {
    // The second remainder brings negative results back into range: from tab 0 with step -1 and 8
    // tabs, -1 becomes 7.
    const int tab = ((current + step * i) % count + count) % count;
    // Without a test function the next tab is taken as it is.
    if (!usable || usable(tab)) return tab;
  }
  return current;
}

namespace {

// The keys are those of the menu items, so a button and its menu entry end in the same branch of
// Dispatch.
struct ToolItemDef {
  const char* key;  ///< empty: a separator
  const char* tip;
};

const ToolItemDef kToolItems[] = {
    {"NEW", "New (Ctrl+N)"},
    {"OPEN", "Open (Ctrl+O)"},
    {"SAVE", "Save (Ctrl+S)"},
    {"", ""},
    {"PRINT", "Print (Ctrl+P)"},
    {"", ""},
    {"DELETE", "Delete (Del)"},
    {"", ""},
    {"REFRESH", "Refresh (F5)"},
    {"", ""},
    {"LOAD_ALL_PARAM", "Load all parameters"},
    {"SYNCH_ALL_PARAM", "Synchronize all parameters"},
    {"", ""},
    {"RTC", "Real time chart"},
    {"NOTE", "Note"},
    {"COM_SETTINGS", "Communication settings"},
};

/// The toolbar's pictures: the desktop style's own for the common commands.
QIcon toolIcon(const std::string& key) {
  static const std::pair<const char*, QStyle::StandardPixmap> kIcons[] = {
      {"NEW", QStyle::SP_FileIcon},
      {"OPEN", QStyle::SP_DialogOpenButton},
      {"SAVE", QStyle::SP_DialogSaveButton},
      {"PRINT", QStyle::SP_FileDialogDetailedView},
      {"DELETE", QStyle::SP_TrashIcon},
      {"REFRESH", QStyle::SP_BrowserReload},
      {"LOAD_ALL_PARAM", QStyle::SP_ArrowDown},
      {"SYNCH_ALL_PARAM", QStyle::SP_ArrowUp},
      {"RTC", QStyle::SP_MediaPlay},
      {"NOTE", QStyle::SP_FileDialogInfoView},
      {"COM_SETTINGS", QStyle::SP_DriveNetIcon},
  };
  for (const auto& [name, pixmap] : kIcons)
    if (key == name) return QApplication::style()->standardIcon(pixmap);
  // A key without a picture gets an empty icon, so a new button still works before it has one.
  return {};
}

// Key and caption, from left to right. Each menu named in MenuItems needs an entry here, the
// context menu apart, because buildMenus finds the drop-down by this key.
const char* const kTopMenus[][2] = {
    {"FILE", "&File"}, {"EDIT", "&Edit"}, {"VIEW", "&View"}, {"TOOLS", "&Tools"}, {"HELP", "&Help"}};

/// The alarm page's way to the tool: the model's alarm set, the chrome's refresh and jobs, the
/// tool's settings file.
class ProgramAlarmHost : public AlarmViewHost {
 public:
  // The host owns neither the chrome nor the tabs; both must outlive it.
  ProgramAlarmHost(TesToolView& chrome, QTabWidget* tabs) : chrome_(chrome), tabs_(tabs) {}
  std::vector<std::shared_ptr<AlarmGroupItem>> GetAlarmGrps() override { return ViewModel::AlarmGroupsOf(alarmSet()); }
  void RefreshAlarmSet(bool msgFlg) override {
    if (const auto set = alarmSet()) chrome_.Refresh(*set, msgFlg);
  }
  void RefreshAlarm(AlarmItem& alarm, bool msgFlg) override {
    // Rows reach the host through the view's interface; only those backed by a model alarm can be
    // refreshed, and others are passed over.
    if (auto* item = dynamic_cast<ViewModel::AlarmPoint*>(&alarm)) chrome_.Refresh(item->Model(), msgFlg);
  }
  void LoadAll(const AlarmRowObject& object) override {
    // The empty filter is handed on with the object; a row without a model object starts no job.
    if (SynchableIf* o = synchable(object)) chrome_.LoadAll(*o, {});
  }
  void SynchAll(const AlarmRowObject& object) override {
    if (SynchableIf* o = synchable(object)) chrome_.SynchAll(*o, {});
  }
  void SetDefaults(const AlarmRowObject& object) override {
    if (SynchableIf* o = synchable(object)) chrome_.SetDefaults(*o, {});
  }
  void SetModified() override { chrome_.SetModified(); }
  std::string GetSetting(const std::string& key, const std::string& def) override {
    return ViewSettings::Get("AlarmView", key, def);
  }
  void SetSetting(const std::string& key, const std::string& value) override {
    ViewSettings::Set("AlarmView", key, value);
  }
  void FocusTabStrip() override { tabs_->setFocus(); }
  QWidget* MainWindow() override { return chrome_.MainWindow(); }

 private:
  // The set is asked for on every call instead of being kept, so the host follows the tool when
  // its alarm set is replaced.
  std::shared_ptr<AlarmSet> alarmSet() { return std::dynamic_pointer_cast<AlarmSet>(chrome_.Tool().GetAlarmSet()); }
  // An alarm takes precedence over a group when the row carries both. The pointer leads into the
  // row's own model object and is not owned by the caller.
  static SynchableIf* synchable(const AlarmRowObject& object) {
    if (auto* alarm = dynamic_cast<ViewModel::AlarmPoint*>(object.alarm.get())) return &alarm->Model();
    if (auto* group = dynamic_cast<ViewModel::AlarmGroupOfPoints*>(object.group.get())) return &group->Model();
    return nullptr;
  }
  TesToolView& chrome_;
  QTabWidget* tabs_;
};

/// A placement key as a number; the default when it is missing or holds no number.
int placementKey(const char* key, int def) {
  const std::string text = TesTool::GetPrivateSetting(key, std::to_string(def));
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "640" is taken, while an empty text or "640px" gives the
  // default.
  if (text.empty() || end == text.c_str() || *end != '\0') return def;
  return int(value);
}

}  // namespace

// Builds the frame only: the eight pages stay empty and untitled until buildPages, run through the
// hook that Load installs, fills them.
FormMain::FormMain(HaldaProgram& program) : program_(program) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Halda Tool"));
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menu_ = new QMenuBar;
  menu_->setObjectName(QStringLiteral("SmartMenu"));
  setMenuBar(menu_);
  auto* top = new QHBoxLayout;
  toolBar_ = new QToolBar;
  toolBar_->setObjectName(QStringLiteral("SmartToolBar"));
  top->addWidget(toolBar_, 1);
  logo_ = new QLabel(QStringLiteral("Halda"));
  logo_->setObjectName(QStringLiteral("ImageLogoBox"));
  // The integer divisions give a box of 146 by 30 pixels.
  logo_->setFixedSize(2190 / 15, 450 / 15);
  top->addWidget(logo_);
  layout->addLayout(top);
  auto* line = new QFrame;
  line->setObjectName(QStringLiteral("Line1"));
  line->setFrameShape(QFrame::HLine);
  layout->addWidget(line);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("SSTab1"));
  layout->addWidget(tabs_, 1);
  setCentralWidget(central);
  // The timer is set up here but started at the end of Load, so the tool gets no ticks when
  // start-up fails.
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] { program_.Tool().OnTimer(); });
  // The library's timers (the charts' sampling) and the requests of other programs (bring the
  // window forward) reach the thread's help window: its queue is handed out from Qt's loop.
  auto* pump = new QTimer(this);
  connect(pump, &QTimer::timeout, this, [] { VEKlibDoMsgQueue(); });
  pump->start(50);

  TesToolView& chrome = program_.Chrome();
  // The chrome gets the strip and the window first, since the menus and status bar built below
  // register their parts with it.
  chrome.SetTabStrip(tabs_);
  chrome.SetMainWindow(this);
  // A page's position is also its view's slot: buildPages puts view t on page t, so the two must
  // keep the same order.
  for (int t = 0; t < 8; ++t) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Page%1").arg(t));
    tabs_->addTab(page, QString());
  }
  buildMenus();
  buildStatusBar();
  // Connected after the pages are added, because adding the first tab to an empty strip already
  // emits currentChanged.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
    // Nothing is left to do when the strip is empty (-1), while loading, or when the chrome
    // accepts the switch.
    if (tab < 0 || loading_ || program_.Chrome().SwitchView(tab)) return;
    // A refused switch puts the strip back on the current view's tab once this change is done.
    QTimer::singleShot(0, this, [this] {
      // The slot is read when the delayed call runs, not when the switch was refused, so a change
      // in between is respected.
      const int current = program_.Chrome().ActiveSlot();
      if (current >= tabs_->count()) return;
      // Setting the index emits currentChanged again, now with the slot that is already active.
      if (tabs_->tabBar()->currentIndex() != current) tabs_->setCurrentIndex(current);
      // Put back inside the change, the strip may already show the tab while its page does not.
      if (auto* pages = tabs_->findChild<QStackedWidget*>(); pages && pages->currentIndex() != current)
        pages->setCurrentIndex(current);
    });
  });
  tabs_->tabBar()->installEventFilter(this);
  // On the application the filter sees the key presses of every widget, which Ctrl+Tab needs
  // whichever field has the focus. It also sees other windows' events, so eventFilter has to check
  // where each one belongs.
  qApp->installEventFilter(this);
}

FormMain::~FormMain() {
  // Removed first, so that events raised while the charts close do not pass through a window being
  // taken down.
  qApp->removeEventFilter(this);
  // The charts report to this window: none may outlive it.
  chart::TesRTCMgr::CloseAllCharts();
}

void FormMain::OnRTCClose(chart::FormRealTimeChart* rtc) { chart::TesRTCMgr::RemoveChart(rtc); }

void FormMain::OnRTCBrowse(chart::FormRealTimeChart* rtc) { chart::TesRTCMgr::Browse(rtc); }

// Creates the menus before their items, because the items are placed by looking up their menu's
// key, then adds the toolbar. Everything is also entered in the chrome's action registry, through
// which Item finds it again.
void FormMain::buildMenus() {
  ActionRegistry& actions = program_.Chrome().Actions();
  for (const auto& top : kTopMenus) {
    QMenu* menu = menu_->addMenu(QString::fromLatin1(top[1]));
    menu->setObjectName(QString::fromLatin1(top[0]));
    menu->menuAction()->setObjectName(QString::fromLatin1(top[0]));
    actions.AddMenu(top[0], menu->menuAction());
    dropDowns_.emplace_back(top[0], menu);
  }
  ctxMenu_ = new QMenu(this);
  ctxMenu_->setObjectName(QStringLiteral("SmartCtxMenu"));
  actions.AddPopup("CTXMENU_DEF", ctxMenu_);
  // Listed with the drop-downs so that the loop below fills the context menu in the same way.
  dropDowns_.emplace_back("CTXMENU_DEF", ctxMenu_);
  // The tick is brought up to date each time the menu opens, as the editor's state may have
  // changed by another route.
  connect(DropDown("FILE"), &QMenu::aboutToShow, this, [this] { FileMenuAboutToShow(); });
  for (const MenuItemDef& def : MenuItems()) {
    QMenu* menu = DropDown(def.menu);
    QAction* item = nullptr;
    // Both forms draw a separator, but "SEP" is also registered, so that one can be found by its
    // key.
    if (!*def.key || std::string(def.key) == "SEP") {
      item = menu->addSeparator();
      if (*def.key) actions.AddItem(def.menu, def.key, item);
      continue;
    }
    item = menu->addAction(QString::fromLatin1(def.caption));
    // Menu and key together make the name unique, as in "FILE.NEW".
    item->setObjectName(QString::fromLatin1(def.menu) + '.' + QString::fromLatin1(def.key));
    if (*def.shortcut) item->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
    item->setCheckable(def.check);
    item->setEnabled(!def.disabled);
    // Copied as strings and captured by value, since the handler runs long after this loop has
    // ended.
    const std::string menuKey = def.menu, key = def.key;
    connect(item, &QAction::triggered, this, [this, menuKey, key] { Dispatch(menuKey, key); });
    actions.AddItem(def.menu, def.key, item);
  }
  for (const ToolItemDef& def : kToolItems) {
    if (!*def.key) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* item = toolBar_->addAction(toolIcon(def.key), QString::fromLatin1(def.tip));
    item->setObjectName(QStringLiteral("Tool.") + QString::fromLatin1(def.key));
    item->setToolTip(QString::fromLatin1(def.tip));
    // Delete starts disabled, as its entry in the Edit menu does.
    item->setEnabled(std::string(def.key) != "DELETE");
    const std::string key = def.key;
    // Dispatch singles out the context menu alone, so "TOOLBAR" leads to the same branches as the
    // drop-down menus.
    connect(item, &QAction::triggered, this, [this, key] { Dispatch("TOOLBAR", key); });
    actions.AddToolItem(def.key, item);
  }
  // The status line the shared editor writes its progress to.
  auto* statusLine = new QAction(this);
  statusLine->setObjectName(QStringLiteral("CtrlStatusLine"));
  // The action is in no menu and cannot be seen; it is there to be found by its object name under
  // this window.
  statusLine->setVisible(false);
  statusLine->setEnabled(false);
}

void FormMain::buildStatusBar() {
  auto* bar = new QStatusBar;
  bar->setObjectName(QStringLiteral("SmartStatusBar"));
  setStatusBar(bar);
  TesToolView& chrome = program_.Chrome();
  const char* const panes[][2] = {{"CONN_STATUS", " Offline "},
                                  {"ALARM_STATUS", " Alarm Status "},
                                  {"AR_STATUS", " Logged off "},
                                  {"MODEL", " Model "}};
  // The texts are starting values; each label is handed to the chrome under its key so that it can
  // be written later.
  for (const auto& pane : panes) {
    auto* label = new QLabel(QString::fromLatin1(pane[1]));
    label->setObjectName(QString::fromLatin1(pane[0]));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    bar->addWidget(label);
    chrome.SetStatusPane(pane[0], label);
  }
  auto* progress = new QProgressBar;
  progress->setObjectName(QStringLiteral("PROGRESS"));
  progress->setValue(0);
  // The bar takes no room until it is made visible.
  progress->setVisible(false);
  bar->addWidget(progress);
  chrome.SetProgressPane(progress);
  auto* text = new QLabel;
  text->setObjectName(QStringLiteral("TEXT"));
  // The stretch gives this pane the spare width, while the others keep to their contents.
  bar->addWidget(text, 1);
  chrome.SetStatusPane("TEXT", text);
  for (const char* key : {"DATE", "TIME"}) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(key));
    // Permanent widgets sit at the right end and are not covered by the status bar's temporary
    // messages.
    bar->addPermanentWidget(label);
    chrome.SetStatusPane(key, label);
  }
}

// Creates the eight views on their pages, registers each with the chrome under its tab's number,
// and only then connects the pages' routes. A new view needs the same number in the page, SetView
// and the caption loop.
void FormMain::buildPages() {
  TesToolView& chrome = program_.Chrome();
  auto page = [this](int t) { return tabs_->widget(t); };
  auto system = std::make_shared<SystemView>(chrome, page(0));
  auto controller = std::make_shared<ControllerView>(chrome, page(1));
  // Made before the alarm view, which takes it by reference, and kept in a member so that it lasts
  // beyond this method.
  alarmHost_ = std::make_unique<ProgramAlarmHost>(chrome, tabs_);
  auto alarms = std::make_shared<AlarmView>(*alarmHost_, page(2));
  auto io = std::make_shared<IoView>(chrome, page(3));
  auto timegroups = std::make_shared<TimegroupView>(chrome, page(4));
  auto settings = std::make_shared<SettingsView>(chrome, page(5));
  auto runObjs = std::make_shared<RunObjView>(chrome, page(6));
  auto config = std::make_shared<ConfigView>(chrome, page(7));
  chrome.SetView(0, system);
  chrome.SetView(1, controller);
  chrome.SetView(2, alarms);
  chrome.SetView(3, io);
  chrome.SetView(4, timegroups);
  chrome.SetView(5, settings);
  chrome.SetView(6, runObjs);
  chrome.SetView(7, config);
  // The controller page's charts report to this window, as the chart command's do.
  controller->SetChartClient(this);
  RouteControllerPage(chrome, *controller);
  RouteAlarmPage(chrome, *alarms);
  RouteIoPage(chrome, *io);
  RouteTimegroupPage(chrome, *timegroups);
  RouteSettingsPage(chrome, *settings);
  RouteRunObjPage(chrome, *runObjs);
  RouteConfigPage(chrome, *config);
  // The captions are texts 10 to 17 in tab order, so tab 2 takes text 12.
  for (int t = 0; t < 8; ++t) tabs_->setTabText(t, qs(program_.Tool().GetText(10 + t) + " "));
}

QMenu* FormMain::DropDown(const std::string& menu) const {
  for (const auto& entry : dropDowns_)
    if (entry.first == menu) return entry.second;
  // An unknown key gives null, and buildMenus uses the result unchecked, so its tables must agree.
  return nullptr;
}

QAction* FormMain::Item(const std::string& menu, const std::string& key) const {
  return program_.Chrome().Actions().Item(menu, key);
}

// Installs the hooks, prepares communication and starts the program; the window is not shown yet.
// After success `loading_` stays set until ShowLoaded clears it, and after a failed start it is
// cleared here with neither the placement restored nor the timer started.
bool FormMain::Load() {
  loading_ = true;
  TesToolView& chrome = program_.Chrome();
  TesToolViewHooks hooks;
  hooks.BuildMenus = [this] {
    TesToolView& c = program_.Chrome();
    c.SetMenuCaptions(20);
    const std::pair<const char*, int32_t> bases[] = {{"FILE", 30},  {"EDIT", 40}, {"VIEW", 45},
                                                     {"TOOLS", 50}, {"HELP", 70}, {"CTXMENU_DEF", 100}};
    for (const auto& base : bases) c.SetSubItemCaptions(base.first, base.second);
    c.SetToolTips(80);
    // The pages are built after the captions and tool tips, within the same hook.
    buildPages();
  };
  hooks.SetModified = [this] { program_.SetModified(); };
  // The hooks have to be in place before StartUp runs.
  chrome.SetHooks(std::move(hooks));
  resize(kMinWidth, kMinHeight);
  ComSub::AllowToolsInFirewall();
  ComSub::VEKcomPort = 0;
  ComSub::ComKind = ComSub::kSerial;
  // An earlier finder is released before a new one is created; closeEvent releases the last.
  ComSub::ReleaseFinder();
  ComSub::CreateFinder();
  if (!program_.StartUp()) {
    loading_ = false;
    return false;
  }
  chrome.ShowActiveView();
  // While `loading_` is set the tab handler returns at once, so this moves the strip only; the
  // view itself is shown by the call before it.
  tabs_->setCurrentIndex(0);
  RestorePlacement();
  timer_->start();
  return true;
}

void FormMain::ShowLoaded() {
  // Cleared before the window appears, so the user's first tab change already goes through
  // SwitchView.
  loading_ = false;
  show();
  // Done after show, so the main window is already up when the model change begins.
  if (program_.Editor().DocumentPath == u"...") program_.Tool().ChangeModel();
}

// Missing or unreadable settings leave the window where it is, at the minimum size. A stored size
// below the minimum is raised by resizeEvent.
void FormMain::RestorePlacement() {
  const int left = placementKey("WindowLeft", x());
  const int top = placementKey("WindowTop", y());
  const int height = placementKey("WindowHeight", kMinHeight);
  const int width = placementKey("WindowWidth", kMinWidth);
  move(left, top);
  resize(width, height);
}

void FormMain::StorePlacement() {
  // In these states the size is not the one the user chose for the normal window, so the earlier
  // settings are kept.
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  TesTool::SetPrivateSetting("WindowHeight", std::to_string(height()));
  TesTool::SetPrivateSetting("WindowWidth", std::to_string(width()));
  // A negative position is not stored; the last one at or above 0 stays in force.
  if (x() >= 0) TesTool::SetPrivateSetting("WindowLeft", std::to_string(x()));
  if (y() >= 0) TesTool::SetPrivateSetting("WindowTop", std::to_string(y()));
}

void FormMain::FileMenuAboutToShow() {
  if (QAction* item = Item("FILE", "READ_ONLY")) item->setChecked(program_.Editor().ReadOnly);
}

void FormMain::comSettings() {
  const std::shared_ptr<TesParam> model = program_.Tool().GetParam(340);
  double value = 0;
  // The limits let whole values from 6811 to 6814 through. A missing parameter or an unreadable
  // value leaves this false, and the separate program is started instead.
  bool known = false;
  if (model) {
    if (const auto number = toDouble(model->Value)) value = *number, known = true;
  }
  // Models C5 to C8 have the controller's own communication settings.
  if (known && value > 6810.5 && value < 6814.5) {
    ComSub::ShowComSettings(CommMgr::SoftwareId);
    return;
  }
  program_.StartProgram(u"Prod:\\System\\ChannelTool.Exe", u"/L");
}

// The single way in for menu, toolbar and context menu commands. The context menu is handled first
// and returns; the rest are chosen by key alone, so a key must mean the same in the toolbar and
// every drop-down. An unknown key does nothing.
void FormMain::Dispatch(const std::string& menu, const std::string& key) {
  // Choosing a command counts as activity and restarts the log-on timeout.
  AccessMgr::RestartLogOnTimeout();
  TesTool& tool = program_.Tool();
  TesToolView& chrome = program_.Chrome();
  toolcommon::editor::Editor& editor = program_.Editor();
  if (menu == "CTXMENU_DEF") {
    if (key == "CTX_LOAD_CONFIG") chrome.DoCmd(0);
    if (key == "CTX_SYNCH") chrome.DoCmd(1);
    if (key == "CTX_SET_DEF") chrome.DoCmd(2);
    // Here the chart goes through the chrome's command 11, whereas the same key in the Tools menu
    // opens it through the tool.
    if (key == "RTC") chrome.DoCmd(11);
    return;
  }
  // Called only in the branches that need it: commands that replace, save, print or transfer the
  // configuration stop when the active view does not validate. Help, log-on and settings skip the
  // check.
  auto valid = [&] { return chrome.ValidateActiveView(); };
  if (key == "NEW") {
    if (valid()) tool.ChangeModel();
  } else if (key == "OPEN") {
    if (valid()) editor.ShowOpenDialog();
  } else if (key == "SAVE") {
    if (valid()) editor.SaveConfiguration();
  } else if (key == "SAVE_AS") {
    if (valid()) editor.SaveConfigurationAs();
  } else if (key == "READ_ONLY") {
    if (valid()) editor.ToggleReadOnly();
    // Qt has already flipped the tick on the click, so it is set again from the editor, which also
    // corrects it when the toggle was refused.
    FileMenuAboutToShow();
  } else if (key == "PRINT") {
    if (valid()) tool.PrintConfiguration();
  } else if (key == "EXIT") {
    // No check is needed here, because closeEvent validates the view and may refuse.
    close();
  } else if (key == "DELETE") {
    chrome.DoCmd(10);
  } else if (key == "REFRESH") {
    chrome.DoCmd(3);
  } else if (key == "LOAD_ALL_PARAM") {
    if (valid()) tool.LoadAllParams(true);
  } else if (key == "SYNCH_ALL_PARAM") {
    if (valid()) tool.SynchAllParams();
  } else if (key == "SET_DEF_VAL") {
    if (valid()) tool.SetAllDefaults();
  } else if (key == "FIND_MODULES") {
    tool.SearchModules();
  } else if (key == "SET_MOD_DATE_TIME") {
    tool.SetModuleDateTime();
  } else if (key == "CHANGE_ADDR") {
    tool.ChangeModuleAddress();
  } else if (key == "RELOAD_MODULE") {
    tool.ReloadModule();
  } else if (key == "LOG_ON") {
    AccessMgr::LogOn(3);
  } else if (key == "LOG_OFF") {
    AccessMgr::LogOff();
  } else if (key == "CHANGE_PSW") {
    AccessMgr::ChangePassword();
  } else if (key == "RTC") {
    tool.OpenRealTimeChart();
  } else if (key == "NOTE") {
    tool.EditNote();
  } else if (key == "OPTIONS") {
    tool.ShowOptions();
  } else if (key == "COM_SETTINGS") {
    comSettings();
  } else if (key == "HELP") {
    tool.ShowToolManual();
  } else if (key == "KOLBY") {
    tool.ShowKolbyManual();
  } else if (key == "VANTER") {
    tool.ShowVanterManual();
  } else if (key == "KTB") {
    tool.ShowKTBManual();
  } else if (key == "ABOUT") {
    tool.ShowAbout();
  } else if (key == "REVISIONS") {
    editor.ShowRevisions(0);
  }
}

bool FormMain::tabUsable(int tab) const { return tabs_->isTabEnabled(tab) && tabs_->isTabVisible(tab); }

void FormMain::stepTab(int step) {
  const int next = NextUsableTab(tabs_->currentIndex(), step, tabs_->count(), [this](int t) { return tabUsable(t); });
  // The change runs through the currentChanged handler, so the chrome can still refuse the step.
  if (next != tabs_->currentIndex()) tabs_->setCurrentIndex(next);
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Up and Down on the strip are turned into command 5 and consumed, so the tab bar does not act
    // on them as well.
    if (watched == tabs_->tabBar() && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      program_.Chrome().DoCmd(5);
      return true;
    }
    // Watched objects need not be widgets; the cast gives null for those. Comparing the window
    // leaves Ctrl+Tab in dialogs and charts to them.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this && (key->modifiers() & Qt::ControlModifier) &&
        (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      // Qt usually reports Shift+Tab as Backtab, but either form means a step back.
      const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      stepTab(back ? -1 : 1);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void FormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (windowState() & Qt::WindowMinimized) return;
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    if (height() < kMinHeight) {
      // The resize brings a new event, so this one stops. A window too small both ways is
      // corrected in height first and then in width, and the view is told only once both fit.
      resize(width(), kMinHeight);
      return;
    }
    if (width() < kMinWidth) {
      resize(kMinWidth, height());
      return;
    }
  }
  // Command 7 tells the active view of the new size; before the pages exist there may be none.
  if (ViewIf* view = program_.Chrome().GetActiveView()) view->OnCmd(7, {});
}

void FormMain::closeEvent(QCloseEvent* event) {
  TesToolView& chrome = program_.Chrome();
  // The order matters: a busy chrome refuses first, then the view is validated, and QueryUnload is
  // asked only if both agree. Its true answer means the window stays open.
  if (!chrome.IsIdle() || !chrome.ValidateActiveView() || program_.QueryUnload()) {
    event->ignore();
    return;
  }
  event->accept();
  // A second close event is accepted without running the shutdown again.
  if (unloaded_) return;
  unloaded_ = true;
  // Stored while the window still has its geometry and before the program shuts down.
  StorePlacement();
  ComSub::ReleaseFinder();
  // The open charts report to this window and sample through its controller: they close with it,
  // so that the program ends with its main window.
  chart::TesRTCMgr::CloseAllCharts();
  // The flag tells Shutdown whether the window closes before loading was finished.
  program_.Shutdown(loading_);
}

}  // namespace vek::halda
