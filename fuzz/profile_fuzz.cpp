// Fuzzing the profile reader: any bytes as a profile text (8-bit or UTF-16) or as a file opened by
// its beginning. Whatever reads without error is written, read again and written again: the two
// written texts must be the same. The first byte of the input chooses the source and the flags.
#include "fuzz_file.h"
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "interp/profiles/profile_intp.h"
#include "platform/process.h"

using namespace vek;

namespace {

const std::string& filePath() {
  static const std::string path = fuzzFilePath("profile_fuzz", ".ini");
  return path;
}

void checkStable(CProfileIntpHandle& profile) {
  const std::string written = profile.WriteToString(0);
  CProfileIntpHandle* again = nullptr;
  QuietSink sink;
  uint32_t status = 0;
  const bool ok = intp::readProfileString(written.c_str(), &again, nullptr, 0, &status, nullptr, &sink);
  std::unique_ptr<CProfileIntpHandle> owned(again);
  if (!ok || !again || again->WriteToString(0) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  uint32_t flags = 0x80000000u;
  if (choice & 4) flags |= 0x40000;    // go on after syntax errors
  if (choice & 8) flags |= 0x400000;   // wide parameter objects
  if (choice & 16) flags |= 0x800000;  // tabs expanded (files)
  CIntpSectionList sections;
  sections.Add("Main");
  const CIntpSectionList* list = (choice & 32) ? &sections : nullptr;
  QuietSink sink;
  uint32_t status = 0;
  CProfileIntpHandle* profile = nullptr;
  bool ok = false;
  switch (choice & 3) {
    case 0: ok = intp::readProfileString(bytes.c_str(), &profile, list, flags, &status, nullptr, &sink); break;
    case 1: {
      std::u16string text;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
      ok = intp::readProfileStringW(text.c_str(), &profile, list, flags, &status, nullptr, &sink);
      break;
    }
    default: {
      writeFuzzFile(filePath(), bytes);
      ok = intp::readProfileFile(filePath().c_str(), &profile, list, flags, &status, nullptr, &sink);
      break;
    }
  }
  std::unique_ptr<CProfileIntpHandle> owned(profile);
  if (ok && !(status & 0x8000) && profile) checkStable(*profile);
  return 0;
}
