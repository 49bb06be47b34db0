// RouteTool's main window and its "Open computer" dialog.
#include "routetool/route_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "qt/dial_window.h"
#include "toolcommon/default_channels.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/host_path.h"

namespace vek::routetool {

using namespace toolcommon;
using namespace toolcommon::editor;

namespace {

// Compares names and paths without regard to case, so "C:\Proj" and "c:\proj" count as the same
// folder.
bool same(const Text& a, const Text& b) { return qtText(a).compare(qtText(b), Qt::CaseInsensitive) == 0; }

QPushButton* button(const char* caption, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(caption));
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Converts a folder as the user sees it, possibly with a drive letter, to the path the host's file
// functions need. Text shown in the dialog keeps the unconverted form.
QString hostFolder(const Text& folder) { return QString::fromStdString(files::toHostPath(toAnsi(folder))); }

/// The separator a folder's text uses: a drive path keeps the backslash.
char16_t separatorOf(const Text& folder) {
  // A backslash anywhere or a colon in second place marks a drive path: "C:" and "C:\Proj" give a
  // backslash, "/srv/a" gives a slash.
  return folder.find(u'\\') != Text::npos || (folder.size() >= 2 && folder[1] == u':') ? u'\\' : u'/';
}

// Removes one separator at most and leaves a text of one character alone, so the root "/"
// survives. "C:\" becomes "C:", the form in which current_ holds a drive's root.
Text dropTrailingSeparator(Text folder) {
  if (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

}  // namespace

// NoInsert keeps typed text out of the list when Enter is pressed; the items come from setItems.
ComboBoxField::ComboBoxField() {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
}

Text ComboBoxField::text() const { return toolText(currentText()); }

void ComboBoxField::setText(const Text& text) { setEditText(qtText(text)); }

// Grey is a text colour plus a flag that grey() returns. The box stays enabled, so a grey value
// can still be edited.
void ComboBoxField::setGrey(bool grey) {
  grey_ = grey;
  QPalette p = palette();
  p.setColor(QPalette::Text,
             QApplication::palette().color(grey ? QPalette::Disabled : QPalette::Active, QPalette::Text));
  setPalette(p);
}

// Clearing and filling a combo box changes its edit text, so the text is saved first and put back
// last. Signals are blocked meanwhile; otherwise editTextChanged would report an edit to the
// editor and, for the channel box, rebuild the address field. The former blocking state is
// restored, which keeps nested blocking intact.
void ComboBoxField::setItems(const std::vector<Text>& items) {
  const QString text = currentText();
  const bool blocked = blockSignals(true);
  clear();
  for (const Text& item : items) addItem(qtText(item));
  setCurrentIndex(-1);
  setEditText(text);
  blockSignals(blocked);
}

void ComboBoxField::showPopup() {
  // The hook must run before the base call, because the popup shows the items present at that
  // moment.
  if (aboutToPopUp) aboutToPopUp();
  QComboBox::showPopup();
}

void WindowRouteTool::ToolDefine(Editor& e) {
  // The channel file is brought up to date before its channels are offered.
  AutoCheckVEKcom::CreateDefaultChannels();
  // The base definition runs first, so the two values below stand whatever it has set.
  RouteTool::ToolDefine(e);
  e.EditorRevision = u"VEKcui, Revision 1.5-0-05, 2007-10-30";
  e.ClipboardTries = 1;
}

// The model holds no widgets; showing and reading an entry are passed on to the window, which
// fills or reads its fields through the editor's EditBuffer.
void WindowRouteTool::ToolShowObject() { form_.ShowRoutingEntry(); }
bool WindowRouteTool::ToolReadForm(int row) { return form_.ReadRoutingForm(row); }

// Builds the widgets first, then the model, view and editor that are given pointers to them, and
// connects the signals last, when the objects used by the handlers exist.
FormMain::FormMain() {
  setObjectName(QStringLiteral("FormMain"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);
  auto* top = new QHBoxLayout;
  enter = button("New", "ButtonEnter");
  enter->setDefault(true);
  undo = button("Undo", "ButtonUndo");
  undo->setToolTip(QStringLiteral("Undo changes (Esc)"));
  channelsButton = button("Comm&unication Channels...", "ButtonChannels");
  channelsButton->setToolTip(QStringLiteral("Starts the Communication Channel Tool"));
  connectButton = button("&Connect...", "ButtonConnect");
  connectButton->setToolTip(QStringLiteral("Opens a dial-up connection to the controllers of the entry"));
  for (QWidget* w : std::initializer_list<QWidget*>{enter, undo, channelsButton, connectButton}) top->addWidget(w);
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
  auto* form = new QFormLayout(pane);
  const auto line = [](const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
  };
  minPla = line("TextMinPla");
  maxPla = line("TextMaxPla");
  minEla = line("TextMinEla");
  maxEla = line("TextMaxEla");
  channel = new ComboBoxField;
  channel->setObjectName(QStringLiteral("ComboChannel"));
  address = new ComboBoxField;
  address->setObjectName(QStringLiteral("ComboAddress"));
  description = new QPlainTextEdit;
  description->setObjectName(QStringLiteral("TextDescription"));
  // Tab moves on to the next field instead of putting a tab character into the description.
  description->setTabChangesFocus(true);
  description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  const auto row = [form](const char* caption, QWidget* field) {
    auto* label = new QLabel(QString::fromUtf8(caption));
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
  };
  row("Min &PLA:", minPla);
  row("&Max PLA:", maxPla);
  row("Mi&n ELA:", minEla);
  row("Ma&x ELA:", maxEla);
  row("C&hannel:", channel);
  addressLabel = row("Add&ress:", address);
  addressLabel->setObjectName(QStringLiteral("LabelAddress"));
  row("Description:", description);
  body->addWidget(pane, 1);
  outer->addLayout(body, 1);
  setCentralWidget(central);
  // Sizes here are written in twips and divided down to pixels.
  resize(8400 / kTwipsPerPixel, 5400 / kTwipsPerPixel);

  const auto add = [](QMenu* menu, const char* caption, const char* objectName, QKeySequence keys = {}) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(objectName));
    if (!keys.isEmpty()) a->setShortcut(keys);
    return a;
  };
  QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  fileMenu->setObjectName(QStringLiteral("MenuFile"));
  QAction* save = add(fileMenu, "&Save", "MenuSave", QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* readOnly = add(fileMenu, "&Read Only", "MenuReadOnly", QKeySequence(Qt::CTRL | Qt::Key_Q));
  fileMenu->addSeparator();
  QAction* print = add(fileMenu, "&Print...", "MenuPrint", QKeySequence(Qt::CTRL | Qt::Key_P));
  fileMenu->addSeparator();
  QAction* exitMenu = add(fileMenu, "E&xit", "MenuExit");
  editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
  editMenu->setObjectName(QStringLiteral("MenuEdit"));
  QAction* undoMenu = add(editMenu, "&Undo", "MenuUndo", QKeySequence(Qt::CTRL | Qt::Key_Z));
  editMenu->addSeparator();
  QAction* cut = add(editMenu, "Cu&t", "MenuCut", QKeySequence(Qt::CTRL | Qt::Key_X));
  QAction* copy = add(editMenu, "&Copy", "MenuCopy", QKeySequence(Qt::CTRL | Qt::Key_C));
  QAction* paste = add(editMenu, "&Paste", "MenuPaste", QKeySequence(Qt::CTRL | Qt::Key_V));
  QAction* deleteMenu = add(editMenu, "&Delete", "MenuDelete", QKeySequence(Qt::Key_Delete));
  QAction* duplicate = add(editMenu, "Dup&licate", "MenuDuplicate", QKeySequence(Qt::CTRL | Qt::Key_L));
  editMenu->addSeparator();
  QAction* selectAll = add(editMenu, "Select &All", "MenuSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
  QAction* previous = add(editMenu, "Select Pre&vious", "MenuSelectPrevious", QKeySequence(Qt::Key_F7));
  QAction* next = add(editMenu, "Select Ne&xt", "MenuSelectNext", QKeySequence(Qt::Key_F8));
  editMenu->addSeparator();
  QAction* find = add(editMenu, "&Find", "MenuFind", QKeySequence(Qt::CTRL | Qt::Key_F));
  QAction* findNext = add(editMenu, "Find &Next", "MenuFindNext", QKeySequence(Qt::Key_F3));
  toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
  toolsMenu->setObjectName(QStringLiteral("MenuTools"));
  QAction* options = add(toolsMenu, "VEKcui &Options...", "MenuOptions");
  QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  helpMenu->setObjectName(QStringLiteral("MenuHelp"));
  QAction* help = add(helpMenu, "&Help...", "MenuHelpTopics", QKeySequence(Qt::Key_F1));
  helpMenu->addSeparator();
  QAction* about = add(helpMenu, "&About...", "MenuAbout");
  QAction* revisions = add(helpMenu, "&Revisions...", "MenuRevisions");
  // An action without text placed directly in the menu bar; the view receives it as the status
  // line.
  QAction* statusLine = menuBar()->addAction(QString());
  statusLine->setObjectName(QStringLiteral("CtrlStatusLine"));

  // The order matters: the editor takes references to the tool and the view, so both must exist
  // before it, and the view gets its pointer back to the editor only afterwards.
  tool = std::make_unique<WindowRouteTool>(*this);
  BoundControls controls{this, list, enter, statusLine, nullptr, deleteMenu, editMenu};
  controls.documentControls = {editMenu, toolsMenu};
  controls.readOnlyMenu = readOnly;
  controls.printMenu = print;
  // These are the commands that change or save the document. Copy, the selection commands and the
  // find commands are not among them.
  controls.readOnlyControls = {deleteMenu, cut, duplicate, paste, save};
  view = std::make_unique<channeltool::ToolView>(controls);
  editor = std::make_unique<Editor>(*tool, *view);
  view->attach(editor.get());
  // The order of this list must match the field numbers, since field() takes lineFields_[f - 1]:
  // number 1 is the Min PLA box at index 0, number 4 the Max ELA box at index 3.
  int f = 0;
  for (QLineEdit* edit : {minPla, maxPla, minEla, maxEla})
    lineFields_[size_t(f++)] = std::make_unique<LineEditField>(edit);
  descriptionField_ = std::make_unique<channeltool::PlainTextField>(description);
  view->fields = {lineFields_[0].get(), lineFields_[1].get(), lineFields_[2].get(), lineFields_[3].get()};
  // The dialog has this window as its Qt parent and is also held by the unique_ptr. The pointer's
  // destructor runs before the window deletes its children and takes the dialog off that list, so
  // it is deleted once.
  openForm = std::make_unique<FormOpen>(*this);
  // The open form of `D=OPEN` shows once the window is up.
  view->openForm = [this] { QTimer::singleShot(0, this, [this] { ShowOpenForm(); }); };

  Editor* e = editor.get();
  // Goes through the window's own method instead of straight to the editor, because the fields are
  // prepared for the next entry afterwards.
  connect(enter, &QPushButton::clicked, this, [this] { EnterRoutingEntry(); });
  connect(undo, &QPushButton::clicked, this, [e] { e->Undo(); });
  connect(undoMenu, &QAction::triggered, this, [e] { e->Undo(); });
  connect(channelsButton, &QPushButton::clicked, this, [this] { StartChannelTool(); });
  connect(connectButton, &QPushButton::clicked, this, [this] { ConnectRoutingEntry(); });
  connect(save, &QAction::triggered, this, [e] { e->SaveConfiguration(); });
  connect(readOnly, &QAction::triggered, this, [e] { e->ToggleReadOnly(); });
  connect(print, &QAction::triggered, this, [e] { e->PrintConfiguration(); });
  // Exit closes the window rather than ending the program itself, so closeEvent gets its chance to
  // refuse.
  connect(exitMenu, &QAction::triggered, this, [this] { close(); });
  connect(cut, &QAction::triggered, this, [e] { e->CutCommand(); });
  connect(copy, &QAction::triggered, this, [e] { e->CopyCommand(); });
  connect(paste, &QAction::triggered, this, [e] { e->PasteCommand(0); });
  connect(deleteMenu, &QAction::triggered, this, [e] { e->DeleteSelection(); });
  connect(duplicate, &QAction::triggered, this, [e] { e->DuplicateObjects(); });
  connect(selectAll, &QAction::triggered, this, [e] { e->SelectAll(); });
  connect(previous, &QAction::triggered, this, [e] { e->SelectPrevious(); });
  connect(next, &QAction::triggered, this, [e] { e->SelectNext(); });
  connect(find, &QAction::triggered, this, [e] { e->FindObject(); });
  connect(findNext, &QAction::triggered, this, [e] { e->FindNextObject(); });
  connect(options, &QAction::triggered, this, [e] { e->ShowOptions(); });
  connect(help, &QAction::triggered, this, [e] { e->ShowHelp(); });
  connect(about, &QAction::triggered, this, [e] { e->ShowAbout(0); });
  connect(revisions, &QAction::triggered, this, [e] { e->ShowRevisions(0); });
  for (int i = 0; i < 4; ++i) {
    LineEditField* fieldControl = lineFields_[size_t(i)].get();
    // textChanged fires for text set by the program as well as for typing, so AttributeChanged is
    // also reached when the fields are filled by code.
    connect(fieldControl->edit(), &QLineEdit::textChanged, this,
            [e, fieldControl] { e->AttributeChanged(fieldControl); });
    fieldControl->edit()->installEventFilter(this);
  }
  // A different channel can change the address label, its suggestions and whether an address can
  // be entered, so the address field follows each change of the channel text.
  connect(channel, &QComboBox::editTextChanged, this, [this, e] {
    e->AttributeChanged(channel);
    UpdateAddressField();
  });
  connect(address, &QComboBox::editTextChanged, this, [this, e] { e->AttributeChanged(address); });
  // The address box joins the four line edits in the key filter. The channel box has no filter, so
  // its keys go straight to Qt.
  address->installEventFilter(this);
  // The description reports its change without a field control; it is also shown and read outside
  // ShowFieldValue and ReadFieldValue.
  connect(description, &QPlainTextEdit::textChanged, this, [e] { e->AttributeChanged(nullptr); });
  // The list shows the channel file as it is now.
  channel->aboutToPopUp = [this] {
    tool->ReadChannelList();
    channel->setItems(tool->channelList);
  };
}

FormMain::~FormMain() {
  // The event filter walks lineFields_, which is destroyed with the members right after this body.
  // Taking the filters off first keeps a late event from reaching it.
  for (auto& f : lineFields_) f->edit()->removeEventFilter(this);
  address->removeEventFilter(this);
  view.reset();
}

// Looks an action up by the object name given in the constructor; the result is null when no
// action has that name, so renaming one there breaks its callers here.
QAction* FormMain::action(const char* objectName) const { return findChild<QAction*>(QString::fromLatin1(objectName)); }

// Kept apart from the constructor because the program calls it through the ToolWindow callback,
// after the exit handlers are set. FormLoad has to come before StartUp.
void FormMain::start() {
  editor->FormLoad();
  editor->StartUp();
}

// Maps a field number to its control. A number without a case of its own gets the description
// field, so a new field needs a case here or it would read and write the description.
FieldControl* FormMain::field(int f) const {
  switch (f) {
    case kFieldMinPla:
    case kFieldMaxPla:
    case kFieldMinEla:
    case kFieldMaxEla: return lineFields_[size_t(f - 1)].get();
    case kFieldDevice: return channel;
    case kFieldAddress: return address;
    default: return descriptionField_.get();
  }
}

// Fills the pane from EditBuffer. The order counts: the channel is shown first, UpdateAddressField
// then derives currentChannel from its text, and the default address is looked up with that
// result.
void FormMain::ShowRoutingEntry() {
  Editor& e = *editor;
  channel->setItems(tool->channelList);
  e.ShowFieldValue(kFieldMinPla, field(kFieldMinPla), {}, nullptr);
  // The default for Max PLA is the entry's Min PLA, so an entry with Min PLA 5 and no maximum
  // stands for the single PLA 5. The ELA defaults below span 0 to 255.
  e.ShowFieldValue(kFieldMaxPla, field(kFieldMaxPla), e.EditBuffer[kFieldMinPla], nullptr);
  e.ShowFieldValue(kFieldMinEla, field(kFieldMinEla), u"0", nullptr);
  e.ShowFieldValue(kFieldMaxEla, field(kFieldMaxEla), u"255", nullptr);
  // The cast turns a negative index into a huge number, so the one test against the size covers
  // both ends; an index outside the list gives an empty default.
  const size_t d = size_t(tool->defaultChannel);
  e.ShowFieldValue(kFieldDevice, channel, d < tool->channels.size() ? tool->channels[d].name : Text(), nullptr);
  // Called directly because the channel's change signal does not fire when the new entry has the
  // same channel text as the one before.
  UpdateAddressField();
  const size_t c = size_t(tool->currentChannel);
  // Slot 0 gets no default address, and neither does an index outside the channel list.
  const Text def = c > 0 && c < tool->channels.size() ? tool->channels[c].defaultAddress : Text();
  e.ShowFieldValue(kFieldAddress, address, def, nullptr);
  // The description has no default value to show, so its text is set directly and not in grey.
  descriptionField_->setGrey(false);
  descriptionField_->setText(e.EditBuffer[kFieldDescription]);
}

// Moves the pane's contents into EditBuffer and validates them. False means the entry was refused;
// the field that the model named in tool->focus is then selected for correction.
bool FormMain::ReadRoutingForm(int row) {
  Editor& e = *editor;
  // Relies on the field numbers from Min PLA to the address being consecutive. The description is
  // read separately below.
  for (int f = kFieldMinPla; f <= kFieldAddress; ++f) e.ReadFieldValue(f, field(f));
  e.EditBuffer[kFieldDescription] = descriptionField_->text();
  // Must come before the validation, which would otherwise judge the entry without the values
  // supplied here for unchanged fields.
  e.FillUnchangedFields(row);
  if (tool->ValidateRoutingEntry()) return true;
  focusField(tool->focus);
  return false;
}

void FormMain::focusField(RouteFocus focus) {
  QWidget* w = nullptr;
  switch (focus) {
    case RouteFocus::MinPla: w = minPla; break;
    case RouteFocus::MaxPla: w = maxPla; break;
    case RouteFocus::MinEla: w = minEla; break;
    case RouteFocus::MaxEla: w = maxEla; break;
    case RouteFocus::Channel: w = channel; break;
    case RouteFocus::Address: w = address; break;
    case RouteFocus::None: break;
  }
  // RouteFocus::None leaves w null, and the focus then stays where it is.
  if (w) GenSub1::SelectAllText(w);
}

// Sets up the address field for the channel text now in the box and stores the channel's slot in
// currentChannel, which ShowRoutingEntry uses next. The typed address survives, since setItems
// keeps the edit text.
void FormMain::UpdateAddressField() {
  const RouteTool::AddressField a = tool->AddressFieldFor(channel->text());
  tool->currentChannel = a.channel;
  address->setItems(a.items);
  addressLabel->setText(qtText(a.label));
  address->setEnabled(a.enabled);
}

void FormMain::EnterRoutingEntry() {
  Editor& e = *editor;
  e.EnterChanges();
  // The fields are prepared for a further entry just in the add state; in other states they stay
  // as EnterChanges left them.
  if (e.EditState != kAdd) return;
  // Grey is cleared along with the text, so that a value put here does not keep the look of a
  // default.
  const auto put = [&](int f, const Text& text) {
    field(f)->setGrey(false);
    field(f)->setText(text);
  };
  // After PLA 5 with ELA 0 to 15, the ELA boxes are emptied and PLA 5 stays. After PLA 5 without
  // ELAs, Min PLA moves on to the next free PLA and Max PLA is emptied.
  if (!e.EditBuffer[kFieldMinEla].empty() || !e.EditBuffer[kFieldMaxEla].empty()) {
    // The template serves further ELAs of the same PLAs.
    put(kFieldMinEla, {});
    put(kFieldMaxEla, {});
    return;
  }
  put(kFieldMinPla, tool->NextFreePla());
  put(kFieldMaxPla, {});
}

void FormMain::ConnectRoutingEntry() {
  // Without a current row Qt reports -1, which becomes entry 0 here.
  const int entry = list->currentRow() > 0 ? list->currentRow() : 0;
  // The slot comes from the channel text in the box, so a channel changed but not yet entered is
  // the one used for the connection.
  const int slot = tool->AddressFieldFor(channel->text()).channel;
  // The converted string is kept in a local variable because the call below receives a bare
  // pointer into it.
  const std::string arguments = toAnsi(tool->ConnectArguments(entry, slot));
  uint32_t status = 0;
  VEKcomOpenDialWindow(view->handle, "Dial-Up Connect", arguments.c_str(), 0, &status, "");
}

void FormMain::StartChannelTool() {
  // Passes the read-only state on, for example as "ReadOnly=Yes", so that the channel tool opens
  // in the same mode.
  editor->StartTool(u"Prod:\\System\\ChannelTool.Exe", u"ReadOnly=" + GenSub1::BoolToYesNo(editor->ReadOnly));
}

void FormMain::ShowOpenForm() {
  if (runDialog) {
    // A replaced exec may not show the dialog, and showEvent would then not run, so the dialog's
    // start is called here. On the normal path exec shows the dialog and showEvent does it.
    openForm->Activate();
    runDialog(*openForm);
    return;
  }
  // The rectangle and both offsets are in twips; they are added first and divided to pixels once.
  // The position is adjusted after the move, since it depends on where the dialog was put.
  const FormRect owner = VEKlibDLL::formRect(this);
  openForm->move((owner.left + GenSub1::kPlacementLeft) / kTwipsPerPixel,
                 (owner.top + GenSub1::kBelowTop) / kTwipsPerPixel);
  VEKlibDLL::AdjustPositionRect(openForm.get());
  openForm->exec();
}

// Offers key presses in the four line edits and the address box to the editor before Qt handles
// them. Other events and other widgets take the base class's path.
bool FormMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  FieldControl* control = nullptr;
  for (auto& f : lineFields_)
    if (watched == f->edit()) control = f.get();
  if (watched == address) control = address;
  if (!control) return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  int code = windowsKey(key->key());
  // FieldKeyDown can set code to 0 to say that it has used the key up. Keys without a Windows code
  // are not offered to it.
  if (code) editor->FieldKeyDown(control, code, shiftBits(key->modifiers()));
  // The key is translated again because code may have been overwritten: true, which stops the key
  // here, needs a key that had a code and now has none.
  return windowsKey(key->key()) != 0 && code == 0;
}

void FormMain::closeEvent(QCloseEvent* event) {
  // QueryUnload returns true to keep the window open, while Shutdown returns false for the same
  // purpose. Shutdown is not called once QueryUnload has refused.
  if (editor->QueryUnload() || !editor->Shutdown()) {
    event->ignore();
    return;
  }
  event->accept();
}

// ---- Open computer

FormOpen::FormOpen(FormMain& main) : QDialog(&main), main_(main) {
  setObjectName(QStringLiteral("FormOpen"));
  setWindowTitle(QStringLiteral("Open computer"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QGridLayout(this);
  auto* foldersLabel = new QLabel(QStringLiteral("&Folders:"));
  folderText = new QLineEdit;
  folderText->setObjectName(QStringLiteral("TextFolder"));
  folders = new QListWidget;
  folders->setObjectName(QStringLiteral("ListFolders"));
  foldersLabel->setBuddy(folderText);
  auto* drivesLabel = new QLabel(QStringLiteral("&Drives:"));
  drives = new QComboBox;
  drives->setObjectName(QStringLiteral("ComboDrives"));
  drivesLabel->setBuddy(drives);
  computers = new QListWidget;
  computers->setObjectName(QStringLiteral("ListComputers"));
  ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("ButtonOK"));
  ok->setDefault(true);
  cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  network = new QPushButton(QStringLiteral("&Network..."));
  network->setObjectName(QStringLiteral("ButtonNetwork"));
  readOnly = new QCheckBox(QStringLiteral("&Read Only"));
  readOnly->setObjectName(QStringLiteral("CheckReadOnly"));
  layout->addWidget(foldersLabel, 0, 0);
  layout->addWidget(folderText, 1, 0, 1, 2);
  layout->addWidget(folders, 2, 0);
  layout->addWidget(computers, 2, 1);
  layout->addWidget(drivesLabel, 3, 0);
  layout->addWidget(drives, 4, 0);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(network);
  buttons->addStretch();
  buttons->addWidget(readOnly);
  layout->addLayout(buttons, 0, 2, 5, 1);
  setMinimumSize(6600 / kTwipsPerPixel, 4200 / kTwipsPerPixel);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(network, &QPushButton::clicked, this, [this] { Network(); });
  // Moving to another folder acts like pressing OK. busy_ holds this back while the lists are
  // being refilled, since filling them changes the current row and would start another folder
  // change from within the first.
  connect(folders, &QListWidget::currentRowChanged, this, [this] {
    if (!busy_) Ok();
  });
  connect(drives, &QComboBox::currentIndexChanged, this, [this] {
    if (!busy_) Ok();
  });
}

void FormOpen::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts again from the current computer, not from the folder the user last walked
  // to.
  Activate();
}

// With "C:\Proj\Pc1" as the current computer, the dialog opens in "C:\Proj" with "Pc1" selected.
// Without a current computer it starts in the project root, which is read after InitProductDirs.
void FormOpen::Activate() {
  const Text value = GenSub1::GetMorvaneSetting(u"CurrentComputer", main_.editor->DocumentPath);
  if (value.empty()) {
    GenSub1::InitProductDirs();
    SetCurrentDirectory(GenSub1::state().projectRoot);
    return;
  }
  SetCurrentDirectory(GenSub1::DirPart(value));
  const Text name = GenSub1::FilePart(value);
  for (int i = 0; i < computers->count(); ++i)
    if (same(toolText(computers->item(i)->text()), name)) {
      computers->setCurrentRow(i);
      break;
    }
}

// Must run with busy_ set, because it changes the list's current row. For "C:\Proj\A" the chain is
// "C:", "Proj" and "A" with the paths "C:\", "C:\Proj" and "C:\Proj\A"; the subfolders of "A"
// follow one level deeper.
void FormOpen::fillFolders() {
  folders->clear();
  const char16_t sep = separatorOf(current_);
  // The folders above the current one, the current one, then its subfolders.
  Text path;
  size_t at = 0;
  int depth = 0;
  std::vector<std::pair<Text, Text>> chain;
  // A leading separator is a folder of its own, so "/srv/a" starts with the entry "/" and the loop
  // goes on behind it.
  if (!current_.empty() && (current_[0] == u'/' || current_[0] == u'\\')) {
    chain.emplace_back(Text(1, current_[0]), Text(1, current_[0]));
    at = 1;
  }
  while (at < current_.size()) {
    size_t end = current_.find_first_of(u"\\/", at);
    if (end == Text::npos) end = current_.size();
    const Text part = current_.substr(at, end - at);
    path = current_.substr(0, end);
    // Doubled separators give empty parts, which are skipped. A bare "C:" gets its separator added
    // so that the entry means the drive's root.
    if (!part.empty()) chain.emplace_back(part, path.size() == 2 && path[1] == u':' ? path + sep : path);
    at = end + 1;
  }
  for (const auto& [name, full] : chain) {
    // The visible text is indented by two spaces per level and is no usable path; Ok takes the
    // full path from UserRole instead.
    auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + qtText(name));
    item->setData(Qt::UserRole, qtText(full));
    folders->addItem(item);
    ++depth;
  }
  // The last entry of the chain is the current folder. With it as the current row, Ok sees no new
  // folder choice until the user picks another row.
  folders->setCurrentRow(folders->count() - 1);
  QDir dir(hostFolder(current_));
  // The root "/" already ends in its separator, so none is added and its subfolders become "/srv"
  // rather than "//srv".
  const Text base = current_.empty() || current_.back() == sep ? current_ : current_ + sep;
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + sub);
    item->setData(Qt::UserRole, qtText(base) + sub);
    folders->addItem(item);
  }
}

void FormOpen::fillDrives() {
  drives->clear();
  // The drive map's letters, then the file systems mounted on the host.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    // A letter missing from the drive map comes back as a plain name under the root, "C:\" as
    // "/C:/". The letter is offered when both spellings lead somewhere else.
    if (files::toHostPath(drive + "\\") != "/" + drive + "/" && files::toHostPath(drive) != "/" + drive)
      drives->addItem(QString::fromLatin1(drive.c_str()));
  }
  QFile mounts(QStringLiteral("/proc/self/mounts"));
  static const QStringList pseudo = {
      QStringLiteral("proc"),        QStringLiteral("sysfs"),    QStringLiteral("devpts"),   QStringLiteral("cgroup"),
      QStringLiteral("cgroup2"),     QStringLiteral("devtmpfs"), QStringLiteral("mqueue"),   QStringLiteral("debugfs"),
      QStringLiteral("securityfs"),  QStringLiteral("pstore"),   QStringLiteral("bpf"),      QStringLiteral("tracefs"),
      QStringLiteral("hugetlbfs"),   QStringLiteral("fusectl"),  QStringLiteral("configfs"), QStringLiteral("autofs"),
      QStringLiteral("binfmt_misc"), QStringLiteral("overlay"),  QStringLiteral("nsfs"),     QStringLiteral("tmpfs")};
  QStringList points;
  if (mounts.open(QIODevice::ReadOnly)) {
    QTextStream in(&mounts);
    // Reads until a null line instead of going by the file's size, because files under /proc
    // report a size of 0.
    for (QString l = in.readLine(); !l.isNull(); l = in.readLine()) {
      const QStringList parts = l.split(QLatin1Char(' '));
      // The second column of a mount line is the mount point and the third the file system type;
      // shorter lines are skipped.
      if (parts.size() < 3 || pseudo.contains(parts[2])) continue;
      if (!points.contains(parts[1])) points << parts[1];
    }
  }
  // The root may have been left out by its type, such as "overlay" in a container, or the mounts
  // file may not open. Adding it gives each absolute host path a mount point to match.
  if (!points.contains(QStringLiteral("/"))) points.prepend(QStringLiteral("/"));
  for (const QString& p : points) drives->addItem(p);
}

// On success the current folder, the process's working directory, the text box and the computer
// list move together. On failure the message appears, 76 is returned and current_ keeps its former
// value.
int FormOpen::SetCurrentDirectory(const Text& wanted) {
  busy_ = true;
  int error = 0;
  // A virtual drive (the editor's "AllLocalUsers:\\") is the folder it stands for.
  const Text folder = wanted.empty() ? wanted : GenSub1::TranslatePath(wanted);
  const QString host = hostFolder(folder);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(host.toStdString(), ec)) {
    error = 76;
    GenSub1::ShowMessage(u"Can not access '" + wanted + u"': Path not found");
  } else {
    current_ = dropTrailingSeparator(folder);
    std::filesystem::current_path(host.toStdString(), ec);
    folderText->setText(qtText(current_));
    UpdateComputerList();
  }
  // The lists show the current folder, also after a failure.
  fillFolders();
  fillDrives();
  // A drive path is matched by its first two characters, so "C:\Proj" selects "C:".
  const QString head = qtText(current_.substr(0, 2));
  int drive = drives->findText(head, Qt::MatchFixedString);
  if (drive < 0) {
    // A folder of the host: the mount point it lies under.
    int longest = -1;
    for (int i = 0; i < drives->count(); ++i) {
      const QString p = drives->itemText(i);
      // The longest matching mount point wins: with "/" and "/data" in the list, "/data/x" selects
      // "/data".
      if (p.startsWith(QLatin1Char('/')) && qtText(current_).startsWith(p) &&
          (longest < 0 || p.size() > drives->itemText(longest).size()))
        longest = i;
    }
    drive = longest;
  }
  // Done before busy_ is cleared, as the change of index would otherwise run Ok.
  drives->setCurrentIndex(drive);
  busy_ = false;
  return error;
}

void FormOpen::UpdateComputerList() {
  computers->clear();
  for (const Text& name : ComputerList(current_)) computers->addItem(qtText(name));
}

// Serves the OK button and both list signals. The first choice that differs from the current
// folder is followed and the method ends there; SetCurrentDirectory then brings the lists and the
// text box in line. A typed folder thus takes one OK to enter and a second one to open.
void FormOpen::Ok() {
  // 1. A folder chosen in the list.
  if (QListWidgetItem* item = folders->currentItem()) {
    const Text chosen = dropTrailingSeparator(toolText(item->data(Qt::UserRole).toString()));
    if (!same(chosen, current_)) {
      SetCurrentDirectory(chosen);
      return;
    }
  }
  // 2. A drive chosen in the list.
  if (drives->currentIndex() >= 0) {
    const Text drive = toolText(drives->currentText());
    // A drive letter is compared with the start of the current folder, so "C:" is no new choice
    // while "C:\Proj" is current.
    if (drive.size() == 2 && drive[1] == u':' && !same(drive, current_.substr(0, 2))) {
      SetCurrentDirectory(drive);
      return;
    }
    // The box normally shows the mount point the current folder lies under. Testing the start of
    // the path keeps that selection from pulling the user back up to it on each OK.
    if (!drive.empty() && drive[0] == u'/' && !qtText(current_).startsWith(qtText(drive))) {
      SetCurrentDirectory(drive);
      return;
    }
  }
  // 3. A folder typed into the box.
  const Text typed = toolText(folderText->text());
  // An emptied box also differs from the current folder; SetCurrentDirectory answers it with its
  // message.
  if (!same(dropTrailingSeparator(typed), current_)) {
    SetCurrentDirectory(typed);
    return;
  }
  // 4. Open a computer.
  Text candidate = current_;
  // A list can have a current item that is not selected, so both are checked. Without a selected
  // computer the current folder itself is the candidate.
  if (QListWidgetItem* item = computers->currentItem(); item && item->isSelected())
    candidate = GenSub1::PathJoin(current_, toolText(item->text()));
  if (!IsComputerFolder(candidate)) {
    GenSub1::ShowMessage(candidate + u" is not a proper computer folder.");
    return;
  }
  std::error_code ec;
  std::filesystem::current_path(hostFolder(candidate).toStdString(), ec);
  // When the configuration is not opened, the dialog stays up for another choice and the current
  // computer is not changed.
  if (!main_.editor->OpenConfiguration(candidate, readOnly->isChecked())) return;
  hide();
  // A dialog run by exec is modal and must end with Accepted; one shown another way is just
  // hidden.
  if (isModal()) done(QDialog::Accepted);
  SetCurrentComputer(candidate, false);
}

void FormOpen::Network() {
  const Text folder = browse ? browse() : GenSub1::BrowseForFolder(this);
  // An empty result means that no folder was picked, and the dialog stays as it is.
  if (folder.empty()) return;
  SetCurrentDirectory(folder);
}

}  // namespace vek::routetool
