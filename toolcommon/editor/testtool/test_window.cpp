// The test tool's main window.
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "toolcommon/editor_test_window.h"
#include "toolcommon/qt_general.h"

namespace vek::toolcommon::editor {

// Builds the main window in code and joins it to the editor, the test tool and the attribute grid.
// The widgets come first, then the view over them, the editor over tool and view, and the grid
// over the editor; callbacks and signal connections follow once these exist. User actions go
// through the menu and button connections to the editor, which calls the tool, and the tool
// reaches the grid through the functions set here. After construction, start or startUp loads the
// form and fills the type list and the sample document.
TestToolWindow::TestToolWindow() {
  setObjectName(QStringLiteral("FormMain"));
  auto* central = new QWidget;
  auto* layout = new QHBoxLayout(central);
  list = new QListWidget;
  list->setObjectName(QStringLiteral("ListObjects"));
  layout->addWidget(list, 1);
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
  description = new QLineEdit;
  description->setObjectName(QStringLiteral("TextDescription"));
  form->addRow(QStringLiteral("&Name:"), name);
  form->addRow(QStringLiteral("&Title:"), title);
  form->addRow(QStringLiteral("T&ype:"), types);
  form->addRow(QStringLiteral("&Description:"), description);
  paneLayout->addLayout(form);
  spreadTable = new QTableWidget;
  spreadTable->setObjectName(QStringLiteral("CtrlAttrSpread"));
  paneLayout->addWidget(spreadTable, 1);
  auto* buttons = new QHBoxLayout;
  enter = new QPushButton(QStringLiteral("New"));
  enter->setObjectName(QStringLiteral("ButtonEnter"));
  undo = new QPushButton(QStringLiteral("Undo"));
  undo->setObjectName(QStringLiteral("ButtonUndo"));
  buttons->addStretch();
  buttons->addWidget(enter);
  buttons->addWidget(undo);
  paneLayout->addLayout(buttons);
  layout->addWidget(pane, 2);
  setCentralWidget(central);
  resize(9000 / kTwipsPerPixel, 6000 / kTwipsPerPixel);

  QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  fileMenu->setObjectName(QStringLiteral("MenuFile"));
  QAction* openMenu = fileMenu->addAction(QStringLiteral("&Open..."));
  QAction* saveMenu = fileMenu->addAction(QStringLiteral("&Save"));
  QAction* saveAsMenu = fileMenu->addAction(QStringLiteral("Save &As..."));
  readOnlyMenu = fileMenu->addAction(QStringLiteral("&Read Only"));
  readOnlyMenu->setObjectName(QStringLiteral("MenuReadOnly"));
  QAction* closeMenu = fileMenu->addAction(QStringLiteral("&Close"));
  printMenu = fileMenu->addAction(QStringLiteral("&Print..."));
  printMenu->setObjectName(QStringLiteral("MenuPrint"));
  editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
  editMenu->setObjectName(QStringLiteral("MenuEdit"));
  QAction* undoMenu = editMenu->addAction(QStringLiteral("&Undo"));
  undoMenu->setObjectName(QStringLiteral("MenuUndo"));
  editMenu->addSeparator();
  deleteMenu = editMenu->addAction(QStringLiteral("&Delete"));
  deleteMenu->setObjectName(QStringLiteral("MenuDelete"));
  deleteMenu->setShortcut(QKeySequence::Delete);
  editMenu->addSeparator();
  QAction* selectAll = editMenu->addAction(QStringLiteral("Select &All"));
  QAction* previous = editMenu->addAction(QStringLiteral("Select &Previous"));
  previous->setShortcut(Qt::Key_F7);
  QAction* next = editMenu->addAction(QStringLiteral("Select &Next"));
  next->setShortcut(Qt::Key_F8);
  editMenu->addSeparator();
  QAction* find = editMenu->addAction(QStringLiteral("&Find..."));
  QAction* findNext = editMenu->addAction(QStringLiteral("Find Ne&xt"));
  findNext->setShortcut(Qt::Key_F3);
  QAction* rename = editMenu->addAction(QStringLiteral("&Rename"));
  editMenu->addSeparator();
  QAction* cut = editMenu->addAction(QStringLiteral("Cu&t"));
  QAction* copy = editMenu->addAction(QStringLiteral("&Copy"));
  QAction* paste = editMenu->addAction(QStringLiteral("&Paste"));
  QAction* pasteSpecial = editMenu->addAction(QStringLiteral("Paste &Special..."));
  QAction* duplicate = editMenu->addAction(QStringLiteral("D&uplicate"));
  toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
  toolsMenu->setObjectName(QStringLiteral("MenuTools"));
  QAction* options = toolsMenu->addAction(QStringLiteral("&Options..."));
  // The status line is an action in the menu bar with an empty text; it gets no slot here and is
  // handed to the view with the other controls.
  statusLine = menuBar()->addAction(QString());
  statusLine->setObjectName(QStringLiteral("CtrlStatusLine"));

  // The name box belongs to the view, which does not exist yet, so the tool has no name field
  // until the view is attached further down.
  tool.name = nullptr;
  BoundControls controls{this, list, enter, statusLine, name, deleteMenu, editMenu};
  controls.documentControls = {editMenu, toolsMenu};
  controls.readOnlyMenu = readOnlyMenu;
  controls.printMenu = printMenu;
  // The view and the editor need each other: the view is made from the controls, the editor takes
  // a reference to it, and attach then gives the view its way back to the editor. Changing this
  // order would hand one of them something not yet built.
  view = std::make_unique<QtEditorView>(controls);
  editor = std::make_unique<Editor>(tool, *view);
  view->attach(editor.get());
  spread = std::make_unique<VEKcuiSpread>(*editor);
  spread->titleColumn = 1;
  spread->valueColumn = 2;
  spread->description = description;
  spread->objectList = list;
  tool.name = view->nameBox();
  titleField_ = std::make_unique<LineEditField>(title);
  descriptionField_ = std::make_unique<LineEditField>(description);
  // The tool and the view get plain pointers; the window's unique pointers own the two field
  // wrappers, which must live as long as these are used.
  tool.title = titleField_.get();
  tool.description = descriptionField_.get();
  view->fields = {titleField_.get(), descriptionField_.get()};
  tool.initGrid = [this] { spread->InitGrid(spreadTable); };
  tool.showGrid = [this](int type) {
    // The combo box has no entry for type 0, so its index is one less than the type: Network, type
    // 2, is index 1. Type 0 gives -1, which Qt takes as no selection.
    types->setCurrentIndex(type - 1);
    // A shown object keeps its type; the New button's handler enables the list again when the
    // editor is in its add state.
    types->setEnabled(false);
    spread->BuildTypeRows(type);
    spread->FillGrid();
  };
  tool.readGrid = [this] { spread->ReadGrid(); };
  spread->printAttributeLine = [this](const Text& label, const Text& value) {
    editor->PrintAttributeLine(label, value);
  };
  tool.printObject = [this](int type) { spread->PrintTypeAttributes(editor->CurrentObject, type); };
  printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Without a default printer, or when the environment variable is set, printing goes to a PDF
  // file. The variable's value names that file; if it is not set, the file goes to the temporary
  // folder.
  if (QPrinterInfo::defaultPrinter().isNull() || qEnvironmentVariableIsSet("VEK_CUI_PRINT_FILE")) {
    printFile = qEnvironmentVariable("VEK_CUI_PRINT_FILE",
                                     QDir(QDir::tempPath()).filePath(QStringLiteral("vekcui-testtool.pdf")));
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(printFile);
    editor->PrinterDescription = [this] { return toolText(printFile) + u" on PDF"; };
  }
  printTarget = std::make_unique<QtPrinter>(*printer);
  editor->PrintTarget = printTarget.get();

  Editor* e = editor.get();
  connect(enter, &QPushButton::clicked, this, [this, e] {
    e->EnterChanges();
    // This is decided after EnterChanges, since that call may change EditState and may show an
    // object, which disables the list.
    types->setEnabled(e->EditState == kAdd);
  });
  connect(undo, &QPushButton::clicked, this, [e] { e->Undo(); });
  connect(undoMenu, &QAction::triggered, this, [e] { e->Undo(); });
  connect(deleteMenu, &QAction::triggered, this, [e] { e->DeleteSelection(); });
  connect(selectAll, &QAction::triggered, this, [e] { e->SelectAll(); });
  connect(previous, &QAction::triggered, this, [e] { e->SelectPrevious(); });
  connect(next, &QAction::triggered, this, [e] { e->SelectNext(); });
  connect(find, &QAction::triggered, this, [e] { e->FindObject(); });
  connect(findNext, &QAction::triggered, this, [e] { e->FindNextObject(); });
  connect(rename, &QAction::triggered, this, [e] { e->RenameObject(); });
  connect(cut, &QAction::triggered, this, [e] { e->CutCommand(); });
  connect(copy, &QAction::triggered, this, [e] { e->CopyCommand(); });
  connect(paste, &QAction::triggered, this, [e] { e->PasteCommand(0); });
  connect(pasteSpecial, &QAction::triggered, this, [e] { e->PasteCommand(1); });
  connect(duplicate, &QAction::triggered, this, [e] { e->DuplicateObjects(); });
  connect(openMenu, &QAction::triggered, this, [e] { e->ShowOpenDialog(); });
  connect(saveMenu, &QAction::triggered, this, [e] { e->SaveConfiguration(); });
  connect(saveAsMenu, &QAction::triggered, this, [e] { e->SaveConfigurationAs(); });
  connect(readOnlyMenu, &QAction::triggered, this, [e] { e->ToggleReadOnly(); });
  connect(closeMenu, &QAction::triggered, this, [e] { e->CloseConfiguration(); });
  connect(printMenu, &QAction::triggered, this, [e] { e->PrintConfiguration(); });
  connect(options, &QAction::triggered, this, [e] { e->ShowOptions(); });
  // Qt sends textChanged for text set by the program as well as for typing, so the editor can be
  // called back while a record is being put into the fields.
  connect(name, &QLineEdit::textChanged, this, [e] { e->NameChanged(); });
  connect(title, &QLineEdit::textChanged, this, [this, e] { e->AttributeChanged(titleField_.get()); });
  connect(description, &QLineEdit::textChanged, this, [this, e] { e->AttributeChanged(descriptionField_.get()); });
  // The activated signal comes only from a choice by the user, so the setCurrentIndex in showGrid
  // does not run this handler. The tool's type is set before the grid changes, as ToolReadForm
  // takes the type key from it.
  connect(types, &QComboBox::activated, this, [this](int index) {
    tool.type = index + 1;
    spread->ChangeObjectType(index + 1);
  });
  // Without these filters, eventFilter would not see the keys typed in the two fields.
  title->installEventFilter(this);
  description->installEventFilter(this);
}

TestToolWindow::~TestToolWindow() {
  // The editor's view leaves the application's key preview before the controls go.
  editor->PrintTarget = nullptr;
  view.reset();
}

void TestToolWindow::start(bool samples) {
  editor->FormLoad();
  types->clear();
  // Types is read after FormLoad and from entry 1 on, which keeps the combo index at type - 1.
  // Clearing the list first avoids double entries when the form is loaded again.
  for (size_t t = 1; t < editor->Types.size(); ++t) types->addItem(qtText(editor->Types[t].title));
  if (samples) {
    tool.document = {{u"Serial1", u"*WinPort", u"The first serial line"},
                     {u"Serial2", u"*WinPort", u"The second serial line"},
                     {u"Network", u"*Network", u"The site network"},
                     {u"DialUpModemGroup", u"*DialUpModemGroup", u"Modems of the office"},
                     {u"DialUpModem1", u"*DialUpModem", u""}};
    // ToolOpen needs the editor pointer that ToolDefine stores, so it can only be called once the
    // form is loaded.
    tool.ToolOpen(editor->DocumentPath, false);
    // Row 2 is Serial2 and column 6 its attribute 2, so this sample has a baud rate other than the
    // default 9600. It must follow ToolOpen, which overwrites the row.
    editor->Objects[2][6] = u"19200";
  }
  editor->ShowSelection();
}

// Unlike start, this neither opens the document nor shows the selection itself; it sets two sample
// channels and leaves the rest to the editor's StartUp.
void TestToolWindow::startUp() {
  editor->FormLoad();
  types->clear();
  for (size_t t = 1; t < editor->Types.size(); ++t) types->addItem(qtText(editor->Types[t].title));
  tool.document = {{u"Serial1", u"*WinPort", u"The first serial line"},
                   {u"Serial2", u"*WinPort", u"The second serial line"}};
  editor->StartUp();
}

void TestToolWindow::closeEvent(QCloseEvent* event) {
  // A true result from QueryUnload means that the window has to stay open.
  if (editor->QueryUnload()) event->ignore();
}

bool TestToolWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == title || watched == description)) {
    auto* key = static_cast<QKeyEvent*>(event);
    int code = windowsKey(key->key());
    if (code)
      editor->FieldKeyDown(watched == title ? titleField_.get() : descriptionField_.get(), code,
                           shiftBits(key->modifiers()));
    // The editor sets code to 0 when it has used the key, and only then is the event swallowed. A
    // key that windowsKey does not map was 0 from the start, so it is told apart by mapping it
    // again and passes on to the field.
    return code == 0 && windowsKey(key->key()) != 0;
  }
  return false;
}

}  // namespace vek::toolcommon::editor
