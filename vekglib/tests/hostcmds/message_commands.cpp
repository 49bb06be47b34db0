// Test-host commands on the message system.
#include <string>

#include "msgsystem/message_buffers.h"
#include "msgsystem/msg_system.h"
#include "testkit/host_commands.h"
#include "vekglib/messages.h"

using vek::testkit::hostNumber;

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

// regclient <title>: registers the process client; "<result> <offset>"
VEK_HOST_COMMAND("regclient") {
  uint32_t client = 0;
  const int32_t result = VEKmsgRegClient(joined(args).c_str(), 0, &client, 0, 0);
  return std::to_string(result) + " " + std::to_string(client);
}

// subclient <title>: a sub client; its offset
VEK_HOST_COMMAND("subclient") { return std::to_string(VEKmsgRegSubClient(joined(args).c_str(), 0, 0)); }

// unregclient: the result of VEKmsgUnregClient
VEK_HOST_COMMAND("unregclient") { return std::to_string(VEKmsgUnregClient()); }

// clients: clients of all processes
VEK_HOST_COMMAND("clients") { return std::to_string(VEKmsgGetNoOfClients()); }

// assertnoui <text>: an assertion of an unattended process, which ends it
VEK_HOST_COMMAND("assertnoui") {
  VEKmsgSetNoUIAbortOnVEKMSGASSERT(1);
  VEKmsgAssert(joined(args).c_str(), 0);
  return "went on";
}

// addref <offset>, release <offset>, refcount <offset>: references of a client or message thread
VEK_HOST_COMMAND("addref") {
  const uint32_t offset = uint32_t(hostNumber(args.at(0)));
  vek::msgsystem::addRefShared(offset);
  return std::to_string(vek::msgsystem::sharedRefCount(offset));
}

VEK_HOST_COMMAND("release") { return std::to_string(vek::msgsystem::releaseShared(uint32_t(hostNumber(args.at(0))))); }

VEK_HOST_COMMAND("refcount") {
  return std::to_string(vek::msgsystem::sharedRefCount(uint32_t(hostNumber(args.at(0)))));
}

// "bufferput <attributes> <text>": puts a message routed to a buffer without a box.
VEK_HOST_COMMAND("bufferput") {
  const uint32_t attributes = uint32_t(hostNumber(args.at(0)));
  for (int b = 1; b <= 15; ++b) vek::msgsystem::msgbuf::setForceInteractivity(b, false);
  std::string text;
  for (size_t i = 1; i < args.size(); ++i) text += (i > 1 ? " " : "") + args[i];
  return std::to_string(VEKmsgPut(text.c_str(), attributes | MsgAttrRoute));
}
