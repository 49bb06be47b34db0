// Automation values in the library's small form of COM: VARIANT with the type codes callers use,
// SAFEARRAY of any number of dimensions and automation dates: the types and codes callers use.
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
