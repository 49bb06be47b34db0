// Automation values in the library's small form of COM: VARIANT with the type codes callers use,
// SAFEARRAY of any number of dimensions, automation dates, and the conversions between them.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/bstr.h"
#include "vekglib/com.h"

typedef uint16_t VARTYPE;
typedef double DATE;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_BLOB = 65,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

/// Currency: the value times 10 000.
struct CY {
  int64_t int64;
};

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};
static_assert(sizeof(SAFEARRAYBOUND) == 8);

/// An array of `cDims` dimensions. rgsabound[d] bounds dimension d + 1; in the data the first
/// dimension varies fastest. The bounds follow the header in the same allocation.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  VARTYPE vt;  ///< the element type
  uint16_t reserved;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
static_assert(sizeof(SAFEARRAY) == 32);

/// The bytes of a VT_BLOB value.
struct BLOB {
  uint32_t cbSize;
  uint8_t* pBlobData;
};

struct VARIANT;

/// The automation value. The type's VT_BYREF bit makes the value a pointer to storage owned
/// elsewhere; VT_ARRAY makes it a SAFEARRAY of the element type.
struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int16_t iVal;
    uint16_t uiVal;
    int8_t cVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IUnknown* pdispVal;
    SAFEARRAY* parray;
    int16_t* piVal;
    int32_t* plVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    /// VT_BLOB: a byte count and a buffer of the task allocator, owned by the value.
    BLOB blob;
    BLOB* pblobVal;
  };
};
static_assert(sizeof(VARIANT) == 24);

/// A calendar time as automation dates split it.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

constexpr HRESULT VEK_E_NOTIMPL = int32_t(0x80004001u);
constexpr HRESULT VEK_E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT VEK_E_INVALIDARG = int32_t(0x80070057u);
constexpr HRESULT VEK_CO_E_NOT_SUPPORTED = int32_t(0x80004021u);
constexpr HRESULT VEK_DISP_E_BADVARTYPE = int32_t(0x80020008u);
constexpr HRESULT VEK_DISP_E_OVERFLOW = int32_t(0x8002000Au);
constexpr HRESULT VEK_DISP_E_BADINDEX = int32_t(0x8002000Bu);
constexpr HRESULT VEK_DISP_E_TYPEMISMATCH = int32_t(0x80020005u);
constexpr HRESULT VEK_DISP_E_ARRAYISLOCKED = int32_t(0x8002000Du);

constexpr uint32_t VEK_LOCALE_USER_DEFAULT = 0x0400;

namespace vek {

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

/// Days since 1899-12-30 with the time as fraction; 0 when the fields make no date of the
/// years 100 to 9999 (a day beyond the month's end runs into the next month).
int systemTimeToVariantTime(const SYSTEMTIME& time, DATE* date);
/// The calendar time of a date rounded to the second; 0 outside the years 100 to 9999.
int variantTimeToSystemTime(DATE date, SYSTEMTIME* time);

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

}  // namespace vek
