// The editor's document without widgets: captions, save, save as, the save question, close,
// read-only, the window size, the layout on resize, and the command lines of started tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/scripted_message_box.h"
#include "toolcommon/editor.h"
#include "toolcommon/editor_test_tool.h"
#include "toolcommon/gensub1.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"

using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;

namespace {

std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

// Wipes the folder and makes it anew, so nothing written by an earlier case or run reaches this
// one. The name must not be empty: the path would then be the test root itself, and its whole
// content would go.
std::string testFolder(const std::string& name) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path = std::string(root ? root : "/tmp") + "/" + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// Binary mode keeps the carriage returns that the tests look for. A file that can't be opened
// gives an empty string, so it shows up as a failed search.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// The test tool over a headless window of 9000 x 6000 twips with one document loaded.
struct Document {
  // Members are built in this order and destroyed in reverse. The editor is given the tool and the
  // view, so both must be declared before it.
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  TestTool tool;
  Editor editor{tool, view};

  explicit Document(const char* commandLine = "") {
    view.setWindow({3000, 1500, 9000, 6000});
    tool.name = view.nameBox();
    tool.document.push_back({u"Serial1", u"*WinPort", u"A channel"});
    GenSub1::ReadCommandLine(u(commandLine));
    editor.FormLoad();
    // Assigned after FormLoad, so this path stands whatever the tool's definition put there. The
    // folder has just been emptied, so no settings file exists until a test or the editor writes
    // one.
    editor.PrivateSettingsFile = u(testFolder("documents") + "/VEKsys.Ini");
  }
  std::string caption() const { return n(view.caption()); }
};

TEST(EditorDocument, EditorTextsComeFromItsMessageFile) {
  Document d;
  EXPECT_FALSE(d.editor.GetText(17).empty());
  EXPECT_EQ(d.editor.GetText(80), u"No document");
  EXPECT_EQ(d.editor.GetText(72), u"Open");
}

// With both kinds empty the path leaves no trace in the caption. For a FILE document
// /plants/a/site.rtc is split into the name without extension and the folder: "site (/plants/a)".
// Read-only puts parentheses round the document part, or round the title when there is none.
TEST(EditorDocument, CaptionsByDomainKindAndReadOnly) {
  struct Case {
    const char* domainKind;
    const char* documentKind;
    bool readOnly;
    const char* expected;
  };
  const Case cases[] = {
      {"", "", false, "Communication Channels"},
      {"", "", true, "(Communication Channels)"},
      {"Plain", "FILE", false, "Communication Channels - site (/plants/a)"},
      {"Plain", "FILE", true, "Communication Channels - (site (/plants/a))"},
  };
  for (const Case& c : cases) {
    Document d;
    d.editor.DomainKind = u(c.domainKind);
    d.editor.DocumentKind = u(c.documentKind);
    EXPECT_EQ(n(d.editor.MakeCaption(u"Communication Channels", u"/plants/a/site.rtc", c.readOnly)), c.expected)
        << c.domainKind << " " << c.readOnly;
  }
}

TEST(EditorDocument, ProjectDocumentReadOnlyShowsTheDomainInParentheses) {
  Document d;
  d.editor.DomainKind = u"PROJECT";
  const std::u16string caption = d.editor.MakeCaption(u"Projects", u"/plants/Demo", true);
  // Twelve characters reach just past the opening parenthesis. The text inside the parentheses is
  // left unchecked.
  EXPECT_EQ(caption.substr(0, 12), u"Projects - (");
  EXPECT_EQ(caption.back(), u')');
}

TEST(EditorDocument, UnknownDomainKindOfANonFileToolIsReported) {
  Document d;
  d.editor.DomainKind = u"PLANET";
  EXPECT_EQ(d.editor.SetDomain(u"/x/y.ini"), u"");
  EXPECT_TRUE(d.box.sawText("PLANET."));
}

TEST(EditorDocument, OpenSetsThePathCaptionAndSelection) {
  Document d;
  ASSERT_TRUE(d.editor.OpenFile(u"/plants/VEKcom.Ini", true));
  EXPECT_EQ(d.editor.DocumentPath, u"/plants/VEKcom.Ini");
  EXPECT_TRUE(d.editor.ReadOnly);
  EXPECT_EQ(d.caption(), "(Communication Channels)");
  EXPECT_FALSE(d.view.readOnlyControls);
  EXPECT_TRUE(d.view.readOnlyChecked);
  EXPECT_EQ(d.editor.ObjectCount, 1);
  EXPECT_FALSE(d.editor.Modified);
}

// The extension comes from FilePattern: "*.rtc" turns "config" into "config.rtc". Blanks round the
// name are cut, and " config.ini " keeps its own extension. The dot in "/p/a.b/config" belongs to
// the folder, so ".rtc" is still added there.
TEST(EditorDocument, SaveAsAddsThePatternsExtension) {
  struct Case {
    const char* typed;
    const char* saved;
  };
  const Case cases[] = {
      {"config", "config.rtc"}, {" config.ini ", "config.ini"}, {"/p/a.b/config", "/p/a.b/config.rtc"}};
  for (const Case& c : cases) {
    Document d;
    d.editor.FilePattern = u"*.rtc";
    d.editor.DomainKind = u"Channels";
    d.editor.DocumentKind = u"FILE";
    // Starts read-only, so the check below proves that saving under a new name makes the document
    // writable.
    d.editor.ReadOnly = true;
    d.view.dialogAnswers.push_back({true, u(c.typed), false});
    d.tool.notified.clear();
    ASSERT_TRUE(d.editor.SaveConfigurationAs());
    // One notification with the finished name: trimming and extension come before the tool is
    // asked to save.
    ASSERT_EQ(d.tool.notified.size(), 1u);
    EXPECT_EQ(d.tool.notified[0].first, kNotifySave);
    EXPECT_EQ(n(d.tool.notified[0].second), c.saved);
    EXPECT_EQ(n(d.editor.DocumentPath), c.saved);
    EXPECT_FALSE(d.editor.ReadOnly);
    ASSERT_EQ(d.view.dialogs.size(), 1u);
    EXPECT_TRUE(d.view.dialogs[0].save);
    EXPECT_EQ(d.view.dialogs[0].filterName, u"Channels (*.rtc)");
    EXPECT_EQ(d.view.dialogs[0].fileName, u"VEKcom.Ini");
  }
}

// Both failures must leave the path and Modified alone, since the changes are still unsaved. The
// first dialog has no scripted answer and counts as cancelled; the second gets a name, but the
// tool refuses the save with kFalse.
TEST(EditorDocument, SaveAsCancelledOrRefusedKeepsTheDocument) {
  Document d;
  d.editor.Modified = true;
  EXPECT_FALSE(d.editor.SaveConfigurationAs());  // the dialog cancelled
  d.view.dialogAnswers.push_back({true, u"x", false});
  d.tool.answers[kNotifySave] = {kFalse};
  EXPECT_FALSE(d.editor.SaveConfigurationAs());
  EXPECT_TRUE(d.editor.Modified);
  EXPECT_EQ(d.editor.DocumentPath, u"AllLocalUsers:\\VEKcom.Ini");
}

// ConfirmSave answers 0 when the caller must stop, 1 when there was nothing to save, 2 when the
// document was saved and 3 when the user said No. A save that the tool refuses gives 0 as well, so
// a failed write counts like Cancel.
TEST(EditorDocument, SaveQuestionAnswers) {
  struct Case {
    bool modified;
    int answer;
    bool saved;
    int expected;
  };
  const Case cases[] = {
      {false, vek::kIdYes, true, 1}, {true, vek::kIdNo, true, 3},   {true, vek::kIdCancel, true, 0},
      {true, vek::kIdYes, true, 2},  {true, vek::kIdYes, false, 0},
  };
  for (const Case& c : cases) {
    Document d;
    d.editor.Modified = c.modified;
    d.box.answer({c.answer});
    if (!c.saved) d.tool.answers[kNotifySave] = {kFalse};
    d.tool.notified.clear();
    EXPECT_EQ(d.editor.ConfirmSave(), c.expected) << c.modified << " " << c.answer;
    // A save clears Modified. After No it is still set, so dropping the changes is left to the
    // caller, as QueryUnload does.
    EXPECT_EQ(d.editor.Modified, c.modified && c.expected != 2);
    EXPECT_EQ(d.box.shown().size(), c.modified ? 1u : 0u);
    if (c.modified && c.answer == vek::kIdYes) {
      ASSERT_FALSE(d.tool.notified.empty());
      EXPECT_EQ(d.tool.notified[0].first, kNotifySave);
      EXPECT_EQ(d.tool.notified[0].second, u"AllLocalUsers:\\VEKcom.Ini");
    }
  }
}

// A non-file tool without a document has nothing to edit, so the document turns read-only and the
// menus go off. The tool hears closing, released and closed in this order; the lock goes between
// the other two.
TEST(EditorDocument, CloseOfANonFileToolDisablesTheDocumentControls) {
  Document d;
  d.tool.notified.clear();
  d.editor.CloseConfiguration();
  EXPECT_EQ(d.caption(), "Communication Channels - (No document)");
  EXPECT_EQ(d.editor.DocumentPath, u"...");
  EXPECT_TRUE(d.editor.ReadOnly);
  EXPECT_FALSE(d.view.documentControls);
  EXPECT_FALSE(d.view.readOnlyMenu);
  EXPECT_FALSE(d.view.printMenu);
  EXPECT_EQ(d.tool.codes(), (std::vector<int16_t>{kNotifyClosing, kNotifyReleased, kNotifyClosed}));
  EXPECT_EQ(d.editor.ObjectCount, 0);
}

TEST(EditorDocument, CloseOfAFileToolLeavesAnUntitledWritableDocument) {
  Document d;
  d.editor.DocumentKind = u"FILE";
  d.editor.CloseConfiguration();
  EXPECT_FALSE(d.editor.ReadOnly);
  EXPECT_TRUE(d.view.documentControls);
  EXPECT_EQ(d.caption(), "Communication Channels - (No document)");
}

TEST(EditorDocument, CloseCancelledByTheSaveQuestionKeepsEverything) {
  Document d;
  ASSERT_TRUE(d.editor.OpenFile(u"/p/VEKcom.Ini", false));
  d.editor.Modified = true;
  d.box.answer({vek::kIdCancel});
  d.editor.CloseConfiguration();
  EXPECT_EQ(d.editor.ObjectCount, 1);
  EXPECT_TRUE(d.editor.Modified);
  EXPECT_EQ(d.editor.DocumentPath, u"/p/VEKcom.Ini");
}

// QueryUnload returns true to keep the window open, the reverse of a success flag. After No it
// returns false and clears Modified, which Shutdown needs: it refuses while changes are pending.
TEST(EditorDocument, CloseRequestFollowsTheSaveQuestion) {
  Document d;
  d.editor.Modified = true;
  d.box.answer({vek::kIdCancel});
  EXPECT_TRUE(d.editor.QueryUnload());
  EXPECT_TRUE(d.editor.Modified);
  d.box.answer({vek::kIdNo});
  EXPECT_FALSE(d.editor.QueryUnload());
  EXPECT_FALSE(d.editor.Modified);
}

/// A window that records the return to its caller.
struct CallerView : HeadlessView {
  std::vector<std::pair<uint32_t, Text>> returns;
  bool returnToCaller(uint32_t handle, const Text& text) override {
    returns.emplace_back(handle, text);
    return true;
  }
};

TEST(EditorDocument, ShutdownReturnsTheTextToTheCallersWindow) {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  CallerView view;
  TestTool tool;
  Editor editor{tool, view};
  // The tool has no objects here, so the returned Serial1 can only come from RO on the command
  // line. W gives the window handle as decimal text.
  GenSub1::ReadCommandLine(u"/W=\"4711\" /RO=\"Serial1\"");
  editor.FormLoad();
  editor.Modified = true;
  EXPECT_FALSE(editor.Shutdown());
  EXPECT_TRUE(box.sawText("QueryUnload"));
  EXPECT_TRUE(view.returns.empty());
  editor.Modified = false;
  tool.notified.clear();
  EXPECT_TRUE(editor.Shutdown());
  EXPECT_EQ(tool.codes(), (std::vector<int16_t>{kNotifyClosing}));
  ASSERT_EQ(view.returns.size(), 1u);
  EXPECT_EQ(view.returns[0], (std::pair<uint32_t, Text>{4711, u"Serial1"}));
}

TEST(EditorDocument, TheCallersWindowIsFoundAfterTheStartReadTheLastEntry) {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  CallerView view;
  TestTool tool;
  Editor editor{tool, view};
  // The start looks up SwitchToApp, the last entry, before the shut-down looks up W.
  GenSub1::ReadCommandLine(u"ReadOnly=No /W=\"4711\" /SwitchToApp=No");
  editor.FormLoad();
  // StartUp leaves the last lookup at the end of the command line. W stands in front of that
  // entry, so a search that merely went on from there would miss it.
  editor.StartUp();
  EXPECT_TRUE(editor.Shutdown());
  ASSERT_EQ(view.returns.size(), 1u);
  EXPECT_EQ(view.returns[0].first, 4711u);
}

// For an unmodified document releasing the lock is enough, so Released is the single notification.
// Dropping changes needs the file opened again, since the objects in memory no longer match it.
TEST(EditorDocument, ReadOnlySwitchReleasesOrReopens) {
  Document d;
  ASSERT_TRUE(d.editor.OpenFile(u"/p/VEKcom.Ini", false));
  d.tool.notified.clear();
  d.editor.ToggleReadOnly();  // unmodified: read-only on, the lock released
  EXPECT_TRUE(d.editor.ReadOnly);
  EXPECT_EQ(d.tool.codes(), (std::vector<int16_t>{kNotifyReleased}));
  d.editor.ToggleReadOnly();  // opened again writable
  EXPECT_FALSE(d.editor.ReadOnly);
  d.editor.Modified = true;
  d.box.answer({vek::kIdNo});
  d.editor.ToggleReadOnly();  // changes dropped: opened again read-only
  EXPECT_TRUE(d.editor.ReadOnly);
  EXPECT_FALSE(d.editor.Modified);
}

// The quotes keep the leading blank of " 12000" inside the value. The stream is a temporary,
// closed at the end of the statement, so the file is complete before the editor reads it.
void putSizes(const std::u16string& file, const char* height, const char* width) {
  std::ofstream(n(file), std::ios::binary)
      << "[Communication Channels]\r\nWindowHeight = \"" << height << "\"\r\nWindowWidth = \"" << width << "\"\r\n";
}

// From 9000 x 6000, a saved value counts only if it is larger: width 12000 applies, height 3810
// does not. The two are judged apart, so a bad or empty one does not spoil the other.
TEST(EditorDocument, SavedWindowSizeAppliesOnlyAboveTheCurrentSize) {
  struct Case {
    const char* height;
    const char* width;
    int32_t expectedHeight, expectedWidth;
  };
  const Case cases[] = {
      {" 3810", " 12000", 6000, 12000},  // below the design height: not applied
      {"tall", " 9500", 6000, 9500},     // no number: missing, the design size
      {" 7200", "", 7200, 9000},
  };
  for (const Case& c : cases) {
    Document d;
    d.editor.DesignHeight = 6000;
    d.editor.DesignWidth = 9000;
    putSizes(d.editor.PrivateSettingsFile, c.height, c.width);
    d.editor.Restoring = true;
    d.editor.RestoreWindowLayout();
    EXPECT_EQ(d.view.windowRect().height, c.expectedHeight) << c.height;
    EXPECT_EQ(d.view.windowRect().width, c.expectedWidth) << c.width;
    EXPECT_FALSE(d.editor.Restoring);
  }
}

TEST(EditorDocument, ResizeWritesTheSizeWithALeadingBlankAndLaysOutTheControls) {
  Document d;
  // RestoreWindowLayout, which clears this flag, is not run here, so the test clears it before the
  // resize.
  d.editor.Restoring = false;
  d.editor.DesignHeight = 6000;
  d.editor.DesignWidth = 9000;
  d.editor.GridBottomMargin = 120;
  // Height 5000 lies below the design height, and 6000 is what gets saved; width 10500 lies above
  // the design width and is saved as it is.
  d.view.setWindowSize(10500, 5000);
  Editor::Layout layout;
  layout.innerWidth = 10400;
  layout.innerHeight = 7000;
  layout.listTop = 300;
  layout.listWidth = 4000;
  layout.gridTop = 4000;
  d.editor.FormResize(layout);
  const std::string text = fileText(n(d.editor.PrivateSettingsFile));
  EXPECT_NE(text.find("WindowHeight= 6000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WindowWidth= 10500\r\n"), std::string::npos) << text;
  EXPECT_EQ(layout.listHeight, 7000 - 300 - 45);
  EXPECT_EQ(layout.listWidth, 4000);  // no pane: the list keeps its width
  EXPECT_EQ(layout.gridHeight, 7000 - 4000 - 120);
  EXPECT_EQ(layout.paneHeight, 0);

  layout.hasPane = true;
  layout.paneTop = 200;
  layout.paneWidth = 5000;
  d.editor.FormResize(layout);
  // The pane keeps its width and ends 45 from the right edge, which puts it at 5355. The list now
  // ends 60 before the pane and is 5295 wide.
  EXPECT_EQ(layout.paneHeight, 7000 - 200 - 45);
  EXPECT_EQ(layout.paneLeft, 10400 - 5000 - 45);
  EXPECT_EQ(layout.listWidth, 10400 - 5000 - 45 - 60);

  // Too small for the formulas: the list would get 100 - 300 - 45 = -245, and the grid height and
  // the pane's left edge would turn negative too. Lower limits take over, 100 for the heights and
  // 800 for the pane.
  layout.innerHeight = 100;
  layout.innerWidth = 1000;
  d.editor.FormResize(layout);
  EXPECT_EQ(layout.listHeight, 100);
  EXPECT_EQ(layout.paneLeft, 800);
  EXPECT_EQ(layout.gridHeight, 100);
}

// A started tool gets this editor's window in W, 0 for the headless view, not the 12 this editor
// was started with. For a new instance D and W are taken out, the rest keeps its order and a bare
// D is added, so it neither reopens the document nor answers to the old caller.
TEST(EditorDocument, StartedToolsGetTheWindowAndNewInstancesNoDocument) {
  Document d("/D=\"C:\\x.ini\" /W=12 /ReadOnly=Yes file /L");
  EXPECT_EQ(d.editor.ToolCommandArguments(u"/D=a"), u"/D=a /W=\"0\"");
  EXPECT_EQ(n(d.editor.NewInstanceArguments()), " /ReadOnly=Yes file /L /D");
}

TEST(EditorDocument, StartUpReadOnlyFromTheCommandLine) {
  Document d("/D=\"/plants/VEKcom.Ini\" /readonly=Yes /SwitchToApp=No");
  d.box.clear();
  d.editor.StartUp();
  EXPECT_TRUE(d.box.shown().empty());
  EXPECT_EQ(d.editor.DocumentPath, u"/plants/VEKcom.Ini");
  EXPECT_TRUE(d.editor.ReadOnly);
  EXPECT_EQ(d.caption(), "(Communication Channels)");
  EXPECT_EQ(d.editor.DesignHeight, 6000);
}

// OPEN in place of a path asks for the open form. The document is closed first, so a cancelled
// choice leaves a defined state behind.
TEST(EditorDocument, StartUpWithDOpenClosesAndRunsOpen) {
  Document d("/D=OPEN");
  d.box.clear();
  d.editor.StartUp();
  // The text after the check is evaluated only when the check fails, so a box exists then and
  // index 0 is valid.
  EXPECT_TRUE(d.box.shown().empty()) << d.box.shown()[0].text;
  EXPECT_EQ(d.editor.DocumentPath, u"...");
  EXPECT_EQ(d.view.openForms, 1);
  EXPECT_EQ(d.view.openFormsAfterShow, 1);  // the window shows first
  EXPECT_EQ(d.caption(), "Communication Channels - (No document)");
}

// The pattern serves as the first file name, and DomainKind completes the title. The accepted name
// is trimmed before it becomes the path, and the third field of the answer makes the document
// read-only.
TEST(EditorDocument, OpenDialogOfAFileTool) {
  Document d("/SwitchToApp=No");
  d.editor.DocumentKind = u"FILE";
  d.editor.DomainKind = u"Channels";
  d.editor.FilePattern = u"*.rtc";
  d.editor.ShowOpenDialog();  // cancelled: a beep
  EXPECT_EQ(d.view.beeps, 1);
  ASSERT_EQ(d.view.dialogs.size(), 1u);
  EXPECT_FALSE(d.view.dialogs[0].save);
  EXPECT_EQ(d.view.dialogs[0].fileName, u"*.rtc");
  EXPECT_EQ(d.view.dialogs[0].title, u"Open Channels");
  d.view.dialogAnswers.push_back({true, u" /p/b.rtc ", true});
  d.editor.ShowOpenDialog();
  EXPECT_EQ(d.editor.DocumentPath, u"/p/b.rtc");
  EXPECT_TRUE(d.editor.ReadOnly);
}

TEST(EditorDocument, OpenProjectNeedsAModulesDirectory) {
  const std::string plain = testFolder("plain-folder");
  const std::string project = testFolder("project-folder");
  std::ofstream(project + "/Modules.Dir") << "[Modules]\r\n";
  Document d("/SwitchToApp=No");
  d.box.clear();
  EXPECT_FALSE(d.editor.OpenProjectFolder(u(plain), false));
  EXPECT_EQ(d.box.shown().at(0).text, plain + " is not a proper project folder.");
  EXPECT_TRUE(d.editor.OpenProjectFolder(u(project), true));
  EXPECT_EQ(n(d.editor.DocumentPath), project);
  EXPECT_TRUE(d.editor.ReadOnly);
  EXPECT_EQ(n(GenSub1::GetMorvaneSetting(u"CurrentProject", {})), project);
}

// ReadShowFeatures reads the setting anew on each call, so one document serves the whole table.
// Case is ignored, and an empty setting gives kStandardAndUsed.
TEST(EditorDocument, FeatureLevelFromTheSettings) {
  struct Case {
    const char* value;
    int16_t level;
  };
  const Case cases[] = {{"STANDARD", kStandard}, {"all", kAll}, {"Used", kStandardAndUsed}, {"", kStandardAndUsed}};
  Document d;
  for (const Case& c : cases) {
    GenSub1::SetMorvaneSetting(u"ShowFeatures", u(c.value));
    EXPECT_EQ(d.editor.ReadShowFeatures(), c.level) << c.value;
  }
}

TEST(EditorDocument, OptionFlagsDefaultsAndSettings) {
  Document d;
  d.editor.RestoreWindowLayout();
  EXPECT_EQ(d.editor.OptionFlags, (std::array<int16_t, 6>{kFalse, kTrue, kTrue, kFalse, kFalse, kFalse}));
  GenSub1::SetMorvaneSetting(u"OptionPromptAdd", u"no");
  GenSub1::SetMorvaneSetting(u"OptionMinimizeOnUse", u"YES");
  d.editor.RestoreWindowLayout();
  EXPECT_EQ(d.editor.OptionFlags[kOptionPromptAdd], kFalse);
  EXPECT_EQ(d.editor.OptionFlags[kOptionMinimizeOnUse], kTrue);
}

// The random factor scales the free space, screen size less window size: 0.5 gives left (15360 -
// 9000) / 2 = 3180 and top 2760. A factor between 0 and 1 therefore keeps the window on the
// screen.
TEST(EditorDocument, StartUpPlacesTheWindowAtRandomOnTheScreen) {
  Document d;
  d.view.screen = {0, 0, 15360, 11520};
  d.editor.PlaceWindowAtRandom([] { return 0.5; });
  EXPECT_EQ(d.view.windowRect().left, (15360 - 9000) / 2);
  EXPECT_EQ(d.view.windowRect().top, (11520 - 6000) / 2);
  d.editor.PlaceWindowAtRandom([] { return 0.0; });
  EXPECT_EQ(d.view.windowRect().left, 0);
  // The clock's generator keeps the window inside the screen.
  for (int i = 0; i < 20; ++i) {
    d.editor.PlaceWindowAtRandom();
    const FormRect r = d.view.windowRect();
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.left + r.width, 15360);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.top + r.height, 11520);
  }
  // Without a known screen the window stays where it is.
  d.view.screen = {};
  // The draws above moved the window, so it is put back first. On the screen used before, the
  // factor 0.9 would give left 5724.
  d.view.setWindow({3000, 1500, 9000, 6000});
  d.editor.PlaceWindowAtRandom([] { return 0.9; });
  EXPECT_EQ(d.view.windowRect().left, 3000);
}

// FormResize returns false for a minimised window and leaves both the layout and the settings file
// alone, so the size of an icon is not saved as the window size.
TEST(EditorDocument, AMinimisedWindowOnlyHidesTheHelpServer) {
  Document d;
  d.editor.DesignWidth = 9000;
  d.editor.DesignHeight = 6000;
  d.editor.Restoring = false;
  int hidden = 0;
  d.editor.CreateHelpServer = [](Text&) { return true; };
  d.editor.HideHelpServer = [&hidden] { ++hidden; };
  d.view.iconic = true;
  Editor::Layout layout{9000, 6000, 100, 0, 0, false, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(d.editor.FormResize(layout));
  EXPECT_EQ(hidden, 0);  // no server yet: nothing to hide
  ASSERT_TRUE(d.editor.CreateHelpObject());
  EXPECT_FALSE(d.editor.FormResize(layout));
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(layout.listHeight, 0);
  EXPECT_FALSE(std::filesystem::exists(n(d.editor.PrivateSettingsFile)));
  d.view.iconic = false;
  EXPECT_TRUE(d.editor.FormResize(layout));
  EXPECT_EQ(hidden, 1);
  EXPECT_NE(fileText(n(d.editor.PrivateSettingsFile)).find("WindowHeight= 6000\r\n"), std::string::npos);
}

// FormLoad makes the editor's message client the current one; Shutdown takes it out again and
// drops the command line held by GenSub1. Both are kept outside the editor object.
TEST(EditorDocument, TheMessageClientLivesFromModuleStartToShutdown) {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  TestTool tool;
  tool.name = view.nameBox();
  Editor editor{tool, view};
  GenSub1::ReadCommandLine(u"/SwitchToApp=No");
  editor.ApplicationTitle = u"Communication Channels";
  editor.FormLoad();
  ASSERT_NE(editor.MessageClient, 0u);
  EXPECT_EQ(VEKmsgGetCurrentClient(), editor.MessageClient);
  uint32_t attributes = 0;
  VEKmsgGetClientAttrs(&attributes);
  // Both bits must be set; a comparison with zero would pass with one of them.
  EXPECT_EQ(attributes & 0x60000000u, 0x60000000u);
  const uint32_t client = editor.MessageClient;
  EXPECT_TRUE(editor.Shutdown());
  EXPECT_EQ(editor.MessageClient, 0u);
  EXPECT_NE(VEKmsgGetCurrentClient(), client);
  EXPECT_EQ(GenSub1::state().commandLine, nullptr);
}

// The document names its definition file, whose Config entry names the tool it belongs to. Folder
// and .exe do not count, so C:\Tools\ChannelTool.exe matches /opt/vek/System/ChannelTool. Another
// tool's document is refused, but the build under Develop opens it, and an empty Config ties the
// document to no tool.
TEST(EditorDocument, ATarnOfAnotherToolIsRefused) {
  struct Case {
    const char* config;
    const char* program;
    bool opens;
  };
  const Case cases[] = {
      {"C:\\Tools\\TarnEdit.exe", "/opt/vek/System/ChannelTool", false},
      {"C:\\Tools\\ChannelTool.exe", "/opt/vek/System/ChannelTool", true},    // this program's own
      {"C:\\Tools\\TarnEdit.exe", "/home/me/Develop/bin/ChannelTool", true},  // a developer's build
      {"", "/opt/vek/System/ChannelTool", true},
  };
  for (const Case& c : cases) {
    Document d;
    const std::string folder = testFolder("tarn");
    const std::string definition = folder + "/T200.def";
    std::ofstream(definition, std::ios::binary)
        << "[TARN Definition]\r\nConfig = \"" << c.config << "\"\r\nModel = \"T200\"\r\n";
    const std::string document = folder + "/plant.tarn";
    std::ofstream(document, std::ios::binary)
        << "[TARN Configuration]\r\nDefinitionFile = \"" << definition << "\"\r\n";
    d.editor.DocumentKind = u"FILE";
    d.editor.DomainKind = u"TARN";
    d.editor.ProgramFile = u(c.program);
    // A closed document gives the refused open a known state to leave in place: the path "..." and
    // the caption kept below.
    d.editor.CloseConfiguration();
    const Text before = d.view.caption();
    d.tool.notified.clear();
    d.box.clear();
    EXPECT_EQ(d.editor.OpenFile(u(document), false), c.opens) << c.config << " " << c.program;
    if (c.opens) {
      EXPECT_EQ(n(d.editor.DocumentPath), document);
      continue;
    }
    ASSERT_EQ(d.box.shown().size(), 1u);
    EXPECT_EQ(d.box.shown()[0].text, "Can not open " + document +
                                         ".\r\n\r\n It is a T200 TARN. It can not be opened with Communication "
                                         "Channels.");
    EXPECT_EQ(d.editor.DocumentPath, u"...");  // the previous state stays
    EXPECT_EQ(d.view.caption(), before);
    EXPECT_TRUE(d.tool.notified.empty());
    // Redraw and the busy state must be back to normal after a refusal too, not just after a
    // successful open.
    EXPECT_TRUE(d.view.redrawOn);
    EXPECT_FALSE(d.view.busy());
  }
}

}  // namespace
