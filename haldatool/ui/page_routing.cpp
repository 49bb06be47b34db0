// The page controls' events to the views of their pages.
#include "haldaui/page_routing.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "haldaui/alarm_view.h"
#include "haldaui/config_views.h"
#include "haldaui/controller_view.h"
#include "haldaui/qt_text.h"
#include "haldaui/system_views.h"
#include "haldaui/tes_tool_view.h"

namespace vek::halda {

namespace {

// These are the numbers PropListCtrl sends with its mouse and key signals, not Qt's own:
// buttonOf() gives 2 for the right button, and keyPressEvent() turns Menu, F6 and Enter into 93,
// 117 and 13. Change both places together.
constexpr int kRightButton = 2;
constexpr int kKeyMenu = 93;
constexpr int kKeyF6 = 117;
constexpr int kKeyEnter = 13;

// Added to the y of a control to get the menu position, because the controls' coordinates do not
// include the offset of the tab strip. Without a strip the offset is 0.
int tabTop(TesToolView& chrome) { return chrome.TabStrip() ? chrome.TabStrip()->y() : 0; }

/// The view of that tab as its class while the tab is current, else null.
template <class View>
View* activeAs(TesToolView& chrome, View& view, int tab) {
  // Both tests have to hold: the tab is the current one, and the view active there is this very
  // object. Callers take null as the sign to drop the event, so late signals from a page in the
  // background do nothing.
  return chrome.IsActiveView(tab) && chrome.GetActiveView() == &view ? &view : nullptr;
}

}  // namespace

// Gives a list its right button, menu key and F6 handling. The connections belong to the list and
// end with it, but chrome is held by reference and has to live as long as they do.
void RouteListGestures(TesToolView& chrome, PropListCtrl* list, PropListCtrl* partner, bool selectOnRight) {
  QObject::connect(list, &PropListCtrl::MouseDown, list, [list, selectOnRight](int button, int, int x, int y) {
    if (button != kRightButton) return;
    // The list does not pass right presses on to the tree, so the item under the pointer has to be
    // selected by hand. SetSelected() suppresses the list's own ItemSelected signal, which is why
    // it is emitted here; without it the view would not learn of the new selection.
    if (PropListItem* item = list->ItemAt(QPoint(x, y)); item && selectOnRight) {
      item->SetSelected(true);
      // Reports a change of "Checked" if the category was not checked before, and on the
      // configuration page that is what opens the category.
      if (item->Kind() == kItemCategory) item->SetChecked(true);
      emit list->ItemSelected(item);
    }
    list->setFocus();
  });
  QObject::connect(list, &PropListCtrl::MouseUp, list, [&chrome, list](int button, int, int x, int y) {
    if (button != kRightButton) return;
    // The menu opens on release, after the press has set the selection. With the tab strip at y
    // 30, the list at (10, 20) and the pointer at (5, 7) in the list, the position is (15, 57).
    chrome.ShowContextMenu(ansi(list->objectName()), list->x() + x, tabTop(chrome) + list->y() + y);
  });
  QObject::connect(list, &PropListCtrl::KeyDown, list, [&chrome, list, partner](int key, int) {
    if (key == kKeyMenu) {
      auto* item = static_cast<PropListItem*>(list->CurrentItem());
      // The menu key acts on the current item, so without one, or with one that has no row, there
      // is no menu. A category has to be checked as well.
      if (!item || !item->Row()) return;
      if (item->Kind() == kItemCategory && !item->Checked()) return;
      // There is no pointer position for a key press, so the top left corner of the item's row
      // takes its place.
      const QRect r = list->visualItemRect(item->Row());
      chrome.ShowContextMenu(ansi(list->objectName()), list->x() + r.left(), tabTop(chrome) + list->y() + r.top());
    } else if (key == kKeyF6 && partner) {
      partner->setFocus();
    }
  });
}

namespace {

/// The alarm grid's right button and keys.
class AlarmGridEvents : public QObject {
 public:
  AlarmGridEvents(TesToolView& chrome, AlarmView& view, int tab)
      : QObject(&view), chrome_(chrome), view_(view), tab_(tab) {}

  // Sits on both the grid and its viewport, since Qt delivers keys to the first and mouse events
  // to the second. Returning true withholds the event from the grid; whatever is not handled here
  // returns false and takes its normal course.
  bool eventFilter(QObject* watched, QEvent* event) override {
    QTableWidget* grid = view_.Grid();
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && watched == grid) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter does the same as a double click on a cell. The key is consumed even when the page
        // is not active, so the grid never sees it.
        if (AlarmView* v = activeAs(chrome_, view_, tab_)) v->OnAlaCmd(AlarmView::kSettings);
        return true;
      }
      if (key == Qt::Key_Menu) {
        chrome_.ShowContextMenu(ansi(grid->objectName()), grid->x(), tabTop(chrome_) + grid->y());
        return true;
      }
    }
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) && watched == grid->viewport()) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::RightButton) return false;
      AlarmView* v = activeAs(chrome_, view_, tab_);
      if (!v) return true;
      // The mouse position is relative to the viewport, which lies inside the grid beyond its
      // frame and headers. The menu position is built on the grid's corner and therefore needs the
      // mapped point.
      const QPoint at = grid->viewport()->mapTo(grid, mouse->position().toPoint());
      if (type == QEvent::MouseButtonPress) {
        // rowAt() wants the viewport's coordinates, so the unmapped point is right here. Below the
        // last row it gives -1: the selection stays as it was, and OnSelect() still runs.
        if (const int row = grid->rowAt(mouse->position().toPoint().y()); row >= 0) grid->selectRow(row);
        v->OnSelect();
      } else {
        chrome_.ShowContextMenu(ansi(grid->objectName()), grid->x() + at.x(), tabTop(chrome_) + grid->y() + at.y());
      }
      return true;
    }
    return false;
  }

 private:
  TesToolView& chrome_;
  AlarmView& view_;
  int tab_;
};

}  // namespace

void RouteAlarmPage(TesToolView& chrome, AlarmView& view, int tab) {
  QTableWidget* grid = view.Grid();
  // The view is the parent of this filter and deletes it, so no pointer has to be kept. One object
  // serves both the grid and the viewport.
  auto* events = new AlarmGridEvents(chrome, view, tab);
  grid->installEventFilter(events);
  grid->viewport()->installEventFilter(events);
  auto select = [&chrome, &view, tab] {
    if (AlarmView* v = activeAs(chrome, view, tab)) v->OnSelect();
  };
  // A click that changes the selection arrives through this signal and through
  // itemSelectionChanged as well, so OnSelect() has to bear being called twice for one click.
  QObject::connect(grid, &QTableWidget::cellClicked, &view, select);
  QObject::connect(grid, &QTableWidget::itemSelectionChanged, &view, select);
  QObject::connect(grid, &QTableWidget::cellDoubleClicked, &view, [&chrome, &view, tab] {
    if (AlarmView* v = activeAs(chrome, view, tab)) v->OnAlaCmd(AlarmView::kSettings);
  });
  for (int i = 0; i < AlarmView::kClassBoxes; ++i)
    QObject::connect(view.ClassChk(i), &QCheckBox::clicked, &view, [&chrome, &view, tab] {
      if (AlarmView* v = activeAs(chrome, view, tab)) v->OnClassChange();
    });
  for (int i = 0; i < AlarmView::kStatusBoxes; ++i)
    QObject::connect(view.StatusChk(i), &QCheckBox::clicked, &view, [&chrome, &view, tab] {
      if (AlarmView* v = activeAs(chrome, view, tab)) v->OnStatusChange();
    });
  // The index of the button is passed on as the command number, so the order of the buttons has to
  // agree with the numbers that OnAlaCmd() understands, kSettings among them.
  for (int i = 0; i < AlarmView::kButtons; ++i)
    QObject::connect(view.AlaCmd(i), &QPushButton::clicked, &view, [&chrome, &view, tab, i] {
      if (AlarmView* v = activeAs(chrome, view, tab)) v->OnAlaCmd(i);
    });
}

void RouteConfigPage(TesToolView& chrome, ConfigView& view, int tab) {
  PropListCtrl* cats = view.CatList();
  PropListCtrl* props = view.PropList();
  QObject::connect(cats, &PropListCtrl::ItemPropertyChanged, cats,
                   [&chrome, &view, tab](PropListItem* item, const QString& name) {
                     // Only a category being switched on counts; switching off is ignored. Clicks
                     // on the check box come in here, and so do right clicks, through SetChecked()
                     // in RouteListGestures().
                     if (name != "Checked" || !item->Checked()) return;
                     if (ConfigView* v = activeAs(chrome, view, tab)) v->OnCatClick(item);
                   });
  QObject::connect(props, &PropListCtrl::ItemButton, props, [&chrome](PropListItem*) {
    // Browsing goes out as a general command to whichever view is active, without the item; if
    // none is active, nothing happens.
    if (ViewIf* v = chrome.GetActiveView()) v->OnCmd(kViewBrowse, {});
  });
  QObject::connect(props, &PropListCtrl::ItemSelected, props, [&chrome, &view, tab](PropListItem* item) {
    if (ConfigView* v = activeAs(chrome, view, tab)) v->OnPropSelect(item);
  });
  QObject::connect(props, &PropListCtrl::ItemPropertyChanged, props,
                   [&chrome, &view, tab](PropListItem* item, const QString& name) {
                     // The name tells which property changed: "Value", "Checked" or "Expanded".
                     // The list also reports values set by program code, so OnChange() can be
                     // entered from within the view's own SetValue() calls.
                     if (ConfigView* v = activeAs(chrome, view, tab)) v->OnChange(item, ansi(name));
                   });
  // The two calls name each other's list as partner, so F6 switches back and forth between them.
  RouteListGestures(chrome, cats, props);
  RouteListGestures(chrome, props, cats);
}

void RouteControllerPage(TesToolView& chrome, ControllerView& view, int tab) {
  PropListCtrl* list = view.List();
  QObject::connect(list, &PropListCtrl::ItemButton, list, [&chrome, &view, tab](PropListItem* item) {
    if (ControllerView* v = activeAs(chrome, view, tab)) v->Browse(item);
  });
  QObject::connect(list, &PropListCtrl::ItemPropertyChanged, list,
                   [&chrome, &view, tab](PropListItem* item, const QString& name) {
                     if (ControllerView* v = activeAs(chrome, view, tab)) v->OnChange(item, ansi(name));
                   });
  // For one edit by the user OnChange() comes before OnAfterEdit(), because the list sets the new
  // value, which reports the change, before it emits AfterEdit.
  QObject::connect(list, &PropListCtrl::AfterEdit, list, [&chrome, &view, tab](PropListItem* item, bool& cancel) {
    if (ControllerView* v = activeAs(chrome, view, tab)) v->OnAfterEdit(item, cancel);
  });
  // There is only one list on this page, so there is no partner and F6 does nothing.
  RouteListGestures(chrome, list, nullptr);
}

namespace {

// A template because the views are reached by method name and not through a common base: it fits
// any view with CatList, PropList, OnCatSelect, OnPropSelect and OnPropChange that activeAs() can
// compare with the active view.
template <class View>
void routeCategoryPage(TesToolView& chrome, View& view, int tab) {
  PropListCtrl* cats = view.CatList();
  PropListCtrl* props = view.PropList();
  // Here selecting a category is enough, while the configuration page waits for its check mark.
  // Right clicks can arrive too, since RouteListGestures() emits the same signal.
  QObject::connect(cats, &PropListCtrl::ItemSelected, cats, [&chrome, &view, tab](PropListItem* item) {
    if (View* v = activeAs(chrome, view, tab)) v->OnCatSelect(item);
  });
  QObject::connect(props, &PropListCtrl::ItemSelected, props, [&chrome, &view, tab](PropListItem* item) {
    if (View* v = activeAs(chrome, view, tab)) v->OnPropSelect(item);
  });
  QObject::connect(props, &PropListCtrl::ItemPropertyChanged, props,
                   [&chrome, &view, tab](PropListItem* item, const QString& name) {
                     if (View* v = activeAs(chrome, view, tab)) v->OnPropChange(item, ansi(name));
                   });
  RouteListGestures(chrome, cats, props);
  RouteListGestures(chrome, props, cats);
}

}  // namespace

void RouteSettingsPage(TesToolView& chrome, SettingsView& view, int tab) { routeCategoryPage(chrome, view, tab); }

void RouteTimegroupPage(TesToolView& chrome, TimegroupView& view, int tab) {
  // The common connections come from the template; only the browse button is added for this page.
  routeCategoryPage(chrome, view, tab);
  PropListCtrl* props = view.PropList();
  QObject::connect(props, &PropListCtrl::ItemButton, props, [&chrome, &view, tab](PropListItem* item) {
    if (TimegroupView* v = activeAs(chrome, view, tab)) v->OnBrowse(item);
  });
}

namespace {

/// The right button selects the item under the pointer and focuses the list; F6 the partner.
void selectAndF6(PropListCtrl* list, PropListCtrl* partner) {
  QObject::connect(list, &PropListCtrl::MouseDown, list, [list](int button, int, int x, int y) {
    if (button != kRightButton) return;
    // Unlike RouteListGestures(), this emits no ItemSelected and opens no menu: the selection
    // changes on screen without any view being told. The partner must not be null, as F6 uses it
    // unchecked.
    if (PropListItem* item = list->ItemAt(QPoint(x, y))) item->SetSelected(true);
    list->setFocus();
  });
  QObject::connect(list, &PropListCtrl::KeyDown, list, [partner](int key, int) {
    if (key == kKeyF6) partner->setFocus();
  });
}

}  // namespace

// The chrome parameter is not needed, because the gestures here stay between the two lists and no
// view method is called.
void RouteIoPage(TesToolView&, IoView& view) {
  selectAndF6(view.Inputs(), view.Outputs());
  selectAndF6(view.Outputs(), view.Inputs());
}

void RouteRunObjPage(TesToolView& chrome, RunObjView& view, int tab) {
  // Both lists get the same connections, each with the other as its F6 partner. Only the analogue
  // list is connected to AfterEdit.
  for (PropListCtrl* list : {view.Analogue(), view.Digital()}) {
    PropListCtrl* partner = list == view.Analogue() ? view.Digital() : view.Analogue();
    const bool analogue = list == view.Analogue();
    QObject::connect(list, &PropListCtrl::ItemButton, list, [&chrome, &view, tab](PropListItem* item) {
      if (RunObjView* v = activeAs(chrome, view, tab)) v->OnBrowse(item);
    });
    QObject::connect(list, &PropListCtrl::ItemPropertyChanged, list,
                     [&chrome, &view, tab](PropListItem* item, const QString& name) {
                       if (RunObjView* v = activeAs(chrome, view, tab)) v->OnChange(item, ansi(name));
                     });
    if (analogue)
      QObject::connect(list, &PropListCtrl::AfterEdit, list, [&chrome, &view, tab](PropListItem* item, bool& cancel) {
        if (RunObjView* v = activeAs(chrome, view, tab)) v->OnAfterEdit(item, cancel);
      });
    QObject::connect(list, &PropListCtrl::KeyDown, list, [&chrome, &view, tab, list, partner](int key, int) {
      if (key == kKeyF6) {
        partner->setFocus();
        return;
      }
      // Enter on a button item browses, like pressing its button. On any other item it counts as a
      // finished edit, and this holds for the digital list too, although that one has no AfterEdit
      // connection.
      if (key != kKeyEnter) return;
      RunObjView* v = activeAs(chrome, view, tab);
      auto* item = static_cast<PropListItem*>(list->CurrentItem());
      if (!v || !item) return;
      if (item->Kind() == kItemButton) {
        v->OnBrowse(item);
      } else {
        // OnAfterEdit() takes its flag by reference and so needs a variable, even though no list
        // is waiting for the answer here.
        bool cancel = false;
        v->OnAfterEdit(item, cancel);
      }
    });
  }
}

}  // namespace vek::halda
