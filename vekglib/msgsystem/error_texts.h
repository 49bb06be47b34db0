// Texts of Windows error codes and of COM, OLE and OPC result codes.
#pragma once

#include <cstdint>
#include <string>

namespace vek::msgsystem {

/// The English text of a Windows error code, "" for a code the library does not know.
std::string systemErrorText(uint32_t code);
/// The text of a result code: the Windows error text of a Win32-facility code, else the library's
/// table, else the code as eight upper-case hexadecimal digits.
std::u16string oleErrorText(uint32_t code);

}  // namespace vek::msgsystem
