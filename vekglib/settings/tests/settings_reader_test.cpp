// The settings reader and the profile-file engine under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "settings/bootstrap_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "testkit/isolation.h"

using namespace vek::settings;

namespace {

std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// Binary mode keeps the line ends just as the test gives them. The unnamed stream is closed at the
// end of its statement, so the file is complete when the path is returned.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = root() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace

TEST(ProfileReader, GetIntReadsTheLeadingNumber) {
  const std::string path = writeFile("numbers.ini",
                                     "[Numbers]\r\nempty=\r\nabc=abc\r\nmixed=12abc\r\nneg=  -5\r\nquoted=\"42\"\r\n"
                                     "  spaced  =  7  \r\nbig=99999999999\r\nnovalue\r\n");
  const ProfileReader reader(path.c_str());
  // An empty value gives 2147483647 and not the default, while a missing key and a line without an
  // equals sign both give the default 33. Text without a leading number gives 0, "12abc" gives 12,
  // and a number too large for 32 bits stops at 2147483647.
  struct Case {
    const char* section;
    const char* key;
    int32_t expected;
  } cases[] = {
      {"Numbers", "empty", 2147483647}, {"Numbers", "missing", 33},     {"Numbers", "abc", 0},
      {"Numbers", "mixed", 12},         {"Numbers", "neg", -5},         {"Numbers", "quoted", 42},
      {"NUMBERS", "SPACED", 7},         {"Numbers", "big", 2147483647}, {"Numbers", "novalue", 33},
      {"Other", "empty", 33},
  };
  for (const Case& c : cases) EXPECT_EQ(reader.GetInt(c.section, c.key, 33), c.expected) << c.key;
  const std::string nothing = root() + "/nothing.ini";  // readers do not own their names
  const ProfileReader missing(nothing.c_str());
  EXPECT_EQ(missing.GetInt("Numbers", "abc", -9), -9);
  EXPECT_EQ(ReadSettingsInt(reader, "Numbers", "mixed", 0), 12);
}

TEST(ProfileReader, LongValuesAreReadWhole) {
  const std::string v511(511, 'a'), v600(600, 'b'), v40000(40000, 'c');
  const std::string path = writeFile("long.ini", "[L]\nv511=" + v511 + "\nv600=" + v600 + "\nv40000=" + v40000 + "\n");
  const ProfileReader reader(path.c_str());
  EXPECT_EQ(reader.GetStringA("L", "v511", ""), v511);
  EXPECT_EQ(reader.GetStringA("L", "v600", ""), v600);
  // The value is cut without any sign to the caller: 40000 characters go in and 32759 come out.
  EXPECT_EQ(reader.GetStringA("L", "v40000", "").size(), 32759u);  // the longest a read takes
  EXPECT_EQ(reader.GetStringW(u"L", u"v600", u""), std::u16string(600, u'b'));
  std::string out;
  EXPECT_EQ(ReadSettingsString(reader, out, "L", "v600", ""), v600);
}

TEST(ProfileReader, NamesIgnoreCaseFirstMatchWinsValuesLoseBlanksAndOnePairOfQuotes) {
  const std::string path = writeFile("names.ini",
                                     "; a comment\n[R\xE4ume]\nK\xF6k = 'kitchen'\nk\xF6k=second\nq=\"\"x\"\"\n"
                                     "m=\"open'\n[ r\xE4ume ]\nlater=1\n[Other]\nx=  padded value  \n");
  const ProfileReader reader(path.c_str());
  // Case is ignored for the ANSI letters beyond ASCII too, so C4 matches E4 and D6 matches F6. The
  // single quotes around the value are dropped as a pair.
  EXPECT_EQ(reader.GetStringA("R\xC4UME", "K\xD6K", "-"), "kitchen");
  // Only the outer pair goes, so ""x"" keeps its inner quotes. The next value keeps both of its
  // marks because they do not match.
  EXPECT_EQ(reader.GetStringA("r\xE4ume", "q", "-"), "\"x\"");
  EXPECT_EQ(reader.GetStringA("r\xE4ume", "m", "-"), "\"open'");
  EXPECT_EQ(reader.GetStringA("R\xE4ume", "later", "-"), "-");  // only the first section of a name
  EXPECT_EQ(reader.GetStringA("other", "X", "-"), "padded value");
  // The default is trimmed like a value from the file and loses its trailing blanks.
  EXPECT_EQ(reader.GetStringA("other", "none", "dflt  "), "dflt");
  EXPECT_EQ(reader.GetStringA("; a comment", "x", "-"), "-");
  // The list keeps both spellings of the repeated key in file order, although a read reaches only
  // the first.
  EXPECT_EQ(ProfileFile(path).keyNames("r\xE4ume"), (std::vector<std::string>{"K\xF6k", "k\xF6k", "q", "m"}));
}

TEST(ProfileReader, ReaderWithOnlyAWideNameReadsTheSameFile) {
  const std::string path = writeFile("wide.ini", "[S]\nname=M\xE4larv\xE4gen\n");
  // Widening byte by byte gives the right name as long as the path is plain ASCII.
  const std::u16string wide(path.begin(), path.end());
  const ProfileReader reader(nullptr, wide.c_str());
  // The narrow read returns the file's bytes unchanged, while the wide read turns E4 into U+00E4.
  EXPECT_EQ(reader.GetStringA("S", "name", ""), "M\xE4larv\xE4gen");
  EXPECT_EQ(reader.GetStringW(u"s", u"NAME", u""), u"M\u00E4larv\u00E4gen");
  std::u16string out;
  EXPECT_EQ(ReadSettingsStringW(reader, out, u"S", u"gone", u"d"), u"d");
}

TEST(ProfileReader, EmptyNameReadsTheDefaultProfileAndRelativeNamesTheMachineFolder) {
  std::ofstream(allLocalUsersFolderHost() + "/win.ini") << "[windows]\nbeep=yes\n";
  std::ofstream(allLocalUsersFolderHost() + "/SYSTEM.INI") << "[boot]\nshell=vek\n";
  EXPECT_EQ(ProfileReader("").GetStringA("windows", "beep", ""), "yes");
  EXPECT_EQ(ProfileReader("SYSTEM.INI").GetStringA("boot", "shell", ""), "vek");
  EXPECT_EQ(ProfileReader("system.ini").GetStringA("boot", "shell", ""), "vek");  // file names without case
  SettingsReaders* readers = settingsReaders();
  ASSERT_NE(readers, nullptr);
  EXPECT_EQ(readers->systemIni.GetStringA("boot", "shell", ""), "vek");
  // The file is written after the readers were fetched, and its value is still found, so a reader
  // looks into the file when asked and not when it is made.
  std::ofstream(allLocalUsersFolderHost() + "/Morvane.ini") << "[VEKlib]\nSharedMemorySize=64\n";
  EXPECT_EQ(readers->allLocalUsers.GetInt("VEKlib", "SharedMemorySize", 150), 64);
  EXPECT_EQ(readAllLocalUsersSettingInt("veklib", "sharedmemorysize", 150), 64);
}

TEST(ProfileFile, WritesReplaceInPlaceAndKeepTheRest) {
  const std::string path = writeFile("w.ini", "; settings\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  const ProfileFile f(path);
  // write returns something that tests false on success, hence ASSERT_FALSE. The key is found as
  // "X", but its line keeps the spelling "x".
  ASSERT_FALSE(f.write("a", "X", "10"));
  EXPECT_EQ(vek::testkit::readFile(path), "; settings\n[A]\nx=10\ny=2\n\n[B]\nz=3\n");
  ASSERT_FALSE(f.write("A", "new", "n"));
  // A new key goes after the last key of its section and before the blank line, so the gap to the
  // next section stays.
  EXPECT_EQ(vek::testkit::readFile(path), "; settings\n[A]\nx=10\ny=2\nnew=n\n\n[B]\nz=3\n");
  ASSERT_FALSE(f.write("C", "c", "1"));
  // A new section goes to the end, set off by a blank line.
  EXPECT_EQ(vek::testkit::readFile(path), "; settings\n[A]\nx=10\ny=2\nnew=n\n\n[B]\nz=3\n\n[C]\nc=1\n");
  ASSERT_FALSE(f.removeKey("A", "y"));
  ASSERT_FALSE(f.removeSection("b"));
  EXPECT_EQ(vek::testkit::readFile(path), "; settings\n[A]\nx=10\nnew=n\n\n[C]\nc=1\n");
  // Removing a key that is not there counts as success.
  ASSERT_FALSE(f.removeKey("A", "absent"));
  EXPECT_EQ(f.sectionNames(), (std::vector<std::string>{"A", "C"}));

  const ProfileFile fresh(root() + "/fresh.ini");
  ASSERT_FALSE(fresh.removeKey("S", "k"));  // nothing to remove makes no file
  EXPECT_EQ(vek::testkit::readFile(fresh.path()), "");
  ASSERT_FALSE(fresh.write("S", "k", "v"));
  // A new file gets Windows line ends, while the file above kept the plain ones it already had.
  EXPECT_EQ(vek::testkit::readFile(fresh.path()), "[S]\r\nk=v\r\n");
  EXPECT_EQ(ProfileReader(fresh.path().c_str()).GetStringA("S", "k", ""), "v");
}

// Each write changes one key but has to keep all the others in the file, so two writers that
// overlapped without a lock would undo each other's keys. Eight threads with 25 keys each make
// 200, with even threads writing to S0 and odd ones to S1.
TEST(ProfileFile, WritersOfDifferentKeysInManyThreadsLoseNone) {
  const ProfileFile f(root() + "/many.ini");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        ASSERT_FALSE(f.write("S" + std::to_string(t % 2), "k" + std::to_string(t) + "_" + std::to_string(i), "v"));
    });
  // All threads must have ended before the keys are counted, and before f, which they use by
  // reference, goes away.
  for (auto& w : writers) w.join();
  EXPECT_EQ(f.keyNames("S0").size() + f.keyNames("S1").size(), 200u);
}
