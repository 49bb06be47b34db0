// Fuzzing the reading of an endpoint's datagrams: any bytes as one datagram, whole or cut by the
// socket. Only a whole datagram of this build's form becomes a message, addressed to the endpoint
// that received it and from the process the socket named, with the fields the bytes hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../platform/posix/endpoint_wire.h"

using namespace vek::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool truncated = data[0] & 1;
  WindowMessage message;
  bool isReply = false;
  const bool taken = endpoint_wire::decodeDatagram(data + 1, size - 1, truncated, 77, 4242, message, isReply);
  if (!taken) return 0;
  if (truncated || size - 1 != sizeof(endpoint_wire::Wire)) std::abort();
  endpoint_wire::Wire wire;
  std::memcpy(&wire, data + 1, sizeof wire);
  if (wire.magic != endpoint_wire::kWireMagic || message.window != 77 || message.senderPid != 4242 ||
      message.message != wire.message || message.wParam != wire.wParam || message.lParam != wire.lParam ||
      message.replyTo != wire.replyTo || message.sequence != wire.sequence ||
      isReply != (wire.kind == endpoint_wire::kReply))
    std::abort();
  return 0;
}
