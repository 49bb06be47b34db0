// The registry store: each hive (machine, user, classes) is one text file, read whole and
// replaced whole under a writers' lock, so that several processes can share it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vek::reg {

enum : uint32_t {
  kTypeNone = 0,
  kTypeString = 1,
  kTypeExpandString = 2,
  kTypeBinary = 3,
  kTypeDword = 4,
  kTypeMultiString = 7,
  kTypeQword = 11,
};

/// A value as the registry holds it: its type and its bytes (strings as UTF-16LE with their
/// terminating null).
struct Value {
  uint32_t type = kTypeNone;
  std::string data;
};

Value stringValue(std::u16string_view text, uint32_t type = kTypeString);
Value dwordValue(uint32_t value);
/// The text of a string value, up to its first null character.
std::u16string valueText(const Value& value);

/// The keys and values of one hive. Key paths are names joined by `\` ("" is the hive's root
/// key); names of keys and values are compared without regard to case and kept as written.
class HiveData {
 public:
  HiveData();

  /// Reads the text of a hive file; false when it is not a hive file this version can read,
  /// with the number of the first line it cannot read (from 1) in `badLine` when given.
  bool parse(std::string_view text, size_t* badLine = nullptr);
  std::string serialise() const;

  bool hasKey(std::u16string_view path) const;
  /// Makes the key and the keys above it; false for a path with an empty or unusable name.
  bool createKey(std::u16string_view path);
  /// Null when the key or the value is missing.
  const Value* findValue(std::u16string_view key, std::u16string_view name) const;
  /// Sets a value, making its key when missing.
  bool setValue(std::u16string_view key, std::u16string_view name, Value value);
  /// False when the value was not there.
  bool deleteValue(std::u16string_view key, std::u16string_view name);
  /// Removes a key with its values and every key below it; false when it was not there. The
  /// hive's root key stays.
  bool deleteKey(std::u16string_view path);
  /// Names of the direct subkeys of a key, in the order of their folded names.
  std::vector<std::u16string> subkeys(std::u16string_view key) const;

 private:
  struct NamedValue {
    std::u16string name;
    Value value;
  };
  struct Key {
    std::u16string path;
    std::map<std::u16string, NamedValue> values;  // by folded name
  };
  bool parseLines(std::string_view text, size_t& number);
  Key* key(std::u16string_view path);
  const Key* key(std::u16string_view path) const;

  std::map<std::u16string, Key> keys_;  // by folded path
};

/// The hives of the store; HKEY_USERS and HKEY_CURRENT_CONFIG have no file on this platform.
enum class Hive { Classes, CurrentUser, LocalMachine, Users, CurrentConfig };

/// The file of a hive ("" for a hive without one): `registry/machine.hive` and
/// `registry/classes.hive` in the machine data folder, `registry/user.hive` in the user's.
std::string hiveFile(Hive hive);
/// The user's data folder on this platform: $VEK_USER_FOLDER, else $XDG_CONFIG_HOME/vek, else
/// ~/.config/vek.
std::string userFolderHost();

/// Reads the current content of a hive (a missing file is an empty hive); false when the hive
/// has no file or its file cannot be read or understood. A file that cannot be read or understood
/// is reported once per process as a critical message naming the file (and the line), so that a
/// user can mend it.
bool loadHive(Hive hive, HiveData& out);
/// Changes a hive under its writers' lock: reads the newest content, applies `change` and, when
/// `change` returns true, replaces the file. False when nothing was written. A file that cannot
/// be understood is never overwritten.
bool changeHive(Hive hive, const std::function<bool(HiveData&)>& change);

}  // namespace vek::reg
