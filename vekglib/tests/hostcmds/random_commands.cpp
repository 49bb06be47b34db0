// Test-host commands on the random generator and the stored random value.
#include <string>

#include "settings/registry_paths.h"
#include "testkit/host_commands.h"
#include "vekglib/codepages.h"
#include "vekglib/random.h"
#include "vekglib/registry.h"

// randomtext <count>: a human-writeable text
VEK_HOST_COMMAND("randomtext") {
  return std::string("[") + VEKlibGetRandomHumanWriteableString(uint32_t(std::stoul(args.at(0)))) + "]";
}

// storedrandom: the stored value's text, "[]" when there is none
VEK_HOST_COMMAND("storedrandom") {
  std::u16string text;
  vek::reg::readString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\VEK System\\StoredRandom", text);
  return "[" + vek::cp::utf16ToUtf8(text) + "]";
}
