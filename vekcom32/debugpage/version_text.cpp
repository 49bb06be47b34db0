// The server's revision text.
#include "debugpage/version_text.h"

#include <cstdio>

#include "platform/module_file.h"
#include "vekglib/version.h"

namespace vek::server {

// Formats four version numbers as the revision text and reads them from a file's version block.
// GetVersionText fetches the numbers and leaves the formatting to versionText.
std::string versionText(int major, int minor, int third, int fourth) {
  if (third == 0) {
    third = fourth / 100;
    fourth %= 100;
  }
  // One digit is dropped, once: 10 becomes 1 and 123 becomes 12.
  if (minor > 9) minor /= 10;
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d-%d-%.2d", major, minor, third, fourth);
  return text;
}

std::string GetVersionText(const std::string& file) {
  // The address of a function in this module leads to the file that contains it.
  const std::string path = file.empty() ? platform::moduleFileOf(reinterpret_cast<const void*>(&versionText)) : file;
  std::u16string wide(path.begin(), path.end());
  IVersion* version = CreateVersionObjectFromFile(wide.c_str(), nullptr);
  // These zeros remain if no version object can be made, which gives 0.0-0-00.
  short n[4] = {0, 0, 0, 0};
  if (version) {
    version->get_Major(&n[0]);
    version->get_Minor(&n[1]);
    version->get_Build(&n[2]);
    version->get_Revision(&n[3]);
    version->Release();
  }
  // The numbers are 16-bit words of the version block.
  return versionText(uint16_t(n[0]), uint16_t(n[1]), uint16_t(n[2]), uint16_t(n[3]));
}

std::string byteText(uint8_t value) { return std::to_string(value); }

}  // namespace vek::server
