// The document collection: the open document windows in creation order, the active document and
// the run menus and buttons that follow it, the size of new document windows, the screen font of
// all grids, and the column set that lays out all their grids.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vektest/columns.h"
#include "vektest/grid.h"

namespace vek::vektest {

class frmDocument;
class Grid;

class cDocs {
 public:
  cDocs() = default;
  ~cDocs();
  cDocs(const cDocs&) = delete;
  cDocs& operator=(const cDocs&) = delete;

  cColumns Columns;

  /// Creates the window of a new document (the window program installs it; by default the
  /// collection keeps a document in memory of its own).
  std::function<frmDocument*()> CreateDocument;
  /// Unloads a document window, which removes itself with `Remove` (its unload may ask about
  /// unsaved changes); False when the unload was cancelled. By default the collection removes
  /// and destroys a document of its own.
  std::function<bool(frmDocument&)> UnloadDocument;

  /// Creates, prepares and shows a new empty document "Untitled<n>" and makes it active.
  frmDocument* Add();
  /// Puts an open document window at the end of the collection (it stays the caller's).
  void Append(frmDocument& document);
  /// The document of that key, or at that position (from 1); null when there is none.
  frmDocument* Item(const std::u16string& key) const;
  frmDocument* Item(int32_t position) const;
  int32_t Count() const { return int32_t(documents_.size()); }
  /// Takes the document of that key out of the collection; the last one hides the document menus.
  void Remove(const std::u16string& key);
  /// Unloads every document from the last to the first (each may refuse).
  void RemoveAll();
  /// Unloads one document as the window's close does.
  bool Unload(frmDocument& document);
  /// The documents in collection order.
  const std::vector<frmDocument*>& NewEnum() const { return documents_; }

  frmDocument* ActiveDocument() const { return active_; }
  void SetActiveDocument(frmDocument* document);
  void ActivateNextDocument();
  void ActivatePrevDocument();

  /// The main window's run elements for a run mode (0 stopped, 1 running, 2 break).
  void SetupRunMenusAndButtons(int32_t lngRunMode);
  /// The toolbar buttons after "New" and "Open" and the menus "&Edit" to "&Window".
  void ShowMenusAndButtons(bool blnVisible);

  /// Size of a document window in its normal state in twips; both 0: new ones open full.
  int32_t DocWindowWidth = 0;
  int32_t DocWindowHeight = 0;
  /// The screen font of all grids.
  GridFont ScreenFont{u"MS Sans Serif", 8.25f, false, false};
  /// The font dialog for the screen font (the window program installs it): False when cancelled.
  std::function<bool(GridFont&)> ChooseFont;
  /// Asks for a screen font; a chosen one goes to every open grid.
  void SelectSpreadFont();
  /// Gives every open grid the screen font.
  void ApplyScreenFont();
  /// Stops every running document's run.
  void StopAllComunications();
  /// Evaluates every line of every open document again.
  void ReEvaluateAll();
  /// The document counter: how many documents were made since start.
  int32_t DocumentCounter() const { return counter_; }

  /// The settings of the collection: its own keys, then the column set's.
  void GetSetting();
  void SaveSetting() const;

  /// Lays out the document's grid from the column set: ten columns with their titles, widths and
  /// visibility; locked columns in the normal result colours, the others black on white.
  void ColumnSetup(frmDocument& frmDoc);
  /// After the user dragged column borders of `grid`: the columns at positions first to last take
  /// the grid's widths. Other grids keep theirs until they are laid out again.
  void ColWidthChange(Grid& grid, int32_t first, int32_t last);
  /// A document window was resized: its normal size becomes the size of new ones.
  void DocumentResized(const frmDocument& document);

 private:
  void SetupSpread(frmDocument& document);
  void applyFont(Grid& grid) const;
  void activate(int32_t step);

  std::vector<frmDocument*> documents_;
  std::vector<std::unique_ptr<frmDocument>> owned_;
  frmDocument* active_ = nullptr;
  int32_t counter_ = 0;
};

/// The process's document collection.
cDocs& Docs();

}  // namespace vek::vektest
