// The editor's clipboard transfer without widgets: the section text, copy, cut, paste, paste
// special, duplicate, the text-field branch, and "CopyFile" sections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "toolcommon/editor.h"
#include "toolcommon/editor_test_tool.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon::editor;

namespace {

// Runs the editor's clipboard commands against a HeadlessView whose clipboard is a plain string.
// Most tests build a Clip, which opens a document of named channels, then mark entries with
// select() or put section text into the clipboard, run a command, and compare the clipboard, the
// object names and the recorded message boxes. A paste goes through the text by section: the
// tool's own sections become objects, CopyFile sections copy files once the user agrees, and a
// foreign section is put to the tool. The two short helpers convert between ANSI and UTF-16 text.
std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

/// The test tool over a headless window with channels of those names on Com2, the list focused.
struct Clip {
  // The editor is built from tool and view, so it must be declared after both; the box comes first
  // so that it is there for all of them.
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  TestTool tool;
  Editor editor{tool, view};

  explicit Clip(std::initializer_list<const char*> names = {}) {
    view.setWindow({3000, 1500, 9000, 6000});
    tool.name = view.nameBox();
    editor.FormLoad();
    // The document is filled before ToolOpen(), which turns its entries into the editor's objects.
    for (const char* name : names) tool.document.push_back({u(name), u"*WinPort", u""});
    tool.ToolOpen(u"AllLocalUsers:\\VEKcom.Ini", false);
    // Objects are numbered from 1. Column 5 is the first attribute and appears as Attribute1 in
    // the section text.
    for (int r = 1; r <= editor.ObjectCount; ++r) editor.Objects[size_t(r)][5] = u"Com2";
    editor.ShowSelection();
    // Loading may have left messages and notifications behind; clearing them lets a test compare
    // complete lists.
    box.clear();
    tool.notified.clear();
  }
  void select(std::initializer_list<int> entries) {
    // Old marks are removed first, so an empty list selects nothing. SelectionChanged() comes
    // last, when the editor can read the finished set of marks.
    for (int i = 0; i < view.entryCount(); ++i) view.listSetMarked(i, false);
    for (int e : entries) {
      view.listSetCurrent(e);
      view.listSetMarked(e, true);
    }
    editor.SelectionChanged();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int r = 1; r <= editor.ObjectCount; ++r) out.push_back(n(editor.Objects[size_t(r)][1]));
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& b : box.shown()) out.push_back(b.text);
    return out;
  }
};

// The section expected for a Clip object named Serial1. Its empty description gets no line, and a
// blank line ends the section, so sections can simply be joined.
constexpr char kSerial1[] =
    "[Communication Device]\r\nName = \"Serial1\"\r\nType = \"*WinPort\"\r\nAttribute1 = \"Com2\"\r\n\r\n";

TEST(EditorClipboard, CopyPutsOneSectionPerObjectInListOrder) {
  Clip c({"Serial1", "Serial2"});
  c.select({1});
  c.editor.CopyCommand();
  EXPECT_EQ(n(c.view.clipboard), kSerial1);
  c.select({1, 2});
  c.editor.CopyCommand();
  std::string two = kSerial1;
  two += std::string(kSerial1).replace(std::string(kSerial1).find("Serial1"), 7, "Serial2");
  EXPECT_EQ(n(c.view.clipboard), two);
  // Each copied object gives one CopyText and one CopySection notification: one pair from the
  // first copy and two from the second make six codes.
  EXPECT_EQ(c.tool.codes(), (std::vector<int16_t>{kNotifyCopyText, kNotifyCopySection, kNotifyCopyText,
                                                  kNotifyCopySection, kNotifyCopyText, kNotifyCopySection}));
}

TEST(EditorClipboard, AFieldWithoutAColumnKeyIsNotCarried) {
  Clip c({"Serial1"});
  c.editor.Objects[1][2] = u"A title";  // field 2 has no column key
  c.select({1});
  c.editor.CopyCommand();
  EXPECT_EQ(n(c.view.clipboard), kSerial1);
}

TEST(EditorClipboard, CopyWithNothingSelectedLeavesTheClipboard) {
  Clip c({"Serial1"});
  c.view.clipboard = u"kept";
  c.select({});
  c.editor.CopyCommand();
  // The missing selection is reported before the clipboard is cleared, so the old text survives.
  EXPECT_EQ(c.view.clipboard, u"kept");
  EXPECT_EQ(c.texts(), (std::vector<std::string>{"One or more Communication Channels must be selected."}));
}

TEST(EditorClipboard, ABusyClipboardIsTriedTwentyTimes) {
  Clip c({"Serial1"});
  c.select({1});
  // Nineteen tries fail and the twentieth succeeds, the last one allowed.
  c.view.clipboardBusy = 19;
  c.editor.CopyCommand();
  EXPECT_EQ(n(c.view.clipboard), kSerial1);
  c.view.clipboard = u"old";
  // More failures than the copy has tries, so it gives up and the old text stays.
  c.view.clipboardBusy = 100;
  c.view.clipboardTries = 0;
  c.editor.CopyCommand();
  EXPECT_EQ(c.view.clipboard, u"old");
  EXPECT_EQ(c.view.clipboardTries, 40);  // the clear of the copy and of the text, 20 each
}

TEST(EditorClipboard, PasteAddsTheObjectsUnderFreeNames) {
  Clip c({"Serial1"});
  c.view.clipboard = u(kSerial1);
  c.box.answer({vek::kIdYes});
  c.editor.PasteCommand(0);
  // The name is taken: the question proposes another one, answered Yes; the pasted objects come
  // first, in their order.
  EXPECT_EQ(c.names(), (std::vector<std::string>{"Serial2", "Serial1"}));
  // The paste reverses the copy: Type returns to column 3 and Attribute1 to column 5.
  EXPECT_EQ(c.editor.Objects[1][5], u"Com2");
  EXPECT_EQ(c.editor.Objects[1][3], u"*WinPort");
}

TEST(EditorClipboard, ObjectTextPastesObjectsEvenWithTheNameFieldFocused) {
  Clip c({"A"});
  PlainField field;
  field.setText(u"typed");
  c.view.focused = &field;
  // With a text control focused, a paste would normally go into the field; text holding the tool's
  // own sections still becomes objects.
  c.view.setFocus(Focus::TextControl);
  c.view.clipboard = u(std::string(kSerial1));
  c.editor.PasteCommand(0);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"Serial1", "A"}));
  EXPECT_EQ(field.text(), u"typed");
  // Text without sections goes to the focused field, and the object count stays at 2.
  c.view.clipboard = u"plain words";
  c.editor.PasteCommand(0);
  EXPECT_EQ(field.text(), u"plain words");
  EXPECT_EQ(c.editor.ObjectCount, 2);
}

TEST(EditorClipboard, ForeignSectionsAskTheTool) {
  struct Case {
    int16_t answer;
    bool refused;
    int pasted;
  };
  // The tool's answer decides: -1 refuses with a message, 0 adds nothing and stays silent, and a
  // positive number pastes the section as an object, 5 just like 1.
  const Case cases[] = {{-1, true, 0}, {0, false, 0}, {1, false, 1}, {5, false, 1}};
  for (const Case& k : cases) {
    Clip c;
    c.tool.answers[kNotifyForeignSection] = {k.answer};
    c.view.clipboard = u"[Modem]\r\nName = \"M1\"\r\n\r\n";
    c.editor.PasteObjects(0);
    EXPECT_EQ(c.box.sawText("The data in the clipboard Can not be pasted ."), k.refused) << k.answer;
    EXPECT_EQ(c.editor.ObjectCount, k.pasted) << k.answer;
    ASSERT_FALSE(c.tool.notified.empty());
    // The tool is given the section's name without its brackets.
    EXPECT_EQ(c.tool.notified[0], (std::pair<int16_t, Text>{kNotifyForeignSection, u"Modem"}));
  }
}

TEST(EditorClipboard, TextThatIsNoProfileIsRefused) {
  Clip c({"A"});
  // Neither the bracket nor the quote is closed, so the text does not parse; the existing object
  // must remain.
  c.view.clipboard = u"[unclosed\r\nName = \"x";
  c.editor.PasteObjects(0);
  EXPECT_TRUE(c.box.sawText("The data in the clipboard Can not be pasted ."));
  EXPECT_EQ(c.editor.ObjectCount, 1);
}

TEST(EditorClipboard, DuplicateAddsProposedNamesAndKeepsTheClipboard) {
  Clip c({"A", "B"});
  c.select({1, 2});
  c.editor.DuplicateObjects();
  ASSERT_EQ(c.editor.ObjectCount, 4);
  // Unlike the paste above, which puts new objects first, duplicating leaves A in row 1.
  EXPECT_EQ(c.editor.FindObjectByName(u"A"), 1);
  // Duplicating writes the sections of A and B to the clipboard, and they are still there
  // afterwards.
  EXPECT_NE(c.view.clipboard.find(u"Name = \"A\""), Text::npos);
  EXPECT_NE(c.view.clipboard.find(u"Name = \"B\""), Text::npos);
  EXPECT_EQ(c.editor.SelectedCount, 2);  // the duplicates
}

TEST(EditorClipboard, PasteSpecialEndsAtAnEmptyName) {
  Clip c;
  c.view.clipboard = u(std::string(kSerial1) + "[Communication Device]\r\nName = \"Serial9\"\r\n\r\n");
  // One answer for each section: the first names the object, and the empty second one ends the
  // paste, so Serial9 is not added.
  c.view.inputAnswers = {u"First", u""};
  c.editor.PasteCommand(1);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"First"}));
  ASSERT_EQ(c.view.inputs.size(), 2u);
  EXPECT_EQ(c.view.inputs[0].title, u"Paste Special");
  EXPECT_EQ(n(c.view.inputs[0].prompt), "Enter a new Communication Channel name.\r\n\r\n(Original name: Serial1)");
  // The input box stands 200 right of and 400 below the window corner that Clip sets: 3200 and
  // 1900.
  EXPECT_EQ(c.view.inputs[0].x, 3000 + 200);
  EXPECT_EQ(c.view.inputs[0].y, 1500 + 400);
}

TEST(EditorClipboard, CutRemovesAllButProtectedObjects) {
  Clip c({"A", "B", "C"});
  // A "D" in column 0 marks the object as protected, so the cut passes over B, reports it and
  // still removes A and C.
  c.editor.Objects[2][0] = u"D";
  c.select({1, 2, 3});
  c.box.answer({vek::kIdOk});
  c.editor.CutCommand();
  EXPECT_EQ(c.names(), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(c.box.sawText("Can not cut the Communication Channel B. It is protected."));
  EXPECT_NE(c.view.clipboard.find(u"Name = \"C\""), Text::npos);
}

/// A window that keeps every status text shown.
struct StatusView : HeadlessView {
  std::vector<std::string> statuses;
  void setStatusText(const Text& text) override {
    // Empty texts are not recorded, since they would be counted as progress steps.
    if (!text.empty()) statuses.push_back(n(text));
    HeadlessView::setStatusText(text);
  }
};

TEST(EditorClipboard, ProgressOnlyAbove100CopiedObjectsAnd40PastedSections) {
  struct Case {
    int objects;
    size_t copySteps;
    size_t pasteSteps;
  };
  // 101 objects: copy steps at 1, 11 ... 101; 41 sections: paste steps at 1, 7 ... 37.
  const Case cases[] = {{100, 0, 7}, {101, 11, 7}, {40, 0, 0}};
  for (const Case& k : cases) {
    vek::testkit::ScriptedMessageBox box{vek::kIdOk};
    StatusView view;
    TestTool tool;
    Editor editor{tool, view};
    editor.FormLoad();
    // The paste doubles the objects, up to 202 here, so the table is enlarged before the document
    // is opened.
    editor.SetTableSize(400, 12);
    for (int i = 0; i < k.objects; ++i) tool.document.push_back({u"S" + u(std::to_string(i)), u"*WinPort", u""});
    tool.ToolOpen(u"x", false);
    editor.SelectAll();
    editor.CopyObjectsToClipboard();
    ASSERT_EQ(view.statuses.size(), k.copySteps) << k.objects;
    if (k.copySteps) {
      EXPECT_EQ(view.statuses.front(), "Copying: 0% done.");
      EXPECT_EQ(view.statuses.back(), "Copying: 100% done.");
    }
    view.statuses.clear();
    editor.PasteObjects(2);
    // Every pasted name is already taken, yet all objects arrive, doubling the count.
    EXPECT_EQ(editor.ObjectCount, 2 * k.objects);
    if (k.objects > 40) {
      ASSERT_FALSE(view.statuses.empty());
      // The first step is reported at section 1, in whole percent: 100 / 100 gives 1, 100 / 101
      // gives 0.
      EXPECT_EQ(view.statuses.front(), "Pasteing: " + std::to_string(100 / k.objects) + "% done.");
      // One step for every six sections begun: for 100 that is 105 / 6 = 17, at 1, 7 and so on to
      // 97.
      EXPECT_EQ(view.statuses.size(), size_t((k.objects + 5) / 6));
    } else {
      EXPECT_TRUE(view.statuses.empty());
    }
  }
}

// ---- "CopyFile" sections

std::string testFolder(const std::string& name) {
  // The folder is emptied first, so files of an earlier run or loop pass cannot affect the result.
  // Tests that may run side by side need different names.
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path = std::string(root ? root : "/tmp") + "/" + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the file is complete when put() returns.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds one CopyFile section, closed by a blank line so that another section can be appended.
std::u16string copyFile(const std::string& source, const std::string& destination, const std::string& overwrite) {
  return u("[CopyFile]\r\nSource = \"" + source + "\"\r\nDestination = \"" + destination + "\"\r\nOverWrite = \"" +
           overwrite + "\"\r\n\r\n");
}

TEST(EditorClipboardCopyFile, AWildcardSourceNeedsAFolderDestination) {
  const std::string dir = testFolder("cf-wild");
  put(dir + "/a.txt", "a");
  Clip c;
  // The destination lacks a final separator and so does not count as a folder; the paste refuses
  // it without asking anything.
  c.view.clipboard = copyFile(dir + "/*.txt", dir + "/out", "YES");
  c.editor.PasteObjects(0);
  EXPECT_EQ(c.texts(), (std::vector<std::string>{"Can not copy the files '" + dir + "/*.txt to '" + dir +
                                                 "/out'. The destination must be a folder, and end with a '\\' "
                                                 "character!"}));
}

TEST(EditorClipboardCopyFile, EveryMatchingFileIsCopiedAfterTheUserAgreed) {
  const std::string dir = testFolder("cf-copy");
  std::filesystem::create_directories(dir + "/out");
  put(dir + "/a.txt", "a");
  // The pattern ignores case, so *.txt also takes b.TXT, while c.ini stays behind.
  put(dir + "/b.TXT", "b");
  put(dir + "/c.ini", "c");
  Clip c;
  c.view.clipboard = copyFile(dir + "/*.txt", dir + "/out/", "YES");
  c.box.answer({vek::kIdYes});
  c.editor.PasteObjects(0);
  ASSERT_FALSE(c.box.shown().empty());
  EXPECT_NE(c.box.shown()[0].text.find(dir + "/*.txt -> " + dir + "/out/"), std::string::npos) << c.box.shown()[0].text;
  EXPECT_EQ(get(dir + "/out/a.txt"), "a");
  EXPECT_EQ(get(dir + "/out/b.TXT"), "b");
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/c.ini"));
}

TEST(EditorClipboardCopyFile, DeclinedOrByDefaultNothingIsCopied) {
  const std::string dir = testFolder("cf-declined");
  put(dir + "/a.txt", "a");
  Clip c;
  c.view.clipboard = copyFile(dir + "/a.txt", dir + "/b.txt", "YES");
  c.editor.PasteObjects(0);  // the box answers its default
  ASSERT_EQ(c.box.shown().size(), 1u);
  // The type packs the set of buttons into its low four bits and the number of the default button
  // into bits 8 and 9.
  EXPECT_EQ(c.box.shown()[0].type & 0xF, 4u);        // Yes/No
  EXPECT_EQ(c.box.shown()[0].type & 0x300, 0x100u);  // No the default
  EXPECT_FALSE(std::filesystem::exists(dir + "/b.txt"));
}

TEST(EditorClipboardCopyFile, OverWriteSettings) {
  struct Case {
    const char* overwrite;
    bool targetOlder;
    const char* expected;
  };
  // NO keeps even an older target, and YES, accepted in lower case too, replaces even a newer one.
  // IFNEWER copies when the source is the newer file. With an empty setting a newer target is
  // kept.
  const Case cases[] = {
      {"NO", true, "old"},       {"yes", false, "new"}, {"IFNEWER", true, "new"},
      {"IFNEWER", false, "old"}, {"", false, "old"},
  };
  for (const Case& k : cases) {
    const std::string dir = testFolder("cf-over");
    put(dir + "/s.txt", "new");
    put(dir + "/t.txt", "old");
    const auto now = std::filesystem::last_write_time(dir + "/s.txt");
    // The times are set an hour apart because two files written in quick succession could carry
    // the same time stamp.
    std::filesystem::last_write_time(dir + "/t.txt",
                                     k.targetOlder ? now - std::chrono::hours(1) : now + std::chrono::hours(1));
    Clip c;
    c.view.clipboard = copyFile(dir + "/s.txt", dir + "/t.txt", k.overwrite);
    // Every question is answered Yes, so a target left unchanged is due to the setting and not to
    // a refusal.
    c.box.answer({vek::kIdYes, vek::kIdYes, vek::kIdYes});
    c.editor.PasteObjects(0);
    EXPECT_EQ(get(dir + "/t.txt"), k.expected) << k.overwrite << " " << k.targetOlder;
  }
}

TEST(EditorClipboardCopyFile, AnUnknownOverWriteEndsThePaste) {
  const std::string dir = testFolder("cf-maybe");
  Clip c;
  // A valid object section follows the bad one; that no object appears shows the paste stops there
  // instead of skipping ahead. The source file does not exist, yet the setting is what gets
  // reported.
  c.view.clipboard = copyFile(dir + "/s.txt", dir + "/t.txt", "maybe") + u(kSerial1);
  c.editor.PasteObjects(0);
  EXPECT_EQ(c.texts(), (std::vector<std::string>{"Can not understand parameter setting 'OverWrite = maybe'."}));
  EXPECT_EQ(c.editor.ObjectCount, 0);
}

}  // namespace
