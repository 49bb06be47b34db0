// The keyed collection, the keyed container, the parameter group and the category set.
#include <gtest/gtest.h>

#include "haldamodel/containers.h"
#include "model_fakes.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/message_box.h"

using namespace vek::halda;
using halda_test::ModelTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingSynch;

namespace {

// Checks KeyedCollection, TesContainer, ParamGroup and CfgCatSet: lookup by key, refusal of
// unsuitable or duplicate entries, and the forwarding of walks. The logging doubles append their
// name and the call to one vector owned by the test, so the order of its entries shows the order
// of forwarding. They keep a bare pointer to that vector, which must therefore outlive them.
// Printed lines and synchronised parameters are collected by recording objects instead.
class HaldaContainers : public ModelTest {};

// A model object that records the calls it gets in a log shared by all of them.
class LoggingObject : public ConfigurableIf, public StorableIf, public RefreshableIf, public PrintableIf {
 public:
  LoggingObject(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  // The flag goes into the entry as 1 or 0, so a container that changed it on the way down would
  // show in the log.
  void ClearConfig(bool childrenFlg) override { log_->push_back(name_ + " clear " + (childrenFlg ? "1" : "0")); }
  void ReadConfig(VEKINTPHANDLE) override { log_->push_back(name_ + " read"); }
  void SaveConfig(VEKINTPHANDLE) override { log_->push_back(name_ + " save"); }
  void Refresh(RefreshMgr&) override { log_->push_back(name_ + " refresh"); }
  // Printing leaves its trace in the group and not in the log, so it does not shift the log's
  // indexes.
  void PrintCfg(PrintGroup& grp, const std::string&) override { grp.AddItem(name_, "printed"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Only the category protocol, without the walks.
class BareCategory : public CfgCatIf {
 public:
  // The bodies are neutral: the set tests use this class for its type, which lacks the interfaces
  // for clearing, storing, synchronising and printing.
  std::string Label(const std::string&) override { return "bare"; }
  int16_t Image(const std::string&) override { return 0; }
  void OnShow(const std::string&, PropCtrl*) override {}
  void OnSelect(const std::string&, PropCtrl*, PropItem*, PropItem*) override {}
  void OnChange(const std::string&, PropCtrl*, PropItem*) override {}
  void UndoChange(const std::string&, PropCtrl*, PropItem*) override {}
  bool Validate(const std::string&, PropCtrl*) override { return true; }
  void OnUpdate(const std::string&, PropCtrl*) override {}
  int16_t OnCmd(const std::string&, PropCtrl*, PropItem*, int16_t) override { return 0; }
};

// A category that records the walks it is given.
class LoggingCategory : public BareCategory,
                        public ConfigurableIf,
                        public StorableIf,
                        public SynchableIf,
                        public PrintableIf {
 public:
  LoggingCategory(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  std::string Label(const std::string&) override { return name_; }
  void ClearConfig(bool childrenFlg) override { log_->push_back(name_ + " clear " + (childrenFlg ? "1" : "0")); }
  void ReadConfig(VEKINTPHANDLE) override { log_->push_back(name_ + " read"); }
  void SaveConfig(VEKINTPHANDLE) override { log_->push_back(name_ + " save"); }
  // The filter is part of the entry, which shows that the set hands it on unchanged.
  void SynchCfg(SynchCfgMgr&, const std::string& Filter) override { log_->push_back(name_ + " synch " + Filter); }
  // Gives two lines per category, a heading and the aspect below it; the line count in the
  // category set test builds on that.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override { grp.AddGroup(name_)->AddItem("aspect", Aspect); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Takes metrics and drops them. The container test needs a manager to pass to Refresh, and the
// logging children never call it.
class CountingRefresh : public RefreshMgr {
 public:
  void AddMetric(const std::shared_ptr<TesVar>&) override {}
  void AddMetrics(const std::vector<std::shared_ptr<TesVar>>&) override {}
};

}  // namespace

TEST_F(HaldaContainers, KeyedCollectionKeepsOrderAndRefusesDuplicates) {
  KeyedCollection<std::string> c;
  EXPECT_TRUE(c.Add(std::make_shared<std::string>("one"), "First"));
  EXPECT_TRUE(c.Add(std::make_shared<std::string>("two"), "Second"));
  // Keys compare without case, so FIRST collides with First. The refused object takes no place:
  // the next one added gets index 2.
  EXPECT_FALSE(c.Add(std::make_shared<std::string>("again"), "FIRST"));
  // Without a key an entry can be reached by index but not by name.
  EXPECT_TRUE(c.Add(std::make_shared<std::string>("three")));
  ASSERT_EQ(c.Count(), 3u);
  EXPECT_EQ(*c.Item(0), "one");
  EXPECT_EQ(*c.Item(1), "two");
  EXPECT_EQ(*c.Item(2), "three");
  EXPECT_EQ(*c.Find("second"), "two");
  EXPECT_EQ(c.Find("Third"), nullptr);
  // Letters beyond ASCII compare without case too, under the user's collation.
  EXPECT_TRUE(c.Add(std::make_shared<std::string>("four"), "\xC5tta"));
  // The hex escape ends at the first T because that is no hex digit. The bytes C5 and E5 are the
  // upper and lower case of one letter in the Western code page.
  EXPECT_EQ(*c.Find("\xE5TTA"), "four");
}

TEST_F(HaldaContainers, ContainerFindsChildrenWithoutCaseAndForwardsInOrder) {
  std::vector<std::string> log;
  TesContainer runObjects;
  runObjects.Init();
  auto ana = std::make_shared<LoggingObject>("ana", &log);
  auto dig = std::make_shared<LoggingObject>("dig", &log);
  EXPECT_TRUE(runObjects.AddChild(ana, "RunAnaObjSet"));
  EXPECT_TRUE(runObjects.AddChild(dig, "RunDigObjSet"));
  // Differs from the first key in case alone, and must be refused although the object itself is a
  // new one.
  EXPECT_FALSE(runObjects.AddChild(std::make_shared<LoggingObject>("x", &log), "runanaobjset"));
  EXPECT_EQ(runObjects.GetChild("runanaobjset"), ana);
  EXPECT_EQ(runObjects.GetChild("RUNDIGOBJSET"), dig);
  EXPECT_EQ(runObjects.GetChild("RunFanObjSet"), nullptr);
  EXPECT_EQ(runObjects.GetChildren().Count(), 2u);

  CountingRefresh refresh;
  runObjects.ClearConfig(false);
  // A null document is enough here, since the logging children ignore the handle.
  runObjects.ReadConfig(nullptr);
  runObjects.SaveConfig(nullptr);
  runObjects.Refresh(refresh);
  // Within a walk ana comes before dig, as they were added, and the false given to ClearConfig
  // arrives as 0.
  const std::vector<std::string> expected = {"ana clear 0", "dig clear 0", "ana read",    "dig read",
                                             "ana save",    "dig save",    "ana refresh", "dig refresh"};
  EXPECT_EQ(log, expected);
}

TEST_F(HaldaContainers, ContainerPrintsNothing) {
  std::vector<std::string> log;
  TesContainer c;
  c.AddChild(std::make_shared<LoggingObject>("child", &log), "Child");
  RecordingPrintGroup print;
  // The child is printable, yet neither the empty aspect nor CONFIG reaches it through the
  // container.
  c.PrintCfg(print, "");
  c.PrintCfg(print, "CONFIG");
  EXPECT_TRUE(print.lines().empty());
}

TEST_F(HaldaContainers, ContainerRefusesAChildWithoutItsInterfaces) {
  TesContainer c;
  // A parameter does not have all the interfaces a container asks of a child, so AddChild returns
  // false and stores nothing.
  EXPECT_FALSE(c.AddChild(std::make_shared<TesParam>(), "Param"));
  EXPECT_EQ(c.GetChildren().Count(), 0u);
}

TEST_F(HaldaContainers, ParameterGroupResetsEveryParameterAndPassesNoFilter) {
  auto a = openParam("QA", kTypeInteger);
  auto b = openParam("QB", kTypeReal, "C");
  // The printout below shows the part after the backslash: Fan\Speed is printed as Speed.
  a->SetLabel("Fan\\Speed");
  b->SetLabel("Setpoint");
  ParamGroup group;
  group.Init("FAN", "Fan settings");
  group.AddParam(a);
  group.AddParam(b);
  ASSERT_EQ(group.GetParams().size(), 2u);
  // Both values are moved away from their defaults first; otherwise the reset would prove nothing.
  a->Value = Variant(int16_t(3));
  b->Value = Variant(4.5);
  // The parameters are reset even with the children flag false, so the group does not treat them
  // as children in that sense.
  group.ClearConfig(false);
  EXPECT_EQ(a->Value, a->DefValue);
  EXPECT_EQ(b->Value, b->DefValue);

  RecordingSynch synch;
  // Both parameters are added under SERVICE because the group does not hand the filter on.
  group.SynchCfg(synch, "SERVICE");
  ASSERT_EQ(synch.added.size(), 2u);
  EXPECT_EQ(synch.added[0], a);
  EXPECT_EQ(synch.added[1], b);

  RecordingPrintGroup print;
  group.PrintCfg(print, "");
  // The unit given to openParam follows the value, and a parameter without a unit ends at the
  // number.
  const std::vector<std::string> expected = {"group Fan settings", "  Speed = 0", "  Setpoint = 0 C"};
  EXPECT_EQ(print.lines(), expected);
}

TEST_F(HaldaContainers, GroupPassesAnEmptyFilterToItsParameters) {
  // A parameter that records the filter it was given.
  class FilterParam : public TesParam {
   public:
    // Overrides the parameter's own filtering, so the test sees the text the group passes and not
    // its effect.
    void SynchCfg(SynchCfgMgr&, const std::string& Filter) override { filters.push_back(Filter); }
    std::vector<std::string> filters;
  };
  auto p = std::make_shared<FilterParam>();
  ParamGroup group;
  group.AddParam(p);
  RecordingSynch synch;
  group.SynchCfg(synch, "SERVICE");
  ASSERT_EQ(p->filters.size(), 1u);
  EXPECT_EQ(p->filters[0], "");
}

TEST_F(HaldaContainers, CategorySetKeepsItsOrderAndPrintsOnlyForItsAspects) {
  std::vector<std::string> log;
  CfgCatSet set;
  set.Init();
  for (const char* key : {"SysCfg", "CTRL_CFG", "IoCfg", "VALVE_CFG", "AiCfg", "MISC_CFG"})
    EXPECT_TRUE(set.AddCategory(std::make_shared<LoggingCategory>(key, &log), key));
  // The key is taken, so the object is refused whatever its own label says.
  EXPECT_FALSE(set.AddCategory(std::make_shared<LoggingCategory>("again", &log), "IoCfg"));
  // The key is new here; the refusal comes from the missing walk interfaces.
  EXPECT_FALSE(set.AddCategory(std::make_shared<BareCategory>(), "Bare"));
  ASSERT_EQ(set.GetCategories().Count(), 6u);
  EXPECT_EQ(set.GetCategories().Key(2), "IoCfg");
  EXPECT_EQ(set.GetCategory("iocfg")->Label(""), "IoCfg");
  EXPECT_EQ(set.GetCategory("SYSCFG")->Label(""), "SysCfg");

  RecordingPrintGroup service;
  set.PrintCfg(service, "SERVICE");
  EXPECT_TRUE(service.lines().empty());
  for (const char* aspect : {"CONFIG", ""}) {
    RecordingPrintGroup print;
    set.PrintCfg(print, aspect);
    // One heading for the set and two lines for each of six categories: 1 + 6 * 2 = 13. The sixth
    // category's heading is therefore at 1 + 5 * 2 = 11.
    ASSERT_EQ(print.lines().size(), 13u) << aspect;
    EXPECT_EQ(print.lines()[0], "group Configuration");
    EXPECT_EQ(print.lines()[1], "  group SysCfg");
    EXPECT_EQ(print.lines()[2], std::string("    aspect = ") + aspect);
    EXPECT_EQ(print.lines()[11], "  group MISC_CFG");
  }

  log.clear();
  RecordingSynch synch;
  set.SynchCfg(synch, "USER");
  set.ClearConfig(true);
  // Six synch entries come first, at 0 to 5, and then six clear entries from 6 on.
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[0], "SysCfg synch USER");
  EXPECT_EQ(log[5], "MISC_CFG synch USER");
  EXPECT_EQ(log[6], "SysCfg clear 1");
}

TEST_F(HaldaContainers, MissingCategoryIsReportedAsAnAssertion) {
  // The missing key raises a message box. The scripted answer Ignore lets the call go on and
  // return null, and the box must name the key.
  vek::testkit::ScriptedMessageBox boxes(vek::kIdIgnore);
  CfgCatSet set;
  EXPECT_EQ(set.GetCategory("IoCfg"), nullptr);
  ASSERT_FALSE(boxes.shown().empty());
  EXPECT_NE(boxes.shown()[0].text.find("IoCfg"), std::string::npos);
}
