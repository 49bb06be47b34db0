// The main window's handling of the page controls' events: each is passed to the view of its page
// while that page is current, and the lists share the right button, the context-menu key and F6.
#pragma once

namespace vek::halda {

class TesToolView;
class AlarmView;
class ConfigView;
class ControllerView;
class SettingsView;
class TimegroupView;
class IoView;
class RunObjView;
class PropListCtrl;

/// Right button pressed: the item under the pointer is selected (on a category list of kind 402
/// also checked) and the list takes the focus; released: the context menu. The context-menu key
/// opens it at the current item; F6 moves the focus to `partner` (none: no F6).
void RouteListGestures(TesToolView& chrome, PropListCtrl* list, PropListCtrl* partner, bool selectOnRight = true);

/// The alarm page: the grid's click, double click, right button and keys, the class and status
/// boxes and the four buttons. The context-menu key works on any tab, the rest only on `tab`.
void RouteAlarmPage(TesToolView& chrome, AlarmView& view, int tab = 2);
void RouteConfigPage(TesToolView& chrome, ConfigView& view, int tab = 7);
void RouteControllerPage(TesToolView& chrome, ControllerView& view, int tab = 1);
void RouteSettingsPage(TesToolView& chrome, SettingsView& view, int tab = 5);
void RouteTimegroupPage(TesToolView& chrome, TimegroupView& view, int tab = 4);
/// The I/O lists: the right button selects (no menu), F6 moves to the other list; nothing reaches
/// the view.
void RouteIoPage(TesToolView& chrome, IoView& view);
/// The run-object lists: browse and value changes; Enter browses an item of the button kind and
/// otherwise ends the edit (the analogue list); F6 moves to the other list; no context menu.
void RouteRunObjPage(TesToolView& chrome, RunObjView& view, int tab = 6);

}  // namespace vek::halda
