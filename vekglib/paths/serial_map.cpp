// The serial map: port names to devices through the environment and the machine's registry.
#include "paths/serial_map.h"

#include "platform/serial_port.h"
#include "settings/registry_paths.h"
#include "vekglib/codepages.h"
#include "vekglib/registry.h"

namespace vek::paths {

std::string serialPortDevice(std::string_view portName) {
  return platform::serialDeviceForPort(portName, [](const std::string& comName) {
    std::u16string device;
    if (!reg::readString(std::u16string(kSerialPortsKey) + cp::utf8ToUtf16(comName), device)) return std::string();
    return cp::utf16ToUtf8(device);
  });
}

}  // namespace vek::paths
