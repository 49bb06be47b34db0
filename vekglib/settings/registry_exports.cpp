// The registry exports: narrow paths and texts in the ANSI code page, over the registry paths.
#include "vekglib/registry.h"

#include <cstring>
#include <string>

#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "settings/registry_paths.h"
#include "settings/registry_store.h"
#include "vekglib/codepages.h"
#include "vekglib/system.h"
#include "vekglib/tls.h"

namespace {

using namespace vek::reg;
using vek::rt::internalAssert;

// Offers the registry functions to C callers: the exports check their arguments, turn the path
// into a RegistryPath and leave the work to the registry layer. Text results go into result slot 1
// of the calling thread, after syncThread has brought its slots up to date, so a caller should not
// count on an earlier text outlasting a later call. Missing arguments are in part reported through
// misuse, which raises the internal assertion and supplies the VEK_FALSE to return.
int32_t misuse(const char* text) {
  internalAssert(text);
  return VEK_FALSE;
}

// What the narrow registry functions give for a value: string types in the ANSI code page with
// their terminator, other types as stored.
std::string narrowBytes(const Value& v) { return isStringType(v.type) ? narrowText(v) + '\0' : v.data; }

// The top bit of the version word marks the Windows 9x family, as in the result of GetVersion.
bool isWindows9x() { return DetectSystemCapabilities()->version & 0x80000000u; }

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
  // A missing key and a missing value are told apart: without the key the export returns null,
  // while an existing key without the value gives an empty text and VEK_FALSE here.
  if (success) *success = r == ReadResult::Read ? VEK_TRUE : VEK_FALSE;
  if (r == ReadResult::NoKey) return false;
  // A value that is not a string still counts as read, so success is VEK_TRUE with an empty text.
  out =
      r == ReadResult::Read && (v.type == kTypeString || v.type == kTypeExpandString) ? convert(valueText(v)) : Text();
  return true;
}

}  // namespace

// A path that ends in a backslash sets the key's default value, which the DWORD and BLOB exports
// refuse.
VEK_API int32_t VEKlibSetRegistryStringA(const char* path, const char* text) {
  if (!text) return misuse("VEKlibSetRegistryString: value is NULL");
  if (!keyGiven(path, "VEKlibSetRegistryString: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  return parseNarrow(path, PathUse::Access, p) && writeValue(p, stringValue(vek::cp::ansiToWide(text))) ? VEK_TRUE
                                                                                                        : VEK_FALSE;
}

VEK_API int32_t VEKlibSetRegistryDWORD(const char* path, uint32_t value) {
  if (!keyGiven(path, "VEKlibSetRegistryDWORD: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  // The default value of a key holds only strings.
  return parseNarrow(path, PathUse::Access, p) && !p.defaultValue && writeValue(p, dwordValue(value)) ? VEK_TRUE
                                                                                                      : VEK_FALSE;
}

VEK_API int32_t VEKlibSetRegistryBLOB(const char* path, const void* bytes, int32_t count) {
  if (!bytes) return misuse("VEKlibSetRegistryBLOB: value is NULL");
  if (!keyGiven(path, "VEKlibSetRegistryBLOB: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  // A negative count must be turned away before the cast to size_t would make it huge. A count of
  // 0 is allowed and stores an empty binary value.
  if (count < 0 || !parseNarrow(path, PathUse::Access, p) || p.defaultValue) return VEK_FALSE;
  Value v;
  v.type = kTypeBinary;
  v.data.assign(static_cast<const char*>(bytes), size_t(count));
  return writeValue(p, v) ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibGetRegistryStringA(const char* path, int32_t* success) {
  // Cleared first, so that a null or malformed path also reports failure; readText then sets the
  // real outcome.
  if (success) *success = VEK_FALSE;
  RegistryPath p;
  std::string text;
  if (!path || !parseNarrow(path, PathUse::Access, p) ||
      !readText(p, success, text, [](const std::u16string& s) { return vek::cp::wideToAnsi(s); }))
    return nullptr;
  vek::rt::syncThread();
  return vek::rt::setResultA(1, text);
}

VEK_API const char16_t* VEKlibGetRegistryStringW(const char16_t* path, int32_t* success) {
  if (success) *success = VEK_FALSE;
  RegistryPath p;
  std::u16string text;
  if (!path || !parseRegistryPath(path, PathUse::Access, p) ||
      !readText(p, success, text, [](const std::u16string& s) { return s; }))
    return nullptr;
  vek::rt::syncThread();
  return vek::rt::setResultW(1, text);
}

VEK_API int32_t VEKlibGetRegistryBLOB(const char* path, void* buffer, uint32_t* size, uint32_t* type) {
  if (type) *type = 0;
  if (!buffer || !size) return misuse("VEKlibGetRegistryBLOB: value is NULL");
  if (!keyGiven(path, "VEKlibGetRegistryBLOB: key is NULL or empty")) return VEK_FALSE;
  RegistryPath p;
  Value v;
  // On this return `*size` still holds the caller's capacity; it changes only once a value has
  // been read.
  if (!parseNarrow(path, PathUse::Access, p) || p.defaultValue || readValue(p, v) != ReadResult::Read) return VEK_FALSE;
  const std::string bytes = narrowBytes(v);
  // The capacity must be saved before `*size` takes the needed length. The string "abc" needs 4
  // bytes with its terminator: a capacity of 3 gets VEK_FALSE, the size 4 and the type, with
  // nothing copied, so the caller can retry with a larger buffer.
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
  // Under Delete a trailing backslash leaves defaultValue unset, but the value name is empty just
  // as under Access, so "A\B\" after the root deletes the default value of "A\B".
  return parseNarrow(path, PathUse::Delete, p) && deleteValue(p) ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibAddToRegistryStringA(const char* path, const char* text, int32_t* success) {
  if (success) *success = VEK_FALSE;
  vek::rt::syncThread();
  RegistryPath p;
  // Failure gives an empty text here, not the null pointer of the reading exports, so `success`
  // has to tell it from an empty result.
  if (!path || !text || !parseNarrow(path, PathUse::Access, p)) return vek::rt::setResultA(1, "");
  // Read and write under one lock, so that two processes appending at once both get through.
  std::u16string result;
  const bool written = changeHive(p.hive, [&](HiveData& hive) {
    // A missing key or value, or one that is not a string, counts as empty: "ab" with "cd" added
    // becomes "abcd", while a DWORD is replaced by "cd".
    const Value* old = hive.hasKey(p.key) ? hive.findValue(p.key, p.value) : nullptr;
    result = (old && isStringType(old->type) ? valueText(*old) : std::u16string()) + vek::cp::ansiToWide(text);
    return hive.setValue(p.key, p.value, stringValue(result));
  });
  if (success) *success = written ? VEK_TRUE : VEK_FALSE;
  // `result` may already be filled when the change fails, so `written` decides what the caller
  // sees.
  return vek::rt::setResultA(1, written ? vek::cp::wideToAnsi(result) : std::string());
}

VEK_API const char* VEKlibGetModemUserInitKeyA(const char* modem, int32_t* found) {
  if (found) *found = 0;
  vek::rt::syncThread();
  if (!modem || !*modem) {
    internalAssert("VEKlibGetModemUserInitKeyA: modem must be a valid non-empty string.");
    return vek::rt::setResultA(1, "");
  }
  // Elsewhere the answer is empty before the registry is touched, and `found` stays 0.
  if (!isWindows9x()) return vek::rt::setResultA(1, "");
  bool hit = false;
  // This is more than a lookup: on a match it may also add "Q0" to the modem's stored
  // initialisation command.
  const std::string key = modemUserInitKey(modem, hit);
  if (found) *found = hit ? 1 : 0;
  return vek::rt::setResultA(1, key);
}
