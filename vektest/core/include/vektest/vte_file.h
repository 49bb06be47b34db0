// The document file (.Vte): one OEM text line per grid row, eight TAB-separated fields, read into
// and written from a document, the file kept open with its lock while the document is open.
#pragma once

#include <functional>
#include <string>

#include "vektest/document.h"

namespace vek::vektest {

/// The program's title, under which the file layer names the file in its messages.
inline constexpr const char16_t* kVteTitle = u"VEKtest";

/// Reads `strFilename` into `document` (the active document): False when it cannot be opened,
/// the document then unchanged. A file that could be had only for reading makes the document
/// read-only with its caption in parentheses.
bool ReadVteFile(frmDocument& document, const std::u16string& strFilename);
/// Writes the grid of `frmDoc` to `strFilename` (which receives the name translated through the
/// virtual drives) and takes the file's lock again. `SetTitle` gives the caption of a name.
bool SaveVteFile(std::u16string& strFilename, frmDocument& frmDoc,
                 const std::function<std::u16string(const std::u16string&)>& SetTitle);
/// Releases the document's file and its lock.
void CloseVteFile(frmDocument& document);

}  // namespace vek::vektest
