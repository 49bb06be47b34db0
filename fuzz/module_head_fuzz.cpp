// Fuzzing the head of a module folder's "Exists.Mod": any bytes as the item, the two numbers and
// the name. It answers true or false and never throws; a head that reads gives two decimal
// numbers, and reads again to the same from its own written form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quiet_reporting.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"

using namespace vek::toolcommon;

namespace {

bool decimal(const std::u16string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!((text[i] >= u'0' && text[i] <= u'9') || (i == 0 && text[i] == u'-' && text.size() > 1))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string pla, ela, name, problem;
  if (!GenSub1::ReadModuleHead(bytes, pla, ela, name, problem)) {
    if (problem.empty()) std::abort();
    return 0;
  }
  if (!decimal(pla) || !decimal(ela) || !problem.empty()) std::abort();
  // The numbers written back as a head read again the same.
  std::u16string pla2, ela2, name2;
  if (!GenSub1::ReadModuleHead("x\r\n" + toAnsi(pla) + " " + toAnsi(ela) + "\r\nn\r\n", pla2, ela2, name2, problem) ||
      pla2 != pla || ela2 != ela || name2 != u"n")
    std::abort();
  return 0;
}
