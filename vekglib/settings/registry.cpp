// Registry paths over the registry store.
#include "settings/registry_paths.h"

#include <cstring>

#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "settings/registry_store.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/system.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"

namespace vek::reg {

// Turns registry path texts into a hive, a key and a value name, and reads or changes values
// through the registry store. The text forms readString, writeString and writeDword go through
// parseRegistryPath first; reads look in a hive loaded for that call, while changes are made
// inside a callback given to changeHive. The modem search uses the same store and may rewrite a
// modem's initialisation command on its way.
bool isStringType(uint32_t type) { return type == kTypeString || type == kTypeExpandString; }

std::string narrowText(const Value& v) { return cp::wideToAnsi(valueText(v)); }

namespace {

struct RootName {
  const char16_t* name;
  Hive hive;
};
// Tried in this order: the first name that begins with the given root text is taken.
constexpr RootName kRoots[] = {
    {u"HKEY_CLASSES_ROOT", Hive::Classes},         {u"HKEY_CURRENT_USER", Hive::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", Hive::LocalMachine},   {u"HKEY_USERS", Hive::Users},
    {u"HKEY_CURRENT_CONFIG", Hive::CurrentConfig},
};

// The text need only begin a root's name, in either ASCII case: "hkey_l" gives LocalMachine, and
// "HKEY_CURRENT" gives CurrentUser because that entry stands before CurrentConfig. An empty text
// matches the first entry, Classes.
bool rootOf(std::u16string_view text, Hive& hive) {
  for (const RootName& r : kRoots) {
    const std::u16string_view name(r.name);
    if (text.size() > name.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < text.size(); ++i) same = asciiUpper(text[i]) == name[i];
    if (same) {
      hive = r.hive;
      return true;
    }
  }
  return false;
}

const char* const kModemClass = "SYSTEM\\CurrentControlSet\\Services\\Class\\Modem";

}  // namespace

// "HKEY_LOCAL_MACHINE\Software\Norrvik\MachineFolder" splits into the key "Software\Norrvik" and
// the value "MachineFolder". `out` is complete only when the answer is true, since the hive is set
// before the rest is checked.
bool parseRegistryPath(std::u16string_view path, PathUse use, RegistryPath& out) {
  const size_t first = path.find(u'\\');
  if (first == path.npos || !rootOf(path.substr(0, first), out.hive)) return false;
  const std::u16string_view rest = path.substr(first + 1);
  out.defaultValue = false;
  if (use == PathUse::Access && !rest.empty() && rest.back() == u'\\') {
    out.defaultValue = true;
    out.key = std::u16string(rest.substr(0, rest.size() - 1));
    out.value.clear();
    return true;
  }
  const size_t last = rest.rfind(u'\\');
  // A value directly under a root is refused: a key name must stand before the last backslash.
  if (rest.empty() || last == rest.npos || last == 0) return false;
  out.key = std::u16string(rest.substr(0, last));
  out.value = std::u16string(rest.substr(last + 1));
  return true;
}

// A hive that cannot be loaded also answers NoKey. The value is copied out because the hive it was
// found in ends with this call.
ReadResult readValue(const RegistryPath& path, Value& out) {
  HiveData hive;
  if (!loadHive(path.hive, hive) || !hive.hasKey(path.key)) return ReadResult::NoKey;
  const Value* v = hive.findValue(path.key, path.value);
  if (!v) return ReadResult::NoValue;
  out = *v;
  return ReadResult::Read;
}

bool writeValue(const RegistryPath& path, const Value& value) {
  return changeHive(path.hive, [&](HiveData& hive) { return hive.setValue(path.key, path.value, value); });
}

bool deleteValue(const RegistryPath& path) {
  return changeHive(path.hive, [&](HiveData& hive) { return hive.deleteValue(path.key, path.value); });
}

bool writeString(std::u16string_view path, std::u16string_view text) {
  RegistryPath p;
  return parseRegistryPath(path, PathUse::Access, p) && writeValue(p, stringValue(text));
}

// Unlike writeString, this refuses a path that ends in a backslash, which names a key's default
// value.
bool writeDword(std::u16string_view path, uint32_t value) {
  RegistryPath p;
  return parseRegistryPath(path, PathUse::Access, p) && !p.defaultValue && writeValue(p, dwordValue(value));
}

// A value of another type counts as a failure, and `out` is left as it was on any failure.
bool readString(std::u16string_view path, std::u16string& out) {
  RegistryPath p;
  Value v;
  if (!parseRegistryPath(path, PathUse::Access, p) || readValue(p, v) != ReadResult::Read || !isStringType(v.type))
    return false;
  out = valueText(v);
  return true;
}

// Walks the subkeys of the modem class and answers with the UserInit path of the first whose
// DriverDesc equals `modem` by the locale's comparison. Without a match the text is empty and
// `found` stays false.
std::string modemUserInitKey(std::string_view modem, bool& found) {
  found = false;
  HiveData hive;
  const std::u16string modems = cp::ansiToWide(kModemClass);
  if (!loadHive(Hive::LocalMachine, hive) || !hive.hasKey(modems)) return {};
  const std::string name(modem);
  for (const std::u16string& sub : hive.subkeys(modems)) {
    const std::u16string key = modems + u"\\" + sub;
    const Value* desc = hive.findValue(key, u"DriverDesc");
    if (!desc || !isStringType(desc->type)) continue;
    const std::string text = narrowText(*desc);
    // A description must fit 128 bytes with its terminator; a longer one is passed over.
    if (text.size() + 1 > 128 || !locale::equal(text.c_str(), name.c_str())) continue;
    found = true;
    // Modems must answer with result codes: put "Q0" into an initialisation without it.
    const std::u16string init = key + u"\\Init";
    const Value* first = hive.findValue(init, u"1");
    if (first && isStringType(first->type)) {
      const std::string command = narrowText(*first);
      // With its terminator the command may take 62 bytes, so the two added characters keep it
      // within 64. "ATZ" becomes "ATQ0Z"; a command that does not begin with AT is left alone.
      if (command.size() + 1 <= 62 && locale::equalN(command.c_str(), "AT", 2) &&
          locale::find(command.c_str(), "Q0") < 0) {
        const std::u16string fixed = cp::ansiToWide(command.substr(0, 2) + "Q0" + command.substr(2));
        const uint32_t type = first->type;
        // The value keeps its string type, and the key returned below does not depend on whether
        // this change succeeds.
        changeHive(Hive::LocalMachine, [&](HiveData& h) { return h.setValue(init, u"1", stringValue(fixed, type)); });
      }
    }
    return "HKEY_LOCAL_MACHINE\\" + std::string(kModemClass) + "\\" + cp::wideToAnsi(sub) + "\\UserInit";
  }
  return {};
}

}  // namespace vek::reg
