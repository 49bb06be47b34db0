// Test-host commands of the communication client: a tool's synchronous request.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "comclient/request_queue.h"
#include "testkit/host_commands.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"

using namespace vek::testkit;

// comsynch <request hex> <flags>: "<result> <combined> <com> <mod> <length>", then the answer in hex when there is one.
VEK_HOST_HELP("comsynch",
              "comsynch needs the request bytes in hex (PLA, ELA, command, data: 010219 asks 1:2 for its "
              "identification) and the request flags (0, or 0x80000000 for no message)\n"
              "comsynch <request hex> <flags> sends the request through the communication server and waits for it.\n"
              "It answers: ok <result> <combined> <com> <mod> <length> [<answer in hex>]\n"
              "  result    -1 when the request succeeded, 0 when it failed\n"
              "  combined  the combined error ((com & 0xFF00) | mod) << 8 | (com & 0xFF), 0 when none\n"
              "  com, mod  the communication error (1 no answer, 2 no server, 3 no line, 5 port not open, ...)\n"
              "            and the controller's module error\n"
              "  length    the answer's length in bytes, then the answer bytes in hex (without the check byte)\n"
              "Example: comsynch 010219 0 -> ok -1 0 0 0 11 53494d432034332d322020 (\"SIMC 43-2  \")");
VEK_HOST_COMMAND("comsynch") {
  const std::vector<unsigned char> request = fromHex(args.at(0));
  const uint32_t flags = args.size() > 1 ? uint32_t(hostNumber(args[1])) : 0;
  // The library refuses such a request without writing its error words.
  if (request.size() < 2 || request.size() >= 128)
    throw std::runtime_error("a request holds 2 to 127 bytes (PLA, ELA, command, data); this one has " +
                             std::to_string(request.size()));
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
