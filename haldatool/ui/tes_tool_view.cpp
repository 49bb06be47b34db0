// The chrome behind the main window's tab strip: the view table, the view commands, the busy mark,
// the status-bar panes and the keyed menu items.
#include "haldaui/tes_tool_view.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QWidget>

#include "haldacomm/module.h"
#include "haldacore/access_mgr.h"
#include "haldacore/hal_tool.h"
#include "haldamodel/alarms.h"
#include "haldamodel/synch_cfg.h"
#include "haldamodel/tes_var.h"
#include "haldamodel/view_jobs.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/qt_text.h"

namespace vek::halda {

namespace {

// Connects the main window's widgets with the views behind its tabs. Commands and hints go to the
// view in the current_ slot, and the chrome itself updates the status panes, menus and progress
// bar. A refresh collects variables from an object, reads them over the connection and then sends
// a value hint to the active view. While it runs, busy_ blocks commands and tab changes, and
// refreshing_ blocks a second refresh. Widgets and hooks are optional, so missing ones are
// skipped. Actions are found by key, through lists that keep the order of registration.
template <class List>
QAction* findIn(const List& list, const std::string& key) {
  // The first match wins, so a later entry with an equal key is not reached.
  for (const auto& [k, action] : list)
    if (KeysEqual(k, key)) return action;
  return nullptr;
}

std::string between(const std::string& text) { return " " + text + " "; }

}  // namespace

// ---- ActionRegistry

void ActionRegistry::AddMenu(const std::string& menuKey, QAction* item) { menus_.emplace_back(menuKey, item); }

void ActionRegistry::AddItem(const std::string& menuKey, const std::string& itemKey, QAction* item) {
  // The order of these calls matters: SetSubItemCaptions assigns text numbers by position within
  // the menu.
  items_[menuKey].emplace_back(itemKey, item);
}

void ActionRegistry::AddToolItem(const std::string& itemKey, QAction* item) { tools_.emplace_back(itemKey, item); }

// A second popup under the same key replaces the first.
void ActionRegistry::AddPopup(const std::string& menuKey, QMenu* menu) { popups_[menuKey] = menu; }

QAction* ActionRegistry::Menu(const std::string& menuKey) const { return findIn(menus_, menuKey); }

QAction* ActionRegistry::Item(const std::string& menuKey, const std::string& itemKey) const {
  auto it = items_.find(menuKey);
  return it == items_.end() ? nullptr : findIn(it->second, itemKey);
}

QAction* ActionRegistry::ToolItem(const std::string& itemKey) const { return findIn(tools_, itemKey); }

QMenu* ActionRegistry::Popup(const std::string& menuKey) const {
  auto it = popups_.find(menuKey);
  return it == popups_.end() ? nullptr : it->second;
}

std::vector<QAction*> ActionRegistry::SubItems(const std::string& menuKey) const {
  std::vector<QAction*> out;
  auto it = items_.find(menuKey);
  if (it != items_.end())
    for (const auto& entry : it->second) out.push_back(entry.second);
  return out;
}

// ---- ViewRefreshMgr

void ViewRefreshMgr::AddMetric(const std::shared_ptr<TesVar>& m) {
  // Null entries are dropped here, which lets Read use the pointers without a test.
  if (m) metrics_.push_back(m);
}

void ViewRefreshMgr::AddMetrics(const std::vector<std::shared_ptr<TesVar>>& metrics) {
  for (const auto& m : metrics) AddMetric(m);
}

// Stops at the first variable that cannot be read: those before it have their new values, the rest
// keep the old ones. Without msgFlg the read is passed kNoLostMessage.
bool ViewRefreshMgr::Read(bool msgFlg) {
  const uint32_t flags = msgFlg ? 0 : kNoLostMessage;
  for (const auto& m : metrics_) {
    Variant value;
    if (!TheModule().ReadVarByName(m->GetName(), value, flags)) return false;
    m->Value = value;
  }
  return true;
}

// ---- TesToolView

TesToolView::TesToolView(TesTool& tool) : tool_(tool) { tool_.SetViews(this); }

TesToolView::~TesToolView() {
  // Unregisters only itself; if another object has taken its place in the tool, that registration
  // stays.
  if (tool_.Views() == this) tool_.SetViews(nullptr);
}

void TesToolView::SetStatusPane(const std::string& key, QLabel* pane) { panes_[key] = pane; }

QLabel* TesToolView::StatusPane(const std::string& key) const {
  auto it = panes_.find(key);
  return it == panes_.end() ? nullptr : it->second;
}

std::string TesToolView::alarmStatusText() {
  if (hooks_.AlarmStatusText) return hooks_.AlarmStatusText();
  if (auto* alarms = dynamic_cast<AlarmSet*>(tool_.GetAlarmSet().get())) return alarms->GetSumAlarmStatusText();
  return {};
}

void TesToolView::setPane(const std::string& key, const std::string& text) {
  if (QLabel* pane = StatusPane(key)) {
    // Keeps QLabel from interpreting the text as markup.
    pane->setTextFormat(Qt::PlainText);
    pane->setText(qs(text));
  }
}

void TesToolView::SetView(int slot, std::shared_ptr<ViewIf> view) {
  // A slot number out of range is ignored, and View answers null for it.
  if (slot >= 0 && slot < kSlots) views_[size_t(slot)] = std::move(view);
}

ViewIf* TesToolView::View(int slot) const { return slot >= 0 && slot < kSlots ? views_[size_t(slot)].get() : nullptr; }

void TesToolView::InitViews() {
  EnableMenuItem("EDIT", "DELETE", false);
  EnableMenuItem("TOOLS", "LOG_OFF", false);
  EnableMenuItem("TOOLS", "CHANGE_PSW", false);
  if (hooks_.BuildMenus) hooks_.BuildMenus();
  // The dummy occupies its own slot, so there is an active view to receive commands before the
  // first tab is shown.
  views_[kDummySlot] = std::make_shared<DummyView>();
  for (const auto& view : views_)
    if (view) view->OnInit();
  current_ = kDummySlot;
  if (tool_.Views() == this) {
    HalTool::UpdateLockCfg(tool_);
  } else {
    // When another object is registered with the tool, the lock state is applied directly here: a
    // locked configuration disables tab 7 and the three menu items.
    const bool enabled = !tool_.GetLockCfg();
    EnableTab(7, enabled);
    for (const char* key : {"SET_DEF_VAL", "CHANGE_ADDR", "RELOAD_MODULE"}) EnableMenuItem("TOOLS", key, enabled);
  }
  setPane("ALARM_STATUS", between(alarmStatusText()));
  setPane("CONN_STATUS", between(CommMgr::GetStatusText()));
  setPane("AR_STATUS", between(AccessMgr::GetAccessRightsText()));
  if (QLabel* model = StatusPane("MODEL")) model->setVisible(false);
}

void TesToolView::ShowActiveView() {
  // Goes straight to slot 0 without calling OnHide on the view that was current.
  current_ = 0;
  if (ViewIf* view = View(0)) view->OnShow();
}

// Returns false when the change is refused, after putting the tab strip back to the current tab.
// The old view is hidden before the new one is shown, and it can refuse by setting cancel.
bool TesToolView::SwitchView(int tab) {
  // Also ends the recursion if setting the tab index below leads back into this method.
  if (tab == current_) return true;
  auto backToCurrent = [this] {
    if (tabs_ && current_ < tabs_->count() && tabs_->currentIndex() != current_) tabs_->setCurrentIndex(current_);
  };
  const QCursor* pointer = QGuiApplication::overrideCursor();
  // A wait cursor set for the whole application counts as busy, just like busy_.
  const bool hourglass = pointer && pointer->shape() == Qt::WaitCursor;
  if (hourglass || busy_) {
    backToCurrent();
    return false;
  }
  bool cancel = false;
  if (ViewIf* old = GetActiveView()) old->OnHide(cancel);
  if (cancel) {
    backToCurrent();
    return false;
  }
  // Updated before the tab strip, so a call that the index change sets off finds the tab already
  // current.
  current_ = tab;
  if (tabs_ && tabs_->currentIndex() != tab) tabs_->setCurrentIndex(tab);
  if (ViewIf* view = GetActiveView()) view->OnShow();
  return true;
}

int32_t TesToolView::DoCmd(int16_t code, const ViewArgs& args) {
  if (busy_) return 0;
  // Commands from kViewLoad to kViewDefaults run only if the view validates. kViewValidate must
  // stay outside that range, or validation would call itself without end.
  if (code >= kViewLoad && code <= kViewDefaults && !ValidateActiveView()) return 0;
  ViewIf* view = GetActiveView();
  return view ? view->OnCmd(code, args) : 0;
}

bool TesToolView::ValidateActiveView() {
  if (busy_) return false;
  // With no active view DoCmd gives 0, which counts as not valid.
  return DoCmd(kViewValidate) != 0;
}

void TesToolView::UpdateView(int16_t code, const std::vector<std::string>& args) {
  // The view is told first, whatever the code; the switch then updates the panes that depend on
  // it.
  if (ViewIf* view = GetActiveView()) view->OnUpdate(code, args);
  // A lambda, so the alarm text is computed only for the hints that show it.
  auto alarmText = [this] { return between(alarmStatusText()); };
  switch (code) {
    case kHintValues:
      setPane("ALARM_STATUS", alarmText());
      if (hooks_.ModelText) setPane("MODEL", between(hooks_.ModelText()));
      break;
    case kHintConnect:
      setPane("CONN_STATUS", between(CommMgr::GetStatusText()));
      setPane("ALARM_STATUS", alarmText());
      break;
    case kHintAccess: setPane("AR_STATUS", between(AccessMgr::GetAccessRightsText())); break;
    case kHintOptions:
      if (tool_.Views() == this) HalTool::UpdateLockCfg(tool_);
      break;
    default: break;
  }
}

void TesToolView::Refresh(RefreshableIf& object, bool msgFlg) {
  // If no connection can be made, nothing is read and no hint is sent.
  if (!CommMgr::IsConnected() && !CommMgr::Connect(5, msgFlg ? 0 : kNoLostMessage)) return;
  // Stops a nested call, for example from events handled during the read.
  if (refreshing_) return;
  refreshing_ = true;
  // Restored afterwards instead of cleared, because a caller may already have been busy.
  const bool wasBusy = busy_;
  busy_ = true;
  ViewRefreshMgr mgr;
  // The object only adds its variables to mgr here; the next call does the reading.
  object.Refresh(mgr);
  mgr.Read(msgFlg);
  busy_ = wasBusy;
  refreshing_ = false;
  // Comes after busy_ is restored, and also after a failed read, so the view redraws with the
  // values it has.
  UpdateView(kHintValues, {});
}

void TesToolView::runSynch(int16_t op, SynchableIf& object, const std::string& filter) {
  // Without the hook the job runs through RunViewJob; otherwise the object first registers its
  // work with a manager, which the hook then runs.
  if (!hooks_.RunSynch) {
    RunViewJob(op, object, filter);
    return;
  }
  SynchCfgMgr mgr;
  mgr.Init(op, true);
  object.SynchCfg(mgr, filter);
  // mgr is local, so the hook must be finished with it when it returns.
  hooks_.RunSynch(mgr);
}

void TesToolView::LoadAll(SynchableIf& object, const std::string& filter) {
  runSynch(SynchCfgMgr::kLoad, object, filter);
}

void TesToolView::SynchAll(SynchableIf& object, const std::string& filter) {
  runSynch(SynchCfgMgr::kSynch, object, filter);
}

void TesToolView::SetDefaults(SynchableIf& object, const std::string& filter) {
  runSynch(SynchCfgMgr::kReset, object, filter);
}

void TesToolView::StartProgress(const std::string& text, int32_t count) {
  // Whole percent for each step: a count of 8 gives 12, so eight steps end at 96. A count of 0 or
  // less gives 100 and avoids dividing by zero.
  progressStep_ = count > 0 ? 100 / count : 100;
  setPane("TEXT", text);
  if (!progress_) return;
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setFormat(qs(text));
  progress_->setVisible(true);
}

void TesToolView::StepProgress() {
  if (progress_) progress_->setValue(std::min(100, progress_->value() + progressStep_));
  // Lets the bar repaint during a long job; other waiting events, user input included, are handled
  // here too.
  QCoreApplication::processEvents();
}

void TesToolView::EndProgress() {
  if (progress_) progress_->setVisible(false);
  setPane("TEXT", {});
}

// Maps the four folder numbers below to Qt locations; any other number gives an empty string.
std::string TesToolView::GetSpecialFolder(int32_t folderId) {
  QStandardPaths::StandardLocation location;
  switch (folderId) {
    case 5:  // the user's documents
      location = QStandardPaths::DocumentsLocation;
      break;
    case 16:  // the desktop
      location = QStandardPaths::DesktopLocation;
      break;
    case 26:  // application data
      location = QStandardPaths::GenericConfigLocation;
      break;
    case 28:  // local application data
      location = QStandardPaths::GenericDataLocation;
      break;
    default: return {};
  }
  return QStandardPaths::writableLocation(location).toStdString();
}

void TesToolView::ShowContextMenu(const std::string& control, int32_t x, int32_t y) {
  ViewIf* view = GetActiveView();
  const int32_t answer = view ? view->OnCmd(kViewMenu, {control, std::to_string(x), std::to_string(y)}) : 0;
  // Answers 2 and 3 open the menu, and 3 also shows the SEP and RTC items. Without a view the
  // answer is 0 and nothing opens.
  if (answer != 2 && answer != 3) return;
  ShowMenuItem("CTXMENU_DEF", "SEP", answer == 3);
  ShowMenuItem("CTXMENU_DEF", "RTC", answer == 3);
  QMenu* menu = actions_.Popup("CTXMENU_DEF");
  if (!menu) return;
  // x and y are relative to the window and are converted, since popup expects screen coordinates.
  const QPoint at = window_ ? window_->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
  menu->popup(at);
}

void TesToolView::EnableMenuItem(const std::string& menu, const std::string& item, bool enabled) {
  // The menu entry and the tool button share the item key, so both change together; one that is
  // not registered is skipped.
  if (QAction* action = actions_.Item(menu, item)) action->setEnabled(enabled);
  if (QAction* tool = actions_.ToolItem(item)) tool->setEnabled(enabled);
}

void TesToolView::ShowMenuItem(const std::string& menu, const std::string& item, bool visible) {
  if (QAction* action = actions_.Item(menu, item)) action->setVisible(visible);
  if (QAction* tool = actions_.ToolItem(item)) tool->setVisible(visible);
}

void TesToolView::EnableTab(int index, bool enabled) {
  if (tabs_ && index >= 0 && index < tabs_->count()) tabs_->setTabEnabled(index, enabled);
}

void TesToolView::SetMenuCaptions(int32_t base) {
  int32_t position = 1;
  for (const auto& entry : actions_.Menus()) {
    // The first menu takes text number base, the next base + 1. Null entries still use up a
    // number, which keeps the later ones in step.
    if (entry.second) entry.second->setText(qs(tool_.GetText(int(base + position - 1))));
    ++position;
  }
}

void TesToolView::SetSubItemCaptions(const std::string& menu, int32_t base) {
  int32_t position = 0;
  for (QAction* action : actions_.SubItems(menu)) {
    // The position advances even when the text is empty or the action is null, so later items keep
    // their text numbers.
    const std::string text = tool_.GetText(int(base + position++));
    if (text.empty() || !action) continue;
    // A backslash separates caption and shortcut: "Save\Ctrl+S" gives the caption "Save" and the
    // shortcut Ctrl+S. Without one the whole text is the caption and the shortcut stays unchanged.
    const size_t cut = text.find('\\');
    action->setText(qs(text.substr(0, cut)));
    if (cut != std::string::npos)
      action->setShortcut(QKeySequence(QString::fromStdString(text.substr(cut + 1)), QKeySequence::PortableText));
  }
}

void TesToolView::SetToolTips(int32_t base) {
  int32_t position = 1;
  for (const auto& entry : actions_.ToolItems()) {
    // Numbered like the menu captions, from base in order of registration, with null entries
    // counted.
    if (entry.second) entry.second->setToolTip(PlainToolTip(qs(tool_.GetText(int(base + position - 1)))));
    ++position;
  }
}

void TesToolView::SetModified() {
  modified_ = true;
  if (hooks_.SetModified) hooks_.SetModified();
}

}  // namespace vek::halda
