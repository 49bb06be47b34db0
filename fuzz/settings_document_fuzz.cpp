// Fuzzing the settings model's documents with any bytes as a settings file: an unchanged document
// gives back its text byte for byte; a value set in a section (of the input's own sections, or a
// new one) is refused only when a file cannot hold it, and is read back the same by the document;
// of a file that the server's reader reads whole, the written file is read whole again, by the
// document and by the server's reader alike.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "comsettings/profile_document.h"

using namespace vek::comsettings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 2) return 0;
  // The first byte chooses the section changed, the second splits the rest into file and value.
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t split = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);
  const std::string text = bytes.substr(split);
  const std::string value = bytes.substr(0, split);

  ProfileDocument d = ProfileDocument::parse(text);
  if (d.text() != text) std::abort();
  size_t section = 0;
  if (d.sectionCount() == 0 || data[0] == 0xFF) {
    if (d.addSection("Device", section)) std::abort();
  } else {
    section = data[0] % d.sectionCount();
  }
  const std::string before = d.text();
  if (d.set(section, "FuzzKey", value)) {
    // Refused: the value cannot be held, and nothing changed.
    if (value.find_first_of(std::string("\r\n\0\x1a", 4)) == std::string::npos) std::abort();
    if (d.text() != before) std::abort();
    return 0;
  }
  if (d.value(section, "fuzzkey") != value) std::abort();
  // Of a text that the server's reader reads whole, the written text is read whole too, by the
  // document and by the server's reader alike, with the value set.
  std::vector<SettingsSection> sections;
  if (!readSettingsText(before, sections)) return 0;
  const std::string written = d.text();
  const ProfileDocument again = ProfileDocument::parse(written);
  if (again.text() != written || again.sectionCount() != d.sectionCount()) std::abort();
  if (again.value(section, "FuzzKey") != value) std::abort();
  if (!readSettingsText(written, sections) || sections.size() != d.sectionCount()) std::abort();
  if (sections[section].keys("FuzzKey", "\x01") != value) std::abort();
  return 0;
}
