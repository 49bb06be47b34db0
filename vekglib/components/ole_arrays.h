// Automation arrays built element by element: typed arrays, arrays of variants and blocks of
// parameter records, behind the exports of vekglib/automation.h.
#pragma once

#include <cstdint>
#include <string>

#include "components/handle_blocks.h"
#include "components/variant_wrapper.h"
#include "components/variants.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "vekglib/automation.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

namespace vek::component {

/// Reports a failure of the platform's array services in `operation` as an internal error.
void platformFailure(const char* operation, HRESULT hr);

/// A wrapper whose value is a one-dimensional array (or a reference to one).
class COleArray : public CVekVariant {
 public:
  // Sets only the type tag; the array itself is made by the first call that sizes it. Until then
  // array() must give null, which relies on the base class leaving the data pointer null.
  explicit COleArray(VARTYPE type) { value()->vt = VARTYPE(VT_ARRAY | type); }
  const char* RuntimeClassName() const override { return "COleArray"; }

  /// Where the array handle lives: in the value, or where its reference points.
  SAFEARRAY** slot() const { return (value()->vt & VT_BYREF) ? value()->pparray : &value()->parray; }
  // A reference may itself be null, so the slot is tested before the handle in it is read.
  SAFEARRAY* array() const { return slot() ? *slot() : nullptr; }
  bool byReference() const { return value()->vt & VT_BYREF; }

  // Counts the first dimension only and ignores the lower bound; without an array the size is 0.
  int32_t size() const {
    const SAFEARRAY* a = array();
    return a ? int32_t(a->rgsabound[0].cElements) : 0;
  }

  /// Resizes to `count` elements, making the array when there is none; the result code.
  HRESULT resize(VARTYPE element, uint32_t count) {
    // Redimensioning also sets the lower bound to 0, whatever it was before. `element` matters
    // only when a new array is made.
    if (SAFEARRAY* a = array()) {
      const SAFEARRAYBOUND bound{count, 0};
      return safeArrayRedim(a, &bound);
    }
    // slot() must not be null here. The callers ensure this by turning away references without an
    // array before they call resize.
    SAFEARRAY* made = safeArrayCreateVector(element, 0, count);
    // The slot is written only after success, so a failed creation leaves the wrapper without an
    // array.
    if (!made) return VEK_E_OUTOFMEMORY;
    *slot() = made;
    return VEK_S_OK;
  }
};

// `Element` is the stored form, `Argument` the form passed in and out, and `Type` the tag of the
// array. The platform copies elements through a bare address, so the size of `Element` must match
// what `Type` stores.
template <class Element, class Argument, VARTYPE Type>
class CVekArray : public COleArray {
 public:
  CVekArray() : COleArray(Type) {}
  const char* RuntimeClassName() const override { return "CVekArray"; }

  int32_t GetSize() const {
    checkType("COleTYPEArray::GetSize()");
    return size();
  }

  int32_t GetUpperBound() const {
    checkType("COleTYPEArray::GetUpperBound()");
    const SAFEARRAY* a = array();
    // No array counts as empty and is not reported. Five elements starting at 0 give 4, an array
    // without elements gives -1.
    if (!a) return -1;
    int32_t bound = -1;
    const HRESULT hr = safeArrayGetUBound(a, 1, &bound);
    if (hr < 0) return platformFailure("GetUpperBound", hr), -1;
    return bound;
  }

  void SetSize(int32_t count) {
    checkType("COleTYPEArray::SetSize()");
    // Counts below 1 are reported, yet the code after the assertion still handles them: -3 is
    // clipped to 0 elements rather than turning into a huge unsigned count.
    if (count < 1) rt::internalAssert("Internal error in 'COleTYPEArray::SetSize'. Size must be greater than zero!");
    // A reference with nothing behind it is refused, because a new array would have no owner's
    // slot prepared for it.
    if (!array() && byReference()) return referenceWithoutArray("COleTYPEArray::SetSize()");
    const HRESULT hr = resize(Type, uint32_t(count < 0 ? 0 : count));
    if (hr < 0) platformFailure("SetSize", hr);
  }

  Argument GetAt(int32_t index) const {
    checkType("COleTYPEArray::GetAt()");
    const SAFEARRAY* a = array();
    Element element{};
    // Reading without an array quietly gives zero, while an index the platform rejects is reported
    // through platformFailure.
    if (!a) return Argument();
    const HRESULT hr = safeArrayGetElement(a, &index, &element);
    if (hr < 0) return platformFailure("GetAt", hr), Argument();
    // The widening follows the sign of `Element`: the bits 0xFFFF read as -1 from a short array
    // but as 65535 from a bool array.
    return Argument(element);
  }

  void SetAt(int32_t index, Argument value) {
    checkType("COleTYPEArray::SetAt()");
    SAFEARRAY* a = array();
    if (!a) return;
    // The value is converted first because the platform reads it by address in the width of the
    // element, not of `Argument`.
    const Element element = Element(value);
    const HRESULT hr = safeArrayPutElement(a, &index, &element);
    if (hr < 0) platformFailure("SetAt", hr);
  }

  void SetAtGrow(int32_t index, Argument value) {
    checkType("CVekArray<>::SetAtGrow()");
    if (!array() && byReference()) return referenceWithoutArray("COleTYPEArray::SetAtGrow()");
    // Must come before the unsigned arithmetic below: with no array yet, index -1 would ask for
    // uint32_t(-1) + 1 = 0 elements.
    if (index < 0) return platformFailure("SetAtGrow", VEK_DISP_E_BADINDEX);
    // Grows only when needed and never shrinks: with 3 elements, index 5 resizes to 6, while index
    // 2 leaves the size alone.
    if (!array() || size() <= index) {
      const HRESULT hr = resize(Type, uint32_t(index) + 1);
      if (hr < 0) return platformFailure("SetAtGrow", hr);
    }
    const Element element = Element(value);
    const HRESULT hr = safeArrayPutElement(array(), &index, &element);
    if (hr < 0) platformFailure("SetAtGrow", hr);
  }

  int32_t Add(Argument value) {
    checkType("COleTYPEArray::Add()");
    if (!array() && byReference()) return referenceWithoutArray("COleTYPEArray::Add()"), size();
    // The old size is the index of the new element: with 3 elements the value goes to index 3 and
    // the result is 4.
    const int32_t index = size();
    HRESULT hr = resize(Type, uint32_t(index) + 1);
    if (hr < 0) return platformFailure("Add", hr), size();
    const Element element = Element(value);
    hr = safeArrayPutElement(array(), &index, &element);
    // The growth is not undone when storing fails, so the returned size still counts the new
    // element.
    if (hr < 0) platformFailure("Add", hr);
    return size();
  }

 private:
  void checkType(const char* where) const {
    const VARTYPE wanted = VARTYPE(VT_ARRAY | Type);
    // Further bits such as VT_BYREF do not matter, so a reference to an array passes too. The
    // check only reports; the calling method goes on with its work.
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

// Works without the type check of the typed arrays and mostly hands result codes back to the
// caller instead of raising assertions.
class COleVariantArray : public COleArray {
 public:
  COleVariantArray() : COleArray(VT_VARIANT) {}
  const char* RuntimeClassName() const override { return "COleVariantArray"; }

  int32_t GetUpperBound() const {
    int32_t bound = -1;
    // The result code is not needed, since `bound` keeps its -1 when there is no array.
    if (const SAFEARRAY* a = array()) safeArrayGetUBound(a, 1, &bound);
    return bound;
  }

  intptr_t SetSize(int32_t count) {
    const uint32_t n = uint32_t(count < 0 ? 0 : count);
    if (SAFEARRAY* a = array()) {
      const SAFEARRAYBOUND bound{n, 0};
      return safeArrayRedim(a, &bound);
    }
    // Only a null reference has no slot. A reference to an empty slot gets its new array written
    // there, unlike in SetAtGrow and Add, which refuse it.
    if (!slot()) return 0;
    *slot() = safeArrayCreateVector(VT_VARIANT, 0, n);
    return reinterpret_cast<intptr_t>(*slot());
  }

  int32_t GetAtByRef(int32_t index, CVekVariant& variant) const {
    SAFEARRAY* a = array();
    void* data = nullptr;
    // These bounds describe an empty range, so no index passes unless the platform fills them in.
    int32_t low = 0, high = -1;
    if (a && safeArrayAccessData(a, &data) >= 0) {
      safeArrayGetLBound(a, 1, &low);
      safeArrayGetUBound(a, 1, &high);
      if (index >= low && index <= high) {
        // Attach receives the address of the element inside the array, not a copy. The offset
        // counts from the lower bound: with bounds 1 to 4, index 3 is the element at offset 2.
        variant.Attach(static_cast<VARIANT*>(data) + (index - low));
        safeArrayUnaccessData(a);
        return 1;
      }
      // Each successful access needs its matching release, on this path as on the one above.
      safeArrayUnaccessData(a);
    }
    // Reached for a missing array and a failed access as well as for an index out of range.
    vek::msgsystem::putText(rt::inputErrorText("COleVariantArray::GetAtByRef", "Index is out of range!").c_str(), 0);
    return 0;
  }

  int32_t SetAt(int32_t index, const CVekVariant& variant) {
    SAFEARRAY* a = array();
    // The elements are themselves VARIANTs, so the wrapped value is passed directly. Without an
    // array nothing is stored and the result is 0.
    return a ? safeArrayPutElement(a, &index, variant.value()) : 0;
  }

  int32_t SetAtGrow(int32_t index, const CVekVariant& variant) {
    if (!array() && byReference()) return VEK_E_INVALIDARG;
    if (index < 0) return VEK_DISP_E_BADINDEX;
    if (!array() || size() <= index) {
      const HRESULT hr = resize(VT_VARIANT, uint32_t(index) + 1);
      if (hr < 0) return hr;
    }
    // array() is read again because resize may just have made the array.
    return safeArrayPutElement(array(), &index, variant.value());
  }

  int32_t Add(const CVekVariant& variant) {
    if (!array() && byReference()) return size();
    const int32_t index = size();
    // Failures are not reported; when the resize fails, the caller sees an unchanged size.
    if (resize(VT_VARIANT, uint32_t(index) + 1) >= 0) safeArrayPutElement(array(), &index, variant.value());
    return size();
  }
};

/// A parameter record of a block.
class COleParamData : public CObjectVC6 {
 public:
  // Records are default-made by newBlock, so until they are set the name is empty and the value is
  // 1.
  std::u16string name;
  int32_t value = 1;
  CVekVariant first, second, third;
};

}  // namespace vek::component
