// Test-host commands on the profile API's settings values.
#include <stdexcept>
#include <string>

#include "platform/process.h"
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

// intpwritelimited <file-size limit> <target> <value length>: writes a profile with one value of
// that length to the target while files may grow to the limit at most; the write's result
VEK_HOST_COMMAND("intpwritelimited") {
  VEKINTPHANDLE profile = VEKintpNewProfileIntpHandle("p", 0, 0, nullptr);
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle("Big", nullptr, 0, 0, nullptr);
  const std::string value(size_t(hostNumber(args.at(2))), 'v');
  VEKintpInsertIntpObjectLast(section, VEKintpNewProfileParam("Value", value.c_str(), VEKintpGetUndefinedAttr()));
  VEKintpInsertIntpHandleLast(profile, section);
  if (auto ec = vek::platform::limitFileSize(hostNumber(args.at(0)))) throw std::runtime_error(ec.message());
  uint32_t status = 0;
  const int32_t written = VEKintpWriteToFile(profile, args.at(1).c_str(), 0x80000000u, &status, nullptr);
  VEKintpDeleteIntpHandle(&profile);
  return std::to_string(written) + " " + std::to_string(status);
}
