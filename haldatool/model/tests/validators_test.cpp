// Range and length validators, and the applicability policies.
#include <gtest/gtest.h>

#include "haldamodel/tes_param.h"
#include "haldamodel/validators.h"
#include "model_fakes.h"

using namespace vek::halda;
using halda_test::ModelTest;

namespace {

// Tests the two validators and the two applicability policies, partly on their own and partly
// through a parameter. A validator gets a converted value with its data type, answers yes or no
// and shows one message when it refuses. A policy holds a parameter or two other policies and
// works out its answer when IsApplicable is called. CountingPolicy gives a fixed answer and counts
// how often it was asked.
class HaldaValidators : public ModelTest {};

// A policy that answers as told and counts the questions.
class CountingPolicy : public ApplicIf {
 public:
  explicit CountingPolicy(bool answer) : answer_(answer) {}
  bool IsApplicable() override {
    ++asked;
    return answer_;
  }
  int asked = 0;

 private:
  bool answer_;
};

}  // namespace

TEST_F(HaldaValidators, RangeLimitsAreInclusive) {
  RangeValidator r;
  r.Init(0, 100);
  EXPECT_TRUE(r.IsValid(Variant(int16_t(0)), kTypeInteger));
  EXPECT_TRUE(r.IsValid(Variant(100.0), kTypeReal));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(r.IsValid(Variant(100.5), kTypeReal));
  ASSERT_EQ(messages.shown.size(), 1u);
  // The type word comes from the data type passed in, the limits from Init.
  EXPECT_EQ(messages.shown[0], "Out of range, expected real 0 to 100");
  EXPECT_FALSE(r.IsValid(Variant(-0.5), kTypeReal));
  EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(HaldaValidators, RangeExpectedText) {
  RangeValidator r;
  r.Init(5, 30.5);
  EXPECT_EQ(r.GetExpected(4), "real 5 to 30.5");
  // A type code without a name still gives a text, with "unresolved" in front of the limits.
  EXPECT_EQ(r.GetExpected(9), "unresolved 5 to 30.5");
  setLocale("sv_SE.UTF-8");
  // The limits are written in the user's number format, so 30.5 gets a comma while 5 stays as it
  // is.
  EXPECT_EQ(r.GetExpected(4), "real 5 to 30,5");
}

TEST_F(HaldaValidators, TextLength) {
  StrLenValidator s;
  s.Init(10);
  EXPECT_TRUE(s.IsValid(Variant("0123456789"), kTypeText));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(s.IsValid(Variant("0123456789A"), kTypeText));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "Out of range, expected at most 10 characters");
  // The length text does not depend on the data type: 0 gives the same words as the message for a
  // text.
  EXPECT_EQ(s.GetExpected(0), "at most 10 characters");
}

TEST_F(HaldaValidators, TextParameterWithLengthLimit) {
  auto p = openParam("QName", kTypeText);
  auto s = std::make_shared<StrLenValidator>();
  s->Init(10);
  p->SetValidator(s);
  EXPECT_TRUE(p->IsValid("0123456789"));
  EXPECT_FALSE(p->IsValid("0123456789A"));
  // The validator has already shown its message, so the parameter must not add one of its own.
  EXPECT_EQ(messages.shown.size(), 1u);
}

// Numbers compare across types, so 5.0 equals the integer 5 and 6.0 is above it. Operators 4 and
// -1 are outside the known set and never hold, whether the values are equal or not.
TEST_F(HaldaValidators, StandardPolicyComparesTheValueEachTime) {
  auto tested = openParam("QMode", kTypeInteger);
  struct Case {
    int op;
    Variant value;
    bool expected;
  } cases[] = {
      {kOpGreaterOrEqual, Variant(int16_t(5)), true},
      {kOpGreaterOrEqual, Variant(int16_t(4)), false},
      {kOpGreaterOrEqual, Variant(6.0), true},
      {kOpLess, Variant(int16_t(4)), true},
      {kOpLess, Variant(int16_t(5)), false},
      {kOpEqual, Variant(int16_t(5)), true},
      {kOpEqual, Variant(5.0), true},
      {kOpEqual, Variant(int16_t(4)), false},
      {kOpNotEqual, Variant(int16_t(4)), true},
      {kOpNotEqual, Variant(int16_t(5)), false},
      {4, Variant(int16_t(5)), false},
      {4, Variant(int16_t(4)), false},
      {-1, Variant(int16_t(5)), false},
  };
  for (const Case& c : cases) {
    StdApplicPolicy policy;
    // Operator 2 / value 5 holds for 5, not 4; the tested value is the left operand.
    policy.Init(tested, c.op, Variant(int16_t(5)));
    // Set after Init, so a policy that had copied the value at Init would give the answer of the
    // case before.
    tested->Value = c.value;
    EXPECT_EQ(policy.IsApplicable(), c.expected) << "case " << (&c - cases);
  }
}

TEST_F(HaldaValidators, EmptyValueComparesAsZero) {
  TesParam neverOpened;
  neverOpened.Init("QNone", "", nullptr, "");
  StdApplicPolicy isZero;
  // The parameter lives on the stack, so the shared pointer gets a deleter that does nothing; the
  // normal one would delete it. It is declared before both policies and therefore outlives them.
  isZero.Init(std::shared_ptr<TesParam>(&neverOpened, [](TesParam*) {}), kOpEqual, Variant(int16_t(0)));
  EXPECT_TRUE(isZero.IsApplicable());
  StdApplicPolicy below;
  below.Init(std::shared_ptr<TesParam>(&neverOpened, [](TesParam*) {}), kOpLess, Variant(0.5));
  // The empty value counts as 0, and 0 is less than 0.5.
  EXPECT_TRUE(below.IsApplicable());
}

// There is no short cut: the second policy is asked even when the first has settled the result, as
// with false under And or true under Or. An unknown operator such as 2 gives false, even for two
// true answers.
TEST_F(HaldaValidators, CombinationAsksBothAlways) {
  struct Case {
    int op;
    bool a, b, expected;
  } cases[] = {
      {kOpAnd, true, true, true},    {kOpAnd, true, false, false}, {kOpAnd, false, true, false},
      {kOpAnd, false, false, false}, {kOpOr, true, false, true},   {kOpOr, false, true, true},
      {kOpOr, true, true, true},     {kOpOr, false, false, false}, {2, true, true, false},
  };
  for (const Case& c : cases) {
    // New policies in each case start their counters at zero, so one call of IsApplicable must
    // leave exactly 1 in both.
    auto a = std::make_shared<CountingPolicy>(c.a);
    auto b = std::make_shared<CountingPolicy>(c.b);
    CombApplicPolicy comb;
    comb.Init(a, c.op, b);
    EXPECT_EQ(comb.IsApplicable(), c.expected) << "case " << (&c - cases);
    EXPECT_EQ(a->asked, 1);
    EXPECT_EQ(b->asked, 1);
  }
}
