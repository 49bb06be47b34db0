// The import of controller-language files into documents: the variables of a data package, the
// records of a value table, the locals of a task or the texts of a text file, each written into a
// document's grid as one read command a row, so that the document, once run, reads them all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vektest/app.h"

namespace vek::vektest {

class Grid;
class frmDocument;

namespace Import {

/// The row limit of a value table's import when the application gives none.
inline constexpr int32_t kDefaultMaxLinesToImport = 5000;

/// Shows (True) and restores (False) the busy mouse pointer; the window program installs it.
void SetBusyPointer(std::function<void(bool busy)> pointer);

/// A `.Dpe` file: its first section decides. "VPac" and "QPac" import their pages of variables
/// (nothing without a "Pages" head parameter), "Text" its texts, "BPac" the value table; a file
/// whose first section is of another kind N shows "Can't handle N files" and leaves the grid as
/// it was. Repainting is suspended meanwhile.
void ImportDataPackage(Grid& grid, const std::u16string& path, int32_t maxLinesToImport = kDefaultMaxLinesToImport);
/// The "Variables" of a data package, once a page: page 0 by their plain names, page p after it
/// as "Pages(p).name", an empty row between pages.
void ImportPagedVariables(Grid& grid, const std::u16string& path, int32_t pages);
/// The records of a value table, two rows per record of two columns: "Records(n).column" or
/// "name.column", the value ("*" the column's default), the comment on the first column's row.
/// Records the file leaves out get rows without values; at most `maxLinesToImport` rows. Without
/// a "Ruler" or a "Values" section nothing is imported.
void ImportValueTable(Grid& grid, const std::u16string& path, int32_t maxLinesToImport = kDefaultMaxLinesToImport);
/// The "Local" variables of a `.Tse` task: "RLL", "RXL", "RIL", "RRL" by their type, an empty
/// command for a text. Repainting is suspended meanwhile.
void ImportTaskLocals(Grid& grid, const std::u16string& path);
/// The "Strings" of a `.Txe` file or a Text data package, one "RV" a text.
void ImportTexts(Grid& grid, const std::u16string& path);

/// The application's import of a file it opens into the new document, by its kind (`.Dpe` a data
/// package, `.Tse` a task's locals, `.Txe` texts), value tables up to `MaxLinesToImport` rows.
/// True: a file that cannot be imported leaves the document as it was created, and it stays.
bool ImportFile(ImportKind kind, frmDocument& document, const std::u16string& path);

}  // namespace Import

}  // namespace vek::vektest
