// The document collection: documents, the active one and the run menus, document window sizes,
// the screen font, and the layout of the grids by the column set.
#include "vektest/docs.h"

#include <algorithm>
#include <cmath>

#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/grid.h"
#include "vektest/module1.h"
#include "vektest/run.h"

namespace vek::vektest {

namespace {

// Manages the open documents: it creates and removes them, tracks the active one, and keeps menus,
// window size, font and column layout in step with it. documents_ lists the documents in use,
// while owned_ holds only those created here and not by the CreateDocument hook. Add lays out the
// grid and attaches a run before the document is shown, and Unload ends the run before the
// document goes. SetActiveDocument brings the run menus and the status text into line with the
// chosen document.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
constexpr int32_t kNewRows = 20;
constexpr const char* kSection = "VEKtest";
constexpr const char* kFontSection = "ScreenFont";

std::string iniFile() { return toolcommon::toAnsi(kVEKtestIni); }

void write(const char* section, const char* key, const std::u16string& value) {
  VEKintpSetProfileString(iniFile().c_str(), section, key, toolcommon::toAnsi(value).c_str(), VEKINTP_SET_NO_TEST);
}

/// A size in points as the settings keep it: "8.25", "9".
std::u16string sizeText(float size) {
  // Rounds to hundredths first, then strips the zeros to_string adds: 8.25 goes from "8.250000" to
  // "8.25", and 9 from "9.000000" to "9".
  std::string text = std::to_string(std::round(double(size) * 100) / 100);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return toolcommon::fromAnsi(text);
}

bool isVteFile(const std::u16string& name) {
  std::u16string extension;
  return toolcommon::VEKlibDLL::GetExtension(name, extension) && UpperCase(extension) == u".VTE";
}

}  // namespace

cDocs& Docs() {
  static cDocs docs;
  return docs;
}

cDocs::~cDocs() {
  // Runs end before their documents go.
  for (auto& d : owned_) d->SetRun(nullptr);
}

frmDocument* cDocs::Add() {
  frmDocument* document = nullptr;
  // A document from the hook is not put into owned_, so its lifetime is the hook's affair.
  if (CreateDocument) {
    document = CreateDocument();
  } else {
    owned_.push_back(std::make_unique<frmDocument>());
    document = owned_.back().get();
  }
  if (!document) return nullptr;
  // Marks the document as loading until it has been shown, so that events raised during the set-up
  // can be told from the user's own.
  document->FormIsLoading = true;
  // Tested before the new document is listed, so the menus appear with the first one.
  if (documents_.empty()) ShowMenusAndButtons(true);
  SetupRunMenusAndButtons(0);
  // Goes up with each Add and is not lowered by Remove, so a removed document's key is not given
  // out again. The first document gets key "1" and the caption "Untitled1".
  ++counter_;
  document->Key = Utf16(std::to_string(counter_));
  active_ = document;
  documents_.push_back(document);
  Form1::instance().SetDocumentFinder([this](const std::u16string& key) { return Item(key); });
  // Two zeros stand for window state 2, as DocumentResized records it; any other pair is used as
  // the size of a normal window.
  if (DocWindowHeight != 0 || DocWindowWidth != 0) {
    document->WindowState = 0;
    document->Width = DocWindowWidth;
    document->Height = DocWindowHeight;
  } else {
    document->WindowState = 2;
  }
  document->Caption = u"Untitled" + document->Key;
  document->FileName = document->Caption;
  SetupSpread(*document);
  // A document that already brought its own run keeps it.
  if (!document->Runner) document->SetRun(std::make_unique<cRun>(*document));
  document->Show();
  document->FormIsLoading = false;
  return document;
}

void cDocs::SetupSpread(frmDocument& document) {
  Grid& grid = document.vaSpread1();
  grid.SetReDraw(false);
  grid.SetMaxRows(kNewRows);
  // ColumnSetup puts redrawing back as it found it, which is off here, so the grid is drawn only
  // once the whole set-up is done.
  ColumnSetup(document);
  applyFont(grid);
  grid.SetRow(1);
  grid.SetCol(1);
  grid.SetActiveCell();
  grid.SetReDraw(true);
  document.Lines().Clear();
  // Gives the document as many lines as the grid has rows.
  document.Lines().Add(grid.MaxRows());
}

void cDocs::Append(frmDocument& document) { documents_.push_back(&document); }

frmDocument* cDocs::Item(const std::u16string& key) const {
  for (frmDocument* d : documents_)
    if (d->Key == key) return d;
  return nullptr;
}

frmDocument* cDocs::Item(int32_t position) const {
  // Positions count from 1, unlike the vector.
  if (position < 1 || position > Count()) return nullptr;
  return documents_[size_t(position - 1)];
}

void cDocs::Remove(const std::u16string& key) {
  // Fetched before the erase, because the pointer is needed afterwards to tell whether the active
  // document was the one removed.
  frmDocument* removed = Item(key);
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(), [&](frmDocument* d) { return d->Key == key; }),
                   documents_.end());
  // While the application closes, menus and activation are left alone.
  if (blnAppClosing) return;
  if (documents_.empty()) {
    ShowMenusAndButtons(false);
    active_ = nullptr;
  }
  // A removed window is never left as the active one (the window system activates another).
  if (removed == active_) active_ = nullptr;
  ActivateNextDocument();
}

bool cDocs::Unload(frmDocument& document) {
  if (UnloadDocument) return UnloadDocument(document);
  // A copy, since the key is needed while the document is being taken apart. Run, list entry and
  // object go in that order, so nothing listed points to a freed document. After a return from
  // here, the caller's reference to an owned document is no longer valid.
  const std::u16string key = document.Key;
  document.SetRun(nullptr);
  Remove(key);
  owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                              [&](const std::unique_ptr<frmDocument>& d) { return d.get() == &document; }),
               owned_.end());
  return true;
}

void cDocs::RemoveAll() {
  // Walks backwards because Unload shrinks the list, and tests the index again in case more than
  // one document went. A hook may also keep a document, so the list is checked for being empty
  // afterwards.
  for (size_t i = documents_.size(); i-- > 0;)
    if (i < documents_.size()) Unload(*documents_[i]);
  if (documents_.empty()) {
    ShowMenusAndButtons(false);
    active_ = nullptr;
  }
}

void cDocs::SetActiveDocument(frmDocument* document) {
  if (blnAppClosing || !document) return;
  active_ = document;
  SetupRunMenusAndButtons(document->RunMode());
  // The active document's window size becomes the size for the next new one.
  DocumentResized(*document);
  frmMain* main = MainForm();
  if (!main) return;
  main->SetStatusText(2, document->blnChangesMade ? u"Changed" : u"");
  const bool vte = isVteFile(document->FileName);
  // Only VTE files have a read-only state, so the command is off for other documents.
  main->SetReadOnlyCommand(vte, vte && document->ReadOnly);
}

void cDocs::DocumentResized(const frmDocument& document) {
  if (document.WindowState == 2) {
    // Zeros tell Add to open the next document in state 2. States other than 2 and 0 leave the
    // stored size as it is.
    DocWindowHeight = DocWindowWidth = 0;
  } else if (document.WindowState == 0) {
    DocWindowHeight = document.Height;
    DocWindowWidth = document.Width;
  }
}

void cDocs::activate(int32_t step) {
  if (Count() < 2 || !active_) return;
  int32_t at = -1;
  for (int32_t i = 0; i < Count(); ++i)
    if (documents_[size_t(i)]->Key == active_->Key) at = i;
  if (at < 0) return;
  // Adding Count() keeps the left side from going negative, so stepping back from the first of
  // three gives (0 - 1 + 3) % 3 = 2, the last.
  frmDocument* next = documents_[size_t((at + step + Count()) % Count())];
  next->SetFocus();
  SetActiveDocument(next);
}

void cDocs::ActivateNextDocument() { activate(1); }

void cDocs::ActivatePrevDocument() { activate(-1); }

// Mode 0 is stopped and 1 is running; mode 2 is neither, so both continuing and ending are offered
// while the run selection commands stay off.
void cDocs::SetupRunMenusAndButtons(int32_t lngRunMode) {
  frmMain* main = MainForm();
  if (!main) return;
  const bool stopped = lngRunMode == 0;
  const bool running = lngRunMode == 1;
  main->SetButton(u"Start", !running, lngRunMode == 2 ? u"Continue running (F5)" : u"Start running (F5)");
  main->SetCommand(u"&Start", !running, lngRunMode == 2 ? u"&Continue" : u"&Start");
  main->SetButton(u"RunSelection", stopped, nullptr);
  main->SetCommand(u"Start S&pecial...", stopped, nullptr);
  main->SetCommand(u"&Run Selection", stopped, nullptr);
  main->SetCommand(u"Run Selection &Once", stopped, nullptr);
  main->SetCommand(u"Run Current Line when pressing key Enter", !running, nullptr);
  main->SetButton(u"End", !stopped, nullptr);
  main->SetCommand(u"&End", !stopped, nullptr);
  main->SetButton(u"Break", running, nullptr);
  main->SetCommand(u"Brea&k", running, nullptr);
}

void cDocs::ShowMenusAndButtons(bool blnVisible) {
  frmMain* main = MainForm();
  if (!main) return;
  main->EnableDocumentButtons(blnVisible);
  for (const char16_t* menu : {u"&Edit", u"&View", u"&Run", u"&Tools", u"&Window"}) main->ShowMenu(menu, blnVisible);
}

void cDocs::applyFont(Grid& grid) const { grid.SetFont(ScreenFont); }

void cDocs::SelectSpreadFont() {
  // The choice is made on a copy, so cancelling changes neither the setting nor the grids.
  GridFont font = ScreenFont;
  if (!ChooseFont || !ChooseFont(font)) return;
  ScreenFont = font;
  ApplyScreenFont();
}

void cDocs::ApplyScreenFont() {
  for (frmDocument* d : documents_) {
    Grid& grid = d->vaSpread1();
    const bool reDraw = grid.ReDraw();
    grid.SetReDraw(false);
    // The current cell and the redraw state are noted and put back, so a font change leaves each
    // grid where it was.
    const int32_t row = grid.Row(), col = grid.Col();
    applyFont(grid);
    grid.SetRow(row);
    grid.SetCol(col);
    grid.SetReDraw(reDraw);
  }
}

void cDocs::StopAllComunications() {
  // A run that is not stopped is told to stop, one in mode 2 included.
  for (frmDocument* d : documents_)
    if (d->Runner && d->Runner->lngRunMode != 0) d->Runner->VEKLineStop();
}

void cDocs::ReEvaluateAll() {
  for (frmDocument* d : documents_) d->ReEvaluate();
}

void cDocs::GetSetting() {
  const std::string file = iniFile();
  // Without a saved size both values are 0, and new documents open in window state 2.
  DocWindowHeight = VEKintpGetProfileInt(file.c_str(), kSection, "DocWindowHeight", 0);
  DocWindowWidth = VEKintpGetProfileInt(file.c_str(), kSection, "DocWindowWidth", 0);
  ScreenFont.name = toolcommon::VEKintpDLL::GetProfileString(kVEKtestIni, u"ScreenFont", u"FontName", u"MS Sans Serif");
  ScreenFont.size =
      float(NumericValue(toolcommon::VEKintpDLL::GetProfileString(kVEKtestIni, u"ScreenFont", u"FontSize", u"8.25")));
  ScreenFont.bold = VEKintpGetProfileLogic(file.c_str(), kFontSection, "FontBold", 0) != 0;
  ScreenFont.italic = VEKintpGetProfileLogic(file.c_str(), kFontSection, "FontItalic", 0) != 0;
  Columns.GetSetting();
}

void cDocs::SaveSetting() const {
  write(kSection, "DocWindowHeight", Utf16(std::to_string(DocWindowHeight)));
  write(kSection, "DocWindowWidth", Utf16(std::to_string(DocWindowWidth)));
  write(kFontSection, "FontName", ScreenFont.name);
  write(kFontSection, "FontSize", sizeText(ScreenFont.size));
  write(kFontSection, "FontBold", toolcommon::GenSub1::BoolToYesNo(ScreenFont.bold));
  write(kFontSection, "FontItalic", toolcommon::GenSub1::BoolToYesNo(ScreenFont.italic));
  Columns.SaveSetting();
}

// Lays out a grid by place: a is the grid column, and Spread finds the column that belongs there.
// It does not move cell text, which is why ColumnSetupList::Ok carries the texts over itself.
void cDocs::ColumnSetup(frmDocument& frmDoc) {
  Grid& grid = frmDoc.vaSpread1();
  const bool reDraw = grid.ReDraw();
  grid.SetReDraw(false);
  grid.SetMaxCols(Columns.Count());
  for (int32_t a = 1; a <= kColumnCount; ++a) {
    const cColumn* c = Columns.Spread(a);
    if (!c) continue;
    // Row 0 is the heading; the data rows coloured below start at 1.
    grid.SetText(a, 0, c->Title);
    grid.SetColWidth(a, c->Width);
    grid.SetColHidden(a, !c->Visible);
    grid.SetColLocked(a, c->Locked);
    // Locked columns get the normal colours from the settings, and editable ones black on white.
    const uint32_t back = c->Locked ? NormalBG : kWhite;
    const uint32_t fore = c->Locked ? NormalFG : kBlack;
    for (int32_t row = 1; row <= grid.MaxRows(); ++row) {
      grid.SetBackColor(a, row, back);
      grid.SetForeColor(a, row, fore);
    }
  }
  grid.SetReDraw(reDraw);
}

void cDocs::ColWidthChange(Grid& grid, int32_t first, int32_t last) {
  // The range is cut to 1 to 10, which leaves out the row headings in column 0. Widths are stored
  // with the column and not with the place, so they follow it when the order changes and are
  // written by SaveSetting.
  for (int32_t a = std::max(first, 1); a <= std::min(last, kColumnCount); ++a)
    if (cColumn* c = Columns.Spread(a)) c->Width = grid.ColWidth(a);
}

}  // namespace vek::vektest
