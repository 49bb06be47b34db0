// RouteTool's window under the offscreen platform, on the test's own machine folder: the next
// entry, the Channel and Address fields, and the "Open computer" dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "routetool/route_window.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

using namespace vek;
using namespace vek::routetool;
using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;
namespace fs = std::filesystem;

namespace {

// QApplication keeps a reference to argc and the argv pointers for as long as it lives, so both
// have static storage here instead of being locals of app().
int argc = 1;
char arg0[] = "routetool_window_tests";
char* argv[] = {arg0, nullptr};

QApplication& app() {
  // Qt allows one application object per process, so the first call creates it and every test
  // shares it. It is held by pointer, so no destructor runs for it at process exit.
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// A virtual drive path such as AllLocalUsers:\VEKcom.Ini is first resolved by TransVirtDrive, then
// converted to ANSI and to the form that std::filesystem and std::ofstream can open.
std::string hostPath(const std::u16string& path) {
  return files::toHostPath(toAnsi(VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

// The parent folders come first because std::ofstream creates none. An existing file is replaced,
// and binary mode keeps the \r\n in the text exactly as written.
void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Four channels, one for each type the tests need. Other tests depend on the details: the Host of
// "Net" comes back in the Address field's default item, and the count of four decides the reply to
// "add".
const std::string kChannels =
    "[VEKcom]\r\nDefault = \"Sim\"\r\nAutoCheck = \"5\"\r\n\r\n"
    "[Device]\r\nName = \"Sim\"\r\nType = \"*WinPort\"\r\nPort = \"COM5\"\r\n\r\n"
    "[Device]\r\nName = \"Net\"\r\nType = \"*TCP/IP\"\r\nHost = \"10.0.0.1\"\r\n\r\n"
    "[Device]\r\nName = \"DialUpModemGroup\"\r\nType = \"*DialUpGroup\"\r\n\r\n"
    "[Device]\r\nName = \"DialUpModem1\"\r\nType = \"*DialUpModem\"\r\nDialUpGroup = \"DialUpModemGroup\"\r\n\r\n";

// Each key in keys must bring its own \r\n. The one added here leaves a blank line after the
// entry, so several entries can simply be joined with +.
std::string entry(const std::string& keys) { return "[Routing Entry]\r\n" + keys + "\r\n"; }

// Member order matters: the application exists before any widget, and the scripted message box is
// in place before the window is made and outlives it. e only points into the editor that w owns.
struct Window {
  QApplication& application = app();
  testkit::ScriptedMessageBox box{kIdOk};
  std::unique_ptr<FormMain> w;
  Editor* e = nullptr;

  // Both files are rewritten and the command line is read before FormMain is made and started, so
  // each test begins with exactly the routes it passes. An empty routes string gives an empty
  // routing file.
  explicit Window(const std::string& routes = {}, const std::u16string& commandLine = u"") {
    writeFile(hostPath(u"AllLocalUsers:\\VEKcom.Ini"), kChannels);
    writeFile(hostPath(u"AllLocalUsers:\\VEKcomRouting.Ini"), routes);
    GenSub1::ReadCommandLine(commandLine + u" /SwitchToApp=No");
    w = std::make_unique<FormMain>();
    e = w->editor.get();
    // Replaces the running of a dialog by an immediate 0, so none waits for a user. It has to be
    // set before start().
    w->runDialog = [](QDialog&) { return 0; };
    w->start();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  // Tests leave entries half edited. Clearing Modified first lets the window close as one without
  // unsaved changes.
  ~Window() {
    e->Modified = false;
    w->close();
  }
  // Row 0 is the place for a new entry and the routes follow from row 1, so select(2) means the
  // second route. The row must exist, as item() returns null otherwise. NoUpdate moves the current
  // row without touching the selection just made, and the editor is then told directly.
  void select(int entryIndex) {
    w->list->clearSelection();
    w->list->item(entryIndex)->setSelected(true);
    w->list->setCurrentRow(entryIndex, QItemSelectionModel::NoUpdate);
    e->SelectionChanged();
  }
  QStringList addressItems() const {
    QStringList items;
    for (int i = 0; i < w->address->count(); ++i) items << w->address->itemText(i);
    return items;
  }
};

}  // namespace

TEST(RouteToolWindow, NewOnAnEntryWithAnElaRangeKeepsThePlasAndEmptiesTheElas) {
  Window t(entry("MinPLA = \"3\"\r\nMaxPLA = \"4\"\r\nMinELA = \"1\"\r\nMaxELA = \"5\"\r\n"));
  ASSERT_EQ(t.e->ObjectCount, 1);
  // The editor's revision of this tool: 1000 entries of seven fields, one clipboard attempt.
  EXPECT_EQ(t.e->EditorRevision, u"VEKcui, Revision 1.5-0-05, 2007-10-30");
  EXPECT_EQ(t.e->MaxObjects, 1000);
  EXPECT_EQ(t.e->FieldCount, 8);
  EXPECT_EQ(t.e->ClipboardTries, 1);
  t.select(1);
  EXPECT_EQ(t.w->enter->text(), QStringLiteral("New"));
  t.w->enter->click();
  ASSERT_EQ(t.e->EditState, kAdd);
  EXPECT_EQ(t.w->minPla->text(), QStringLiteral("3"));
  EXPECT_EQ(t.w->maxPla->text(), QStringLiteral("4"));
  EXPECT_EQ(t.w->minEla->text(), QString());
  EXPECT_EQ(t.w->maxEla->text(), QString());
}

TEST(RouteToolWindow, NewOnAnEntryWithoutElaProposesTheNextFreePla) {
  // The routes cover PLA 1 to 10 and PLA 12, and the second is selected. The proposal is 11, the
  // gap between them, and not 13, the number after the selected entry.
  Window t(entry("MinPLA = \"1\"\r\nMaxPLA = \"10\"\r\n") + entry("MinPLA = \"12\"\r\n"));
  t.select(2);
  t.w->enter->click();
  ASSERT_EQ(t.e->EditState, kAdd);
  EXPECT_EQ(t.w->minPla->text(), QStringLiteral("11"));
  EXPECT_EQ(t.w->maxPla->text(), QString());
  // Enter again adds it.
  t.w->enter->click();
  EXPECT_EQ(t.e->ObjectCount, 3);
}

TEST(RouteToolWindow, TheChannelChoosesWhatTheAddressFieldOffers) {
  Window t;
  t.select(0);
  t.w->enter->click();
  // Setting the edit text is enough to make the Address field follow, without picking an item from
  // the list.
  t.w->channel->setEditText(QStringLiteral("DialUpModemGroup"));
  EXPECT_EQ(t.w->addressLabel->text(), QStringLiteral("Phone Numbe&r:"));
  EXPECT_EQ(t.addressItems(), QStringList{QStringLiteral("0123456789")});
  EXPECT_TRUE(t.w->address->isEnabled());
  t.w->channel->setEditText(QStringLiteral("Net"));
  EXPECT_EQ(t.w->addressLabel->text(), QStringLiteral("Add&ress:"));
  // The last item is built from the Host that kChannels gives "Net".
  EXPECT_EQ(t.addressItems(), (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("Auto"),
                                           QStringLiteral("(Default: 10.0.0.1)")}));
  t.w->channel->setEditText(QStringLiteral("None"));
  EXPECT_FALSE(t.w->address->isEnabled());
  EXPECT_EQ(t.w->addressLabel->text(), QString());
}

TEST(RouteToolWindow, AChannelAddedByTheChannelToolInAnotherProcessIsOfferedAtTheNextDropDown) {
  Window t;
  QStringList before;
  for (int i = 0; i < t.w->channel->count(); ++i) before << t.w->channel->itemText(i);
  EXPECT_FALSE(before.contains(QStringLiteral("Later")));
  // The channel tool's model in a process of its own adds the channel and saves.
  platform::ChildProcess::Options options;
  options.pipeStdin = true;
  options.pipeStdout = true;
  platform::ChildProcess tools;
  ASSERT_FALSE(platform::ChildProcess::start(
      {std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/vek-comtools-host"}, options, tools));
  std::string pending, line;
  // Sends one command and returns the first line of the reply that does not start with "MSG ", so
  // messages reported in between do not disturb the comparison.
  const auto command = [&](const std::string& text) {
    EXPECT_FALSE(tools.writeStdin(text + "\n"));
    while (testkit::readChildLine(tools, pending, 20000, line) && line.rfind("MSG ", 0) == 0) {
    }
    return line;
  };
  EXPECT_EQ(command("channels"), "OPEN 1 rw");
  // The final 5 fits the four channels of kChannels plus the new one.
  EXPECT_EQ(command("add Name=Later\tType=*WinPort\tPort=COM3"), "ADD 1 5");
  EXPECT_EQ(command("save"), "SAVE 1");
  (void)tools.writeStdin("quit\n");
  tools.closeStdin();
  int code = -1;
  EXPECT_TRUE(tools.wait(20000, code));
  EXPECT_EQ(code, 0);

  // The window has been open since before the channel was saved, so its list is read again only
  // after a drop-down. Closing the popup at once does not matter, as the items are read
  // afterwards.
  t.w->channel->showPopup();
  t.w->channel->hidePopup();
  QStringList after;
  for (int i = 0; i < t.w->channel->count(); ++i) after << t.w->channel->itemText(i);
  EXPECT_TRUE(after.contains(QStringLiteral("Later"))) << after.join(QLatin1Char(',')).toStdString();
}

namespace {

/// A project folder with two computers in "Computrs.Dir" (and a name that would lead out of it).
struct Project {
  std::string root = std::string(std::getenv("VEK_TEST_ROOT")) + "/plant";
  // PC1 has the run marker Vk4Run.Vk4 and one route with PLA 7, PC2 has the scan marker
  // VEKscan.Vk4 and no routing file, and Empty has neither and is not in the list.
  Project(bool withList = true) {
    fs::create_directories(root + "/PC1");
    fs::create_directories(root + "/PC2");
    fs::create_directories(root + "/Empty");
    writeFile(root + "/PC1/Vk4Run.Vk4", "");
    writeFile(root + "/PC2/VEKscan.Vk4", "");
    writeFile(root + "/PC1/VEKcomRouting.Ini", entry("MinPLA = \"7\"\r\n"));
    if (withList)
      writeFile(root + "/Computrs.Dir",
                "[Computer]\r\nName = \"PC1\"\r\n\r\n[Computer]\r\nName = \"PC2\"\r\n\r\n"
                "[Computer]\r\nName = \"..\\\\Elsewhere\"\r\n\r\n");
  }
  std::u16string path(const std::string& sub = {}) const { return fromAnsi(sub.empty() ? root : root + "/" + sub); }
};

QStringList items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// ASSERT_EQ leaves only this helper, not the calling test, which goes on with nothing chosen.
void choose(QListWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  list->setCurrentItem(found.front());
  found.front()->setSelected(true);
}

// "(none)" is the default for a missing entry, so a result of "(none)" means that nothing was
// recorded.
std::u16string currentComputer(const char16_t* section) {
  return GenSub1::GetProfileSetting(u"Morvane.Ini", section, u"CurrentComputer", u"(none)");
}

}  // namespace

TEST(OpenComputer, AProjectWithoutAListShowsNoComputersAndOkTestsTheProjectFolder) {
  Project p(false);
  Window t;
  routetool::FormOpen& d = *t.w->openForm;
  ASSERT_EQ(d.SetCurrentDirectory(p.path()), 0);
  EXPECT_EQ(d.computers->count(), 0);
  // With no computer chosen, Ok() tests the current folder itself, and the project root holds no
  // marker.
  d.Ok();
  EXPECT_TRUE(t.box.sawText(toAnsi(p.path()) + " is not a proper computer folder."));
}

TEST(OpenComputer, TheListShowsTheComputersOfTheProjectButNoNameThatLeadsOutOfIt) {
  Project p;
  Window t;
  routetool::FormOpen& d = *t.w->openForm;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  ASSERT_EQ(d.SetCurrentDirectory(p.path()), 0);
  EXPECT_EQ(items(d.computers), (QStringList{QStringLiteral("PC1"), QStringLiteral("PC2")}));
  fs::create_directories(VEK_SCREENSHOT_DIR);
  d.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/routetool_open_computer.png"));
  d.hide();
  // The folder list shows the project's subfolders.
  EXPECT_TRUE(items(d.folders).contains(QStringLiteral("PC1"), Qt::CaseInsensitive) ||
              !d.folders->findItems(QStringLiteral("PC1"), Qt::MatchEndsWith).isEmpty());
}

TEST(OpenComputer, AComputerWithOnlyTheRunMarkerOpensButIsNotRecorded) {
  Project p;
  Window t;
  routetool::FormOpen& d = *t.w->openForm;
  ASSERT_EQ(d.SetCurrentDirectory(p.path()), 0);
  choose(d.computers, QStringLiteral("PC1"));
  d.Ok();
  ASSERT_EQ(t.e->ObjectCount, 1);
  // Objects counts from 1 like the list rows. The 7 comes from PC1's own routing file, which shows
  // that the editor switched to that folder.
  EXPECT_EQ(t.e->Objects[1][kFieldMinPla], u"7");
  EXPECT_EQ(t.e->DomainKind, u"Computer");
  EXPECT_TRUE(t.w->windowTitle().startsWith(QStringLiteral("Communication Routings - ")))
      << t.w->windowTitle().toStdString();
  EXPECT_EQ(currentComputer(u"Morvane"), u"(none)");
  EXPECT_EQ(currentComputer(u"VEKoperator 4"), u"(none)");
}

TEST(OpenComputer, AComputerWithTheScanMarkerIsRecordedAsTheCurrentComputer) {
  Project p;
  Window t;
  routetool::FormOpen& d = *t.w->openForm;
  ASSERT_EQ(d.SetCurrentDirectory(p.path()), 0);
  choose(d.computers, QStringLiteral("PC2"));
  d.Ok();
  EXPECT_EQ(t.e->ObjectCount, 0);
  EXPECT_EQ(currentComputer(u"Morvane"), p.path("PC2"));
  EXPECT_EQ(currentComputer(u"VEKoperator 4"), p.path("PC2"));
}

TEST(OpenComputer, AFolderWithoutMarkerIsRefusedAndATypedFolderIsVisitedBeforeItOpens) {
  Project p;
  Window t;
  routetool::FormOpen& d = *t.w->openForm;
  ASSERT_EQ(d.SetCurrentDirectory(p.path("Empty")), 0);
  d.Ok();
  EXPECT_TRUE(t.box.sawText(toAnsi(p.path("Empty")) + " is not a proper computer folder."));

  // Cleared so that the check for an empty box below sees only what the typed folder causes.
  t.box.clear();
  d.folderText->setText(QString::fromStdU16String(p.path("PC1")));
  // The first Ok() only moves to the typed folder, so no route is loaded yet. The second finds the
  // marker there and opens it.
  d.Ok();
  EXPECT_EQ(d.currentFolder(), p.path("PC1"));
  EXPECT_TRUE(t.box.shown().empty());
  EXPECT_EQ(t.e->ObjectCount, 0);
  d.Ok();
  EXPECT_EQ(t.e->ObjectCount, 1);
  EXPECT_EQ(t.e->DomainKind, u"Computer");
}

TEST(OpenComputer, EveryShowingStartsAtTheCurrentComputerWithItSelected) {
  Project p;
  Window t;
  // Must be recorded before show(), which reads it. The dialog then stands in the parent folder,
  // with PC2 selected in the list.
  GenSub1::SetMorvaneSetting(u"CurrentComputer", p.path("PC2"));
  routetool::FormOpen& d = *t.w->openForm;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  EXPECT_EQ(d.currentFolder(), p.path());
  ASSERT_NE(d.computers->currentItem(), nullptr);
  EXPECT_EQ(d.computers->currentItem()->text(), QStringLiteral("PC2"));
  d.hide();
}

TEST(OpenComputer, AFolderThatCannotBeReachedIsReportedAndTheDialogStays) {
  Project p;
  Window t;
  routetool::FormOpen& d = *t.w->openForm;
  ASSERT_EQ(d.SetCurrentDirectory(p.path()), 0);
  // A failed change returns nonzero and leaves the previous folder current.
  EXPECT_NE(d.SetCurrentDirectory(p.path("Missing")), 0);
  EXPECT_TRUE(t.box.sawText("Can not access '" + toAnsi(p.path("Missing")) + "'"));
  EXPECT_EQ(d.currentFolder(), p.path());
}

TEST(OpenComputer, TheOpenEntryOfTheCommandLineShowsTheDialogOnceTheWindowIsUp) {
  Project p;
  bool shown = false;
  QApplication& a = app();
  (void)a;
  testkit::ScriptedMessageBox box{kIdOk};
  writeFile(hostPath(u"AllLocalUsers:\\VEKcom.Ini"), kChannels);
  GenSub1::ReadCommandLine(u"/D=OPEN /SwitchToApp=No");
  // Built without the Window helper because runDialog must record the dialog here, and the command
  // line must carry the open entry.
  FormMain w;
  w.runDialog = [&](QDialog& dialog) {
    shown = dialog.windowTitle() == QStringLiteral("Open computer");
    return 0;
  };
  w.start();
  EXPECT_EQ(w.editor->ObjectCount, 0);
  // Also passes if the window has no action of that name.
  EXPECT_FALSE(w.action("MenuEdit") && w.action("MenuEdit")->isEnabled());
  w.show();
  // The dialog may come only after show() has returned, so events are processed until the
  // replacement has seen its title.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }));
  w.close();
}
