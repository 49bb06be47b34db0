// The application object and the document collection over a main window that records what it is
// told: VEKtest.ini, the current controller, opening files, the run menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "plant_project.h"
#include "settings_file.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "vekglib/message_box.h"
#include "vektest/app.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/module1.h"
#include "vektest/run.h"

namespace vek::vektest {
namespace {

using tests::SettingsFile;
namespace fixture = nam::fixture;

// Runs cApp and cDocs against Main, a window without a screen that stores what it is told in plain
// fields, which the tests preset or read back. AppTest registers it through SetMainForm before a
// test and takes it away once the shared documents are gone; ControllerTest adds an emptied folder
// for module and document files. Settings pass through SettingsFile, which the tests fill, let the
// code read or save, and query by section and key. Tests of controllers and of opening files look
// at the shared Docs() collection, the others make their own cDocs.
struct Browser : ProjectBrowser {
  std::u16string domain;
  int refreshes = 0;
  std::u16string Domain() const override { return domain; }
  void SetDomain(const std::u16string& folder) override { domain = folder; }
  void Refresh() override { ++refreshes; }
  void SelectItem(const std::u16string&, const std::u16string&, const std::u16string&) override {}
};

/// A main window that keeps what it is told.
struct Main : frmMain {
  Browser browser;
  int32_t width = 0, height = 0, top = 0, left = 0, state = 0;
  std::u16string panels[3];
  bool enterChecked = false;
  // A key that was never set reads as enabled with an empty text, so an expected "disabled" proves
  // that the code really switched the element off.
  struct Element {
    bool enabled = true;
    std::u16string text;
  };
  std::map<std::u16string, Element> buttons, commands;
  // Here a caption that was never shown reads as false, the opposite of the default of an Element.
  std::map<std::u16string, bool> menus;
  bool documentButtons = false;
  int32_t Width() const override { return width; }
  int32_t Height() const override { return height; }
  int32_t Top() const override { return top; }
  int32_t Left() const override { return left; }
  int32_t WindowState() const override { return state; }
  uint32_t hWnd() const override { return 0; }
  // The index is not checked: panel must be 0 to 2.
  void SetStatusText(int32_t panel, const std::u16string& text) override { panels[panel] = text; }
  ProjectBrowser* VEKLBrowser() override { return &browser; }
  void SetRecentFileEntry(int32_t, const std::u16string&, bool) override {}
  void SetRecentSeparatorVisible(bool) override {}
  bool RunCurrentLineOnEnter() const override { return enterChecked; }
  bool SaveFile(frmDocument&) override { return false; }
  void OpenDummy() override {}
  // A null toolTip changes only the enabled state and keeps the text of an earlier call;
  // SetCommand treats its caption the same way.
  void SetButton(const std::u16string& key, bool enabled, const char16_t* toolTip) override {
    buttons[key].enabled = enabled;
    if (toolTip) buttons[key].text = toolTip;
  }
  void SetCommand(const std::u16string& command, bool enabled, const char16_t* caption) override {
    commands[command].enabled = enabled;
    if (caption) commands[command].text = caption;
  }
  void EnableDocumentButtons(bool enabled) override { documentButtons = enabled; }
  void ShowMenu(const std::u16string& caption, bool visible) override { menus[caption] = visible; }
  void SetSize(int32_t w, int32_t h) override { width = w, height = h; }
  void SetWindowState(int32_t s) override { state = s; }
  void SetRunCurrentLineOnEnter(bool on) override { enterChecked = on; }
};

std::u16string wide(const std::string& text) { return toolcommon::fromAnsi(text); }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainForm(&main);
    // The recent files and blnAppClosing outlive a test, so they are put back here and no test
    // sees what the one before it left.
    Module1::SetRecentFiles({});
    blnAppClosing = false;
  }
  void TearDown() override {
    // Must come before the main form is taken away, because removing the documents hides menus and
    // disables buttons on that window.
    Docs().RemoveAll();
    SetMainForm(nullptr);
  }
  Main main;
  SettingsFile file;
};

TEST_F(AppTest, FirstStartWithoutSettingsFile) {
  cApp app;
  app.GetSetting();
  EXPECT_EQ(main.width, 10035);
  EXPECT_EQ(main.height, 9405);
  EXPECT_EQ(main.state, 0);
  EXPECT_TRUE(main.enterChecked);
  EXPECT_TRUE(app.InteractiveMode);
  EXPECT_FALSE(app.ViewContentWindow);
  EXPECT_TRUE(app.DecimalOutput);
  EXPECT_FALSE(app.HexOutput);
  EXPECT_EQ(app.WhatToRun, 0);
  EXPECT_EQ(app.NoOfTimes, 0);
  EXPECT_EQ(app.LogFile, u"");
  EXPECT_EQ(app.NoOfRetries, 1);
  EXPECT_EQ(app.PrinterFontName, u"Arial");
  EXPECT_EQ(app.PrinterFontSize, 9.0f);
  EXPECT_FALSE(app.PrinterFontBold || app.PrinterFontItalic);
  EXPECT_EQ(MaxLinesToImport, 5000);
}

// Window state 2 stores both sizes as 0, and reading those zeros gives the built-in 8685 by 4680
// instead of an empty window. State 1 leaves the stored sizes alone.
TEST_F(AppTest, GeometryOfFullScreenAndMinimisedExits) {
  {
    cApp app;
    main.state = 2;
    main.width = 12000;
    app.SaveSetting();
  }
  EXPECT_EQ(file.value("VEKtest", "WindowWidth"), "0");
  EXPECT_EQ(file.value("VEKtest", "WindowHeight"), "0");
  // Assigning resets the fields but keeps the address, so the pointer given to SetMainForm stays
  // valid. The sizes checked below can then only come from GetSetting.
  main = Main();
  {
    cApp app;
    app.GetSetting();
    EXPECT_EQ(main.state, 2);
    EXPECT_EQ(main.width, 8685);
    EXPECT_EQ(main.height, 4680);
  }
  file.put("[VEKtest]\r\nWindowWidth=\"7000\"\r\nWindowHeight=\"6000\"\r\n");
  {
    cApp app;
    main.state = 1;
    // A width of 1 would show up in the file if the size of a minimised window were saved; 7000
    // has to survive.
    main.width = 1;
    app.SaveSetting();
  }
  EXPECT_EQ(file.value("VEKtest", "WindowWidth"), "7000");
  EXPECT_EQ(file.value("VEKtest", "WindowHeight"), "6000");
}

// The gap at CurrentFile2 closes on reading: entries 1, 3 and 4 become the first, second and third
// file, and saving writes them back as 1, 2 and 3.
TEST_F(AppTest, RecentFilesComeBackInOrderAndMaxLinesToImportStays) {
  file.put(
      "[VEKtest]\r\nCurrentFile1=\"C:\\a.Vte\"\r\nCurrentFile3=\"C:\\c.Vte\"\r\nCurrentFile4=\"C:\\d.Vte\"\r\n"
      "MaxLinesToImport=\"77\"\r\n");
  {
    cApp app;
    app.GetSetting();
    EXPECT_EQ(Module1::RecentFiles(), (std::vector<std::u16string>{u"C:\\a.Vte", u"C:\\c.Vte", u"C:\\d.Vte"}));
    EXPECT_EQ(MaxLinesToImport, 77);
    // Changed in memory only to show that SaveSetting does not write this value: the file still
    // holds 77 afterwards.
    MaxLinesToImport = 5000;
    app.SaveSetting();
  }
  EXPECT_EQ(file.value("VEKtest", "CurrentFile1"), "C:\\a.Vte");
  EXPECT_EQ(file.value("VEKtest", "CurrentFile2"), "C:\\c.Vte");
  EXPECT_EQ(file.value("VEKtest", "CurrentFile3"), "C:\\d.Vte");
  EXPECT_EQ(file.value("VEKtest", "MaxLinesToImport"), "77");
  Module1::SetRecentFiles({});
  cApp app;
  app.GetSetting();
  EXPECT_EQ(Module1::RecentFileCaption(1), u"&1 C:\\a.Vte");
  EXPECT_EQ(Module1::RecentFileCaption(2), u"&2 C:\\c.Vte");
  EXPECT_EQ(Module1::RecentFileCaption(3), u"&3 C:\\d.Vte");
}

TEST_F(AppTest, DocumentsCountOnAndTheRunMenusFollowTheActiveRun) {
  cDocs docs;
  frmDocument* first = docs.Add();
  EXPECT_EQ(first->Caption, u"Untitled1");
  EXPECT_EQ(first->vaSpread1().MaxRows(), 20);
  EXPECT_EQ(first->Lines().Count(), 20);
  for (const char16_t* m : {u"&Edit", u"&View", u"&Run", u"&Tools", u"&Window"}) EXPECT_TRUE(main.menus[m]);
  EXPECT_TRUE(main.documentButtons);
  frmDocument* second = docs.Add();
  frmDocument* third = docs.Add();
  EXPECT_EQ(third->Caption, u"Untitled3");
  docs.SetActiveDocument(third);
  // Stepping wraps at both ends: from the third document on to the first, and back from the first
  // to the third.
  docs.ActivateNextDocument();
  EXPECT_EQ(docs.ActiveDocument(), first);
  docs.ActivatePrevDocument();
  EXPECT_EQ(docs.ActiveDocument(), third);
  docs.Unload(*second);
  // The number in the caption goes on counting and is not taken from the documents left: two are
  // open here, yet the new one is Untitled4, so a caption is not given twice.
  EXPECT_EQ(docs.Add()->Caption, u"Untitled4");

  // The argument is the run state. 2 is a halted run that can be continued, 1 a run in progress
  // that only now offers Break, and 0 no run.
  docs.SetupRunMenusAndButtons(2);
  EXPECT_EQ(main.commands[u"&Start"].text, u"&Continue");
  EXPECT_TRUE(main.commands[u"&Start"].enabled);
  EXPECT_EQ(main.buttons[u"Start"].text, u"Continue running (F5)");
  EXPECT_TRUE(main.commands[u"Run Current Line when pressing key Enter"].enabled);
  EXPECT_FALSE(main.commands[u"Brea&k"].enabled);
  docs.SetupRunMenusAndButtons(1);
  EXPECT_FALSE(main.commands[u"Start S&pecial..."].enabled);
  EXPECT_TRUE(main.commands[u"Brea&k"].enabled);
  EXPECT_TRUE(main.buttons[u"Break"].enabled);
  EXPECT_FALSE(main.commands[u"Run Current Line when pressing key Enter"].enabled);
  // Coming from the states before, 0 must also put back the texts that state 2 had changed to
  // Continue.
  docs.SetupRunMenusAndButtons(0);
  EXPECT_EQ(main.commands[u"&Start"].text, u"&Start");
  EXPECT_EQ(main.buttons[u"Start"].text, u"Start running (F5)");
  EXPECT_FALSE(main.buttons[u"End"].enabled);

  docs.RemoveAll();
  EXPECT_EQ(docs.Count(), 0);
  EXPECT_EQ(docs.ActiveDocument(), nullptr);
  for (const char16_t* m : {u"&Edit", u"&View", u"&Run", u"&Tools", u"&Window"}) EXPECT_FALSE(main.menus[m]);
  EXPECT_FALSE(main.documentButtons);
}

TEST_F(AppTest, ScreenFontAndWindowSizeSettingsReadBack) {
  {
    cDocs docs;
    docs.ScreenFont = {u"Courier", 10.5f, true, false};
    docs.DocWindowWidth = 6000;
    docs.DocWindowHeight = 3000;
    docs.SaveSetting();
  }
  // The size is written with a decimal point and keeps its half, so it reads back as exactly 10.5.
  EXPECT_EQ(file.value("ScreenFont", "FontSize"), "10.5");
  cDocs docs;
  docs.GetSetting();
  EXPECT_EQ(docs.ScreenFont.name, u"Courier");
  EXPECT_EQ(docs.ScreenFont.size, 10.5f);
  EXPECT_TRUE(docs.ScreenFont.bold);
  EXPECT_EQ(docs.DocWindowWidth, 6000);
  // The settings reach a new document when it is added: it opens as a normal window, 6000 wide,
  // with the stored font in its grid.
  frmDocument* d = docs.Add();
  EXPECT_EQ(d->WindowState, 0);
  EXPECT_EQ(d->Width, 6000);
  EXPECT_EQ(d->vaSpread1().Font().name, u"Courier");
}

class ControllerTest : public AppTest {
 protected:
  std::string root = fixture::testRoot() + "/ctl";
  void SetUp() override {
    AppTest::SetUp();
    // Files of an earlier run would change the results, since the tests depend on which module
    // files exist. The folder is therefore removed and made anew.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
};

TEST_F(ControllerTest, AddressFromTheModuleFileOrTheDefault) {
  cApp app;
  // Writing any file creates the folder. Without an Exists.Mod in it, the controller gets the
  // default address 254, 30.
  fixture::writeFile(root + "/Bare/Ctl/x.txt", "");
  app.SetNewModule(wide(root + "/Bare/Ctl"));
  EXPECT_EQ(app.PLA(), 254);
  EXPECT_EQ(app.ELA(), 30);
  // The second line holds the address: "1 2" gives PLA 1 and ELA 2. The shared App() takes over
  // the same PLA.
  fixture::writeFile(root + "/Other/Ctl/Exists.Mod", "\"Head\"\r\n1 2\r\n\"Ctl\"\r\n");
  app.SetNewModule(wide(root + "/Other/Ctl"));
  EXPECT_EQ(app.PLA(), 1);
  EXPECT_EQ(app.ELA(), 2);
  EXPECT_EQ(App().PLA, 1);
  EXPECT_TRUE(ModuleSelected);
  EXPECT_EQ(main.panels[1].substr(0, 12), u"Controller: ");
}

TEST_F(ControllerTest, NameServiceGivesTheAddressAndAnUnknownControllerStaysUnresolved) {
  const std::string project = fixture::writePlantProject(root + "/Plant");
  // This module file has no address line and the project does not know the name Ghost, so neither
  // way leads to an address.
  fixture::writeFile(project + "/Ghost/Exists.Mod", "[Module]\r\n");
  cApp app;
  cDocs& docs = Docs();
  // The document must be in the shared collection before the module changes, because SetNewModule
  // recomputes the telegrams of the documents it finds there.
  frmDocument* d = docs.Add();
  d->vaSpread1().SetText(ColCommand, 1, u"RXV");
  // "*" stands for the current controller, which makes the Send text of this row depend on
  // SetNewModule.
  d->vaSpread1().SetText(ColModule, 1, u"*");
  d->vaSpread1().SetText(ColFile, 1, u"3");
  d->vaSpread1().SetText(ColVariable, 1, u"10");
  app.SetNewModule(wide(project + "/Boiler1"));
  ASSERT_TRUE(app.NameClientRegistered);
  EXPECT_EQ(app.PLA(), 5);
  EXPECT_EQ(app.ELA(), 1);
  EXPECT_EQ(main.browser.domain, wide(project));
  EXPECT_GE(main.browser.refreshes, 1);
  const std::u16string send = d->vaSpread1().Text(ColSend, 1);
  // The telegram starts with the address just resolved: PLA 5 and ELA 1 give "05 01".
  EXPECT_EQ(send.substr(0, 5), u"05 01");
  app.SetNewModule(wide(project + "/Ghost"));
  EXPECT_FALSE(app.AddressResolved());
  EXPECT_NE(main.panels[1].find(u"Can not resolve the controller address"), std::u16string::npos);
  EXPECT_EQ(d->vaSpread1().Text(ColResult, 1), u"Can not resolve the controller address");
  // The old telegram must not stay in the row, or it would still carry the address of Boiler1.
  EXPECT_NE(d->vaSpread1().Text(ColSend, 1), send);
}

TEST_F(ControllerTest, OpenFileByItsPathAndExtension) {
  // No is the answer to each box for which the test has not queued another one.
  testkit::ScriptedMessageBox boxes(kIdNo);
  cApp app;
  Docs().Add();
  const std::u16string missing = wide(root + "/none.Vte");
  app.OpenFile(missing);
  EXPECT_TRUE(boxes.sawText("The file " + root + "/none.Vte does not exist!"));
  EXPECT_EQ(Docs().Count(), 0) << "the untouched Untitled1 closes";

  fixture::writeFile(root + "/x.abc", "");
  boxes.clear();
  app.OpenFile(wide(root + "/x.abc"));
  EXPECT_TRUE(boxes.sawText("The file " + root + "/x.abc is of unknown type."));

  fixture::writeFile(root + "/Plant2/AHU/Exists.Mod", "\"Head\"\r\n3 4\r\n\"AHU\"\r\n");
  // The fields are separated by tabs and are not in grid order: POLL is the fourth field here but
  // lands in the command column, where it is spelled "Poll".
  fixture::writeFile(root + "/Plant2/AHU/Doc.vte", "0\t*\t\tPOLL\t\t\t\t\r\n");
  boxes.clear();
  // The three answers differ: Cancel opens nothing, while No opens the document and leaves the
  // controller as it was, so PLA does not become the 3 of this module.
  boxes.answer({kIdCancel});
  app.OpenFile(wide(root + "/Plant2/AHU/Doc.vte"));
  EXPECT_TRUE(
      boxes.sawText("You are about to open file(s) in in the module Plant2, AHU.\r\n"
                    "Do you wish to select it as the new current module?"));
  EXPECT_EQ(Docs().Count(), 0);
  boxes.answer({kIdNo});
  app.OpenFile(wide(root + "/Plant2/AHU/Doc.vte"));
  ASSERT_EQ(Docs().Count(), 1);
  EXPECT_NE(app.PLA(), 3) << "No keeps the controller";
  frmDocument* opened = Docs().Item(1);
  EXPECT_EQ(opened->vaSpread1().Text(ColCommand, 1), u"Poll");
  // A second window, so that the check below shows a real change of the active document. The path
  // then differs from the open one only in upper and lower case and still counts as the same file.
  Docs().Add();
  boxes.clear();
  app.OpenFile(wide(root + "/Plant2/AHU/DOC.VTE"));
  EXPECT_EQ(Docs().Count(), 2) << "an open path only activates its window";
  EXPECT_EQ(Docs().ActiveDocument(), opened);
}

TEST_F(ControllerTest, ImportsGoThroughTheImportHook) {
  cApp app;
  fixture::writeFile(root + "/a.Dpe", "{ VPac\r\n}\r\n");
  fixture::writeFile(root + "/b.Tse", "{ Task\r\n}\r\n");
  std::vector<ImportKind> kinds;
  app.Import = [&](ImportKind kind, frmDocument& document, const std::u16string&) {
    kinds.push_back(kind);
    // The hook fills a cell even for the import that it reports as failed, so the window has to
    // close because of the result and not because its grid is empty.
    document.vaSpread1().SetText(ColCommand, 1, u"POLL");
    return kind == ImportKind::DataPackage;
  };
  // Several files come as one string: the folder first, then the bare names, separated by null
  // characters. The extension picks the kind, .Dpe for a data package and .Tse for a task source.
  app.OpenFile(wide(root) + u'\0' + u"a.Dpe" + u'\0' + u"b.Tse");
  EXPECT_EQ(kinds, (std::vector<ImportKind>{ImportKind::DataPackage, ImportKind::TaskSource}));
  ASSERT_EQ(Docs().Count(), 1) << "a failed import leaves no window";
  EXPECT_EQ(Docs().Item(1)->Lines().Count(), 20);
}

}  // namespace
}  // namespace vek::vektest
