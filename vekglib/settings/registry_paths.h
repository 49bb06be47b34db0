// Registry paths for the library's own C++ code: paths taken apart, values read, written and
// deleted, and the one-call forms. The C exports over them are in vekglib/registry.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/registry.h"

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

/// Whether a value type holds text (plain or to be expanded).
bool isStringType(uint32_t type);
/// The text of a string value in the ANSI code page.
std::string narrowText(const Value& value);

/// One-call forms for the library's own settings.
bool writeString(std::u16string_view path, std::u16string_view text);
bool writeDword(std::u16string_view path, uint32_t value);
/// The text of a string value; false when it cannot be read as one.
bool readString(std::u16string_view path, std::u16string& out);

/// The lookup of VEKlibGetModemUserInitKeyA, whatever the system family.
std::string modemUserInitKey(std::string_view modem, bool& found);

}  // namespace vek::reg
