// What the tab views' tests share: the application, a plain window with the main window's tab
// strip of eight pages, the tool with its chrome, scripted categories, controllers and live
// values, and screenshots into the build folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "haldacore/tes_tool.h"
#include "haldamodel/containers.h"
#include "haldaui/config_views.h"
#include "haldaui/controller_if.h"
#include "haldaui/tes_tool_view.h"

namespace vek::halda::uitest {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "haldatool_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

/// A view that records the calls it gets and answers commands as told.
class RecordingView : public ViewIf {
 public:
  void OnInit() override { calls.push_back("init"); }
  void OnOpen() override { calls.push_back("open"); }
  void OnClose() override { calls.push_back("close"); }
  void OnShow() override { calls.push_back("show"); }
  void OnHide(bool& Cancel) override {
    calls.push_back("hide");
    Cancel = refuseHide;
  }
  void OnUpdate(int16_t Hint, const ViewArgs&) override { calls.push_back("update " + std::to_string(Hint)); }
  int32_t OnCmd(int16_t Cmd, const ViewArgs& args) override {
    calls.push_back("cmd " + std::to_string(Cmd));
    lastArgs = args;
    if (Cmd == kViewValidate) return valid ? 1 : 0;
    if (Cmd == kViewMenu) return menu;
    return answer;
  }
  std::vector<std::string> calls;
  ViewArgs lastArgs;
  bool refuseHide = false, valid = true;
  int32_t menu = 0, answer = 7;
};

/// A category that records the calls it gets; `OnShow` adds the rows it was given.
class ScriptedCategory : public CfgCatIf,
                         public SynchableIf,
                         public ConfigurableIf,
                         public StorableIf,
                         public PrintableIf {
 public:
  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE) override {}
  void SaveConfig(VEKINTPHANDLE) override {}
  void PrintCfg(PrintGroup&, const std::string&) override {}
  struct Row {
    std::string key, caption;
    int16_t kind;
    bool enabled = true, expanded = true;
  };
  explicit ScriptedCategory(std::string label, std::vector<Row> shown = {})
      : label_(std::move(label)), rows(std::move(shown)) {}
  std::string Label(const std::string& aspect) override {
    aspects.push_back(aspect);
    return label_;
  }
  int16_t Image(const std::string&) override { return 3; }
  void OnShow(const std::string& aspect, PropCtrl* list) override {
    calls.push_back("show");
    aspects.push_back(aspect);
    for (const Row& r : rows) {
      PropItem* item = list->Items().Add(0, r.key, r.caption, r.kind);
      item->SetEnabled(r.enabled);
      item->SetExpanded(r.expanded);
    }
  }
  void OnSelect(const std::string&, PropCtrl*, PropItem* newItem, PropItem* oldItem) override {
    calls.push_back("select " + (newItem ? newItem->Caption() : "-") + " from " + (oldItem ? oldItem->Caption() : "-"));
  }
  void OnChange(const std::string&, PropCtrl*, PropItem* item) override {
    calls.push_back("change " + (item ? item->Caption() : "-"));
  }
  void UndoChange(const std::string&, PropCtrl*, PropItem*) override { calls.push_back("undo"); }
  bool Validate(const std::string&, PropCtrl*) override {
    calls.push_back("validate");
    return valid;
  }
  void OnUpdate(const std::string&, PropCtrl*) override { calls.push_back("update"); }
  int16_t OnCmd(const std::string& aspect, PropCtrl*, PropItem*, int16_t Cmd) override {
    calls.push_back("cmd " + std::to_string(Cmd));
    aspects.push_back(aspect);
    return answer;
  }
  void SynchCfg(SynchCfgMgr&, const std::string& filter) override { synchs.push_back(filter); }

  std::string label_;
  std::vector<Row> rows;
  std::vector<std::string> calls, aspects, synchs;
  bool valid = true;
  int16_t answer = 5;
};

/// The main window's tab strip in a plain window, with the tool and its chrome.
struct ViewHost {
  ViewHost() {
    app();
    window = std::make_unique<QMainWindow>();
    window->setObjectName("FormMain");
    tabs = new QTabWidget(window.get());
    tabs->setObjectName("SSTab1");
    const char* captions[8] = {"System",         "Controller", "Alarms",      "I/O",
                               "Time Schedules", "Settings",   "Run Objects", "Configuration"};
    for (int i = 0; i < 8; ++i) {
      pages[size_t(i)] = new QWidget;
      tabs->addTab(pages[size_t(i)], QString::fromUtf8(captions[i]) + " ");
    }
    window->setCentralWidget(tabs);
    window->resize(765, 580);
    chrome = std::make_unique<TesToolView>(tool);
    chrome->SetTabStrip(tabs);
    chrome->SetMainWindow(window.get());
  }
  ~ViewHost() {
    chrome.reset();
    window.reset();
  }
  /// The category set of the tool, made on first use.
  CfgCatSet& categories() {
    if (!catSet) {
      catSet = std::make_shared<CfgCatSet>();
      tool.GetModelCollection().Add(catSet, "CfgCatSet");
    }
    return *catSet;
  }
  /// Saves the window as NAME.png in the build's screenshot folder.
  void screenshot(const std::string& name) {
    window->show();
    QApplication::processEvents();
    // The page is laid out for the window's size, as the main window's resize does.
    if (ViewIf* view = chrome->GetActiveView()) view->OnCmd(kViewLayout, {});
    QApplication::processEvents();
    QDir().mkpath(VEK_SCREENSHOT_DIR);
    window->grab().save(QString::fromStdString(std::string(VEK_SCREENSHOT_DIR) + "/" + name + ".png"));
  }

  TesTool tool;
  std::unique_ptr<QMainWindow> window;
  QTabWidget* tabs = nullptr;
  std::array<QWidget*, 8> pages{};
  std::unique_ptr<TesToolView> chrome;
  std::shared_ptr<CfgCatSet> catSet;
};

}  // namespace vek::halda::uitest
