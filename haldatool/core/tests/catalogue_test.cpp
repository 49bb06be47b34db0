// The catalogue as the start-up builds it: numbers, defined and spare entries, the counted
// blocks, the shared type and validator objects, and the limits the validators enforce.
#include <set>

#include "core_fixture.h"

namespace halda_test {
namespace {

using HaldaCatalogue = CoreTest;

// An entry is spare exactly when its name is empty, and spare entries exist as objects that are
// not supported. 328 defined and 385 spare make the 713 numbers from 0 to 712, so adding or
// removing a row must change these counts.
TEST_F(HaldaCatalogue, HoldsNumbers0To712WithDefinedAndSpareEntries) {
  int defined = 0, spare = 0;
  for (int n = 0; n < TesTool::kParamCount; ++n) {
    const std::shared_ptr<TesParam> p = tool.GetParam(n);
    ASSERT_TRUE(p) << n;
    EXPECT_EQ(p->GetId(), n);
    if (p->GetName().empty()) {
      EXPECT_FALSE(p->IsSupported()) << n;
      ++spare;
    } else {
      EXPECT_TRUE(p->IsSupported()) << n;
      ++defined;
    }
  }
  EXPECT_EQ(defined, 328);
  EXPECT_EQ(spare, 385);
}

// The names are built from counters, so the first and last entry of a block catch a shifted start
// or a wrong length. Post i has its T1 at 550 + 4 * i: post 23 starts at 642 and its T4 is 645.
TEST_F(HaldaCatalogue, CountedBlocksAreNamedByTheirCounters) {
  const struct {
    int number;
    const char* name;
  } cases[] = {
      {550, "timedp.posts(0).T1"},        {553, "timedp.posts(0).T4"},       {554, "timedp.posts(1).T1"},
      {645, "timedp.posts(23).T4"},       {646, "timehp.posts(0).FromDate"}, {665, "timehp.posts(9).ToDate"},
      {666, "timehp.posts(0).FromTime"},  {685, "timehp.posts(9).ToTime"},   {686, "AlaData.AlaPt1_DelayValue"},
      {694, "AlaData.AlaPt9_DelayValue"}, {704, "HaldaALarmCategory(1)"},    {712, "HaldaALarmCategory(9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool.GetParam(c.number)->GetName(), c.name) << c.number;
  // These nine numbers between the delays and the alarm classes stay spare. They let a class be
  // found at 703 plus its point, from 704 to 712.
  for (int n = 695; n <= 703; ++n) EXPECT_EQ(tool.GetParam(n)->GetName(), "") << n;
}

// Two numbers may stand for one controller variable, so a name does not identify a single
// parameter.
TEST_F(HaldaCatalogue, ThreePairsShareTheirVariables) {
  EXPECT_EQ(tool.GetParam(114)->GetName(), "HaldaUnOccSetPHeat");
  EXPECT_EQ(tool.GetParam(120)->GetName(), "HaldaUnOccSetPHeat");
  EXPECT_EQ(tool.GetParam(115)->GetName(), "HaldaUnOccSetPCool");
  EXPECT_EQ(tool.GetParam(121)->GetName(), "HaldaUnOccSetPCool");
  EXPECT_EQ(tool.GetParam(474)->GetName(), "HaldaFreeCoolAvailable");
  EXPECT_EQ(tool.GetParam(506)->GetName(), "HaldaFreeCoolAvailable");
  // As a relative value and as a choice.
  EXPECT_EQ(tool.GetParam(474)->GetLogType(), nullptr);
  EXPECT_NE(dynamic_cast<TesEnumType*>(tool.GetParam(506)->GetLogType()), nullptr);
}

// The sets hold addresses, so an object used by many parameters counts once, while timed and dated
// count the uses. 96 parameters share one time type, as many as the block from 550 to 645 has, and
// 20 share one date type.
TEST_F(HaldaCatalogue, SharesOneObjectPerTypeAndLimitPair) {
  std::set<const void*> enums, discrete, times, dates, validators;
  int timed = 0, dated = 0;
  for (int n = 0; n < TesTool::kParamCount; ++n) {
    const std::shared_ptr<TesParam> p = tool.GetParam(n);
    TesParamTypeIf* type = p->GetLogType();
    if (dynamic_cast<TesEnumType*>(type)) enums.insert(type);
    if (dynamic_cast<TesDiscrEnumType*>(type)) discrete.insert(type);
    // The comma keeps both the insert and the count under the if; a semicolon there would count
    // every parameter.
    if (dynamic_cast<TesTimeType*>(type)) times.insert(type), ++timed;
    if (dynamic_cast<TesDateType*>(type)) dates.insert(type), ++dated;
    if (p->GetValidator()) validators.insert(p->GetValidator());
  }
  EXPECT_EQ(enums.size(), 40u);
  EXPECT_EQ(discrete.size(), 1u);
  EXPECT_EQ(times.size(), 1u);
  EXPECT_EQ(timed, 96);
  EXPECT_EQ(dates.size(), 1u);
  EXPECT_EQ(dated, 20);
  EXPECT_EQ(validators.size(), 15u);
}

// Objects are compared by address. The first two groups share the minimum -1 and the last two the
// minimum 0, yet each has its own object, so the minimum alone does not decide the sharing.
TEST_F(HaldaCatalogue, EnumerationsAreSharedByTextAndMinimum) {
  const struct {
    std::vector<int> numbers;
    int minimum;
  } groups[] = {
      {{102, 104, 342, 345, 457, 460, 463, 467, 468, 489, 520}, -1},  // E211/-1
      {{50, 51, 52, 53, 490, 491}, -1},                               // E226/-1
      {{8, 9, 10}, 0},                                                // E233/0
      {{11, 12, 13, 14, 15}, 0},                                      // E204/0
  };
  std::set<const void*> seen;
  for (const auto& g : groups) {
    TesParamTypeIf* shared = tool.GetParam(g.numbers[0])->GetLogType();
    auto* e = dynamic_cast<TesEnumType*>(shared);
    ASSERT_NE(e, nullptr) << g.numbers[0];
    EXPECT_EQ(e->GetMinVal(), g.minimum) << g.numbers[0];
    EXPECT_GT(e->GetIdCount(), 1) << g.numbers[0];
    for (int n : g.numbers) EXPECT_EQ(tool.GetParam(n)->GetLogType(), shared) << n;
    // insert reports false when an earlier group already brought the same object.
    EXPECT_TRUE(seen.insert(shared).second) << "the groups share no object";
  }
}

// The type object is there after start-up but has no entries yet, so code that reads parameter 519
// this early must cope with an empty enumeration.
TEST_F(HaldaCatalogue, BusSpeedWaitsForTheVersionToGiveItsEntries) {
  auto* e = dynamic_cast<TesEnumType*>(tool.GetParam(519)->GetLogType());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetIdCount(), 0);
}

// The codes are not sorted (6801 at index 0, 6317 at 27, 6205 at 38), so the checks pin positions
// that a sort would break. The set shows that no code occurs twice, and each one needs a text.
TEST_F(HaldaCatalogue, ModelEnumerationHoldsTheThirtyNineCodesInOrder) {
  auto* d = dynamic_cast<TesDiscrEnumType*>(tool.GetParam(340)->GetLogType());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetIdCount(), 39);
  EXPECT_EQ(d->GetValByIndex(0), 6801);
  EXPECT_EQ(d->GetValByIndex(3), 6804);
  EXPECT_EQ(d->GetValByIndex(27), 6317);
  EXPECT_EQ(d->GetValByIndex(33), 6331);
  EXPECT_EQ(d->GetValByIndex(38), 6205);
  std::set<int> codes;
  for (int i = 0; i < 39; ++i) codes.insert(d->GetValByIndex(int16_t(i)));
  EXPECT_EQ(codes.size(), 39u);
  for (int i = 0; i < 39; ++i) EXPECT_FALSE(d->GetIdByIndex(int16_t(i)).text().empty()) << i;
}

TEST_F(HaldaCatalogue, UnitsComeFromTheirTexts) {
  EXPECT_EQ(tool.GetParam(111)->GetUnit(), tool.GetText(160));
  EXPECT_EQ(tool.GetParam(686)->GetUnit(), tool.GetText(164));
  EXPECT_EQ(tool.GetParam(86)->GetUnit(), tool.GetText(174));
  // Without this, the unit of 111 would also match if both it and text 160 were empty.
  EXPECT_FALSE(tool.GetText(160).empty());
  EXPECT_EQ(tool.GetParam(0)->GetUnit(), "");
  EXPECT_EQ(tool.GetParam(86)->GetFunc(), 201);
  EXPECT_EQ(tool.GetParam(550)->GetFunc(), 0);
}

// The recorded steps pin the order in which start-up runs, with labels ahead of policies. A
// defined entry such as 343 gets its label, a spare one such as 19 stays without.
TEST_F(HaldaCatalogue, LabelsComeBeforeValidatorsAndPolicies) {
  EXPECT_EQ(tables.steps[0], "labels");
  EXPECT_EQ(tables.steps[1], "policies");
  EXPECT_EQ(tool.GetParam(343)->GetLabel(2), "label 343");
  EXPECT_EQ(tool.GetParam(19)->GetLabel(2), "");  // spare: not labelled
}

// The cases sit on both sides of the limits: 343 takes 1 to 254, 479 takes 0 to 7 and 495 takes 1
// to 12. 86 accepts 101 while 89 ends at 100. A refusal must also show a message, and an accepted
// value must show none.
TEST_F(HaldaCatalogue, RangesRefuseWhatLiesOutside) {
  const struct {
    int number;
    int16_t dataType;
    const char* text;
    bool valid;
  } cases[] = {
      {343, kTypeByte, "0", false},     {343, kTypeByte, "255", false},   {343, kTypeByte, "254", true},
      {343, kTypeByte, "1", true},      {344, kTypeByte, "255", true},    {344, kTypeByte, "0", false},
      {86, kTypeByte, "101", true},     {89, kTypeByte, "101", false},    {89, kTypeByte, "100", true},
      {479, kTypeInteger, "0", true},   {479, kTypeInteger, "7", true},   {479, kTypeInteger, "8", false},
      {479, kTypeInteger, "-1", false}, {495, kTypeInteger, "1", true},   {495, kTypeInteger, "12", true},
      {495, kTypeInteger, "0", false},  {495, kTypeInteger, "13", false}, {686, kTypeInteger, "32767", true},
      {686, kTypeInteger, "0", true},   {686, kTypeInteger, "-1", false}, {694, kTypeInteger, "32767", true},
  };
  for (const auto& c : cases) {
    const std::shared_ptr<TesParam> p = opened(c.number, c.dataType);
    // Cleared for each case, or a message from an earlier refusal would count against a valid
    // value.
    messages.shown.clear();
    EXPECT_EQ(p->IsValid(c.text), c.valid) << c.number << " " << c.text;
    EXPECT_EQ(messages.shown.empty(), c.valid) << c.number << " " << c.text;
  }
}

// Parameters with equal limits get one validator object, compared here by address. 343 refuses 255
// and 344 accepts it, so their limits differ and they must not share one.
TEST_F(HaldaCatalogue, AlarmDelaysShareTheValidatorOfTheirLimits) {
  // 105 has the same limits, 0 to 32767, and gets the same object.
  EXPECT_EQ(tool.GetParam(686)->GetValidator(), tool.GetParam(105)->GetValidator());
  EXPECT_EQ(tool.GetParam(694)->GetValidator(), tool.GetParam(686)->GetValidator());
  EXPECT_NE(tool.GetParam(343)->GetValidator(), tool.GetParam(344)->GetValidator());
}

}  // namespace
}  // namespace halda_test
