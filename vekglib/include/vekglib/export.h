// How VEKGLib's interface is declared: what the shared library exports, and nothing else.
#pragma once

#include <cstdint>

/// Marks a function or variable of the C interface: exported from the shared library under its
/// own name. The library is built with hidden visibility, so nothing else is exported.
#define VEK_API extern "C" __attribute__((visibility("default")))

/// Marks one of the few C++ classes (or free C++ functions) that the system's libraries and
/// programs share with VEKGLib in their headers: the file object, the interpretation object model,
/// the shared objects, the message-box provider. Put it between `class` and the name
/// (`class VEK_CXX_API CVEKfile`); the class's members and its type information are exported.
/// Everything else of the library's C++ code stays inside it; its own tests reach that by linking
/// the library's objects (vekglib_internal).
#define VEK_CXX_API __attribute__((visibility("default")))

/// Boolean results of the C interface: -1 true, 0 false.
constexpr int32_t VEK_TRUE = -1;
constexpr int32_t VEK_FALSE = 0;

using HRESULT = int32_t;
constexpr HRESULT VEK_S_OK = 0;
constexpr HRESULT VEK_E_FAIL = int32_t(0x80004005u);
