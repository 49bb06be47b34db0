// The object editor's documents and clipboard in its window under the offscreen platform: the
// system clipboard's text, the caption and the controls of a closed document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QTest>

#include <cstdlib>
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
#include "vekglib/message_box.h"

using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;

namespace {

int argc = 1;
char arg0[] = "toolcommon_editor_documents_window_tests";
char* argv[] = {arg0, nullptr};

QApplication& app() {
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

struct DocWindow {
  QApplication& application = app();
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  TestToolWindow w;
  Editor& e = *w.editor;

  DocWindow() {
    w.start(true);
    w.show();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  ~DocWindow() { w.hide(); }
  void selectOnly(int entry) {
    w.list->clearSelection();
    w.list->setCurrentRow(entry);
    w.list->item(entry)->setSelected(true);
    e.SelectionChanged();
  }
};

TEST(EditorDocumentsWindow, CopyPutsTheSectionWithItsLineEndsOnTheSystemClipboard) {
  DocWindow d;
  for (int r = 1; r <= d.e.ObjectCount; ++r) d.e.Objects[size_t(r)][4].clear();
  d.e.Objects[1][5] = u"Com2";
  d.selectOnly(1);
  d.w.list->setFocus();
  QApplication::clipboard()->setText(QStringLiteral("before"));
  d.e.CopyCommand();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "[Communication Device]\r\nName = \"Serial1\"\r\nType = \"*WinPort\"\r\nAttribute1 = \"Com2\"\r\n\r\n");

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
  d.e.OpenFile(u"/plants/VEKcom.Ini", true);
  EXPECT_EQ(d.w.windowTitle(), QStringLiteral("(Communication Channels)"));
  EXPECT_TRUE(d.w.editMenu->menuAction()->isEnabled());
  EXPECT_TRUE(d.w.readOnlyMenu->isChecked());
}

TEST(EditorDocumentsWindow, SaveAsThroughTheDialogProvider) {
  DocWindow d;
  d.e.FilePattern = u"*.rtc";
  d.w.view->fileDialogProvider = [](const FileDialogRequest& request) {
    EXPECT_TRUE(request.save);
    return FileDialogAnswer{true, u"config", false};
  };
  d.w.tool.notified.clear();
  ASSERT_TRUE(d.e.SaveConfigurationAs());
  ASSERT_FALSE(d.w.tool.notified.empty());
  EXPECT_EQ(d.w.tool.notified.back().second, u"config.rtc");
}

TEST(EditorDocumentsWindow, PrintToPdf) {
  DocWindow d;
  const std::string pdf =
      std::string(std::getenv("VEK_TEST_ROOT") ? std::getenv("VEK_TEST_ROOT") : "/tmp") + "/channels.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  QtPrinter target(printer);
  d.e.PrintTarget = &target;
  d.box.answer({vek::kIdYes});
  d.e.PrintConfiguration();
  vek::platform::ChildProcess::Options options;
  vek::platform::ChildProcess tool;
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
    options.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}};
    started = !vek::platform::ChildProcess::start(command, options, child);
  }
  ~Instance() {
    child.closeStdin();
    int code = 0;
    child.wait(20000, code);
  }
  std::string line() {
    std::string out;
    vek::testkit::readChildLine(child, pending, 20000, out);
    return out;
  }
  /// The exit code, -1 while it runs after `ms`.
  int exitCode(int ms) {
    int code = -1;
    return child.wait(ms, code) ? code : -1;
  }
};

TEST(EditorInstances, TheSecondInstanceOfADocumentLeavesItToTheFirst) {
  Instance first({"/D=\"/plants/VEKcom.Ini\""});
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.line(), "ready Communication Channels");
  Instance second({"/D=\"/plants/VEKcom.Ini\""});
  EXPECT_EQ(second.exitCode(20000), 0);
  EXPECT_EQ(first.exitCode(0), -1);  // still running
}

TEST(EditorInstances, SwitchToAppNoLetsBothRun) {
  Instance first({"/D=\"/plants/VEKcom.Ini\""});
  EXPECT_EQ(first.line(), "ready Communication Channels");
  Instance second({"/D=\"/plants/VEKcom.Ini\"", "/SwitchToApp=No"});
  EXPECT_EQ(second.line(), "ready Communication Channels");
}

TEST(EditorInstances, ReadOnlyYesOpensReadOnly) {
  Instance one({"/D=\"/plants/VEKcom.Ini\"", "/ReadOnly=Yes"});
  EXPECT_EQ(one.line(), "ready (Communication Channels)");
}

}  // namespace

namespace {

TEST(EditorOptionsForm, CancelKeepsFlagsAndSettingsOkWritesYesNo) {
  DocWindow d;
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
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"OptionPromptDelete", u"?"), u"Yes");
}

}  // namespace
