// Registry values named by one-string paths: a root ("HKEY_LOCAL_MACHINE", or any beginning of a
// root name such as "HKEY_L"), the key path and the value name, joined by `\`. A path ending in
// `\` names the key's default value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

namespace vek::reg {

enum class Hive;
struct Value;

/// A registry path taken apart.
struct RegistryPath {
  Hive hive;
  std::u16string key;
  std::u16string value;
  /// The path ended in `\`: the default value of `key`, reached through the default-value calls.
  bool defaultValue = false;
};

/// Paths for deleting name the value with the empty name when they end in `\`; other paths name
/// the default value that way.
enum class PathUse { Access, Delete };
bool parseRegistryPath(std::u16string_view path, PathUse use, RegistryPath& out);

enum class ReadResult { Read, NoValue, NoKey };
ReadResult readValue(const RegistryPath& path, Value& out);
bool writeValue(const RegistryPath& path, const Value& value);
bool deleteValue(const RegistryPath& path);

/// One-call forms for the library's own settings.
bool writeString(std::u16string_view path, std::u16string_view text);
bool writeDword(std::u16string_view path, uint32_t value);
/// The text of a string value; false when it cannot be read as one.
bool readString(std::u16string_view path, std::u16string& out);

/// The lookup of VEKlibGetModemUserInitKeyA, whatever the system family.
std::string modemUserInitKey(std::string_view modem, bool& found);

}  // namespace vek::reg
