// The object editor's documents and clipboard in its window under the offscreen platform: the
// system clipboard's text, the caption and the controls of a closed document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/editor_test_window.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/about_box.h"

using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;

namespace {

// Tests the object editor through a real window, and through real child processes where two
// instances must meet. DocWindow opens the test tool's window with a scripted message box, and
// most window tests drive the editor's commands on it directly and then look at widgets,
// clipboard, files or recorded messages. Instance starts the test tool as a separate program and
// talks to it by lines over its standard input and output. OpenProject adds a small folder tree
// and the open form to a DocWindow. Files go below VEK_TEST_ROOT, or /tmp if that is not set.
int argc = 1;
char arg0[] = "toolcommon_editor_documents_window_tests";
char* argv[] = {arg0, nullptr};

// Qt allows one application object per process, so the tests share this one, made on first use and
// not deleted. QApplication keeps references to argc and argv, which is why they are globals.
QApplication& app() {
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// The order of the members matters: the application must exist before a widget is made, the
// message box stands ready before the window, and e refers into w.
struct DocWindow {
  QApplication& application = app();
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  TestToolWindow w;
  Editor& e = *w.editor;

  DocWindow() {
    w.start(true);
    w.show();
    w.activateWindow();
    // Focus and clipboard commands depend on the active window, so the test goes on only after
    // activation or a timeout. A constructor can not use ASSERT, hence EXPECT.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  ~DocWindow() { w.hide(); }
  // Takes a list row counted from 0 and calls SelectionChanged itself, so the editor has taken in
  // the selection when this returns.
  void selectOnly(int entry) {
    w.list->clearSelection();
    w.list->setCurrentRow(entry);
    w.list->item(entry)->setSelected(true);
    e.SelectionChanged();
  }
};

TEST(EditorDocumentsWindow, CopyPutsTheSectionWithItsLineEndsOnTheSystemClipboard) {
  DocWindow d;
  // Field 4 is emptied in every object so that it adds no line to the copied section. Field 5 is
  // the first attribute and comes out as Attribute1.
  for (int r = 1; r <= d.e.ObjectCount; ++r) d.e.Objects[size_t(r)][4].clear();
  d.e.Objects[1][5] = u"Com2";
  d.selectOnly(1);
  d.w.list->setFocus();
  // A known text on the clipboard shows below whether the command replaced it.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  d.e.CopyCommand();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "[Communication Device]\r\nName = \"Serial1\"\r\nType = \"*WinPort\"\r\nAttribute1 = \"Com2\"\r\n\r\n");

  // With nothing selected the command must leave the clipboard alone and show a message instead.
  d.w.list->clearSelection();
  d.e.SelectionChanged();
  QApplication::clipboard()->setText(QStringLiteral("before"));
  d.e.CopyCommand();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_TRUE(d.box.sawText("One or more Communication Channels must be selected."));
}

TEST(EditorDocumentsWindow, PasteIntoTheFocusedDescriptionTypesTheText) {
  DocWindow d;
  d.selectOnly(1);
  d.w.description->setFocus();
  d.w.description->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("Pasted words"));
  // The focus decides where the paste goes. The description takes the words and the state becomes
  // kChange, while the object count stays at 5, so nothing was pasted as an object.
  d.e.PasteCommand(0);
  EXPECT_EQ(d.w.description->text(), QStringLiteral("Pasted words"));
  EXPECT_EQ(d.e.EditState, kChange);
  EXPECT_EQ(d.e.ObjectCount, 5);
}

TEST(EditorDocumentsWindow, ClosingDisablesTheEditAndToolsMenus) {
  DocWindow d;
  d.e.CloseConfiguration();
  EXPECT_EQ(d.w.windowTitle(), QStringLiteral("Communication Channels - (No document)"));
  EXPECT_FALSE(d.w.editMenu->menuAction()->isEnabled());
  EXPECT_FALSE(d.w.toolsMenu->menuAction()->isEnabled());
  EXPECT_FALSE(d.w.printMenu->isEnabled());
  // Opening a document again must bring the menus back. The second argument asks for read-only,
  // which the caption shows by its parentheses.
  d.e.OpenFile(u"/plants/VEKcom.Ini", true);
  EXPECT_EQ(d.w.windowTitle(), QStringLiteral("(Communication Channels)"));
  EXPECT_TRUE(d.w.editMenu->menuAction()->isEnabled());
  EXPECT_TRUE(d.w.readOnlyMenu->isChecked());
}

TEST(EditorDocumentsWindow, SaveAsThroughTheDialogProvider) {
  DocWindow d;
  d.e.FilePattern = u"*.rtc";
  // Stands in for the file dialog and answers with a name without extension. The name must get its
  // ending from FilePattern: "config" with "*.rtc" becomes "config.rtc".
  d.w.view->fileDialogProvider = [](const FileDialogRequest& request) {
    EXPECT_TRUE(request.save);
    return FileDialogAnswer{true, u"config", false};
  };
  // Drops the notifications from the start of the window, so the last entry can only come from
  // saving.
  d.w.tool.notified.clear();
  ASSERT_TRUE(d.e.SaveConfigurationAs());
  ASSERT_FALSE(d.w.tool.notified.empty());
  EXPECT_EQ(d.w.tool.notified.back().second, u"config.rtc");
}

TEST(EditorDocumentsWindow, PrintToPdf) {
  DocWindow d;
  // The path falls back to /tmp because a std::string must not be built from the null that getenv
  // gives for an unset variable.
  const std::string pdf =
      std::string(std::getenv("VEK_TEST_ROOT") ? std::getenv("VEK_TEST_ROOT") : "/tmp") + "/channels.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  QtPrinter target(printer);
  d.e.PrintTarget = &target;
  // The answer must be in place before printing starts, since PrintConfiguration shows its
  // question during the call.
  d.box.answer({vek::kIdYes});
  d.e.PrintConfiguration();
  vek::platform::ChildProcess::Options options;
  vek::platform::ChildProcess tool;
  // The PDF is turned back into text with pdftotext, which must be installed. A false result from
  // start means success, hence ASSERT_FALSE.
  ASSERT_FALSE(vek::platform::ChildProcess::start({"pdftotext", "-layout", pdf, pdf + ".txt"}, options, tool));
  int code = -1;
  ASSERT_TRUE(tool.wait(20000, code));
  ASSERT_EQ(code, 0);
  std::ifstream in(pdf + ".txt");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string out = text.str();
  // The font may join "fi" into one glyph.
  EXPECT_NE(out.find("guration of Communcations Channels"), std::string::npos) << out;
  EXPECT_NE(out.find("Tool:"), std::string::npos);
  EXPECT_NE(out.find("Communication Channels"), std::string::npos);
  EXPECT_NE(out.find("Serial1"), std::string::npos);
  EXPECT_NE(out.find("**** End of printing ****"), std::string::npos);
}

}  // namespace

// ---- one instance per document, with real processes

namespace {

// One run of the test tool as a child process, ended by closing its input. The destructor waits
// for that end, so the scope of an Instance decides how long the program lives.
struct Instance {
  vek::platform::ChildProcess child;
  std::string pending;
  bool started = false;

  explicit Instance(const std::vector<std::string>& entries) {
    std::vector<std::string> command{VEK_CUI_TESTTOOL, "--serve-stdin"};
    command.insert(command.end(), entries.begin(), entries.end());
    vek::platform::ChildProcess::Options options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    // The child gets the offscreen platform as well, so it needs no display.
    options.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}};
    started = !vek::platform::ChildProcess::start(command, options, child);
  }
  ~Instance() {
    // The input is closed before the wait, because its end is what tells the program to stop;
    // otherwise the wait would run its full 20 seconds.
    child.closeStdin();
    int code = 0;
    child.wait(20000, code);
  }
  // The same pending buffer goes into each call, so bytes left in it carry over to the next line.
  std::string line() {
    std::string out;
    vek::testkit::readChildLine(child, pending, 20000, out);
    return out;
  }
  /// The exit code, -1 while it runs after `ms`.
  int exitCode(int ms) {
    // With ms = 0 this is a mere look at whether the program still runs.
    int code = -1;
    return child.wait(ms, code) ? code : -1;
  }
};

TEST(EditorInstances, TheSecondInstanceOfADocumentLeavesItToTheFirst) {
  Instance first({"/D=\"/plants/VEKcom.Ini\""});
  ASSERT_TRUE(first.started);
  // The ready line must be read before the second instance starts; otherwise both could start at
  // once and neither would find the other.
  EXPECT_EQ(first.line(), "ready Communication Channels");
  Instance second({"/D=\"/plants/VEKcom.Ini\""});
  // The second instance ends by itself with code 0, without its input being closed.
  EXPECT_EQ(second.exitCode(20000), 0);
  EXPECT_EQ(first.exitCode(0), -1);  // still running
}

TEST(EditorInstances, SwitchToAppNoLetsBothRun) {
  Instance first({"/D=\"/plants/VEKcom.Ini\""});
  EXPECT_EQ(first.line(), "ready Communication Channels");
  // The same document as above, but with the switch the second instance reports ready instead of
  // ending.
  Instance second({"/D=\"/plants/VEKcom.Ini\"", "/SwitchToApp=No"});
  EXPECT_EQ(second.line(), "ready Communication Channels");
}

TEST(EditorInstances, ReadOnlyYesOpensReadOnly) {
  Instance one({"/D=\"/plants/VEKcom.Ini\"", "/ReadOnly=Yes"});
  // The parentheses around the name are the sign of a document opened read-only.
  EXPECT_EQ(one.line(), "ready (Communication Channels)");
}

}  // namespace

namespace {

TEST(EditorOptionsForm, CancelKeepsFlagsAndSettingsOkWritesYesNo) {
  DocWindow d;
  // Starts from a known setting, which RestoreWindowLayout loads into the flags, so that ticking
  // box 4 is a real change.
  GenSub1::SetMorvaneSetting(u"OptionPrintDefault", u"No");
  d.e.RestoreWindowLayout();
  const auto before = d.e.OptionFlags;
  {
    FormOptions form(d.e, &d.w);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tool Options"));
    EXPECT_EQ(form.box(4)->text(), QStringLiteral("Print &default values."));
    form.box(4)->setChecked(true);
    form.box(2)->setChecked(false);
    form.reject();
  }
  EXPECT_EQ(d.e.OptionFlags, before);
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"OptionPrintDefault", u"?"), u"No");
  {
    FormOptions form(d.e, &d.w);
    form.box(4)->setChecked(true);
    form.box(2)->setChecked(false);
    form.accept();
  }
  EXPECT_EQ(d.e.OptionFlags[kOptionPrintDefault], kTrue);
  EXPECT_EQ(d.e.OptionFlags[kOptionPromptAdd], kFalse);
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"OptionPrintDefault", u"?"), u"Yes");
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"OptionPromptAdd", u"?"), u"No");
  // Box 3 was not touched here, yet its setting must read as "Yes". The "?" default would come
  // back if no value were stored.
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"OptionPromptDelete", u"?"), u"Yes");
}

}  // namespace

namespace {

std::string testRoot() { return std::getenv("VEK_TEST_ROOT") ? std::getenv("VEK_TEST_ROOT") : "/tmp"; }

// Binary mode keeps the line ends as written. A file that does not exist yet gives an empty text,
// on which the waiting loop of the StartTool test relies.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EditorStartTool, TheStartedProgramGetsTheWindowsHandle) {
  DocWindow d;
  // The window is entered in the directory before its handle is asked for; a handle of 0 would
  // make the later comparison worthless.
  d.w.view->enterInWindowDirectory("VEKtoolMainWindow");
  const uint32_t handle = d.w.view->windowHandle();
  ASSERT_NE(handle, 0u);
  const std::string file = testRoot() + "/started-arguments.txt";
  // A file left by an earlier run would satisfy the wait below at once.
  std::remove(file.c_str());
  ASSERT_TRUE(d.e.StartTool(vek::cp::ansiToWide(VEK_CUI_TESTTOOL),
                            vek::cp::ansiToWide("--record-arguments " + file + " /D=x")));
  // The started program writes its arguments and ends by itself.
  std::string text;
  // Polls up to 2000 times with 10 ms between, about 20 seconds. QTest::qWait keeps the event loop
  // running meanwhile.
  for (int i = 0; i < 2000 && text.find("/W=") == std::string::npos; ++i) {
    QTest::qWait(10);
    text = readFile(file);
  }
  EXPECT_NE(text.find("/D=x\n"), std::string::npos) << text;
  const std::string w = "/W=" + std::to_string(handle);
  // The handle may be written bare or in quotes. The line end belongs to the search, so handle 12
  // is not found in "/W=123".
  EXPECT_TRUE(text.find(w + "\n") != std::string::npos ||
              text.find("/W=\"" + std::to_string(handle) + "\"\n") != std::string::npos)
      << text;
}

TEST(EditorStartTool, ACancelledSaveQuestionStartsNothing) {
  DocWindow d;
  d.e.Modified = true;
  // The unsaved change makes StartTool ask first, and Cancel must stop the start while Modified
  // stays set.
  d.box.answer({vek::kIdCancel});
  const std::string file = testRoot() + "/not-started.txt";
  std::remove(file.c_str());
  EXPECT_FALSE(d.e.StartTool(vek::cp::ansiToWide(VEK_CUI_TESTTOOL), vek::cp::ansiToWide("--record-arguments " + file)));
  EXPECT_TRUE(d.e.Modified);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(EditorAboutWindow, TheAboutBoxShowsTheToolsVersion) {
  DocWindow d;
  GenSub1::state().major = 4;
  GenSub1::state().minor = 10;
  d.e.ShowAbout(0);
  vek::qt::AboutBoxWindow* box = vek::qt::openAboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), qtText(u"Communication Channels " + d.e.GetText(70)));
  // The title lines and the figure lines are joined, so that one search covers both.
  const QString lines = box->titleLines().join(u'|') + u'|' + box->figureLines().join(u'|');
  EXPECT_TRUE(lines.contains(QStringLiteral("Communication Channels, Version: 4.1"))) << lines.toStdString();
  box->close();
}

/// "Open project" on a folder tree of the test: "plant" is a project, "loose" is not.
struct OpenProject {
  DocWindow d;
  std::string root = testRoot() + "/open-project";
  FormOpen* form = nullptr;
  OpenProject() {
    // Starts from an empty tree, so that no folder of an earlier test shows up in the lists.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/plant/Mod1");
    std::filesystem::create_directories(root + "/loose");
    // This file is what makes "plant" a project. The temporary stream is closed at the end of the
    // statement, before the form looks at the folder.
    std::ofstream(root + "/plant/Modules.Dir") << "[Modules]\r\n";
    // The setting and the document kind must be in place before showOpenForm, since the form
    // starts in the current project folder.
    GenSub1::SetMorvaneSetting(u"CurrentProject", vek::cp::ansiToWide(root));
    d.e.DocumentKind = u"PROJECT";
    d.w.view->showOpenForm();
    // Gives null if the open form is of another class, which is why each test checks form first.
    form = dynamic_cast<FormOpen*>(d.w.view->openForm());
  }
  ~OpenProject() {
    if (form) form->hide();
  }
  // Finds a folder by the full path kept in the item's user data, not by the shown name. If none
  // matches, the selection stays as it was.
  void select(const std::string& folder) {
    for (int i = 0; i < form->folderList()->count(); ++i)
      if (form->folderList()->item(i)->data(Qt::UserRole).toString().toStdString() == folder)
        form->folderList()->setCurrentRow(i);
  }
};

TEST(EditorOpenProject, ShowsTheCurrentProjectFolderAndItsFolders) {
  OpenProject o;
  ASSERT_NE(o.form, nullptr);
  EXPECT_TRUE(o.form->isVisible());
  EXPECT_EQ(o.form->windowTitle(), QStringLiteral("Open project"));
  EXPECT_EQ(o.form->folderBox()->text().toStdString(), o.root);
  EXPECT_EQ(o.form->folderList()->currentItem()->data(Qt::UserRole).toString().toStdString(), o.root);
  EXPECT_GT(o.form->driveList()->count(), 0);
  EXPECT_NE(o.form->findChild<QCheckBox*>(QStringLiteral("ChkReadOnly")), nullptr);
}

TEST(EditorOpenProject, OkMovesIntoTheSelectedFolderThenOpensIt) {
  OpenProject o;
  ASSERT_NE(o.form, nullptr);
  o.select(o.root + "/plant");
  // Forgets earlier messages, so the empty list below speaks for the first Ok alone.
  o.d.box.clear();
  o.form->Ok();  // into the folder, not opened yet
  EXPECT_EQ(o.form->currentFolder().toStdString(), o.root + "/plant");
  EXPECT_TRUE(o.form->isVisible());
  EXPECT_TRUE(o.d.box.shown().empty());
  o.form->readOnlyBox()->setChecked(true);
  o.form->Ok();  // the current folder, unchanged: opened
  EXPECT_FALSE(o.form->isVisible());
  EXPECT_EQ(vek::cp::wideToAnsi(o.d.e.DocumentPath), o.root + "/plant");
  EXPECT_TRUE(o.d.e.ReadOnly);
  // Opening also stores the folder as the current project.
  EXPECT_EQ(vek::cp::wideToAnsi(GenSub1::GetMorvaneSetting(u"CurrentProject", {})), o.root + "/plant");
}

TEST(EditorOpenProject, AnotherWindowOfTheProgramHidesIt) {
  OpenProject o;
  ASSERT_NE(o.form, nullptr);
  // The form must be active first, since it is the loss of activation to another window that hides
  // it.
  o.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(o.form));
  o.d.w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&o.d.w));
  // Waits instead of checking at once, because the hiding may come with a later event.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !o.form->isVisible(); }));
}

TEST(EditorOpenProject, AFolderWithoutModulesDirIsNoProject) {
  OpenProject o;
  ASSERT_NE(o.form, nullptr);
  o.select(o.root + "/loose");
  // The first Ok only moves into the folder; the second tries to open it and gives the one message
  // expected.
  o.form->Ok();
  o.d.box.clear();
  o.form->Ok();
  ASSERT_EQ(o.d.box.shown().size(), 1u);
  EXPECT_EQ(o.d.box.shown()[0].text, o.root + "/loose is not a proper project folder.");
  EXPECT_TRUE(o.form->isVisible());
}

TEST(EditorOpenProject, ATypedMissingFolderCanNotBeAccessed) {
  OpenProject o;
  ASSERT_NE(o.form, nullptr);
  o.d.box.clear();
  o.form->folderBox()->setText(QString::fromStdString(o.root + "/missing"));
  o.form->Ok();
  ASSERT_EQ(o.d.box.shown().size(), 1u);
  // A search from position 0 that returns 0 means "starts with". The reason after the prefix may
  // differ between systems, so the size check below only asks that there is one.
  EXPECT_EQ(o.d.box.shown()[0].text.rfind("Can not access '" + o.root + "/missing': ", 0), 0u)
      << o.d.box.shown()[0].text;
  EXPECT_GT(o.d.box.shown()[0].text.size(), ("Can not access '" + o.root + "/missing': ").size());
  // The lists and the text box are back on the previous folder.
  EXPECT_EQ(o.form->currentFolder().toStdString(), o.root);
  EXPECT_EQ(o.form->folderBox()->text().toStdString(), o.root);
  EXPECT_EQ(o.form->folderList()->currentItem()->data(Qt::UserRole).toString().toStdString(), o.root);
}

}  // namespace

// ---- the return to the calling tool, with real processes

namespace {

TEST(EditorInstances, TheStartedToolTypesItsReturnTextIntoTheCallersFocusedControl) {
  Instance caller({"/D=\"/plants/VEKcom.Ini\""});
  ASSERT_TRUE(caller.started);
  EXPECT_EQ(caller.line(), "ready Communication Channels");
  const std::string handleLine = caller.line();
  ASSERT_EQ(handleLine.rfind("handle ", 0), 0u);
  // Skips the 7 characters of "handle ", so "handle 1234" gives "1234".
  const std::string handle = handleLine.substr(7);
  ASSERT_NE(handle, "0");
  // Puts the focus on the control that is to receive the text, before the other tool starts.
  caller.child.writeStdin("focus-name\n");
  {
    // The other tool gets the caller's handle in /W and the text to return in /RO. The inner block
    // ends its life, and the destructor waits for its exit before the caller is asked.
    Instance started({"/D=\"/plants/Other.Ini\"", "/SwitchToApp=No", "/W=\"" + handle + "\"", "/RO=\"Serial9\""});
    EXPECT_EQ(started.line(), "ready Communication Channels");
  }  // its input ends: it shuts down and returns to the caller
  // The started tool has ended: its posts wait in the caller's queue, which "name" handles first.
  caller.child.writeStdin("name\n");
  EXPECT_EQ(caller.line(), "name Serial9");
}

}  // namespace
