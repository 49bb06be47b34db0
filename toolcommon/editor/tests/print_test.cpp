// The editor's Print, Help, About and Revisions commands without widgets, on a recording printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "toolcommon/editor.h"
#include "toolcommon/editor_test_tool.h"
#include "toolcommon/gensub1.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;

namespace {

// Expected texts are written as narrow strings, while the editor works in UTF-16, so these two
// helpers convert at the border in either direction.
std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

/// A view whose status line runs a step of the test at each progress step.
struct StepView : HeadlessView {
  // Empty texts are not kept, so clearing the status line does not shift the indexes that tests
  // use on this list.
  std::vector<std::string> statuses;
  std::function<void()> onProgress;
  void setStatusText(const Text& text) override {
    if (!text.empty()) statuses.push_back(n(text));
    HeadlessView::setStatusText(text);
  }
  void processEvents() override {
    // The callback runs inside the editor's own print call, so a test can act while printing is
    // under way. Without a callback this does nothing.
    if (onProgress) onProgress();
  }
};

// A loaded editor with an open document and a recording printer. The order of the members matters:
// the editor is constructed from the tool and the view, so both must be declared before it, and
// they are destroyed after it.
struct Print {
  vek::testkit::ScriptedMessageBox box{vek::kIdYes};
  StepView view;
  TestTool tool;
  Editor editor{tool, view};
  RecordingPrinter printer{12000, 16000, 100, 240};

  explicit Print(int objects = 2) {
    editor.FormLoad();
    // Only the first object gets a description; the others have an empty one, which lets a test
    // tell printed fields from skipped ones.
    for (int i = 1; i <= objects; ++i)
      tool.document.push_back({u"Serial" + u(std::to_string(i)), u"*WinPort", i == 1 ? u"First" : u""});
    tool.ToolOpen(u"x", false);
    editor.PrintTarget = &printer;
    editor.PrinterDescription = [] { return Text(u"Office on lp0"); };
    // Drops whatever loading and opening have shown, so tests count only their own messages.
    box.clear();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Pages count from 1, the lines on a page from 0.
    for (int p = 1; p <= printer.pages; ++p)
      for (int l = 0; l < printer.linesOn(p); ++l) out.push_back(n(printer.lineText(p, l)));
    return out;
  }
  // The search is case-sensitive and works line by line: a text that is split over two printed
  // lines is not found.
  bool printed(const std::string& fragment) const {
    for (const std::string& l : lines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
};

TEST(EditorPrint, HeadingToolAndClosingLine) {
  Print p;
  p.editor.PrintConfiguration();
  ASSERT_EQ(p.box.shown().size(), 1u);
  // The question takes 48 characters, the line breaks 4 and "Printer:" 8, which makes 60, so the
  // comparison ends just before the tab and the printer's name.
  EXPECT_EQ(
      p.box.shown()[0].text.substr(0, 60),
      std::string("Do you wish to print the current configuration ?\r\n\r\nPrinter:\tOffice on lp0").substr(0, 60));
  EXPECT_TRUE(p.printed("Configuration of Communcations Channels"));
  EXPECT_TRUE(p.printed("Tool:"));
  EXPECT_TRUE(p.printed("Communication Channels"));
  EXPECT_TRUE(p.printed("Serial2"));
  EXPECT_TRUE(p.printed("**** End of printing ****"));
  int descriptions = 0;  // printed for Serial1 only: Serial2's is empty
  // Each line adds 0 or 1, however often the word occurs in it.
  for (const std::string& l : p.lines()) descriptions += l.find("Description") != std::string::npos;
  EXPECT_EQ(descriptions, 1);
  EXPECT_TRUE(p.printed("First"));
  EXPECT_TRUE(p.printer.ended);
  ASSERT_GE(p.view.statuses.size(), 2u);
  EXPECT_EQ(p.view.statuses[0], "Printing.");
  EXPECT_EQ(p.view.statuses[1], "Printing: 0% done.");
  EXPECT_FALSE(p.editor.Printing);
  EXPECT_EQ(p.view.printCaption, u"&Print...");
}

TEST(EditorPrint, WithoutAPrinterTheQuestionSaysNul) {
  Print p;
  p.editor.PrinterDescription = [] { return Text(); };
  // Replaces the fixture's usual Yes; after No, nothing may reach the printer.
  p.box.answer({vek::kIdNo});
  p.editor.PrintConfiguration();
  ASSERT_EQ(p.box.shown().size(), 1u);
  EXPECT_NE(p.box.shown()[0].text.find("Printer:\t(nul)"), std::string::npos);
  EXPECT_TRUE(p.printer.texts.empty());
}

TEST(EditorPrint, StopPrintingDuringALongPrint) {
  Print p(30);
  int steps = 0;
  p.view.onProgress = [&] {
    // Testing for equality makes the stop request happen once, even if further progress steps
    // follow.
    if (++steps == 3) {
      EXPECT_EQ(p.view.printCaption, u"&Stop Printing");
      // This call is nested in the outer print: it asks for the stop and returns, and the menu
      // stays disabled until the outer call has ended.
      p.editor.PrintConfiguration();  // the menu item chosen again
      EXPECT_FALSE(p.view.printMenu);
    }
  };
  p.editor.PrintConfiguration();
  EXPECT_TRUE(p.printed("**** Printing aborted by user ****"));
  // The last object's absence shows that the print really was cut short, not just marked as
  // aborted at its end.
  EXPECT_FALSE(p.printed("Serial30"));
  EXPECT_TRUE(p.view.printMenu);
  EXPECT_EQ(p.view.printCaption, u"&Print...");
}

TEST(EditorPrint, FieldsOfTheDefaultRowAndEmptyOnesAreLeftOut) {
  Print p;
  p.editor.ToolPrintsObjects = kFalse;
  p.editor.ColumnTitles[1] = u"Name";
  p.editor.ColumnTitles[4] = u"-";  // never printed
  p.editor.AdvancedColumns[3] = kTrue;
  // Row 0 holds the defaults, the objects start at row 1. Object 1's "com1" equals the default
  // "Com1" when case is ignored and is left out, while object 2's "Com2" differs and is printed.
  p.editor.Objects[0][5] = u"Com1";
  p.editor.Objects[1][5] = u"com1";  // the default, case ignored
  p.editor.Objects[2][5] = u"Com2";
  p.editor.PrintConfiguration();
  EXPECT_TRUE(p.printed("(Type)"));
  EXPECT_TRUE(p.printed("Com2"));
  EXPECT_FALSE(p.printed("com1"));
  EXPECT_FALSE(p.printed("First"));
  EXPECT_FALSE(p.printed("Attribute2"));

  // A fresh fixture, because the first one's printer still holds its lines and its editor the
  // changed columns. With the option set, the field missing above is printed.
  Print all;
  all.editor.ToolPrintsObjects = kFalse;
  all.editor.OptionFlags[kOptionPrintDefault] = kTrue;
  all.editor.PrintConfiguration();
  EXPECT_TRUE(all.printed("Attribute2"));
}

TEST(EditorHelp, HelpFileContextAndServer) {
  Print p;
  std::vector<std::pair<std::string, int32_t>> opened;
  p.editor.HelpLauncher = [&](const Text& file, int32_t topic) {
    opened.emplace_back(n(file), topic);
    return true;
  };
  p.editor.ShowHelp();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].second, 145);
  EXPECT_NE(opened[0].first.find("Projects.chm"), std::string::npos);
  EXPECT_EQ(opened[0].first.find("Prod:"), std::string::npos);  // translated

  // With context 0 the help server is used, and the error text it fills in ends up in the message.
  p.editor.HelpContext = 0;
  p.editor.CreateHelpServer = [](Text& error) {
    error = u"Class not registered";
    return false;
  };
  p.editor.ShowHelp();
  EXPECT_EQ(p.box.shown().back().text,
            "Can not create the VEKhelp.CVEKhelp object to show Projects.chm: Class not registered");

  p.editor.CreateHelpServer = nullptr;  // the component layer: no such class registered
  p.editor.ShowHelp();
  EXPECT_EQ(p.box.shown().back().text,
            "Can not create the VEKhelp.CVEKhelp object to show Projects.chm: Class not registered");

  p.editor.HelpFile.clear();
  p.editor.ShowHelp();
  EXPECT_EQ(p.box.shown().back().text, n(p.editor.GetText(45)));
}

TEST(EditorRevisions, LibraryIdentityOrItsError) {
  Print p;
  p.editor.ProgramDescription = u"Communication Channels";
  // 0 means that the library call failed; the second callback returns -1 for success.
  p.editor.LibraryIdCall = [](char*, VEKlibVersionRecord*) { return int32_t(0); };
  const std::string failed = n(p.editor.RevisionsText());
  EXPECT_NE(failed.find("Communication Channels, Revision: "), std::string::npos) << failed;
  EXPECT_NE(failed.find("\r\nError in VEKgLib.Dll.\r\n\r\nVEKcui, Revision 1.5-1-01, 2008-06-24"), std::string::npos)
      << failed;

  p.editor.LibraryIdCall = [](char* text, VEKlibVersionRecord* record) {
    std::strcpy(text, "MORVANE General Library");
    record->major = 4;
    record->minor = 2;
    record->revision = 1;
    record->build = 7;
    return int32_t(-1);
  };
  const std::string good = n(p.editor.RevisionsText());
  // The build number is padded to two digits: 4, 2, 1 and 7 become "4.2-1-07".
  EXPECT_NE(good.find("VEKgLib, Revision 4.2-1-07\r\nVEKcui, Revision"), std::string::npos) << good;
  EXPECT_EQ(p.tool.codes().back(), kNotifyRevisions);
}

TEST(EditorAbout, TitleAndVersionLine) {
  Print p;
  // The version comes from GenSub1's state, not from the fixture, so the test sets it itself.
  GenSub1::state().major = 3;
  GenSub1::state().minor = 47;
  p.editor.ShowAbout(0);
  ASSERT_EQ(p.view.abouts.size(), 1u);
  EXPECT_EQ(p.view.abouts[0].title, u"Communication Channels " + p.editor.GetText(70));
  // The title has 22 characters and ", Version: " 11, which leaves 3 of the 36 for the number: 3
  // and 47 start as "3.4".
  EXPECT_EQ(n(p.view.abouts[0].text).substr(0, 36), "Communication Channels, Version: 3.4");
  p.editor.AboutFlags = 8;
  p.editor.ShowAbout(0);
  EXPECT_TRUE(p.view.abouts[1].noIcon);
  EXPECT_EQ(p.view.abouts[1].flags, 8u);
}

// "4.10-2-11" is cut to "4.1", the shorter "5" stays whole, and a missing entry gives "?".
TEST(EditorAbout, AProductVersionShowsItsFirstThreeCharacters) {
  struct Case {
    const char* version;
    const char* line;
  };
  const Case cases[] = {
      {"4.10-2-11", "VEKtools, Version 4.1"}, {"5", "VEKtools, Version 5"}, {nullptr, "VEKtools, Version ?"}};
  for (const Case& c : cases) {
    Print p;
    const char* root = std::getenv("VEK_TEST_ROOT");
    const std::string file = std::string(root ? root : "/tmp") + "/Products.dir";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // editor reads it. Opening it also empties it, so no entry of the previous case remains.
    std::ofstream(file, std::ios::binary) << "[Products]\r\n"
                                          << (c.version ? std::string("VEKtools = \"") + c.version + "\"\r\n" : "");
    p.editor.ProductsFile = u(file);
    p.editor.ProductKey = u"VEKtools";
    p.editor.ShowAbout(0);
    ASSERT_EQ(p.view.abouts.size(), 1u);
    const std::string text = n(p.view.abouts[0].text);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.line) << text;
  }
}

}  // namespace
