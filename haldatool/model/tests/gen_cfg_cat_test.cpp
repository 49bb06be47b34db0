// The generic categories: rows and groups shown by applicability, choices that rebuild the run
// objects, the cross check, the document section and the printout.
#include <gtest/gtest.h>

#include "category_fakes.h"
#include "haldamodel/gen_cfg_cat.h"
#include "testkit/scripted_message_box.h"

using namespace vek::halda;
using halda_test::CategoryTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingSynch;

namespace {

// Drives a GenCfgCat through a property list, a recording host and a recording job fake, without a
// real window or controller. Each test starts from two groups built in SetUp, shows them with
// OnShow and then works on rows by position. Applicability comes from two sources: the function
// code on QFan, which a test can switch off, and a condition on QSpeed that looks at the present
// value of QMode. Saving, reading, synchronising and printing go straight to the category and need
// no OnShow.
constexpr int16_t kFanFunction = 50;

// Applies while the condition holds.
class Condition : public ApplicIf {
 public:
  explicit Condition(std::function<bool()> holds) : holds_(std::move(holds)) {}
  bool IsApplicable() override { return holds_(); }

 private:
  std::function<bool()> holds_;
};

// A validator that refuses every category and names a parameter.
class Refusing : public GenCfgCatValidatorIf {
 public:
  // The key is recorded before the answer, so a test can count the calls. InvalidParam is
  // overwritten even when named is null, so the caller then sees a refusal without a parameter.
  bool IsCfgCatValid(GenCfgCat& cat, std::shared_ptr<TesParam>& InvalidParam) override {
    keys.push_back(cat.GetName());
    InvalidParam = named;
    return false;
  }
  std::shared_ptr<TesParam> named;
  std::vector<std::string> keys;
};

// "CTRL_CFG" with the groups "MODE" (a choice QMode and QSpeed, which applies only when the
// mode is not the first entry) and "FAN" (QFan of the fan function).
class HaldaGenCfgCat : public CategoryTest {
 protected:
  void SetUp() override {
    CategoryTest::SetUp();
    auto modes = std::make_shared<TesEnumType>();
    modes->Init("Off\\Low\\High", 0);
    mode = catalogueParam(100, "QMode", kTypeInteger, "", modes);
    speed = catalogueParam(101, "QSpeed");
    // The condition reads mode->Value each time it is asked, so a changed mode takes effect
    // without setting the policy again. It captures the fixture, which owns both parameters.
    speed->SetApplicPolicy(std::make_shared<Condition>([this] { return mode->Value != Variant(int16_t(0)); }));
    fan = catalogueParam(102, "QFan");
    fan->SetFunc(kFanFunction);
    modeGroup->Init("MODE", "Mode");
    modeGroup->AddParam(mode);
    modeGroup->AddParam(speed);
    fanGroup->Init("FAN", "Fan");
    fanGroup->AddParam(fan);
    cat->Init("CTRL_CFG", "Controller", 2, std::make_shared<GenCfgCatValidator>());
    // Groups and parameters take rows in the order they are added: 1 MODE, 2 QMode, 3 QSpeed, 4
    // FAN, 5 QFan. The positions used in the tests rest on this order, and hidden rows keep their
    // place.
    cat->AddParamGroup(modeGroup);
    cat->AddParamGroup(fanGroup);
  }

  std::shared_ptr<TesParam> mode, speed, fan;
  std::shared_ptr<ParamGroup> modeGroup = std::make_shared<ParamGroup>();
  std::shared_ptr<ParamGroup> fanGroup = std::make_shared<ParamGroup>();
  std::shared_ptr<GenCfgCat> cat = std::make_shared<GenCfgCat>();
  MemPropList list;
};

}  // namespace

TEST_F(HaldaGenCfgCat, GroupOfInapplicableParametersIsHiddenUntilOneApplies) {
  // QFan is the sole parameter of FAN, so switching off its function hides the group row as well.
  // MODE stays because QMode still applies.
  functions.inactive.insert(kFanFunction);
  cat->OnShow("", &list);
  EXPECT_EQ(rows(list),
            (std::vector<std::string>{"MODE", "QMode", "QSpeed (hidden)", "FAN (hidden)", "QFan (hidden)"}));
  EXPECT_TRUE(list.At(1)->Expanded());
  functions.inactive.clear();
  // UndoChange on the QMode row is enough to work out the row states again, with no second OnShow.
  // QSpeed stays hidden because the mode is still the first entry.
  cat->UndoChange("", &list, list.At(2));
  EXPECT_EQ(rows(list), (std::vector<std::string>{"MODE", "QMode", "QSpeed (hidden)", "FAN", "QFan"}));
}

TEST_F(HaldaGenCfgCat, ChoiceRebuildsTheRunObjectsAfterTheStates) {
  cat->OnShow("", &list);
  std::string speedRowWhenRebuilt;
  // Takes a snapshot at the moment the host is told to rebuild. Index 2 of the vector is row 3,
  // QSpeed; its caption without "(hidden)" proves that the states were refreshed before the call.
  host.onRunObjects = [&] { speedRowWhenRebuilt = rows(list).at(2); };
  // "High" is the third entry of the enumeration and entries count from 0, so the stored value
  // becomes 2.
  list.Edit(*cat, "", list.At(2), "High");
  EXPECT_EQ(mode->Value, Variant(int16_t(2)));
  EXPECT_EQ(host.log, (std::vector<std::string>{"run objects"}));
  EXPECT_EQ(speedRowWhenRebuilt, "QSpeed");
  // A text row's edit is not a choice.
  list.Edit(*cat, "", list.At(3), "5");
  EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(HaldaGenCfgCat, NoContextMenuAndJobsOfRowsAndGroups) {
  cat->OnShow("", &list);
  for (int32_t p = 1; p <= list.Items().Count(); ++p) EXPECT_EQ(list.RightClick(*cat, "", list.At(p)), 0) << p;
  // Mode 1 makes QSpeed applicable, so the load on the MODE group row names both of its
  // parameters.
  mode->Value = Variant(int16_t(1));
  cat->OnCmd("", &list, list.At(1), kCmdLoad);
  cat->OnCmd("", &list, list.At(5), kCmdDefaults);
  cat->OnCmd("", &list, list.At(2), kCmdDefaults);
  // The second entry has no name although row 5 is QFan, which still holds its initial value here.
  // QMode was set to 1 above, and its reset names it.
  EXPECT_EQ(jobs.jobs, (std::vector<std::string>{"load QMode QSpeed", "reset", "reset QMode"}));
  EXPECT_EQ(cat->OnCmd("", &list, list.At(2), kCmdDelete), 0);
  EXPECT_EQ(jobs.jobs.size(), 3u);
}

TEST_F(HaldaGenCfgCat, RefusedCategoryMakesTheNamedParametersRowCurrent) {
  auto refusing = std::make_shared<Refusing>();
  refusing->named = fan;
  // A second Init changes the key and the validator but keeps the groups, so QFan is still row 5.
  cat->Init("VALVE_CFG", "Valves", 4, refusing);
  cat->OnShow("", &list);
  EXPECT_FALSE(cat->Validate("", &list));
  EXPECT_EQ(list.CurrentItem(), list.At(5));
  // Naming none: only the answer.
  refusing->named = nullptr;
  // Clears the current row left by the first refusal; otherwise the check below could not tell
  // whether Validate had selected something.
  list.Select(*cat, "", nullptr);
  EXPECT_FALSE(cat->Validate("", &list));
  EXPECT_EQ(list.CurrentItem(), nullptr);
  EXPECT_EQ(refusing->keys, (std::vector<std::string>{"VALVE_CFG", "VALVE_CFG"}));
  // An invalid row comes first and keeps the user there.
  vek::testkit::ScriptedMessageBox box;
  list.Select(*cat, "", list.At(5));
  list.At(5)->SetValue("many");
  // Without a validator the refusal that follows can come from the row text alone, and the
  // corrected text is then enough for Validate to succeed.
  cat->Init("VALVE_CFG", "Valves", 4, nullptr);
  EXPECT_FALSE(cat->Validate("", &list));
  list.At(5)->SetValue("3");
  EXPECT_TRUE(cat->Validate("", &list));
  EXPECT_EQ(fan->Value, Variant(int16_t(3)));
}

TEST_F(HaldaGenCfgCat, ProgramsValidatorAcceptsEveryCategory) {
  GenCfgCatValidator validator;
  for (const char* key : {"CTRL_CFG", "CTRL_MODE", "VALVE_CFG", "MISC_CFG", "OTHER"}) {
    GenCfgCat c;
    c.Init(key, key, 1, nullptr);
    // Starts with a parameter in place, so the null check below shows that the validator clears it
    // when it accepts.
    std::shared_ptr<TesParam> named = fan;
    EXPECT_TRUE(validator.IsCfgCatValid(c, named)) << key;
    EXPECT_EQ(named, nullptr) << key;
  }
  cat->OnShow("", &list);
  EXPECT_TRUE(cat->Validate("", &list));
}

TEST_F(HaldaGenCfgCat, SectionUnderItsKeyPrintoutAndSynchronisation) {
  mode->Value = Variant(int16_t(2));
  fan->Value = Variant(int16_t(7));
  const std::string text = saved([&](VEKINTPHANDLE doc) { cat->SaveConfig(doc); });
  EXPECT_LT(text.find("[CTRL_CFG]"), text.find("QMode"));
  EXPECT_LT(text.find("QSpeed"), text.find("QFan"));
  // Puts the values back to their defaults first, so the 7 found after reading must have come from
  // the saved text.
  cat->ClearConfig(false);
  EXPECT_EQ(fan->Value, fan->DefValue);
  cat->ReadConfig(document(text));
  EXPECT_EQ(fan->Value, Variant(7.0));
  // QFan stands here under another category's heading. The value stays 7 because a category reads
  // the section of its own key.
  cat->ReadConfig(document("[MISC_CFG]\r\nQFan = \"1\"\r\n"));
  EXPECT_EQ(fan->Value, Variant(7.0));

  RecordingSynch synch;
  cat->SynchCfg(synch, "USER");
  // Mode 2 makes QSpeed applicable, so all three parameters are due.
  EXPECT_EQ(synch.added.size(), 3u);
  EXPECT_EQ(synch.rights, 5);
  RecordingPrintGroup print;
  cat->PrintCfg(print, "");
  // QMode holds 2 and prints as its entry text, while the two plain numbers print as they are.
  EXPECT_EQ(print.lines(), (std::vector<std::string>{"group Controller", "  group Mode", "    QMode = High",
                                                     "    QSpeed = 0", "  group Fan", "    QFan = 7"}));

  // A category without groups still has its section.
  GenCfgCat empty;
  empty.Init("MISC_CFG", "Miscellaneous", 6, nullptr);
  const std::string bare = saved([&](VEKINTPHANDLE doc) { empty.SaveConfig(doc); });
  EXPECT_NE(bare.find("[MISC_CFG]"), std::string::npos);
}

TEST_F(HaldaGenCfgCat, GroupsKeepTheirExpandedStateUnderTheCategorysKey) {
  cat->OnShow("", &list);
  list.At(4)->SetExpanded(false);
  EXPECT_TRUE(cat->Validate("", &list));
  // The fallback of -1 tells a stored 0, which means collapsed, from a missing entry.
  EXPECT_EQ(VEKintpGetProfileLogic("Halda tool.Ini", "CTRL_CFG", "FAN_Expanded", -1), 0);
  // Showing the list again takes the states from the profile: FAN comes back collapsed while MODE
  // stays open.
  cat->OnShow("", &list);
  EXPECT_TRUE(list.At(1)->Expanded());
  EXPECT_FALSE(list.At(4)->Expanded());
}
