// The controller view over scripted control loops and real parameters: what the list shows, the
// context answers, editing a value, the remembered groups, the chart and the curve editor.
#include <gtest/gtest.h>

#include <QTest>

#include "controller_fakes.h"
#include "haldachart/real_time_chart.h"
#include "haldachart/tes_rtc.h"
#include "haldacomm/module.h"
#include "haldaui/controller_view.h"
#include "haldaui/form_curve.h"
#include "haldaui/page_routing.h"
#include "haldaui/qt_text.h"
#include "haldaui/view_settings.h"
#include "model_fakes.h"
#include "ui_fixture.h"

using namespace vek::halda;
using namespace vek::halda::uitest;

namespace {

// Drives a ControllerView on slot 1 of a hosted chrome against one fake controller, ROOM, with a
// live value, a real parameter and a setpoint curve. The constructor installs the model services
// first, then builds the fakes, adds the set to the tool's model collection, and last registers,
// routes and initialises the view. Tests change the fakes, make the view read them again by
// re-entering the page or calling FillList(), and look at the list, the command answers, the
// modified state and the stored settings. The model services are set for the whole process, so the
// destructor takes them out again.
struct ControllerViewTest : ::testing::Test {
  ControllerViewTest() {
    // Pinned so that the environment the tests are started in does not decide the locale.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // The pointers lead to members of this fixture, so they are valid just as long as it lives.
    SetModelServices({&texts, &messages, &names, &functions});
    TesParamCls::LoadFormatTexts();
    set = std::make_shared<FakeControllerSet>();
    host.tool.GetModelCollection().Add(set, "ControllerSet");
    room = std::make_shared<FakeController>("ROOM");
    room->metrics = {std::make_shared<FakeValue>("Room temperature")};
    room->params = {param("HaldaSetP", 3, "C")};
    room->curve = std::make_shared<FakeCurve>();
    set->controllers = {room};
    view = std::make_shared<ControllerView>(*host.chrome, host.pages[1]);
    host.chrome->SetView(1, view);
    RouteControllerPage(*host.chrome, *view);
    host.chrome->InitViews();
  }
  // The body runs before the members are destroyed, so the model has let go of the fake services
  // by the time they disappear.
  ~ControllerViewTest() override { SetModelServices({}); }
  // The name and its data type are registered before the parameter is initialised and opened. A
  // failed open is reported, but the parameter is returned all the same.
  std::shared_ptr<TesParam> param(const std::string& name, int16_t dataType, const std::string& unit = "") {
    names.add(name, dataType);
    auto p = std::make_shared<TesParam>();
    p->Init(name, unit, nullptr, name);
    EXPECT_TRUE(p->OpenParam());
    return p;
  }
  void show() {
    host.chrome->ShowActiveView();
    ASSERT_TRUE(host.chrome->SwitchView(1));
  }
  // Gives the first row with this caption, or null; tests also use the null to show that a row is
  // absent.
  PropListItem* item(const std::string& caption) {
    for (int i = 1; i <= view->List()->Items().Count(); ++i)
      if (view->List()->At(i)->Caption() == caption) return view->List()->At(i);
    return nullptr;
  }
  // Lists the group keys in row order, so one comparison covers both which groups exist and how
  // they are sorted.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (int i = 1; i <= view->List()->Items().Count(); ++i)
      if (view->List()->At(i)->Kind() == kItemGroup) out.push_back(view->List()->At(i)->Key());
    return out;
  }

  // Declared ahead of the host and the view because members are destroyed in reverse order, so the
  // services outlive their users.
  halda_test::FakeTexts texts;
  halda_test::FakeMessages messages;
  halda_test::FakeNames names;
  halda_test::FakeFunctions functions;
  ViewHost host;
  std::shared_ptr<FakeControllerSet> set;
  std::shared_ptr<FakeController> room;
  std::shared_ptr<ControllerView> view;
};

TEST_F(ControllerViewTest, TheGeneralGroupShowsOnlyWithSomethingInIt) {
  show();
  EXPECT_EQ(keys(), (std::vector<std::string>{"ROOM", "SETPOINTS"}));
  // The page is left before the set changes and entered again afterwards, as entering is what
  // fills the list anew.
  ASSERT_TRUE(host.chrome->SwitchView(0));
  // A value that does not apply counts as nothing, so the general group still stays away.
  set->metrics = {std::make_shared<FakeValue>("Outdoor", false)};
  ASSERT_TRUE(host.chrome->SwitchView(1));
  EXPECT_EQ(keys(), (std::vector<std::string>{"ROOM", "SETPOINTS"}));
  ASSERT_TRUE(host.chrome->SwitchView(0));
  set->metrics = {std::make_shared<FakeValue>("Outdoor")};
  ASSERT_TRUE(host.chrome->SwitchView(1));
  EXPECT_EQ(keys(), (std::vector<std::string>{"General", "ROOM", "SETPOINTS"}));
  // The list holds the controller's value, its parameter and the curve with its button.
  ASSERT_NE(item("Room temperature"), nullptr);
  EXPECT_EQ(item("Room temperature")->Kind(), kItemReadOnly);
  ASSERT_NE(item("Compensation"), nullptr);
  EXPECT_EQ(item("Compensation")->Kind(), kItemButton);
  EXPECT_EQ(item("Compensation")->Description(), "Outdoor compensation");
  EXPECT_EQ(set->refreshes, 0);  // nobody is connected: the silent refresh stops at the connect
}

TEST_F(ControllerViewTest, AnInapplicableControllerShowsNeitherGroup) {
  room->applicable_ = false;
  show();
  EXPECT_TRUE(keys().empty());
  room->applicable_ = true;
  room->curve->applicable = false;
  // Fills the list again without leaving the page. The curve's row goes, but the SETPOINTS group
  // stays.
  view->FillList();
  EXPECT_EQ(keys(), (std::vector<std::string>{"ROOM", "SETPOINTS"}));
  EXPECT_EQ(item("Compensation"), nullptr);
}

TEST_F(ControllerViewTest, TheContextMenuDependsOnTheItem) {
  set->metrics = {std::make_shared<FakeValue>("Outdoor")};
  show();
  // Live values get no menu, parameters and the curve the menu without its chart entry.
  const struct {
    std::string caption;
    int32_t answer;
  } cases[] = {{"Outdoor", 0}, {"Room temperature", 0}, {"HaldaSetP", 2}, {"Compensation", 2}};
  for (const auto& c : cases) {
    PropListItem* it = item(c.caption);
    ASSERT_NE(it, nullptr) << c.caption;
    // Command 4 answers for the current row, so the row has to be made current first.
    it->MakeCurrent();
    EXPECT_EQ(view->OnCmd(4, {}), c.answer) << c.caption;
  }
  // The general group: without; the controller's groups: with the chart entry.
  view->List()->Items().Item("General")->MakeCurrent();
  EXPECT_EQ(view->OnCmd(4, {}), 2);
  for (const char* key : {"ROOM", "SETPOINTS"}) {
    static_cast<PropListItem*>(view->List()->Items().Item(key))->MakeCurrent();
    EXPECT_EQ(view->OnCmd(4, {}), 3) << key;
  }
}

TEST_F(ControllerViewTest, AnInvalidValueKeepsTheParameterAndHoldsTheTab) {
  show();
  PropListItem* setp = item("HaldaSetP");
  ASSERT_NE(setp, nullptr);
  // Taken before the edit, to show that the refused text does not reach the parameter.
  const std::string before = room->params[0]->GetValAsStr(1);
  // The selection is moved off the set point, so that finding it current afterwards proves the
  // view put it back.
  PropListItem* other = item("Room temperature");
  other->MakeCurrent();
  view->List()->EditValue(setp, "warm");
  EXPECT_TRUE(view->PendingEdit());
  EXPECT_EQ(room->params[0]->GetValAsStr(1), before);
  EXPECT_EQ(view->List()->CurrentItem(), setp);  // selected again
  EXPECT_FALSE(messages.shown.empty());
  EXPECT_FALSE(host.chrome->Modified());
  // The refused edit is still pending and holds the page; the valid value further down releases
  // it.
  EXPECT_FALSE(host.chrome->SwitchView(0));
  EXPECT_EQ(host.chrome->ActiveSlot(), 1);
  EXPECT_EQ(host.chrome->DoCmd(0), 0);
  // A valid value is stored and shown with its unit.
  view->List()->EditValue(setp, "23");
  EXPECT_FALSE(view->PendingEdit());
  // The parameter's own text is the bare number, while the row adds the unit that was given to
  // param().
  EXPECT_EQ(room->params[0]->GetValAsStr(1), "23");
  EXPECT_EQ(setp->Value(), "23 C");
  EXPECT_TRUE(host.chrome->Modified());
  EXPECT_TRUE(host.chrome->SwitchView(0));
}

TEST_F(ControllerViewTest, ExpandedGroupsSurviveARestart) {
  set->metrics = {std::make_shared<FakeValue>("Outdoor")};
  show();
  for (const char* key : {"General", "ROOM", "SETPOINTS"})
    EXPECT_TRUE(view->List()->Items().Item(key)->Expanded()) << key;  // a missing key is expanded
  // Two groups are folded and one is left open, so both stored states are seen in the new run.
  view->List()->Items().Item("ROOM")->SetExpanded(false);
  view->List()->Items().Item("General")->SetExpanded(false);
  ASSERT_TRUE(host.chrome->SwitchView(0));
  // Each default is the opposite of the expected value, so a key that was not written would fail
  // the check.
  EXPECT_FALSE(ViewSettings::GetBool("ControllerView", "ROOM_Expanded", true));
  EXPECT_TRUE(ViewSettings::GetBool("ControllerView", "SETPOINTS_Expanded", false));

  // A new run of the tool reads them back.
  ViewHost again;
  // This view has a host of its own and takes over just the controller set and the stored
  // settings, so the folded groups can come from nowhere else.
  auto second = std::make_shared<ControllerView>(*again.chrome, again.pages[1]);
  again.tool.GetModelCollection().Add(set, "ControllerSet");
  again.chrome->SetView(1, second);
  again.chrome->InitViews();
  again.chrome->ShowActiveView();
  ASSERT_TRUE(again.chrome->SwitchView(1));
  EXPECT_FALSE(second->List()->Items().Item("General")->Expanded());
  EXPECT_FALSE(second->List()->Items().Item("ROOM")->Expanded());
  EXPECT_TRUE(second->List()->Items().Item("SETPOINTS")->Expanded());
}

TEST_F(ControllerViewTest, AChartWithoutAnOutputHasTheActualAndTheSetpointOnTheLeft) {
  // Of the four values, Unused and Heating do not apply, which leaves the two curves expected
  // below.
  room->actuals = {std::make_shared<FakeValue>("Unused", false), std::make_shared<FakeValue>("Room temperature")};
  room->setpoints = {std::make_shared<FakeValue>("Setpoint")};
  room->outputs = {std::make_shared<FakeValue>("Heating", false)};
  CommMgr::Connected = true;  // the connection stands; the check of rights grants level 5
  show();
  view->OpenChart(*room);
  ASSERT_EQ(chart::TesRTCMgr::Charts().size(), 1u);
  chart::FormRealTimeChart* rtc = chart::TesRTCMgr::Charts().front();
  EXPECT_EQ(rtc->LeftMin(), -5.0);
  EXPECT_EQ(rtc->LeftMax(), 40.0);
  // The right axis has its range of -5 to 105 even though there is no output to draw.
  EXPECT_EQ(rtc->RightMin(), -5.0);
  EXPECT_EQ(rtc->RightMax(), 105.0);
  ASSERT_EQ(rtc->Curves().size(), 2u);
  EXPECT_NE(rtc->CurveOf("Room temperature"), nullptr);
  EXPECT_NE(rtc->CurveOf("Setpoint"), nullptr);
  EXPECT_EQ(rtc->CurveOf("Heating"), nullptr);
  // Open charts and the connection state are static and would otherwise carry over into later
  // tests.
  chart::TesRTCMgr::CloseAllCharts();
  CommMgr::Reset();
}

TEST_F(ControllerViewTest, BrowseHandsTheCurveToTheEditorAndTakesItBackOnOk) {
  show();
  PropListItem* curveItem = item("Compensation");
  ASSERT_NE(curveItem, nullptr);
  std::string caption, unitX, unitY;
  int points = 0;
  bool confirm = false;
  // Takes the place of the modal run: it notes what the form was given, moves one point and closes
  // with a key. As confirm is read when the runner is called, the same runner first cancels and
  // then accepts.
  SetpCurveDlg::SetModalRunner([&](FormCurve& f) {
    caption = ansi(f.windowTitle());
    unitX = f.UnitX;
    unitY = f.UnitY;
    points = f.AntalKurvPunkter();
    f.show();
    // Index 2 is the point with y = 20. One Page Up raises it by 0.1, so it should come back as
    // 20.1.
    f.FocusItem(2);
    QTest::keyClick(f.Plot(), Qt::Key_PageUp);
    QTest::keyClick(f.Plot(), confirm ? Qt::Key_Return : Qt::Key_Escape);
  });
  // A copy, because the second press changes the curve itself.
  const auto before = room->curve->points;
  view->List()->PressButton(curveItem);
  EXPECT_EQ(caption, "Compensation");
  EXPECT_EQ(unitX, host.tool.GetText(160));
  EXPECT_EQ(unitY, host.tool.GetText(160));
  EXPECT_EQ(points, 8);
  EXPECT_EQ(room->curve->points, before);
  EXPECT_FALSE(host.chrome->Modified());
  confirm = true;
  view->List()->PressButton(curveItem);
  EXPECT_TRUE(host.chrome->Modified());
  // 0.1 has no exact binary form, so this comparison allows for rounding, while the untouched
  // point 3 has to match exactly.
  EXPECT_FLOAT_EQ(room->curve->points[2].second, before[2].second + 0.1f);
  EXPECT_EQ(room->curve->points[3], before[3]);
  // The runner refers to locals of this test, so it is removed before they go out of scope.
  SetpCurveDlg::SetModalRunner(nullptr);
  host.screenshot("controller_view");
}

}  // namespace
