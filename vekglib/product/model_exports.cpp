// The exports of controller models, product descriptions and serial numbers.
#include "product/serial_numbers.h"
#include "runtime/tls_manager.h"
#include "vekglib/bstr.h"
#include "vekglib/tls.h"

using namespace vek;

// Lets callers outside the library use the model, product and serial functions. Each export calls
// syncThread() before anything else, null text is taken as empty, and results returned as const
// char* go through result slot 1. Numbers and BSTRs go out through pointers that may be null.
VEK_API int32_t VEKlibModelNameToNumber(const char* name) {
  vek::rt::syncThread();
  return modelNameToNumber(name ? name : "");
}

VEK_API int32_t VEKlibModelNameToNumbers(const char16_t* name, int32_t* number, int32_t* subNumber) {
  vek::rt::syncThread();
  int32_t n = 0, sub = 0;
  const bool found = modelNameToNumbers(name ? name : u"", n, sub);
  // Both outputs are written even when the name is not found; the number is then 0.
  if (subNumber) *subNumber = sub;
  if (number) *number = n;
  return found ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibModelNumberToName(const char* number) {
  vek::rt::syncThread();
  return rt::setResultA(1, modelNumberToName(number ? number : ""));
}

VEK_API int32_t VEKlibModelNumbersToNameBSTR(int32_t number, int32_t subNumber, BSTR* name) {
  vek::rt::syncThread();
  const std::u16string result = modelNumbersToName(number, subNumber);
  // Nothing is allocated without a pointer to receive it. The result is VEK_TRUE even when the
  // name is empty.
  if (name) *name = bstrAlloc(result);
  return VEK_TRUE;
}

VEK_API const char* VEKlibProductToVersionDescription(const char* key) {
  vek::rt::syncThread();
  return rt::setResultA(1, productVersionDescription(key ? key : ""));
}

VEK_API int32_t VEKlibSerialToFloat(const char* serial, float* value) {
  vek::rt::syncThread();
  float v = 0;
  const bool ok = serialToFloat(serial, v);
  // A refused serial still writes 0 here, so only the return value tells it from a real zero.
  if (value) *value = v;
  return ok ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibFloatToSerial(float value) {
  vek::rt::syncThread();
  return rt::setResultA(1, floatToSerial(value));
}

VEK_API void VEKlibSelfTest(void) {
  vek::rt::syncThread();
  modelSelfTest();
}
