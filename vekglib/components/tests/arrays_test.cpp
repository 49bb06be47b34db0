// Automation arrays through their exports: typed arrays, arrays of variants and parameter blocks.
#include <gtest/gtest.h>

#include <string>

#include "components/variant_wrapper.h"
#include "components/variants.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/automation.h"

using vek::component::CVekVariant;
using vek::testkit::ScriptedMessageBox;

namespace {

// One instance's exports, so that every instance runs the same table.
struct TypedArray {
  const char* name;
  VARTYPE type;
  void* (*make)();
  int32_t (*size)(void*);
  // The size less one, so -1 for an empty array.
  int32_t (*upper)(void*);
  void (*setSize)(void*, int32_t);
  // Elements travel as double so that one signature fits every element type. The small numbers
  // used in the table's test are exact in all of them.
  double (*getAt)(void*, int32_t);
  void (*setAt)(void*, int32_t, double);
  void (*setAtGrow)(void*, int32_t, double);
  // Answers the size after the addition, or 0 when nothing could be added.
  int32_t (*add)(void*, double);
};

// Pastes the prefix onto each export's name, so OleShortArray yields OleShortArrayNew,
// OleShortArrayGetSize and so on, and keeps the prefix as text for failure messages. The lambdas
// capture nothing, which lets them become plain function pointers, and they cast the double to the
// type the export takes.
#define VEK_TYPED(Prefix, Type, Element)                                                               \
  TypedArray {                                                                                         \
#Prefix, Type, Prefix##New, Prefix##GetSize, Prefix##GetUpperBound, Prefix##SetSize,                 \
        [](void* a, int32_t i) { return double(Prefix##GetAt(a, i)); },                                  \
        [](void* a, int32_t i, double v) { Prefix##SetAt(a, i, Element(v)); },                           \
        [](void* a, int32_t i, double v) { Prefix##SetAtGrow(a, i, Element(v)); },                       \
        [](void* a, double v) { return Prefix##Add(a, Element(v)); } \
  }

// Short and boolean elements are 16 bits wide but pass through their exports as int32_t, hence the
// Element argument that differs from the stored type.
const TypedArray kArrays[] = {
    VEK_TYPED(OleShortArray, VT_I2, int32_t),  VEK_TYPED(OleLongArray, VT_I4, int32_t),
    VEK_TYPED(OleFloatArray, VT_R4, float),    VEK_TYPED(OleDoubleArray, VT_R8, double),
    VEK_TYPED(OleBoolArray, VT_BOOL, int32_t),
};

}  // namespace

TEST(TypedArrays, GrowFromNothing) {
  ScriptedMessageBox boxes;
  for (const auto& t : kArrays) {
    void* a = t.make();
    ASSERT_NE(a, nullptr) << t.name;
    EXPECT_EQ(OleVariantGetDataType(a), VT_ARRAY | t.type) << t.name;
    EXPECT_EQ(t.size(a), 0) << t.name;
    EXPECT_EQ(t.upper(a), -1) << t.name;
    // Before the first element exists, a read answers 0 and a write is dropped, both without a
    // message. Once there are elements, an index out of range is reported, as checked further
    // down.
    EXPECT_EQ(t.getAt(a, 0), 0) << t.name;
    t.setAt(a, 0, 1);  // nothing to store into yet
    EXPECT_EQ(t.size(a), 0) << t.name;
    EXPECT_TRUE(boxes.shown().empty()) << t.name;
    EXPECT_EQ(t.add(a, 1), 1) << t.name;
    EXPECT_EQ(t.add(a, 2), 2) << t.name;
    EXPECT_EQ(t.add(a, 3), 3) << t.name;
    EXPECT_EQ(t.upper(a), 2) << t.name;
    // Booleans are left out here; how they read back has a test of its own.
    if (t.type != VT_BOOL) {
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(t.getAt(a, i), i + 1) << t.name;
    }
    // Index 9 takes the size from 3 to 10, and the gap, such as index 8, reads as 0.
    t.setAtGrow(a, 9, 4);
    EXPECT_EQ(t.size(a), 10) << t.name;
    EXPECT_EQ(t.getAt(a, 8), 0) << t.name;
    t.setSize(a, 2);
    EXPECT_EQ(t.size(a), 2) << t.name;
    EXPECT_TRUE(boxes.shown().empty()) << t.name;

    // After the cut to two elements, index 2 is the first one outside.
    t.getAt(a, 2);
    // Must stop the test on failure, since the first message is read next.
    ASSERT_EQ(boxes.shown().size(), 1u) << t.name;
    // Finding the text at position 0 means the message begins with it; what follows is left open.
    EXPECT_EQ(boxes.shown()[0].text.rfind("Internal error in 'COleTYPEArray::GetAt'. Index out of range", 0), 0u)
        << boxes.shown()[0].text;
    boxes.clear();
    // A size of zero is refused with a message, so an array cannot be emptied this way.
    t.setSize(a, 0);
    EXPECT_TRUE(boxes.sawText("Internal error in 'COleTYPEArray::SetSize'. Size must be greater than zero!")) << t.name;
    boxes.clear();
    // The table has no delete function; the variant's own serves every typed array in it.
    OleVariantDelete(a);
  }
  // Growing also works as the very first call, without an Add or SetSize before it.
  void* grown = OleDoubleArrayNew();
  OleDoubleArraySetAtGrow(grown, 9, 2.5);
  EXPECT_EQ(OleDoubleArrayGetSize(grown), 10);
  EXPECT_EQ(OleDoubleArrayGetAt(grown, 9), 2.5);
  OleDoubleArrayDelete(grown);
}

TEST(TypedArrays, BooleansReadBackWithoutSignAndShortsKeepSixteenBits) {
  ScriptedMessageBox boxes;
  void* a = OleBoolArrayNew();
  OleBoolArraySetSize(a, 2);
  // Stored in 16 bits as 0xFFFF and read back unsigned, so -1 returns as 65535.
  OleBoolArraySetAt(a, 0, -1);
  // Only the low 16 bits are kept: 0x10001 becomes 1.
  OleBoolArraySetAt(a, 1, 0x10001);
  EXPECT_EQ(OleBoolArrayGetAt(a, 0), 65535);
  EXPECT_EQ(OleBoolArrayGetAt(a, 1), 1);
  OleBoolArrayDelete(a);

  void* s = OleShortArrayNew();
  // Shorts, unlike booleans, keep their sign on the way back, while 0x12345 loses its upper bits
  // and becomes 0x2345.
  OleShortArrayAdd(s, -2);
  OleShortArrayAdd(s, 0x12345);
  EXPECT_EQ(OleShortArrayGetAt(s, 0), -2);
  EXPECT_EQ(OleShortArrayGetAt(s, 1), 0x2345);
  OleShortArrayDelete(s);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(TypedArrays, AnArrayOfAnotherTypeIsReportedAndLeftAlone) {
  ScriptedMessageBox boxes;
  void* a = OleLongArrayNew();
  OleLongArrayAdd(a, 5);
  // The long array given to the double array's exports: its elements are too small for them.
  EXPECT_EQ(OleDoubleArrayGetSize(a), 0);
  EXPECT_TRUE(boxes.sawText("Internal error in 'COleTYPEArray::GetSize()'. this is not an TYPE array!"));
  boxes.clear();
  EXPECT_EQ(OleDoubleArrayGetAt(a, 0), 0.0);
  // Eight bytes written here would run over the array's single four-byte element. The 5 read back
  // below shows that nothing was stored.
  OleDoubleArraySetAt(a, 0, 1e300);
  EXPECT_EQ(OleDoubleArrayAdd(a, 1.0), 0);
  // One message each for GetAt, SetAt and Add, counted from the clear above.
  EXPECT_EQ(boxes.shown().size(), 3u);
  EXPECT_EQ(OleLongArrayGetAt(a, 0), 5);
  EXPECT_EQ(OleLongArrayGetSize(a), 1);
  void* plain = OleVariantNew();
  // A variant that holds no array at all is turned down as well, with 0 as the answer.
  EXPECT_EQ(OleVariantArrayAdd(plain, plain), 0);
  OleVariantDelete(plain);
  OleLongArrayDelete(a);
}

TEST(TypedArrays, ReferencesWithoutAnArrayAreNotCreated) {
  ScriptedMessageBox boxes;
  SAFEARRAY* held = nullptr;
  VARIANT reference{};
  reference.vt = VT_BYREF | VT_ARRAY | VT_I4;
  // The reference points at a slot that holds no array yet.
  reference.pparray = &held;
  void* a = OleLongArrayNew();
  static_cast<CVekVariant*>(a)->Attach(&reference);
  // An empty array of its own would be created by the first Add, but not one behind a reference:
  // the call answers 0 and reports it.
  EXPECT_EQ(OleLongArrayAdd(a, 1), 0);
  EXPECT_TRUE(boxes.sawText("Internal error in 'COleTYPEArray::Add()'. Cannot Create VT_ARRAY | VT_BYREF !"));
  // Once the slot holds an array of one element, Add extends it to two, and the owner of the slot
  // sees the new size. The 8 lands at index 1, behind the existing element.
  held = vek::component::safeArrayCreateVector(VT_I4, 0, 1);
  EXPECT_EQ(OleLongArrayAdd(a, 8), 2);
  EXPECT_EQ(held->rgsabound[0].cElements, 2u);
  EXPECT_EQ(OleLongArrayGetAt(a, 1), 8);
  OleLongArrayDelete(a);
  // The wrapper only referred to this array, so the test still owns it after deleting the wrapper.
  vek::component::safeArrayDestroy(held);
}

TEST(VariantArrays, ElementsAreCopiesAndReferencesStayInRange) {
  ScriptedMessageBox boxes;
  void* a = OleVariantArrayNew();
  EXPECT_EQ(OleVariantArrayGetSize(a), 0);
  EXPECT_EQ(OleVariantArrayGetUpperBound(a), -1);
  void* v = OleVariantNew();
  OleVariantSetString(v, "first");
  EXPECT_EQ(OleVariantArrayAdd(a, v), 1);
  // Reusing v must not touch element 0, which is checked to be a text still.
  OleVariantSetLong(v, 2);
  EXPECT_EQ(OleVariantArrayAdd(a, v), 2);
  // Index 4 takes the size from 2 to 5 and leaves elements 2 and 3 empty. Element 3 is then filled
  // by SetAt, so only element 2 stays VT_EMPTY in the table below.
  EXPECT_EQ(OleVariantArraySetAtGrow(a, 4, v), VEK_S_OK);
  EXPECT_EQ(OleVariantArrayGetSize(a), 5);
  OleVariantSetDouble(v, 9.5);
  // SetAt does not grow the array: index 5 is one past the end and yields an error code, without a
  // message.
  EXPECT_EQ(OleVariantArraySetAt(a, 5, v), VEK_DISP_E_BADINDEX);
  EXPECT_EQ(OleVariantArraySetAt(a, 3, v), VEK_S_OK);

  void* element = OleVariantNew();
  struct {
    int32_t index;
    int32_t result;
    int32_t type;
  } cases[] = {{0, 1, VT_BSTR}, {1, 1, VT_I4}, {2, 1, VT_EMPTY}, {3, 1, VT_R8}, {4, 1, VT_I4}};
  for (const auto& c : cases) {
    EXPECT_EQ(OleVariantArrayGetAtByRef(a, c.index, element), c.result) << c.index;
    EXPECT_EQ(OleVariantGetDataType(element), c.type) << c.index;
  }
  EXPECT_TRUE(boxes.shown().empty());
  // Writing through the element changes the array's own element.
  OleVariantArrayGetAtByRef(a, 0, element);
  EXPECT_STREQ(OleVariantGetString(element), "first");
  OleVariantSetLong(element, 11);
  void* again = OleVariantNew();
  OleVariantArrayGetAtByRef(a, 0, again);
  EXPECT_EQ(OleVariantGetLong(again), 11);

  // One index just past the end and one below the start.
  for (int32_t index : {5, -1}) {
    boxes.clear();
    EXPECT_EQ(OleVariantArrayGetAtByRef(a, index, element), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Input error in 'COleVariantArray::GetAtByRef'. Index is out of range!");
  }
  boxes.clear();
  // Even a valid index is refused here; elements are reached through GetAtByRef.
  EXPECT_EQ(OleVariantArrayGetAt(a, 0), 0);
  EXPECT_TRUE(boxes.sawText("Input error in 'OleVariantArrayGetAt'. This function MUST NOT be used!"));
  // Both variants refer to elements inside the array, so they are deleted before it.
  OleVariantDelete(again);
  OleVariantDelete(element);
  OleVariantDelete(v);
  OleVariantArrayDelete(a);
}

TEST(VariantArrays, SetSizeAnswersTheNewArrayOrTheResizeResult) {
  void* a = OleVariantArrayNew();
  // The first call has to create the array and answers a value other than zero. Later calls answer
  // the result of the resize, where VEK_S_OK is success, so callers cannot read both answers
  // alike.
  const intptr_t made = OleVariantArraySetSize(a, 3);
  EXPECT_NE(made, 0);
  EXPECT_EQ(OleVariantArrayGetSize(a), 3);
  EXPECT_EQ(OleVariantArraySetSize(a, 1), VEK_S_OK);
  EXPECT_EQ(OleVariantArrayGetUpperBound(a), 0);
  // An array given on as a variant keeps its elements.
  void* v = OleVariantNew();
  OleVariantSetString(v, "x");
  OleVariantArraySetAt(a, 0, v);
  void* copy = OleVariantNew();
  OleVariantSetArray(copy, a);
  // The source goes first, so the text found below must belong to the copy.
  OleVariantArrayDelete(a);
  EXPECT_EQ(OleVariantGetDataType(copy), VT_ARRAY | VT_VARIANT);
  const SAFEARRAY* array = static_cast<CVekVariant*>(copy)->value()->parray;
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(vek::bstrView(static_cast<VARIANT*>(array->pvData)->bstrVal), u"x");
  OleVariantDelete(copy);
  OleVariantDelete(v);
}

TEST(ParamData, RecordsHoldCopiesOfTheirValues) {
  ScriptedMessageBox boxes;
  void* block = OleParamDataNewArray(2);
  ASSERT_NE(block, nullptr);
  void* v = OleVariantNew();
  OleVariantSetString(v, "value");
  // Records count from 0, so index 1 is the last of two and index 2 below is refused with a
  // message.
  OleParamDataSetElement(block, 1, "name", 7, v, nullptr, v);
  // Deleted before the block, so the record cannot depend on it for its values.
  OleVariantDelete(v);
  OleParamDataSetElement(block, 2, "beyond", 1, nullptr, nullptr, nullptr);
  EXPECT_TRUE(boxes.sawText("Input error in 'OleParamDataSetElement'. Index is out of range!"));
  OleParamDataDeleteArray(block);
  // Deleting no block at all is allowed.
  OleParamDataDeleteArray(nullptr);
}
