// ChannelTool's main window and its server-settings dialog.
#include "channeltool/channel_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "comsettings/profile_document.h"
#include "qt/dial_window.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/sysinfo.h"

namespace vek::channeltool {

using namespace toolcommon;
using namespace toolcommon::editor;

namespace {

// One of these is drawn for each hidden character, so the length of a password stays visible.
constexpr QChar kBullet(0x25CF);

// Replaces a text by as many bullets as it has characters; an empty text stays empty. For a shown
// default only the part inside the frame is replaced: "(Default: abc)" has 14 characters, the head
// takes 10 and the bracket 1, which leaves 3 bullets.
QString bullets(const QString& text) {
  // A shown default keeps its frame, so that the grey "(Default: ...)" still reads as one.
  static const QString head = QStringLiteral("(Default: ");
  // The head ends in a blank, so a text that also ends in ")" has at least 11 characters and the
  // bullet count below cannot become negative.
  if (text.startsWith(head) && text.endsWith(QLatin1Char(')')))
    return head + QString(text.size() - head.size() - 1, kBullet) + QLatin1Char(')');
  return QString(text.size(), kBullet);
}

// Masks a cell only while it is painted. The value stored in the grid stays the real text, so code
// that reads the cell gets the password and not the bullets.
class PasswordDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    return bullets(QStyledItemDelegate::displayText(value, locale));
  }
};

// Makes a button without a parent; the layout it is added to hands it to the window, which then
// deletes it. The caption is read as UTF-8 because the settings button uses an ellipsis character.
// A null tip leaves the button without a tool tip.
QPushButton* button(const char* caption, const char* name, const char* tip) {
  auto* b = new QPushButton(QString::fromUtf8(caption));
  b->setObjectName(QString::fromLatin1(name));
  if (tip) b->setToolTip(QString::fromUtf8(tip));
  return b;
}

QLabel* boldLabel(const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// Gives other source files a way to create the delegate, whose class is local to this one. The
// parent deletes it.
QStyledItemDelegate* newPasswordDelegate(QObject* parent) { return new PasswordDelegate(parent); }

// Only brings the caller's window forward; the return text is not passed on. The result tells
// whether that worked, as reported by windows::restore.
bool ToolView::returnToCaller(uint32_t caller, const Text& /*returnText*/) { return windows::restore(caller); }

Text PlainTextField::text() const { return toolText(edit_->toPlainText()); }
void PlainTextField::setText(const Text& text) { edit_->setPlainText(qtText(text)); }
// The colour is taken from the application's palette and not from the field's own, which this
// method overwrites. That way a field that was grey gets the normal text colour back.
void PlainTextField::setGrey(bool grey) {
  grey_ = grey;
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text,
                   QApplication::palette().color(grey ? QPalette::Disabled : QPalette::Active, QPalette::Text));
  edit_->setPalette(palette);
}
void PlainTextField::setVisible(bool visible) { edit_->setVisible(visible); }

// The tool's hooks for showing and reading go straight to the form, since ChannelTool itself knows
// no widgets.
void WindowChannelTool::ToolShowObject() { form_.ShowChannel(); }
bool WindowChannelTool::ToolReadForm(int row) { return form_.ReadChannelForm(row); }
// The base class opens the file first, because the server box is drawn from the general values.
// The box is refreshed after a failed open too, so that it matches whatever the editor then holds.
bool WindowChannelTool::ToolOpen(const Text& path, bool readOnly) {
  const bool opened = ChannelTool::ToolOpen(path, readOnly);
  form_.showServerBox();
  return opened;
}
int16_t WindowChannelTool::ToolNotify(int16_t code, Text& text) {
  // A new channel without a type becomes a serial port.
  if (code == kNotifyProposeName && form_.spread->currentType() == 0 && form_.types->count() > 0) {
    // Setting the index from code does not emit the activated signal, so ChannelTypeChosen has to
    // be called by hand. Index 0 is type 1.
    form_.types->setCurrentIndex(0);
    form_.ChannelTypeChosen(0);
  }
  return ChannelTool::ToolNotify(code, text);
}

// Builds the widgets first, then the tool, the view, the editor and the grid binding, and connects
// the signals last. The order matters: BoundControls copies the widget pointers, so each must
// exist by then, and the signal handlers use the editor, the tool and the field objects.
FormMain::FormMain() {
  setObjectName(QStringLiteral("FormMain"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);
  auto* top = new QHBoxLayout;
  enter = button("New", "ButtonEnter", nullptr);
  enter->setDefault(true);
  undo = button("Undo", "ButtonUndo", "Undo changes (Esc)");
  setDefault = button("Set as defa&ult", "ButtonSetDefault",
                      "Sets the selected channel as the 'Default communication channel' (Alt+U)");
  routings = button("&Routings...", "ButtonRoutings", "Starts the Communcation Routing Tool (Alt+R)");
  connectButton = button("&Connect...", "ButtonConnect", "Opens a dial-up connection to the chosen modem group");
  actAsServer = new QCheckBox(QStringLiteral("Act as ser&ver"));
  actAsServer->setObjectName(QStringLiteral("CheckActAsServer"));
  actAsServer->setToolTip(QStringLiteral(
      "Selects if this computer allows other computers to use the communications channels of this computer (Alt+V)"));
  serverSettings = button("\u2026", "ButtonServerSettings", "Communication server settings (Ctrl+U)");
  serverSettings->setMaximumWidth(28);
  for (QWidget* w : std::initializer_list<QWidget*>{enter, undo, setDefault, routings, connectButton})
    top->addWidget(w);
  top->addWidget(actAsServer);
  top->addWidget(serverSettings);
  top->addStretch();
  outer->addLayout(top);

  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* listLabel = new QLabel(QStringLiteral("Object&s:"));
  list = new QListWidget;
  list->setObjectName(QStringLiteral("ListObjects"));
  listLabel->setBuddy(list);
  left->addWidget(listLabel);
  left->addWidget(list, 1);
  body->addLayout(left, 1);
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("CtrlAttrPane"));
  auto* paneLayout = new QVBoxLayout(pane);
  auto* form = new QFormLayout;
  name = new QLineEdit;
  name->setObjectName(QStringLiteral("TextName"));
  title = new QLineEdit;
  title->setObjectName(QStringLiteral("TextTitle"));
  types = new QComboBox;
  types->setObjectName(QStringLiteral("ComboType"));
  types->setToolTip(QStringLiteral("The type of the communication channel."));
  description = new QPlainTextEdit;
  description->setObjectName(QStringLiteral("TextDescription"));
  description->setMaximumHeight(60);
  // Tab moves on to the next control instead of putting a tab character into the description.
  description->setTabChangesFocus(true);
  // Adds a labelled line to the form. The label is the field's buddy, so the Alt key of the
  // caption moves the focus to the field.
  const auto row = [form](const char* caption, QWidget* field, const char* tip) {
    auto* label = new QLabel(QString::fromUtf8(caption));
    label->setBuddy(field);
    label->setToolTip(QString::fromUtf8(tip));
    form->addRow(label, field);
  };
  row("&Name:", name, "The name of the communication channel.");
  row("T&itle:", title, "The name of the communication channel.");
  row("T&ype:", types, "The type of the communication channel.");
  row("&Description:", description, "The description of the communication channel (for the project designer).");
  paneLayout->addLayout(form);
  grid = new QTableWidget;
  grid->setObjectName(QStringLiteral("CtrlAttrSpread"));
  paneLayout->addWidget(grid, 1);
  body->addWidget(pane, 2);
  outer->addLayout(body, 1);
  setCentralWidget(central);
  // The size is given in twips and divided down to pixels.
  resize(9600 / kTwipsPerPixel, 6600 / kTwipsPerPixel);

  // Creates a menu entry whose object name is the key by which action() finds it later. Without a
  // key sequence the entry gets no shortcut.
  const auto add = [](QMenu* menu, const char* caption, const char* objectName, QKeySequence keys = {}) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(objectName));
    if (!keys.isEmpty()) a->setShortcut(keys);
    return a;
  };
  projectMenu = menuBar()->addMenu(QStringLiteral("Pr&oject"));
  projectMenu->setObjectName(QStringLiteral("MenuProject"));
  QAction* save = add(projectMenu, "&Save...", "MenuSave", QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* readOnly = add(projectMenu, "&Read Only", "MenuReadOnly", QKeySequence(Qt::CTRL | Qt::Key_Q));
  QAction* print = add(projectMenu, "&Print...", "MenuPrint", QKeySequence(Qt::CTRL | Qt::Key_P));
  QAction* exitMenu = add(projectMenu, "E&xit", "MenuExit");
  editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
  editMenu->setObjectName(QStringLiteral("MenuEdit"));
  QAction* undoMenu = add(editMenu, "&Undo", "MenuUndo", QKeySequence(Qt::CTRL | Qt::Key_Z));
  QAction* cut = add(editMenu, "Cu&t", "MenuCut", QKeySequence(Qt::CTRL | Qt::Key_X));
  QAction* copy = add(editMenu, "&Copy", "MenuCopy", QKeySequence(Qt::CTRL | Qt::Key_C));
  QAction* paste = add(editMenu, "&Paste", "MenuPaste", QKeySequence(Qt::CTRL | Qt::Key_V));
  QAction* pasteSpecial = add(editMenu, "Paste &Special...", "MenuPasteSpecial");
  QAction* deleteMenu = add(editMenu, "&Delete", "MenuDelete", QKeySequence(Qt::Key_Delete));
  QAction* duplicate = add(editMenu, "Dup&licate", "MenuDuplicate", QKeySequence(Qt::CTRL | Qt::Key_L));
  QAction* selectAll = add(editMenu, "Select &All", "MenuSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  QAction* previous = add(editMenu, "Select Pre&vious", "MenuSelectPrevious", QKeySequence(Qt::Key_F7));
  QAction* next = add(editMenu, "Select Ne&xt", "MenuSelectNext", QKeySequence(Qt::Key_F8));
  QAction* find = add(editMenu, "&Find", "MenuFind", QKeySequence(Qt::CTRL | Qt::Key_F));
  QAction* findNext = add(editMenu, "Find &Next", "MenuFindNext", QKeySequence(Qt::Key_F3));
  QAction* rename = add(editMenu, "&Rename", "MenuRename", QKeySequence(Qt::CTRL | Qt::Key_R));
  toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
  toolsMenu->setObjectName(QStringLiteral("MenuTools"));
  QAction* options = add(toolsMenu, "Tool &Options...", "MenuToolOptions");
  QAction* serverMenu =
      add(toolsMenu, "Comm&unication Server Settings...", "MenuServerSettings", QKeySequence(Qt::CTRL | Qt::Key_U));
  helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  helpMenu->setObjectName(QStringLiteral("MenuHelp"));
  QAction* help = add(helpMenu, "&Help...", "MenuHelpTopics", QKeySequence(Qt::Key_F1));
  QAction* about = add(helpMenu, "&About...", "MenuAbout");
  QAction* revisions = add(helpMenu, "&Revisions...", "MenuRevisions");
  // An entry without text in the menu bar serves as the status line; the view receives it through
  // BoundControls.
  statusLine = menuBar()->addAction(QString());
  statusLine->setObjectName(QStringLiteral("CtrlStatusLine"));

  tool = std::make_unique<WindowChannelTool>(*this);
  BoundControls controls{this, list, enter, statusLine, name, deleteMenu, editMenu};
  controls.documentControls = {editMenu, toolsMenu};
  controls.readOnlyMenu = readOnly;
  controls.printMenu = print;
  // Commands that change channels, settings or the file are listed here for the read-only mode.
  // Copy, find and print are left out, as they change nothing in the file. A new command that
  // edits belongs in this list.
  controls.readOnlyControls = {deleteMenu, cut, duplicate, paste, pasteSpecial, rename, save, actAsServer, setDefault};
  view = std::make_unique<ToolView>(controls);
  editor = std::make_unique<Editor>(*tool, *view);
  // The editor takes the view in its constructor and the view needs the editor too, so the view is
  // built first and gets the editor afterwards.
  view->attach(editor.get());
  spread = std::make_unique<VEKcuiSpread>(*editor);
  spread->titleColumn = 1;
  spread->valueColumn = 2;
  spread->objectList = list;
  spread->InitGrid(grid);
  // One delegate serves all masked rows. Setting it for a row does not pass ownership to the grid,
  // so the grid is made its parent to have it deleted.
  mask_ = newPasswordDelegate(grid);
  titleField_ = std::make_unique<LineEditField>(title);
  descriptionField_ = std::make_unique<PlainTextField>(description);
  view->fields = {titleField_.get()};
  // Only grid rows, counted from 1, are focused here; for 0 (none) and -1 (the name field) nothing
  // happens.
  tool->focusCell = [this](int r) {
    if (r > 0) spread->FocusCell(r);
  };
  settings = std::make_unique<FormServerSettings>(*this);

  Editor* e = editor.get();
  connect(enter, &QPushButton::clicked, this, [this] { EnterChannel(); });
  connect(undo, &QPushButton::clicked, this, [e] { e->Undo(); });
  connect(undoMenu, &QAction::triggered, this, [e] { e->Undo(); });
  connect(setDefault, &QPushButton::clicked, this, [this] { tool->SetDefaultChannel(); });
  connect(routings, &QPushButton::clicked, this, [this] { StartRouteTool(); });
  connect(connectButton, &QPushButton::clicked, this, [this] { OpenDialUpConnection(); });
  // The clicked signal comes only from the user, so showServerBox can set the box without this
  // handler writing the value back.
  connect(actAsServer, &QCheckBox::clicked, this, [this] { ActAsServerClicked(); });
  connect(serverSettings, &QPushButton::clicked, this, [this] { ShowServerSettings(); });
  connect(serverMenu, &QAction::triggered, this, [this] { ShowServerSettings(); });
  // The activated signal is sent only for a choice by the user. ShowChannel can therefore set the
  // index of an existing channel without a new name being proposed for it.
  connect(types, &QComboBox::activated, this, [this](int index) { ChannelTypeChosen(index); });
  connect(cut, &QAction::triggered, this, [this] { CutChannels(); });
  connect(deleteMenu, &QAction::triggered, this, [this] { DeleteChannels(); });
  connect(copy, &QAction::triggered, this, [e] { e->CopyCommand(); });
  connect(paste, &QAction::triggered, this, [e] { e->PasteCommand(0); });
  connect(pasteSpecial, &QAction::triggered, this, [e] { e->PasteCommand(1); });
  connect(duplicate, &QAction::triggered, this, [e] { e->DuplicateObjects(); });
  connect(selectAll, &QAction::triggered, this, [e] { e->SelectAll(); });
  connect(previous, &QAction::triggered, this, [e] { e->SelectPrevious(); });
  connect(next, &QAction::triggered, this, [e] { e->SelectNext(); });
  connect(find, &QAction::triggered, this, [e] { e->FindObject(); });
  connect(findNext, &QAction::triggered, this, [e] { e->FindNextObject(); });
  connect(rename, &QAction::triggered, this, [e] { e->RenameObject(); });
  connect(save, &QAction::triggered, this, [e] { e->SaveConfiguration(); });
  connect(readOnly, &QAction::triggered, this, [e] { e->ToggleReadOnly(); });
  connect(print, &QAction::triggered, this, [e] { e->PrintConfiguration(); });
  // Leaving by the menu goes through close(), so closeEvent asks the editor just as it does for
  // the close box.
  connect(exitMenu, &QAction::triggered, this, [this] { close(); });
  connect(options, &QAction::triggered, this, [e] { e->ShowOptions(); });
  connect(help, &QAction::triggered, this, [e] { e->ShowHelp(); });
  connect(about, &QAction::triggered, this, [e] { e->ShowAbout(0); });
  connect(revisions, &QAction::triggered, this, [e] { e->ShowRevisions(0); });
  // Unlike clicked and activated, textChanged is also sent when the program sets the text. Code
  // that fills these fields has to put the editor into a fitting state first, as ChannelTypeChosen
  // does with kLoading.
  connect(name, &QLineEdit::textChanged, this, [e] { e->NameChanged(); });
  connect(title, &QLineEdit::textChanged, this, [this, e] { e->AttributeChanged(titleField_.get()); });
  connect(description, &QPlainTextEdit::textChanged, this, [this, e] { e->AttributeChanged(descriptionField_.get()); });
  types->installEventFilter(this);
}

FormMain::~FormMain() {
  // The type list is a child widget and is deleted by the base class, after this class's own
  // members are gone. It must no longer call the event filter by then.
  types->removeEventFilter(this);
  // The editor's view leaves the application's key preview before the controls go.
  view.reset();
}

// Finds a menu entry by the object name given in the constructor; the result is null when there is
// none of that name.
QAction* FormMain::action(const char* objectName) const { return findChild<QAction*>(QString::fromLatin1(objectName)); }

// Runs once after construction. The type list is filled between FormLoad and StartUp, since
// ShowChannel and ToolNotify both rely on its entries.
void FormMain::start() {
  editor->FormLoad();
  types->clear();
  // Index 0 of the editor's types stands for "no type" and is skipped, so list entry i is type i +
  // 1.
  for (size_t t = 1; t < editor->Types.size(); ++t) types->addItem(qtText(editor->Types[t].title));
  types->setEnabled(false);
  editor->StartUp();
}

// Shows the general value 4: 1 checks the box, 2 greys it and anything else clears it. The
// settings button is usable only when the box is plainly checked. Setting the grey state makes Qt
// switch the box to three states, which ActAsServerClicked takes back.
void FormMain::showServerBox() {
  const int state = GenSub1::YesNoValue(editor->GeneralValues[4]);
  actAsServer->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  serverSettings->setEnabled(state == 1);
}

// The type can be chosen only while a channel is being added. The state is read after
// EnterChanges, because that call may change it, and ShowChannel disables the list whenever it
// shows a channel.
void FormMain::EnterChannel() {
  editor->EnterChanges();
  types->setEnabled(editor->EditState == kAdd);
}

// Sets the mask for each row anew. Grid rows count from 0 and attributes from 1, so row 0 is
// attribute 1. Passing null removes a mask left by the type shown before. Call this after the rows
// were built for the type, as it covers only the rows then present.
void FormMain::applyPasswordMasks(int type) {
  for (int r = 0; r < grid->rowCount(); ++r)
    grid->setItemDelegateForRow(r, tool->IsPasswordAttribute(type, r + 1) ? mask_ : nullptr);
}

// Fills the controls from the edit buffer; ReadChannelForm is the way back. A field added to one
// of them is needed in the other as well.
void FormMain::ShowChannel() {
  Editor& e = *editor;
  e.ShowFieldValue(kFieldName, view->nameBox(), {}, nullptr);
  e.ShowFieldValue(kFieldTitle, titleField_.get(), e.EditBuffer[kFieldName], nullptr);
  e.ShowFieldValue(kFieldDescription, descriptionField_.get(), {}, nullptr);
  const Text& key = e.EditBuffer[kFieldType];
  // The result is 0 for a key that matches no type; the list then shows no entry and a placeholder
  // instead.
  const int type = e.FindObjectType(key);
  if (type) {
    types->setCurrentIndex(type - 1);
  } else {
    types->setCurrentIndex(-1);
    // An empty key and "..." (no type chosen) appear as they are; any other key is named, so
    // "Radio" shows as "(Unknown: Radio)".
    types->setPlaceholderText(key.empty() || key == u"..." ? qtText(key) : qtText(u"(Unknown: " + key + u")"));
  }
  types->setEnabled(false);
  if (type == 1) {
    // The message time-out's default follows the flow control shown.
    const bool hardware = comsettings::sameName(toAnsi(e.EditBuffer[size_t(kFieldAttribute1 + 2)]), "HardWare");
    // This changes the type's shared table and not the channel, so it is set again, either way,
    // for each serial channel shown. It has to happen before the grid is built and filled below.
    e.Types[1].defaultTexts[4] = hardware ? u"600 ms" : u"< 100 ms";
  }
  // Rows first, then masks, then values: the masks need the row count of this type, and with them
  // in place a password is never painted in plain text.
  spread->BuildTypeRows(type);
  applyPasswordMasks(type);
  spread->FillGrid();
}

// Collects the form into the edit buffer and checks it. The check comes last because it needs the
// complete buffer, including the fields FillUnchangedFields adds from the row. False means that
// the channel was refused.
bool FormMain::ReadChannelForm(int row) {
  Editor& e = *editor;
  e.ReadFieldValue(kFieldName, view->nameBox());
  e.ReadFieldValue(kFieldTitle, titleField_.get());
  e.ReadFieldValue(kFieldDescription, descriptionField_.get());
  // The type comes from the grid binding and not from the list, whose index is -1 for an unknown
  // type. With no type the key becomes "...", the same mark that ShowChannel displays unchanged.
  const int type = spread->currentType();
  e.EditBuffer[kFieldType] = type ? e.Types[size_t(type)].key : Text(u"...");
  spread->ReadGrid();
  e.FillUnchangedFields(row);
  return tool->ValidateChannelAttributes(row);
}

// Switches the channel being edited to another type and proposes a matching name. Index 1, for
// example, is type 2, and its name is built from "Network".
void FormMain::ChannelTypeChosen(int index) {
  Editor& e = *editor;
  // The list sends -1 when nothing is chosen. The upper limit matches the four entries of the name
  // table below, so a fifth type needs both changed.
  if (index < 0 || index > 3) return;
  const int type = index + 1;
  spread->ChangeObjectType(type);
  applyPasswordMasks(type);
  e.EditBuffer[kFieldType] = e.Types[size_t(type)].key;
  static const char16_t* const base[] = {u"Serial", u"Network", u"DialUpModemGroup", u"DialUpModem1"};
  // The name and the description are set under kLoading so that their change signals are not taken
  // for typing by the user; the former state is put back at the end.
  const int16_t state = e.EditState;
  e.SetEditState(kLoading);
  if (FieldControl* box = view->nameBox()) {
    box->setGrey(false);
    box->setText(e.MakeUniqueName({}, base[index]));
  }
  // A description that still equals the one in the edit buffer was not edited and is cleared; text
  // the user has typed meanwhile stays.
  if (descriptionField_->text() == e.EditBuffer[kFieldDescription]) descriptionField_->setText({});
  e.SetEditState(state);
}

// The selection is widened before the cut, so that no modem is left behind without its group. On
// Cancel nothing is cut. The argument picks the wording of the question, cutting here and deleting
// in DeleteChannels.
void FormMain::CutChannels() {
  if (!tool->SelectGroupModems(true)) return;
  editor->CutCommand();
}

void FormMain::DeleteChannels() {
  if (!tool->SelectGroupModems(false)) return;
  editor->DeleteSelection();
}

// The route tool is told whether to open read-only, through the argument the tool composes.
void FormMain::StartRouteTool() { editor->StartTool(u"Prod:\\System\\RouteTool.Exe", tool->RouteToolArguments()); }

void FormMain::OpenDialUpConnection() {
  // The entry that has the focus; the empty first line names no group.
  const int entry = list->currentRow() > 0 ? list->currentRow() : 0;
  // The text is kept in a local variable because the call below takes only a pointer into it. For
  // a modem or a group it reads like "ModemGroup=Office"; otherwise it is empty.
  const std::string options = toAnsi(tool->DialUpOptions(entry));
  uint32_t found = 0;
  VEKcomOpenDialWindow(view->handle, "Dial-Up Connect", options.c_str(), 0, &found, "");
}

void FormMain::ActAsServerClicked() {
  // Only the program sets the grey state; a click gives a plain box again.
  actAsServer->setTristate(false);
  const Qt::CheckState state = actAsServer->checkState();
  // The states are mapped one by one because the numbers differ: Qt counts partially checked as 1
  // and checked as 2, while the tool uses 1 for checked and 2 for grey.
  tool->ActAsServerClicked(state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0);
  serverSettings->setEnabled(state == Qt::Checked);
}

// The dialog object lives as long as the window and is used again, so it is loaded before each
// showing; entries from a cancelled visit are dropped that way.
void FormMain::ShowServerSettings() {
  settings->load();
  // When runDialog is set, it takes the place of the modal display and receives the loaded dialog.
  if (runDialog)
    runDialog(*settings);
  else
    GenSub1::ShowModalNear(this, settings.get());
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
  // The type list takes only the keys of a drop-down list.
  if (watched == types && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    int code = windowsKey(key->key());
    // A key without a Windows code is passed by its own value if that is below 128, which covers
    // letters and digits; others go in as 0.
    if (code == 0) code = key->key() < 128 ? key->key() : 0;
    const int shift = shiftBits(key->modifiers());
    GenSub1::FilterListKeyDown(code, shift);
    // The filter clears the code of a key it refuses. Returning true then keeps the key from
    // reaching the list.
    return code == 0;
  }
  return QMainWindow::eventFilter(watched, event);
}

// The two answers have opposite senses: true from QueryUnload means stay open, while true from
// Shutdown means the end may go on. Shutdown is not called at all once QueryUnload has refused.
void FormMain::closeEvent(QCloseEvent* event) {
  if (editor->QueryUnload() || !editor->Shutdown()) {
    event->ignore();
    return;
  }
  event->accept();
}

// Only builds the controls; the values come from load(), which has to run before the dialog is
// shown.
FormServerSettings::FormServerSettings(FormMain& main) : QDialog(&main), main_(main) {
  setObjectName(QStringLiteral("FormServerSettings"));
  setWindowTitle(QStringLiteral("Communication Server Settings"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(boldLabel("Use Encrypted Communication"));
  require = new QCheckBox(QStringLiteral("&Require to use encrypted network communication"));
  require->setObjectName(QStringLiteral("CheckRequirePassword"));
  layout->addWidget(require);
  auto* note =
      new QLabel(QStringLiteral("All other computers must use the encryption password (below) to be able to "
                                "communicate with this computer on the network."));
  note->setWordWrap(true);
  layout->addWidget(note);
  QLabel* heading = boldLabel("Network Encryption &Password");
  layout->addWidget(heading);
  password = new QLineEdit;
  password->setObjectName(QStringLiteral("TextPassword"));
  // The password shows as bullets.
  password->setEchoMode(QLineEdit::Password);
  // The Alt key in the heading moves the focus to the password field.
  heading->setBuddy(password);
  layout->addWidget(password);
  auto* note2 = new QLabel(
      QStringLiteral("This password must be used by other computers for encrypted communication with this computer."));
  note2->setWordWrap(true);
  layout->addWidget(note2);
  auto* buttons = new QHBoxLayout;
  ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("ButtonOK"));
  ok->setToolTip(QStringLiteral("Keeps the settings for the next save"));
  ok->setDefault(true);
  cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  cancel->setToolTip(QStringLiteral("Undo changes (Esc)"));
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // This calls the accept() below and not QDialog's directly, so OK passes the password check
  // before the dialog closes.
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  setMinimumWidth(5400 / kTwipsPerPixel);
}

void FormServerSettings::load() {
  Editor& e = *main_.editor;
  // Only a plain yes checks the box; a grey value (2) shows as unchecked.
  require->setChecked(GenSub1::YesNoValue(e.GeneralValues[10]) == 1);
  password->setText(qtText(e.GeneralValues[9]));
  // In read-only mode the dialog merely shows the values. Both buttons are disabled as well, and
  // it is left by Esc or the close box.
  const bool writable = !e.ReadOnly;
  for (QWidget* w : std::initializer_list<QWidget*>{require, password, ok, cancel}) w->setEnabled(writable);
}

// The dialog closes only when the tool has taken the values. If the user cancels the question
// about an empty password, it stays open with the password field selected for input. In read-only
// mode nothing is passed on, however accept() was reached.
void FormServerSettings::accept() {
  if (main_.editor->ReadOnly) return;
  if (!main_.tool->AcceptServerSettings(require->isChecked(), toolText(password->text()))) {
    GenSub1::SelectAllText(password);
    return;
  }
  QDialog::accept();
}

}  // namespace vek::channeltool
