// Fuzzing the BPac table reader: any bytes as a bare Values body (ruler and rows), with or
// without the symbol column. A table that reads without error is written; when its names and
// values are plain words, the written table must read back to the same rows.
#include "quiet_reporting.h"
#include "text/undefined_marker.h"
#include "vekl_fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interp/readers/vekl_intp.h"

using namespace vek;

namespace {

CBPacBodyIntpHandle* bodyOf(CIntpHandle3D& file) {
  for (IntpPosition p = file.GetHeadPosition(); p; p = CIntpHandleGeneral::NextPosition(p))
    if (auto* body = dynamic_cast<CBPacBodyIntpHandle*>(file.GetAt(p))) return body;
  return nullptr;
}

std::vector<std::vector<std::string>> rowsOf(CBPacBodyIntpHandle& body) {
  std::vector<std::vector<std::string>> rows;
  for (IntpPosition p = body.GetHeadPosition(); p; p = CIntpHandleGeneral::NextPosition(p)) {
    auto* row = static_cast<CIntpObjectHandleA*>(body.GetAt(p));
    rows.push_back(row->Attributes());
  }
  return rows;
}

// Words that read back as they were written: no characters of another class, no line ends.
bool plainWord(const std::string& text, bool blanks) {
  if (intp::isUndefined(std::string_view(text))) return true;
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string::npos) return false;
  for (char c : text)
    if (std::string_view("{}[]():=/,#;\"'\r\n\t\v\f\x1a").find(c) != std::string_view::npos || (c == ' ' && !blanks) ||
        c == '\0')
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool symbols = choice & 1;
  uint32_t flags = 0x80000000u | 0x20000u | 0x1800u | (symbols ? 0x2000u : 0);
  if (choice & 2) flags |= 0x40000;  // go on after syntax errors
  bool ok = false;
  auto file = readDataText(intp::DataFamily::BPac, text, flags, ok);
  CBPacBodyIntpHandle* body = bodyOf(*file);
  if (!body) return 0;
  const uint32_t writeFlags = kIntpWriteNoBraces | (symbols ? kIntpWriteSymbols : 0);
  const std::string written = body->WriteToString(writeFlags) + "}\r\n";
  const auto rows = rowsOf(*body);
  if (!ok || rows.size() < 2) return 0;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t i = 0; i < rows[r].size(); ++i) {
      const bool comment = i + 1 == rows[r].size();
      // Comments keep what they hold; row numbers must be short enough for their area.
      if (!comment && !plainWord(rows[r][i], r >= 2 && i > 0)) return 0;
      // A name or type that is the undefined marker itself is written as nothing.
      if (!comment && r < 2 && intp::isUndefined(std::string_view(rows[r][i]))) return 0;
      if (r >= 2 && i == 0 && (rows[r][i].size() > 6 || intp::isUndefined(std::string_view(rows[r][i])))) return 0;
      if (comment && !intp::isUndefined(std::string_view(rows[r][i])) &&
          (rows[r][i].find_first_of("\r\n\x1a") != std::string::npos || rows[r][i].front() == ' '))
        return 0;
    }
  bool again = false;
  auto reread = readDataText(intp::DataFamily::BPac, written, flags & ~0x40000u, again);
  CBPacBodyIntpHandle* second = bodyOf(*reread);
  if (!again || !second || rowsOf(*second) != rows) std::abort();
  return 0;
}
