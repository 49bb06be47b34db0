// What the port names of the settings ("COM3") stand for on this machine: the serial map.
#pragma once

#include <string>
#include <string_view>

namespace vek::paths {

/// The registry key whose string values, named "COM<n>", give the devices of ports.
inline constexpr char16_t kSerialPortsKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\SerialPorts\\";

/// The device (UTF-8 host path) of a port name of the settings ("COM3", "\\.\COM3", "com3:"):
/// the entry of `VEK_SERIAL_MAP`, else the machine's serial-port value of that name, else
/// "/dev/ttyS<n-1>"; a device path stays as it is; "" for a name that is no port.
std::string serialPortDevice(std::string_view portName);

}  // namespace vek::paths
