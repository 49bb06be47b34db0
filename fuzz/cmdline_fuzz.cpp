// Fuzzing the command-line reader: any text read into entries; the entries it read are written
// and read again and must come back the same.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interp/cmdline/cmdline_intp.h"
#include "text/undefined_marker.h"

using namespace vek;

namespace {

// The entries that have a name or a value (an entry with neither is not written).
std::vector<std::pair<std::string, std::string>> entriesOf(CCmdLineIntpHandle& handle) {
  std::vector<std::pair<std::string, std::string>> out;
  handle.Reset(0);
  while (IIntpObjectHandle* entry = handle.GetNext()) {
    std::string name = entry->PeekAttribute(0), value = entry->PeekAttribute(1);
    if (name == intp::undefinedAttr() && value == intp::undefinedAttr()) continue;
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  const std::string text(reinterpret_cast<const char*>(data), size);
  QuietSink sink;
  uint32_t status = 0;
  CCmdLineIntpHandle* handle = nullptr;
  const bool ok = intp::readCommandLine(text.c_str(), &handle, 0, &status, nullptr, &sink);
  std::unique_ptr<CCmdLineIntpHandle> owned(handle);
  if (!handle) std::abort();
  if (!ok) return 0;
  handle->Reset(0);
  const std::string written = handle->WriteToString(0);
  CCmdLineIntpHandle* again = nullptr;
  const bool okAgain = intp::readCommandLine(written.c_str(), &again, 0, &status, nullptr, &sink);
  std::unique_ptr<CCmdLineIntpHandle> ownedAgain(again);
  if (!okAgain || entriesOf(*handle) != entriesOf(*again)) std::abort();
  return 0;
}
