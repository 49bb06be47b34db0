// Every page of the tab strip for a document of the second and of the third series, saved as
// screenshots in the build folder; each page must show something of its model.
#include <gtest/gtest.h>

#include <ostream>

#include "controller_fakes.h"
#include "haldacomm/model_codes.h"
#include "haldacomm/module.h"
#include "haldaui/config_views.h"
#include "haldaui/controller_view.h"
#include "haldaui/page_routing.h"
#include "haldaui/system_views.h"
#include "model_fakes.h"
#include "ui_fixture.h"

using namespace vek::halda;
using namespace vek::halda::uitest;

namespace {

using Row = ScriptedCategory::Row;

/// A category that lists further categories after it.
class ScriptedSet : public ScriptedCategory, public SubCategoriesIf {
 public:
  using ScriptedCategory::ScriptedCategory;
  // Hands out a copy of the list, but the shared pointers in it lead to the same category objects
  // that the test put into subs.
  std::vector<std::shared_ptr<CfgCatIf>> GetSubCategories() override { return subs; }
  std::vector<std::shared_ptr<CfgCatIf>> subs;
};

// One run of the page test. The flag has to agree with the model, since the test uses it both to
// build the room controller and to choose the expected row count.
struct Document {
  const char* series;
  int32_t model;
  bool co2;  // the third series measures CO2 and has the compensation curve
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Document& d, std::ostream* os) { *os << "series " << d.series; }

class PageShots : public ::testing::TestWithParam<Document> {};

// Builds the whole model first, then the views and their routes, and only then initialises and
// shows them. After that it walks through the tabs, saves a picture of each and compares the row
// count with the model built here.
TEST_P(PageShots, EveryPageOfTheDocument) {
  const Document doc = GetParam();
  setenv("LC_ALL", "en_US.UTF-8", 1);
  halda_test::FakeTexts texts;
  halda_test::FakeMessages messages;
  halda_test::FakeNames names;
  halda_test::FakeFunctions functions;
  // The services are handed over as addresses of local objects, so the registration must end
  // before these go out of scope. The empty set at the end of the test does that.
  SetModelServices({&texts, &messages, &names, &functions});
  ViewHost host;
  TesTool& tool = host.tool;
  tool.Slot(kParamModel) = std::make_shared<TesParam>();
  // The model number is stored as a 16-bit value, and the overview page is later expected to show
  // the same number as text.
  tool.Slot(kParamModel)->Value = Variant(int16_t(doc.model));

  auto set = std::make_shared<FakeControllerSet>();
  set->metrics = {std::make_shared<FakeValue>("Outdoor temperature", true, "4.5 C")};
  auto room = std::make_shared<FakeController>("ROOM");
  room->metrics = {std::make_shared<FakeValue>("Room temperature", true, "21.5 C"),
                   std::make_shared<FakeValue>("Room CO2", doc.co2, "640 ppm")};
  if (doc.co2) room->curve = std::make_shared<FakeCurve>();
  set->controllers = {room};
  tool.GetModelCollection().Add(set, "ControllerSet");
  // Six categories, which the configuration page must list one row each. The rows inside them do
  // not add to that count.
  auto cats = std::make_shared<CfgCatSet>();
  for (const char* name : {"System", "Controller", "Inputs and outputs", "Valves", "Analogue inputs", "Miscellaneous"})
    cats->AddCategory(
        std::make_shared<ScriptedCategory>(name, std::vector<Row>{{"", name, kItemGroup}, {"", "Setting", kItemText}}),
        name);
  tool.GetModelCollection().Add(cats, "CfgCatSet");
  // The category list shows the set itself as well as its subcategories: one set and two groups
  // make the 3 rows expected on tab 5. The time groups below follow the same rule with one
  // subcategory, giving 2 rows on tab 4.
  auto alarms = std::make_shared<ScriptedSet>("Alarms", std::vector<Row>{{"", "Alarm delay", kItemText}});
  alarms->subs = {std::make_shared<ScriptedCategory>("Group A"), std::make_shared<ScriptedCategory>("Group B")};
  tool.GetModelCollection().Add(alarms, "AlarmSet");
  auto times = std::make_shared<ScriptedSet>("Time groups", std::vector<Row>{{"", "Occupied", kItemText}});
  times->subs = {std::make_shared<ScriptedCategory>("Time group 1")};
  tool.GetModelCollection().Add(times, "TimegroupSet");
  auto io = std::make_shared<FakeIoSet>();
  io->inputs = {std::make_shared<FakeValue>("Room sensor", true, "21.5 C")};
  io->outputs = {std::make_shared<FakeValue>("Heating valve", true, "35 %")};
  tool.SetIoSet(io);
  auto runs = std::make_shared<TesContainer>();
  runs->AddChild(std::make_shared<FakeRunObj>("Damper", true), "Damper");
  tool.GetModelCollection().Add(runs, "RunObjSet");

  auto system = std::make_shared<SystemView>(*host.chrome, host.pages[0]);
  auto controller = std::make_shared<ControllerView>(*host.chrome, host.pages[1]);
  auto ioView = std::make_shared<IoView>(*host.chrome, host.pages[3]);
  auto timegroups = std::make_shared<TimegroupView>(*host.chrome, host.pages[4]);
  auto settings = std::make_shared<SettingsView>(*host.chrome, host.pages[5]);
  auto runView = std::make_shared<RunObjView>(*host.chrome, host.pages[6]);
  auto config = std::make_shared<ConfigView>(*host.chrome, host.pages[7]);
  // The index ties a view to its tab and must match the host page the view was built on. Tab 2
  // gets a dummy view that uses no page.
  host.chrome->SetView(0, system);
  host.chrome->SetView(1, controller);
  host.chrome->SetView(2, std::make_shared<DummyView>());
  host.chrome->SetView(3, ioView);
  host.chrome->SetView(4, timegroups);
  host.chrome->SetView(5, settings);
  host.chrome->SetView(6, runView);
  host.chrome->SetView(7, config);
  // Routes are connected while the views are in place but not yet initialised, so the pages are
  // already wired when InitViews and ShowActiveView run.
  RouteControllerPage(*host.chrome, *controller);
  RouteTimegroupPage(*host.chrome, *timegroups);
  RouteSettingsPage(*host.chrome, *settings);
  RouteConfigPage(*host.chrome, *config);
  host.chrome->InitViews();
  host.window->show();
  host.chrome->ShowActiveView();
  CommMgr::Reset();
  // What each page shows of the model while it is current.
  const auto shown = [&](int tab) -> int32_t {
    switch (tab) {
      case 0: return system->Overview()->Items().Count();
      case 1: return controller->List()->Items().Count();
      // One input and one output in the fake set add up to the 2 expected rows; the sum alone does
      // not tell which list a row is in.
      case 3: return ioView->Inputs()->Items().Count() + ioView->Outputs()->Items().Count();
      case 4: return timegroups->CatList()->Items().Count();
      case 5: return settings->CatList()->Items().Count();
      case 6: return runView->Analogue()->Items().Count();
      case 7: return config->CatList()->Items().Count();
      // Tab 2 has no list to count. The same -1 stands in the expected table, so the loop needs no
      // special case for it.
      default: return -1;
    }
  };
  const int32_t expected[8] = {6, doc.co2 ? 7 : 5, -1, 2, 2, 3, 3, 6};
  for (int tab = 0; tab < 8; ++tab) {
    // The rows are read while the page is current, so a failed switch ends the test here instead
    // of counting rows on the wrong page.
    ASSERT_TRUE(host.chrome->SwitchView(tab)) << tab;
    // Saved before the count is checked, so a page with a wrong count still leaves its picture.
    // The tab and the series in the name, as in page0_series_B, keep the two runs from overwriting
    // each other.
    host.screenshot("page" + std::to_string(tab) + "_series_" + doc.series);
    EXPECT_EQ(shown(tab), expected[tab]) << tab;
    if (tab == 0) {
      // At counts from 1, so this is the second row of the overview.
      EXPECT_EQ(system->Overview()->At(2)->Value(), std::to_string(doc.model));
    }
  }
  SetModelServices({});
}

// The series becomes the suffix of the test name, so it must be unique among the values and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Series, PageShots,
                         ::testing::Values(Document{"B", ModelCodes::ModelB(3), false},
                                           Document{"C", ModelCodes::ModelC(1), true}),
                         [](const ::testing::TestParamInfo<Document>& shot) { return std::string(shot.param.series); });

}  // namespace
