// The general procedures: copying and deleting with prompts, the value checks, the settings and
// starting programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounts.h"
#include "platform/filesystem.h"
#include "test_folders.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vekglib/sysinfo.h"

using namespace vek::toolcommon;
namespace fs = std::filesystem;

namespace {

// The tests keep paths as byte strings for std::filesystem and convert them with u and n, through
// the ANSI code page, where the tested functions want wide text.
std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

using tests::folder;

// The stream is a temporary, so the file is flushed and closed before put returns. Binary mode
// keeps the bytes as given, and an existing file is replaced.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A source and a target with different texts, so that the target's text tells whether a copy took
// place. dir must stay the first member, because the initialisers of source and target read it.
struct Files {
  std::string dir = folder("copy");
  std::string source = dir + "/source.txt";
  std::string target = dir + "/target.txt";
  Files() {
    put(source, "new text");
    put(target, "old text");
    // The target older than the source by a minute.
    fs::last_write_time(target, fs::last_write_time(source) - std::chrono::minutes(1));
  }
};

// Deleting the target first would destroy the source here, so the two paths must be recognised as
// one file, ignoring case, before anything is deleted. The time is compared as well, since a file
// rewritten with the same text would pass the check of its contents. The flags come back as they
// went in.
TEST(CopyFileWithPrompt, SamePathInAnotherCaseTouchesNothing) {
  vek::testkit::ScriptedMessageBox box;
  Files f;
  const auto time = fs::last_write_time(f.source);
  int32_t flags = GenSub1::kCopyDeleteFirst;
  std::u16string error;
  EXPECT_TRUE(GenSub1::CopyFileWithPrompt(u(f.source), u(f.dir + "/SOURCE.TXT"), flags, error));
  EXPECT_EQ(flags, GenSub1::kCopyDeleteFirst);
  EXPECT_EQ(vek::testkit::readFile(f.source), "new text");
  EXPECT_EQ(fs::last_write_time(f.source), time);
  EXPECT_TRUE(box.shown().empty());
}

// The flags argument carries the mode in and the status out. A status has meaning only together
// with its mode: 2 is a refused overwrite in mode 1 but a finished one in mode 3. Cancel gives the
// same status as mode 0, and only the result false tells them apart.
TEST(CopyFileWithPrompt, FlagsAndAnswersGiveTheirStatuses) {
  struct Case {
    const char* what;
    int32_t flags;
    std::initializer_list<int> answers;
    bool result;
    int32_t status;
    const char* target;  ///< the target's text after the copy
    int boxes;
  };
  const Case cases[] = {
      {"mode 0 leaves the target", GenSub1::kCopyLeave, {}, true, 1, "old text", 0},
      {"mode 1, No", GenSub1::kCopyAsk, {vek::kIdNo}, true, 2, "old text", 1},
      {"mode 1, Yes", GenSub1::kCopyAsk, {vek::kIdYes}, true, 3, "new text", 1},
      {"mode 1, Cancel", GenSub1::kCopyAsk, {vek::kIdCancel}, false, 1, "old text", 1},
      {"mode 2 deletes first", GenSub1::kCopyDeleteFirst, {}, true, 3, "new text", 0},
      {"mode 3 overwrites", GenSub1::kCopyOverwrite, {}, true, 2, "new text", 0},
      {"mode 3 with the file layer's option",
       GenSub1::kCopyOverwrite | GenSub1::kCopyNoNotify,
       {},
       true,
       2,
       "new text",
       0},
      {"mode 3 onto an older target with 4",
       GenSub1::kCopyOverwrite | GenSub1::kCopyIfNewer,
       {},
       true,
       2,
       "new text",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vek::testkit::ScriptedMessageBox box;
    box.answer(c.answers);
    // Made anew for each case, because a case before it may have overwritten the target or changed
    // its time.
    Files f;
    int32_t flags = c.flags;
    std::u16string error;
    EXPECT_EQ(GenSub1::CopyFileWithPrompt(u(f.source), u(f.target), flags, error), c.result);
    EXPECT_EQ(flags, c.status);
    EXPECT_EQ(vek::testkit::readFile(f.target), c.target);
    ASSERT_EQ(int(box.shown().size()), c.boxes);
    if (c.boxes) {
      EXPECT_TRUE(box.sawText("The file " + f.target + " already exists.\r\n Do you wish to overwrite ?"));
      // The low four bits of a message box type hold its set of buttons. The mask leaves out the
      // icon and the default button.
      EXPECT_EQ(box.shown()[0].type & 0xF, vek::kMbYesNoCancel);
    }
  }
}

TEST(CopyFileWithPrompt, NewerOnlyLeavesATargetOfTheSameTime) {
  vek::testkit::ScriptedMessageBox box;
  Files f;
  // With equal times the source is not newer, so the target stays, the call still succeeds and the
  // status is 0. One minute of difference, as Files sets it, is enough for the copy in the table
  // above.
  fs::last_write_time(f.target, fs::last_write_time(f.source));
  int32_t flags = GenSub1::kCopyOverwrite | GenSub1::kCopyIfNewer;
  std::u16string error;
  EXPECT_TRUE(GenSub1::CopyFileWithPrompt(u(f.source), u(f.target), flags, error));
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(vek::testkit::readFile(f.target), "old text");
}

TEST(CopyFileWithPrompt, MissingSourceIsAnErrorUnlessAllowed) {
  vek::testkit::ScriptedMessageBox box;
  Files f;
  const std::string missing = f.dir + "/missing.txt";
  int32_t flags = GenSub1::kCopyOverwrite | GenSub1::kCopyMissingSourceOk;
  std::u16string error;
  EXPECT_TRUE(GenSub1::CopyFileWithPrompt(u(missing), u(f.target), flags, error));
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(box.shown().empty());

  // The mode has to be set again, because the call before replaced it with its status.
  flags = GenSub1::kCopyOverwrite;
  EXPECT_FALSE(GenSub1::CopyFileWithPrompt(u(missing), u(f.target), flags, error));
  EXPECT_EQ(flags, 0);
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].text, "The file " + missing + " does not exist.");
  EXPECT_EQ(vek::testkit::readFile(f.target), "old text");
}

TEST(CopyFileWithPrompt, CopiesWhereNoTargetIsWithStatusZero) {
  vek::testkit::ScriptedMessageBox box;
  Files f;
  // With no target there is nothing to ask about, so even the asking mode copies without a box and
  // reports 0 rather than the 3 of an answered Yes.
  fs::remove(f.target);
  int32_t flags = GenSub1::kCopyAsk;
  std::u16string error;
  EXPECT_TRUE(GenSub1::CopyFileWithPrompt(u(f.source), u(f.target), flags, error));
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(vek::testkit::readFile(f.target), "new text");
  EXPECT_TRUE(box.shown().empty());
}

TEST(DeleteFiles, MissingFileAsksOnlyWithFlagOne) {
  vek::testkit::ScriptedMessageBox box;
  const std::string dir = folder("delete");
  const std::string missing = dir + "/gone.txt";
  std::u16string error;
  // Without the flag a file that is already gone counts as deleted: the result is true and no box
  // appears.
  EXPECT_TRUE(GenSub1::DeleteFiles(u(missing), 0, error));
  EXPECT_TRUE(box.shown().empty());

  struct Case {
    int answer;
    bool result;
  };
  for (const Case c : {Case{vek::kIdIgnore, true}, Case{vek::kIdAbort, false}}) {
    // Drops the box of the round before, so that shown()[0] belongs to this answer.
    box.clear();
    box.answer({c.answer});
    EXPECT_EQ(GenSub1::DeleteFiles(u(missing), GenSub1::kDeleteAskMissing, error), c.result);
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(box.shown()[0].text, "The file(s) " + missing + " does not exist.");
    EXPECT_EQ(box.shown()[0].type & 0xF, vek::kMbAbortRetryIgnore);
    // Bits 8 to 11 choose the default button. The third of Abort, Retry and Ignore is Ignore, the
    // answer that lets the work go on.
    EXPECT_EQ(box.shown()[0].type & 0xF00, vek::kMbDefButton3);
  }
  // Retry looks again: the file made meanwhile is deleted.
  box.clear();
  box.answer({vek::kIdRetry});
  put(missing, "");
  EXPECT_TRUE(GenSub1::DeleteFiles(u(missing), GenSub1::kDeleteAskMissing, error));
  EXPECT_FALSE(fs::exists(missing));
}

// The pattern is matched without regard to case, so *.bak takes b.BAK too, even on a file system
// that tells the two apart.
TEST(DeleteFiles, PatternDeletesEveryMatch) {
  vek::testkit::ScriptedMessageBox box;
  const std::string dir = folder("pattern");
  put(dir + "/a.bak", "");
  put(dir + "/b.BAK", "");
  put(dir + "/keep.txt", "");
  std::u16string error;
  EXPECT_TRUE(GenSub1::DeleteFiles(u(dir + "/*.bak"), 0, error));
  EXPECT_FALSE(fs::exists(dir + "/a.bak"));
  EXPECT_FALSE(fs::exists(dir + "/b.BAK"));
  EXPECT_TRUE(fs::exists(dir + "/keep.txt"));
  EXPECT_TRUE(box.shown().empty());
}

TEST(DeleteFiles, PathThatCannotBeOpenedAsksRetryCancelWithFlagTwo) {
  vek::testkit::ScriptedMessageBox box;
  const std::string dir = folder("held");
  // A folder in the file's place fails to delete whatever rights the user has, so this test also
  // works for root.
  fs::create_directories(dir + "/sub");
  std::u16string error;
  EXPECT_FALSE(GenSub1::DeleteFiles(u(dir + "/sub"), 0, error));
  EXPECT_TRUE(box.shown().empty());
  // Without the flag the failure shows no box, and the caller learns the reason from the result
  // and the error text alone.
  EXPECT_EQ(error, u"Permission denied");
  // Retry runs into the same failure and asks a second time, then Cancel ends the loop with false.
  // Hence two boxes, of which the second is checked.
  box.answer({vek::kIdRetry, vek::kIdCancel});
  EXPECT_FALSE(GenSub1::DeleteFiles(u(dir + "/sub"), GenSub1::kDeleteAskFailed, error));
  ASSERT_EQ(box.shown().size(), 2u);
  EXPECT_EQ(box.shown()[1].text, "The file " + dir + "/sub is write-protected.");
  EXPECT_EQ(box.shown()[1].type & 0xF, vek::kMbRetryCancel);
  // The second button is Cancel, so a bare Enter does not try again.
  EXPECT_EQ(box.shown()[1].type & 0xF00, vek::kMbDefButton2);
  EXPECT_TRUE(fs::is_directory(dir + "/sub"));
}

TEST(DeleteFiles, WriteProtectedFileAsksRetryCancel) {
  if (vek::platform::currentUserId() == 0) GTEST_SKIP() << "root deletes any file";
  vek::testkit::ScriptedMessageBox box;
  const std::string dir = folder("protected");
  put(dir + "/x.txt", "");
  // Removing a file needs write permission on its folder, not on the file itself, so the folder is
  // what gets protected.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  box.answer({vek::kIdCancel});
  std::u16string error;
  EXPECT_FALSE(GenSub1::DeleteFiles(u(dir + "/x.txt"), GenSub1::kDeleteAskFailed, error));
  // Given back before the assertions: a failed ASSERT leaves the test at once, and the folder
  // would stay locked for whatever has to empty it later.
  fs::permissions(dir, fs::perms::owner_all);
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].text, "The file " + dir + "/x.txt is write-protected.");
  EXPECT_EQ(box.shown()[0].type & 0xF, vek::kMbRetryCancel);
  EXPECT_TRUE(fs::exists(dir + "/x.txt"));
}

// The check also rewrites the text in place. Leading zeros go when the address is valid, with the
// parts read as decimal: 010 becomes 10, not 8. A refused text stays as typed. Empty text and a
// text in parentheses that starts with Default, in either case, pass unchanged.
TEST(GenValues, IpAddresses) {
  struct Case {
    const char16_t* text;
    bool valid;
    const char16_t* after;
  };
  const Case cases[] = {
      {u"192.168.001.010", true, u"192.168.1.10"},
      {u"1.2.3", false, u"1.2.3"},
      {u"1.2.3.256", false, u"1.2.3.256"},
      {u"(Default: 10.0.0.1)", true, u"(Default: 10.0.0.1)"},
      {u"(DEFAULT)", true, u"(DEFAULT)"},
      {u"", true, u""},
      {u"1..2.3", false, u"1..2.3"},
      {u"1.2.3.4.5", false, u"1.2.3.4.5"},
      {u"a.b.c.d", false, u"a.b.c.d"},
      {u"0.0.0.0", true, u"0.0.0.0"},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    SCOPED_TRACE(n(text));
    EXPECT_EQ(GenSub1::IsIpAddress(text), c.valid);
    EXPECT_EQ(text, c.after);
  }
}

// Both limits belong to the range, so 10 passes and 11 does not for 1 to 10. A valid number is
// rewritten without leading zeros, 007 as 7, and a refused text is left alone. Empty text passes
// as no entry. 99999999999 exceeds 32 bits and must be refused, not wrapped into the range.
TEST(GenValues, NumbersInRange) {
  struct Case {
    const char16_t* text;
    int32_t min, max;
    bool valid;
    const char16_t* after;
  };
  const Case cases[] = {
      {u"", 1, 10, true, u""},
      {u"abc", 1, 10, false, u"abc"},
      {u"007", 1, 10, true, u"7"},
      {u"11", 1, 10, false, u"11"},
      {u"0", 1, 10, false, u"0"},
      {u"10", 1, 10, true, u"10"},
      {u"99999999999", 0, 2147483647, false, u"99999999999"},
      {u"2147483647", 0, 2147483647, true, u"2147483647"},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    SCOPED_TRACE(n(text));
    EXPECT_EQ(GenSub1::IsNumberInRange(text, c.min, c.max), c.valid);
    EXPECT_EQ(text, c.after);
  }
}

TEST(GenValues, YesNoTextsAndIdentifiers) {
  // Three dots stand for the undecided state 2. Apart from them only yes, in upper or lower case,
  // counts, and other texts, the empty one included, give 0.
  EXPECT_EQ(GenSub1::YesNoValue(u"..."), 2);
  EXPECT_EQ(GenSub1::YesNoValue(u"yes"), 1);
  EXPECT_EQ(GenSub1::YesNoValue(u"No"), 0);
  EXPECT_EQ(GenSub1::YesNoValue(u""), 0);
  EXPECT_EQ(GenSub1::YesNoValue(u"maybe"), 0);
  EXPECT_EQ(GenSub1::TriStateText(2), u"...");
  EXPECT_EQ(GenSub1::TriStateText(1), u"Yes");
  EXPECT_EQ(GenSub1::TriStateText(0), u"No");
  // A value outside 0 to 2 has no text and gives an empty one.
  EXPECT_EQ(GenSub1::TriStateText(3), u"");
  EXPECT_EQ(GenSub1::BoolToYesNo(true), u"Yes");
  EXPECT_TRUE(GenSub1::IsYes(u"yES"));
  EXPECT_FALSE(GenSub1::IsYes(u"y"));

  // The blanks around the name are removed in the caller's string, and the result applies to what
  // remains. A text of blanks alone therefore ends up empty and is accepted.
  std::u16string id = u" ab_1 ";
  EXPECT_TRUE(GenSub1::IsIdentifier(id));
  EXPECT_EQ(id, u"ab_1");
  std::u16string bad = u"a-b";
  EXPECT_FALSE(GenSub1::IsIdentifier(bad));
  std::u16string empty = u"  ";
  EXPECT_TRUE(GenSub1::IsIdentifier(empty));
  EXPECT_EQ(empty, u"");
}

// The rest is written only when something was split off, which the preset "unchanged" makes
// visible. A quoted program ends at its closing quote, and without one the whole remainder is the
// program. Unquoted, the split needs a name with an extension before the blank: "notepad file.txt"
// has its dot only after the blank and comes back whole, as does ".profile x".
TEST(GenValues, SplitCommand) {
  struct Case {
    const char16_t* text;
    const char16_t* program;
    const char16_t* rest;
  };
  const Case cases[] = {
      {u"Prod:\\System\\VEKedit.exe  file.txt", u"Prod:\\System\\VEKedit.exe", u"file.txt"},
      {u"\"C:\\My Tools\\a.exe\"  x y ", u"C:\\My Tools\\a.exe", u"x y"},
      {u"\"C:\\My Tools\\a.exe x", u"C:\\My Tools\\a.exe x", u"unchanged"},
      {u"notepad file.txt", u"notepad file.txt", u"unchanged"},
      {u"a.exe", u"a.exe", u"unchanged"},
      {u".profile x", u".profile x", u"unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(n(c.text));
    std::u16string rest = u"unchanged";
    EXPECT_EQ(GenSub1::SplitCommand(c.text, rest), c.program);
    EXPECT_EQ(rest, c.rest);
  }
}

// Runs through all 256 codes, so a key let through by mistake shows up too. The filters work in
// place, and 0 means the key is swallowed. In the key-down filter codes 33 to 40 are the paging,
// Home, End and arrow keys, 9 is Tab and 13 is Enter. They pass in each shift state tried here,
// while state 2 lets the other keys through as well.
TEST(GenValues, KeyFiltersOfDropDownLists) {
  for (int key = 0; key < 256; ++key) {
    int code = key;
    GenSub1::FilterListKeyDown(code, 0);
    const bool kept = (key >= 33 && key <= 40) || key == 9 || key == 13;
    EXPECT_EQ(code, kept ? key : 0) << key;
    code = key;
    GenSub1::FilterListKeyDown(code, 2);
    EXPECT_EQ(code, key);
    code = key;
    GenSub1::FilterListKeyDown(code, 1);  // shift alone
    EXPECT_EQ(code, kept ? key : 0) << key;
    int ascii = key;
    GenSub1::FilterListKeyPress(ascii);
    // A key press delivers characters instead of key codes: 24, 3 and 22 are Ctrl+X, Ctrl+C and
    // Ctrl+V, and 9 is Tab.
    EXPECT_EQ(ascii, (key == 24 || key == 3 || key == 22 || key == 9) ? key : 0) << key;
  }
}

// The revision number is split into hundreds and a two-digit rest: 101 gives 1-01, 1234 gives
// 12-34 and 7 gives 0-07. Of the minor number only the first digit appears, so 12 shows as 1.
TEST(GenValues, RevisionText) {
  const std::string program = folder("revision") + "/Tool";
  put(program, "");
  const std::u16string text = GenSub1::ProgramRevisionText(1, 5, 101, u(program));
  // rfind with position 0 can match only at the start, which makes it a test of the prefix. The
  // date after it depends on when the file was written, so the next check only asks that something
  // follows.
  EXPECT_EQ(text.rfind(u"Revision: 1.5-1-01, Date: ", 0), 0u) << n(text);
  EXPECT_GT(text.size(), std::u16string(u"Revision: 1.5-1-01, Date: ").size());
  EXPECT_EQ(GenSub1::ProgramRevisionText(2, 12, 1234, u(program)).rfind(u"Revision: 2.1-12-34, Date: ", 0), 0u);
  // The program's own: its version and the date of its program file.
  GenSub1::state().major = 3;
  GenSub1::state().minor = 0;
  GenSub1::state().revision = 7;
  const std::u16string own = GenSub1::ProgramRevisionText();
  EXPECT_EQ(own.rfind(u"Revision: 3.0-0-07, Date: ", 0), 0u);
  EXPECT_GT(own.size(), std::u16string(u"Revision: 3.0-0-07, Date: ").size());
  // A file whose date cannot be read leaves the date out.
  EXPECT_EQ(GenSub1::ProgramRevisionText(1, 0, 5, u(program + ".none")), u"Revision: 1.0-0-05, Date: ");
}

TEST(GenValues, OemTextThroughTheMachinesCodePages) {
  // 1252 and 850, the pages a machine without settings has.
  ASSERT_EQ(vek::cp::ansiCodePage(), 1252u);
  ASSERT_EQ(vek::cp::oemCodePage(), 850u);
  // The result holds the bytes of page 850 shown as characters of page 1252: a umlaut is byte 0x84
  // in 850, and 0x84 in 1252 is the low quotation mark U+201E. OemToChar goes the same way back.
  EXPECT_EQ(GenSub1::CharToOem(u"V\u00e4rme 5\u00b0"), u"V\u201erme 5\u00f8");  // 0x84 and 0xF8 of 850
  EXPECT_EQ(GenSub1::OemToChar(u"V\u201erme"), u"V\u00e4rme");
  EXPECT_EQ(GenSub1::CharToOem(u"\u20ac"), u"?");  // no euro sign in 850
  EXPECT_EQ(GenSub1::CharToOem(u"\u2500"), u"?");  // a box line is already lost on the way through 1252
  // Every character both pages hold comes back.
  const char16_t* ansi = vek::cp::singleByteTable(1252);
  const char16_t* oem = vek::cp::singleByteTable(850);
  for (int b = 1; b < 256; ++b) {
    const std::u16string c(1, ansi[b]);
    // A character missing from page 850 turns into a question mark and cannot come back, so it is
    // left out. The length is passed because the table is 256 entries and not a text ending at its
    // first zero.
    if (std::u16string_view(oem, 256).find(ansi[b]) == std::u16string_view::npos) continue;
    EXPECT_EQ(GenSub1::OemToChar(GenSub1::CharToOem(c)), c) << b;
  }
}

TEST(GenPaths, AttachAndShowRelativeToTheProjectRoot) {
  // One leading backslash still counts as relative to the given folder, and the join does not
  // double it. Two of them start a network path, which is complete and stays as it is.
  EXPECT_EQ(GenSub1::PathAttach(u"\\x.ini", u"C:\\d"), u"C:\\d\\x.ini");
  EXPECT_EQ(GenSub1::PathJoin(u"C:\\d", u"x.ini"), u"C:\\d\\x.ini");
  EXPECT_EQ(GenSub1::PathAttach(u"\\\\srv\\share\\x.ini", u"C:\\d"), u"\\\\srv\\share\\x.ini");
  EXPECT_EQ(GenSub1::FileExtension(u""), u"");
  EXPECT_EQ(GenSub1::FileExtension(u"C:\\d\\name"), u"");
  EXPECT_EQ(GenSub1::FileExtension(u"C:\\d\\name.ini"), u".ini");

  // The functions below read this shared root, so it has to be set first. The comparison ignores
  // case.
  GenSub1::state().projectRoot = u"C:\\Plants";
  EXPECT_EQ(GenSub1::StripProjectRoot(u"c:\\plants\\North\\a.ini"), u"North\\a.ini");
  // The root must end at a folder boundary: PlantsX merely begins with the same letters and is not
  // below Plants.
  EXPECT_EQ(GenSub1::StripProjectRoot(u"C:\\PlantsX\\a.ini"), u"C:\\PlantsX\\a.ini");
  EXPECT_EQ(GenSub1::ProjectRelativeName(u"c:\\plants\\North"), u"North");
  // Outside the root the last folder's name comes first and its parent follows in parentheses, so
  // equal names in different places can be told apart.
  EXPECT_EQ(GenSub1::ProjectRelativeName(u"D:\\Other\\North"), u"North (D:\\Other)");
  EXPECT_EQ(GenSub1::PathDisplayName(u"C:\\Plants\\North\\a.ini"), u"a.ini, North");
}

TEST(GenStartUp, ConstantsProductFoldersAndCommandLine) {
  GenSub1::InitConstants();
  EXPECT_EQ(GenSub1::state().lineEnd, u"\r\n");
  // Character 26 is Ctrl+Z, the end-of-file mark of DOS text files.
  EXPECT_EQ(GenSub1::state().endOfFile, std::u16string(1, char16_t(26)));
  EXPECT_EQ(GenSub1::state().tab, u"\t");
  EXPECT_FALSE(GenSub1::state().noticeLine.empty());

  GenSub1::InitProductDirs();
  // With no machine settings file in place, both folders fall back to the same default.
  EXPECT_EQ(GenSub1::state().productDir, u"\\vek");
  EXPECT_EQ(GenSub1::state().projectRoot, u"\\vek");

  // The parsed line is kept in the shared state, and the lookup by name works on that. A null
  // position starts the search at the beginning.
  GenSub1::ReadCommandLine(u"/L /Project=Demo file.ini");
  ASSERT_NE(GenSub1::state().commandLine, nullptr);
  VEKINTPPOS position = nullptr;
  std::u16string value;
  EXPECT_NE(VEKintpDLL::GetCmdLineEntryByName(GenSub1::state().commandLine, u"Project", value, position, 0), nullptr);
  EXPECT_EQ(value, u"Demo");
}

TEST(GenStartUp, ProductFoldersFromTheMachineSettings) {
  const std::string machine =
      vek::files::toHostPath(n(VEKlibDLL::TransVirtDrive(u"Machine:\\Morvane.Ini", 0x80000000u)));
  // Written where the virtual Machine: drive leads on this host, since the settings are read
  // through that name.
  put(machine, "[Morvane]\r\nProductDir = \"/opt/p\"\r\nProjectRoot = \"C:\\Plants\\\"\r\n");
  GenSub1::InitProductDirs();
  // Removed straight after the reading, so that tests which count on the default folders do not
  // find it.
  fs::remove(machine);
  EXPECT_EQ(GenSub1::state().productDir, u"/opt/p");
  // The quotes and the closing backslash of the setting are gone, so names can be attached to the
  // root without doubling the separator.
  EXPECT_EQ(GenSub1::state().projectRoot, u"C:\\Plants");
}

TEST(GenSettings, PrivateSettingMakesAMissingFile) {
  const std::string dir = folder("private");
  // File and section come from the shared state, so both must be set before the first private
  // setting is read or written.
  GenSub1::state().privateFile = u(dir + "/VEKsys.Ini");
  GenSub1::state().privateSection = u"Communication Channels";
  ASSERT_FALSE(fs::exists(dir + "/VEKsys.Ini"));
  EXPECT_TRUE(GenSub1::SetPrivateSetting(u"LastChannel", u"COM1"));
  EXPECT_TRUE(fs::exists(dir + "/VEKsys.Ini"));
  EXPECT_EQ(GenSub1::GetPrivateSetting(u"LastChannel", u"none"), u"COM1");
  EXPECT_EQ(GenSub1::GetPrivateSetting(u"Other", u"none"), u"none");
}

TEST(GenSettings, CurrentProjectOnlyForAProjectFolder) {
  const std::string plain = folder("plain");
  const std::string project = folder("project");
  // An empty Modules.Dir is enough to make a folder count as a project.
  put(project + "/Modules.Dir", "");
  // The setting and the working directory may already hold something, so their present values are
  // what a refused folder has to leave behind.
  const std::u16string before = GenSub1::GetMorvaneSetting(u"CurrentProject", u"(none)");
  const std::string cwd = vek::platform::currentDirectory();

  GenSub1::SetCurrentProject(u(plain), false);
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"CurrentProject", u"(none)"), before);
  EXPECT_EQ(vek::platform::currentDirectory(), cwd);

  // With true the project is stored but the working directory stays. With false, as below, it
  // moves to the project too.
  GenSub1::SetCurrentProject(u(project), true);
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"CurrentProject", u"(none)"), u(project));
  EXPECT_EQ(vek::platform::currentDirectory(), cwd);

  GenSub1::SetCurrentProject(u(project), false);
  // Both sides are resolved, because the system may report the directory without the symbolic
  // links the test path contains.
  EXPECT_EQ(fs::canonical(vek::platform::currentDirectory()), fs::canonical(project));
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(cwd);
}

/// Waits (bounded) until the file exists.
bool appears(const std::string& path) {
  // 2000 rounds of 5 ms give up after about ten seconds. Waiting is needed because the started
  // program can still be at work when StartApplication returns.
  for (int i = 0; i < 2000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(StartApplication, StartsByArgumentsWithoutAShell) {
  vek::testkit::ScriptedMessageBox box;
  const std::string dir = folder("start");
  // A shell would run the second command; started by its arguments, touch makes both names.
  const std::string args = "\"" + dir + "/one;touch\" \"" + dir + "/two\"";
  EXPECT_TRUE(GenSub1::StartApplication(u"/usr/bin/touch", u(args)));
  EXPECT_TRUE(appears(dir + "/two"));
  EXPECT_TRUE(appears(dir + "/one;touch"));
  EXPECT_TRUE(box.shown().empty());
}

TEST(StartApplication, MissingProgramIsReportedByTheFileLayer) {
  vek::testkit::ScriptedMessageBox box;
  const std::string dir = folder("missing");
  // Nothing exists at this path, so the start fails: the caller gets false, and the user sees at
  // least one message.
  EXPECT_FALSE(GenSub1::StartApplication(u(dir + "/NoSuchTool.exe"), u"x"));
  EXPECT_FALSE(box.shown().empty());
}

}  // namespace

namespace {

// Filled by windowRequest, which as a plain function has no object to keep the operations in. The
// test below reads from index 0 and so expects the list to be empty at its start.
std::vector<intptr_t> requests;

intptr_t windowRequest(uint32_t, uintptr_t, intptr_t operation) {
  requests.push_back(operation);
  return 0;
}

/// Serves the thread's messages until `count` requests came (bounded).
bool served(size_t count) {
  for (int i = 0; i < 2000 && requests.size() < count; ++i) {
    // The callback runs only while this thread works off its messages. Sleeping without this call
    // would wait in vain.
    VEKlibDoMsgQueue();
    if (requests.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return requests.size() >= count;
}

TEST(GenWindows, ActivateWindowReachesOnlyTheWindowDirectory) {
  uint32_t helpWindow = 0, message = 0;
  // Comes first, because the directory entry below carries the window and the message through
  // which requests arrive.
  ASSERT_TRUE(VEKlibCallbackForNewMsg(&helpWindow, &message, windowRequest));
  // The unique part keeps entries of other runs from matching this title.
  const std::string title = "Channel Tool " + vek::testkit::uniqueNamespace("w");
  const uint32_t entry = vek::windows::enter(title, "ChannelToolForm", true, helpWindow, message, 7);
  ASSERT_NE(entry, 0u);
  EXPECT_TRUE(GenSub1::ActivateWindow(u(title), u""));
  // Brought forward, then shown normal.
  ASSERT_TRUE(served(2));
  EXPECT_EQ(requests[0], intptr_t(vek::windows::kActivate));
  EXPECT_EQ(requests[1], intptr_t(vek::windows::kRestore));
  // The form name is compared without regard to case. When one is given it must match as well as
  // the title, so RouteToolForm finds nothing.
  EXPECT_TRUE(GenSub1::ActivateWindow(u(title), u"channeltoolform"));
  EXPECT_FALSE(GenSub1::ActivateWindow(u(title), u"RouteToolForm"));
  // The entry goes before its message is given up, so that the directory at no time names a
  // message without a receiver.
  vek::windows::remove(entry);
  VEKlibUnRegCallbackForMsg(message);
  EXPECT_FALSE(GenSub1::ActivateWindow(u(title), u""));
  EXPECT_FALSE(GenSub1::ActivateWindow(u"A window of another program", u""));
}

TEST(GenWindows, PlacementBelowAndNearTheOwnerStaysOnTheScreen) {
  const FormRect owner{3000, 2000, 9000, 6000};
  const FormRect form{0, 0, 4000, 3000};
  const FormRect below = GenSub1::PlaceBelow(owner, form, 15360, 11520);
  // The form is set 1050 below the owner's top and 200 to the right of its left edge: 2000 + 1050
  // and 3000 + 200. PlaceNear uses 400 and 200 instead.
  EXPECT_EQ(below.top, 3050);
  EXPECT_EQ(below.left, 3200);
  const FormRect near = GenSub1::PlaceNear(owner, form, 15360, 11520);
  EXPECT_EQ(near.top, 2400);
  EXPECT_EQ(near.left, 3200);
  // At the screen's edge the form is moved back onto it.
  const FormRect edge = GenSub1::PlaceBelow(FormRect{14000, 10000, 1000, 1000}, form, 15360, 11520);
  // Unmoved, the form would reach 10000 + 1050 + 3000 = 14050 down and 14000 + 200 + 4000 = 18200
  // across, both past the screen. It is shifted until its edges meet the screen's, and its size is
  // kept.
  EXPECT_EQ(edge.top, 11520 - 3000);
  EXPECT_EQ(edge.left, 15360 - 4000);
  EXPECT_EQ(edge.width, 4000);
}

}  // namespace
