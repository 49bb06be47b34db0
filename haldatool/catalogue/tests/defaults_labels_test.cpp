// Labels from the text file, the metric tables, and the defaults a document takes from the
// program packages.
#include "tables_fixture.h"

namespace halda_test {
namespace {

using Labels = TablesTest;
using Metrics = TablesTest;
using Defaults = TablesTest;

// Checks plain labels and those of the numbered blocks, where a context text stands before the
// backslash. Numbers 0 and 519 give T1000 and T1519, 1000 more than the number. The rows at 646,
// 664 and 665 fit blocks of two: 664 is 18 past 646, so nine blocks on, and T1511 becomes T15110;
// 665 keeps that context and changes only the text after the backslash.
TEST_F(Labels, NumberedBlocksTakeTheirContextBeforeTheBackslash) {
  const struct {
    int number;
    const char* label;
  } cases[] = {
      {0, "T1000"},
      {549 - 30, "T1519"},
      {550, "T106, T121, T141\\T143"},
      {553, "T106, T121, T142\\T144"},
      {645, "T108, T128, T142\\T144"},
      {646, "T1511\\T152"},
      {664, "T15110\\T152"},
      {665, "T15110\\T153"},
      {684, "T15110\\T143"},
      {686, "T667"},
      {704, "T666"},
  };
  for (const auto& c : cases) EXPECT_EQ(p(c.number)->GetLabel(2), c.label) << c.number;
}

TEST_F(Metrics, TablesShareTheirEnumerationsAndKeepTheirFunctions) {
  EXPECT_EQ(tables.GetMetric(0)->GetName(), "HaldaRoomTemp");
  EXPECT_EQ(tables.GetMetric(0)->GetUnit(), "T160");
  EXPECT_EQ(tables.GetMetric(10)->GetLabel(), "T4006");
  EXPECT_EQ(tables.GetMetric(11), nullptr);
  // Equal log types mean the metrics use one enumeration: state metrics 1, 2, 3 and 11 that of
  // metric 0, and 8, 9 and 10 that of metric 7.
  for (int n : {1, 2, 3, 11}) EXPECT_EQ(tables.GetStateMetric(n)->LogType(), tables.GetStateMetric(0)->LogType()) << n;
  for (int n : {8, 9, 10}) EXPECT_EQ(tables.GetStateMetric(n)->LogType(), tables.GetStateMetric(7)->LogType()) << n;
  EXPECT_NE(tables.GetStateMetric(7)->LogType(), tables.GetStateMetric(0)->LogType());
  EXPECT_EQ(listOf(*tables.GetStateMetric(0)), "T211");
  EXPECT_EQ(static_cast<TesEnumType*>(tables.GetStateMetric(0)->GetLogType())->GetMinVal(), -1);
  EXPECT_EQ(listOf(*tables.GetStateMetric(7)), "T214");
  EXPECT_EQ(listOf(*tables.GetPidMetric(4)), "T209");
  EXPECT_EQ(tables.GetPidMetric(4)->GetUnit(), "");
  EXPECT_EQ(tables.GetPidMetric(0)->GetFunc(), 308);
  EXPECT_TRUE(tables.GetPidMetric(0)->IsActive());
  // Changed after the metrics were built: IsActive has to follow the function's present state, and
  // only for metrics of function 308, so output 1 stays active.
  functions.inactive = {308};
  EXPECT_FALSE(tables.GetPidMetric(0)->IsActive());
  EXPECT_TRUE(tables.GetPidMetric(1)->IsActive());
}

// The packages offer 12 and 7, yet 254 and 30 must come out. The step also has to open the
// packages once and close them once.
TEST_F(Defaults, AddressDefaultsAreFixedWhateverThePackagesSay) {
  packages.values["QSystem.PLA"] = "12";
  packages.values["QSystem.ELA"] = "7";
  document(ModelC(4), V(1, 4));
  tables.LoadDefaults(tool);
  EXPECT_EQ(p(343)->DefValue, Variant(int16_t(254)));
  EXPECT_EQ(p(344)->DefValue, Variant(int16_t(30)));
  ASSERT_EQ(packages.opened, std::vector<std::string>{"/lib/ModLib\\"});
  EXPECT_EQ(packages.closed, 1);
}

// The class is 3 minus the value of bits 2 and 3 of FN1. 12 has both bits set, giving 3 - 3 = 0; 4
// gives 3 - 1 = 2 and 8 gives 3 - 2 = 1. Other bits do not count: 65523 is 65535 - 12, with just
// these two clear, and gives 3 like 0 does.
TEST_F(Defaults, AlarmClassesCountDownInBitsTwoAndThree) {
  const struct {
    const char* fn1;
    const char* expected;
  } cases[] = {{"12", "0"}, {"0", "3"}, {"4", "2"}, {"8", "1"}, {"65523", "3"}, {"65535", "0"}};
  for (const auto& c : cases) {
    packages.values["AlaList.Posts(1).FN1"] = c.fn1;
    document(ModelC(4), V(1, 4));
    tables.LoadDefaults(tool);
    EXPECT_EQ(p(704)->GetDefValAsStr(0), c.expected) << c.fn1;
  }
  bool askedByClass = false;
  // The names asked for pile up over all six rounds, so one request in any of them is enough.
  for (const auto& a : packages.asked) askedByClass |= a == "AlaList.Posts(9).FN1/3";
  EXPECT_TRUE(askedByClass);
  EXPECT_TRUE(messages.shown.empty());
}

// The document starts at 1.0 and the packages say 1.5, so the minor version shows that theirs
// wins. HaldaRevision ends up in number, not in branch.
TEST_F(Defaults, ThePackagesGiveTheVersion) {
  packages.values = {{"HaldaVerMajor", "1"}, {"HaldaVerMinor", "5"}, {"HaldaVerBranch", "2"}, {"HaldaRevision", "3"}};
  document(ModelB(16), V(1, 0));
  tables.LoadDefaults(tool);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 5);
  EXPECT_EQ(version.branch, 2);
  EXPECT_EQ(version.number, 3);
}

TEST_F(Defaults, AnInvalidDefaultIsShownOncePerStepAndThePassGoesOn) {
  names.vars.clear();
  names.add(p(85)->GetName(), 1);  // a logic variable now: "maybe" is no boolean
  names.add(p(666)->GetName(), 1);
  // Parameters 85 and 666 were entered first with type 1; the count test keeps this loop from
  // entering them again with type 3.
  for (int n = 0; n < TesTool::kParamCount; ++n)
    if (!p(n)->GetName().empty() && !names.vars.count(p(n)->GetName())) names.add(p(n)->GetName(), 3);
  packages.values[p(85)->GetName()] = "maybe";
  packages.values[p(666)->GetName()] = "maybe";
  packages.values[p(86)->GetName()] = "17";
  document(ModelC(4), V(1, 4));
  tables.LoadDefaults(tool);
  // 85 once; the holiday time in its pass and once more in the holiday pass.
  EXPECT_EQ(messages.shown, std::vector<std::string>(3, "Invalid default value"));
  // 86 follows the bad 85, so its value shows that the pass carried on after the message.
  EXPECT_EQ(p(86)->DefValue, Variant(17.0));
  EXPECT_EQ(p(343)->DefValue, Variant(int16_t(254)));
}

}  // namespace
}  // namespace halda_test

namespace halda_test {
namespace {

TEST_F(Defaults, ANewDocumentOfEveryModelOpensWithoutAMessage) {
  packages.values = {{"HaldaVerMajor", "1"}, {"HaldaVerMinor", "4"}, {"AlaList.Posts(3).FN1", "12"}};
  for (int32_t model : ModelCodes::kByNumber) {
    document(model, V(1, 4));
    tables.LoadDefaults(tool);
    tables.ApplyVersionLabels(tool);
    // The text after << is evaluated only when the check fails, and then the list has a first
    // entry, so front() is valid.
    EXPECT_TRUE(messages.shown.empty()) << model << ": " << messages.shown.front();
    // Keeps a message of one model from failing the models after it.
    messages.shown.clear();
  }
}

}  // namespace
}  // namespace halda_test
