// Registry values named by one-string paths: a root ("HKEY_LOCAL_MACHINE", or any beginning of a
// root name such as "HKEY_L"), the key path and the value name, joined by `\`. A path ending in
// `\` names the key's default value.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

VEK_API int32_t VEKlibSetRegistryStringA(const char* path, const char* text);
VEK_API int32_t VEKlibSetRegistryDWORD(const char* path, uint32_t value);
VEK_API int32_t VEKlibSetRegistryBLOB(const char* path, const void* bytes, int32_t count);
/// The value's text (result slot A1 / W1); `*success` -1 when read. A value of another type gives
/// "" with success; a missing value "" without; a key that cannot be opened a null pointer.
VEK_API const char* VEKlibGetRegistryStringA(const char* path, int32_t* success);
VEK_API const char16_t* VEKlibGetRegistryStringW(const char16_t* path, int32_t* success);
/// -1 when the value fitted into `*size` bytes and was read; `*size` receives the value's size in
/// any case, `*type` (may be null) its type.
VEK_API int32_t VEKlibGetRegistryBLOB(const char* path, void* buffer, uint32_t* size, uint32_t* type);
VEK_API int32_t VEKlibDeleteRegistryEntryA(const char* path);
/// Appends `text` to the value's string; returns the new string (result slot A1), "" on failure.
VEK_API const char* VEKlibAddToRegistryStringA(const char* path, const char* text, int32_t* success);
/// The registry path of a modem's user initialisation value (Windows 9x family only), or "".
VEK_API const char* VEKlibGetModemUserInitKeyA(const char* modem, int32_t* found);
