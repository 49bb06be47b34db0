// A catalogue parameter: its initial state, labels and units, opening with typed zero defaults,
// the three levels of applicability, checking of user input and the texts it describes itself by.
#include <gtest/gtest.h>

#include "haldamodel/param_cls.h"
#include "haldamodel/param_types.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/validators.h"
#include "model_fakes.h"

using namespace vek::halda;
using halda_test::ModelTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingSynch;

namespace {

// Drives a TesParam against the fake services of ModelTest: names answers name lookups, functions
// says which function numbers are inactive, and messages records what the user would be shown.
// Most tests get a parameter that is already open from openParam, then change its value, default,
// validator, logical type or policy and look at the returned text or flag. The others call Init
// and OpenParam themselves to show what holds before opening or after a failed one. Because
// messages.shown only grows, a test clears it before it counts again.
class HaldaTesParam : public ModelTest {};

}  // namespace

TEST_F(HaldaTesParam, NewParameterIsNumber32767AndNotSupported) {
  TesParam p;
  EXPECT_EQ(p.GetId(), 32767);
  EXPECT_FALSE(p.IsSupported());
  EXPECT_TRUE(p.Value.isEmpty());
  EXPECT_TRUE(p.DefValue.isEmpty());
  EXPECT_EQ(p.GetDataType(), 0);
  EXPECT_EQ(p.GetLogType(), nullptr);
  // Init switches support on but leaves the number alone; that takes a separate SetId.
  p.Init("QSystem.PLA", "", nullptr, "");
  EXPECT_TRUE(p.IsSupported());
  p.SetId(12);
  EXPECT_EQ(p.GetId(), 12);
}

// Only the first backslash splits a label. Form 0 gives the part after it, form 1 puts a comma and
// a blank in its place, and form 2 leaves the label as stored. So A\B\C in form 1 becomes "A,
// B\C", with the second backslash kept. A label without a backslash is the same in all three
// forms.
TEST_F(HaldaTesParam, LabelForms) {
  struct Case {
    const char* label;
    int fmt;
    const char* expected;
  } cases[] = {
      {"A\\B", 0, "B"},      {"A\\B", 1, "A, B"},   {"A\\B", 2, "A\\B"}, {"Plain", 0, "Plain"},
      {"Plain", 1, "Plain"}, {"Plain", 2, "Plain"}, {"\\B", 0, "B"},     {"A\\B\\C", 1, "A, B\\C"},
  };
  for (const Case& c : cases) {
    TesParam p;
    p.Init("X", "", nullptr, c.label);
    EXPECT_EQ(p.GetLabel(c.fmt), c.expected) << c.label << " " << c.fmt;
  }
}

TEST_F(HaldaTesParam, UnitsAreAddedAndRemoved) {
  auto p = openParam("QTemp", kTypeInteger, "U");
  EXPECT_EQ(p->AddUnit("12"), "12 U");
  // AddUnit puts a blank before the unit, but RemoveUnit takes off the unit alone, so "12 U" comes
  // back as "12 " with the blank still there.
  EXPECT_EQ(p->RemoveUnit("12 U"), "12 ");
  EXPECT_EQ(p->RemoveUnit("12 u"), "12 u");  // the unit is matched exactly
  EXPECT_TRUE(p->IsValid("12 U"));
  // The blank left by RemoveUnit must not upset the display reading: "12 " still converts to the
  // integer 12.
  EXPECT_TRUE(p->SetValAsStr(p->RemoveUnit("12 U"), kFmtDisplay));
  EXPECT_EQ(p->Value, Variant(int16_t(12)));
  EXPECT_TRUE(messages.shown.empty());

  TesParam noUnit;
  noUnit.Init("X", "", nullptr, "X");
  // Without a unit both calls hand the text back unchanged, even when it ends in something that
  // looks like one.
  EXPECT_EQ(noUnit.AddUnit("12"), "12");
  EXPECT_EQ(noUnit.RemoveUnit("12 U"), "12 U");
}

TEST_F(HaldaTesParam, EmptyEntryIsValidSilentlyAndStandsForTheDefault) {
  auto p = openParam("QTemp", kTypeReal);
  p->DefValue = Variant(21.5);
  // Value and default differ on purpose: after the empty entry, 21.5 shows that the default was
  // taken and 3.0 would show that nothing happened.
  p->Value = Variant(3.0);
  EXPECT_TRUE(p->IsValid(""));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(p->SetValAsStr("", kFmtDisplay));
  EXPECT_EQ(p->Value, Variant(21.5));
}

// The default follows the resolved data type. Byte shares the 16-bit integer zero, and so does the
// unknown type 9, so opening does not fail on a type it has no case for.
TEST_F(HaldaTesParam, OpeningGivesTheTypedZeroDefaults) {
  struct Case {
    int16_t dataType;
    Variant expected;
  } cases[] = {
      {kTypeLogic, Variant(false)},        {kTypeReal, Variant(0.0)},        {kTypeText, Variant(std::string())},
      {kTypeInteger, Variant(int16_t(0))}, {kTypeByte, Variant(int16_t(0))}, {9, Variant(int16_t(0))},
  };
  for (const Case& c : cases) {
    // A name per data type, such as Var9, gives each case its own entry in the name service.
    const std::string name = "Var" + std::to_string(c.dataType);
    auto p = openParam(name, c.dataType);
    EXPECT_EQ(p->GetDataType(), c.dataType);
    EXPECT_EQ(p->DefValue, c.expected) << c.dataType;
    EXPECT_EQ(p->Value, c.expected) << c.dataType;
    // Closing goes back to empty variants and type 0, not to the typed zeros that opening gave.
    p->CloseParam();
    EXPECT_TRUE(p->Value.isEmpty());
    EXPECT_TRUE(p->DefValue.isEmpty());
    EXPECT_EQ(p->GetDataType(), 0);
  }
}

TEST_F(HaldaTesParam, OpeningNeedsNameSupportAndResolution) {
  // The name is registered so that the refusal of the unsupported parameter below can come only
  // from its support flag.
  names.add("Known", kTypeReal);
  TesParam noName;
  noName.Init("", "", nullptr, "");
  EXPECT_FALSE(noName.OpenParam());

  TesParam unsupported;
  unsupported.Init("Known", "", nullptr, "");
  unsupported.SetSupported(false);
  EXPECT_FALSE(unsupported.OpenParam());
  EXPECT_EQ(unsupported.GetDataType(), 0);

  // A variable the name service does not know leaves everything as it was.
  TesParam unknown;
  unknown.Init("Unknown", "", nullptr, "");
  // The 7 is set before the failed opening, so a typed zero written too early would show up as a
  // changed Value.
  unknown.Value = Variant(int16_t(7));
  EXPECT_FALSE(unknown.OpenParam());
  EXPECT_EQ(unknown.Value, Variant(int16_t(7)));
  EXPECT_TRUE(unknown.DefValue.isEmpty());
  EXPECT_EQ(unknown.GetDataType(), 0);
  // ... converts every non-empty text to an empty value with failure, and refuses it silently.
  EXPECT_FALSE(unknown.SetValAsStr("12", kFmtPlain));
  // A failed conversion does write: the 7 that survived the failed opening is gone now. A caller
  // who needs the old value must keep it before calling SetValAsStr.
  EXPECT_TRUE(unknown.Value.isEmpty());
  EXPECT_FALSE(unknown.IsValid("12"));
  EXPECT_FALSE(unknown.IsValid("abc"));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(unknown.GetDataClass(), 0);
}

TEST_F(HaldaTesParam, ResolveGivesTheVariableAddress) {
  names.add("QSystem.PLA", kTypeByte, 3);
  TesParam p;
  p.Init("QSystem.PLA", "", nullptr, "");
  // The outputs start at 0, so the non-zero address parts checked below can only come from
  // Resolve.
  int16_t pla = 0, ela = 0, ln = 0, type = 0, cls = 0;
  int32_t addr = -1;
  ASSERT_TRUE(p.Resolve(pla, ela, ln, addr, type, cls));
  EXPECT_EQ(pla, 1);
  EXPECT_EQ(ela, 2);
  EXPECT_EQ(ln, 193);
  EXPECT_EQ(type, kTypeByte);
  EXPECT_EQ(cls, 3);
  EXPECT_EQ(p.GetDataClass(), 3);
  EXPECT_EQ(p.GetDataType(), 0);  // only OpenParam stores the type
}

// The levels build on each other: an unsupported parameter is not active, and an inactive one is
// not applicable. Each step switches off one level and leaves the others on, to show which one
// decides.
TEST_F(HaldaTesParam, SupportedActiveApplicable) {
  auto p = openParam("QFan", kTypeInteger);
  p->SetFunc(201);
  EXPECT_TRUE(p->IsActive());
  EXPECT_TRUE(p->IsApplicable());
  functions.inactive.insert(201);
  EXPECT_FALSE(p->IsActive());
  EXPECT_FALSE(p->IsApplicable());
  // The function is made active again so that from here the policy alone decides.
  functions.inactive.clear();

  auto other = openParam("QMode", kTypeInteger);
  auto policy = std::make_shared<StdApplicPolicy>();
  // QMode opens with 0, so the condition "equals 1" fails at first. It holds once the value is 1,
  // without a new Init, because the policy reads the parameter when asked.
  policy->Init(other, kOpEqual, Variant(int16_t(1)));
  p->SetApplicPolicy(policy);
  EXPECT_FALSE(p->IsApplicable());
  other->Value = Variant(int16_t(1));
  EXPECT_TRUE(p->IsApplicable());

  // Unsupported: not active, not applicable, not reset, not synchronised, not printed.
  p->SetSupported(false);
  EXPECT_FALSE(p->IsActive());
  EXPECT_FALSE(p->IsApplicable());
  // 9 differs from the default 0 given by opening, so a reset that went through would be visible.
  p->Value = Variant(int16_t(9));
  p->ClearConfig(true);
  EXPECT_EQ(p->Value, Variant(int16_t(9)));
  RecordingSynch synch;
  p->SynchCfg(synch, "");
  EXPECT_TRUE(synch.added.empty());
  RecordingPrintGroup print;
  p->PrintCfg(print, "");
  EXPECT_TRUE(print.lines().empty());
}

TEST_F(HaldaTesParam, WalksResetSynchroniseAndPrint) {
  auto p = openParam("QTemp", kTypeReal, "C");
  // The printed line carries only the part after the backslash, as label form 0 does.
  p->SetLabel("Room\\Setpoint");
  p->DefValue = Variant(21.0);
  p->Value = Variant(22.456);
  RecordingSynch synch;
  p->SynchCfg(synch, "SERVICE");
  ASSERT_EQ(synch.added.size(), 1u);
  EXPECT_EQ(synch.added[0], p);
  RecordingPrintGroup print;
  p->PrintCfg(print, "");
  ASSERT_EQ(print.lines().size(), 1u);
  // The value is printed in display form: 22.456 is rounded to two decimals and followed by the
  // unit.
  EXPECT_EQ(print.lines()[0], "Setpoint = 22.46 C");
  p->ClearConfig(false);
  EXPECT_EQ(p->Value, Variant(21.0));

  // A synchronisation job is also given a parameter that is supported but not applicable.
  functions.inactive.insert(0);
  // A fresh recorder makes the count of 1 belong to the second call alone.
  RecordingSynch again;
  p->SynchCfg(again, "");
  EXPECT_EQ(again.added.size(), 1u);
}

// The description is made of lines joined by \r\n: own text, expected input, default. An empty own
// text drops out together with its line break. The default is shown rounded and with the unit, so
// 21.456 reads "21.46 C".
TEST_F(HaldaTesParam, DescriptionOfARealWithoutDescription) {
  auto p = openParam("QTemp", kTypeReal, "C");
  EXPECT_EQ(p->GetDescr(), "Expected real\r\nDefault 0 C");
  p->SetDescr("The room setpoint.");
  p->DefValue = Variant(21.456);
  EXPECT_EQ(p->GetDescr(), "The room setpoint.\r\nExpected real\r\nDefault 21.46 C");
}

// The order is logical type, then validator, then plain data type. The steps add and remove these
// on one integer parameter, so each expected text shows which rule won.
TEST_F(HaldaTesParam, ExpectedTextFirstRuleThatApplies) {
  auto byte = openParam("QByte", kTypeByte);
  EXPECT_EQ(byte->GetExpected(), "byte 0 to 255");
  auto integer = openParam("QInt", kTypeInteger);
  EXPECT_EQ(integer->GetExpected(), "integer -32768 to 32767");
  auto text = openParam("QText", kTypeText);
  EXPECT_EQ(text->GetExpected(), "text");

  auto range = std::make_shared<RangeValidator>();
  range->Init(5, 30.5);
  integer->SetValidator(range);
  EXPECT_EQ(integer->GetExpected(), "integer 5 to 30.5");  // the validator, with the data type

  // A logical type wins over the validator: it is asked with the validator.
  integer->SetLogType(std::make_shared<TesTimeType>());
  // The word changes from "integer" to "real" although the parameter is still an integer: the time
  // type, not the parameter, now determines the type the validator's text names.
  EXPECT_EQ(integer->GetExpected(), "real 5 to 30.5");
  integer->SetValidator(nullptr);
  EXPECT_EQ(integer->GetExpected(), "a time 00:00 to 24:00");
  integer->SetLogType(std::make_shared<TesEnumType>());
  // An enumeration type with no entries expects nothing, and GetDescr then leaves out the whole
  // line instead of printing a bare "Expected".
  EXPECT_EQ(integer->GetExpected(), "");
  EXPECT_EQ(integer->GetDescr(), "Default 0");
}

TEST_F(HaldaTesParam, ConversionFailureShowsText340Once) {
  auto p = openParam("QInt", kTypeInteger);
  // 40000 is a number but does not fit 16 bits, so the conversion itself fails. The message is
  // built from the same text that GetExpected returns.
  EXPECT_FALSE(p->IsValid("40000"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "Invalid value, expected integer -32768 to 32767");
  messages.shown.clear();

  struct Case {
    int16_t dataType;
    const char* text;
    bool valid;
  } cases[] = {
      {kTypeLogic, "True", true}, {kTypeLogic, "0", true},     {kTypeLogic, "maybe", false},
      {kTypeInteger, "-5", true}, {kTypeInteger, "1.5", true}, {kTypeInteger, "x", false},
      {kTypeReal, "21.5", true},  {kTypeReal, "21,5", false},  {kTypeText, "anything", true},
  };
  for (const Case& c : cases) {
    // The distance from the start of the array is the case index, which gives the names Q0 to Q8.
    auto q = openParam("Q" + std::to_string(&c - cases), c.dataType);
    messages.shown.clear();
    EXPECT_EQ(q->IsValid(c.text), c.valid) << c.dataType << " " << c.text;
    // One refusal means exactly one message, and an accepted text means none.
    EXPECT_EQ(messages.shown.size(), c.valid ? 0u : 1u) << c.text;
  }
}

TEST_F(HaldaTesParam, ByteParameterChecksItsRange) {
  auto p = openParam("QByte", kTypeByte);
  EXPECT_TRUE(p->IsValid("0"));
  EXPECT_TRUE(p->IsValid("255"));
  EXPECT_TRUE(messages.shown.empty());
  // 300 and -1 fit a 16-bit integer and fail only on the byte range, while 40000 does not fit even
  // that. All three must end in the same single message.
  for (const char* text : {"300", "-1", "40000"}) {
    messages.shown.clear();
    EXPECT_FALSE(p->IsValid(text)) << text;
    ASSERT_EQ(messages.shown.size(), 1u) << text;
    EXPECT_EQ(messages.shown[0], "Invalid value, expected byte 0 to 255");
  }
  // Documents stay lenient: the plain reading takes what is there.
  EXPECT_TRUE(p->SetValAsStr("300", kFmtPlain));
  EXPECT_EQ(p->Value, Variant(300.0));
}

TEST_F(HaldaTesParam, ValidatorIsAskedWithTheConvertedValue) {
  auto p = openParam("QInt", kTypeInteger);
  auto range = std::make_shared<RangeValidator>();
  range->Init(0, 100);
  p->SetValidator(range);
  EXPECT_TRUE(p->IsValid("100"));
  EXPECT_FALSE(p->IsValid("101"));
  ASSERT_EQ(messages.shown.size(), 1u);
  // "Out of range" comes from the validator, after 101 was converted. A text that cannot be
  // converted gets "Invalid value" instead.
  EXPECT_EQ(messages.shown[0], "Out of range, expected integer 0 to 100");
}

// SetDefValAsStr writes the default and the value together, on success and on failure alike. After
// "maybe" both are empty and the earlier false is lost.
TEST_F(HaldaTesParam, SetDefValAsStrReadsThePlainForm) {
  auto logic = openParam("QOn", kTypeLogic);
  EXPECT_TRUE(logic->SetDefValAsStr("True"));
  EXPECT_EQ(logic->DefValue, Variant(true));
  EXPECT_EQ(logic->Value, Variant(true));
  EXPECT_TRUE(logic->SetDefValAsStr("0"));
  EXPECT_EQ(logic->DefValue, Variant(false));
  // A logic default that is no boolean is a failed conversion with an empty value.
  EXPECT_FALSE(logic->SetDefValAsStr("maybe"));
  EXPECT_TRUE(logic->DefValue.isEmpty());
  EXPECT_TRUE(logic->Value.isEmpty());

  auto real = openParam("QReal", kTypeReal);
  setLocale("sv_SE.UTF-8");  // defaults come in the plain form, with a point
  EXPECT_TRUE(real->SetDefValAsStr("21.5"));
  EXPECT_EQ(real->DefValue, Variant(21.5));
  EXPECT_EQ(real->Value, Variant(21.5));
  // The locale matters only when the number is turned into text: the same stored 21.5 has a comma
  // in the display form and a point in the plain form.
  EXPECT_EQ(real->GetDefValAsStr(kFmtDisplay), "21,5");
  EXPECT_EQ(real->GetDefValAsStr(kFmtPlain), "21.5");
}
