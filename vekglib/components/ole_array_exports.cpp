// The exports of automation arrays: typed arrays, arrays of variants and blocks of parameter
// records.
#include <new>

#include "components/handle_blocks.h"
#include "components/ole_arrays.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "vekglib/codepages.h"

using namespace vek::component;

namespace {

// The array of a handle; null after the wrong-type assertion when the handle is another kind of
// wrapper, whose elements have another size.
template <class A>
A* arrayOf(void* handle, const char* where) {
  // The void pointer is read as a CObjectVC6, so that base must sit at the very start of each
  // object handed out as a handle. The dynamic cast then compares the real class, and a short
  // array passed to a long array export comes back null.
  A* array = handle ? dynamic_cast<A*>(static_cast<CObjectVC6*>(handle)) : nullptr;
  // A null handle ends in the same assertion as a handle of another class, so the exports test
  // only the returned pointer.
  if (!array) vek::rt::internalAssert(vek::rt::internalErrorText(where, "this is not an TYPE array!"));
  return array;
}

// Returns a reference, not a copy, so the caller's `empty` must live as long as the result is
// used; that is why the callers keep it as a local. A non-null `variant` is not checked and must
// point to a CVekVariant.
const CVekVariant& valueOr(void* variant, const CVekVariant& empty) {
  return variant ? *static_cast<CVekVariant*>(variant) : empty;
}

}  // namespace

// Defines the exports of one typed array class. `Argument` is the type that crosses the interface,
// while the class converts it to its narrower or equal element type. A handle that arrayOf refuses
// gives a neutral result: 0 for sizes, -1 for the upper bound, a zero value for GetAt, and no
// action for the setters.
#define VEK_OLE_TYPED_ARRAY_EXPORTS(Prefix, Class, Argument)                                     \
  VEK_API void* Prefix##New() { return new (std::nothrow) Class(); }                             \
  VEK_API void Prefix##Delete(void* array) { OleVariantDelete(array); }                          \
  VEK_API int32_t Prefix##GetSize(void* array) {                                                 \
    auto* a = arrayOf<Class>(array, "COleTYPEArray::GetSize()");                                 \
    return a ? a->GetSize() : 0;                                                                 \
  }                                                                                              \
  VEK_API int32_t Prefix##GetUpperBound(void* array) {                                           \
    auto* a = arrayOf<Class>(array, "COleTYPEArray::GetUpperBound()");                           \
    return a ? a->GetUpperBound() : -1;                                                          \
  }                                                                                              \
  VEK_API void Prefix##SetSize(void* array, int32_t count) {                                     \
    if (auto* a = arrayOf<Class>(array, "COleTYPEArray::SetSize()")) a->SetSize(count);          \
  }                                                                                              \
  VEK_API Argument Prefix##GetAt(void* array, int32_t index) {                                   \
    auto* a = arrayOf<Class>(array, "COleTYPEArray::GetAt()");                                   \
    return a ? a->GetAt(index) : Argument();                                                     \
  }                                                                                              \
  VEK_API void Prefix##SetAt(void* array, int32_t index, Argument value) {                       \
    if (auto* a = arrayOf<Class>(array, "COleTYPEArray::SetAt()")) a->SetAt(index, value);       \
  }                                                                                              \
  VEK_API void Prefix##SetAtGrow(void* array, int32_t index, Argument value) {                   \
    if (auto* a = arrayOf<Class>(array, "CVekArray<>::SetAtGrow()")) a->SetAtGrow(index, value); \
  }                                                                                              \
  VEK_API int32_t Prefix##Add(void* array, Argument value) {                                     \
    auto* a = arrayOf<Class>(array, "COleTYPEArray::Add()");                                     \
    return a ? a->Add(value) : 0;                                                                \
  }

// Shorts travel as int32_t and are cut to 16 bits when stored, so 70000 is kept as 4464.
VEK_OLE_TYPED_ARRAY_EXPORTS(OleShortArray, ShortArray, int32_t)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleLongArray, LongArray, int32_t)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleFloatArray, FloatArray, float)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleDoubleArray, DoubleArray, double)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleBoolArray, BoolArray, int32_t)
#undef VEK_OLE_TYPED_ARRAY_EXPORTS

VEK_API void* OleVariantArrayNew() { return new (std::nothrow) COleVariantArray(); }
// The array classes derive from CVekVariant, so they share the deletion of plain variants.
VEK_API void OleVariantArrayDelete(void* array) { OleVariantDelete(array); }

VEK_API int32_t OleVariantArrayGetSize(void* array) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::GetSize()");
  // Unlike the typed arrays, only the class of the wrapper is checked here, not the type tag of
  // its value.
  return a ? a->size() : 0;
}

VEK_API int32_t OleVariantArrayGetUpperBound(void* array) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::GetUpperBound()");
  // -1 stands for a refused handle as well as for a wrapper without an array.
  return a ? a->GetUpperBound() : -1;
}

// The result has two meanings: a result code when an existing array is resized, and the address of
// the new array when one is made. The return type is pointer-sized for the second case.
VEK_API intptr_t OleVariantArraySetSize(void* array, int32_t count) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::SetSize()");
  return a ? a->SetSize(count) : 0;
}

// Ignores its arguments and always answers 0 after the assertion; elements are reached through
// OleVariantArrayGetAtByRef.
VEK_API int32_t OleVariantArrayGetAt(void*, int32_t) {
  vek::rt::internalAssert("Input error in 'OleVariantArrayGetAt'. This function MUST NOT be used!");
  return 0;
}

VEK_API int32_t OleVariantArrayGetAtByRef(void* array, int32_t index, void* variant) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::GetAtByRef()");
  // A missing target variant gives 0 without an assertion, whereas a bad array handle has already
  // been reported by arrayOf.
  if (!a || !variant) return 0;
  return a->GetAtByRef(index, *static_cast<CVekVariant*>(variant));
}

VEK_API int32_t OleVariantArraySetAt(void* array, int32_t index, void* variant) {
  const CVekVariant empty;
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::SetAt()");
  // A null `variant` stores an empty one. The result is the code of the platform call, but 0 also
  // comes back for a refused handle.
  return a ? a->SetAt(index, valueOr(variant, empty)) : 0;
}

VEK_API int32_t OleVariantArraySetAtGrow(void* array, int32_t index, void* variant) {
  const CVekVariant empty;
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::SetAtGrow()");
  // Passes on the result code of growing or storing; a negative one means failure.
  return a ? a->SetAtGrow(index, valueOr(variant, empty)) : 0;
}

VEK_API int32_t OleVariantArrayAdd(void* array, void* variant) {
  const CVekVariant empty;
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::Add()");
  // Gives the element count after the call, not the index of the new element.
  return a ? a->Add(valueOr(variant, empty)) : 0;
}

// The count is cut to 16 bits before the block is made, so a block holds at most 65535 records.
VEK_API void* OleParamDataNewArray(int32_t count) { return newBlock<COleParamData>(uint16_t(count)); }

VEK_API void OleParamDataSetElement(void* block, int32_t index, const char* name, int32_t value, void* first,
                                    void* second, void* third) {
  // The index is cut to 16 bits before the range check. -1 becomes 65535, which lies beyond even
  // the largest block, whose last index is 65534.
  auto* record = blockElement<COleParamData>(block, uint16_t(index), "OleParamDataSetElement");
  if (!record) return;
  const CVekVariant empty;
  // A null name clears the field, so nothing of an earlier call stays in the record.
  record->name = name ? vek::cp::ansiToWide(name) : std::u16string();
  record->value = value;
  // Null arguments pass the empty variant, so all three values are assigned on each call.
  record->first.Assign(valueOr(first, empty), 1);
  record->second.Assign(valueOr(second, empty), 1);
  record->third.Assign(valueOr(third, empty), 1);
}

// Takes only blocks from OleParamDataNewArray, since the count and element size are read from the
// header in front of the pointer. An array object has no such header and belongs to its own delete
// export.
VEK_API void OleParamDataDeleteArray(void* block) { deleteBlock(block); }
