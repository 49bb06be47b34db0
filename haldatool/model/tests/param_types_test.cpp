// Logical value types: times of day, days of the year and the two kinds of enumeration.
#include <gtest/gtest.h>

#include "haldamodel/param_types.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/user_locale.h"
#include "haldamodel/validators.h"
#include "model_fakes.h"

using namespace vek::halda;
using halda_test::ModelTest;

namespace {

// Converts values to text and back through each logical type, where the last argument selects the
// form: 1 for display, 0 for plain. Times and dates are stored as one number with the second part
// in hundredths, enumerations as 16-bit integers. A refused entry in IsValid shows a message for
// times and dates but not for enumerations. Some results depend on the locale, which a test may
// switch midway; the next set-up restores the English one.
class HaldaParamTypes : public ModelTest {};

}  // namespace

TEST_F(HaldaParamTypes, TimeEntriesThatAreRefused) {
  TesTimeType time;
  // Among the refused are a single-digit hour, minute 60, anything past 24:00, a point instead of
  // the colon and a missing digit.
  for (const char* text : {"7:30", "23:60", "24:01", "24:30", "07.30", "", "ab:cd", "07:3 ", "-1:00"}) {
    messages.shown.clear();
    EXPECT_FALSE(time.IsValid(text, nullptr)) << text;
    ASSERT_EQ(messages.shown.size(), 1u) << text;
    EXPECT_EQ(messages.shown[0], "Invalid value, expected a time 00:00 to 24:00") << text;
    // Starts with a value that no entry here would give, so an unwanted write is noticed.
    Variant v(5.0);
    EXPECT_FALSE(time.SetValAsStr(v, text, 1)) << text;
    EXPECT_EQ(v, Variant(5.0)) << "a refused entry leaves the value";
  }
}

TEST_F(HaldaParamTypes, TimeEntriesThatAreTaken) {
  TesTimeType time;
  struct Case {
    const char* text;
    double stored;
  } cases[] = {{" 07:30 ", 7.3}, {"24:00", 24}, {"00:00", 0}, {"23:59", 23.59}, {"12:05", 12.05}};
  for (const Case& c : cases) {
    EXPECT_TRUE(time.IsValid(c.text, nullptr)) << c.text;
    Variant v;
    ASSERT_TRUE(time.SetValAsStr(v, c.text, 1)) << c.text;
    EXPECT_EQ(v.kind(), VariantKind::Double);
    EXPECT_DOUBLE_EQ(*v.number(), c.stored) << c.text;
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(HaldaParamTypes, TimeDisplayAndPlainForms) {
  TesTimeType time;
  EXPECT_EQ(time.GetValAsStr(Variant(7.3), 1), "07:30");
  EXPECT_EQ(time.GetValAsStr(Variant(24.0), 1), "24:00");
  // An empty value shows as midnight, not as an empty text.
  EXPECT_EQ(time.GetValAsStr(Variant(), 1), "00:00");
  EXPECT_EQ(time.GetValAsStr(Variant(12.05), 1), "12:05");
  EXPECT_EQ(time.GetValAsStr(Variant(7.3), 0), "7.3");
  setLocale("sv_SE.UTF-8");
  // The plain form keeps the decimal point even in a locale that writes a comma.
  EXPECT_EQ(time.GetValAsStr(Variant(7.3), 0), "7.3");
  Variant v;
  EXPECT_TRUE(time.SetValAsStr(v, "7.3", 0));
  EXPECT_EQ(v, Variant(7.3));
  // Unlike the display form, the plain form accepts text that is no number and stores 0.
  EXPECT_TRUE(time.SetValAsStr(v, "junk", 0));
  EXPECT_EQ(v, Variant(0.0));
}

TEST_F(HaldaParamTypes, TimeWithValidatorAsksItWithTheStoredForm) {
  TesTimeType time;
  RangeValidator range;
  range.Init(6, 18);
  // With a validator the expected text describes the stored number and no longer a time of day.
  EXPECT_EQ(time.GetExpected(&range), "real 6 to 18");
  EXPECT_TRUE(time.IsValid("18:00", &range));
  // 18:00 is stored as 18, which the range still includes; 18:30 becomes 18.3 and is too high, so
  // the message is the one for the range.
  EXPECT_FALSE(time.IsValid("18:30", &range));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "Out of range, expected real 6 to 18");
}

TEST_F(HaldaParamTypes, DateDisplay) {
  TesDateType date;
  // The month is the whole part and the day the hundredths, so 12.24 is 24 December. The day comes
  // first even in the United States locale.
  EXPECT_EQ(date.GetValAsStr(Variant(12.24), 1), "24 Dec");
  setLocale("en_GB.UTF-8");
  EXPECT_EQ(date.GetValAsStr(Variant(12.24), 1), "24 Dec");
  setLocale("sv_SE.UTF-8");
  EXPECT_EQ(date.GetValAsStr(Variant(12.24), 1), "24 dec");
  EXPECT_EQ(date.GetValAsStr(Variant(5.01), 1), "1 maj");
  EXPECT_EQ(date.GetValAsStr(Variant(12.24), 0), "12.24");
  setLocale("en_US.UTF-8");
  // 30 February rolls over: 1 March in a leap year, 2 March otherwise.
  const std::string rolled = date.GetValAsStr(Variant(2.3), 1);
  // The serial of 29 February stays in month 2 only in a leap year; otherwise it falls on 1 March.
  // The test thus holds in whatever year it runs.
  const bool leap = calendarOf(dateSerial(currentYear(), 2, 29)).month == 2;
  EXPECT_EQ(rolled, leap ? "1 Mar" : "2 Mar");
}

TEST_F(HaldaParamTypes, DateEntries) {
  TesDateType date;
  Variant v;
  ASSERT_TRUE(date.SetValAsStr(v, "24 Dec", 1));
  EXPECT_DOUBLE_EQ(*v.number(), 12.24);
  // The United States locale reads the month first, so this is 1 March, stored as 3.01.
  ASSERT_TRUE(date.SetValAsStr(v, "3/1/2020", 1));  // the year is ignored
  EXPECT_DOUBLE_EQ(*v.number(), 3.01);
  Variant kept(4.0);
  // Entries are stricter than the display: a day the month lacks is refused instead of rolling
  // over, and the old value stays.
  EXPECT_FALSE(date.SetValAsStr(kept, "31 Feb", 1));
  EXPECT_EQ(kept, Variant(4.0));
  EXPECT_TRUE(date.SetValAsStr(v, "6.15", 0));
  EXPECT_EQ(v, Variant(6.15));

  EXPECT_TRUE(date.IsValid("24 Dec", nullptr));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(date.IsValid("32 Dec", nullptr));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "Invalid value, expected a date");
  EXPECT_EQ(date.GetExpected(nullptr), "a date");
}

TEST_F(HaldaParamTypes, EnumerationByPosition) {
  TesEnumType e;
  // The second argument is the number of the first name: Auto is -1, Off is 0 and On is 1.
  ASSERT_TRUE(e.Init("Auto\\Off\\On", -1));
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(-1)), 1), "Auto");
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(1)), 1), "On");
  // A number without a name, above or below the range, shows as its digits.
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(5)), 1), "5");
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(-2)), 1), "-2");
  EXPECT_EQ(e.GetValAsStr(Variant(1.0), 1), "On");
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(0)), 0), "0");
  Variant v;
  EXPECT_TRUE(e.SetValAsStr(v, "off", 1));
  EXPECT_EQ(v, Variant(int16_t(0)));
  EXPECT_TRUE(e.SetValAsStr(v, "AUTO", 1));
  EXPECT_EQ(v, Variant(int16_t(-1)));
  EXPECT_FALSE(e.SetValAsStr(v, "Sometimes", 1));
  // An unknown name overwrites the value with 0, here the number of Off, whereas times and dates
  // keep the old value. Callers must look at the answer, not at the value.
  EXPECT_EQ(v, Variant(int16_t(0)));
  EXPECT_TRUE(e.IsValid("on", nullptr));
  EXPECT_FALSE(e.IsValid("-", nullptr));
  EXPECT_FALSE(e.IsValid("Sometimes", nullptr));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(e.GetExpected(nullptr), "");
  EXPECT_EQ(e.GetIdCount(), 3);
  // The index counts from 0 whatever the first number is, so index 2 is On, whose value is 1.
  EXPECT_EQ(e.GetIdByIndex(2), Variant("On"));
}

TEST_F(HaldaParamTypes, EnumerationWithAGap) {
  TesEnumType e;
  ASSERT_TRUE(e.Init("Off\\-\\On", 0));
  // The dash keeps position 1 so that On stays 2. A stored 1 is shown as "-", but the dash is
  // refused as an entry.
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(1)), 1), "-");
  EXPECT_FALSE(e.IsValid("-", nullptr));
  Variant v;
  EXPECT_FALSE(e.SetValAsStr(v, "-", 1));
  EXPECT_EQ(e.GetIdCount(), 3);
  EXPECT_EQ(e.GetIdByIndex(1), Variant("-"));
  TesEnumType twice;
  // Names are compared without case, so these two are the same and Init refuses them.
  EXPECT_FALSE(twice.Init("On\\ON", 0));
}

TEST_F(HaldaParamTypes, EnumerationWithValues) {
  TesDiscrEnumType e;
  // Names and values are paired by position: D is 5 and E is 7. No name has the value 4, so it
  // shows as the digit.
  ASSERT_TRUE(e.Init("A\\B\\C\\D\\E", "1\\2\\3\\5\\7"));
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(4)), 1), "4");
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(5)), 1), "D");
  EXPECT_EQ(e.GetValAsStr(Variant(int16_t(5)), 0), "5");
  Variant v;
  EXPECT_TRUE(e.SetValAsStr(v, "E", 1));
  EXPECT_EQ(v, Variant(int16_t(7)));
  // Case matters here, unlike in TesEnumType, so "d" does not find D and the value becomes 0.
  EXPECT_FALSE(e.SetValAsStr(v, "d", 1));
  EXPECT_EQ(v, Variant(int16_t(0)));
  EXPECT_TRUE(e.IsValid("D", nullptr));
  EXPECT_FALSE(e.IsValid("d", nullptr));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(e.GetIdCount(), 5);
  // The index is the position in the list, not the value: index 3 is D, whose value is 5.
  EXPECT_EQ(e.GetIdByIndex(3), Variant("D"));
  TesDiscrEnumType shortValues;
  // Two names with one value can't be paired, so Init fails.
  EXPECT_FALSE(shortValues.Init("A\\B", "1"));
}

TEST_F(HaldaParamTypes, PlainEnumerationTextThatIsNoIntegerFailsQuietly) {
  TesEnumType e;
  e.Init("Auto\\Off\\On", -1);
  TesDiscrEnumType d;
  d.Init("A\\B", "1\\2");
  for (TesParamTypeIf* type : {static_cast<TesParamTypeIf*>(&e), static_cast<TesParamTypeIf*>(&d)}) {
    // 40000 is a whole number but exceeds the 32767 of a 16-bit integer, so it fails like the
    // texts that are no integer.
    for (const char* text : {"Auto", "", "40000", "1,5"}) {
      Variant v(int16_t(3));
      EXPECT_FALSE(type->SetValAsStr(v, text, 0)) << text;
      // A failed plain text leaves the value empty, whereas a failed display text leaves 0.
      EXPECT_TRUE(v.isEmpty()) << text;
    }
    Variant v;
    EXPECT_TRUE(type->SetValAsStr(v, " 2 ", 0));
    EXPECT_EQ(v, Variant(int16_t(2)));
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(HaldaParamTypes, ParameterWithTimeTypeValidatesThroughIt) {
  auto p = openParam("QStart", kTypeReal, "", std::make_shared<TesTimeType>());
  // The parameter passes the text to its type, which refuses the single-digit hour although the
  // variable itself is a real number.
  EXPECT_FALSE(p->IsValid("7:30"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(p->IsValid("07:30"));
  ASSERT_TRUE(p->SetValAsStr("07:30", kFmtDisplay));
  EXPECT_EQ(p->Value, Variant(7.3));
  EXPECT_EQ(p->GetValAsStr(kFmtDisplay), "07:30");
  EXPECT_EQ(p->GetValAsStr(kFmtPlain), "7.3");
}
