// The analogue input category: its parameter rows by model and input functions, the live rows of
// the inputs, their refresh, the menus and jobs, and the document section.
#include <gtest/gtest.h>

#include "category_fakes.h"
#include "haldamodel/ai_cfg.h"
#include "testkit/scripted_message_box.h"

using namespace vek::halda;
using halda_test::CategoryTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingRefresh;
using halda_test::RecordingSynch;

namespace {

constexpr int16_t kCondFunction = 60;
constexpr int16_t kInputFunction = 61;

// Parameters 60 to 76 ("P60" ...), the function parameters of the inputs (AI0, AI1 at 0 and 1,
// UI0 at 5) and the live values AI1, AI2, UAI1 and UI1.
class HaldaAiCfg : public CategoryTest {
 protected:
  void SetUp() override {
    CategoryTest::SetUp();
    // These 17 parameters are the ones the section test counts in the synchronisation and the
    // printout.
    for (int n = 60; n <= 76; ++n) catalogueParam(n, "P" + std::to_string(n));
    // P65 to P67 share one function code, so a single entry in functions.inactive switches off the
    // whole COND group.
    for (int n : {65, 66, 67}) host.catalogue[n]->SetFunc(kCondFunction);
    for (int n : {0, 1, 5}) catalogueParam(n, "F" + std::to_string(n))->SetFunc(kInputFunction);
    catalogueParam(340, "QSystem.Model");
    host.io = std::make_shared<IoCfg>();
    host.io->Init(3);
    host.ioSet = std::make_shared<IoSet>();
    for (const char* key : {"AI1", "AI2", "UAI1", "UI1"}) {
      // The label ("live AI1") and the description ("raw AI1") differ on purpose of telling them
      // apart: the tests can see which of the two a row shows.
      auto m = metric(std::string("Q") + key, std::string("live ") + key);
      m->SetDescr(std::string("raw ") + key);
      host.ioSet->AddMetric(m, key);
    }
    // The 5 comes back as synch.rights in the synchronisation test.
    cfg->Init(5);
  }
  void setModel(int model) { host.catalogue[340]->Value = Variant(int16_t(model)); }
  void setUiFunction(int value) { host.catalogue[5]->Value = Variant(int16_t(value)); }
  /// The rows of a group, without the group row.
  std::vector<std::string> group(const std::string& key) {
    // rows() gives texts from index 0 while the list counts from 1, hence the i - 1 below. A row
    // without a key but with a tag appears under its caption, so a parameter row reads "P60", and
    // a hidden one "P60 (hidden)".
    const std::vector<std::string> all = rows(list);
    std::vector<std::string> in;
    bool inside = false;
    for (int32_t i = 1; i <= list.Items().Count(); ++i) {
      // Each group row switches the collecting on or off, so the rows up to the next group row
      // belong to the key; a key that is not in the list gives an empty result.
      if (list.At(i)->Kind() == kItemGroup) {
        inside = list.At(i)->Key() == key;
        continue;
      }
      if (inside) in.push_back(all[size_t(i - 1)]);
    }
    return in;
  }
  /// The name of the live value bound to the row of the key.
  std::string metricOf(const std::string& key) {
    // A missing row and a row without a live value both end as "(none)", so a failed comparison
    // shows text and does not crash on a null pointer.
    PropItem* item = list.Items().Item(key);
    const std::shared_ptr<TesVar> m = item ? item->TagAs<TesVar>() : nullptr;
    return m ? m->GetName() : std::string("(none)");
  }
  MemPropItem* row(const std::string& key) { return static_cast<MemPropItem*>(list.Items().Item(key)); }

  std::shared_ptr<AiCfg> cfg = std::make_shared<AiCfg>();
  MemPropList list;
};

}  // namespace

TEST_F(HaldaAiCfg, TemperatureRowsFollowTheInputsAndTheUniversalInputsFunction) {
  setModel(6301);  // one analogue and one universal input
  const struct {
    int uiFunction;
    std::vector<std::string> temp;
  } cases[] = {
      {0, {"P60", "P61", "P62", "P64"}},
      {1, {"P60", "P61", "P62", "P64"}},
      {2, {"P60", "P61", "P62", "P63", "P64"}},
  };
  for (const auto& c : cases) {
    // The same list is filled again in each pass, so the exact comparison also proves that P63 and
    // the other rows do not pile up from earlier passes.
    setUiFunction(c.uiFunction);
    cfg->OnUpdate("", &list);
    EXPECT_EQ(group("TEMP"), c.temp) << c.uiFunction;
  }
  EXPECT_EQ(group("COND"), (std::vector<std::string>{"P65", "P66", "P67"}));
  EXPECT_EQ(group("FLOW"), (std::vector<std::string>{"P74", "P75", "P76"}));
  // A model with two analogue inputs and no universal one.
  setModel(6801);
  cfg->OnUpdate("", &list);
  // The function of UI0 is still 2 from the last pass, yet P63 is gone: without a universal input
  // in the model its function does not count.
  EXPECT_EQ(group("TEMP"), (std::vector<std::string>{"P60", "P61", "P62", "P64"}));
}

TEST_F(HaldaAiCfg, UniversalInputModelShowsAndRefreshesItsSecondInputAsUi1) {
  setModel(6312);
  cfg->OnUpdate("", &list);
  EXPECT_EQ(group("RAW"), (std::vector<std::string>{"AI0", "UI1"}));
  EXPECT_EQ(metricOf("AI0"), "QAI1");
  EXPECT_EQ(metricOf("UI1"), "QUI1");
  EXPECT_EQ(row("AI0")->Kind(), kItemReadOnly);
  EXPECT_EQ(row("AI0")->Caption(), "F0");
  // The caption comes from the function parameter at number 1, although the live value is QUI1;
  // the parameter at 5 plays no part for this model.
  EXPECT_EQ(row("UI1")->Caption(), "F1");
  EXPECT_EQ(row("UI1")->Description(), "raw UI1");
  RecordingRefresh refresh;
  cfg->Refresh(refresh);
  EXPECT_EQ(refresh.names, (std::vector<std::string>{"QAI1", "QUI1"}));
}

TEST_F(HaldaAiCfg, UniversalInputRowOnlyWithAFunctionButAlwaysRefreshed) {
  setModel(6301);
  // The row needs a function above 1: 0 and 1 leave AI0 alone, 3 adds UAI0. The refresh list stays
  // the same in all three passes.
  for (int function : {0, 1, 3}) {
    setUiFunction(function);
    cfg->OnUpdate("", &list);
    const std::vector<std::string> raw =
        function > 1 ? std::vector<std::string>{"AI0", "UAI0"} : std::vector<std::string>{"AI0"};
    EXPECT_EQ(group("RAW"), raw) << function;
    RecordingRefresh refresh;
    cfg->Refresh(refresh);
    EXPECT_EQ(refresh.names, (std::vector<std::string>{"QAI1", "QUAI1"})) << function;
  }
  // The last pass used function 3, so the row is still in the list here.
  EXPECT_EQ(metricOf("UAI0"), "QUAI1");
}

TEST_F(HaldaAiCfg, GroupsOfInactiveRowsAreHidden) {
  setModel(6301);
  setUiFunction(2);
  // One code covers P65 to P67, the other the function parameters of the inputs. TEMP uses neither
  // and must stay visible.
  functions.inactive = {kCondFunction, kInputFunction};
  cfg->OnUpdate("", &list);
  EXPECT_EQ(list.Items().Item("COND")->Visible(), 0);
  EXPECT_EQ(list.Items().Item("RAW")->Visible(), 0);
  EXPECT_EQ(list.Items().Item("TEMP")->Visible(), 1);
  // Hidden rows remain in the list with their order intact; only their visibility changes, which
  // lets the next update show them again.
  EXPECT_EQ(group("COND"), (std::vector<std::string>{"P65 (hidden)", "P66 (hidden)", "P67 (hidden)"}));
  functions.inactive.clear();
  cfg->OnUpdate("", &list);
  EXPECT_EQ(list.Items().Item("COND")->Visible(), 1);
  EXPECT_EQ(list.Items().Item("RAW")->Visible(), 1);
}

TEST_F(HaldaAiCfg, MenusAndJobsOfTheRows) {
  setModel(6301);
  cfg->OnUpdate("", &list);
  EXPECT_EQ(list.RightClick(*cfg, "", row("RAW")), 1);
  EXPECT_EQ(list.RightClick(*cfg, "", row("AI0")), 1);
  EXPECT_EQ(list.RightClick(*cfg, "", row("TEMP")), 2);
  // Row 1 is the TEMP group, so row 2 is its first parameter, P60, as the last recorded job
  // confirms.
  EXPECT_EQ(list.RightClick(*cfg, "", list.At(2)), 2);
  cfg->OnCmd("", &list, row("RAW"), kCmdLoad);
  cfg->OnCmd("", &list, row("AI0"), kCmdLoad);
  cfg->OnCmd("", &list, row("CO2"), kCmdLoad);
  cfg->OnCmd("", &list, list.At(2), kCmdLoad);
  // JobCapture writes the job's name followed by its parameters. The two live rows bring no
  // parameters and give a bare "load", a group row brings its whole group, and a parameter row
  // just itself.
  EXPECT_EQ(jobs.jobs, (std::vector<std::string>{"load", "load", "load P68 P69 P70", "load P60"}));
  // A delete command on these rows is not handled as a job: the count stays at the four loads
  // above.
  EXPECT_EQ(cfg->OnCmd("", &list, row("CO2"), kCmdDelete), 0);
  EXPECT_EQ(jobs.jobs.size(), 4u);
}

TEST_F(HaldaAiCfg, LiveValuesOnShowAndOnRefresh) {
  setModel(6301);
  int value = 21;
  // This hook stands in for reading the controller. It captures value by reference, so the change
  // to 22 further down reaches the second refresh.
  host.onRefresh = [&](RefreshableIf& object) {
    RecordingRefresh collected;
    object.Refresh(collected);
    for (const char* key : {"AI1", "UAI1"}) host.ioSet->GetMetric(key)->Value = Variant(int16_t(value));
  };
  cfg->OnShow("", &list);
  EXPECT_EQ(row("AI0")->Value(), "21");
  value = 22;
  // The refresh command needs no row, so null is passed for it.
  EXPECT_EQ(cfg->OnCmd("", &list, nullptr, kCmdRefresh), 0);
  EXPECT_EQ(row("AI0")->Value(), "22");
  EXPECT_EQ(host.log, (std::vector<std::string>{"refresh", "refresh"}));
}

TEST_F(HaldaAiCfg, ViewsRefreshReadsTheInputsOrKeepsTheirValuesWithoutAConnection) {
  setModel(6301);
  host.ioSet->GetMetric("AI1")->Value = Variant(int16_t(19));
  cfg->OnShow("", &list);
  EXPECT_EQ(row("AI0")->Value(), "19");
  EXPECT_TRUE(jobs.log.empty());  // nothing read
  jobs.connects = true;
  jobs.readValue = Variant(int16_t(23));
  cfg->OnCmd("", &list, nullptr, kCmdRefresh);
  EXPECT_EQ(jobs.log, (std::vector<std::string>{"read QAI1", "read QUAI1"}));
  EXPECT_EQ(row("AI0")->Value(), "23");
}

TEST_F(HaldaAiCfg, SectionSynchronisationAndPrintout) {
  // The last parameter of the section gets a value other than the default, so that clearing and
  // reading back can both be seen.
  host.catalogue[76]->Value = Variant(int16_t(9));
  const std::string text = saved([&](VEKINTPHANDLE doc) { cfg->SaveConfig(doc); });
  EXPECT_LT(text.find("[AiCfg]"), text.find("P60"));
  EXPECT_LT(text.find("P60"), text.find("P76"));
  cfg->ClearConfig(false);
  EXPECT_EQ(host.catalogue[76]->Value, host.catalogue[76]->DefValue);
  cfg->ReadConfig(document(text));
  // The number was saved from an int16_t but comes back from the text as a real, hence 9.0.
  EXPECT_EQ(host.catalogue[76]->Value, Variant(9.0));
  RecordingSynch synch;
  cfg->SynchCfg(synch, "SERVICE");
  EXPECT_EQ(synch.added.size(), 17u);
  EXPECT_EQ(synch.rights, 5);
  RecordingPrintGroup print;
  cfg->PrintCfg(print, "");
  EXPECT_EQ(print.lines().front(), "group text 590");
  EXPECT_EQ(print.lines().at(1), "  group text 591");
  // Two heading lines, then one line for each of the parameters 60 to 76.
  EXPECT_EQ(print.lines().size(), 2u + 17u);
}

TEST_F(HaldaAiCfg, InvalidValueKeepsTheUserInTheRow) {
  vek::testkit::ScriptedMessageBox box;
  setModel(6301);
  cfg->OnUpdate("", &list);
  // Row 8 follows from the layout: TEMP is row 1, P60, P61, P62 and P64 are rows 2 to 5, COND is
  // row 6, P65 row 7, P66 row 8. The caption check guards this count.
  MemPropItem* p66 = list.At(8);
  ASSERT_EQ(p66->Caption(), "P66");
  list.Select(*cfg, "", p66);
  p66->SetValue("wet");
  // The user tries to leave for P67, but "wet" is no valid integer, so the selection must stay on
  // P66.
  list.Select(*cfg, "", list.At(9));
  EXPECT_EQ(list.CurrentItem(), p66);
  EXPECT_FALSE(cfg->Validate("", &list));
  p66->SetValue("4");
  EXPECT_TRUE(cfg->Validate("", &list));
  EXPECT_EQ(host.catalogue[66]->Value, Variant(int16_t(4)));
  // Groups keep their state under "AiCfg".
  row("FLOW")->SetExpanded(false);
  EXPECT_TRUE(cfg->Validate("", &list));
  // The defaults in these two reads are the opposite of the expected results, so a key that was
  // never written would fail the test: 0 means closed and -1 open.
  EXPECT_EQ(VEKintpGetProfileLogic("Halda tool.Ini", "AiCfg", "FLOW_Expanded", -1), 0);
  EXPECT_EQ(VEKintpGetProfileLogic("Halda tool.Ini", "AiCfg", "RAW_Expanded", 0), -1);
}
