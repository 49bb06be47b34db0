// The general procedures of HaldaTool, the upgrade component and the test console: the small
// text helpers, records of bytes, folder deletion, module folders and the OEM code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "test_folders.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon;
namespace fs = std::filesystem;

namespace {

// Exercises the general helpers through their public calls: text splitting, byte records, numbered
// files, folder deletion, program starts, module folders and code page conversion. The procedures
// take UTF-16 text while paths and file contents here are narrow strings, so u and n convert
// between the two through the ANSI code page. Failures that are shown to the user are caught by a
// ScriptedMessageBox, which has to exist before the call. Tests that may change the process's
// current folder hold a KeepFolder, since that folder is shared by the whole program.
std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
// The reverse of u. The record tests use it to look at the single bytes, one per character in code
// page 1252.
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/// Keeps the process's current folder across a test.
struct KeepFolder {
  // Taken when the object is made, so declare it before anything that changes the folder.
  std::string before = vek::platform::currentDirectory();
  ~KeepFolder() { vek::platform::changeCurrentDirectory(before); }
};

TEST(GeneralText, SplitAtDotSplitsAtTheFirstDot) {
  const struct {
    const char16_t* text;
    const char16_t* head;
    const char16_t* tail;
  } cases[] = {
      {u"Module1.Var", u"Module1", u"Var"}, {u"abc", u"abc", u""}, {u".x", u"", u"x"}, {u"a.b.c", u"a", u"b.c"}};
  for (const auto& c : cases) {
    // Both start with a text so that a part left unset shows: "abc" has to empty the tail and ".x"
    // the head.
    std::u16string head = u"old", tail = u"old";
    VEKlibDLL::SplitAtDot(c.text, head, tail);
    EXPECT_EQ(head, c.head) << n(c.text);
    EXPECT_EQ(tail, c.tail) << n(c.text);
  }
}

TEST(GeneralText, LibraryTextsAreCopiedOutOfTheirResultSlot) {
  const std::u16string yes = VEKlibDLL::BoolToString(true);
  // The second call comes before the first result is checked. If both shared one place, yes would
  // now read "No".
  const std::u16string no = VEKlibDLL::BoolToString(false);
  EXPECT_EQ(yes, u"Yes");
  EXPECT_EQ(no, u"No");
  // A null pointer is accepted and gives an empty text.
  EXPECT_EQ(VEKlibDLL::CStrToStr(nullptr), u"");
  EXPECT_EQ(VEKlibDLL::CStrToStr("V\xe4rme"), u"V\u00e4rme");
  EXPECT_FALSE(VEKlibDLL::GetCurrentLanguage().empty());
}

TEST(GeneralText, SetProfileStringWritesTheKey) {
  const std::string file = tests::folder("profile_string") + "/Settings.ini";
  EXPECT_TRUE(VEKintp::SetProfileString(u"Halda tool", u"Key", u"Value 1", u(file)));
  // The order of the arguments differs from the call above: reading takes the file first, writing
  // takes it last.
  EXPECT_EQ(VEKintpDLL::GetProfileString(u(file), u"Halda tool", u"Key", u"none"), u"Value 1");
}

TEST(GeneralRecords, PutWordWritesTheLowByteFirst) {
  const std::u16string record(20, u' ');
  // Positions count from 1, so position 11 is index 10. 74 is 0x4A with a high byte of 0.
  const std::u16string out = GenSub1::PutWord(record, 11, 74);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[10], u'\x4a');
  EXPECT_EQ(out[11], u'\0');
  EXPECT_EQ(out.substr(0, 10), record.substr(0, 10));
  // 0x1234 is stored as 0x34 and then 0x12.
  const std::string bytes = n(GenSub1::PutWord(record, 1, 0x1234));
  EXPECT_EQ(uint8_t(bytes[0]), 0x34);
  EXPECT_EQ(uint8_t(bytes[1]), 0x12);
  // The number is taken from the start of the text: the leading space, the fraction and the
  // letters after it are ignored, which leaves 200.
  EXPECT_EQ(uint8_t(n(GenSub1::PutByteStr(record, 3, u" 200.4xyz"))[2]), 200);
  EXPECT_EQ(uint8_t(n(GenSub1::PutByte(record, 20, 0x80))[19]), 0x80);
  // From position 18 of 20 there is room for three characters, so the "d" is cut off and the
  // record keeps its length. The expected text is in two literals because b and c are hex digits
  // and would otherwise be read as part of the \x84 escape.
  EXPECT_EQ(n(GenSub1::PutOemText(record, 18, u"\u00e4bcd")), std::string(17, ' ') +
                                                                  "\x84"
                                                                  "bc");
}

TEST(GeneralRecords, ValuesOutsideAByteOrAWordAreRefusedWithAnAssertion) {
  vek::testkit::ScriptedMessageBox box(vek::kIdIgnore);
  const std::u16string record(4, u'x');
  // A refused value gives the record back unchanged; 0 to 255 is the range that fits a byte.
  EXPECT_EQ(GenSub1::PutByte(record, 1, 256), record);
  EXPECT_EQ(GenSub1::PutByte(record, 1, -1), record);
  // 32768 is refused although it would fit in two bytes: it is one more than a signed 16-bit
  // number can hold.
  EXPECT_EQ(GenSub1::PutWord(record, 1, 32768), record);
  EXPECT_EQ(GenSub1::PutWord(record, 4, 1), record);  // the high byte would fall outside
  // One box for each of the four refused calls.
  EXPECT_EQ(box.shown().size(), 4u);
  EXPECT_TRUE(box.sawText("GenSub1.PutWord"));
}

TEST(GeneralFiles, FileNumbersAreTakenAndFreedAndRecordsReadBack) {
  const std::string dir = tests::folder("file_numbers");
  const std::u16string path = u(dir + "/records.dat");
  // FreeFile just tells the next number and doesn't take it, so the open that follows gets the
  // same one.
  const int16_t first = GenSub1::FreeFile();
  const int16_t number = GenSub1::OpenRandomFile(path, 4);
  ASSERT_EQ(number, first);
  EXPECT_NE(GenSub1::FreeFile(), number);
  // Record 2 is written before record 1 exists. With records of 4 bytes it begins at byte 4.
  EXPECT_TRUE(GenSub1::PutRecord(number, 2, u"abcd"));
  EXPECT_TRUE(GenSub1::PutRecord(number, 1, u"wx"));
  std::u16string data;
  EXPECT_TRUE(GenSub1::GetRecord(number, 2, data));
  EXPECT_EQ(data, u"abcd");
  EXPECT_TRUE(GenSub1::GetRecord(number, 1, data));
  // The short text comes back at the full record length with two zeros behind it. The length is
  // given because the literal would otherwise end at the first zero.
  EXPECT_EQ(data, std::u16string(u"wx\0\0", 4));
  // Record 3 lies beyond the end of the file, so reading it fails.
  EXPECT_FALSE(GenSub1::GetRecord(number, 3, data));
  EXPECT_TRUE(GenSub1::CloseFile(number));
  // Closing a number that is no longer open gives false, and the number can then be given out
  // again.
  EXPECT_FALSE(GenSub1::CloseFile(number));
  EXPECT_EQ(GenSub1::FreeFile(), first);

  vek::testkit::ScriptedMessageBox box(vek::kIdOk);
  std::u16string error;
  // 0 means that the open failed. With 0 as the second argument the reason comes back in error and
  // no box is shown; with 1 the box appears.
  EXPECT_EQ(GenSub1::OpenReadFile(u(dir + "/missing.txt"), 0, error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(box.shown().empty());
  EXPECT_EQ(GenSub1::OpenReadFile(u(dir + "/missing.txt"), 1, error), 0);
  EXPECT_TRUE(box.sawText("Can not open the file " + dir + "/missing.txt: "));
}

/// A tree of three levels with files on each.
fs::path makeTree(const std::string& name) {
  const fs::path root = tests::folder(name) + "/Tree";
  put(root / "a.txt", "a");
  // A file without an extension, which a deletion by a pattern with a dot could leave behind.
  put(root / "noext", "b");
  put(root / "Sub" / "b.txt", "b");
  put(root / "Sub" / "Deeper" / "c.txt", "c");
  return root;
}

TEST(GeneralFolders, DeleteFolderWithSubfoldersRemovesTheWholeTree) {
  KeepFolder keep;
  const fs::path root = makeTree("delete_tree");
  EXPECT_TRUE(GenSub1::DeleteFolder(u(root.string()), GenSub1::kFolderWithSubfolders));
  EXPECT_FALSE(fs::exists(root));
  // Only the named folder may go, not the one around it.
  EXPECT_TRUE(fs::exists(root.parent_path()));
}

TEST(GeneralFolders, DeleteFolderFirstLeavesTheCurrentFolder) {
  KeepFolder keep;
  const fs::path root = makeTree("delete_current");
  // The current folder lies inside the tree, so deletion has to move out of it first. It ends in
  // the parent of the deleted folder.
  ASSERT_FALSE(vek::platform::changeCurrentDirectory((root / "Sub").string()));
  EXPECT_TRUE(GenSub1::DeleteFolder(u(root.string()), GenSub1::kFolderWithSubfolders));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(fs::path(vek::platform::currentDirectory()), root.parent_path());
}

TEST(GeneralFolders, ARelativePathIsTheFolderBelowTheCurrentOne) {
  KeepFolder keep;
  const fs::path root = makeTree("delete_relative");
  ASSERT_FALSE(vek::platform::changeCurrentDirectory(root.parent_path().string()));
  EXPECT_TRUE(GenSub1::DeleteFolder(u"Tree", GenSub1::kFolderWithSubfolders));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(fs::path(vek::platform::currentDirectory()), root.parent_path());
}

TEST(GeneralFolders, DeleteFolderAnswersFalseWhenTheLastRemovalFails) {
  KeepFolder keep;
  // Cancel answers the offer to try again, so the second call ends after one box.
  vek::testkit::ScriptedMessageBox box(vek::kIdCancel);
  const fs::path root = makeTree("delete_fails");
  // Without flag 4 the subfolder stays, so the folder cannot be removed.
  EXPECT_FALSE(GenSub1::DeleteFolder(u(root.string()), 0));
  EXPECT_TRUE(box.shown().empty());
  // The files directly in the folder are gone even though the call fails: deletion isn't undone.
  EXPECT_FALSE(fs::exists(root / "a.txt"));
  EXPECT_TRUE(fs::exists(root / "Sub" / "b.txt"));
  EXPECT_FALSE(GenSub1::DeleteFolder(u(root.string()), GenSub1::kFolderOfferRetry));
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_TRUE(box.sawText("The folder " + root.string() + " can not be deleted: "));
}

TEST(GeneralFolders, AMissingFolderIsReportedOnlyWithFlagOne) {
  vek::testkit::ScriptedMessageBox box(vek::kIdOk);
  const std::string missing = tests::folder("delete_missing") + "/Nothing";
  // A folder that isn't there counts as deleted unless the caller asks for the report, and then
  // the result is false.
  EXPECT_TRUE(GenSub1::DeleteFolder(u(missing), GenSub1::kFolderWithSubfolders));
  EXPECT_TRUE(box.shown().empty());
  EXPECT_FALSE(GenSub1::DeleteFolder(u(missing), GenSub1::kFolderReportMissing));
  EXPECT_TRUE(box.sawText("The folder " + missing + " does not exist."));
}

TEST(GeneralFolders, ALinkInTheTreeGoesButNotWhatItPointsTo) {
  KeepFolder keep;
  const fs::path root = makeTree("delete_link");
  // Lies beside the tree, not in it, so it can be lost only by following a link.
  const fs::path kept = root.parent_path() / "Kept";
  put(kept / "keep.txt", "k");
  put(root.parent_path() / "kept.txt", "k");
  ASSERT_FALSE(vek::platform::makeSymbolicLink(kept.string(), (root / "Sub" / "ToFolder").string()));
  ASSERT_FALSE(vek::platform::makeSymbolicLink((root.parent_path() / "kept.txt").string(), (root / "ToFile").string()));
  EXPECT_TRUE(GenSub1::DeleteFolder(u(root.string()), GenSub1::kFolderWithSubfolders));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(kept / "keep.txt"));
  EXPECT_TRUE(fs::exists(root.parent_path() / "kept.txt"));
}

TEST(GeneralPrograms, ProgramsOfTheProductFolderAreStartedFromIt) {
  vek::testkit::ScriptedMessageBox box(vek::kIdOk);
  EXPECT_FALSE(GenSub1::StartAptProgram(u"NoSuchApt.exe"));
  EXPECT_TRUE(box.sawText("NoSuchApt"));
  EXPECT_TRUE(box.sawText("VEKapt"));
  // Cleared so that the next check can't find a text of the first program.
  box.clear();
  EXPECT_FALSE(GenSub1::StartProdProgram(u"System\\NoSuchProd.exe"));
  EXPECT_TRUE(box.sawText("NoSuchProd"));
}

// The module is a folder inside the project, so its libraries are looked for beside it. The
// fixture doesn't create the module folder; put does when it writes a file there.
class ModuleFolders : public ::testing::Test {
 protected:
  fs::path project = tests::folder("module_project");
  fs::path module = project / "Rc1";
};

TEST_F(ModuleFolders, WithoutModuleKeysTheLibraryIsModLibInTheParent) {
  // The head is an item line, a line with two numbers and a name. The name is in the OEM code
  // page, where 0x84 is the letter read back as U+00E4, and the run of spaces is a single
  // separator.
  put(module / "Exists.Mod", "Room controller\r\n12              34\r\nRc\x84 1\r\n");
  GenSub1::ModuleInfo info;
  // The one field a caller fills in; the rest is read from the files or set to defaults.
  info.moduleFolder = u(module.string());
  ASSERT_TRUE(GenSub1::GetModuleLibrary(info, 1));
  EXPECT_EQ(info.pla, u"12");
  EXPECT_EQ(info.ela, u"34");
  EXPECT_EQ(info.moduleName, u"Rc\u00e4 1");
  EXPECT_FALSE(info.registersInLibrary);
  EXPECT_EQ(info.moduleLibrary, u"ModLib");
  EXPECT_EQ(info.libraryFolder, u((project / "ModLib").string()));
  // Without RegistersInLibrary the registers stay with the module, and "Load" is the default name
  // below that folder.
  EXPECT_EQ(info.registerFolder, info.moduleFolder);
  EXPECT_EQ(info.registerFiles, u((module / "Load").string()));
  EXPECT_EQ(info.model, u"");
}

TEST_F(ModuleFolders, ModuleKeysAndTheRegistersInTheLibrary) {
  // The quotes keep the comma within the item.
  put(module / "Exists.Mod",
      "\"Room, controller\"\r\n1 2\r\nRc1\r\n[Module]\r\nRegistersInLibrary=\"Yes\"\r\nModuleLibrary=\"Lib\"\r\n"
      "Model=\"6804\"\r\n");
  // With the registers in the library, RegisterFiles comes from the library's own Exists.Mod, so
  // the path ends in Lib/Regs.
  put(project / "Lib" / "Exists.Mod", "Library\r\n0 0\r\nLib\r\n[Module]\r\nRegisterFiles=\"Regs\"\r\n");
  GenSub1::ModuleInfo info;
  info.moduleFolder = u(module.string());
  ASSERT_TRUE(GenSub1::GetModuleInfo(info, 1));
  EXPECT_EQ(info.pla, u"1");
  EXPECT_EQ(info.ela, u"2");
  EXPECT_EQ(info.moduleName, u"Rc1");
  EXPECT_TRUE(info.registersInLibrary);
  EXPECT_EQ(info.model, u"6804");
  EXPECT_EQ(info.libraryFolder, u((project / "Lib").string()));
  EXPECT_EQ(info.registerFolder, info.libraryFolder);
  EXPECT_EQ(info.registerFiles, u((project / "Lib" / "Regs").string()));

  // The value "yes" makes the module its own library, so no folder named "yes" is looked for. The
  // same info is used again, so the folders of the first call have to be replaced.
  put(module / "Exists.Mod", "x\r\n1 2\r\nRc1\r\n[Module]\r\nModuleLibrary=\"yes\"\r\nRegistersInLibrary=\"Yes\"\r\n");
  ASSERT_TRUE(GenSub1::GetModuleLibrary(info, 1));
  EXPECT_EQ(info.libraryFolder, info.moduleFolder);
  EXPECT_EQ(info.registerFolder, info.moduleFolder);
}

TEST_F(ModuleFolders, AHeadThatDoesNotReadGivesFalseWithTheOpenMessage) {
  vek::testkit::ScriptedMessageBox box(vek::kIdOk);
  // In turn: nothing, no number line, words for numbers, one number without a name, no name, a
  // number with a letter behind it, and an unclosed quote.
  const char* heads[] = {"",
                         "only an item\r\n",
                         "item\r\nPLA ELA\r\nname\r\n",
                         "item\r\n1\r\n",
                         "item\r\n1 2\r\n",
                         "item\r\n1 2x\r\nname\r\n",
                         "\"unclosed\r\n1 2\r\nname\r\n"};
  for (const char* head : heads) {
    box.clear();
    put(module / "Exists.Mod", head);
    GenSub1::ModuleInfo info;
    info.moduleFolder = u(module.string());
    EXPECT_FALSE(GenSub1::GetModuleLibrary(info, 1)) << head;
    EXPECT_TRUE(box.sawText("Can not open the file " + (module / "Exists.Mod").string() + ": ")) << head;
    // The second argument controls the message, not the result, so 0 gives false as well.
    EXPECT_FALSE(GenSub1::GetModuleInfo(info, 0)) << head;
  }
  fs::remove(module / "Exists.Mod");
  GenSub1::ModuleInfo info;
  info.moduleFolder = u(module.string());
  box.clear();
  EXPECT_FALSE(GenSub1::GetModuleInfo(info, 0));
  EXPECT_TRUE(box.shown().empty());
}

TEST_F(ModuleFolders, SetCurrentModuleRefusesTheMixedMarkerAndAFolderWithoutModule) {
  KeepFolder keep;
  EXPECT_FALSE(GenSub1::SetCurrentModule(u"..."));
  EXPECT_FALSE(GenSub1::SetCurrentModule(u""));
  fs::create_directories(module);
  EXPECT_FALSE(GenSub1::SetCurrentModule(u(module.string())));
  // A refused folder must not have been stored as the current module.
  EXPECT_NE(GenSub1::GetMorvaneSetting(u"CurrentModule", u"none"), u(module.string()));
  put(module / "Exists.Mod", "x\r\n1 2\r\nRc1\r\n");
  EXPECT_TRUE(GenSub1::SetCurrentModule(u(module.string())));
  EXPECT_EQ(GenSub1::GetMorvaneSetting(u"CurrentModule", u"none"), u(module.string()));
  // Success also makes the module the process's current folder, which is why the test holds a
  // KeepFolder.
  EXPECT_EQ(fs::path(vek::platform::currentDirectory()), module);
}

/// What the system's converter makes of each byte 1..255 of a code page, one character per
/// byte: empty where the page has none for it.
std::vector<std::u16string> systemTable(const std::string& page, const std::string& dir) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    // Byte b stands on line b, so the lines can be counted back to bytes after the conversion. The
    // newline byte itself would break the count and leaves its line empty.
    if (b != '\n') bytes += char(b);
    bytes += '\n';
  }
  put(dir + "/" + page + ".in", bytes);
  vek::platform::ChildProcess child;
  const std::string out = dir + "/" + page + ".out";
  EXPECT_FALSE(vek::platform::ChildProcess::start(
      {"iconv", "-c", "-f", page, "-t", "UTF-16LE", "-o", out, dir + "/" + page + ".in"}, {}, child));
  int code = -1;
  EXPECT_TRUE(child.wait(-1, code));
  std::ifstream in(out, std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  const std::string text = raw.str();
  // Indexed by the byte itself, so entry 0 stays empty.
  std::vector<std::u16string> table(256);
  int b = 1;
  for (size_t i = 0; i + 1 < text.size() && b < 256; i += 2) {
    // UTF-16LE has the low byte first. The casts to uint8_t keep bytes from 0x80 up from being
    // sign-extended.
    const char16_t c = char16_t(uint8_t(text[i]) | (uint8_t(text[i + 1]) << 8));
    if (c == u'\n') {
      ++b;
    } else {
      table[size_t(b)] += c;
    }
  }
  return table;
}

TEST(GeneralCodePages, OemConversionAgreesWithTheSystemConverter) {
  // The tables below are made for these two pages, so a comparison under others would mean
  // nothing.
  ASSERT_EQ(vek::cp::ansiCodePage(), 1252u);
  ASSERT_EQ(vek::cp::oemCodePage(), 850u);
  const std::string dir = tests::folder("code_pages");
  const std::vector<std::u16string> ansi = systemTable("CP1252", dir);
  const std::vector<std::u16string> oem = systemTable("CP850", dir);
  int compared = 0;
  for (int a = 1; a < 256; ++a) {
    // Skips bytes without a character in code page 1252, and the newline, which has no entry in
    // the table.
    if (a == '\n' || ansi[size_t(a)].size() != 1) continue;
    const std::u16string c = ansi[size_t(a)];
    EXPECT_EQ(u(std::string(1, char(a))), c) << a;
    for (int o = 1; o < 256; ++o) {
      // Characters that code page 850 lacks find no match here and aren't compared.
      if (o == '\n' || oem[size_t(o)] != c) continue;
      EXPECT_EQ(n(GenSub1::CharToOem(c)), std::string(1, char(o))) << a;
      EXPECT_EQ(GenSub1::OemToChar(GenSub1::CharToOem(c)), c) << a;
      ++compared;
    }
  }
  // The bytes 1 to 127 without the newline give at most 126 matches, so more than 150 proves that
  // characters above 127 were compared too. Empty tables would otherwise pass unnoticed.
  EXPECT_GT(compared, 150);
}

}  // namespace
