// Automation values for the library's own C++ code: the task allocator, variants with their copies
// and conversions, and safe arrays; their dates are in time/automation_dates.h. The types and the
// C exports are in vekglib/variant.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/variant.h"

namespace vek::component {

/// The task allocator.
void* taskAlloc(size_t bytes);
void taskFree(void* block);

void variantInit(VARIANT* value);
/// Frees what the value owns (texts, arrays, references to objects) and makes it VT_EMPTY; a
/// reference is only forgotten.
HRESULT variantClear(VARIANT* value);
/// `destination` becomes a copy of `source`; references stay references.
HRESULT variantCopy(VARIANT* destination, const VARIANT* source);
/// As variantCopy, with references resolved into values.
HRESULT variantCopyInd(VARIANT* destination, const VARIANT* source);
/// Converts `source` into `destination` (they may be the same value) as type `type`. Texts are
/// read and written with a point for decimals; booleans as "True"/"False" or numbers; dates as
/// month/day/year with the time of day. `locale` and `flags` are accepted for the callers' sake.
HRESULT variantChangeTypeEx(VARIANT* destination, const VARIANT* source, uint32_t locale, uint16_t flags, VARTYPE type);

/// The size of one element of `type`, 0 for a type arrays cannot hold.
uint32_t safeArrayElementSize(VARTYPE type);
/// A zeroed array of `dimensions` dimensions; null for a bad type or no memory.
SAFEARRAY* safeArrayCreate(VARTYPE type, uint32_t dimensions, const SAFEARRAYBOUND* bounds);
/// A one-dimensional array.
inline SAFEARRAY* safeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t count) {
  SAFEARRAYBOUND bound{count, lowerBound};
  return safeArrayCreate(type, 1, &bound);
}
/// Frees the elements and the array; refused while the array is locked.
HRESULT safeArrayDestroy(SAFEARRAY* array);
/// A deep copy.
HRESULT safeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
/// Changes the last dimension's bound (the only one a redimension may change); elements beyond
/// the new end are freed, new ones are zero.
HRESULT safeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound);
/// Bounds of dimension `dimension` (1 = the first).
HRESULT safeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound);
HRESULT safeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound);
/// The element at `indices` (one per dimension, indices[0] for the first) copied out of or into
/// the array; `value` points to one element (a BSTR, a VARIANT, ...). Texts, variants and
/// objects are copied, not moved.
HRESULT safeArrayGetElement(const SAFEARRAY* array, const int32_t* indices, void* value);
HRESULT safeArrayPutElement(SAFEARRAY* array, const int32_t* indices, const void* value);
HRESULT safeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT safeArrayUnaccessData(SAFEARRAY* array);

}  // namespace vek::component
