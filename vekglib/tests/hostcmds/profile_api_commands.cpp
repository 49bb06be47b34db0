// Test-host commands on the profile API's settings values.
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// intpcount <file> <section> <key> <count>: sets the key to "1", "2" ... "<count>" (quoted), one
// VEKintpSetProfileString each, as fast as it can
VEK_HOST_COMMAND("intpcount") {
  const unsigned long long count = hostNumber(args.at(3));
  for (unsigned long long i = 1; i <= count; ++i) {
    const std::string value = "\"" + std::to_string(i) + "\"";
    if (VEKintpSetProfileString(args.at(0).c_str(), args.at(1).c_str(), args.at(2).c_str(), value.c_str(), 0) != -1)
      throw std::runtime_error("write " + std::to_string(i) + " failed");
  }
  return "";
}

// intpreadloop <file> <section> <key count> <milliseconds>: reads the file with
// VEKintpOpenReadProfileFile again and again for that long; each read must succeed and find the
// keys K0 .. K<n-1> of the section with numbers that never go back. The reply: the reads made.
VEK_HOST_COMMAND("intpreadloop") {
  const unsigned keys = unsigned(hostNumber(args.at(2)));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostNumber(args.at(3)));
  std::vector<unsigned long long> seen(keys, 0);
  unsigned long long reads = 0;
  while (std::chrono::steady_clock::now() < end) {
    VEKINTPHANDLE profile = nullptr;
    uint32_t status = 0;
    const int32_t ok = VEKintpOpenReadProfileFile(args.at(0).c_str(), &profile, nullptr, 0x80000000u, &status, nullptr);
    std::string fault = ok == -1 ? "" : "read " + std::to_string(reads) + " failed, status " + std::to_string(status);
    VEKINTPHANDLE section =
        fault.empty() ? VEKintpGetProfileSectionByName(profile, args.at(1).c_str(), nullptr, nullptr, 0) : nullptr;
    if (fault.empty() && !section) fault = "read " + std::to_string(reads) + " has no section";
    for (unsigned k = 0; fault.empty() && k < keys; ++k) {
      const char* value = nullptr;
      const std::string key = "K" + std::to_string(k);
      if (!VEKintpGetProfileParamByName(section, key.c_str(), &value, nullptr, nullptr, nullptr, 0) || !value) {
        fault = "read " + std::to_string(reads) + " has no " + key;
        break;
      }
      const unsigned long long v = std::stoull(value);
      if (v < seen[k]) fault = key + " went back from " + std::to_string(seen[k]) + " to " + value;
      seen[k] = v;
    }
    if (profile) VEKintpDeleteIntpHandle(&profile);
    if (!fault.empty()) throw std::runtime_error(fault);
    ++reads;
  }
  return std::to_string(reads);
}

// leavereplacement <file>: leaves a new file beside the file as a writer does just before its
// rename, named after this process; the test then kills the process
VEK_HOST_COMMAND("leavereplacement") {
  const std::string& path = args.at(0);
  const size_t slash = path.rfind('/');
  const std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                                std::to_string(vek::platform::currentProcessId()) + ".1.tmp";
  std::ofstream(temporary, std::ios::binary) << std::string(80000, 'x');
  return temporary;
}
