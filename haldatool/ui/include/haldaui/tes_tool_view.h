// The chrome of HaldaTool's main window as the views and the tool see it: the view table behind
// the tab strip, the view commands and updates, the busy mark, the status-bar panes and progress,
// the context menu and the keyed menu and toolbar items that the main window registers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "haldacore/tes_tool.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_if.h"
#include "haldaui/view_if.h"

class QAction;
class QMenu;
class QLabel;
class QProgressBar;
class QTabWidget;
class QWidget;

namespace vek::halda {

/// The menu, toolbar and context-menu items of the main window under their keys. The main window
/// fills it; the chrome and the commands reach the items only through it.
class ActionRegistry {
 public:
  /// A menu-bar item (FILE, EDIT, ...), in the order of the menu bar.
  void AddMenu(const std::string& menuKey, QAction* item);
  /// An item of a menu (or of a popup menu such as CTXMENU_DEF), in its order.
  void AddItem(const std::string& menuKey, const std::string& itemKey, QAction* item);
  /// A toolbar item, in the order of the toolbar.
  void AddToolItem(const std::string& itemKey, QAction* item);
  /// A popup menu under its key (CTXMENU_DEF).
  void AddPopup(const std::string& menuKey, QMenu* menu);

  QAction* Menu(const std::string& menuKey) const;
  QAction* Item(const std::string& menuKey, const std::string& itemKey) const;
  QAction* ToolItem(const std::string& itemKey) const;
  QMenu* Popup(const std::string& menuKey) const;
  const std::vector<std::pair<std::string, QAction*>>& Menus() const { return menus_; }
  /// The items of a menu in order (empty for an unknown menu).
  std::vector<QAction*> SubItems(const std::string& menuKey) const;
  const std::vector<std::pair<std::string, QAction*>>& ToolItems() const { return tools_; }

 private:
  std::vector<std::pair<std::string, QAction*>> menus_;
  std::map<std::string, std::vector<std::pair<std::string, QAction*>>> items_;
  std::vector<std::pair<std::string, QAction*>> tools_;
  std::map<std::string, QMenu*> popups_;
};

/// What the chrome asks of the rest of the tool that is built elsewhere. An empty member does
/// nothing (texts: empty).
struct TesToolViewHooks {
  /// `HalToolView.BuildMenus`: the menus and the toolbar get their texts and states.
  std::function<void()> BuildMenus;
  /// The summary alarm status text (default: the alarm set's).
  std::function<std::string()> AlarmStatusText;
  /// The model's name for the MODEL pane.
  std::function<std::string()> ModelText;
  /// Runs a synchronisation job the chrome has filled (default: the model's view job).
  std::function<bool(SynchCfgMgr&)> RunSynch;
  /// Sets the shared editor's modified flag.
  std::function<void()> SetModified;
};

/// The refresh of live values a view asks for: the metrics the object adds, read from the
/// controller one by one.
class ViewRefreshMgr : public RefreshMgr {
 public:
  void AddMetric(const std::shared_ptr<TesVar>& m) override;
  void AddMetrics(const std::vector<std::shared_ptr<TesVar>>& metrics) override;
  const std::vector<std::shared_ptr<TesVar>>& Metrics() const { return metrics_; }
  /// Reads every metric; false at the first that fails (failures reported only with `msgFlg`).
  bool Read(bool msgFlg);

 private:
  std::vector<std::shared_ptr<TesVar>> metrics_;
};

class TesToolView : public TesToolViewIf, public JobViewIf {
 public:
  static constexpr int kSlots = 9;
  static constexpr int kDummySlot = 8;

  explicit TesToolView(TesTool& tool);
  ~TesToolView() override;

  // ---- wiring by the main window
  /// `SSTab1`, the main window's tab strip of eight pages.
  void SetTabStrip(QTabWidget* tabs) { tabs_ = tabs; }
  QTabWidget* TabStrip() const { return tabs_; }
  ActionRegistry& Actions() { return actions_; }
  /// A status-bar pane under its key (CONN_STATUS, ALARM_STATUS, AR_STATUS, MODEL, TEXT, ...).
  void SetStatusPane(const std::string& key, QLabel* pane);
  QLabel* StatusPane(const std::string& key) const;
  /// The PROGRESS pane.
  void SetProgressPane(QProgressBar* pane) { progress_ = pane; }
  void SetHooks(TesToolViewHooks hooks) { hooks_ = std::move(hooks); }
  /// The window the context menu opens in (its co-ordinates are the window's).
  void SetMainWindow(QWidget* window) { window_ = window; }
  QWidget* MainWindow() const { return window_; }
  TesTool& Tool() { return tool_; }

  // ---- the view table
  /// Puts a view into slot 0 to 8.
  void SetView(int slot, std::shared_ptr<ViewIf> view);
  ViewIf* View(int slot) const;
  /// Creates the views' states and makes slot 8 current (see the main window's start-up).
  void InitViews();
  ViewIf* GetActiveView() const { return View(current_); }
  int ActiveSlot() const { return current_; }
  bool IsActiveView(int tab) const { return tab == current_; }
  /// Slot 0 becomes current and is shown; the tab strip keeps its index.
  void ShowActiveView();
  bool SwitchView(int tab);

  // ---- commands and updates
  int32_t DoCmd(int16_t code, const ViewArgs& args = {});
  void DoViewCmd(int16_t code) override { DoCmd(code); }
  bool ValidateActiveView() override;
  bool IsIdle() override { return !busy_; }
  void UpdateView(int16_t code) override { UpdateView(code, ViewArgs{}); }
  void UpdateView(int16_t code, const std::vector<std::string>& args) override;
  void Refresh(RefreshableIf& object, bool msgFlg);
  void LoadAll(SynchableIf& object, const std::string& filter);
  void SynchAll(SynchableIf& object, const std::string& filter);
  void SetDefaults(SynchableIf& object, const std::string& filter);

  // ---- busy mark and progress
  void SetBusy(bool busy) override { busy_ = busy; }
  void StartProgress(const std::string& text, int32_t count) override;
  void StepProgress() override;
  void EndProgress() override;
  /// A folder of the user's shell by its id (5 documents, 26 application data, 28 local
  /// application data, 16 desktop), or empty.
  static std::string GetSpecialFolder(int32_t folderId);

  // ---- menus, toolbar and captions
  /// Asks the active view (code 4) which menu, then pops CTXMENU_DEF up at (x, y).
  void ShowContextMenu(const std::string& control, int32_t x, int32_t y);
  void EnableMenuItem(const std::string& menu, const std::string& item, bool enabled) override;
  void ShowMenuItem(const std::string& menu, const std::string& item, bool visible);
  void EnableTab(int index, bool enabled) override;
  void SetMenuCaptions(int32_t base);
  void SetSubItemCaptions(const std::string& menu, int32_t base);
  void SetToolTips(int32_t base);
  /// Marks the document modified (the shared editor's flag).
  void SetModified() override;
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }

 private:
  void setPane(const std::string& key, const std::string& text);
  std::string alarmStatusText();
  void runSynch(int16_t op, SynchableIf& object, const std::string& filter);

  TesTool& tool_;
  std::array<std::shared_ptr<ViewIf>, kSlots> views_;
  int current_ = kDummySlot;
  bool busy_ = false;
  bool refreshing_ = false;
  bool modified_ = false;
  QTabWidget* tabs_ = nullptr;
  QWidget* window_ = nullptr;
  QProgressBar* progress_ = nullptr;
  int32_t progressStep_ = 0;
  std::map<std::string, QLabel*> panes_;
  ActionRegistry actions_;
  TesToolViewHooks hooks_;
};

}  // namespace vek::halda
