// The object editor's documents and clipboard in its window under the offscreen platform: the
// system clipboard's text, the caption and the controls of a closed document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include "testkit/scripted_message_box.h"
#include "toolcommon/editor_test_window.h"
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

}  // namespace
