// The I/O configuration: counts by model, the connection tests over the combined counts and the
// parameters they read, and the function manager's decisions.
#include <gtest/gtest.h>

#include <algorithm>

#include "haldamodel/func_mgr.h"
#include "haldamodel/io_cfg.h"
#include "io_fakes.h"

using namespace vek::halda;
using halda_test::IoTest;

namespace {

// Tests how IoCfg turns a model number into input and output counts, and how FuncMgr decides from
// them whether a function is in use. Both reach one in-memory catalogue through the model access
// set up by IoTest: parameter 340 holds the model, and the connection parameters hold function
// codes. A test sets these values and then asks, so changing the model needs no new Init. The
// catalogue logs the numbers fetched through GetParam, which lets tests check how far a walk goes;
// set and param leave that log alone.
class HaldaIoCfg : public IoTest {
 protected:
  IoCfg& io() { return *model.io; }
  bool readsOf(int n) const { return std::count(model.reads.begin(), model.reads.end(), n) > 0; }
};

// FuncMgr is handed no catalogue; it finds the one that IoTest::SetUp installed, so the values
// must be set through model.
class HaldaFuncMgr : public IoTest {
 protected:
  FuncMgr funcs;
};

}  // namespace

TEST_F(HaldaIoCfg, CountsFollowTheModel) {
  struct Case {
    int model;
    IoCounts counts;  // AI DI CI UI AO DO UO
  } cases[] = {
      {6801, {2, 3, 1, 0, 0, 8, 0}}, {6822, {2, 3, 1, 0, 0, 8, 0}}, {6803, {2, 3, 1, 0, 2, 5, 0}},
      {6824, {2, 3, 1, 0, 2, 5, 0}}, {6201, {1, 1, 0, 1, 0, 5, 0}}, {6204, {1, 1, 0, 1, 0, 5, 0}},
      {6202, {1, 1, 0, 0, 0, 5, 0}}, {6205, {1, 1, 0, 0, 0, 5, 0}}, {6203, {1, 1, 0, 1, 2, 3, 0}},
      {6301, {1, 2, 0, 1, 0, 1, 2}}, {6308, {1, 2, 0, 1, 0, 1, 2}}, {6304, {1, 2, 0, 1, 0, 4, 2}},
      {6309, {1, 2, 0, 1, 0, 4, 2}}, {6305, {1, 2, 0, 1, 0, 5, 0}}, {6311, {1, 2, 0, 1, 0, 5, 0}},
      {6312, {2, 2, 0, 0, 0, 0, 3}}, {6317, {2, 2, 0, 0, 0, 0, 3}}, {6331, {2, 2, 0, 0, 0, 0, 3}},
      {6321, {1, 2, 0, 1, 0, 0, 3}}, {6330, {1, 2, 0, 1, 0, 0, 3}}, {6318, {1, 2, 0, 1, 0, 1, 2}},
      {4711, {1, 2, 0, 1, 0, 1, 2}}, {6800, {1, 2, 0, 1, 0, 1, 2}},
  };
  // The same IoCfg serves every case, so the counts must follow parameter 340 at each call. The
  // numbers 4711 and 6800 get the same counts as 6301.
  for (const Case& c : cases) {
    model.setModel(c.model);
    const IoCounts got{io().GetAiCount(), io().GetDiCount(), io().GetCiCount(), io().GetUiCount(),
                       io().GetAoCount(), io().GetDoCount(), io().GetUoCount()};
    EXPECT_EQ(got, c.counts) << c.model;
    // Among these models the counter input exists from 6801 up; 6800 has none.
    EXPECT_EQ(got.ci > 0, c.model >= 6801) << c.model;
  }
}

TEST_F(HaldaIoCfg, PositionsAreCatalogueNumbers) {
  // Each kind has a fixed first number to which the position is added: AI 0, DI 2, UI 5, AO 6, DO
  // 8, UO 16, CI 30. Digital output 7 is therefore 8 + 7 = 15.
  EXPECT_EQ(io().GetAi(1), model.param(1));
  EXPECT_EQ(io().GetDi(2), model.param(4));
  EXPECT_EQ(io().GetUi(0), model.param(5));
  EXPECT_EQ(io().GetAo(1), model.param(7));
  EXPECT_EQ(io().GetDo(7), model.param(15));
  EXPECT_EQ(io().GetUo(2), model.param(18));
  EXPECT_EQ(io().GetCi(0), model.param(30));
}

TEST_F(HaldaIoCfg, UniversalOutputsStandForDigitalAndAnalogueOutputs) {
  model.setModel(6321);  // one AI, two DI, one UI, three UO
  // What a universal output's value means depends on its position. Value 1 on the first or second
  // answers DO code 5, but on the third DO code 4. Value 3 on the first two answers AO code 1, but
  // on the third DO code 7. On the third, value 6 answers both DO 4 and DO 2.
  struct Case {
    int uo0, uo1, uo2;
    bool doTest;  // else the AO test
    int code;
    bool expected;
  } cases[] = {
      {1, 0, 0, true, 5, true},   {2, 0, 0, true, 6, true},  {2, 0, 0, true, 5, false},  {0, 1, 0, true, 5, true},
      {0, 0, 6, true, 4, true},   {0, 0, 6, true, 2, true},  {0, 0, 1, true, 4, true},   {0, 0, 3, true, 7, true},
      {0, 0, 1, true, 5, false},  {3, 0, 0, false, 1, true}, {0, 3, 0, false, 1, true},  {0, 0, 3, false, 1, false},
      {0, 0, 2, false, 4, true},  {0, 0, 4, false, 4, true}, {0, 0, 6, false, 4, false}, {0, 0, 0, true, 5, false},
      {0, 0, 0, false, 1, false},
  };
  for (const Case& c : cases) {
    // All three outputs are written for each case, so no value from the case before can answer for
    // this one.
    model.set(16, c.uo0);
    model.set(17, c.uo1);
    model.set(18, c.uo2);
    const bool got = c.doTest ? io().IsConnectedToAnyDo(int16_t(c.code)) : io().IsConnectedToAnyAo(int16_t(c.code));
    EXPECT_EQ(got, c.expected) << c.uo0 << c.uo1 << c.uo2 << (c.doTest ? " DO " : " AO ") << c.code;
  }
}

TEST_F(HaldaIoCfg, WalksRunOverTheCombinedCounts) {
  model.setModel(6301);  // one DO, two UO
  // Drops the reads made so far, so that the log holds the numbers of the next walk alone.
  model.reads.clear();
  // Nothing holds code 9, so no match can end the walk early. One DO and two UO make three steps,
  // taken once from 8 and once from 16.
  EXPECT_FALSE(io().IsConnectedToAnyDo(9));
  for (int n : {8, 9, 10, 16, 17, 18}) EXPECT_TRUE(readsOf(n)) << n;
  EXPECT_FALSE(readsOf(11));
  EXPECT_FALSE(readsOf(19));
  // The DO walk reads past the model's own outputs: a value there counts.
  model.set(10, 9);
  EXPECT_TRUE(io().IsConnectedToAnyDo(9));

  // No AO and three UO again make three steps, from 6 and from 16. The first walk therefore
  // reaches 8, which is a digital output's number.
  model.setModel(6321);  // three UO, no AO
  model.reads.clear();
  EXPECT_FALSE(io().IsConnectedToAnyAo(9));
  for (int n : {6, 7, 8, 16, 17, 18}) EXPECT_TRUE(readsOf(n)) << n;

  model.setModel(6801);  // eight DO, no UO: 8 to 15 and 16 to 23, never more
  // Parameter 10 still holds 9 from above and lies within this model's outputs, so it must be
  // cleared for the answer to be false.
  model.set(10, 0);
  model.reads.clear();
  EXPECT_FALSE(io().IsConnectedToAnyDo(9));
  // Eight steps from 16 end at 23, although this model has no universal output.
  EXPECT_TRUE(readsOf(23));
  EXPECT_FALSE(readsOf(24));
}

TEST_F(HaldaIoCfg, InputTests) {
  model.setModel(6301);  // one AI, two DI, one UI
  model.set(5, 4);
  EXPECT_TRUE(io().IsConnectedToAnyAi(4));  // through the universal input
  model.set(4, 2);
  EXPECT_TRUE(io().IsConnectedToAnyDi(2));  // DI walk over DI and UI count: 2, 3 and 4
  model.set(30, 7);
  // Parameter 30 already holds 7, but a counter input count of 0 keeps it out. The same value
  // counts as soon as the model is 6801.
  EXPECT_FALSE(io().IsConnectedToAnyDi(7));  // no counter input on this model
  model.setModel(6801);
  EXPECT_TRUE(io().IsConnectedToAnyDi(7));
}

TEST_F(HaldaIoCfg, AiPositionsAreCheckedAgainstAiAndUiCounts) {
  model.setModel(6301);  // one AI and one UI
  model.set(1, 3);
  model.set(5, 3);
  model.reads.clear();
  // One AI and one UI allow positions 0 and 1. Position 1 is accepted thanks to the UI, yet the
  // value is read from parameter 1 and not from the universal input at 5.
  EXPECT_TRUE(io().IsAiUsed(1));
  EXPECT_TRUE(readsOf(1));
  EXPECT_FALSE(readsOf(5));
  EXPECT_TRUE(io().IsConnectedToAi(3, 1));
  // Position 2 is outside the combined count of two, so the answer is false.
  EXPECT_FALSE(io().IsAiUsed(2));
  EXPECT_FALSE(io().IsConnectedToAi(3, 2));
  model.set(1, 0);
  // The universal input still holds 3, so a false answer confirms that it has no say for position
  // 1.
  EXPECT_FALSE(io().IsAiUsed(1));
}

TEST_F(HaldaIoCfg, ClearResetsTheFunctionParametersOnly) {
  // 22 and 23 mark the edge of the cleared range 0 to 22. The counter input at 30 lies beyond it
  // and keeps its value.
  for (int n : {0, 22, 23, 30, 50, 490}) model.set(n, 4);
  io().ClearConfig(false);
  for (int n : {0, 22}) EXPECT_EQ(model.param(n)->Value, Variant(int16_t(0))) << n;
  for (int n : {23, 30, 50, 490}) EXPECT_EQ(model.param(n)->Value, Variant(int16_t(4))) << n;
}

TEST_F(HaldaFuncMgr, CodesOutsideTheRangesAreInUse) {
  model.setModel(6801);
  // None of these codes needs a setting. 312 lies just past 311, the highest code of its hundred
  // that these tests tie to a condition.
  for (int f : {0, 100, 200, 350, 500, -3, 312, 400}) EXPECT_TRUE(funcs.IsFuncActive(int16_t(f))) << f;
  EXPECT_FALSE(funcs.IsFuncActive(308));
  EXPECT_FALSE(funcs.IsFuncActive(1));
  // Viewing all functions overrides the decision while it is on; switching it off brings the old
  // answer back, so nothing is remembered.
  funcs.SetViewAllFunctions(true);
  EXPECT_TRUE(funcs.IsFuncActive(308));
  EXPECT_TRUE(funcs.IsFuncActive(1));
  funcs.SetViewAllFunctions(false);
  EXPECT_FALSE(funcs.IsFuncActive(308));
}

TEST_F(HaldaFuncMgr, IoFunctionsFollowTheInputsAndOutputs) {
  model.setModel(6803);  // two AI, three DI, CI, two AO, five DO
  model.set(1, 7);
  model.set(3, 4);
  model.set(30, 9);
  model.set(9, 6);
  model.set(6, 2);
  model.set(85, 3);
  EXPECT_TRUE(funcs.IsFuncActive(7));
  EXPECT_FALSE(funcs.IsFuncActive(6));
  // Digital input functions start at 100: parameter 3 holds 4, which gives 104.
  EXPECT_TRUE(funcs.IsFuncActive(104));
  // The 9 sits in the counter input, which counts among the digital inputs on this model.
  EXPECT_TRUE(funcs.IsFuncActive(109));
  // Parameter 9 is the second digital output and holds 6, which gives 206.
  EXPECT_TRUE(funcs.IsFuncActive(206));
  EXPECT_FALSE(funcs.IsFuncActive(207));
  // Needs both the analogue output holding 2 and a controller mode that allows it, here mode 3 in
  // parameter 85.
  EXPECT_TRUE(funcs.IsFuncActive(402));
  // Neighbours: 207 takes output function 8, 209 function 10, 204 function 5.
  model.set(10, 8);
  EXPECT_TRUE(funcs.IsFuncActive(207));
  model.set(11, 10);
  EXPECT_TRUE(funcs.IsFuncActive(209));
  EXPECT_FALSE(funcs.IsFuncActive(204));
  model.set(12, 5);
  EXPECT_TRUE(funcs.IsFuncActive(204));
}

TEST_F(HaldaFuncMgr, ThermoFunctionDecidesOnTheSmallModels) {
  model.setModel(6202);
  model.set(8, 7);  // a DO with function 7
  model.set(487, 0);
  // The output holds 7, but on this model parameter 487 overrules it: 0 switches on 205 and 206, a
  // value other than 0 switches on 207 and 209.
  EXPECT_FALSE(funcs.IsFuncActive(207));
  EXPECT_TRUE(funcs.IsFuncActive(205));
  EXPECT_TRUE(funcs.IsFuncActive(206));
  model.set(487, -1);
  EXPECT_TRUE(funcs.IsFuncActive(207));
  EXPECT_TRUE(funcs.IsFuncActive(209));
  EXPECT_FALSE(funcs.IsFuncActive(205));
  model.setModel(6203);  // not for the other small models
  // Parameter 487 is still -1 but has no effect here. 207 is in use because the digital output
  // holds 7, and 209 is not because no output asks for it.
  EXPECT_TRUE(funcs.IsFuncActive(207));
  EXPECT_FALSE(funcs.IsFuncActive(209));
}

TEST_F(HaldaFuncMgr, RoomUnitFunctions) {
  // On 6801 the room unit decides: 2 or 4 gives 309 and 5 gives 310. On 6305, units 2 and 4 do not
  // help, while 6303, 6204 and 6331 have 309 even with unit 0.
  struct Case {
    int model, roomUnit, f;
    bool expected;
  } cases[] = {
      {6801, 2, 309, true},  {6801, 4, 309, true},  {6801, 3, 309, false}, {6801, 1, 309, false},
      {6305, 2, 309, false}, {6305, 4, 309, false}, {6303, 0, 309, true},  {6204, 0, 309, true},
      {6331, 0, 309, true},  {6801, 5, 310, true},  {6801, 4, 310, false}, {6309, 0, 310, true},
      {6303, 0, 310, false}, {6201, 0, 310, true},  {6801, 0, 300, true},  {6331, 0, 300, false},
  };
  for (const Case& c : cases) {
    model.setModel(c.model);
    // Written for each case, because the value would otherwise carry over to the next model.
    model.set(341, c.roomUnit);
    EXPECT_EQ(funcs.IsFuncActive(int16_t(c.f)), c.expected) << c.model << " unit " << c.roomUnit << " " << c.f;
  }
}

TEST_F(HaldaFuncMgr, ControllerModeFunctions) {
  // Modes 0 and 1 lack 302, modes 6 and 9 lack 301, and the other modes listed have both. Of these
  // modes, 5 alone gives 304.
  struct Case {
    int mode;
    bool f301, f302, f304, f305, f311;
  } cases[] = {
      {0, true, false, false, false, false}, {1, true, false, false, false, false},
      {2, true, true, false, true, false},   {4, true, true, false, false, true},
      {5, true, true, true, false, true},    {6, false, true, false, false, false},
      {8, true, true, false, false, false},  {9, false, true, false, true, false},
      {21, true, true, false, false, false},
  };
  model.setModel(6801);
  for (const Case& c : cases) {
    model.set(85, c.mode);
    EXPECT_EQ(funcs.IsFuncActive(301), c.f301) << c.mode;
    // 306 shares the condition of 301, just as 307 shares that of 302 below.
    EXPECT_EQ(funcs.IsFuncActive(306), c.f301) << c.mode;
    EXPECT_EQ(funcs.IsFuncActive(302), c.f302) << c.mode;
    EXPECT_EQ(funcs.IsFuncActive(307), c.f302) << c.mode;
    EXPECT_EQ(funcs.IsFuncActive(304), c.f304) << c.mode;
    EXPECT_EQ(funcs.IsFuncActive(305), c.f305) << c.mode;
    EXPECT_EQ(funcs.IsFuncActive(311), c.f311) << c.mode;
  }
}

TEST_F(HaldaFuncMgr, AnalogueOutputsDependOnTheControllerMode) {
  model.setModel(6803);
  model.set(6, 1);
  model.set(7, 2);
  model.set(85, 3);
  EXPECT_TRUE(funcs.IsFuncActive(401));
  EXPECT_TRUE(funcs.IsFuncActive(402));
  // The outputs keep their functions, so the mode alone makes the difference. Mode 6 drops 401 as
  // it drops 301, and mode 0 drops 402 as it drops 302.
  model.set(85, 6);
  EXPECT_FALSE(funcs.IsFuncActive(401));
  model.set(85, 0);
  EXPECT_FALSE(funcs.IsFuncActive(402));
  EXPECT_TRUE(funcs.IsFuncActive(401));
}

TEST_F(HaldaFuncMgr, ThirdUniversalOutputAtThreeIsOutputFunctionSeven) {
  model.setModel(6312);  // three UO
  EXPECT_FALSE(funcs.IsFuncActive(303));
  // Parameter 18 is the third universal output (16 + 2), where value 3 stands for DO code 7. That
  // one connection puts both 303 and 207 in use.
  model.set(18, 3);
  EXPECT_TRUE(funcs.IsFuncActive(303));
  EXPECT_TRUE(funcs.IsFuncActive(207));
}

TEST_F(HaldaFuncMgr, WithoutIoConfigurationNoIoFunctionIsInUse) {
  // GetIoCfg now returns null, and IsFuncActive has to answer false instead of reaching through
  // it.
  model.io.reset();
  EXPECT_FALSE(funcs.IsFuncActive(1));
  EXPECT_FALSE(funcs.IsFuncActive(201));
  EXPECT_TRUE(funcs.IsFuncActive(300) == false);
}

namespace {

/// A job that records each parameter with the rights level it was added at.
class LevelSynch : public halda_test::RecordingSynch {
 public:
  // Notes the level at the moment of adding. SynchCfg changes the level and puts it back, so
  // looking at it afterwards would not show what each parameter got.
  void Add(const std::shared_ptr<TesParam>& item) override {
    RecordingSynch::Add(item);
    levels.push_back(item->GetName() + "@" + std::to_string(rights));
  }
  std::vector<std::string> levels;
};

}  // namespace

TEST_F(HaldaIoCfg, SynchronisationAddsTheGroupsAtLevelOne) {
  // The groups follow the model's counts. 6204 has one AI, DI and UI, hence 0, 2, 5, then 50 for
  // the DI and 53 for the UI, then 490 and 491, then its five DO from 8 to 12. 6803 has no UI, so
  // 53 is missing there.
  struct Case {
    int model;
    std::vector<int> params;
  } cases[] = {
      // AI, DI, CI, UI, DI NC/NO (then the UI's), DO NC/NO, AO, DO, UO
      {6204, {0, 2, 5, 50, 53, 490, 491, 8, 9, 10, 11, 12}},
      {6803, {0, 1, 2, 3, 4, 30, 50, 51, 52, 6, 7, 8, 9, 10, 11, 12}},
      {6321, {0, 2, 3, 5, 50, 51, 53, 16, 17, 18}},
  };
  for (const Case& c : cases) {
    model.setModel(c.model);
    LevelSynch job;
    // Starts at a level other than 1, so the test can tell the level used for adding from the one
    // restored at the end.
    job.rights = 3;
    io().SynchCfg(job, "USER");
    std::vector<std::string> expected;
    for (int n : c.params) expected.push_back("HaldaP" + std::to_string(n) + "@1");
    EXPECT_EQ(job.levels, expected) << c.model;
    EXPECT_EQ(job.rights, 3) << c.model;
  }
}

TEST_F(HaldaIoCfg, PrintoutHasNineGroupsEvenWhenEmpty) {
  // This model has no universal input, analogue output or universal output, so three of the
  // headings stand without a parameter.
  model.setModel(6801);
  std::vector<std::string> lines;
  halda_test::RecordingPrintGroup root(&lines);
  io().PrintCfg(root, "CONFIG");
  std::vector<std::string> groups;
  for (const std::string& l : lines)
    if (l.find("group") != std::string::npos) groups.push_back(l);
  EXPECT_EQ(groups,
            (std::vector<std::string>{"group text 720", "  group text 721", "  group text 722", "  group text 722",
                                      "  group text 727", "  group text 726", "  group text 729", "  group text 723",
                                      "  group text 724", "  group text 728"}));
  // Each parameter prints under its group: the counter input under the second "digital inputs".
  const auto ci = std::find(lines.begin(), lines.end(), "    Label 30 = Unused");
  ASSERT_NE(ci, lines.end());
  // The analogue and digital input groups come earlier, so a heading 722 directly above the
  // counter input has to be the second one.
  EXPECT_EQ(*(ci - 1), "  group text 722");
}

TEST_F(HaldaFuncMgr, ThermoFunctionAsABoolean) {
  model.setModel(6201);
  // A boolean true must act like the 16-bit -1 used above. No output is set here, so 207 rests on
  // this parameter alone.
  model.param(487)->Value = Variant(true);
  EXPECT_TRUE(funcs.IsFuncActive(207));
  EXPECT_FALSE(funcs.IsFuncActive(206));
  model.param(487)->Value = Variant(false);
  EXPECT_FALSE(funcs.IsFuncActive(209));
  EXPECT_TRUE(funcs.IsFuncActive(205));
}
