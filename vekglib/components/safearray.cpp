// SAFEARRAY: automation arrays of any number of dimensions, their elements owned by the array.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "components/variants.h"

namespace vek::component {
namespace {

// Keeps automation arrays as a header with its bounds plus one zero-filled block of elements, in
// which the first dimension varies fastest. Access by index turns the indices into a position,
// then copies one element in or out. Two helpers carry the ownership rules by type: one releases
// what elements hold, the other duplicates texts and variants and counts references. Because a new
// slot is zero, a copy can release the slot's old content without a special case. Taking the raw
// data raises a lock count, and while it is above zero the array can be neither destroyed nor
// resized.
size_t headerSize(uint32_t dimensions) { return sizeof(SAFEARRAY) + (dimensions - 1) * sizeof(SAFEARRAYBOUND); }

uint64_t elementCount(const SAFEARRAY* a) {
  uint64_t n = 1;
  // Three elements by two give 6, and a dimension without elements makes the whole count 0. The
  // product cannot wrap, because create and redim limit it.
  for (uint32_t d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
  return n;
}

void* elementAt(const SAFEARRAY* a, uint64_t i) { return static_cast<char*>(a->pvData) + i * a->cbElements; }

// Frees what elements [first, end) own.
void clearElements(SAFEARRAY* a, uint64_t first, uint64_t end) {
  for (uint64_t i = first; i < end; ++i) {
    void* e = elementAt(a, i);
    switch (a->vt) {
      case VT_BSTR: bstrFree(*static_cast<BSTR*>(e)); break;
      case VT_VARIANT: variantClear(static_cast<VARIANT*>(e)); break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (auto* object = *static_cast<IUnknown**>(e)) object->Release();
        break;
      default: break;
    }
  }
  // The zeros matter when a shrinking redim fails in realloc: the old bounds then still cover
  // these slots, and a later destroy must not release them again.
  if (end > first) std::memset(elementAt(a, first), 0, size_t((end - first) * a->cbElements));
}

HRESULT copyElement(VARTYPE type, void* to, const void* from, uint32_t size) {
  switch (type) {
    case VT_BSTR: {
      BSTR text = *static_cast<const BSTR*>(from);
      // The copy is made before the old text is freed, so a failed allocation leaves the
      // destination as it was. A null text stays null.
      BSTR copy = text ? bstrAlloc(bstrView(text)) : nullptr;
      if (text && !copy) return VEK_E_OUTOFMEMORY;
      bstrFree(*static_cast<BSTR*>(to));
      *static_cast<BSTR*>(to) = copy;
      return VEK_S_OK;
    }
    case VT_VARIANT: return variantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* object = *static_cast<IUnknown* const*>(from);
      // The new reference is taken before the old one is dropped, so storing an object over itself
      // cannot end it.
      if (object) object->AddRef();
      if (auto* old = *static_cast<IUnknown**>(to)) old->Release();
      *static_cast<IUnknown**>(to) = object;
      return VEK_S_OK;
    }
    default: std::memcpy(to, from, size); return VEK_S_OK;
  }
}

HRESULT offsetOf(const SAFEARRAY* a, const int32_t* indices, uint64_t& offset) {
  if (!a || !indices) return VEK_E_INVALIDARG;
  offset = 0;
  uint64_t stride = 1;
  for (uint32_t d = 0; d < a->cDims; ++d) {
    // Widened to 64 bits so that the subtraction cannot overflow. With bounds {3, from 0} and {2,
    // from 1}, indices {2, 2} give 2 * 1 + 1 * 3 = 5, the last of six elements.
    const int64_t i = int64_t(indices[d]) - a->rgsabound[d].lLbound;
    if (i < 0 || i >= int64_t(a->rgsabound[d].cElements)) return VEK_DISP_E_BADINDEX;
    offset += uint64_t(i) * stride;
    stride *= a->rgsabound[d].cElements;
  }
  return VEK_S_OK;
}

}  // namespace

uint32_t safeArrayElementSize(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    // Zero marks a type that cannot be an element, and safeArrayCreate refuses it.
    default: return 0;
  }
}

SAFEARRAY* safeArrayCreate(VARTYPE type, uint32_t dimensions, const SAFEARRAYBOUND* bounds) {
  const uint32_t size = safeArrayElementSize(type);
  // At least one dimension is required because headerSize subtracts one from the number.
  if (!size || dimensions < 1 || dimensions > 60 || !bounds) return nullptr;
  uint64_t count = 1;
  for (uint32_t d = 0; d < dimensions; ++d) {
    count *= bounds[d].cElements;
    // Checked after every factor, so the count stays below 2^32 before the next multiplication and
    // the 64-bit product cannot wrap.
    if (count > std::numeric_limits<uint32_t>::max() / size) return nullptr;
  }
  // SAFEARRAY itself has room for one bound, so only the others are added. The zeroed header also
  // starts without locks.
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, headerSize(dimensions)));
  if (!a) return nullptr;
  a->cDims = uint16_t(dimensions);
  a->cbElements = size;
  a->vt = type;
  std::memcpy(a->rgsabound, bounds, dimensions * sizeof *bounds);
  // An empty array still gets storage for one element, so a null pointer here means failure and
  // nothing else.
  a->pvData = std::calloc(size_t(count ? count : 1), size);
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  return a;
}

HRESULT safeArrayDestroy(SAFEARRAY* a) {
  if (!a) return VEK_S_OK;
  if (a->cLocks) return VEK_DISP_E_ARRAYISLOCKED;
  clearElements(a, 0, elementCount(a));
  std::free(a->pvData);
  std::free(a);
  return VEK_S_OK;
}

HRESULT safeArrayCopy(const SAFEARRAY* a, SAFEARRAY** copy) {
  if (!a || !copy) return VEK_E_INVALIDARG;
  *copy = nullptr;
  SAFEARRAY* c = safeArrayCreate(a->vt, a->cDims, a->rgsabound);
  if (!c) return VEK_E_OUTOFMEMORY;
  const uint64_t n = elementCount(a);
  for (uint64_t i = 0; i < n; ++i) {
    const HRESULT hr = copyElement(a->vt, elementAt(c, i), elementAt(a, i), a->cbElements);
    if (hr < 0) {
      // Slots not yet copied are still zero, so the partial copy can be destroyed like a full one.
      safeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return VEK_S_OK;
}

// Changes the last dimension only. Its stride is the largest, so the other elements keep their
// positions: going from 3 by 2 to 3 by 3, elements 0 to 5 stay and 6 to 8 are zeroed.
HRESULT safeArrayRedim(SAFEARRAY* a, const SAFEARRAYBOUND* bound) {
  if (!a || !bound) return VEK_E_INVALIDARG;
  if (a->cLocks) return VEK_DISP_E_ARRAYISLOCKED;
  const uint64_t old = elementCount(a);
  uint64_t inner = 1;
  for (uint32_t d = 0; d + 1 < a->cDims; ++d) inner *= a->rgsabound[d].cElements;
  const uint64_t count = inner * bound->cElements;
  if (count > std::numeric_limits<uint32_t>::max() / a->cbElements) return VEK_E_OUTOFMEMORY;
  // Elements cut off must release what they own while the block still contains them.
  if (count < old) clearElements(a, count, old);
  void* data = std::realloc(a->pvData, size_t(count ? count : 1) * a->cbElements);
  if (!data) return VEK_E_OUTOFMEMORY;
  a->pvData = data;
  if (count > old) std::memset(elementAt(a, old), 0, size_t((count - old) * a->cbElements));
  a->rgsabound[a->cDims - 1] = *bound;
  return VEK_S_OK;
}

HRESULT safeArrayGetUBound(const SAFEARRAY* a, uint32_t dimension, int32_t* bound) {
  if (!a || !bound) return VEK_E_INVALIDARG;
  if (dimension < 1 || dimension > a->cDims) return VEK_DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = a->rgsabound[dimension - 1];
  *bound = int32_t(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return VEK_S_OK;
}

HRESULT safeArrayGetLBound(const SAFEARRAY* a, uint32_t dimension, int32_t* bound) {
  if (!a || !bound) return VEK_E_INVALIDARG;
  if (dimension < 1 || dimension > a->cDims) return VEK_DISP_E_BADINDEX;
  *bound = a->rgsabound[dimension - 1].lLbound;
  return VEK_S_OK;
}

// The caller receives a copy of its own and must release it, for example with bstrFree for a text.
HRESULT safeArrayGetElement(const SAFEARRAY* a, const int32_t* indices, void* value) {
  uint64_t i = 0;
  const HRESULT hr = offsetOf(a, indices, i);
  if (hr < 0) return hr;
  if (!value) return VEK_E_INVALIDARG;
  // The destination is fresh storage: nothing in it is freed.
  std::memset(value, 0, a->cbElements);
  return copyElement(a->vt, value, elementAt(a, i), a->cbElements);
}

// The value is passed by address for every type, so a text is given as a pointer to the BSTR. The
// array stores its own copy and the caller keeps the original.
HRESULT safeArrayPutElement(SAFEARRAY* a, const int32_t* indices, const void* value) {
  uint64_t i = 0;
  const HRESULT hr = offsetOf(a, indices, i);
  if (hr < 0) return hr;
  if (!value) return VEK_E_INVALIDARG;
  return copyElement(a->vt, elementAt(a, i), value, a->cbElements);
}

HRESULT safeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return VEK_E_INVALIDARG;
  // The pointer handed out stays valid until the matching safeArrayUnaccessData, as redim and
  // destroy refuse a locked array.
  ++a->cLocks;
  *data = a->pvData;
  return VEK_S_OK;
}

HRESULT safeArrayUnaccessData(SAFEARRAY* a) {
  if (!a) return VEK_E_INVALIDARG;
  // An unlock without a lock is refused, so the count never drops below zero.
  if (!a->cLocks) return VEK_E_INVALIDARG;
  --a->cLocks;
  return VEK_S_OK;
}

}  // namespace vek::component
