// Fuzzing the reader of registry hive files: any bytes as a hive file. Whatever reads is written,
// read again and written again: the written texts must be the same, and every key written is
// found again with its subkeys.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/registry_store.h"

using vek::reg::HiveData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  HiveData hive;
  size_t badLine = 0;
  if (!hive.parse(text, &badLine)) {
    if (badLine == 0) std::abort();
    return 0;
  }
  const std::string written = hive.serialise();
  HiveData again;
  size_t againBad = 0;
  if (!again.parse(written, &againBad) || again.serialise() != written) std::abort();
  for (const std::u16string& name : again.subkeys(u"")) {
    if (!again.hasKey(name)) std::abort();
    for (const std::u16string& below : again.subkeys(name))
      if (!again.hasKey(name + u"\\" + below)) std::abort();
  }
  return 0;
}
