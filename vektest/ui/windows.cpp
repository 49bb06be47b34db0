// VEKtest's main window, document windows and dialogs.
#include "vektest/ui/windows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "toolcommon/gensub1.h"
#include "toolcommon/gensub1_folders.h"
#include "toolcommon/qt_general.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vektest/column_setup.h"
#include "vektest/docs.h"
#include "vektest/import.h"
#include "vektest/module1.h"
#include "vektest/run.h"
#include "vektest/ui/dialogs.h"
#include "vektest/ui/find_dialog.h"
#include "vektest/vte_file.h"

namespace vek::vektest::ui {

namespace GenSub1 = toolcommon::GenSub1;
using toolcommon::kTwipsPerPixel;
using toolcommon::qtText;
using toolcommon::toolText;

namespace {

// Sets the object name and hands the same pointer back, so a widget can be created, named and
// stored in one expression with its own type kept.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

// Turns a path as the program holds it into one Qt's file classes can open: toAnsi narrows it,
// toHostPath maps it to the host, and fromStdString reads the result as UTF-8.
QString hostFolder(const std::u16string& path) {
  return QString::fromStdString(files::toHostPath(toolcommon::toAnsi(path)));
}

// Used for object names: "Save &As..." gives "Save As...". A doubled ampersand disappears as well,
// since each one is dropped on its own.
std::u16string withoutAmpersand(const std::u16string& caption) {
  std::u16string out;
  for (char16_t c : caption)
    if (c != u'&') out += c;
  return out;
}

// Needs an existing program object. Code that can run before StartVEKtest has made one, or after
// EndVEKtest, has to test TheApp() itself.
cApp& app() { return *TheApp(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The project browser

CVEKLBrowser::CVEKLBrowser(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("VEKLBrowser"));
  setHeaderHidden(true);
}

// Rebuilds the whole tree from domain_. It is emptied first, so a module register that can't be
// read leaves an empty tree rather than the nodes of the former project.
void CVEKLBrowser::Refresh() {
  clear();
  std::vector<std::u16string> names;
  if (!GenSub1::ReadModuleRegister(domain_, names)) return;
  for (const std::u16string& name : names) {
    auto* node = new QTreeWidgetItem(this, QStringList(qtText(name)));
    const QDir folder(hostFolder(GenSub1::PathJoin(domain_, name)));
    // The marker file Exists.Mod is left out, whatever its case. It only tells that the folder is
    // a controller folder, which is how FormOpen uses it.
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
      if (file.compare(QStringLiteral("Exists.Mod"), Qt::CaseInsensitive) != 0) new QTreeWidgetItem(node, {file});
  }
}

// Walks down the tree by controller, file and variable, comparing names without regard to case and
// taking the first match at each level.
void CVEKLBrowser::SelectItem(const std::u16string& module, const std::u16string& file,
                              const std::u16string& variable) {
  QTreeWidgetItem* found = nullptr;
  for (int i = 0; i < topLevelItemCount() && !found; ++i)
    if (topLevelItem(i)->text(0).compare(qtText(module), Qt::CaseInsensitive) == 0) found = topLevelItem(i);
  // An unknown controller leaves the current selection as it is.
  if (!found) return;
  // The deepest node of the path that exists: the controller's own when its file has no node.
  for (const std::u16string& part : {file, variable}) {
    QTreeWidgetItem* child = nullptr;
    for (int i = 0; i < found->childCount() && !child; ++i)
      if (found->child(i)->text(0).compare(qtText(part), Qt::CaseInsensitive) == 0) child = found->child(i);
    // Stopping here keeps the variable from being looked up one level too high, under the
    // controller, when the file has no node. Refresh makes no nodes below the files, so with its
    // tree the walk ends at the file.
    if (!child) break;
    found = child;
  }
  setCurrentItem(found);
}

// ---------------------------------------------------------------------------------------------
// The document window

frmDocument::frmDocument(frmMain& main)
    : QMdiSubWindow(nullptr), vektest::frmDocument(std::make_unique<SpreadGrid>(new QTableWidget)), main_(main) {
  setObjectName(QStringLiteral("frmDocument"));
  // An accepted close also deletes the window, so a pointer to it must not be kept past the return
  // to the event loop.
  setAttribute(Qt::WA_DeleteOnClose);
  QTableWidget* grid = table();
  grid->setObjectName(QStringLiteral("vaSpread1"));
  setWidget(grid);
  // The filter sees the grid's keys before the grid does, which lets eventFilter take Enter and
  // Escape away from it.
  grid->installEventFilter(this);
  // The signal comes from the delegate the grid has at this moment. A delegate set later would
  // have to be connected again, or edits would no longer reach cellEdited.
  connect(grid->itemDelegate(), &QAbstractItemDelegate::commitData, this, [this] { cellEdited(); });
  connect(grid, &QTableWidget::currentCellChanged, this, [this] { main_.showCell(*this); });
  // Qt counts sections from 0 and the grid counts columns from 1, so section 2 is reported as
  // column 3. Widths set while a form is loading are not passed on.
  connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int) {
    if (!FormIsLoading) Docs().ColWidthChange(vaSpread1(), index + 1, index + 1);
  });
  // A column dragged to another place moves in the column set, which lays out every grid anew.
  QHeaderView* header = grid->horizontalHeader();
  header->setSectionsMovable(true);
  // The header has already moved the section when this runs. The move is undone at once, so that
  // the header's visual order stays equal to its logical order, and the change is then made in the
  // column set instead.
  connect(header, &QHeaderView::sectionMoved, this, [this, header](int, int from, int to) {
    // Moving the section back raises sectionMoved again. Without this flag that nested signal
    // would be handled as a second drag.
    if (movingColumn_) return;
    movingColumn_ = true;
    header->moveSection(to, from);
    movingColumn_ = false;
    // During a run the drag is undone and nothing more happens, so the columns stay where the run
    // found them.
    if (RunMode() != 0) return;
    // Waits for the event loop, so that the header has finished with the drag before the grids are
    // laid out anew. Having this window as context drops the call if the window is deleted first.
    QTimer::singleShot(0, this, [from, to] { MoveColumn(from, to); });
  });
}

frmDocument::~frmDocument() {
  // The run ends while the grid still stands.
  SetRun(nullptr);
}

// Moves a column through the same list the column setup works on, one place at a time, and then
// applies it with Ok. From 1 to 3 means Down twice; from 3 to 1 means Up twice. At most one of the
// two loops runs.
void frmDocument::MoveColumn(int32_t from, int32_t to) {
  ColumnSetupList list(Docs());
  list.Select(from);
  for (int32_t i = from; i < to; ++i) list.Down();
  for (int32_t i = from; i > to; --i) list.Up();
  list.Ok();
}

// Does nothing until Show has put the window into the MDI area.
void frmDocument::SetFocus() {
  if (mdiArea()) mdiArea()->setActiveSubWindow(this);
}

// Places the window in the main window's area and applies the state and size the document holds.
// State 2 opens maximized; the others, minimized included, open as a normal window.
void frmDocument::Show() {
  main_.area()->addSubWindow(this);
  setWindowTitle(qtText(Caption));
  if (WindowState == 2) {
    showMaximized();
  } else {
    // Width and Height are in twips. The lower bounds are in pixels, so a document whose size is
    // still 0 opens at 100 by 80 instead of collapsing.
    resize(std::max(Width / kTwipsPerPixel, 100), std::max(Height / kTwipsPerPixel, 80));
    showNormal();
  }
}

void frmDocument::CaptionChanged() { setWindowTitle(qtText(Caption)); }

// The title follows the document's own run, but the menus and buttons are shared by all documents.
// They change only for the active one, so a run in the background can't alter them.
void frmDocument::RunStateChanged(int32_t lngRunMode) {
  setWindowTitle(qtText(Caption));
  if (Docs().ActiveDocument() == this) Docs().SetupRunMenusAndButtons(lngRunMode);
}

// WToRun is 0 for the whole document and 1 for the selection, the same numbers frmRunSpecial gives
// back. Without a Runner the call does nothing.
void frmDocument::Run(int32_t WToRun, int32_t NoOfTimes, const std::u16string& LogFile, int32_t NoOfRetries,
                      bool StepMode) {
  if (Runner) Runner->Execute(WToRun, NoOfTimes, LogFile, NoOfRetries, StepMode);
}

// Gives a row its standard look: locked columns take the NormalBG and NormalFG colours, the others
// get black text on white. InsertRow needs it because a new row has not been coloured yet.
void frmDocument::rowColours(int32_t row) {
  Grid& grid = vaSpread1();
  for (int32_t col = 1; col <= grid.MaxCols(); ++col) {
    grid.SetBackColor(col, row, grid.ColLocked(col) ? NormalBG : 0xFFFFFF);
    grid.SetForeColor(col, row, grid.ColLocked(col) ? NormalFG : 0);
  }
}

void frmDocument::InsertRow() {
  if (RunMode() != 0) return;
  // The grid and Lines are changed at the same row number. They describe the same rows side by
  // side, so an insertion in just one of them would shift every later line against its text.
  const int32_t row = vaSpread1().Row();
  spread().InsertRows(row, 1);
  Lines().Insert(row, 1);
  rowColours(row);
  blnChangesMade = true;
  main_.SetStatusText(2, u"Changed");
}

void frmDocument::DeleteRow() {
  if (RunMode() != 0 || vaSpread1().MaxRows() < 1) return;
  // The current row serves as a block of one row, and SelectedBlock can then replace both ends.
  // With rows 3 to 5 selected, first becomes 3 and last 5, and both calls below delete these three
  // rows.
  int32_t first = vaSpread1().Row(), last = first;
  vaSpread1().SelectedBlock(first, last);
  spread().DeleteRows(first, last);
  Lines().Delete(first, last);
  blnChangesMade = true;
  main_.SetStatusText(2, u"Changed");
  // IF lines below may have linked to the deleted rows.
  ReEvaluate();
}

// Runs after the user has edited a cell. Only the edited row is marked dirty, but the evaluation
// goes over all rows, because lines can depend on one another, as IF lines do.
void frmDocument::cellEdited() {
  const int32_t row = vaSpread1().Row();
  blnChangesMade = true;
  main_.SetStatusText(2, u"Changed");
  Lines().SetDirty(row, row);
  Lines().SetAllBasicIfDirty();
  Executer().Evaluate(1, vaSpread1().MaxRows());
  // The current cell hasn't changed, so currentCellChanged doesn't fire. The Cell Content window
  // would keep the old text without this call.
  main_.showCell(*this);
}

// Returning true swallows the key; what isn't handled here goes on to the grid as usual.
bool frmDocument::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Escape ends a run in progress. While nothing runs it keeps its normal meaning in the grid.
    if (key->key() == Qt::Key_Escape && RunMode() != 0) {
      Runner->VEKLineStop();
      return true;
    }
    // Both the main Enter key and the one on the keypad count. They start one pass over the
    // selection, provided that nothing is running and the Run menu's option is ticked.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && RunMode() == 0 &&
        main_.RunCurrentLineOnEnter()) {
      Run(1, 1, {}, 1, false);
      return true;
    }
  }
  return QMdiSubWindow::eventFilter(watched, event);
}

// The reverse of Show: window state becomes 1 for minimized, 2 for maximized and 0 for normal, and
// the pixel size goes back to twips.
void frmDocument::readGeometry() {
  WindowState = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  Width = width() * kTwipsPerPixel;
  Height = height() * kTwipsPerPixel;
}

void frmDocument::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  // Sizes that arise while loading, or before the window is visible, come from the program and not
  // from the user, so they must not be recorded and passed on to Docs.
  if (FormIsLoading || !isVisible()) return;
  readGeometry();
  Docs().DocumentResized(*this);
}

// The base class handles the change first, so that the state read afterwards is the new one.
void frmDocument::changeEvent(QEvent* event) {
  QMdiSubWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) readGeometry();
}

// Yes saves and closes, No closes without saving, and Cancel leaves the window open. When the
// whole program is closing the question is skipped, because the main window has already asked
// about all documents together.
void frmDocument::closeEvent(QCloseEvent* event) {
  if (blnChangesMade && !blnAppClosing) {
    const int answer = showMessageBox(toolcommon::toAnsi(u"Save changes to " + Caption + u"?"), "VEKtest",
                                      kMbYesNoCancel | kMbIconQuestion);
    // SaveFile also returns false when the user cancels the Save As dialog. The window then stays
    // open, so the changes aren't lost.
    if (answer == kIdCancel || (answer == kIdYes && !main_.SaveFile(*this))) {
      event->ignore();
      return;
    }
  }
  // The order matters: the run stops first, then the file is closed, and the document leaves Docs
  // last, so that no run goes on working with a document that is being taken down.
  if (Runner) Runner->VEKLineStop();
  CloseVteFile(*this);
  Docs().Remove(Key);
  event->accept();
  // The base class tells the MDI area that this window is going.
  QMdiSubWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Save changes

frmSaveFiles::frmSaveFiles(frmMain& main) : QDialog(&main), main_(main) {
  setObjectName(QStringLiteral("frmSaveFiles"));
  setWindowTitle(QStringLiteral("VEKtest"));
  auto* layout = new QVBoxLayout(this);
  auto* label = named(new QLabel(QStringLiteral("&Save changes to the following files?")), "Label1");
  list_ = named(new QListWidget, "lstFiles");
  // In this mode a plain click switches one entry on or off and leaves the others alone.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setToolTip(QStringLiteral("List of all documents."));
  label->setBuddy(list_);
  layout->addWidget(label);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  auto* yes = named(new QPushButton(QStringLiteral("&Yes")), "cmdYes");
  yes->setDefault(true);
  yes->setToolTip(QStringLiteral("Save all selected documents"));
  auto* no = named(new QPushButton(QStringLiteral("&No")), "cmdNo");
  no->setToolTip(QStringLiteral("Don't save any document"));
  auto* cancel = named(new QPushButton(QStringLiteral("Cancel")), "cmdCancel");
  cancel->setToolTip(QStringLiteral("Cancel this operation"));
  for (QPushButton* b : {yes, no, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(yes, &QPushButton::clicked, this, [this] { Yes(); });
  connect(no, &QPushButton::clicked, this, [this] { No(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // Each entry carries the document's key, by which Yes finds the document again; the caption
  // serves for display only.
  for (vektest::frmDocument* d : Docs().NewEnum()) {
    auto* item = new QListWidgetItem(qtText(d->Caption), list_);
    item->setData(Qt::UserRole, qtText(d->Key));
    // Changed documents are preselected and unchanged ones just listed. The item has to be in the
    // list already, as the constructor's second argument sees to, because the selection belongs to
    // the list and not to the item.
    item->setSelected(d->blnChangesMade);
  }
  toolcommon::VEKlibDLL::AdjustPositionRect(this);
}

// Saves the selected documents one after another. lngResult is 1 once a document was saved and
// none failed; with nothing selected it stays 0, which the main window treats as a cancelled
// close.
void frmSaveFiles::Yes() {
  lngResult = 0;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (!item->isSelected()) continue;
    vektest::frmDocument* document = Docs().Item(toolText(item->data(Qt::UserRole).toString()));
    if (!document) continue;
    // The dialog gets out of the way before SaveFile, which may open a Save As dialog of its own.
    hide();
    if (document->Runner) document->Runner->VEKLineStop();
    // One failed or cancelled save ends the loop and turns the result back to 0, even if earlier
    // documents were saved. Those stay saved.
    if (!main_.SaveFile(*document)) {
      lngResult = 0;
      break;
    }
    lngResult = 1;
    item->setSelected(false);
  }
  done(lngResult);
}

// Result 2 differs from 0 in that the main window goes on closing, with the changes discarded.
void frmSaveFiles::No() {
  lngResult = 2;
  done(lngResult);
}

// Escape and the title bar's close box reach this override too, so they count as Cancel just like
// the button.
void frmSaveFiles::reject() {
  lngResult = 0;
  done(0);
}

// Y and N answer without Alt when the key reaches the dialog. Other keys go to QDialog, which
// gives Enter to the default button and Escape to reject.
void frmSaveFiles::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Y) return Yes();
  if (event->key() == Qt::Key_N) return No();
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Start special

frmRunSpecial::frmRunSpecial(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmRunSpecial"));
  setWindowTitle(QStringLiteral("Start Special"));
  auto* layout = new QVBoxLayout(this);
  auto* what = named(new QGroupBox(QStringLiteral("Run")), "fraRun");
  auto* whatLayout = new QHBoxLayout(what);
  optAll_ = named(new QRadioButton(QStringLiteral("&All")), "optAll");
  optSelection_ = named(new QRadioButton(QStringLiteral("Se&lection")), "optSelection");
  whatLayout->addWidget(optAll_);
  whatLayout->addWidget(optSelection_);
  layout->addWidget(what);
  auto* form = new QFormLayout;
  txtTimes_ = named(new QLineEdit, "txtTimes");
  form->addRow(QStringLiteral("Number of &times:"), txtTimes_);
  cboLogFile_ = named(new QComboBox, "cboLogFile");
  // The three entries are suggestions; another file name can be typed in.
  cboLogFile_->setEditable(true);
  cboLogFile_->addItems({QStringLiteral("No"), QStringLiteral("ClipBoard"), QStringLiteral("Mod:\\%FileName%.Log")});
  form->addRow(QStringLiteral("&Result file:"), cboLogFile_);
  txtRetries_ = named(new QSpinBox, "txtRetries");
  // The spin box also limits values set by code, so a stored retry count above 255 is shown, and
  // given back, as 255.
  txtRetries_->setRange(0, 255);
  form->addRow(QStringLiteral("R&etries:"), txtRetries_);
  layout->addLayout(form);
  chkStep_ = named(new QCheckBox(QStringLiteral("Single &step")), "chkStep");
  layout->addWidget(chkStep_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Counterpart of choice(). WToRun 0 selects All and other values Selection; a count of 0 or less
// shows an empty box, and an empty log name shows "No".
void frmRunSpecial::setChoice(const RunSpecialChoice& choice) {
  (choice.WToRun == 0 ? optAll_ : optSelection_)->setChecked(true);
  txtTimes_->setText(choice.NoOfTimes > 0 ? QString::number(choice.NoOfTimes) : QString());
  cboLogFile_->setCurrentText(choice.LogName.empty() ? QStringLiteral("No") : qtText(choice.LogName));
  txtRetries_->setValue(choice.NoOfRetries);
  chkStep_->setChecked(choice.Step);
}

RunSpecialChoice frmRunSpecial::choice() const {
  RunSpecialChoice c;
  c.WToRun = optAll_->isChecked() ? 0 : 1;
  // Text that isn't a number turns into 0 and negative numbers are raised to 0, so "abc", "-3" and
  // an empty box all give 0, while " 12 " gives 12.
  c.NoOfTimes = std::max(txtTimes_->text().trimmed().toInt(), 0);
  const QString log = cboLogFile_->currentText().trimmed();
  // "No" keeps no result file.
  c.LogName = log.compare(QStringLiteral("No"), Qt::CaseInsensitive) == 0 ? std::u16string() : toolText(log);
  c.NoOfRetries = txtRetries_->value();
  c.Step = chkStep_->isChecked();
  return c;
}

// Presets the dialog from c and writes c back only after OK, so the caller's values survive a
// cancel. If run is set it takes the place of exec and has to return QDialog::Accepted to count as
// OK.
bool frmRunSpecial::Show(RunSpecialChoice& c) {
  setChoice(c);
  const int result = run ? run(*this) : exec();
  if (result != QDialog::Accepted) return false;
  c = choice();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Select controller

FormOpen::FormOpen(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormOpen"));
  setWindowTitle(QStringLiteral("Select controller"));
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* labelModule = named(new QLabel(QStringLiteral("&Controller:")), "LabelModule");
  CtrlCurrentModule = named(new QLineEdit, "CtrlCurrentModule");
  CtrlModList = named(new QListWidget, "CtrlModList");
  labelModule->setBuddy(CtrlCurrentModule);
  left->addWidget(labelModule);
  left->addWidget(CtrlCurrentModule);
  left->addWidget(CtrlModList);
  auto* middle = new QVBoxLayout;
  auto* labelDir = named(new QLabel(QStringLiteral("&Folders:")), "LabelDirList");
  CtrlCurrentDir = named(new QLabel, "CtrlCurrentDir");
  CtrlDirList = named(new QListWidget, "CtrlDirList");
  labelDir->setBuddy(CtrlDirList);
  auto* labelDrive = named(new QLabel(QStringLiteral("Dri&ves:")), "LabelDriveList");
  CtrlDriveList = named(new QComboBox, "CtrlDriveList");
  labelDrive->setBuddy(CtrlDriveList);
  for (QWidget* w : std::initializer_list<QWidget*>{labelDir, CtrlCurrentDir, CtrlDirList, labelDrive, CtrlDriveList})
    middle->addWidget(w);
  auto* right = new QVBoxLayout;
  auto* ok = named(new QPushButton(QStringLiteral("OK")), "ButtonOk");
  ok->setDefault(true);
  auto* cancel = named(new QPushButton(QStringLiteral("Cancel")), "ButtonCancel");
  right->addWidget(ok);
  right->addWidget(cancel);
  right->addStretch();
  layout->addLayout(left);
  layout->addLayout(middle);
  layout->addLayout(right);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // A click only copies the name into the box. Ok reads the box and not this list, so typed and
  // clicked names take the same way.
  connect(CtrlModList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { CtrlCurrentModule->setText(item->text()); });
  connect(CtrlModList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    CtrlCurrentModule->setText(item->text());
    Ok();
  });
  // The full path comes from the item's data and not its text, because the entry for the parent
  // folder just reads "..".
  connect(CtrlDirList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { SetFolder(toolText(item->data(Qt::UserRole).toString())); });
  // The activated signal fires for a choice made by the user and not when fillDrives refills the
  // box, so refilling can't change the folder.
  connect(CtrlDriveList, &QComboBox::activated, this, [this](int index) {
    const std::u16string drive = toolText(CtrlDriveList->itemData(index).toString());
    // Asks again until the drive can be reached or the user gives up. Giving up refills the drive
    // list and leaves the folder shown before.
    while (!QDir(qtText(drive)).exists()) {
      if (!GenSub1::AskRetryCancel(u"The drive " + drive + u" is not available!")) {
        fillDrives();
        return;
      }
    }
    SetFolder(drive);
  });
  fillDrives();
  const std::u16string initial = GenSub1::GetMorvaneSetting(u"CurrentModule", CurrentModuleDir);
  // Starts one level above the last controller, so that this controller appears among the names in
  // the list. For /p/ABC the folder shown is /p.
  SetFolder(toolText(QFileInfo(hostFolder(initial)).absolutePath()));
  // SetFolder ignores a folder that doesn't exist, so the name is preset only if the folder was
  // really reached. It has to come after SetFolder, which clears the box.
  if (shown_ == toolText(QFileInfo(hostFolder(initial)).absolutePath()))
    CtrlCurrentModule->setText(qtText(GenSub1::FilePart(initial)));
}

void FormOpen::fillDrives() {
  CtrlDriveList->clear();
  // The visible text and the folder are kept apart: the folder goes along as item data, which is
  // what the handler for a chosen drive reads.
  for (const auto& [text, folder] : GenSub1::DriveEntries()) CtrlDriveList->addItem(text, folder);
}

// Makes a folder the one shown, and the process's current directory too. A missing folder changes
// nothing. shown_ has to be set before the two lists are filled, since both read it.
void FormOpen::SetFolder(const std::u16string& folder) {
  const QDir dir(qtText(folder));
  if (!dir.exists()) return;
  shown_ = toolText(dir.absolutePath());
  (void)QDir::setCurrent(dir.absolutePath());
  CtrlCurrentDir->setText(qtText(shown_));
  fillFolders();
  fillControllers();
}

void FormOpen::fillFolders() {
  CtrlDirList->clear();
  QDir dir(qtText(shown_));
  // A root folder has no parent, so it gets no ".." entry. For /p/ABC that entry carries /p.
  if (!dir.isRoot()) {
    QDir up = dir;
    up.cdUp();
    auto* item = new QListWidgetItem(QStringLiteral(".."), CtrlDirList);
    item->setData(Qt::UserRole, up.absolutePath());
  }
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(name, CtrlDirList);
    item->setData(Qt::UserRole, dir.absoluteFilePath(name));
  }
}

// Three cases: a folder with a module register lists the registered controllers, a controller
// folder offers itself, and other folders show "..." as a sign that there is nothing to choose.
void FormOpen::fillControllers() {
  CtrlModList->clear();
  // A name left over from the previous folder would otherwise be joined to the new one in Ok.
  CtrlCurrentModule->clear();
  std::vector<std::u16string> names;
  if (GenSub1::ReadModuleRegister(shown_, names)) {
    for (const std::u16string& name : names) CtrlModList->addItem(qtText(name));
  } else if (GenSub1::FileExists(GenSub1::PathJoin(shown_, u"exists.mod"))) {
    // A controller folder itself is offered once, by its own name (OK takes the folder).
    CtrlModList->addItem(qtText(GenSub1::FilePart(shown_)));
    CtrlCurrentModule->setText(qtText(GenSub1::FilePart(shown_)));
  } else {
    CtrlModList->addItem(QStringLiteral("..."));
  }
}

// Either opens a highlighted folder or takes a controller and closes the dialog. Nothing is stored
// until the chosen folder has proved to be a controller folder.
void FormOpen::Ok() {
  // A highlighted folder comes first: OK then only moves there. The refilled list has no
  // highlight, so the next OK goes on to choose the controller.
  if (QListWidgetItem* item = CtrlDirList->currentItem(); item && item->isSelected()) {
    const std::u16string highlighted = toolText(QDir(item->data(Qt::UserRole).toString()).absolutePath());
    if (highlighted != shown_) {
      SetFolder(highlighted);
      return;
    }
  }
  const std::u16string box = toolText(CtrlCurrentModule->text().trimmed());
  std::u16string chosen = shown_;
  // Inside a controller folder the box holds that folder's own name, which must not be appended
  // again. With /p/ABC shown, "abc" means /p/ABC and not /p/ABC/abc; with /p shown, "ABC" gives
  // /p/ABC. An empty box also means the folder shown.
  const bool ownName = GenSub1::FileExists(GenSub1::PathJoin(shown_, u"exists.mod")) &&
                       UpperCase(box) == UpperCase(GenSub1::FilePart(shown_));
  if (!box.empty() && !ownName) chosen = GenSub1::PathJoin(shown_, box);
  // On a wrong folder the dialog stays open after the message, with the former controller still in
  // force.
  if (!GenSub1::FileExists(GenSub1::PathJoin(chosen, u"exists.mod"))) {
    GenSub1::ShowMessage(chosen + u" is not a proper controller folder!");
    return;
  }
  (void)QDir::setCurrent(qtText(chosen));
  CurrentModuleDir = chosen;
  // The project is the folder that contains the controller folder: for /p/ABC it is /p.
  GenSub1::SetCurrentProject(toolText(QFileInfo(qtText(chosen)).absolutePath()), false);
  GenSub1::SetCurrentModule(chosen, false);
  if (TheApp()) TheApp()->SetNewModule(chosen);
  accept();
}

// ---------------------------------------------------------------------------------------------
// Cell content

frmCellContent::frmCellContent(QWidget* parent) : QDialog(parent, Qt::Tool) {
  // As a Qt::Tool window it floats above its parent and lets the user go on working in the main
  // window.
  setObjectName(QStringLiteral("frmCellContent"));
  setWindowTitle(QStringLiteral("Cell Content"));
  auto* layout = new QVBoxLayout(this);
  txtContent_ = named(new QPlainTextEdit, "txtContent");
  txtContent_->setReadOnly(true);
  layout->addWidget(txtContent_);
  resize(320, 120);
}

void frmCellContent::ShowText(const std::u16string& text) { txtContent_->setPlainText(qtText(text)); }

std::u16string frmCellContent::text() const { return toolText(txtContent_->toPlainText()); }

// ---------------------------------------------------------------------------------------------
// The main window

frmMain::frmMain() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("VEKtest"));
  // Seeds std::rand, from which PlaceAtRandom and ShowCellContent draw their window positions.
  std::srand(unsigned(std::time(nullptr)));
  area_ = named(new QMdiArea, "MDIArea");
  setCentralWidget(area_);
  connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) { activated(w); });
  panel1_ = named(new QLabel, "Panel1");
  panel2_ = named(new QLabel, "Panel2");
  statusBar()->setObjectName(QStringLiteral("sbStatusBar"));
  statusBar()->addWidget(panel1_, 1);
  statusBar()->addPermanentWidget(panel2_);
  auto* dock = named(new QDockWidget(QStringLiteral("Project")), "dockBrowser");
  browser_ = new CVEKLBrowser(dock);
  dock->setWidget(browser_);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  cellContent_ = new frmCellContent(this);
  // Closing the window by hand keeps it closed at the next start.
  connect(cellContent_, &QDialog::finished, this, [] {
    // When the program ends it closes this window itself. The test for blnAppClosing keeps that
    // from being taken for a close by the user.
    if (TheApp() && !blnAppClosing) TheApp()->ViewContentWindow = false;
  });
  toolbar_ = named(addToolBar(QStringLiteral("Toolbar")), "Toolbar1");
  // The toolbar must exist by now, because buildMenus also adds the buttons to it.
  buildMenus();
  setAcceptDrops(true);
  // The answers of the documents' requests and the run's next steps reach the thread's help
  // window: its queue is handed out from Qt's loop.
  auto* pump = new QTimer(this);
  connect(pump, &QTimer::timeout, this, [] { VEKlibDoMsgQueue(); });
  // Every 10 ms, also while a dialog's own event loop is running, so runs don't stall behind an
  // open dialog.
  pump->start(10);
}

frmMain::~frmMain() {
  // Clears the global pointer only if it still means this window, so another main window that has
  // been registered meanwhile is kept.
  if (MainForm() == this) SetMainForm(nullptr);
}

// Adds a menu entry and files it under its caption, ampersand included; SetCommand and command()
// look it up by that text. A caption used twice would replace the earlier entry in the map. "&New"
// gets the object name "mnuNew".
QAction* frmMain::addCommand(QMenu* menu, const char16_t* caption, const std::function<void()>& slot,
                             const QKeySequence& key) {
  QAction* action = menu->addAction(qtText(caption));
  action->setObjectName(qtText(u"mnu" + withoutAmpersand(caption)));
  if (!key.isEmpty()) action->setShortcut(key);
  if (slot) connect(action, &QAction::triggered, this, slot);
  commands_[caption] = action;
  return action;
}

QAction* frmMain::addButton(const char16_t* key, const char16_t* toolTip, const std::function<void()>& slot) {
  QAction* action = toolbar_->addAction(qtText(key));
  action->setObjectName(qtText(std::u16string(u"tb") + key));
  action->setToolTip(qtText(toolTip));
  connect(action, &QAction::triggered, this, slot);
  buttons_[key] = action;
  // EnableDocumentButtons goes by position in this list, so the order of the addButton calls
  // matters.
  buttonOrder_.push_back(action);
  return action;
}

void frmMain::buildMenus() {
  auto addMenu = [this](const char16_t* caption) {
    QMenu* m = menuBar()->addMenu(qtText(caption));
    m->setObjectName(qtText(u"mnu" + withoutAmpersand(caption)));
    menus_[caption] = m;
    return m;
  };
  QMenu* file = addMenu(u"&File");
  addCommand(
      file, u"&New", [this] { New(); }, QKeySequence::New);
  addCommand(
      file, u"&Open...", [this] { Open(); }, QKeySequence::Open);
  addCommand(file, u"&Close", [this] {
    if (QMdiSubWindow* w = area_->activeSubWindow()) w->close();
  });
  addCommand(
      file, u"&Save", [this] { SaveActive(false); }, QKeySequence::Save);
  addCommand(file, u"Save &As...", [this] { SaveActive(true); });
  QAction* readOnly = addCommand(file, u"&Read-Only", [this] {
    // A checkable action switches its mark before it raises triggered, so isChecked already gives
    // the new state.
    if (frmDocument* d = activeDocument()) d->ReadOnly = command(u"&Read-Only")->isChecked();
  });
  readOnly->setCheckable(true);
  // Stays disabled until SetReadOnlyCommand sets it for a document.
  readOnly->setEnabled(false);
  file->addSeparator();
  addCommand(file, u"Printer &Font...", [] { app().SelectPrinterFont(); });
  addCommand(
      file, u"&Print...", [this] { PrintActive(); }, QKeySequence::Print);
  recentSeparator_ = file->addSeparator();
  recentSeparator_->setVisible(false);
  // The five entries are made once and stay hidden until SetRecentFileEntry fills them. They count
  // from 1, in step with their object names.
  for (int i = 1; i <= 5; ++i) {
    recent_[i] = file->addAction(QString());
    recent_[i]->setObjectName(QStringLiteral("mnuFileMRU%1").arg(i));
    recent_[i]->setVisible(false);
    connect(recent_[i], &QAction::triggered, this, [i] {
      // The list is read at the moment of the click, so it may have changed since the menu was
      // built. Entry 1 opens element 0; an entry beyond the end of the list does nothing.
      if (size_t(i) <= Module1::RecentFiles().size()) app().OpenFile(Module1::RecentFiles()[size_t(i - 1)]);
    });
  }
  file->addSeparator();
  addCommand(file, u"E&xit", [this] { close(); });

  QMenu* edit = addMenu(u"&Edit");
  addCommand(
      edit, u"&Insert Row",
      [this] {
        if (frmDocument* d = activeDocument()) d->InsertRow();
      },
      QKeySequence(Qt::CTRL | Qt::Key_Insert));
  addCommand(
      edit, u"&Delete Row",
      [this] {
        if (frmDocument* d = activeDocument()) d->DeleteRow();
      },
      QKeySequence(Qt::CTRL | Qt::Key_Delete));

  QMenu* view = addMenu(u"&View");
  addCommand(view, u"&Window 'Cell Content'", [this] { ShowCellContent(); });
  addCommand(view, u"&View Log File...", [this] { ViewLogFile(); });

  QMenu* run = addMenu(u"&Run");
  addCommand(
      run, u"&Start", [this] { Start(); }, QKeySequence(Qt::Key_F5));
  addCommand(run, u"Start S&pecial...", [this] { StartSpecial(); });
  addCommand(run, u"&Run Selection", [this] { RunSelection(); });
  addCommand(run, u"Run Selection &Once", [this] { RunSelectionOnce(); });
  addCommand(
      run, u"Single S&tep", [this] { SingleStep(); }, QKeySequence(Qt::Key_F8));
  addCommand(
      run, u"Brea&k", [this] { Break(); }, QKeySequence(Qt::CTRL | Qt::Key_Pause));
  addCommand(run, u"&End", [this] { End(); });
  run->addSeparator();
  QAction* interactive = addCommand(run, u"Run Current Line when pressing key Enter", [this] {
    app().InteractiveMode = command(u"Run Current Line when pressing key Enter")->isChecked();
  });
  interactive->setCheckable(true);
  // setChecked doesn't raise triggered, so the slot with app() isn't called here. It must not be,
  // because the main window is built before the program object.
  interactive->setChecked(true);
  addCommand(run, u"Re&Evaluate", [] { Docs().ReEvaluateAll(); });

  QMenu* tools = addMenu(u"&Tools");
  AddFindMenuEntries(*this, *tools);
  addCommand(tools, u"S&elect Controller...", [this] { SelectController(); });
  addCommand(tools, u"Screen &Font...", [] { Docs().SelectSpreadFont(); });
  addCommand(tools, u"&Columns...", [this] {
    frmColumnSetup dialog(Docs(), this);
    dialog.exec();
  });
  addCommand(tools, u"&Options...", [this] {
    frmOptions dialog(app().DecimalOutput, app().HexOutput, this);
    // The dialog works on the decimal and hex output options, so after OK all documents are
    // evaluated again to show their results accordingly.
    if (dialog.exec() == QDialog::Accepted) Docs().ReEvaluateAll();
  });

  QMenu* window = addMenu(u"&Window");
  addCommand(window, u"Close &All", [] { Docs().RemoveAll(); });
  addCommand(
      window, u"&Next Window", [] { Docs().ActivateNextDocument(); }, QKeySequence(Qt::CTRL | Qt::Key_Tab));
  addCommand(
      window, u"&Previous Window", [] { Docs().ActivatePrevDocument(); },
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
  addCommand(window, u"&Cascade", [this] { area_->cascadeSubWindows(); });
  addCommand(window, u"&Tile", [this] { area_->tileSubWindows(); });

  QMenu* help = addMenu(u"&Help");
  addCommand(help, u"&About...", [this] {
    GenSub1::ShowAboutBox(this, u"VEKtest",
                          u"VEKtest\r\n" + GenSub1::ProgramVersionText(GenSub1::state().major, GenSub1::state().minor),
                          0);
  });

  addButton(u"New", u"New document", [this] { New(); });
  addButton(u"Open", u"Open document", [this] { Open(); });
  addButton(u"Start", u"Start running (F5)", [this] { Start(); });
  addButton(u"RunSelection", u"Run selection", [this] { RunSelection(); });
  addButton(u"End", u"End running", [this] { End(); });
  addButton(u"Break", u"Break running", [this] { Break(); });
  addButton(u"RunOnce", u"Run selection once", [this] { RunSelectionOnce(); });
  addButton(u"Step", u"Single step", [this] { SingleStep(); });
  // Has to follow the addButton calls, since it only reaches the buttons already in the list.
  EnableDocumentButtons(false);
  // Without a document these menus have nothing to act on. File and Help stay visible, so that one
  // can be created or opened.
  for (const char16_t* m : {u"&Edit", u"&View", u"&Run", u"&Tools", u"&Window"}) ShowMenu(m, false);
}

// Expects the caption exactly as given to addCommand, with its ampersand, and returns null if
// there is none. Callers that use the result without a test rely on buildMenus having made the
// entry.
QAction* frmMain::command(const std::u16string& caption) const {
  const auto it = commands_.find(caption);
  return it == commands_.end() ? nullptr : it->second;
}

QAction* frmMain::button(const std::u16string& key) const {
  const auto it = buttons_.find(key);
  return it == buttons_.end() ? nullptr : it->second;
}

QMenu* frmMain::menu(const std::u16string& caption) const {
  const auto it = menus_.find(caption);
  return it == menus_.end() ? nullptr : it->second;
}

// For a maximized window this is the size it will return to, in twips, and not the size of the
// screen.
int32_t frmMain::Width() const { return (isMaximized() ? normalGeometry().width() : width()) * kTwipsPerPixel; }
int32_t frmMain::Height() const { return (isMaximized() ? normalGeometry().height() : height()) * kTwipsPerPixel; }
int32_t frmMain::Top() const { return y() * kTwipsPerPixel; }
int32_t frmMain::Left() const { return x() * kTwipsPerPixel; }
int32_t frmMain::WindowState() const {
  // Minimized is tested first, so a window that was maximized before being minimized counts as 1.
  // Full screen counts as maximized.
  if (windowState() & Qt::WindowMinimized) return 1;
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return 2;
  return 0;
}

void frmMain::SetStatusText(int32_t panel, const std::u16string& text) {
  (panel == 1 ? panel1_ : panel2_)->setText(qtText(text));
}

void frmMain::SetRecentFileEntry(int32_t index, const std::u16string& caption, bool visible) {
  if (index < 1 || index > 5) return;
  recent_[index]->setText(qtText(caption));
  recent_[index]->setVisible(visible);
}

void frmMain::SetRecentSeparatorVisible(bool visible) { recentSeparator_->setVisible(visible); }

bool frmMain::RunCurrentLineOnEnter() const {
  return command(u"Run Current Line when pressing key Enter")->isChecked();
}

// Only sets the tick. The menu's slot doesn't run for it, so InteractiveMode isn't written from
// here.
void frmMain::SetRunCurrentLineOnEnter(bool on) {
  command(u"Run Current Line when pressing key Enter")->setChecked(on);
}

// Unknown keys are ignored, and a null toolTip keeps the present one.
void frmMain::SetButton(const std::u16string& key, bool enabled, const char16_t* toolTip) {
  if (QAction* b = button(key)) {
    b->setEnabled(enabled);
    if (toolTip) b->setToolTip(qtText(toolTip));
  }
}

// newCaption changes only the visible text. The entry stays filed under its first caption, which
// later calls must still use.
void frmMain::SetCommand(const std::u16string& caption, bool enabled, const char16_t* newCaption) {
  if (QAction* c = command(caption)) {
    c->setEnabled(enabled);
    if (newCaption) c->setText(qtText(newCaption));
  }
}

void frmMain::EnableDocumentButtons(bool enabled) {
  // The first two buttons, New and Open, are skipped: they have to work when no document is open.
  for (size_t i = 2; i < buttonOrder_.size(); ++i) buttonOrder_[i]->setEnabled(enabled);
}

void frmMain::ShowMenu(const std::u16string& caption, bool visible) {
  if (QMenu* m = menu(caption)) m->menuAction()->setVisible(visible);
}

void frmMain::SetReadOnlyCommand(bool enabled, bool checked) {
  QAction* c = command(u"&Read-Only");
  c->setEnabled(enabled);
  c->setChecked(checked);
}

void frmMain::SetSize(int32_t width, int32_t height) { resize(width / kTwipsPerPixel, height / kTwipsPerPixel); }

void frmMain::SetWindowState(int32_t state) {
  setWindowState(state == 2 ? Qt::WindowMaximized : state == 1 ? Qt::WindowMinimized : Qt::WindowNoState);
}

// Leaves the window where it is if there is no screen. Otherwise the rectangle and the work area
// go into the calculation in twips, and AdjustPositionRect has the last word on the position.
void frmMain::PlaceAtRandom() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  toolcommon::FormRect rect = toolcommon::VEKlibDLL::formRect(this);
  rect = GenSub1::PlaceAtRandom(rect, work.width() * kTwipsPerPixel, work.height() * kTwipsPerPixel,
                                double(std::rand()) / (double(RAND_MAX) + 1),
                                double(std::rand()) / (double(RAND_MAX) + 1));
  toolcommon::VEKlibDLL::setFormRect(this, rect);
  toolcommon::VEKlibDLL::AdjustPositionRect(this);
}

// Returns null both when no window is active and when the active one isn't a document window, so
// callers need just one test.
frmDocument* frmMain::activeDocument() const {
  return dynamic_cast<frmDocument*>(area_->activeSubWindow() ? area_->activeSubWindow()
                                                             : static_cast<QMdiSubWindow*>(nullptr));
}

// Qt also reports a null window when none is active any more. That is passed over, and Docs keeps
// the document it had.
void frmMain::activated(QMdiSubWindow* window) {
  if (auto* d = dynamic_cast<frmDocument*>(window)) {
    Docs().SetActiveDocument(d);
    showCell(*d);
  }
}

// Documents in the background report cell changes too, for instance during their runs. They are
// ignored so that the window keeps showing the active document's cell.
void frmMain::showCell(frmDocument& document) {
  if (activeDocument() && activeDocument() != &document) return;
  cellContent_->ShowText(document.vaSpread1().CurrentText());
}

void frmMain::ShowCellContent() {
  // A window that is already open keeps the place the user gave it and only comes to the front.
  if (cellContent_->isVisible()) {
    cellContent_->raise();
    return;
  }
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect work = screen->availableGeometry();
    const double r1 = double(std::rand()) / (double(RAND_MAX) + 1), r2 = double(std::rand()) / (double(RAND_MAX) + 1);
    toolcommon::VEKlibDLL::setFormRect(
        cellContent_,
        GenSub1::ShowBesideOwner(toolcommon::VEKlibDLL::formRect(this), toolcommon::VEKlibDLL::formRect(cellContent_),
                                 work.width() * kTwipsPerPixel, work.height() * kTwipsPerPixel, r1, r2));
    toolcommon::VEKlibDLL::AdjustPositionRect(cellContent_);
  }
  cellContent_->show();
  // Remembers the window as wanted for the next start; the handler for its finished signal in the
  // constructor takes this back.
  app().ViewContentWindow = true;
}

void frmMain::New() { Docs().Add(); }

void frmMain::Open() {
  const std::u16string folder = TheApp() ? TheApp()->FileOpenPath : std::u16string();
  std::u16string chosen;
  if (openProvider) {
    chosen = openProvider(folder);
  } else {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open"), hostFolder(folder),
        QStringLiteral(
            "VEKtest documents (*.Vte *.vte);;Controller-language files (*.Dpe *.Tse *.Txe);;All files (*)"));
    if (files.size() == 1) chosen = toolText(files.first());
    // Several files go to OpenFile as one string: the folder, then each bare name after a null
    // character. For a.vte and b.vte in /d that is /d, a.vte and b.vte with nulls between them. A
    // single file is passed with its full path.
    if (files.size() > 1) {
      chosen = toolText(QFileInfo(files.first()).absolutePath());
      for (const QString& f : files) chosen += u'\0' + toolText(QFileInfo(f).fileName());
    }
  }
  // An empty string means the dialog was cancelled.
  if (!chosen.empty()) app().OpenFile(chosen);
}

// The run commands differ only in what they hand to Run: all lines or the selection, the number of
// times, and step mode. Each does nothing without an active document.
void frmMain::Start() {
  if (frmDocument* d = activeDocument()) d->Run(0, 0, {}, 1, false);
}
void frmMain::RunSelection() {
  if (frmDocument* d = activeDocument()) d->Run(1, 0, {}, 1, false);
}
void frmMain::RunSelectionOnce() {
  if (frmDocument* d = activeDocument()) d->Run(1, 1, {}, 1, false);
}
void frmMain::SingleStep() {
  if (frmDocument* d = activeDocument()) d->Run(0, 0, {}, 1, true);
}
void frmMain::Break() {
  if (frmDocument* d = activeDocument(); d && d->Runner) d->Runner->VEKLineBreak();
}
void frmMain::End() {
  if (frmDocument* d = activeDocument(); d && d->Runner) d->Runner->VEKLineStop();
}

void frmMain::StartSpecial() {
  frmDocument* d = activeDocument();
  if (!d) return;
  cApp& a = app();
  // Starts from the choices of the last time, except single step, which always begins switched
  // off. They are stored again only after OK, so a cancelled dialog leaves them alone.
  RunSpecialChoice choice{a.WhatToRun, a.NoOfTimes, a.LogFile, a.NoOfRetries, false};
  frmRunSpecial dialog(this);
  dialog.run = runSpecialRun;
  if (!dialog.Show(choice)) return;
  a.WhatToRun = choice.WToRun;
  a.NoOfTimes = choice.NoOfTimes;
  a.LogFile = choice.LogName;
  a.NoOfRetries = choice.NoOfRetries;
  d->Run(choice.WToRun, choice.NoOfTimes, choice.LogName, choice.NoOfRetries, choice.Step);
}

bool frmMain::SaveFile(vektest::frmDocument& document) {
  const auto title = [](const std::u16string& name) { return app().SetTitle(name); };
  std::u16string name = document.FileName;
  // A document is saved under its present name only if that ends in Vte, in upper or lower case,
  // and it isn't read-only. An imported file such as x.Dpe therefore asks for a new name instead
  // of being overwritten.
  bool named = UpperCase(GenSub1::ExtensionNoDot(name)) == u"VTE" && !document.ReadOnly;
  if (!named) {
    const std::u16string folder = TheApp() ? TheApp()->FileSaveAsPath : std::u16string();
    if (saveAsProvider) {
      name = saveAsProvider(folder);
    } else {
      name = toolText(QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), hostFolder(folder),
                                                   QStringLiteral("VEKtest documents (*.Vte)")));
    }
    // False tells callers the save didn't happen, which is what keeps a closing window open.
    if (name.empty()) return false;
    // "report" becomes "report.Vte", while "report.txt" keeps the extension that was typed.
    if (GenSub1::ExtensionNoDot(name).empty()) name += u".Vte";
    if (TheApp()) TheApp()->FileSaveAsPath = toolcommon::VEKlibDLL::GetDirPart(name);
  }
  const bool saved = SaveVteFile(name, document, title);
  document.CaptionChanged();
  if (saved && &document == Docs().ActiveDocument()) Docs().SetActiveDocument(&document);
  return saved;
}

void frmMain::SaveActive(bool saveAs) {
  frmDocument* d = activeDocument();
  if (!d) return;
  if (saveAs) d->ReadOnly = true;  // Save As always asks for a name
  const bool readOnly = d->ReadOnly;
  if (!SaveFile(*d) && saveAs) d->ReadOnly = readOnly;
}

void frmMain::PrintActive() {
  frmDocument* d = activeDocument();
  if (!d) return;
  QPrinter printer;
  if (printProvider) {
    if (!printProvider(printer)) return;
  } else {
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
  }
  // The printer takes the stored printer font, in which the grid is printed.
  cApp::Font font;
  // The lambda writes into the local font, so it must not outlive this method. That is why
  // ApplyPrinterFont is cleared again as soon as SetUpPrinter has returned.
  app().ApplyPrinterFont = [&font](const cApp::Font& f) { font = f; };
  app().SetUpPrinter();
  app().ApplyPrinterFont = nullptr;
  PrintDocument(printer, *d, font);
}

void frmMain::SelectController() {
  FormOpen dialog(this);
  if (selectControllerRun)
    selectControllerRun(dialog);
  else
    dialog.exec();
}

// Opens the editor only if the active document's Runner names a log file.
void frmMain::ViewLogFile() {
  frmDocument* d = activeDocument();
  if (!d || !d->Runner) return;
  const std::u16string log = d->Runner->LogFile();
  if (!log.empty()) GenSub1::StartEditor(log);
}

// Asks once for all changed documents and then takes them down in a fixed order. Until the dialog
// has been answered the close can still be refused without anything having been stopped.
void frmMain::closeEvent(QCloseEvent* event) {
  bool changed = false;
  for (vektest::frmDocument* d : Docs().NewEnum()) changed = changed || d->blnChangesMade;
  if (changed) {
    frmSaveFiles dialog(*this);
    if (saveFilesRun)
      saveFilesRun(dialog);
    else
      dialog.exec();
    if (dialog.lngResult == 0) {
      event->ignore();
      return;
    }
    // Covers documents the user chose not to save. With the flags cleared they no longer count as
    // changed.
    for (vektest::frmDocument* d : Docs().NewEnum()) d->blnChangesMade = false;
  }
  // Must be set before the windows close: it keeps each document from asking about changes, and
  // the Cell Content window from being noted as closed by hand.
  blnAppClosing = true;
  Docs().StopAllComunications();
  // The settings are stored while the windows are still open, before closing them can change what
  // is to be kept.
  if (TheApp()) TheApp()->SaveSetting();
  // The loops run over a copy, because each closing window removes its document from Docs.
  const std::vector<vektest::frmDocument*> documents = Docs().NewEnum();
  for (vektest::frmDocument* d : documents)
    if (auto* w = dynamic_cast<frmDocument*>(d)) {
      w->SetRun(nullptr);
      w->close();
    }
  // A window deleted on close is deleted later, from the event loop, so the keys can still be read
  // here.
  for (vektest::frmDocument* d : documents) Docs().Remove(d->Key);
  cellContent_->close();
  event->accept();
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event) {
  // Each local file is opened on its own; dropped web addresses and other URLs are passed over.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) app().OpenFile(toolText(url.toLocalFile()));
  event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Printing

void PrintDocument(QPrinter& printer, vektest::frmDocument& document, const cApp::Font& font) {
  QPainter painter(&printer);
  QFont f(qtText(font.name));
  // A size of 0 or less, as when no printer font is set, is replaced by 9 points.
  f.setPointSizeF(double(font.size > 0 ? font.size : 9));
  f.setBold(font.bold);
  f.setItalic(font.italic);
  painter.setFont(f);
  Grid& grid = document.vaSpread1();
  // Measured for the printer and not the screen, so that heights and widths come in the same
  // pixels the painter uses.
  const QFontMetrics metrics(f, &printer);
  const int lineHeight = metrics.height();
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  // An inch has 1440 twips. At 600 dots per inch a column of 1440 twips becomes 600 pixels wide,
  // one of 720 twips 300.
  const double scale = double(printer.resolution()) / 1440.0;  // twips to printer pixels
  // y is the lower edge of the row being drawn, so it starts one line down and not at 0.
  int y = lineHeight;
  const auto printRow = [&](int32_t row) {
    int x = 0;
    for (int32_t col = 1; col <= grid.MaxCols(); ++col) {
      if (grid.ColHidden(col)) continue;
      // A very narrow column still gets the width of one W, so it doesn't vanish on paper.
      const int width = std::max(int(grid.ColWidth(col) * scale), metrics.horizontalAdvance(u'W'));
      const std::u16string shown = dynamic_cast<frmDocument*>(&document)
                                       ? static_cast<frmDocument&>(document).spread().ShownText(col, row)
                                       : grid.Text(col, row);
      // The 4 pixels left free keep the text of neighbouring columns apart.
      painter.drawText(QRect(x, y - lineHeight, width - 4, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       qtText(shown));
      x += width;
    }
    y += lineHeight;
    // Tests whether the next row still fits. With lines of 300 on a page of 1000, the rows end at
    // 300, 600 and 900; the next would end at 1200, so it starts a new page.
    if (y > page.height()) {
      printer.newPage();
      y = lineHeight;
    }
  };
  // Row 0 holds the column headings. They are printed once, at the top of the first page.
  printRow(0);
  for (int32_t row = 1; row <= grid.MaxRows(); ++row) printRow(row);
}

// ---------------------------------------------------------------------------------------------
// The program

namespace {

// Owns the program object between StartVEKtest and EndVEKtest, which resets it explicitly instead
// of leaving it to the end of the process.
struct Program {
  std::unique_ptr<cApp> app;
};

Program& program() {
  static Program p;
  return p;
}

/// The font dialog preset with a font; False when cancelled, else the chosen one.
bool chooseFont(QWidget* owner, std::u16string& name, float& size, bool& bold, bool& italic) {
  bool ok = false;
  QFont initial(qtText(name));
  initial.setPointSizeF(double(size));
  initial.setBold(bold);
  initial.setItalic(italic);
  const QFont chosen = QFontDialog::getFont(&ok, initial, owner);
  // The caller's values are written only after OK, so a cancelled dialog leaves them as they were.
  if (!ok) return false;
  name = toolText(chosen.family());
  size = float(chosen.pointSizeF());
  bold = chosen.bold();
  italic = chosen.italic();
  return true;
}

}  // namespace

// Builds the program in an order that matters: main window, hooks of Docs, program object,
// settings, and only then documents. Docs().Add() needs CreateDocument, and OpenFile needs the
// program object. The main window isn't deleted by EndVEKtest; its pointer goes to the caller.
frmMain* StartVEKtest(const std::vector<std::u16string>& arguments) {
  auto* main = new frmMain;
  SetMainForm(main);
  blnAppClosing = false;
  Docs().CreateDocument = [main]() -> vektest::frmDocument* { return new frmDocument(*main); };
  // Gives false when the close was refused, as after Cancel in the question about changes.
  Docs().UnloadDocument = [](vektest::frmDocument& d) {
    auto* w = dynamic_cast<frmDocument*>(&d);
    return w ? w->close() : false;
  };
  Docs().ChooseFont = [main](GridFont& font) { return chooseFont(main, font.name, font.size, font.bold, font.italic); };
  program().app = std::make_unique<cApp>();
  cApp& a = *program().app;
  a.Import = Import::ImportFile;
  // Qt stacks override cursors, so each call with true needs one with false after it, or the wait
  // cursor stays.
  Import::SetBusyPointer([](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });
  a.ChooseFont = [main](cApp::Font& font) { return chooseFont(main, font.name, font.size, font.bold, font.italic); };
  // The settings have to be read before ViewContentWindow is tested below.
  a.GetSetting();
  main->show();
  if (a.ViewContentWindow) main->ShowCellContent();
  Docs().Add();
  for (const std::u16string& argument : arguments) {
    // "M=" in either case selects a controller: "m=/p/ABC" takes /p/ABC. A bare "M=" is too short
    // and is treated as a file name.
    if (argument.size() > 2 && UpperCase(argument.substr(0, 2)) == u"M=") {
      a.SetNewModule(argument.substr(2));
      continue;
    }
    // A file needs a controller, so the current one is selected if no "M=" came before it.
    // Arguments are taken in order, and an "M=" only affects the files after it.
    if (!ModuleSelected) a.SetNewModule(CurrentModuleDir);
    a.OpenFile(argument);
  }
  // Covers a start without files, where the loop has selected no controller.
  if (!ModuleSelected) a.SetNewModule(CurrentModuleDir);
  return main;
}

// Undoes the hooks before the program object goes. Two of those in Docs hold the main window's
// pointer, so they must not be called once that window is gone.
void EndVEKtest() {
  Docs().CreateDocument = nullptr;
  Docs().UnloadDocument = nullptr;
  Docs().ChooseFont = nullptr;
  Import::SetBusyPointer({});
  program().app.reset();
}

}  // namespace vek::vektest::ui
