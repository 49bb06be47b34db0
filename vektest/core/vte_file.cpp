// The document file: reading and writing .Vte files through the file layer.
#include "vektest/vte_file.h"

#include <vector>

#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/bstr.h"
#include "vekglib/file_api.h"
#include "vekglib/vekfile.h"
#include "vektest/module1.h"

namespace vek::vektest {

namespace GenSub1 = toolcommon::GenSub1;

namespace {

constexpr int32_t kReadChunk = 32000;

VEKFILE handleOf(const frmDocument& document) { return reinterpret_cast<VEKFILE>(document.FileHandle); }

/// Opens the file with its lock; the handle, and whether only reading could be had.
bool openLocked(const std::u16string& name, VEKFILE& handle, bool& readOnly) {
  uint32_t flags = 0;
  handle = nullptr;
  const int32_t opened = VEKfileOpenReadLockW(name.c_str(), &handle, 0, &flags, kVteTitle);
  readOnly = flags == files::kErrReadOnlyInstead;
  if (!opened || !handle) {
    VEKfileClose(&handle);
    return false;
  }
  return true;
}

/// A cell text as it can stand in a field: TAB, CR and LF would break the line apart.
std::u16string field(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out)
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  return out;
}

}  // namespace

void CloseVteFile(frmDocument& document) {
  VEKFILE handle = handleOf(document);
  if (handle) VEKfileClose(&handle);
  document.FileHandle = 0;
}

bool ReadVteFile(frmDocument& document, const std::u16string& strFilename) {
  VEKFILE handle = nullptr;
  bool readOnly = false;
  if (!openLocked(strFilename, handle, readOnly)) return false;
  CloseVteFile(document);
  document.FileHandle = reinterpret_cast<intptr_t>(handle);
  if (readOnly) {
    document.ReadOnly = true;
    document.Caption = u"(" + document.Caption + u")";
  }
  std::u16string text;
  for (;;) {
    BSTR chunk = nullptr;
    uint32_t error = 0;
    const int32_t got = VEKfileReadStringBSTR(handle, &chunk, kReadChunk, 0, &error);
    text += bstrView(chunk);
    bstrFree(chunk);
    if (got < kReadChunk) break;
  }
  text = GenSub1::OemToChar(text);
  Grid& grid = document.vaSpread1();
  grid.SetReDraw(false);
  // The lines as SplitNextLine gives them, taken in one pass over the text.
  std::vector<std::u16string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find(u"\r\n", at);
    lines.push_back(text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    at = end == std::u16string::npos ? text.size() : end + 2;
  }
  // The grid gets its rows at once: a table grown row by row lays itself out each time.
  grid.SetMaxRows(int32_t(lines.size()));
  int32_t rows = 0;
  for (std::u16string& line : lines) {
    std::u16string fields[9];
    for (std::u16string& f : fields)
      if (!Module1::SplitNextToken(f, line, u'\t')) break;
    ++rows;
    grid.SetText(ColRunOnce, rows, NumericValue(fields[0]) != 0 ? u"*" : u"");
    grid.SetText(ColModule, rows, !fields[1].empty() && !fields[2].empty() ? fields[1] + u":" + fields[2] : fields[1]);
    grid.SetText(ColCommand, rows, fields[3]);
    grid.SetText(ColFile, rows, fields[4]);
    grid.SetText(ColVariable, rows, fields[5]);
    grid.SetText(ColValue, rows, fields[6]);
    grid.SetText(ColDescription, rows, fields[7]);
  }
  grid.SetMaxRows(rows);
  document.SetUpLines();
  grid.SetReDraw(true);
  return true;
}

bool SaveVteFile(std::u16string& strFilename, frmDocument& frmDoc,
                 const std::function<std::u16string(const std::u16string&)>& SetTitle) {
  GenSub1::showWaitPointer(true);
  const std::u16string translated = toolcommon::VEKlibDLL::TransVirtDrive(strFilename, 0);
  if (!translated.empty() && UpperCase(translated) != UpperCase(strFilename)) strFilename = translated;
  Grid& grid = frmDoc.vaSpread1();
  std::u16string text;
  for (int32_t row = 1; row <= grid.MaxRows(); ++row) {
    const std::u16string module = field(grid.Text(ColModule, row));
    std::u16string controller = module, element;
    const size_t colon = module.find(u':');
    // A text beginning or ending with ":" goes whole into field 2, so that it reads back as it is.
    if (colon != std::u16string::npos && colon > 0 && colon + 1 < module.size()) {
      controller = module.substr(0, colon);
      element = module.substr(colon + 1);
    }
    const std::u16string rest = controller + u"\t" + element + u"\t" + field(grid.Text(ColCommand, row)) + u"\t" +
                                field(grid.Text(ColFile, row)) + u"\t" + field(grid.Text(ColVariable, row)) + u"\t" +
                                field(grid.Text(ColValue, row)) + u"\t" + field(grid.Text(ColDescription, row));
    if (rest.find_first_not_of(u'\t') == std::u16string::npos)
      text += u"\r\n";
    else
      text += (grid.Text(ColRunOnce, row) == u"*" ? u"-1\t" : u"0\t") + rest + u"\r\n";
  }
  CloseVteFile(frmDoc);
  text = GenSub1::CharToOem(text);
  bool result = false;
  VEKFILE out = nullptr;
  uint32_t error = 0;
  if (VEKfileOpenWriteW(strFilename.c_str(), &out, 0, &error, kVteTitle) && out) {
    // The save counts only when the text is written and the file closed.
    const bool written = VEKfileWriteStringW(out, text.c_str(), 0, &error) != 0;
    const bool flushed = VEKfileFlush(out) != 0;
    VEKfileClose(&out);
    if (written && flushed) {
      result = true;
      frmDoc.blnChangesMade = false;
      frmDoc.FileName = strFilename;
      Module1::AddRecentFile(strFilename);
      frmDoc.Caption = SetTitle ? SetTitle(strFilename) : strFilename;
      frmDoc.ReadOnly = false;
    }
  } else {
    VEKfileClose(&out);
  }
  VEKFILE handle = nullptr;
  bool readOnly = false;
  if (openLocked(frmDoc.FileName, handle, readOnly)) {
    frmDoc.FileHandle = reinterpret_cast<intptr_t>(handle);
    frmDoc.ReadOnly = readOnly;
  }
  GenSub1::showWaitPointer(false);
  return result;
}

}  // namespace vek::vektest
