// Test-host commands that hold and let go of serial ports.
#include <map>
#include <string>

#include "platform/file.h"
#include "platform/serial_port.h"
#include "testkit/host_commands.h"

namespace {

std::map<std::string, vek::platform::SerialPort>& heldPorts() {
  static std::map<std::string, vek::platform::SerialPort> ports;
  return ports;
}

}  // namespace

// serial-open <device>: "open", "sharing" or "missing", else the error's text.
VEK_HOST_COMMAND("serial-open") {
  if (args.size() != 1) throw std::runtime_error("serial-open <device>");
  vek::platform::SerialPort port;
  const std::error_code ec = vek::platform::SerialPort::open(args[0], port);
  if (!ec) {
    heldPorts()[args[0]] = std::move(port);
    return "open";
  }
  if (vek::platform::isSharingViolation(ec)) return "sharing";
  if (vek::platform::isMissingDevice(ec)) return "missing";
  return ec.message();
}

VEK_HOST_COMMAND("serial-close") {
  if (args.size() != 1) throw std::runtime_error("serial-close <device>");
  heldPorts().erase(args[0]);
  return "";
}
