// Test-host commands of the communication client: a tool's synchronous request.
#include <cstdint>
#include <string>
#include <vector>

#include "comclient/request_queue.h"
#include "testkit/host_commands.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"

using namespace vek::testkit;

// comsynch <request hex> <flags>: "<result> <combined> <com> <mod> <length>", then the answer in hex when there is one.
VEK_HOST_COMMAND("comsynch") {
  const std::vector<unsigned char> request = fromHex(args.at(0));
  const uint32_t flags = args.size() > 1 ? uint32_t(hostNumber(args[1])) : 0;
  uint8_t answer[128] = {};
  uint16_t length = sizeof answer, com = 0, mod = 0;
  int32_t combined = 0;
  const int32_t r =
      VEKcomSynch(request.data(), int32_t(request.size()), 0, answer, &length, &com, &mod, flags, &combined, "");
  return std::to_string(r) + " " + std::to_string(combined) + " " + std::to_string(com) + " " + std::to_string(mod) +
         " " + std::to_string(length) + (r && length ? " " + toHex(answer, length) : std::string());
}

// comisinstalled: "<result> <word>".
VEK_HOST_COMMAND("comisinstalled") {
  (void)args;
  int32_t word = 7;
  const int32_t r = VEKcomIsInstalled(0, &word);
  return std::to_string(r) + " " + std::to_string(word);
}

// comserver: "<pid> <existence count>" of the server the machine records as running.
VEK_HOST_COMMAND("comserver") {
  (void)args;
  return std::to_string(vek::com::recordedServer().pid) + " " + std::to_string(VEKcom32_GetExistenceCount());
}
