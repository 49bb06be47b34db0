// Test-host commands on the profile API's settings values.
#include <stdexcept>
#include <string>

#include "testkit/host_commands.h"
#include "vekglib/intp_api.h"

using vek::testkit::hostNumber;

// intpsetfill <file> <section> <key prefix> <count>: sets count keys, one VEKintpSetProfileString each
VEK_HOST_COMMAND("intpsetfill") {
  const unsigned long long count = hostNumber(args.at(3));
  for (unsigned long long i = 0; i < count; ++i) {
    const std::string key = args.at(2) + std::to_string(i);
    if (VEKintpSetProfileString(args.at(0).c_str(), args.at(1).c_str(), key.c_str(), std::to_string(i).c_str(),
                                VEKINTP_SET_CREATE) != -1)
      throw std::runtime_error("write of " + key + " failed");
  }
  return "";
}

// intpget <file> <section> <key> <default>
VEK_HOST_COMMAND("intpget") {
  return VEKintpGetProfileString(args.at(0).c_str(), args.at(1).c_str(), args.at(2).c_str(), args.at(3).c_str());
}
