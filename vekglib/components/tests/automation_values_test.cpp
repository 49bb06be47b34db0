// Automation values: conversions between types, copies, dates and arrays of two dimensions.
#include <gtest/gtest.h>

#include <string>

#include "components/variants.h"

namespace {

// Checks how automation values change type, how they are copied, and how arrays of two dimensions
// keep their elements. Tables drive the conversions in both directions, each row with its expected
// result. A small owner clears its variant when it leaves scope, so texts made by a conversion are
// released after each row. The array tests follow one array through filling, growing, copying,
// locking and destruction.
struct Value {
  VARIANT v{};
  Value() = default;
  explicit Value(std::u16string_view text) { v.vt = VT_BSTR, v.bstrVal = vek::bstrAlloc(text); }
  ~Value() { vek::component::variantClear(&v); }
};

}  // namespace

TEST(VariantConversion, TextsToTypes) {
  // Halves round to the even neighbour, so 2.5 gives 2 and -2.5 gives -2. Currency is an integer
  // scaled by 10,000: 1.23456 becomes 12345.6 and rounds to 12346. A date counts days from 30
  // December 1899 with the time as a fraction, so 28 February 2009 is 39872 and 6 PM alone is
  // 0.75. A true boolean is -1.
  struct {
    const char16_t* text;
    VARTYPE type;
    HRESULT result;
    double value;  // the converted value as a number
  } cases[] = {
      {u"12", VT_I2, VEK_S_OK, 12},
      {u"32768", VT_I2, VEK_DISP_E_OVERFLOW, 0},
      {u"-32768", VT_I2, VEK_S_OK, -32768},
      {u"2.5", VT_I4, VEK_S_OK, 2},
      {u"-2.5", VT_I4, VEK_S_OK, -2},
      {u"abc", VT_R8, VEK_DISP_E_TYPEMISMATCH, 0},
      {u"", VT_R8, VEK_DISP_E_TYPEMISMATCH, 0},
      {u"1.5e2", VT_R4, VEK_S_OK, 150},
      {u"true", VT_BOOL, VEK_S_OK, -1},
      {u"False", VT_BOOL, VEK_S_OK, 0},
      {u"0.0", VT_BOOL, VEK_S_OK, 0},
      {u"maybe", VT_BOOL, VEK_DISP_E_TYPEMISMATCH, 0},
      {u"1.23456", VT_CY, VEK_S_OK, 12346},
      {u"255", VT_UI1, VEK_S_OK, 255},
      {u"-1", VT_UI4, VEK_DISP_E_OVERFLOW, 0},
      {u"2/28/2009", VT_DATE, VEK_S_OK, 39872},
      {u"2009-02-29", VT_DATE, VEK_DISP_E_TYPEMISMATCH, 0},
      {u"6:00 PM", VT_DATE, VEK_S_OK, 0.75},
      {u"12:00:00 AM", VT_DATE, VEK_S_OK, 0},
  };
  for (const auto& c : cases) {
    Value source(c.text), out;
    const HRESULT hr = vek::component::variantChangeTypeEx(&out.v, &source.v, VEK_LOCALE_USER_DEFAULT, 0, c.type);
    EXPECT_EQ(hr, c.result) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " "
                            << c.type;
    // A failed row has only its result code to check.
    if (hr < 0) continue;
    ASSERT_EQ(out.v.vt, c.type);
    double got = 0;
    // Each type is read from its own member of the variant. A new row that succeeds with a type
    // not listed here would be compared as 0, so it needs a case as well.
    switch (c.type) {
      case VT_I2: got = out.v.iVal; break;
      case VT_I4: got = out.v.lVal; break;
      case VT_R4: got = out.v.fltVal; break;
      case VT_R8: got = out.v.dblVal; break;
      case VT_BOOL: got = out.v.boolVal; break;
      // The raw scaled integer, not the amount.
      case VT_CY: got = double(out.v.cyVal.int64); break;
      case VT_UI1: got = out.v.bVal; break;
      case VT_DATE: got = out.v.date; break;
      default: break;
    }
    EXPECT_DOUBLE_EQ(got, c.value);
  }
}

TEST(VariantConversion, ValuesToTexts) {
  // Each variant is given as its type, three reserved zeros and one named member. The float row
  // must give 0.1, not the longer digits the same value shows as a double. A whole day prints as a
  // date only and a bare fraction as a time only; currency 15000 is 1.5.
  struct {
    VARIANT value;
    const char16_t* text;
  } cases[] = {
      {{VT_I4, 0, 0, 0, {.lVal = -5}}, u"-5"},
      {{VT_R8, 0, 0, 0, {.dblVal = 0.1}}, u"0.1"},
      {{VT_R4, 0, 0, 0, {.fltVal = 0.1f}}, u"0.1"},
      {{VT_BOOL, 0, 0, 0, {.boolVal = VARIANT_TRUE}}, u"True"},
      {{VT_DATE, 0, 0, 0, {.date = 29221.0}}, u"1/1/1980"},
      {{VT_DATE, 0, 0, 0, {.date = 0.25}}, u"6:00:00 AM"},
      {{VT_CY, 0, 0, 0, {.cyVal = {15000}}}, u"1.5"},
      {{VT_EMPTY, 0, 0, 0, {.llVal = 0}}, u""},
  };
  for (const auto& c : cases) {
    Value out;
    ASSERT_EQ(vek::component::variantChangeTypeEx(&out.v, &c.value, 0, 0, VT_BSTR), VEK_S_OK) << c.value.vt;
    EXPECT_EQ(vek::bstrView(out.v.bstrVal), std::u16string_view(c.text)) << c.value.vt;
  }
  // Unlike VT_EMPTY, which becomes an empty text above, a null value does not convert to a number.
  VARIANT null{};
  null.vt = VT_NULL;
  Value out;
  EXPECT_EQ(vek::component::variantChangeTypeEx(&out.v, &null, 0, 0, VT_I4), VEK_DISP_E_TYPEMISMATCH);
}

TEST(VariantConversion, InPlaceAndThroughReferences) {
  Value v(u"41");
  // Source and destination are the same variant, so the text has to be read before the result
  // replaces it.
  ASSERT_EQ(vek::component::variantChangeTypeEx(&v.v, &v.v, 0, 0, VT_I4), VEK_S_OK);
  EXPECT_EQ(v.v.vt, VT_I4);
  EXPECT_EQ(v.v.lVal, 41);

  double d = 2.75;
  // A plain VARIANT, since it only points at the local number and owns nothing to clear.
  VARIANT reference{};
  reference.vt = VT_BYREF | VT_R8;
  reference.pdblVal = &d;
  Value copy;
  // Copying through the reference drops VT_BYREF and takes the number itself.
  ASSERT_EQ(vek::component::variantCopyInd(&copy.v, &reference), VEK_S_OK);
  EXPECT_EQ(copy.v.vt, VT_R8);
  EXPECT_EQ(copy.v.dblVal, 2.75);
  Value asLong;
  // The conversion follows the reference too, and 2.75 rounds to 3 instead of being cut to 2.
  ASSERT_EQ(vek::component::variantChangeTypeEx(&asLong.v, &reference, 0, 0, VT_I4), VEK_S_OK);
  EXPECT_EQ(asLong.v.lVal, 3);
}

TEST(SafeArray, TwoDimensionsHoldTheirElementsApart) {
  // Each bound is a count and a lower bound: indices 0 to 2, then 1 to 2.
  const SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};
  SAFEARRAY* a = vek::component::safeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(a, nullptr);
  int32_t bound = 0;
  EXPECT_EQ(vek::component::safeArrayGetUBound(a, 1, &bound), VEK_S_OK);
  EXPECT_EQ(bound, 2);
  EXPECT_EQ(vek::component::safeArrayGetLBound(a, 2, &bound), VEK_S_OK);
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(vek::component::safeArrayGetUBound(a, 2, &bound), VEK_S_OK);
  EXPECT_EQ(bound, 2);
  // Dimensions are numbered from 1, so 3 is one too many here.
  EXPECT_EQ(vek::component::safeArrayGetUBound(a, 3, &bound), VEK_DISP_E_BADINDEX);

  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 1; j <= 2; ++j) {
      const int32_t at[2] = {i, j};
      // The text spells its own indices, such as e21 for {2, 1}, so two elements sharing a slot
      // would show.
      const std::u16string text = u"e" + std::u16string(1, char16_t(u'0' + i)) + char16_t(u'0' + j);
      BSTR element = vek::bstrAlloc(text);
      ASSERT_EQ(vek::component::safeArrayPutElement(a, at, &element), VEK_S_OK);
      // The array holds a copy, so the test frees its own text at once.
      vek::bstrFree(element);
    }
  // One step outside on each side: above and below the first dimension, and above and below the
  // second, whose lowest index is 1.
  const int32_t outside[][2] = {{3, 1}, {0, 0}, {0, 3}, {-1, 1}};
  for (const auto& at : outside) {
    BSTR element = nullptr;
    EXPECT_EQ(vek::component::safeArrayGetElement(a, at, &element), VEK_DISP_E_BADINDEX) << at[0] << "," << at[1];
  }

  // Growing the last dimension keeps every element where it was.
  const SAFEARRAYBOUND grown{3, 1};
  ASSERT_EQ(vek::component::safeArrayRedim(a, &grown), VEK_S_OK);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(vek::component::safeArrayCopy(a, &copy), VEK_S_OK);
  // Destroying the source first proves that the copy owns its texts.
  ASSERT_EQ(vek::component::safeArrayDestroy(a), VEK_S_OK);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) {
      const int32_t at[2] = {i, j};
      BSTR element = nullptr;
      ASSERT_EQ(vek::component::safeArrayGetElement(copy, at, &element), VEK_S_OK);
      // Index 3 exists only since the resize, so its elements were never set and read as empty.
      const std::u16string expected = j == 3 ? u"" : u"e" + std::u16string(1, char16_t(u'0' + i)) + char16_t(u'0' + j);
      EXPECT_EQ(vek::bstrView(element), expected) << i << "," << j;
      vek::bstrFree(element);
    }
  void* data = nullptr;
  ASSERT_EQ(vek::component::safeArrayAccessData(copy, &data), VEK_S_OK);
  // The lock taken above makes destroy fail and leave the array intact, so it can still be
  // unlocked and destroyed.
  EXPECT_EQ(vek::component::safeArrayDestroy(copy), VEK_DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(vek::component::safeArrayUnaccessData(copy), VEK_S_OK);
  EXPECT_EQ(vek::component::safeArrayDestroy(copy), VEK_S_OK);
}

TEST(SafeArray, RefusesTypesItCannotHoldAndSizesBeyondMemory) {
  // 0x10000 times 0x10000 is 2^32 elements, a product that would wrap to 0 in 32 bits and pass as
  // an empty array.
  const SAFEARRAYBOUND big[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(vek::component::safeArrayCreate(VT_VARIANT, 2, big), nullptr);
  // Neither type has an element size, so no array of it can be made.
  EXPECT_EQ(vek::component::safeArrayCreateVector(VT_BLOB, 0, 1), nullptr);
  EXPECT_EQ(vek::component::safeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  // No elements is a valid size, and the upper bound is then 0 + 0 - 1 = -1.
  SAFEARRAY* empty = vek::component::safeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(empty, nullptr);
  int32_t bound = 0;
  EXPECT_EQ(vek::component::safeArrayGetUBound(empty, 1, &bound), VEK_S_OK);
  EXPECT_EQ(bound, -1);
  vek::component::safeArrayDestroy(empty);
}
