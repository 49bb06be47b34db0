// The categories as the category builder assembles them: the system category first, the generic
// categories between the others, the analogue inputs after them; the whole-model walks reach each
// in that order.
#include <gtest/gtest.h>

#include "category_fakes.h"
#include "haldamodel/ai_cfg.h"
#include "haldamodel/containers.h"
#include "haldamodel/gen_cfg_cat.h"
#include "haldamodel/sys_cfg.h"

using namespace vek::halda;
using halda_test::CategoryTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingSynch;

namespace {

// Fills one category set with a system category, three generic categories and the analogue inputs,
// then saves, clears, reads, synchronises, prints and validates it. The test puts the parameters
// 341, 60 and 340 in the catalogue and sets host.io before it calls buildCategories(). The order
// of the AddCategory calls is the order that the checks of sections, parameter ids and headings
// expect, so a change there must be made in those lists too.
class HaldaCategorySet : public CategoryTest {
 protected:
  /// What the category builder makes, in its order.
  void buildCategories() {
    auto sys = std::make_shared<SysCfg>();
    sys->Init(1, "Prod:\\Images\\Default.bmp");
    // A failing ASSERT returns from this helper alone; the test body would go on with a partly
    // filled set.
    ASSERT_TRUE(set.AddCategory(sys, "SysCfg"));
    auto validator = std::make_shared<GenCfgCatValidator>();
    const struct {
      const char* key;
      int label;
      int16_t image;
      int param;
    } generic[] = {{"CTRL_CFG", 500, 2, 90}, {"VALVE_CFG", 540, 4, 91}, {"MISC_CFG", 264, 6, 92}};
    for (const auto& g : generic) {
      auto group = std::make_shared<ParamGroup>();
      group->Init(std::string(g.key) + "_G", "Group");
      // The id gives the name as well: parameter 90 becomes Q90, the one parameter of CTRL_CFG_G.
      group->AddParam(catalogueParam(g.param, "Q" + std::to_string(g.param)));
      auto cat = std::make_shared<GenCfgCat>();
      cat->Init(g.key, texts.GetText(g.label), g.image, validator);
      cat->AddParamGroup(group);
      ASSERT_TRUE(set.AddCategory(cat, g.key));
    }
    auto ai = std::make_shared<AiCfg>();
    ai->Init(5);
    ASSERT_TRUE(set.AddCategory(ai, "AiCfg"));
  }
  CfgCatSet set;
};

}  // namespace

TEST_F(HaldaCategorySet, EveryCategoryTakesPartInTheWalksInTheBuildersOrder) {
  catalogueParam(341, "HaldaRoomUnit");
  catalogueParam(60, "HaldaInternalTempComp");
  catalogueParam(340, "QSystem.Model")->Value = Variant(int16_t(6301));
  host.io = std::make_shared<IoCfg>();
  host.io->Init(3);
  buildCategories();
  EXPECT_EQ(set.GetCategory("SysCfg")->Image(""), 1);
  EXPECT_EQ(set.GetCategory("VALVE_CFG")->Label(""), "text 540");

  host.catalogue[92]->Value = Variant(int16_t(4));
  const std::string text = saved([&](VEKINTPHANDLE doc) { set.SaveConfig(doc); });
  size_t at = 0;
  for (const char* section : {"[SysCfg]", "[CTRL_CFG]", "[VALVE_CFG]", "[MISC_CFG]", "[AiCfg]"}) {
    // The search starts at the previous hit, so a section that is out of order gives npos just
    // like a missing one.
    const size_t next = text.find(section, at);
    ASSERT_NE(next, std::string::npos) << section;
    at = next;
  }
  set.ClearConfig(true);
  EXPECT_EQ(host.catalogue[92]->Value, host.catalogue[92]->DefValue);
  set.ReadConfig(document(text));
  // The value was set as int16 4, but the one read back is compared with the real 4.0.
  EXPECT_EQ(host.catalogue[92]->Value, Variant(4.0));

  RecordingSynch synch;
  set.SynchCfg(synch, "");
  std::vector<int16_t> ids;
  for (const auto& p : synch.added) ids.push_back(p->GetId());
  // 90, 91 and 92 belong to the generic categories; 341 comes before them and 60 after. 340 is in
  // the catalogue too but is not synchronised.
  EXPECT_EQ(ids, (std::vector<int16_t>{341, 90, 91, 92, 60}));
  RecordingPrintGroup print;
  set.PrintCfg(print, "CONFIG");
  std::vector<std::string> headings;
  // A prefix test: two blanks and then the word match the headings one level below the set, while
  // deeper lines start with more blanks.
  for (const std::string& line : print.lines())
    if (line.rfind("  group", 0) == 0) headings.push_back(line);
  EXPECT_EQ(headings, (std::vector<std::string>{"  group text 292", "  group text 500", "  group text 540",
                                                "  group text 264", "  group text 590"}));

  // The views' categories accept leaving them.
  for (const auto& e : set.GetCategories()) {
    MemPropList list;
    e.item->OnShow("", &list);
    EXPECT_TRUE(e.item->Validate("", &list)) << e.key;
  }
}
