// The first stored seed of the library's random generator.
#include "platform/system_info.h"
#include "product/random_generator.h"
#include "settings/registry_store.h"
#include "setup_core.h"
#include "vekglib/codepages.h"

namespace vek::setup {
namespace {

constexpr char16_t kKey[] = u"Software\\Norrvik\\VEK System";
constexpr char16_t kValue[] = u"StoredRandom";

}  // namespace

bool checkAndSetStoredRandom() {
  // Decided and written under the hive's writers' lock, so that two set-ups at once write one value.
  // The hive file stands in for the key's access list: its owner writes it, every user reads it.
  return reg::changeHive(reg::Hive::LocalMachine, [](reg::HiveData& h) {
    const reg::Value* now = h.findValue(kKey, kValue);
    // A value without text (of size 0, or an empty string) counts as missing.
    if (now && !now->data.empty() && !reg::valueText(*now).empty()) return false;
    uint8_t seed[product::kStoredValueSize];
    if (!platform::randomBytes(seed, sizeof seed)) return false;
    const std::string text = product::encodeStoredValue(seed, sizeof seed);
    return h.setValue(kKey, kValue, reg::stringValue(cp::utf8ToUtf16(text)));
  });
}

}  // namespace vek::setup
