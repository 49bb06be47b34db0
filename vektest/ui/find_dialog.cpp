// The find dialog "Find" and the Tools menu entries of the search.
#include "vektest/ui/find_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "toolcommon/qt_general.h"
#include "toolcommon/wrappers.h"
#include "vektest/search_replace.h"

namespace vek::vektest {

namespace {

// The lower controls and the dialog's height move by this much with the replace row.
constexpr int32_t kReplaceRowTwips = 500;
constexpr int32_t kWidthTwips = 5700;
constexpr int32_t kHeightTwips = 2460;

// Adds half a pixel before the integer division, so lengths from 0 up round to the nearest pixel.
// With 15 twips to a pixel, 1960 gives 1967 / 15 = 131, where plain division would give 130.
int px(int32_t twips) { return (twips + toolcommon::kTwipsPerPixel / 2) / toolcommon::kTwipsPerPixel; }

// Returns the widget with its own type, so that a control can be created, named and stored in its
// member in one expression.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

/// Places a control at its designed place in twips, `up` twips higher.
void put(QWidget* w, int32_t left, int32_t top, int32_t width, int32_t height, int32_t up = 0) {
  w->setGeometry(px(left), px(top - up), px(width), px(height));
}

// Holds the one loaded dialog. The QPointer turns null by itself when the dialog is destroyed, for
// instance along with its owner, so Load never hands out a dangling pointer.
QPointer<frmFind>& loaded() {
  static QPointer<frmFind> form;
  return form;
}

}  // namespace

frmFind* frmFind::Loaded() { return loaded().data(); }

// The owner counts only when a dialog is created; one already loaded keeps the owner it has.
frmFind& frmFind::Load(QWidget* owner) {
  if (!loaded()) loaded() = new frmFind(owner);
  return *loaded();
}

frmFind& frmFind::Open(QWidget* owner, bool replaceControls) {
  frmFind& form = Load(owner);
  form.show();
  form.raise();
  form.activateWindow();
  form.ShowReplaceControls(replaceControls);
  return form;
}

// Fills the controls from the shared search settings; StoreSearchSettings is the way back. The
// replace row starts visible, in step with moved_ being 0.
frmFind::frmFind(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmFind"));
  setWindowTitle(QStringLiteral("Find"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);

  lblFind_ = named(new QLabel(QStringLiteral("Fi&nd What:"), this), "lblFind");
  txtFind_ = named(new QLineEdit(this), "txtFind");
  lblFind_->setBuddy(txtFind_);
  cmdFindNext_ = named(new QPushButton(QStringLiteral("&Find Next"), this), "cmdFindNext");
  lblReplace_ = named(new QLabel(QStringLiteral("Replace With:"), this), "lblReplace");
  txtReplace_ = named(new QLineEdit(this), "txtReplace");
  lblReplace_->setBuddy(txtReplace_);
  cmdReplace_ = named(new QPushButton(QStringLiteral("&Replace"), this), "cmdReplace");
  cmdReplaceAll_ = named(new QPushButton(QStringLiteral("Replace &All"), this), "cmdReplaceAll");
  chkMatchCase_ = named(new QCheckBox(QStringLiteral("Match &Case"), this), "chkMatchCase");
  optCurrentDocument_ = named(new QRadioButton(QStringLiteral("Seach Current Document"), this), "optCurrentDocument");
  optAllDocuments_ = named(new QRadioButton(QStringLiteral("Seach All Documents"), this), "optAllDocuments");
  cmdClose_ = named(new QPushButton(QStringLiteral("Close"), this), "cmdClose");
  // With auto-default off and no default button set, Enter presses none of these by itself;
  // eventFilter handles Enter in the search text.
  for (QPushButton* b : {cmdFindNext_, cmdReplace_, cmdReplaceAll_, cmdClose_}) b->setAutoDefault(false);
  // Replacing is not part of the search: its buttons stay disabled whatever the replace text.
  cmdReplace_->setEnabled(false);
  cmdReplaceAll_->setEnabled(false);
  optCurrentDocument_->setChecked(true);
  place();

  const SearchSettings& s = SearchReplace::Settings();
  txtFind_->setText(toolcommon::qtText(s.FindWhat));
  txtReplace_->setText(toolcommon::qtText(s.ReplaceWith));
  chkMatchCase_->setChecked(s.MatchCase);
  if (s.SearchAllDocuments) optAllDocuments_->setChecked(true);
  // Set by hand because textChanged is connected only below, after the text was filled in.
  cmdFindNext_->setEnabled(!txtFind_->text().isEmpty());

  connect(txtFind_, &QLineEdit::textChanged, this,
          [this](const QString& text) { cmdFindNext_->setEnabled(!text.isEmpty()); });
  connect(cmdFindNext_, &QPushButton::clicked, this, [this] { findNextClicked(); });
  connect(cmdClose_, &QPushButton::clicked, this, [this] { reject(); });
  // Qt delivers keys to the focused control, so each one needs the filter. This must follow the
  // creation of the controls: a child added later would not be watched.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  installEventFilter(this);
}

// The child controls still exist here, since the base class destructor deletes them, so their
// state can be read. The test also keeps a closed dialog, deleted late, from overwriting settings
// that a newer one has stored.
frmFind::~frmFind() {
  // Unloaded with its owner: a dialog closed before has kept its state already.
  if (loaded() == this) StoreSearchSettings();
}

// Positions are computed from the designed values each time, so repeated calls do not add up. With
// moved_ at 500, the "Match Case" top goes from 1140 to 640 and the height from 2460 to 1960; the
// search and replace rows stay put.
void frmFind::place() {
  put(lblFind_, 120, 180, 1300, 255);
  put(txtFind_, 1440, 120, 2700, 315);
  put(cmdFindNext_, 4260, 120, 1290, 375);
  put(lblReplace_, 120, 660, 1300, 255);
  put(txtReplace_, 1440, 600, 2700, 315);
  put(cmdReplace_, 4260, 600, 1290, 375);
  put(cmdReplaceAll_, 4260, 1080, 1290, 375);
  put(chkMatchCase_, 120, 1140, 2000, 300, moved_);
  put(optCurrentDocument_, 120, 1560, 3000, 300, moved_);
  put(optAllDocuments_, 120, 1920, 3000, 300, moved_);
  put(cmdClose_, 4260, 1560, 1290, 375, moved_);
  setFixedSize(px(kWidthTwips), px(kHeightTwips - moved_));
}

// moved_ doubles as the record of whether the row is shown: 0 means visible. Showing it twice
// therefore changes no layout, and hiding it twice shifts the lower controls only once.
void frmFind::ShowReplaceControls(bool blnVisible) {
  const bool wasVisible = moved_ == 0;
  for (QWidget* w : std::initializer_list<QWidget*>{lblReplace_, txtReplace_, cmdReplace_, cmdReplaceAll_})
    w->setVisible(blnVisible);
  if (wasVisible == blnVisible) return;
  moved_ = blnVisible ? 0 : kReplaceRowTwips;
  place();
}

void frmFind::StoreSearchSettings() {
  SearchSettings& s = SearchReplace::Settings();
  const std::u16string findWhat = toolcommon::toolText(txtFind_->text());
  // Compared before FindWhat is overwritten: a new search text ends the search in progress, while
  // a change of case matching or scope alone leaves the flag as it is.
  if (findWhat != s.FindWhat) s.SearchInProgress = false;
  s.FindWhat = findWhat;
  s.ReplaceWith = toolcommon::toolText(txtReplace_->text());
  s.MatchCase = chkMatchCase_->isChecked();
  s.SearchAllDocuments = optAllDocuments_->isChecked();
}

void frmFind::findNextClicked() {
  if (!cmdFindNext_->isEnabled()) return;
  // FindNext takes no arguments, so the settings have to hold the current controls before it is
  // called.
  StoreSearchSettings();
  SearchReplace::FindNext();
}

// Qt first sends a ShortcutOverride for a key. Accepting it keeps the key from firing a shortcut
// and makes it arrive as a KeyPress, which is acted on below. Returning true stops the event
// before the control sees it.
bool frmFind::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Other modifier bits are masked out, such as the one Qt sets for keypad keys, so the
  // comparisons below see only the four shift keys.
  const Qt::KeyboardModifiers shifts =
      key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Enter is taken only in the search text, with or without shift keys; in other controls it keeps
  // its usual handling.
  const bool taken = (enter && watched == txtFind_) || key->key() == Qt::Key_F3 ||
                     (key->key() == Qt::Key_H && shifts == Qt::ControlModifier);
  if (!taken) return QDialog::eventFilter(watched, event);
  // The dialog's keys: while it is the active window, the main window's shortcuts do not see them.
  if (event->type() == QEvent::ShortcutOverride) {
    if (!isActiveWindow()) return QDialog::eventFilter(watched, event);
    event->accept();
    return true;
  }
  if (enter || (key->key() == Qt::Key_F3 && shifts == Qt::NoModifier)) {
    cmdFindNext_->click();
  } else if (key->key() == Qt::Key_H) {
    // A click() on a disabled button does nothing, so Ctrl+H is consumed here without further
    // effect.
    cmdReplace_->click();
  }
  // Ctrl+F3 and F3 with another shift key are discarded.
  return true;
}

void frmFind::done(int result) {
  // Closed, by "Close", Esc or the close box: unloaded, so that the next opening loads the dialog
  // anew from the search settings.
  StoreSearchSettings();
  // Deletion after closing is deferred. With the pointer cleared first, a Load in the meantime
  // builds a new dialog, and the destructor does not store the settings a second time.
  if (loaded() == this) loaded() = nullptr;
  QDialog::done(result);
}

// Each entry's function is connected twice, to the menu action and to a window shortcut. The
// connections keep their own copies, so the local table may go when this returns, and the captured
// owner is the same window that serves as their context.
void AddFindMenuEntries(QMainWindow& main, QMenu& tools) {
  QWidget* owner = &main;
  struct Entry {
    const char* name;
    const char* caption;
    QKeySequence key;
    std::function<void()> run;
  };
  const Entry entries[] = {
      {"mnuToolsFind", "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F), [owner] { frmFind::Open(owner, false); }},
      {"mnuToolsFindNext", "Find &Next", QKeySequence(Qt::Key_F3), [] { SearchReplace::FindNext(); }},
      {"mnuToolsReplace", "Re&place...", QKeySequence(Qt::CTRL | Qt::Key_H), [owner] { frmFind::Open(owner, true); }},
      {"mnuToolsReplaceSelection", "&Replace Selection", QKeySequence(Qt::CTRL | Qt::Key_F3), [] {}},
  };
  for (const Entry& e : entries) {
    QAction* action = tools.addAction(QString::fromUtf8(e.caption));
    action->setObjectName(QString::fromUtf8(e.name));
    action->setShortcut(e.key);
    // The action and the shortcut below share one key. If the action were made visible while the
    // shortcut exists, Qt would find the key ambiguous and activate neither.
    action->setVisible(false);
    QObject::connect(action, &QAction::triggered, &main, e.run);
    // A hidden entry takes no keys: the window's own shortcut stands in for it.
    auto* shortcut = new QShortcut(e.key, &main);
    shortcut->setObjectName(QString::fromUtf8(e.name) + QStringLiteral("Key"));
    QObject::connect(shortcut, &QShortcut::activated, &main, e.run);
  }
  tools.addSeparator()->setVisible(false);
  // Uses Load instead of Open, so the replace row of a loaded dialog stays as it is, and a new
  // dialog shows it.
  SearchReplace::SetShowFindDialog([owner] {
    frmFind& form = frmFind::Load(owner);
    form.show();
    form.raise();
    form.activateWindow();
    // The lookup depends on the object name given in the constructor; renaming it there alone
    // would make findChild return null.
    form.findChild<QLineEdit*>(QStringLiteral("txtFind"))->setFocus();
  });
}

}  // namespace vek::vektest
