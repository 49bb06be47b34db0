// The property-list control under the mouse and the keyboard: in-place edits report the value
// change and then the end of the edit, a choice reports the chosen entry, the button its press,
// and the shared gestures of the pages (right button, F6) reach the chrome.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "haldaui/config_views.h"
#include "haldaui/form_curve.h"
#include "haldaui/page_routing.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/qt_text.h"
#include "ui_fixture.h"

using namespace vek::halda;
using namespace vek::halda::uitest;

namespace {

// Writes each signal as one line of text into a single list, so a test can compare kind, item and
// order in one go. The handlers hold a pointer to this object: it must not be copied or moved, and
// must live as long as the list can still emit.
struct Recorder {
  explicit Recorder(PropListCtrl& list) {
    // The item is read inside the handler, so the recorded text shows that Value already holds the
    // new value when the signal arrives.
    QObject::connect(&list, &PropListCtrl::ItemPropertyChanged, [this](PropListItem* item, const QString& name) {
      events.push_back("11 " + item->Caption() + " " + ansi(name) + "=" + item->Value());
    });
    // The flag comes by reference, so a handler could change it. This one only reads it and leaves
    // the edit as it is.
    QObject::connect(&list, &PropListCtrl::AfterEdit, [this](PropListItem* item, bool& cancel) {
      events.push_back("23 " + item->Caption() + (cancel ? " cancel" : ""));
    });
    QObject::connect(&list, &PropListCtrl::ItemButton,
                     [this](PropListItem* item) { events.push_back("9 " + item->Caption()); });
  }
  std::vector<std::string> events;
};

TEST(PropListCtrl, AnInPlaceEditReportsTheValueAndThenTheEndOfTheEdit) {
  app();
  PropListCtrl list;
  list.resize(400, 200);
  PropItem* text = list.Items().Add(0, {}, "Setpoint", kItemText);
  text->SetValue("21 C");
  PropItem* choice = list.Items().Add(0, {}, "Mode", kItemChoice);
  choice->Entries().Add(0, "Auto", "Auto", kItemEntry);
  choice->Entries().Add(0, "Off", "Off", kItemEntry);
  choice->SetValue("Auto");
  PropItem* button = list.Items().Add(0, {}, "Curve", kItemButton);
  list.show();
  QApplication::processEvents();
  // Connected after the items are filled, so the SetValue calls above leave no events behind.
  Recorder rec(list);

  QTreeWidgetItem* row = static_cast<PropListItem*>(text)->Row();
  // Column 1 holds the value. The line edit exists only while the edit is open, so it is looked up
  // after editItem and a pass of the event loop.
  list.setCurrentItem(row, 1);
  list.editItem(row, 1);
  QApplication::processEvents();
  auto* editor = list.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Without the selection the typed digits would not replace the old text. The result is "23"
  // alone, so the control does not put the unit back.
  editor->selectAll();
  QTest::keyClicks(editor, "23");
  QTest::keyClick(editor, Qt::Key_Return);
  // The edit is reported once the editor has closed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return rec.events.size() == 2; }, 2000));
  EXPECT_EQ(text->Value(), "23");
  EXPECT_EQ(rec.events, (std::vector<std::string>{"11 Setpoint Value=23", "23 Setpoint"}));

  rec.events.clear();
  auto* combo = list.findChild<QComboBox*>("ChoiceEditor");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  combo->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test sends it by hand.
  emit combo->activated(1);
  QApplication::processEvents();
  EXPECT_EQ(choice->Value(), "Off");
  EXPECT_EQ(rec.events, (std::vector<std::string>{"11 Mode Value=Off", "23 Mode"}));

  rec.events.clear();
  auto* browse = list.findChild<QToolButton*>("BrowseButton");
  ASSERT_NE(browse, nullptr);
  QTest::mouseClick(browse, Qt::LeftButton);
  QApplication::processEvents();
  // The button reports only its press; there is no value change and no end of an edit.
  EXPECT_EQ(rec.events, std::vector<std::string>{"9 Curve"});
  (void)button;
}

TEST(PropListCtrl, ARightClickOnACategorySelectsAndChecksItBeforeTheMenuIsAsked) {
  ViewHost host;
  auto cat = std::make_shared<ScriptedCategory>("System");
  host.categories().AddCategory(cat, "System");
  host.categories().AddCategory(std::make_shared<ScriptedCategory>("Valves"), "Valves");
  auto view = std::make_shared<ConfigView>(*host.chrome, host.pages[7]);
  host.chrome->SetView(7, view);
  RouteConfigPage(*host.chrome, *view);
  host.chrome->InitViews();
  QMenu menu;
  host.chrome->Actions().AddPopup("CTXMENU_DEF", &menu);
  host.window->show();
  host.chrome->ShowActiveView();
  ASSERT_TRUE(host.chrome->SwitchView(7));
  host.chrome->DoCmd(kViewLayout);
  QApplication::processEvents();
  PropListCtrl* cats = view->CatList();
  // Taken after the layout command and the event pass, because the click needs the row's final
  // place. At counts from 1, so this is the row of "Valves".
  const QRect second = cats->visualItemRect(cats->At(2)->Row());
  // Answers the view's question about the focused list with a fixed one, so the result does not
  // depend on which widget the window system has given the focus.
  view->Imp().SetFocusQuery([cats] { return cats; });
  // Press and release are sent apart: the row must be checked, selected and current after the
  // press alone, and the menu is looked for only after the release.
  QTest::mousePress(cats->viewport(), Qt::RightButton, {}, second.center());
  EXPECT_TRUE(cats->At(2)->Checked());
  EXPECT_TRUE(cats->At(2)->Selected());
  EXPECT_EQ(view->Imp().CurrentCategory(), cats->At(2));
  QTest::mouseRelease(cats->viewport(), Qt::RightButton, {}, second.center());
  EXPECT_TRUE(menu.isVisible());
  // An open popup takes the keyboard input, so it is closed before the F6 check.
  menu.hide();
  // F6 moves the focus to the property list.
  cats->setFocus();
  QTest::keyClick(cats, Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), view->PropList());
}

TEST(FormCurveDrag, TheHighLimitLineStopsAboveTheLowOne) {
  app();
  FormCurve form;
  form.ControlCurveFloat() = 2;
  form.Kurva1L() = 15;
  form.Kurva1H() = 25;
  form.AntalKurvPunkter() = 2;
  form.SetPoint(0, 0, 18);
  form.SetPoint(1, 30, 20);
  form.Init();
  form.show();
  const CurveGeometry& g = form.Geometry();
  // Aims at half the strip's height, since StripTop gives only its upper edge.
  const QPoint high = CurvePlot::Pixels(100, g.StripTop(CurveGeometry::kHighLimit) + CurveGeometry::kStripHeight / 2);
  QTest::mousePress(form.Plot(), Qt::LeftButton, {}, high);
  // The target lies 40 pixels below the plot and so far past the low limit; only the stop can keep
  // the line above it.
  QTest::mouseMove(form.Plot(), QPoint(high.x(), form.Plot()->height() + 40));
  QTest::mouseRelease(form.Plot(), Qt::LeftButton, {}, QPoint(high.x(), form.Plot()->height() + 40));
  EXPECT_FLOAT_EQ(g.StripTop(CurveGeometry::kHighLimit),
                  g.StripTop(CurveGeometry::kLowLimit) - CurveGeometry::kStripHeight);
  EXPECT_GT(form.Kurva1H(), form.Kurva1L());
  // The line ends exactly one strip height above the low one. At this scale that is worth less
  // than one unit, so the high limit lands between 15 and 16.
  EXPECT_LT(form.Kurva1H(), 16);
}

}  // namespace
