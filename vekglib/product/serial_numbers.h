// Controller models and serial numbers as the library's own C++ code finds and converts them; the
// C exports over them are in vekglib/models.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/models.h"

namespace vek {

/// A serial number ("xx9901010001" or a plain number) and the float the exports give for it.
bool serialToFloat(const char* serial, float& value);
std::string floatToSerial(float value);

/// The number of a model name (blanks and tabs left out) by the model names of the definition
/// files "SLib:\<number>.mdd"; a name of no file is taken as a number (0 when it is none).
int32_t modelNameToNumber(std::string_view name);
/// The same for a name or sub-model name ([ASM Model Names]); true when a file matched or the
/// number is not 0.
bool modelNameToNumbers(std::u16string_view name, int32_t& number, int32_t& subNumber);
/// The model name in the definition file of `number`, `number` itself when there is none.
std::string modelNumberToName(const std::string& number);
/// The name of a model or of one of its sub-models; the number as text when the file has none.
std::u16string modelNumbersToName(int32_t number, int32_t subNumber);
/// The version description of a product key in "Prod:\System\Products.dir".
std::string productVersionDescription(const char* key);
/// Runs the serial-number conversions once.
void modelSelfTest();

}  // namespace vek
