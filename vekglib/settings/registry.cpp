// Registry paths and the registry exports over the registry store.
#include "vekglib/registry.h"

#include <cstring>

#include "settings/registry_store.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/system.h"
#include "vekglib/tls.h"
#include "vekglib/text.h"

namespace vek::reg {
namespace {

struct RootName {
  const char16_t* name;
  Hive hive;
};
// Tried in this order: the first name that begins with the given root text is taken.
constexpr RootName kRoots[] = {
    {u"HKEY_CLASSES_ROOT", Hive::Classes},
    {u"HKEY_CURRENT_USER", Hive::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {u"HKEY_USERS", Hive::Users},
    {u"HKEY_CURRENT_CONFIG", Hive::CurrentConfig},
};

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

bool isStringType(uint32_t type) { return type == kTypeString || type == kTypeExpandString; }

std::string narrowText(const Value& v) { return cp::wideToAnsi(valueText(v)); }

// What the narrow registry functions give for a value: string types in the ANSI code page with
// their terminator, other types as stored.
std::string narrowBytes(const Value& v) { return isStringType(v.type) ? narrowText(v) + '\0' : v.data; }

const char* const kModemClass = "SYSTEM\\CurrentControlSet\\Services\\Class\\Modem";

bool isWindows9x() { return DetectSystemCapabilities()->version & 0x80000000u; }

}  // namespace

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
  if (rest.empty() || last == rest.npos || last == 0) return false;
  out.key = std::u16string(rest.substr(0, last));
  out.value = std::u16string(rest.substr(last + 1));
  return true;
}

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

bool writeDword(std::u16string_view path, uint32_t value) {
  RegistryPath p;
  return parseRegistryPath(path, PathUse::Access, p) && !p.defaultValue && writeValue(p, dwordValue(value));
}

bool readString(std::u16string_view path, std::u16string& out) {
  RegistryPath p;
  Value v;
  if (!parseRegistryPath(path, PathUse::Access, p) || readValue(p, v) != ReadResult::Read || !isStringType(v.type)) return false;
  out = valueText(v);
  return true;
}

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
    if (text.size() + 1 > 128 || !locale::equal(text.c_str(), name.c_str())) continue;
    found = true;
    // Modems must answer with result codes: put "Q0" into an initialisation without it.
    const std::u16string init = key + u"\\Init";
    const Value* first = hive.findValue(init, u"1");
    if (first && isStringType(first->type)) {
      const std::string command = narrowText(*first);
      if (command.size() + 1 <= 62 && locale::equalN(command.c_str(), "AT", 2) && locale::find(command.c_str(), "Q0") < 0) {
        const std::u16string fixed = cp::ansiToWide(command.substr(0, 2) + "Q0" + command.substr(2));
        const uint32_t type = first->type;
        changeHive(Hive::LocalMachine, [&](HiveData& h) { return h.setValue(init, u"1", stringValue(fixed, type)); });
      }
    }
    return "HKEY_LOCAL_MACHINE\\" + std::string(kModemClass) + "\\" + cp::wideToAnsi(sub) + "\\UserInit";
  }
  return {};
}

}  // namespace vek::reg

// ---- exports ----

namespace {

using namespace vek::reg;
using vek::rt::internalAssert;

int32_t misuse(const char* text) {
  internalAssert(text);
  return VEK_FALSE;
}

bool keyGiven(const char* path, const char* text) {
  if (path && *path) return true;
  misuse(text);
  return false;
}

bool parseNarrow(const char* path, PathUse use, RegistryPath& out) {
  return parseRegistryPath(vek::cp::ansiToWide(path), use, out);
}

// Reads a string value for the string exports: null when the key cannot be opened.
template <class Text, class Convert>
bool readText(const RegistryPath& p, int32_t* success, Text& out, Convert convert) {
  Value v;
  const ReadResult r = readValue(p, v);
  if (success) *success = r == ReadResult::Read ? VEK_TRUE : VEK_FALSE;
  if (r == ReadResult::NoKey) return false;
  out = r == ReadResult::Read && (v.type == kTypeString || v.type == kTypeExpandString) ? convert(valueText(v)) : Text();
  return true;
}

}  // namespace

VEK_API int32_t VEKlibSetRegistryStringA(const char* path, const char* text) {
  if (!text) return misuse("VEKlibSetRegistryString: value is NULL");
  if (!keyGiven(path, "VEKlibSetRegistryString: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  return parseNarrow(path, PathUse::Access, p) && writeValue(p, stringValue(vek::cp::ansiToWide(text))) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibSetRegistryDWORD(const char* path, uint32_t value) {
  if (!keyGiven(path, "VEKlibSetRegistryDWORD: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  // The default value of a key holds only strings.
  return parseNarrow(path, PathUse::Access, p) && !p.defaultValue && writeValue(p, dwordValue(value)) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibSetRegistryBLOB(const char* path, const void* bytes, int32_t count) {
  if (!bytes) return misuse("VEKlibSetRegistryBLOB: value is NULL");
  if (!keyGiven(path, "VEKlibSetRegistryBLOB: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  if (count < 0 || !parseNarrow(path, PathUse::Access, p) || p.defaultValue) return VEK_FALSE;
  Value v;
  v.type = kTypeBinary;
  v.data.assign(static_cast<const char*>(bytes), size_t(count));
  return writeValue(p, v) ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibGetRegistryStringA(const char* path, int32_t* success) {
  if (success) *success = VEK_FALSE;
  RegistryPath p;
  std::string text;
  if (!path || !parseNarrow(path, PathUse::Access, p) ||
      !readText(p, success, text, [](const std::u16string& s) { return vek::cp::wideToAnsi(s); }))
    return nullptr;
  VEKSyncThread();
  return vek::rt::setResultA(1, text);
}

VEK_API const char16_t* VEKlibGetRegistryStringW(const char16_t* path, int32_t* success) {
  if (success) *success = VEK_FALSE;
  RegistryPath p;
  std::u16string text;
  if (!path || !parseRegistryPath(path, PathUse::Access, p) ||
      !readText(p, success, text, [](const std::u16string& s) { return s; }))
    return nullptr;
  VEKSyncThread();
  return vek::rt::setResultW(1, text);
}

VEK_API int32_t VEKlibGetRegistryBLOB(const char* path, void* buffer, uint32_t* size, uint32_t* type) {
  if (type) *type = 0;
  if (!buffer || !size) return misuse("VEKlibGetRegistryBLOB: value is NULL");
  if (!keyGiven(path, "VEKlibGetRegistryBLOB: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  Value v;
  if (!parseNarrow(path, PathUse::Access, p) || p.defaultValue || readValue(p, v) != ReadResult::Read) return VEK_FALSE;
  const std::string bytes = narrowBytes(v);
  const uint32_t capacity = *size;
  *size = uint32_t(bytes.size());
  if (type) *type = v.type;
  if (capacity < bytes.size()) return VEK_FALSE;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return VEK_TRUE;
}

VEK_API int32_t VEKlibDeleteRegistryEntryA(const char* path) {
  if (!keyGiven(path, "VEKlibSetRegistryString: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  return parseNarrow(path, PathUse::Delete, p) && deleteValue(p) ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibAddToRegistryStringA(const char* path, const char* text, int32_t* success) {
  if (success) *success = VEK_FALSE;
  VEKSyncThread();
  RegistryPath p;
  if (!path || !text || !parseNarrow(path, PathUse::Access, p)) return vek::rt::setResultA(1, "");
  // Read and write under one lock, so that two processes appending at once both get through.
  std::u16string result;
  const bool written = changeHive(p.hive, [&](HiveData& hive) {
    const Value* old = hive.hasKey(p.key) ? hive.findValue(p.key, p.value) : nullptr;
    result = (old && isStringType(old->type) ? valueText(*old) : std::u16string()) + vek::cp::ansiToWide(text);
    return hive.setValue(p.key, p.value, stringValue(result));
  });
  if (success) *success = written ? VEK_TRUE : VEK_FALSE;
  return vek::rt::setResultA(1, written ? vek::cp::wideToAnsi(result) : std::string());
}

VEK_API const char* VEKlibGetModemUserInitKeyA(const char* modem, int32_t* found) {
  if (found) *found = 0;
  VEKSyncThread();
  if (!modem || !*modem) {
    internalAssert("VEKlibGetModemUserInitKeyA: modem must be a valid non-empty string.");
    return vek::rt::setResultA(1, "");
  }
  if (!isWindows9x()) return vek::rt::setResultA(1, "");
  bool hit = false;
  const std::string key = modemUserInitKey(modem, hit);
  if (found) *found = hit ? 1 : 0;
  return vek::rt::setResultA(1, key);
}
