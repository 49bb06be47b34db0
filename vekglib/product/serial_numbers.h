// Serial numbers as the library's own C++ code converts them; the C exports over them are in
// vekglib/models.h.
#pragma once

#include <string>

#include "vekglib/models.h"

namespace vek {

/// A serial number ("xx9901010001" or a plain number) and the float the exports give for it.
bool serialToFloat(const char* serial, float& value);
std::string floatToSerial(float value);

}  // namespace vek
