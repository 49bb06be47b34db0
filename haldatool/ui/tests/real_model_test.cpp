// The controller view over the model's own control loops: the controller set, its room loop with
// live values and a parameter, and the setpoint curve over sixteen catalogue parameters.
#include <gtest/gtest.h>

#include <QTest>

#include "category_fakes.h"
#include "haldacomm/module.h"
#include "haldamodel/controllers.h"
#include "haldamodel/setp_curve.h"
#include "haldaui/controller_view.h"
#include "haldaui/form_curve.h"
#include "haldaui/model_adapters.h"
#include "ui_fixture.h"

using namespace vek::halda;

namespace {

// Fills a controller set with real model objects, registers it in the tool's collection and shows
// it in slot 1 of the chrome. The tests then read the view's list, or check the curve and the
// chrome after an edit. The model is complete before the view is shown, so the list reflects all
// of it.
class RealControllerView : public halda_test::CategoryTest {
 protected:
  void SetUp() override {
    CategoryTest::SetUp();
    set->Init();
    set->AddMetric(metric("QOut", "Outdoor"));
    room->Init("ROOM", "Room", 0);
    room->AddUserParam(catalogueParam(601, "QUser", kTypeInteger, "C"));
    room->AddActual(metric("QAct", "Actual"));
    room->AddMetric(metric("QRoom", "Room temperature"));
    room->AddSetpoint(metric("QSetp", "Setpoint"));
    for (int i = 0; i < 8; ++i) {
      // The eight points run from x = -20, y = 22 in steps of 5 and -1 to x = 15, y = 15.
      catalogueParam(610 + i, "QX" + std::to_string(i), kTypeReal)->Value = Variant(float(-20 + 5 * i));
      catalogueParam(620 + i, "QY" + std::to_string(i), kTypeReal)->Value = Variant(float(22 - i));
    }
    // Links the curve to eight x parameters from number 610 and eight y parameters from 620, the
    // ones just created in the loop.
    curve->Init("Compensation", 8, 610, 620);
    // The range holds all the y values above, which lie between 15 and 22, and leaves room to
    // raise a point.
    curve->SetYRange(15, 25);
    room->AddSetpCurve(curve);
    ASSERT_TRUE(set->AddController(room));
    host_ = std::make_unique<uitest::ViewHost>();
    host_->tool.GetModelCollection().Add(set, "ControllerSet");
    view = std::make_shared<ControllerView>(*host_->chrome, host_->pages[1]);
    host_->chrome->SetView(1, view);
    host_->chrome->InitViews();
    host_->chrome->ShowActiveView();
    ASSERT_TRUE(host_->chrome->SwitchView(1));
  }
  void TearDown() override {
    // The view was built on the host's chrome, so it is let go before the host, and both go before
    // the base class tears down its part.
    view.reset();
    host_.reset();
    CategoryTest::TearDown();
  }
  std::vector<std::string> captions() {
    std::vector<std::string> out;
    // List positions count from 1.
    for (int i = 1; i <= view->List()->Items().Count(); ++i) out.push_back(view->List()->At(i)->Caption());
    return out;
  }

  std::shared_ptr<ControllerSet> set = std::make_shared<ControllerSet>();
  std::shared_ptr<Controller> room = std::make_shared<Controller>();
  std::shared_ptr<SetpCurve> curve = std::make_shared<SetpCurve>();
  std::unique_ptr<uitest::ViewHost> host_;
  std::shared_ptr<ControllerView> view;
};

TEST_F(RealControllerView, ListsTheLoopsOfTheModel) {
  // The set's own metric comes before the loop. Within the loop the live values precede the
  // parameters, although QUser was added before any of them.
  const std::vector<std::string> expected{host_->tool.GetText(260),
                                          "Outdoor",
                                          host_->tool.GetText(302),
                                          "Actual",
                                          "Room temperature",
                                          "Setpoint",
                                          host_->tool.GetText(301),
                                          "QUser",
                                          "Compensation"};
  EXPECT_EQ(captions(), expected);
  EXPECT_EQ(view->List()->Items().Item("ROOM")->Kind(), kItemGroup);
  // The controller's group offers the chart; the live values no menu.
  view->List()->Items().Item("ROOM")->MakeCurrent();
  // Command 4 asks the view for its context menu: 3 stands for the menu with the chart entry, 0
  // for no menu.
  EXPECT_EQ(view->OnCmd(4, {}), 3);
  view->List()->At(2)->MakeCurrent();
  EXPECT_EQ(view->OnCmd(4, {}), 0);
}

TEST_F(RealControllerView, TheCurveEditorWritesThePointsIntoTheCatalogue) {
  int points = 0;
  // The runner takes the place of the modal dialog, which would otherwise wait for a user. It
  // works on the form directly and returns, so Browse can finish.
  SetpCurveDlg::SetModalRunner([&](FormCurve& f) {
    points = f.AntalKurvPunkter();
    f.show();
    f.FocusItem(0);
    QTest::keyClick(f.Plot(), Qt::Key_PageUp);
    QTest::keyClick(f.Plot(), Qt::Key_Return);
  });
  // The curve is the last row, and positions count from 1, so Count() is its position.
  PropListItem* item = view->List()->At(view->List()->Items().Count());
  ASSERT_EQ(item->Caption(), "Compensation");
  view->Browse(item);
  // The runner is static and captures a local variable by reference, so it must not stay set after
  // this test.
  SetpCurveDlg::SetModalRunner(nullptr);
  EXPECT_EQ(points, 8);
  float x = 0, y = 0;
  curve->GetPoint(0, x, y);
  EXPECT_FLOAT_EQ(x, -20);
  // Page Up followed by Return moved the first point from 22 to 22.1; its x stays at -20.
  EXPECT_FLOAT_EQ(y, 22.1f);
  EXPECT_TRUE(host_->chrome->Modified());
}

}  // namespace
