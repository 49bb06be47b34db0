// Controller models (names and numbers through the controller definition files "SLib:\<number>.mdd"),
// product descriptions ("Prod:\System\Products.dir") and controller serial numbers in their text
// and floating-point forms. Texts come back in result slot A1.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/export.h"

/// The number of the model whose definition file names it (white space and case aside), else
/// the name read as a number (0 when it is none).
VEK_API int32_t VEKlibModelNameToNumber(const char* name);
/// The same for a model or sub-model name ("ASM Model Names"); -1 when a file matched or the
/// number is not 0.
VEK_API int32_t VEKlibModelNameToNumbers(const char16_t* name, int32_t* number, int32_t* subNumber);
/// The model name of a model number given as text, or the text itself.
VEK_API const char* VEKlibModelNumberToName(const char* number);
/// The name of a model or sub-model (sub-model 0: the model) as a new BSTR; always -1.
VEK_API int32_t VEKlibModelNumbersToNameBSTR(int32_t number, int32_t subNumber, BSTR* name);
/// The version description of a product key, else the key, a blank and the product name.
VEK_API const char* VEKlibProductToVersionDescription(const char* key);
/// A serial text ("A0012345", "xx0912310001") as its floating-point form; -1 when understood,
/// else 0 with the value 0.
VEK_API int32_t VEKlibSerialToFloat(const char* serial, float* value);
/// The text of a serial's floating-point form: plain below 1 000 000, else the date form.
VEK_API const char* VEKlibFloatToSerial(float value);
VEK_API void VEKlibSelfTest(void);
