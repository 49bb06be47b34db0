// The interface of a tab view of HaldaTool's main window, its update hints and command codes, and
// the empty view that stands in slot 8 while the window loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::halda {

/// The argument list of an update or a command; the views here take none, except the context-menu
/// query (code 4: control name, x, y).
using ViewArgs = std::vector<std::string>;

/// Update hints of `OnUpdate`.
enum : int16_t {
  kHintConfig = 0,   ///< the configuration changed
  kHintValues = 1,   ///< live values were refreshed
  kHintConnect = 2,  ///< the connection state changed
  kHintAccess = 3,   ///< the access rights changed
  kHintOptions = 4,  ///< the options changed
};

/// Command codes of `OnCmd`.
enum : int16_t {
  kViewLoad = 0,      ///< load the selected object into the controller
  kViewSynch = 1,     ///< synchronise it
  kViewDefaults = 2,  ///< reset it to default values
  kViewRefresh = 3,   ///< refresh
  kViewMenu = 4,      ///< which context menu: 2 without its chart entry, 3 with it, other none
  kViewFocus = 5,     ///< put the focus into the view
  kViewValidate = 6,  ///< validate the pending input (non-zero: valid)
  kViewLayout = 7,    ///< lay out the page
  kViewBrowse = 8,    ///< browse the selected property item
  kViewDelete = 10,   ///< delete the selected object
  kViewChart = 11,    ///< chart the selected object
};

/// A tab view. A view answers 0 to a command it does not handle.
class ViewIf {
 public:
  virtual ~ViewIf() = default;
  virtual void OnInit() = 0;
  virtual void OnOpen() = 0;
  virtual void OnClose() = 0;
  virtual void OnShow() = 0;
  /// Set `Cancel` true to refuse leaving the tab.
  virtual void OnHide(bool& Cancel) = 0;
  virtual void OnUpdate(int16_t Hint, const ViewArgs& HintData) = 0;
  virtual int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) = 0;
};

/// The empty view: it accepts validation (command 6 answers true) and ignores every other call.
class DummyView : public ViewIf {
 public:
  void OnInit() override {}
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override {}
  void OnHide(bool&) override {}
  void OnUpdate(int16_t, const ViewArgs&) override {}
  int32_t OnCmd(int16_t Cmd, const ViewArgs&) override { return Cmd == kViewValidate ? 1 : 0; }
};

}  // namespace vek::halda
