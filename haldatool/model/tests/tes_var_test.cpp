// A live value: its display text with unit or the invalid mark, the validity of reals by their
// single-precision exponent, its description, and the data type asked anew at every call.
#include <gtest/gtest.h>

#include "haldamodel/tes_var.h"
#include "model_fakes.h"

using namespace vek::halda;
using halda_test::ModelTest;

namespace {

// Checks TesVar, a metric whose Value is set from outside and whose data type comes from the name
// service. The fixture swaps in its own texts, for the unit line and the invalid mark, and a name
// service that counts its questions. The metric helper registers a variable and returns it
// initialised, with no opening step. Tests then set Value or alter the registered entry and look
// at the text, the validity or the count.
class VarTexts : public halda_test::FakeTexts {
 public:
  std::string GetText(int n) override {
    if (n == 271) return "Unit: @Val";
    if (n == 272) return "###";
    return FakeTexts::GetText(n);
  }
};

/// Counts the questions to the name service.
class CountingNames : public halda_test::FakeNames {
 public:
  bool NameToAddr(const std::string& name, VarAddress& out) override {
    // Counted before the lookup, so questions that fail count too.
    ++asked;
    return FakeNames::NameToAddr(name, out);
  }
  int asked = 0;
};

class HaldaTesVar : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // This has to follow the base set-up so that the texts and names of this fixture are the ones
    // in force. Messages and functions stay those of the base.
    SetModelServices({&varTexts, &messages, &counting, &functions});
  }
  // "Room temperature" is the text that GetDescr falls back on while no description is set.
  TesVar metric(const std::string& name, int16_t dataType, const std::string& unit) {
    counting.add(name, dataType);
    TesVar v;
    v.Init(name, "Room temperature", unit, 0);
    return v;
  }

  VarTexts varTexts;
  CountingNames counting;
};

}  // namespace

TEST_F(HaldaTesVar, NeverReadIsEmptyAndInvalid) {
  TesVar v = metric("QTemp", kTypeReal, "U");
  // A value never read shows as empty text, not as the invalid mark, although IsValid is false.
  // Reset leads back to this state.
  EXPECT_EQ(v.GetValAsStr(), "");
  EXPECT_FALSE(v.IsValid());
  v.Value = Variant(21.0);
  v.Reset();
  EXPECT_EQ(v.GetValAsStr(), "");
}

// The limit lies at 2^127, about 1.701e38. 1.7e38 is just below it and passes. 3e38 still fits
// single precision but has the largest exponent, so it fails, with either sign. 1e39 does not fit
// at all, and "warm" is no number.
TEST_F(HaldaTesVar, RealsAreValidBelowTheLargestSingleExponent) {
  struct Case {
    Variant value;
    bool valid;
  } cases[] = {
      {Variant(1e39), false},  {Variant(3e38), false},  // converts, but its exponent is 254
      {Variant(-3e38), false}, {Variant(1.7e38), true},  {Variant(float(1e38)), true}, {Variant(0.0), true},
      {Variant(-21.5), true},  {Variant("warm"), false}, {Variant(int16_t(21)), true},
  };
  TesVar v = metric("QTemp", kTypeReal, "U");
  for (const Case& c : cases) {
    v.Value = c.value;
    EXPECT_EQ(v.IsValid(), c.valid) << ordinaryText(c.value, Separator::Point);
    if (!c.valid) {
      EXPECT_EQ(v.GetValAsStr(), "###");
    }
  }
  // Other data types take any value.
  TesVar i = metric("QCount", kTypeInteger, "");
  // The same 1e39 that fails for a real passes here, because the exponent is checked for the real
  // type alone.
  i.Value = Variant(1e39);
  EXPECT_TRUE(i.IsValid());
}

TEST_F(HaldaTesVar, DisplayTextRoundsAndAddsTheUnit) {
  TesVar v = metric("QTemp", kTypeReal, "U");
  v.Value = Variant(21.47);
  varTexts.decimals = 2;
  EXPECT_EQ(v.GetValAsStr(), "21.47 U");
  // Only the number of decimals changes, not Value: rounding happens when the text is made, so
  // 21.47 now reads 21.5.
  varTexts.decimals = 1;
  EXPECT_EQ(v.GetValAsStr(), "21.5 U");
  TesVar bare = metric("QCount", kTypeInteger, "");
  bare.Value = Variant(int16_t(7));
  EXPECT_EQ(bare.GetValAsStr(), "7");
  EXPECT_EQ(bare.RemoveUnit("7"), "7");
  EXPECT_EQ(v.RemoveUnit("21.5 U"), "21.5 ");
}

TEST_F(HaldaTesVar, DescriptionNamesTheUnit) {
  TesVar v = metric("QTemp", kTypeReal, "U");
  EXPECT_EQ(v.GetDescr(), "Room temperature\r\nUnit: U");
  // A set description replaces the fallback text, and the unit line is still added after it. A
  // metric without a unit gets no such line.
  v.SetDescr("Measured in the room");
  EXPECT_EQ(v.GetDescr(), "Measured in the room\r\nUnit: U");
  TesVar bare = metric("QCount", kTypeInteger, "");
  EXPECT_EQ(bare.GetDescr(), "Room temperature");
  bare.SetDescr("Pulses");
  EXPECT_EQ(bare.GetDescr(), "Pulses");
}

TEST_F(HaldaTesVar, UnitIsComparedExactly) {
  TesVar v = metric("QTemp", kTypeReal, "U");
  EXPECT_TRUE(v.HasUnit("U"));
  EXPECT_FALSE(v.HasUnit("u"));
  EXPECT_FALSE(v.HasUnit(""));
}

TEST_F(HaldaTesVar, DataTypeIsAskedAtEveryCall) {
  TesVar v = metric("QTemp", kTypeReal, "U");
  // Set to zero here so that only the two calls below are counted.
  counting.asked = 0;
  EXPECT_EQ(v.GetDataType(), kTypeReal);
  EXPECT_EQ(v.GetDataType(), kTypeReal);
  EXPECT_EQ(counting.asked, 2);
  // The registered entry changes behind the metric's back, and the next call must see it without a
  // new Init.
  counting.vars["QTemp"].dataType = kTypeInteger;
  EXPECT_EQ(v.GetDataType(), kTypeInteger);
  // No longer resolvable: the type resolved last.
  counting.vars.erase("QTemp");
  EXPECT_EQ(v.GetDataType(), kTypeInteger);
  // An unsupported metric never resolves.
  TesVar off = metric("QOff", kTypeReal, "");
  off.SetSupported(false);
  counting.asked = 0;
  EXPECT_EQ(off.GetDataType(), 0);
  // Support is checked before the name service is asked, hence no question, and type 0 because
  // nothing was ever resolved.
  EXPECT_EQ(counting.asked, 0);
  off.Value = Variant(1e39);
  // Type 0 is not the real type, so the exponent check does not apply and 1e39 passes.
  EXPECT_TRUE(off.IsValid());
}
