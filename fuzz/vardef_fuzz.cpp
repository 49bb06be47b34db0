// Fuzzing the declaration and head-parameter readers: any bytes as a bare Variables body or a
// bare head. What reads without error is written (with and without cells); when every name and
// value is plain text, the written declarations must read back to the same written text. The
// first byte chooses the body and the flags.
#include "quiet_reporting.h"
#include "text/undefined_marker.h"
#include "vekl_fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "interp/readers/vekl_intp.h"

using namespace vek;

namespace {

// Texts the writer puts back as they were read: no characters the reader splits or quotes at.
bool plain(const std::string& text, bool blanksAllowed) {
  for (char c : text)
    if (std::string_view(";,\"'=[]{}:/()#\r\n\t\v\f\x1a").find(c) != std::string_view::npos ||
        (c == ' ' && !blanksAllowed) || c == '\0')
      return false;
  return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.find("  ") == std::string::npos;
}

bool allPlain(CIntpHandle2D& section) {
  for (IntpPosition p = section.GetHeadPosition(); p; p = CIntpHandleGeneral::NextPosition(p)) {
    auto* object = dynamic_cast<CVEKLVarDefIntpObject*>(section.GetAt(p));
    if (!object) return false;
    const auto& a = object->Attributes();
    std::string name = a[0];
    if (object->isElement) name = name.substr(0, name.find('('));
    if (!plain(name, false)) return false;
    if (!intp::isUndefined(a[1]) && !plain(a[1], true)) return false;
    if (!intp::isUndefined(a[5]) && !plain(a[5], false)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (hasLargeArray(text)) return 0;
  uint32_t flags = 0x80000000u | 0x20000u | ((choice & 1) ? 0x100u : 0x200u);
  if (choice & 2) flags |= 0x40000;  // go on after syntax errors
  bool ok = false;
  auto file = readDataText(intp::DataFamily::Declarations, text, flags, ok);
  CIntpHandle2D* section = file->GetNext();
  if (!section) return 0;
  const std::string withCells = section->WriteToString(kIntpWriteNoBraces | kIntpWriteCells);
  const std::string once = section->WriteToString(kIntpWriteNoBraces);
  if (!ok || (choice & 1) || !allPlain(*section)) return 0;
  bool again = false;
  auto reread = readDataText(intp::DataFamily::Declarations, once, flags & ~0x40000u, again);
  CIntpHandle2D* second = reread->GetNext();
  if (!again || !second || second->WriteToString(kIntpWriteNoBraces) != once) std::abort();
  return 0;
}
