// Test-host commands on settings files.
#include <stdexcept>

#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "testkit/host_commands.h"

using vek::settings::ProfileFile;
using vek::testkit::hostNumber;

// profilewrite <host path> <section> <key> <value>
VEK_HOST_COMMAND("profilewrite") {
  if (auto ec = ProfileFile(args.at(0)).write(args.at(1), args.at(2), args.at(3)))
    throw std::runtime_error(ec.message());
  return "";
}

// profileread <host path> <section> <key> <default>: the value as the settings reader reads it
VEK_HOST_COMMAND("profileread") {
  const vek::settings::ProfileReader reader(args.at(0).c_str());
  return reader.GetStringA(args.at(1).c_str(), args.at(2).c_str(), args.at(3).c_str());
}

// profilefill <host path> <section> <key prefix> <count>: writes count keys, one write each
VEK_HOST_COMMAND("profilefill") {
  const ProfileFile file(args.at(0));
  const unsigned long long count = hostNumber(args.at(3));
  for (unsigned long long i = 0; i < count; ++i)
    if (auto ec = file.write(args.at(1), args.at(2) + std::to_string(i), std::to_string(i)))
      throw std::runtime_error(ec.message());
  return "";
}
