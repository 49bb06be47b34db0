// The synchronisation manager's three jobs against a scripted controller and main window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "haldamodel/synch_cfg.h"
#include "job_fakes.h"
#include "model_fakes.h"

namespace {

using namespace vek::halda;
using halda_test::ModelTest;

class SynchCfgTest : public ModelTest {
 protected:
  // Value and default are given separately because a reset job compares the two, while a load job
  // ignores the default.
  std::shared_ptr<TesParam> param(const std::string& name, int16_t id, int16_t dataType, Variant value, Variant def) {
    auto p = openParam(name, dataType);
    p->SetId(id);
    p->Value = std::move(value);
    p->DefValue = std::move(def);
    return p;
  }
  halda_test::RecordingView view;
  halda_test::ScriptedController controller;
  // Must stay below view and controller: it is built with references to both, and members are
  // destroyed in reverse order, so it goes away before them. The manager comes last and is
  // destroyed first.
  halda_test::JobServicesInstalled installed{view, controller};
  SynchCfgMgr mgr;
};

TEST_F(SynchCfgTest, ALoadJobStopsWritingAfterTheFirstFailedWrite) {
  mgr.Init(SynchCfgMgr::kLoad, false);
  for (int i = 1; i <= 4; ++i)
    mgr.Add(param("P" + std::to_string(i), int16_t(i), kTypeInteger, int16_t(i), int16_t(0)));
  // The second write fails. It is still logged, since it was tried, but P3 and P4 are not.
  controller.failAt = 2;
  EXPECT_FALSE(mgr.Synch());
  EXPECT_EQ(controller.log, (std::vector<std::string>{"connect 3", "write P1", "write P2"}));
  // The progress still makes all four steps, though only two writes were tried.
  EXPECT_EQ(view.steps, 4);
  EXPECT_TRUE(view.saw("progress text 740 4"));
  EXPECT_EQ(view.log.front(), "busy");
  // The view leaves its busy state after a failed job too, as the last thing that happens.
  EXPECT_EQ(view.log.back(), "idle");
  EXPECT_TRUE(view.saw("progress end"));
}

TEST_F(SynchCfgTest, ALoadJobWritesEveryParameterInTheOrderAdded) {
  mgr.Init(SynchCfgMgr::kLoad, true);
  // Value and default are equal here, and the parameter is added twice. A load job filters
  // neither: it lists three entries and writes A again at the end.
  auto a = param("A", 1, kTypeInteger, int16_t(1), int16_t(1));
  mgr.Add(a);
  mgr.Add(param("B", 2, kTypeInteger, int16_t(1), int16_t(1)));
  mgr.Add(a);
  EXPECT_TRUE(mgr.Synch());
  EXPECT_EQ(view.listed, 3u);
  EXPECT_EQ(controller.log, (std::vector<std::string>{"connect 3", "write A", "write B", "write A"}));
}

TEST_F(SynchCfgTest, NothingCollectedOrDeclinedAnswersFalseForALoadAndTrueForAReset) {
  // In these rows a reset with nothing to do counts as done, while a load that sent nothing does
  // not. An operation number outside the three jobs, here 7, answers false even with a parameter
  // offered.
  const struct {
    int16_t op;
    bool ui;
    bool goAhead;
    bool withParam;
    bool result;
  } cases[] = {
      {SynchCfgMgr::kLoad, false, true, false, false}, {SynchCfgMgr::kLoad, true, false, true, false},
      {SynchCfgMgr::kReset, false, true, false, true}, {SynchCfgMgr::kReset, true, false, true, true},
      {int16_t(7), false, true, true, false},
  };
  for (const auto& c : cases) {
    controller.log.clear();
    view.goAhead = c.goAhead;
    // The value differs from its default, so a reset carried out in spite of the refusal would
    // change the 5 to 0.
    auto p = param("P", 1, kTypeInteger, int16_t(5), int16_t(0));
    // One manager serves all cases, so Init() has to drop what the case before collected.
    mgr.Init(c.op, c.ui);
    if (c.withParam) mgr.Add(p);
    EXPECT_EQ(mgr.Synch(), c.result) << c.op << c.ui;
    EXPECT_TRUE(controller.log.empty()) << c.op;
    EXPECT_EQ(p->Value, Variant(int16_t(5))) << c.op;
  }
}

TEST_F(SynchCfgTest, AResetJobSetsBackOnlyWhatDiffersNeverTheModelAndAsksTheControllerNothing) {
  mgr.Init(SynchCfgMgr::kReset, true);
  auto differs = param("Differs", 10, kTypeInteger, int16_t(5), int16_t(0));
  auto same = param("Same", 11, kTypeInteger, int16_t(0), int16_t(0));
  // The value differs from the default, so the model is collected and counted like any other
  // parameter: two are listed and the progress text says 2. Only the setting back passes over it,
  // by its number 340.
  auto model = param("Model", 340, kTypeInteger, int16_t(6201), int16_t(6804));
  for (const auto& p : {differs, same, model}) mgr.Add(p);
  // The filter works while adding: "Same" already holds its default and is never collected.
  EXPECT_EQ(mgr.GetParams(), (std::vector<std::shared_ptr<TesParam>>{differs, model}));
  EXPECT_TRUE(mgr.Synch());
  EXPECT_EQ(view.listed, 2u);
  EXPECT_EQ(differs->Value, Variant(int16_t(0)));
  EXPECT_EQ(model->Value, Variant(int16_t(6201)));
  EXPECT_TRUE(controller.log.empty());
  EXPECT_TRUE(view.saw("modified"));
  EXPECT_TRUE(view.saw("update 0 0"));
  EXPECT_TRUE(view.saw("progress text 741 2"));
}

TEST_F(SynchCfgTest, TheLeastRequiredRightsOnlyEverDrop) {
  mgr.Init(SynchCfgMgr::kLoad, false);
  // The call answers the rights that were in force before it, here the 3 that Init() starts with,
  // and 1 at the next call.
  EXPECT_EQ(mgr.SetReqAccessRights(1), 3);
  mgr.Add(param("Service", 1, kTypeInteger, int16_t(1), int16_t(0)));
  EXPECT_EQ(mgr.SetReqAccessRights(3), 1);
  mgr.Add(param("User", 2, kTypeInteger, int16_t(1), int16_t(0)));
  // Raising the rights to 3 for the second parameter does not raise the least value again.
  EXPECT_EQ(mgr.GetLeastReqAccessRights(), 1);
  controller.connects = false;
  EXPECT_FALSE(mgr.Synch());
  // The connection is asked for with the least rights, 1, and nothing is written once it is
  // refused.
  EXPECT_EQ(controller.log, std::vector<std::string>{"connect 1"});
  mgr.Init(SynchCfgMgr::kLoad, false);
  EXPECT_EQ(mgr.GetLeastReqAccessRights(), 3);
}

TEST_F(SynchCfgTest, ASynchronisationJobFillsTheDialogsListAndAnswersFalse) {
  mgr.Init(SynchCfgMgr::kSynch, false);
  auto logic = param("Enable", 7, kTypeLogic, true, false);
  logic->SetLabel("Heating, Enable");
  mgr.SetReqAccessRights(1);
  mgr.Add(logic);
  // The rights apply to the parameters added after the call, so the first entry carries 1 and the
  // next two carry 3.
  mgr.SetReqAccessRights(3);
  mgr.Add(param("Off", 8, kTypeLogic, false, true));
  mgr.Add(param("Comfort", 9, kTypeReal, 21.5, 20.0));
  // A synchronisation job keeps no parameters of its own; each one goes straight into the dialog's
  // list as an entry.
  EXPECT_TRUE(mgr.GetParams().empty());
  ASSERT_EQ(controller.entries.size(), 3u);
  // An entry holds the number, rights, label, raw value, display value, an empty field, the name
  // with its module, and 0. A logic value is raw 1 or 0.
  EXPECT_EQ(controller.entries[0], "7|1|" + logic->GetLabel(1) + "|1|" + logic->GetValAsStr(1) + "||module01.Enable|0");
  EXPECT_EQ(controller.entries[1].substr(0, 8), "8|3|Off|");
  EXPECT_EQ(controller.entries[1].substr(8, 2), "0|");
  EXPECT_EQ(controller.entries[2], "9|3|Comfort|21.5|21.5||module01.Comfort|0");
  EXPECT_FALSE(mgr.Synch());
  // This job connects with 5 whatever rights were collected; the least here was 1.
  EXPECT_EQ(controller.log, (std::vector<std::string>{"clear list", "connect 5", "dialog /plant", "closed", "labels"}));
}

}  // namespace
