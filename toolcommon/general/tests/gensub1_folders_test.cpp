// Tokens of file lists, the editor's starts, record fields, the module register's controllers and
// window places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolcommon/gensub1.h"
#include "toolcommon/gensub1_folders.h"

namespace vek::toolcommon::GenSub1 {
namespace {

// The folder below which the register tests write. VEK_TEST_ROOT wins when it is set, otherwise
// the system's temporary folder is used.
std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return (r ? std::string(r) : std::filesystem::temp_directory_path().string()) + "/folders";
}

TEST(GetNextToken, TokensOfAText) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u"a b,c", {u"a", u"b", u"c"}},
      {u"  \"x y,z\" w", {u"x y,z", u"w"}},
      {u"\"open\rrest", {u"open", u"rest"}},
      {u"one", {u"one"}},
  };
  for (const Case& c : cases) {
    int32_t position = 1;
    std::vector<std::u16string> got;
    // The position counts from 1, is moved on by each call and becomes 0 once the text is used up.
    // That last call can yield an empty token, so empty ones are not collected.
    while (position != 0) {
      std::u16string token = GetNextToken(c.text, position);
      if (!token.empty()) got.push_back(token);
    }
    EXPECT_EQ(got, c.tokens);
  }
  int32_t position = 1;
  EXPECT_EQ(GetNextToken(u"ab", position), u"ab");
  // One past the two characters: the text is used up, but only the next call says so with 0.
  EXPECT_EQ(position, 3);
  EXPECT_EQ(GetNextToken(u"ab", position), u"");
  EXPECT_EQ(position, 0);
}

TEST(EditorFileList, EachFileOnceAndAThirtyFirstSpoilsTheList) {
  // The second name differs from the first only in case and is dropped. The parentheses stay part
  // of the name, inside the quotes.
  EXPECT_EQ(EditorFileList(u"/p/A.Tse /p/a.tse (/p/b.Dpe)"), u"\"/p/A.Tse\" \"(/p/b.Dpe)\"");
  std::u16string many;
  // f0 to f29 make thirty different names, which still fit. One more turns the whole result into
  // 130 blanks instead of a shortened list.
  for (int i = 0; i < 30; ++i) many += u"/p/f" + fromAnsi(std::to_string(i)) + u" ";
  EXPECT_NE(EditorFileList(many), std::u16string(130, u' '));
  EXPECT_EQ(EditorFileList(many + u"/p/last"), std::u16string(130, u' '));
}

TEST(StartEditor, OneStartPerFileWhenMultiLoadIsNo) {
  // The blank at the end of the setting must not reach the program name handed to the callback.
  SetMorvaneSetting(u"Editor", u"Prod:\\System\\VEKedit.exe ");
  SetMorvaneSetting(u"EditorMultiLoad", u"No");
  std::vector<std::pair<std::u16string, std::u16string>> starts;
  const auto record = [&](const std::u16string& program, const std::u16string& arguments) {
    starts.emplace_back(program, arguments);
    return true;
  };
  StartEditor(u"/p/a.Tse /p/b.Tse /p/c.Tse", record);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].first, u"Prod:\\System\\VEKedit.exe");
  EXPECT_EQ(starts[2].second, u"\"/p/c.Tse\"");
  starts.clear();
  StartEditor(u"/p/a.Tse \"(/p/my file.Tse)\"", record);
  ASSERT_EQ(starts.size(), 1u) << "a name in parentheses takes one start of the editor";
  EXPECT_EQ(starts[0].second, u"\"/p/a.Tse\" \"(/p/my file.Tse)\"");
  SetMorvaneSetting(u"EditorMultiLoad", u"Yes");
}

// Builds one 74-byte register record: byte 0 tells whether it is in use, and the name fills 11
// bytes from offset 3, padded with blanks. A name longer than 11 would make the padding length
// wrap round.
std::string record(bool used, const std::string& name) {
  std::string r(74, '\0');
  r[0] = used ? 1 : 0;
  std::string padded = name + std::string(11 - name.size(), ' ');
  r.replace(3, 11, padded);
  return r;
}

// Writes a header of 74 bytes, with the record length at offset 10 and the record count at offset
// 12, then the records. Each number gets a single byte here.
void writeRegister(const std::string& folder, int recordLength, const std::vector<std::string>& records) {
  std::filesystem::create_directories(folder);
  std::string header(74, '\0');
  header[10] = char(recordLength);
  header[12] = char(records.size());
  std::ofstream out(folder + "/Modules.Dir", std::ios::binary | std::ios::trunc);
  out << header;
  for (const std::string& r : records) out << r;
}

TEST(ReadModuleRegister, ControllersInUseInFileOrder) {
  const std::string folder = root() + "/Project";
  writeRegister(folder, 74, {record(true, "AHU1"), record(false, "Old"), record(true, "Boiler")});
  std::vector<std::u16string> names;
  ASSERT_TRUE(ReadModuleRegister(fromAnsi(folder), names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"AHU1", u"Boiler"}));
  // The header now claims 80 bytes a record, and the register is refused for it.
  writeRegister(folder, 80, {record(true, "AHU1")});
  EXPECT_FALSE(ReadModuleRegister(fromAnsi(folder), names));
  EXPECT_FALSE(ReadModuleRegister(fromAnsi(root() + "/Nowhere"), names));
}

TEST(RecordFields, BytesWordsAndOemFields) {
  const std::u16string text = fromAnsi(std::string("\x4A\x01", 2)) + u"AB  ";
  EXPECT_EQ(ByteAt(text, 1), 0x4A);
  // The low byte comes first: 0x4A + 0x01 * 256 = 0x14A.
  EXPECT_EQ(WordAt(text, 1), 0x14A);
  EXPECT_EQ(OemFieldAt(text, 3, 4), u"AB");
  EXPECT_EQ(ExtensionNoDot(u"C:\\x\\Doc.Vte"), u"Vte");
  EXPECT_EQ(ExtensionNoDot(u"C:\\x\\Doc"), u"");
  // Only the first digit of the minor number is shown, so 37 gives 3.
  EXPECT_EQ(ProgramVersionText(2, 37), u"Version: 2.3");
}

TEST(WindowPlaces, BesideTheOwnerInTheLargerFreeArea) {
  // Left, top, width and height: the owner ends at 9000 across and 5000 down, leaving 6000 free on
  // its right against 3000 on its left.
  const FormRect owner{3000, 1000, 6000, 4000};
  // Taller than wide: right of the owner, where there is more room.
  FormRect tool = ShowBesideOwner(owner, {0, 0, 1000, 2000}, 15000, 9000, 0.0, 0.0);
  EXPECT_EQ(tool.left, 9000);
  EXPECT_EQ(tool.top, 0);
  // Wider than either side: below the owner.
  tool = ShowBesideOwner(owner, {0, 0, 7000, 1000}, 15000, 9000, 0.5, 0.0);
  EXPECT_EQ(tool.top, 5000);
  // The first fraction spreads the form over the free width: 0.5 * (15000 - 7000) = 4000.
  EXPECT_EQ(tool.left, 4000);
  const FormRect placed = PlaceAtRandom({0, 0, 5000, 3000}, 15000, 9000, 0.5, 0.5);
  EXPECT_EQ(placed.left, 5000);
  EXPECT_EQ(placed.top, 3000);
}

}  // namespace
}  // namespace vek::toolcommon::GenSub1
