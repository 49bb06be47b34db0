// How VEKGLib's C interface is declared.
#pragma once

#include <cstdint>

#define VEK_API extern "C" __attribute__((visibility("default")))

/// Boolean results of the C interface: -1 true, 0 false.
constexpr int32_t VEK_TRUE = -1;
constexpr int32_t VEK_FALSE = 0;

using HRESULT = int32_t;
constexpr HRESULT VEK_S_OK = 0;
constexpr HRESULT VEK_E_FAIL = int32_t(0x80004005u);
