// Test-host commands on the registry store. Paths and texts are single words.
#include <stdexcept>

#include "settings/registry_paths.h"
#include "settings/registry_store.h"
#include "testkit/host_commands.h"
#include "vekglib/registry.h"

using vek::testkit::hostNumber;

// regset <path> <text>
VEK_HOST_COMMAND("regset") {
  if (VEKlibSetRegistryStringA(args.at(0).c_str(), args.at(1).c_str()) != -1) throw std::runtime_error("not written");
  return "";
}

// regget <path>: "<success> <text>", or "null" when the key cannot be opened.
VEK_HOST_COMMAND("regget") {
  int32_t success = 0;
  const char* text = VEKlibGetRegistryStringA(args.at(0).c_str(), &success);
  return text ? std::to_string(success) + " " + text : "null";
}

// regmany <key path> <name stem> <count>: writes values <stem>0 .. <stem>N-1, each its number.
VEK_HOST_COMMAND("regmany") {
  const unsigned count = unsigned(hostNumber(args.at(2)));
  for (unsigned i = 0; i < count; ++i) {
    const std::string path = args.at(0) + "\\" + args.at(1) + std::to_string(i);
    if (VEKlibSetRegistryStringA(path.c_str(), std::to_string(i).c_str()) != -1)
      throw std::runtime_error("not written: " + path);
  }
  return std::to_string(count);
}

// regappend <path> <text> <count>: appends the text that many times.
VEK_HOST_COMMAND("regappend") {
  const unsigned count = unsigned(hostNumber(args.at(2)));
  for (unsigned i = 0; i < count; ++i) {
    int32_t success = 0;
    VEKlibAddToRegistryStringA(args.at(0).c_str(), args.at(1).c_str(), &success);
    if (success != -1) throw std::runtime_error("not appended");
  }
  return "";
}

// hivefile <machine|user|classes>: where that hive's file is.
VEK_HOST_COMMAND("hivefile") {
  using vek::reg::Hive;
  const std::string& which = args.at(0);
  return vek::reg::hiveFile(which == "user"      ? Hive::CurrentUser
                            : which == "classes" ? Hive::Classes
                                                 : Hive::LocalMachine);
}
