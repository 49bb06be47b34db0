// Port names of the settings ("COM3") and the machine's own serial ports.
#include <algorithm>
#include <cctype>

#include "platform/filesystem.h"
#include "platform/serial_port.h"
#include "platform/system_info.h"
#include "platform/whole_file.h"

namespace vek::platform {
namespace {

// Translates between COM numbers and Linux serial devices. nativeSerialPortNumbers scans the tty
// class folder and lists the ports found there, and serialDeviceForPort turns a configured name
// into a device path. That lookup takes the first answer from an absolute path, the VEK_SERIAL_MAP
// variable, the caller's registry lookup and finally the ttyS numbering. Both directions use the
// same offset: COM n is ttyS n-1.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper((unsigned char)text[i]) != std::toupper((unsigned char)prefix[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace((unsigned char)text.front())) text.remove_prefix(1);
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.remove_suffix(1);
  return text;
}

// The number n of "COM<n>", "\\.\COM<n>" or "COM<n>:"; 0 when the text is no such name.
uint32_t comNumber(std::string_view name) {
  name = trimmed(name);
  if (startsWithNoCase(name, "\\\\.\\") || startsWithNoCase(name, "//./")) name.remove_prefix(4);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  // One to three digits must follow "COM", which also keeps n below 1000.
  if (!startsWithNoCase(name, "COM") || name.size() == 3 || name.size() > 6) return 0;
  uint32_t n = 0;
  for (char c : name.substr(3)) {
    if (!std::isdigit((unsigned char)c)) return 0;
    // For "COM12", n goes from 1 to 12.
    n = n * 10 + uint32_t(c - '0');
  }
  return n;
}

}  // namespace

std::error_code nativeSerialPortNumbers(std::vector<uint32_t>& numbers, const std::string& ttyClassFolder) {
  std::vector<std::string> names;
  numbers.clear();
  if (auto ec = listDirectory(ttyClassFolder, names)) return ec;
  for (const std::string& name : names) {
    // At least one digit must follow "ttyS", so stoul below has something to parse.
    if (name.size() < 5 || name.compare(0, 4, "ttyS") != 0 ||
        !std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit((unsigned char)c); }))
      continue;
    const std::string folder = ttyClassFolder + "/" + name;
    // Every possible 8250 slot has an entry; a port of unknown type (0) has no UART behind it.
    std::string type;
    if (!pathExists(folder + "/device") || readWholeFile(folder + "/type", type)) continue;
    if (std::string(trimmed(type)) == "0") continue;
    // ttyS0 is reported as 1.
    numbers.push_back(uint32_t(std::stoul(name.substr(4))) + 1);
  }
  // Sorted by number, as in text order ttyS10 would come before ttyS2.
  std::sort(numbers.begin(), numbers.end());
  return {};
}

std::string serialDeviceForPort(std::string_view portName, const SerialRegistryLookup& registryLookup) {
  const std::string_view name = trimmed(portName);
  if (!name.empty() && name.front() == '/') return std::string(name);
  const uint32_t n = comNumber(name);
  // "COM0" ends here too, so n - 1 below cannot wrap around.
  if (n == 0) return {};
  const std::string canonical = "COM" + std::to_string(n);
  const std::string map = environmentVariable("VEK_SERIAL_MAP");
  // Entries look like "COM3=/dev/ttyUSB0;COM4=/dev/ttyUSB1". Comparing parsed numbers lets "com3:"
  // match COM3 as well.
  for (size_t at = 0; at <= map.size();) {
    size_t end = map.find(';', at);
    if (end == std::string::npos) end = map.size();
    const std::string_view entry = std::string_view(map).substr(at, end - at);
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos && comNumber(entry.substr(0, equals)) == n) {
      const std::string_view device = trimmed(entry.substr(equals + 1));
      // An entry with an empty device is passed over, and the search goes on.
      if (!device.empty()) return std::string(device);
    }
    at = end + 1;
  }
  if (registryLookup) {
    const std::string device(trimmed(registryLookup(canonical)));
    if (!device.empty()) return device;
  }
  // COM3 becomes /dev/ttyS2, without a check that the device exists.
  return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace vek::platform
