// HaldaTool's main window: the menu bar, the toolbar, the eight pages of the views, the status
// panes and the one-second timer; it starts and ends the tool and turns the clicks on its items
// into the tool's commands. It owns the real-time charts it opens: they report their closing
// and their request for signals to it.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldachart/chart_model.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QTabWidget;
class QTimer;
class QToolBar;

namespace vek::halda {

class AlarmViewHost;
class HaldaProgram;
class TesToolView;

/// The keys of the main window's menu items, toolbar and context menu.
struct MenuItemDef {
  const char* menu;  ///< FILE, EDIT, ..., or CTXMENU_DEF
  const char* key;   ///< empty: a separator
  const char* caption;
  const char* shortcut;
  bool check = false;
  bool disabled = false;
};
/// The menu items in the order of the menu bar and its menus.
const std::vector<MenuItemDef>& MenuItems();

/// The next tab a Ctrl+Tab (step +1) or Ctrl+Shift+Tab (step -1) goes to from `current` among
/// `count` tabs, passing the tabs `usable` refuses; `current` itself when none other is usable.
int NextUsableTab(int current, int step, int count, const std::function<bool(int)>& usable);

class FormMain : public QMainWindow, public chart::RTCClient {
 public:
  static constexpr int kMinWidth = 765, kMinHeight = 580;

  explicit FormMain(HaldaProgram& program);
  ~FormMain() override;

  /// The load of the window (the tool's start-up and the placement); false when the program is
  /// to end before the window shows.
  bool Load();
  /// Shows the window and, without a document, lets the user choose the model of a new one.
  void ShowLoaded();

  /// A click on an item of the menu bar, the toolbar or the context menu, by its key.
  void Dispatch(const std::string& menu, const std::string& key);
  /// The FILE menu is about to open: the READ_ONLY mark follows the document.
  void FileMenuAboutToShow();

  QTabWidget* SSTab1() const { return tabs_; }
  QMenuBar* SmartMenu() const { return menu_; }
  QToolBar* SmartToolBar() const { return toolBar_; }
  QMenu* SmartCtxMenu() const { return ctxMenu_; }
  QTimer* Timer1() const { return timer_; }
  QAction* Item(const std::string& menu, const std::string& key) const;
  QMenu* DropDown(const std::string& menu) const;
  bool LoadingFlg() const { return loading_; }
  /// The placement keys as the unload stores them (normal state only).
  void StorePlacement();
  /// The placement keys read back (defaults: the current place and the smallest size).
  void RestorePlacement();

  // RTCClient: a chart leaves the open charts when it closes; its ADD opens the signal browser.
  void OnRTCClose(chart::FormRealTimeChart* rtc) override;
  void OnRTCBrowse(chart::FormRealTimeChart* rtc) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void buildStatusBar();
  void buildPages();
  void stepTab(int step);
  bool tabUsable(int tab) const;
  void comSettings();

  HaldaProgram& program_;
  QMenuBar* menu_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QMenu* ctxMenu_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTimer* timer_ = nullptr;
  QLabel* logo_ = nullptr;
  std::vector<std::pair<std::string, QMenu*>> dropDowns_;
  std::unique_ptr<AlarmViewHost> alarmHost_;
  bool loading_ = false;
  bool unloaded_ = false;
};

}  // namespace vek::halda
