// The configuration printout through a printer that records its lines.
#include <gtest/gtest.h>

#include <string>

#include "haldamodel/print_cfg.h"
#include "job_fakes.h"
#include "model_fakes.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/printing.h"
#include "vekglib/message_box.h"

namespace {

using namespace vek::halda;
using halda_test::ModelTest;
using vek::toolcommon::RecordingPrinter;

// Checks what PrintCfgMgr prints, asks and reports, with a RecordingPrinter in place of a real
// one. The fixture connects the manager to the printer and installs a recording view and
// controller for the progress messages. Each test fills the tree under GetRootGroup(), scripts the
// answer to the question, calls PrintCfg and compares the texts that lines() and body() collect.
// Texts are narrowed unit by unit from UTF-16, which suits the ASCII used here.
std::string n(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class PrintCfgTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Type 0 is the one that prints; the test for type 1 calls Init again.
    mgr.Init(0);
    mgr.Printer = &printer;
    mgr.DocumentName = "Office.rtc (C:\\Plants)";
  }
  /// Every printed line's text, the empty ones left out.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Pages count from 1, the lines on a page from 0.
    for (int page = 1; page <= printer.pages; ++page)
      for (int line = 0; line < printer.linesOn(page); ++line)
        if (const std::string t = n(printer.lineText(page, line)); !t.empty()) out.push_back(t);
    return out;
  }
  /// The printed lines between the header block and the closing line.
  std::vector<std::string> body() const {
    std::vector<std::string> all = lines();
    // Cuts four header lines and one closing line, so at least five lines must have been printed;
    // with exactly five the body is empty.
    return std::vector<std::string>(all.begin() + 4, all.end() - 1);
  }

  RecordingPrinter printer{12000, 16000, 100, 200};
  PrintCfgMgr mgr;
  halda_test::RecordingView view;
  halda_test::ScriptedController controller;
  // Declared last, so that it is built from a finished view and controller and destroyed before
  // them.
  halda_test::JobServicesInstalled installed{view, controller};
};

TEST_F(PrintCfgTest, AnOutlineOfCategoriesGroupsAndSettings) {
  vek::testkit::ScriptedMessageBox box(vek::kIdYes);
  auto category = mgr.GetRootGroup()->AddGroup("Controller");
  auto group = category->AddGroup("Setpoints");
  group->AddItem("Comfort", "21.5 C");
  // An item without a name prints its value alone, with no colon before it.
  group->AddItem("", "A note of its own");
  category->AddGroup("Empty group");
  mgr.GetRootGroup()->AddGroup("Unnamed")->Label.clear();
  mgr.GetRootGroup()->AddItem("Top", "1");
  EXPECT_TRUE(mgr.PrintCfg());

  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].text, "text 810");
  EXPECT_EQ(printer.fontName, u"Arial");
  EXPECT_EQ(printer.fontSize, 9);
  const std::vector<std::string> all = lines();
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all[0], "text 802");
  EXPECT_EQ(all[1], "text 278:Halda tool");
  EXPECT_EQ(all[2], "text 279:Office.rtc (C:\\Plants)");
  // Only the nine characters of the prefix are compared; the rest of the line is left open.
  EXPECT_EQ(all[3].substr(0, 9), "text 811:");
  EXPECT_EQ(all.back(), "text 813");
  // Comfort lies two levels below its category and gets 2 * 4 = 8 blanks; Top hangs on the root
  // and gets none. The two groups without children leave no line.
  EXPECT_EQ(body(), (std::vector<std::string>{"Controller", "    Setpoints", "        Comfort: 21.5 C",
                                              "        A note of its own", "Top: 1"}));
  // Every line starts at the margin; the indent is in the text.
  for (const RecordingPrinter::Text& t : printer.texts) {
    // Goes through the body lines only, so the header and closing lines are not held to this x.
    for (const std::string& line : body()) {
      if (n(t.text) == line) {
        EXPECT_EQ(t.x, 900) << line;
      }
    }
  }
  // Headings are bold, settings not.
  for (const RecordingPrinter::Text& t : printer.texts) {
    if (n(t.text).find("Controller") != std::string::npos) {
      EXPECT_TRUE(t.bold);
    }
    if (n(t.text).find("Comfort") != std::string::npos) {
      EXPECT_FALSE(t.bold);
    }
  }
  EXPECT_TRUE(printer.ended);
  // The 8 equals all nodes of the tree: the root, four groups and three items. The steps below are
  // fewer, because the two empty groups take none.
  EXPECT_TRUE(view.saw("progress text 812 8"));
  EXPECT_EQ(view.steps, 6);  // the root, two headings, three items; not the empty groups
  EXPECT_EQ(view.log.front(), "busy");
  EXPECT_EQ(view.log.back(), "idle");
}

TEST_F(PrintCfgTest, NoToTheQuestionLeavesThePrinterUntouched) {
  vek::testkit::ScriptedMessageBox box(vek::kIdNo);
  mgr.GetRootGroup()->AddItem("Top", "1");
  EXPECT_FALSE(mgr.PrintCfg());
  EXPECT_EQ(box.shown().size(), 1u);
  EXPECT_TRUE(printer.texts.empty());
  // Not even the font is set before the question is answered.
  EXPECT_TRUE(printer.fontName.empty());
  EXPECT_FALSE(printer.ended);
}

TEST_F(PrintCfgTest, TypeOnePrintsNothingAndAsksNothing) {
  // The box would answer yes, so the refusal below comes from the type and not from the user.
  vek::testkit::ScriptedMessageBox box(vek::kIdYes);
  mgr.Init(1);
  mgr.GetRootGroup()->AddItem("Top", "1");
  EXPECT_FALSE(mgr.PrintCfg());
  EXPECT_TRUE(box.shown().empty());
  EXPECT_TRUE(printer.texts.empty());
}

TEST_F(PrintCfgTest, ATreeOfEmptyGroupsPrintsTheHeaderAndTheClosingLine) {
  vek::testkit::ScriptedMessageBox box(vek::kIdYes);
  mgr.GetRootGroup()->AddGroup("Alarms");
  mgr.GetRootGroup()->AddGroup("Holidays");
  EXPECT_TRUE(mgr.PrintCfg());
  // Four header lines and the closing line, with no body between them.
  EXPECT_EQ(lines().size(), 5u);
  // The count includes the root itself: 1 + 2 groups.
  EXPECT_EQ(mgr.GetRootGroup()->GetCount(), 3);
  // A group whose only child is an empty group still has its heading.
  mgr.GetRootGroup()->AddGroup("Time groups")->AddGroup("None");
  // Drops the texts of the first printout, so that body() sees the second one alone.
  printer.texts.clear();
  EXPECT_TRUE(mgr.PrintCfg());
  EXPECT_EQ(body(), std::vector<std::string>{"Time groups"});
}

TEST_F(PrintCfgTest, AFailingPrinterPrintsTheRestAndShowsItsFirstErrorOnce) {
  vek::testkit::ScriptedMessageBox box(vek::kIdYes);
  auto group = mgr.GetRootGroup()->AddGroup("Controller");
  for (int i = 0; i < 5; ++i) group->AddItem("Item " + std::to_string(i), "v");
  // The printer starts to fail partway through the tree, with items still to come.
  printer.failAfter = 8;
  EXPECT_FALSE(mgr.PrintCfg());
  // One message, although printing goes on after the first failure.
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"The printer is out of paper."}));
  EXPECT_TRUE(printer.ended);
  EXPECT_TRUE(view.saw("progress end"));
  // The root, one heading and five items: the walk reaches the end of the tree in spite of the
  // error.
  EXPECT_EQ(view.steps, 7);
}

// Level 2 gives 8 blanks; a negative level such as -1 gives an empty text, like level 0.
TEST(PrintCfgIndent, FourBlanksALevel) {
  EXPECT_EQ(PrintCfgMgr::Indent(-1), "");
  EXPECT_EQ(PrintCfgMgr::Indent(0), "");
  EXPECT_EQ(PrintCfgMgr::Indent(2), "        ");
}

}  // namespace
