// Finding text in the cells of the document grids: the search settings that the find dialog and
// "Find Next" share for the whole run of the program, and one search step over the documents.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vek::vektest {

class cDocs;
class frmDocument;

/// Where the next search step begins (positions from 1, 0 not set yet).
struct SearchPosition {
  int32_t Column = 0;  ///< grid position
  int32_t Row = 0;
  int32_t Document = 0;      ///< position in the document collection
  int32_t LastDocument = 0;  ///< position of the last document to search
};

/// The search settings: they live from program start to its end and are not saved.
struct SearchSettings {
  std::u16string FindWhat;
  std::u16string ReplaceWith;
  /// "Match &Case": ticked, the search respects letter case.
  bool MatchCase = false;
  bool SearchAllDocuments = false;
  /// A search run has fixed its range of documents.
  bool SearchInProgress = false;
  SearchPosition Position;
};

namespace SearchReplace {

/// The process's search settings.
SearchSettings& Settings();

/// Shows the find dialog without making it modal and puts the focus into its search text box
/// (the window program installs it).
void SetShowFindDialog(std::function<void()> show);

/// One search step from the search position over `docs` (`active` the active document): the
/// visible columns in grid order, all rows of one before the next, in the active document or in
/// all documents. The first match is selected in its cell in edit mode and the position moves to
/// the next row; none shows "Can not find the word '...'." and starts the next step from the
/// beginning. Nothing without documents; with an empty search text the find dialog opens.
void FindNext(cDocs& docs, frmDocument* active);

/// The documents that the step without arguments searches in place of the program's collection:
/// a collection and a way to its active document (null: the program's own again).
void SetDocuments(cDocs* docs, std::function<frmDocument*()> active);
/// One search step over the installed documents, as "Find &Next" does.
void FindNext();

}  // namespace SearchReplace

}  // namespace vek::vektest
