// Variant wrappers, their conversions and messages, references, BLOBs and date objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "components/variant_wrapper.h"
#include "components/variants.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/automation.h"

using vek::component::CVekVariant;
using vek::testkit::ScriptedMessageBox;

namespace {

// Owns a wrapper handle for one test.
struct Handle {
  // Frees the wrapper even when an ASSERT leaves the test early. A Handle must not be copied,
  // since both copies would delete the same wrapper.
  void* h = OleVariantNew();
  ~Handle() { OleVariantDelete(h); }
};

}  // namespace

TEST(VariantExports, BooleansAreStoredAsMinusOneAndReadAsOne) {
  ScriptedMessageBox boxes;
  Handle v;
  // The non-zero inputs are stored as -1, the automation form of true, and handed back as 1: 5
  // becomes -1 and reads 1. The cast below looks past the exports at the raw stored value.
  struct {
    int32_t set;
    int16_t stored;
    int32_t read;
  } cases[] = {{5, -1, 1}, {-1, -1, 1}, {0, 0, 0}, {1, -1, 1}};
  for (const auto& c : cases) {
    OleVariantSetBool(v.h, c.set);
    EXPECT_EQ(OleVariantGetDataType(v.h), VT_BOOL);
    EXPECT_EQ(static_cast<CVekVariant*>(v.h)->value()->boolVal, c.stored) << c.set;
    EXPECT_EQ(OleVariantGetBool(v.h), c.read) << c.set;
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(VariantExports, TextsConvertToNumbers) {
  ScriptedMessageBox boxes;
  Handle v;
  // Blanks around a number are skipped, and halves go to the even neighbour, so 2.5 gives 2 while
  // 3.5 gives 4. The same text serves three getters in turn, which works because a getter leaves
  // the stored text alone.
  struct {
    const char* text;
    int32_t asShort;
    int32_t asLong;
    double asDouble;
  } cases[] = {
      {"12", 12, 12, 12.0}, {" -7 ", -7, -7, -7.0}, {"2.5", 2, 2, 2.5}, {"3.5", 4, 4, 3.5}, {"1e3", 1000, 1000, 1000.0},
  };
  for (const auto& c : cases) {
    OleVariantSetString(v.h, c.text);
    EXPECT_EQ(OleVariantGetShort(v.h), c.asShort) << c.text;
    EXPECT_EQ(OleVariantGetLong(v.h), c.asLong) << c.text;
    EXPECT_DOUBLE_EQ(OleVariantGetDouble(v.h), c.asDouble) << c.text;
    EXPECT_EQ(OleVariantGetDataType(v.h), VT_BSTR) << "the getter converts a copy";
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(VariantExports, FailedConversionsAnswerZeroAfterTheirMessages) {
  ScriptedMessageBox boxes;
  Handle v;
  OleVariantSetString(v.h, "abc");
  EXPECT_EQ(OleVariantGetDouble(v.h), 0.0);
  // Two boxes appear in this order: the conversion reports why it failed, then the getter reports
  // in its own name.
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Can not get Double from data type String because: Type mismatch");
  EXPECT_EQ(boxes.shown()[1].text, "OleVariantGetDouble: Cannot convert value to numeric");

  // The conversions that used to escape to the caller answer 0 as well.
  struct {
    const char* name;
    double (*get)(void*);
  } getters[] = {
      {"Boolean", [](void* h) { return double(OleVariantGetBool(h)); }},
      {"Short", [](void* h) { return double(OleVariantGetShort(h)); }},
      {"Long", [](void* h) { return double(OleVariantGetLong(h)); }},
      {"Date", [](void* h) { return OleVariantGetDate(h); }},
      {"Float", [](void* h) { return double(OleVariantGetFloat(h)); }},
  };
  // The wrapper still holds abc from above, because a failed getter does not change it. The boxes
  // are cleared on each pass so that the first one belongs to the getter under test.
  for (const auto& g : getters) {
    boxes.clear();
    EXPECT_EQ(g.get(v.h), 0.0) << g.name;
    ASSERT_FALSE(boxes.shown().empty()) << g.name;
    EXPECT_EQ(boxes.shown()[0].text,
              std::string("Can not get ") + g.name + " from data type String because: Type mismatch");
  }
  boxes.clear();
  // 100000 lies above 32767, the largest short, so the number is refused instead of being cut to
  // its low 16 bits.
  OleVariantSetLong(v.h, 100000);
  EXPECT_EQ(OleVariantGetShort(v.h), 0);
  EXPECT_TRUE(boxes.sawText("Can not get Short from data type Long integer because: Overflow"));
}

TEST(VariantExports, StringsOfValues) {
  ScriptedMessageBox boxes;
  Handle v;
  OleVariantSetLong(v.h, -42);
  EXPECT_STREQ(OleVariantGetString(v.h), "-42");
  OleVariantSetDouble(v.h, 2.5);
  EXPECT_STREQ(OleVariantGetString(v.h), "2.5");
  OleVariantSetBool(v.h, 1);
  EXPECT_STREQ(OleVariantGetString(v.h), "True");
  // The whole part counts days from 30 December 1899 and the fraction is the time of day, so .5 is
  // noon.
  OleVariantSetDate(v.h, 39872.5);
  EXPECT_STREQ(OleVariantGetString(v.h), "2/28/2009 12:00:00 PM");
  OleVariantSetString(v.h, "\xE5ngstr\xF6m");
  EXPECT_STREQ(OleVariantGetString(v.h), "\xE5ngstr\xF6m");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(VariantExports, ChangeDataTypeReportsAFailureAndAlwaysAnswersMinusOne) {
  ScriptedMessageBox boxes;
  Handle v;
  OleVariantSetString(v.h, "no date");
  // The answer is -1 on success too, so a caller learns of a failure from the message or from the
  // unchanged type.
  EXPECT_EQ(OleVariantChangeDataType(v.h, VT_DATE), -1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Can not change data type from String to Date because: Type mismatch");
  EXPECT_EQ(OleVariantGetDataType(v.h), VT_BSTR) << "the value stays as it was";

  boxes.clear();
  OleVariantSetString(v.h, "2009-02-28 13:30");
  EXPECT_EQ(OleVariantChangeDataType(v.h, VT_DATE), -1);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(OleVariantGetDataType(v.h), VT_DATE);
  EXPECT_NEAR(OleVariantGetDate(v.h), 39872.0 + 13.5 / 24, 1e-9);
}

TEST(VariantWrapper, TypeNames) {
  // An array adds parentheses to its element's name, and a reference reads like its target type.
  // The vector and the unassigned number 15 have an empty name.
  struct {
    VARTYPE type;
    const char* name;
  } cases[] = {
      {VT_ARRAY | VT_R8, "Double float()"}, {VT_VECTOR | VT_I2, ""},
      {VT_BYREF | VT_I4, "Long integer"},   {VT_BLOB, "Binary object"},
      {VT_UI8, "Unsigned 64-bit integer"},  {15, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vek::component::typeName(c.type), c.name) << c.type;
}

TEST(VariantWrapper, SettersWriteThroughAReference) {
  ScriptedMessageBox boxes;
  int32_t variable = 0;
  VARIANT reference{};
  // With VT_BYREF the wrapper holds just an address, so a setter has to convert its value to the
  // referenced type and store it in the variable: 2.6 rounds to 3, and true becomes -1 in an
  // integer.
  reference.vt = VT_BYREF | VT_I4;
  reference.plVal = &variable;
  CVekVariant v;
  v.Attach(&reference);
  OleVariantSetString(&v, "77");
  EXPECT_EQ(variable, 77);
  OleVariantSetDouble(&v, 2.6);
  EXPECT_EQ(variable, 3);
  OleVariantSetBool(&v, 1);
  EXPECT_EQ(variable, -1);
  EXPECT_EQ(reference.vt, VT_BYREF | VT_I4) << "the reference stays in place";
  EXPECT_EQ(reference.plVal, &variable);

  // The setter replaces the string in the variable, so the old one is the setter's to free and the
  // new one belongs to text, which the test frees.
  BSTR text = vek::bstrAlloc(u"old");
  VARIANT textReference{};
  textReference.vt = VT_BYREF | VT_BSTR;
  textReference.pbstrVal = &text;
  v.Attach(&textReference);
  OleVariantSetLong(&v, 5);
  EXPECT_EQ(vek::bstrView(text), u"5");
  vek::bstrFree(text);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(VariantWrapper, ArraysAssignThroughAReferenceOnlyOfTheirOwnType) {
  ScriptedMessageBox boxes;
  SAFEARRAY* target = nullptr;
  VARIANT reference{};
  reference.vt = VT_BYREF | VT_ARRAY | VT_I4;
  reference.pparray = &target;
  CVekVariant v;
  v.Attach(&reference);

  void* longs = OleLongArrayNew();
  OleLongArrayAdd(longs, 7);
  OleVariantSetArray(&v, longs);
  ASSERT_NE(target, nullptr);
  int32_t index = 0, element = 0;
  ASSERT_EQ(vek::component::safeArrayGetElement(target, &index, &element), VEK_S_OK);
  EXPECT_EQ(element, 7);

  void* doubles = OleDoubleArrayNew();
  OleDoubleArrayAdd(doubles, 1.0);
  // Comparing the pointer shows that the refused assignment did not replace the array already
  // there.
  SAFEARRAY* before = target;
  OleVariantSetArray(&v, doubles);
  EXPECT_EQ(target, before);
  EXPECT_TRUE(boxes.sawText("Type mismatch. Cannot assign Double float() to Long integer() reference."));
  // The array in target and the one in longs are freed separately, so the assignment must have
  // made a copy.
  vek::component::safeArrayDestroy(target);
  OleVariantDelete(longs);
  OleVariantDelete(doubles);
}

TEST(VariantWrapper, BlobsAreCopiedIntoBuffersOfTheirOwn) {
  CVekVariant source;
  VARIANT* s = source.value();
  s->vt = VT_BLOB;
  s->blob.cbSize = 3;
  // Clearing a blob ends in taskFree, so the buffer must come from taskAlloc.
  s->blob.pBlobData = static_cast<uint8_t*>(vek::component::taskAlloc(3));
  std::memcpy(s->blob.pBlobData, "abc", 3);
  CVekVariant copy(source);
  ASSERT_EQ(copy.type(), VT_BLOB);
  EXPECT_NE(copy.value()->blob.pBlobData, s->blob.pBlobData);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.value()->blob.pBlobData), 3), "abc");
  CVekVariant other(int32_t(4));
  other = source;
  EXPECT_EQ(other.value()->blob.cbSize, 3u);

  VARIANT array{};
  // The array pointer is null, so the refusal rests on the type alone.
  array.vt = VT_ARRAY | VT_BLOB;
  VARIANT out{};
  EXPECT_EQ(vek::component::copyWithBlobs(&out, &array), VEK_CO_E_NOT_SUPPORTED);
}

TEST(VariantExports, BlocksOfWrappersCheckTheirIndex) {
  ScriptedMessageBox boxes;
  void* block = OleVariantNewArray(3);
  ASSERT_NE(block, nullptr);
  void* first = OleVariantGetElement(block, 0);
  // 65536 is 0x10000, whose low 16 bits are 0, so it names the first element.
  EXPECT_EQ(OleVariantGetElement(block, 65536), first) << "only the low 16 bits count";
  EXPECT_EQ(OleVariantGetElement(block, 2), static_cast<CVekVariant*>(first) + 2);
  OleVariantSetString(OleVariantGetElement(block, 2), "kept");
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(OleVariantGetElement(block, 3), nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in 'OleVariantGetElement'. Index is out of range!"));
  OleVariantDeleteArray(block);
  OleVariantDeleteArray(nullptr);
  OleVariantDelete(nullptr);
}

TEST(VariantExports, PointersComeBackUnchanged) {
  int variable = 0;
  const auto address = reinterpret_cast<intptr_t>(&variable);
  EXPECT_EQ(VEKGetPointer(address), address);
  EXPECT_EQ(OleVariantGetArray(address), address);
}

TEST(OleTime, DatesOfFieldsAreValidOnlyWhenTheyComeBackUnchanged) {
  // The table sits on the limits: year 100 is accepted and 99 refused, 29 February exists in 2008,
  // and hour 24 is not carried over to the next day.
  struct {
    int32_t year, month, day, hour, minute, second;
    bool valid;
  } cases[] = {
      {2009, 2, 28, 13, 30, 15, true}, {2009, 2, 30, 0, 0, 0, false}, {2008, 2, 29, 0, 0, 0, true},
      {1899, 12, 30, 0, 0, 0, true},   {100, 1, 1, 0, 0, 0, true},    {99, 12, 31, 0, 0, 0, false},
      {2009, 13, 1, 0, 0, 0, false},   {2009, 1, 1, 24, 0, 0, false}, {1800, 6, 15, 6, 0, 0, true},
      {-1, 1, 1, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    void* t = OleTimeNewFromFormat(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // Fields that name no real date still yield an object; it is its getters that answer -1.
    ASSERT_NE(t, nullptr);
    if (c.valid) {
      EXPECT_EQ(OleTimeGetYear(t), c.year);
      EXPECT_EQ(OleTimeGetMonth(t), c.month);
      EXPECT_EQ(OleTimeGetDay(t), c.day);
      EXPECT_EQ(OleTimeGetHour(t), c.hour);
      EXPECT_EQ(OleTimeGetMinute(t), c.minute);
      EXPECT_EQ(OleTimeGetSecond(t), c.second);
    } else {
      for (auto get :
           {OleTimeGetYear, OleTimeGetMonth, OleTimeGetDay, OleTimeGetHour, OleTimeGetMinute, OleTimeGetSecond})
        EXPECT_EQ(get(t), -1) << c.year << "-" << c.month << "-" << c.day;
    }
    OleTimeDelete(t);
  }
  void* feb30 = OleTimeNewFromFormat(2009, 2, 30, 0, 0, 0);
  // 28 February 2009 is day 39872, so the 30th runs on by two days to 39874; the date is kept
  // although the fields count as invalid.
  EXPECT_EQ(OleTimeGetDATE(feb30), 39874.0) << "the stored date, 2 March";
  OleTimeDelete(feb30);
  void* before1900 = OleTimeNewFromFormat(1899, 12, 29, 6, 0, 0);
  // Before day 0 the time of day is subtracted instead of added: day -1 with 6 hours, a quarter of
  // a day, is -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(OleTimeGetDATE(before1900), -1.25);
  OleTimeDelete(before1900);
}

TEST(OleTime, SecondsSince1980) {
  // 1 January 1980 is day 29221 and a day has 86400 seconds, so 43200 adds .5. The largest 32-bit
  // count must also survive the way to a double and back without losing a second.
  struct {
    uint32_t tsa;
    double date;
  } cases[] = {{0, 29221.0}, {86400, 29222.0}, {43200, 29221.5}, {0xFFFFFFFFu, 29221.0 + 4294967295.0 / 86400}};
  for (const auto& c : cases) {
    void* t = OleTimeNewFromTidSA(c.tsa);
    EXPECT_DOUBLE_EQ(OleTimeGetDATE(t), c.date) << c.tsa;
    EXPECT_EQ(OleTimeGetTidSA(t), c.tsa);
    OleTimeDelete(t);
  }
  void* t = OleTimeNewFromTidSA(0);
  EXPECT_EQ(OleTimeGetYear(t), 1980);
  EXPECT_EQ(OleTimeGetMonth(t), 1);
  EXPECT_EQ(OleTimeGetDay(t), 1);
  OleTimeDelete(t);
}

TEST(OleErrors, TextsOfResultCodes) {
  EXPECT_STREQ(VEKlibGetOleError(VEK_DISP_E_TYPEMISMATCH), "Type mismatch");
  EXPECT_STREQ(VEKlibGetOleError(VEK_DISP_E_OVERFLOW), "Overflow");
}
