// Automation arrays built element by element: typed arrays, arrays of variants and blocks of
// parameter records, with their exports.
#include <new>
#include <string>

#include "automation/handle_blocks.h"
#include "automation/variant_wrapper.h"
#include "runtime/assert.h"
#include "text/variants.h"
#include "vekglib/automation.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

namespace vek::automation {
namespace {

// Wraps one-dimensional SAFEARRAYs in variant objects and exports them through untyped handles. An
// export turns its handle into the expected class with arrayOf, and the method then reaches the
// array through slot(), which also follows references. Growing goes through resize, which makes
// the array on first use and redimensions it later, after which the element is put. The typed
// arrays report failures by assertion, while the variant array mostly returns result codes or
// stays silent. The last exports fill blocks of named parameter records, whose variants are passed
// as handles too.
void platformFailure(const char* operation, HRESULT hr) {
  rt::internalAssert(std::string("Internal error in 'COleTYPEArray::") + operation + "'. " + oleErrorText(hr));
}

}  // namespace

/// A wrapper whose value is a one-dimensional array (or a reference to one).
class COleArray : public CVekVariant {
 public:
  // Only the type is set here; the SAFEARRAY itself is made by the first resize.
  explicit COleArray(VARTYPE type) { value()->vt = VARTYPE(VT_ARRAY | type); }
  const char* RuntimeClassName() const override { return "COleArray"; }

  /// Where the array handle lives: in the value, or where its reference points.
  SAFEARRAY** slot() const { return (value()->vt & VT_BYREF) ? value()->pparray : &value()->parray; }
  // Null in two cases: a reference that points nowhere, and a handle that is still empty. Methods
  // that create arrays test for null together with byReference(), because resize writes through
  // slot() and must not do so when that is null.
  SAFEARRAY* array() const { return slot() ? *slot() : nullptr; }
  bool byReference() const { return value()->vt & VT_BYREF; }

  int32_t size() const {
    const SAFEARRAY* a = array();
    // Reads only the first bound, which is the whole size because these arrays have one dimension.
    return a ? int32_t(a->rgsabound[0].cElements) : 0;
  }

  /// Resizes to `count` elements, making the array when there is none; the result code.
  HRESULT resize(VARTYPE element, uint32_t count) {
    if (SAFEARRAY* a = array()) {
      // The lower bound is 0, so the highest index after a resize to `count` is count - 1.
      const SAFEARRAYBOUND bound{count, 0};
      return safeArrayRedim(a, &bound);
    }
    SAFEARRAY* made = safeArrayCreateVector(element, 0, count);
    // The slot is written only after creation worked, so a failure leaves it as it was.
    if (!made) return VEK_E_OUTOFMEMORY;
    *slot() = made;
    return VEK_S_OK;
  }
};

template <class Element, class Argument, VARTYPE Type>
class CVekArray : public COleArray {
 public:
  CVekArray() : COleArray(Type) {}
  const char* RuntimeClassName() const override { return "CVekArray"; }

  int32_t GetSize() const {
    // The type is checked on each call because the variant's value can be changed from outside the
    // array methods.
    checkType("COleTYPEArray::GetSize()");
    return size();
  }

  int32_t GetUpperBound() const {
    checkType("COleTYPEArray::GetUpperBound()");
    const SAFEARRAY* a = array();
    // No array gives -1, the same bound as an array with no elements, so a loop from 0 to the
    // bound does not run.
    if (!a) return -1;
    int32_t bound = -1;
    const HRESULT hr = safeArrayGetUBound(a, 1, &bound);
    // The comma reports first and then yields -1, since platformFailure returns nothing.
    if (hr < 0) return platformFailure("GetUpperBound", hr), -1;
    return bound;
  }

  void SetSize(int32_t count) {
    checkType("COleTYPEArray::SetSize()");
    if (count < 1) rt::internalAssert("Internal error in 'COleTYPEArray::SetSize'. Size must be greater than zero!");
    // A reference belongs to someone else's variable, and no array is made for it here: a
    // reference without an array is reported and left alone.
    if (!array() && byReference()) return referenceWithoutArray("COleTYPEArray::SetSize()");
    // If the assertion above returns, a negative count goes on as 0; cast directly, -1 would ask
    // for 4294967295 elements.
    const HRESULT hr = resize(Type, uint32_t(count < 0 ? 0 : count));
    if (hr < 0) platformFailure("SetSize", hr);
  }

  Argument GetAt(int32_t index) const {
    checkType("COleTYPEArray::GetAt()");
    const SAFEARRAY* a = array();
    Element element{};
    // A missing array yields a zero value without any report; only a failed element access is
    // reported.
    if (!a) return Argument();
    const HRESULT hr = safeArrayGetElement(a, &index, &element);
    if (hr < 0) return platformFailure("GetAt", hr), Argument();
    // Widens the stored element to the argument type: a BoolArray element of 0xFFFF comes back as
    // 65535, a ShortArray element of -1 stays -1.
    return Argument(element);
  }

  void SetAt(int32_t index, Argument value) {
    checkType("COleTYPEArray::SetAt()");
    SAFEARRAY* a = array();
    if (!a) return;
    // Narrows to the stored width with no range check: 70000 put into a ShortArray is stored as
    // 4464.
    const Element element = Element(value);
    const HRESULT hr = safeArrayPutElement(a, &index, &element);
    if (hr < 0) platformFailure("SetAt", hr);
  }

  void SetAtGrow(int32_t index, Argument value) {
    checkType("CVekArray<>::SetAtGrow()");
    if (!array() && byReference()) return referenceWithoutArray("COleTYPEArray::SetAtGrow()");
    // Must come before the cast below, where index -1 plus one would become a size of 0.
    if (index < 0) return platformFailure("SetAtGrow", VEK_DISP_E_BADINDEX);
    // Grows but does not shrink: index 5 in an array of 3 resizes to 6, while index 1 leaves the
    // size at 3.
    if (!array() || size() <= index) {
      const HRESULT hr = resize(Type, uint32_t(index) + 1);
      if (hr < 0) return platformFailure("SetAtGrow", hr);
    }
    const Element element = Element(value);
    // Asks for array() again, because resize may just have created it.
    const HRESULT hr = safeArrayPutElement(array(), &index, &element);
    if (hr < 0) platformFailure("SetAtGrow", hr);
  }

  int32_t Add(Argument value) {
    checkType("COleTYPEArray::Add()");
    if (!array() && byReference()) return referenceWithoutArray("COleTYPEArray::Add()"), size();
    // The old size is the index of the new element: with 3 elements the array is resized to 4 and
    // the value goes to index 3.
    const int32_t index = size();
    HRESULT hr = resize(Type, uint32_t(index) + 1);
    if (hr < 0) return platformFailure("Add", hr), size();
    const Element element = Element(value);
    hr = safeArrayPutElement(array(), &index, &element);
    // The array has already grown here, so the size returned after a failed put includes the new
    // element.
    if (hr < 0) platformFailure("Add", hr);
    return size();
  }

 private:
  void checkType(const char* where) const {
    const VARTYPE wanted = VARTYPE(VT_ARRAY | Type);
    // All bits of the wanted type must be present, and extra ones such as VT_BYREF are ignored, so
    // references pass as well. The calling methods carry on if the assertion returns.
    if ((value()->vt & wanted) != wanted)
      rt::internalAssert(rt::internalErrorText(where, "this is not an TYPE array!"));
  }
  static void referenceWithoutArray(const char* where) {
    rt::internalAssert(rt::internalErrorText(where, "Cannot Create VT_ARRAY | VT_BYREF !"));
  }
};

using ShortArray = CVekArray<int16_t, int32_t, VT_I2>;
using LongArray = CVekArray<int32_t, int32_t, VT_I4>;
using FloatArray = CVekArray<float, float, VT_R4>;
using DoubleArray = CVekArray<double, double, VT_R8>;
// The VARIANT_BOOL is read back without sign.
using BoolArray = CVekArray<uint16_t, int32_t, VT_BOOL>;

class COleVariantArray : public COleArray {
 public:
  COleVariantArray() : COleArray(VT_VARIANT) {}
  const char* RuntimeClassName() const override { return "COleVariantArray"; }

  int32_t GetUpperBound() const {
    // Stays -1 when there is no array; unlike in the typed arrays, a failed query is not reported.
    int32_t bound = -1;
    if (const SAFEARRAY* a = array()) safeArrayGetUBound(a, 1, &bound);
    return bound;
  }

  // The result has two meanings: the result code of the resize when an array exists, otherwise the
  // address of the newly made array, with 0 when none could be made. That is why the return type
  // is pointer-sized.
  intptr_t SetSize(int32_t count) {
    const uint32_t n = uint32_t(count < 0 ? 0 : count);
    if (SAFEARRAY* a = array()) {
      const SAFEARRAYBOUND bound{n, 0};
      return safeArrayRedim(a, &bound);
    }
    // Only a reference that points nowhere is refused; one that points to an empty handle gets a
    // new array, which the typed SetSize does not do.
    if (!slot()) return 0;
    *slot() = safeArrayCreateVector(VT_VARIANT, 0, n);
    return reinterpret_cast<intptr_t>(*slot());
  }

  int32_t GetAtByRef(int32_t index, CVekVariant& variant) const {
    SAFEARRAY* a = array();
    void* data = nullptr;
    // These defaults describe an empty range, so no index passes the test if the bounds cannot be
    // read.
    int32_t low = 0, high = -1;
    if (a && safeArrayAccessData(a, &data) >= 0) {
      safeArrayGetLBound(a, 1, &low);
      safeArrayGetUBound(a, 1, &high);
      if (index >= low && index <= high) {
        // Hands over the address of the element inside the array data, not a copy. The offset
        // counts from the lower bound: with bounds 1 to 4, index 3 is the element at offset 2.
        variant.Attach(static_cast<VARIANT*>(data) + (index - low));
        safeArrayUnaccessData(a);
        return 1;
      }
      // Each successful access needs its matching unaccess, so both the found and the out-of-range
      // path release the data.
      safeArrayUnaccessData(a);
    }
    // Also reached when there is no array or its data cannot be accessed, although the text speaks
    // of the index.
    VEKmsgPut(rt::inputErrorText("COleVariantArray::GetAtByRef", "Index is out of range!").c_str(), 0);
    return 0;
  }

  int32_t SetAt(int32_t index, const CVekVariant& variant) {
    SAFEARRAY* a = array();
    // Without an array nothing is stored and 0 is returned.
    return a ? safeArrayPutElement(a, &index, variant.value()) : 0;
  }

  int32_t SetAtGrow(int32_t index, const CVekVariant& variant) {
    // Refusals come back as result codes here, where the typed arrays raise an assertion.
    if (!array() && byReference()) return VEK_E_INVALIDARG;
    if (index < 0) return VEK_DISP_E_BADINDEX;
    if (!array() || size() <= index) {
      const HRESULT hr = resize(VT_VARIANT, uint32_t(index) + 1);
      if (hr < 0) return hr;
    }
    return safeArrayPutElement(array(), &index, variant.value());
  }

  int32_t Add(const CVekVariant& variant) {
    if (!array() && byReference()) return size();
    const int32_t index = size();
    // Failures are not reported. When the resize fails, the caller sees a size that has not grown;
    // when only the put fails, the size has grown all the same.
    if (resize(VT_VARIANT, uint32_t(index) + 1) >= 0) safeArrayPutElement(array(), &index, variant.value());
    return size();
  }
};

/// A parameter record of a block.
class COleParamData : public CObjectVC6 {
 public:
  std::u16string name;
  int32_t value = 1;
  CVekVariant first, second, third;
};

}  // namespace vek::automation

using namespace vek::automation;

namespace {

// The array of a handle; null after the wrong-type assertion when the handle is another kind of
// wrapper, whose elements have another size.
template <class A>
A* arrayOf(void* handle, const char* where) {
  // A void pointer carries no type, so the handle must really point to a CObjectVC6 object before
  // dynamic_cast can tell the classes apart. A null handle is reported like one of the wrong
  // class.
  A* array = handle ? dynamic_cast<A*>(static_cast<CObjectVC6*>(handle)) : nullptr;
  if (!array) vek::rt::internalAssert(vek::rt::internalErrorText(where, "this is not an TYPE array!"));
  return array;
}

// May return a reference to `empty`, so the caller keeps that object alive while the result is in
// use; the exports hold it as a local variable.
const CVekVariant& valueOr(void* variant, const CVekVariant& empty) {
  return variant ? *static_cast<CVekVariant*>(variant) : empty;
}

}  // namespace

// Generates nine exports for one element type. If the assertion for a wrong handle returns, they
// fall back to 0, to -1 for the upper bound, or to doing nothing. `Argument` has to agree with the
// argument type of `Class`, or values are converted on the way.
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

// The short and bool arrays pass their elements as int32_t, the type their classes use for
// arguments.
VEK_OLE_TYPED_ARRAY_EXPORTS(OleShortArray, ShortArray, int32_t)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleLongArray, LongArray, int32_t)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleFloatArray, FloatArray, float)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleDoubleArray, DoubleArray, double)
VEK_OLE_TYPED_ARRAY_EXPORTS(OleBoolArray, BoolArray, int32_t)
#undef VEK_OLE_TYPED_ARRAY_EXPORTS

VEK_API void* OleVariantArrayNew() { return new (std::nothrow) COleVariantArray(); }
// Uses the same release routine as the typed arrays, since all of these are variant wrappers.
VEK_API void OleVariantArrayDelete(void* array) { OleVariantDelete(array); }

VEK_API int32_t OleVariantArrayGetSize(void* array) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::GetSize()");
  return a ? a->size() : 0;
}

VEK_API int32_t OleVariantArrayGetUpperBound(void* array) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::GetUpperBound()");
  return a ? a->GetUpperBound() : -1;
}

VEK_API intptr_t OleVariantArraySetSize(void* array, int32_t count) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::SetSize()");
  // Passes on the address or result code of SetSize, so 0 can also mean that the handle was
  // rejected.
  return a ? a->SetSize(count) : 0;
}

VEK_API int32_t OleVariantArrayGetAt(void*, int32_t) {
  // Reads no element: it asserts and returns 0 for any arguments. Elements are fetched with
  // OleVariantArrayGetAtByRef.
  vek::rt::internalAssert("Input error in 'OleVariantArrayGetAt'. This function MUST NOT be used!");
  return 0;
}

VEK_API int32_t OleVariantArrayGetAtByRef(void* array, int32_t index, void* variant) {
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::GetAtByRef()");
  // The target variant is required here, whereas the storing exports accept null and use an empty
  // variant.
  if (!a || !variant) return 0;
  return a->GetAtByRef(index, *static_cast<CVekVariant*>(variant));
}

VEK_API int32_t OleVariantArraySetAt(void* array, int32_t index, void* variant) {
  // Stands in for a null variant handle and must outlive the call that uses it.
  const CVekVariant empty;
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::SetAt()");
  return a ? a->SetAt(index, valueOr(variant, empty)) : 0;
}

VEK_API int32_t OleVariantArraySetAtGrow(void* array, int32_t index, void* variant) {
  const CVekVariant empty;
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::SetAtGrow()");
  return a ? a->SetAtGrow(index, valueOr(variant, empty)) : 0;
}

VEK_API int32_t OleVariantArrayAdd(void* array, void* variant) {
  const CVekVariant empty;
  auto* a = arrayOf<COleVariantArray>(array, "COleVariantArray::Add()");
  return a ? a->Add(valueOr(variant, empty)) : 0;
}

// The count is cut to 16 bits, so 65537 would make a block for 1 record.
VEK_API void* OleParamDataNewArray(int32_t count) { return newBlock<COleParamData>(uint16_t(count)); }

VEK_API void OleParamDataSetElement(void* block, int32_t index, const char* name, int32_t value, void* first,
                                    void* second, void* third) {
  // The index is cut to 16 bits as well, so 65536 addresses record 0. When no record is returned,
  // nothing is written.
  auto* record = blockElement<COleParamData>(block, uint16_t(index), "OleParamDataSetElement");
  if (!record) return;
  const CVekVariant empty;
  // A null name is stored as an empty string, which also replaces an earlier name.
  record->name = name ? vek::cp::ansiToWide(name) : std::u16string();
  record->value = value;
  record->first.Assign(valueOr(first, empty), 1);
  record->second.Assign(valueOr(second, empty), 1);
  record->third.Assign(valueOr(third, empty), 1);
}

// The block is released as a whole, records included, so the handle must not be used for
// OleParamDataSetElement afterwards.
VEK_API void OleParamDataDeleteArray(void* block) { deleteBlock(block); }
