// Registry paths, the registry exports and the hive files of the registry store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system_info.h"
#include "settings/known_folders.h"
#include "settings/registry_paths.h"
#include "settings/registry_store.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/registry.h"
#include "vekglib/system.h"

using namespace vek::reg;
namespace fs = std::filesystem;

namespace {

// Turns a null result into "<null>", so that a test can tell a missing key from a value that reads
// as "". The flag starts at 99, a value the export does not use, so a call that leaves it unset
// shows up in the tests that check it.
std::string getString(const char* path, int32_t* success = nullptr) {
  int32_t ok = 99;
  const char* text = VEKlibGetRegistryStringA(path, &ok);
  if (success) *success = ok;
  return text ? text : "<null>";
}

// Each test runs on a machine of its own (vek-isolate sets the folders).
std::string machineHive() {
  // The path is put together here without hiveFile, so comparing the two in the hive folder test
  // is a real check.
  return vek::platform::environmentVariable("VEK_MACHINE_FOLDER") + "/registry/machine.hive";
}
std::string userHive() { return vek::platform::environmentVariable("VEK_USER_FOLDER") + "/registry/user.hive"; }

}  // namespace

// Each row gives a path and what the parser has to make of it. The root ends at the first
// backslash and the value name starts after the last one, so a path with fewer than two is
// refused. A root may be shortened from the end: "HKEY_L" is enough for LocalMachine, and "HKEY"
// or nothing at all means Classes. Longer names such as "HKEY_CURRENT_USERS" and the short forms
// "HKCU" and "HKLM" are refused.
TEST(RegistryPaths, RootsKeysAndValueNames) {
  struct {
    const char16_t* path;
    // Decides how a trailing backslash is taken. For "HKEY_CURRENT_USER\Software\X\" Access sets
    // defaultValue, while Delete leaves it false with the same key and empty value name. With an
    // empty key as well, Access is accepted and Delete refused.
    PathUse use;
    bool valid;
    Hive hive;
    const char16_t* key;
    const char16_t* value;
    bool defaultValue;
  } cases[] = {
      {u"HKEY_CURRENT_USER\\Software\\X\\Y", PathUse::Access, true, Hive::CurrentUser, u"Software\\X", u"Y", false},
      {u"HKEY_CURRENT_USER\\Software\\X\\", PathUse::Access, true, Hive::CurrentUser, u"Software\\X", u"", true},
      {u"HKEY_CURRENT_USER\\Software\\X\\", PathUse::Delete, true, Hive::CurrentUser, u"Software\\X", u"", false},
      {u"HKEY_CURRENT_USER\\\\", PathUse::Access, true, Hive::CurrentUser, u"", u"", true},
      {u"HKEY_CURRENT_USER\\\\", PathUse::Delete, false, Hive::Classes, u"", u"", false},
      {u"HKEY_CURRENT_USER\\", PathUse::Access, false, Hive::Classes, u"", u"", false},
      {u"HKEY_CURRENT_USER\\Y", PathUse::Access, false, Hive::Classes, u"", u"", false},
      {u"HKCU\\Software\\X\\Y", PathUse::Access, false, Hive::Classes, u"", u"", false},
      {u"HKLM\\Software\\X\\Y", PathUse::Access, false, Hive::Classes, u"", u"", false},
      {u"HKEY_CURRENT_USERS\\Software\\Y", PathUse::Access, false, Hive::Classes, u"", u"", false},
      {u"HKEY_CURRENT_USER", PathUse::Access, false, Hive::Classes, u"", u"", false},
      {u"hkey_local_machine\\SOFTWARE\\V", PathUse::Access, true, Hive::LocalMachine, u"SOFTWARE", u"V", false},
      {u"HKEY_L\\SOFTWARE\\V", PathUse::Access, true, Hive::LocalMachine, u"SOFTWARE", u"V", false},
      {u"HKEY\\CLSID\\V", PathUse::Access, true, Hive::Classes, u"CLSID", u"V", false},
      {u"\\CLSID\\V", PathUse::Access, true, Hive::Classes, u"CLSID", u"V", false},
      {u"HKEY_U\\A\\B", PathUse::Access, true, Hive::Users, u"A", u"B", false},
      {u"HKEY_CURRENT_C\\A\\B", PathUse::Access, true, Hive::CurrentConfig, u"A", u"B", false},
  };
  for (const auto& c : cases) {
    RegistryPath p;
    const std::u16string path = c.path;
    const bool valid = parseRegistryPath(path, c.use, p);
    // The path is narrowed only for the failure message, which works because the rows are plain
    // ASCII.
    ASSERT_EQ(valid, c.valid) << std::string(path.begin(), path.end());
    // In the refused rows the hive, key and value columns are mere fillers, so they must not be
    // compared.
    if (!valid) continue;
    EXPECT_EQ(p.hive, c.hive);
    EXPECT_EQ(p.key, c.key);
    EXPECT_EQ(p.value, c.value);
    EXPECT_EQ(p.defaultValue, c.defaultValue);
  }
}

TEST(Registry, StringsDwordsAndBlobs) {
  // The exports return -1 for success and 0 for failure. The byte E4 is an ANSI character: the
  // narrow read gives the same byte back, and the wide read gives U+00E4.
  EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_CURRENT_USER\\Software\\X\\Y", "Z\xE4hler"), -1);
  int32_t ok = 0;
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\Y", &ok), "Z\xE4hler");
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(getString("hkey_current_user\\SOFTWARE\\x\\y", &ok), "Z\xE4hler");  // names without case
  EXPECT_EQ(std::u16string(VEKlibGetRegistryStringW(u"HKEY_CURRENT_USER\\Software\\X\\Y", &ok)), u"Z\u00E4hler");

  EXPECT_EQ(VEKlibSetRegistryDWORD("HKEY_CURRENT_USER\\Software\\X\\N", 42), -1);
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\N", &ok), "");  // another type: "" with success
  EXPECT_EQ(ok, -1);
  // Two kinds of absence are told apart: a missing value in an existing key reads as "", while a
  // missing key gives a null pointer. Both set the flag to 0.
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\Missing", &ok), "");
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\NoSuchKey\\V", &ok), "<null>");
  EXPECT_EQ(ok, 0);
  // A path whose root is not understood reads just like a missing key.
  EXPECT_EQ(getString("HKCU\\Software\\X\\Y", &ok), "<null>");
  EXPECT_EQ(ok, 0);

  const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(VEKlibSetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\B", ten, 10), -1);
  unsigned char small[4] = {};
  // size works both ways: it takes the room in the buffer in and brings the length of the value
  // out.
  uint32_t size = sizeof small, type = 99;
  // Ten bytes do not fit into four, so the call fails, yet it still sets size to 10. A caller can
  // use that to get a large enough buffer and ask again.
  EXPECT_EQ(VEKlibGetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\B", small, &size, &type), 0);
  EXPECT_EQ(size, 10u);
  unsigned char big[16] = {};
  // The call before has overwritten size, so the room has to be set again before each read.
  size = sizeof big;
  EXPECT_EQ(VEKlibGetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\B", big, &size, &type), -1);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, uint32_t(kTypeBinary));
  EXPECT_EQ(std::memcmp(big, ten, 10), 0);
  size = sizeof big;
  // The blob read takes a value of any type used here and reports which it is, unlike the string
  // read, which gives "" for the same number.
  EXPECT_EQ(VEKlibGetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\N", big, &size, &type), -1);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, uint32_t(kTypeDword));
  // The number is stored with its lowest byte first, so 42 stands whole in the first of the four
  // bytes.
  EXPECT_EQ(big[0], 42);
  size = sizeof big;
  EXPECT_EQ(VEKlibGetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\Missing", big, &size, &type), 0);
  // A missing value sets the type to 0, so the type of the read before does not linger.
  EXPECT_EQ(type, 0u);
}

// A path ending in a backslash names the default value of its key. It can be set and read as text
// only: the number and blob exports refuse such a path, even for reading, and even though
// "default" would fit into the 16 bytes offered.
TEST(Registry, DefaultValues) {
  EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_CURRENT_USER\\Software\\X\\", "default"), -1);
  int32_t ok = 0;
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\", &ok), "default");
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(VEKlibSetRegistryDWORD("HKEY_CURRENT_USER\\Software\\X\\", 1), 0);
  const char byte = 1;
  EXPECT_EQ(VEKlibSetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\", &byte, 1), 0);
  char buffer[16];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(VEKlibGetRegistryBLOB("HKEY_CURRENT_USER\\Software\\X\\", buffer, &size, nullptr), 0);
  // Deleting with a trailing separator removes the default value.
  EXPECT_EQ(VEKlibDeleteRegistryEntryA("HKEY_CURRENT_USER\\Software\\X\\"), -1);
  // The answer is "" and not "<null>" because the key outlives its default value; the absent key
  // below shows the difference.
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\", &ok), "");
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\Absent\\", &ok), "<null>");
}

TEST(Registry, DeleteAndAppend) {
  EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\A", "1"), -1);
  // The value was written as "A" and is deleted as "a". The second delete returns 0 because
  // nothing is left to remove.
  EXPECT_EQ(VEKlibDeleteRegistryEntryA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\a"), -1);
  EXPECT_EQ(VEKlibDeleteRegistryEntryA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\A"), 0);
  int32_t ok = 0;
  EXPECT_EQ(getString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\A", &ok), "");
  EXPECT_EQ(ok, 0);

  // Appending to a value that does not exist starts from empty text. The export returns the whole
  // new text, so "ab" followed by "cd" gives "abcd".
  EXPECT_STREQ(VEKlibAddToRegistryStringA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\L", "ab", &ok), "ab");
  EXPECT_EQ(ok, -1);
  EXPECT_STREQ(VEKlibAddToRegistryStringA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\L", "cd", &ok), "abcd");
  VEKlibSetRegistryDWORD("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\D", 5);
  EXPECT_STREQ(VEKlibAddToRegistryStringA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\D", "x", &ok),
               "x");  // unreadable as text: ""
  // For a path it cannot use, the append returns an empty string, where the plain read returns
  // null.
  EXPECT_STREQ(VEKlibAddToRegistryStringA("HKCU\\A\\B", "x", &ok), "");
  EXPECT_EQ(ok, 0);
}

// The path parser accepts both of these roots, so the refusal comes later, from hives that have no
// file behind them. A read looks the same as one from a missing key.
TEST(Registry, HivesWithoutFilesRefuseEverything) {
  int32_t ok = 0;
  EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_USERS\\S-1-5-18\\X", "v"), 0);
  EXPECT_EQ(VEKlibSetRegistryDWORD("HKEY_CURRENT_CONFIG\\System\\X", 1), 0);
  EXPECT_EQ(getString("HKEY_USERS\\S-1-5-18\\X", &ok), "<null>");
}

TEST(Registry, MisuseIsReported) {
  // Collects the texts of the message boxes raised by the calls below, so that they can be
  // searched and counted.
  vek::testkit::ScriptedMessageBox boxes;
  uint32_t size = 4;
  char buffer[4];
  EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_CURRENT_USER\\A\\B", nullptr), 0);
  EXPECT_EQ(VEKlibSetRegistryStringA("", "x"), 0);
  EXPECT_EQ(VEKlibSetRegistryDWORD(nullptr, 1), 0);
  EXPECT_EQ(VEKlibSetRegistryBLOB("HKEY_CURRENT_USER\\A\\B", nullptr, 1), 0);
  EXPECT_EQ(VEKlibSetRegistryBLOB(nullptr, buffer, 1), 0);
  EXPECT_EQ(VEKlibGetRegistryBLOB("HKEY_CURRENT_USER\\A\\B", nullptr, &size, nullptr), 0);
  EXPECT_EQ(VEKlibGetRegistryBLOB("", buffer, &size, nullptr), 0);
  EXPECT_EQ(VEKlibDeleteRegistryEntryA(nullptr), 0);
  // Starts at 7 so that the 0 checked afterwards must have been written by the export.
  int32_t found = 7;
  EXPECT_STREQ(VEKlibGetModemUserInitKeyA("", &found), "");
  EXPECT_EQ(found, 0);
  for (const char* text : {"VEKlibSetRegistryString: value is NULL", "VEKlibSetRegistryString: key is NULL or empty",
                           "VEKlibSetRegistryDWORD: key is NULL or empty", "VEKlibSetRegistryBLOB: value is NULL",
                           "VEKlibSetRegistryBLOB: key is NULL or empty", "VEKlibGetRegistryBLOB: value is NULL",
                           "VEKlibGetRegistryBLOB: key is NULL or empty",
                           "VEKlibGetModemUserInitKeyA: modem must be a valid non-empty string."})
    EXPECT_TRUE(boxes.sawText(text)) << text;
  // Nine wrong calls give nine reports, so none is reported twice. The list above holds eight
  // texts; the report of VEKlibDeleteRegistryEntryA is covered by this count alone.
  EXPECT_EQ(boxes.shown().size(), 9u);
}

TEST(RegistryHives, FilesLiveInTheMachineAndUserFolders) {
  EXPECT_EQ(hiveFile(Hive::LocalMachine), machineHive());
  EXPECT_EQ(hiveFile(Hive::CurrentUser), userHive());
  VEKlibSetRegistryStringA("HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\MachineFolder", "/srv/vek");
  VEKlibSetRegistryStringA("HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder", "/home/u/vek");
  // The trailing backslash makes this the default value of the CLSID key, which the hive file
  // writes as an @ line directly below the key line.
  VEKlibSetRegistryStringA("HKEY_CLASSES_ROOT\\VEKload.Session\\CLSID\\", "{1}");
  // The files are read straight after the calls, so an export must have written its value to the
  // file before it returns.
  EXPECT_NE(vek::testkit::readFile(machineHive()).find("\"MachineFolder\"=\"/srv/vek\""), std::string::npos);
  EXPECT_NE(vek::testkit::readFile(userHive()).find("\"UserDataFolder\"=\"/home/u/vek\""), std::string::npos);
  EXPECT_NE(vek::testkit::readFile(hiveFile(Hive::Classes)).find("[VEKload.Session\\CLSID]\n@=\"{1}\""),
            std::string::npos);

  // The user hive can be read by its owner alone, while the machine hive can be read by every user
  // and written by its owner.
  EXPECT_EQ(std::filesystem::status(userHive()).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(machineHive()).permissions(), std::filesystem::perms(0644));
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(fs::path(machineHive()).parent_path()))
    EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

// Fills a hive with the values that are hardest to write as text, then checks that the text parses
// back to the same content and serialises to the same text again.
TEST(RegistryHives, TextFormRoundTrips) {
  HiveData hive;
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik", u"", stringValue(u"default")));
  // Value names may hold quotes, backslashes and line breaks. As the file is read line by line,
  // these have to be escaped in it.
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik", u"quote\"back\\slash\nline",
                            stringValue(u"tab\there \"q\" \\ \u00E4\u0416\U0001F600")));
  // D800 is half of a surrogate pair and has no valid UTF-8 form of its own, so the text form
  // needs a way to carry it unchanged. The x after it ends the hex escape.
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik", u"lone", stringValue(u"\xD800x\x01")));
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik", u"expand", stringValue(u"%TEMP%\\x", kTypeExpandString)));
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik", u"count", dwordValue(0xDEADBEEF)));
  Value nul;
  nul.type = kTypeString;
  // Text is held as UTF-16 with two bytes a character, low byte first: 61 00, 00 00, 62 00, 00 00
  // is a, null, b and the closing null. The length 8 must be given, since the string would
  // otherwise end at the first zero byte.
  nul.data = std::string("a\0\0\0b\0\0\0", 8);  // a string with a null character inside
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik\\Sub Key", u"nul", nul));
  Value odd;
  // A type without a text form of its own is written as hex with the type number in brackets, so
  // 0x0B becomes hex(b).
  odd.type = 0x0B;
  odd.data = std::string("\x01\x02\x03", 3);
  ASSERT_TRUE(hive.setValue(u"Software\\Norrvik\\Sub Key", u"q", odd));
  // The empty key name stands for the root of the hive, which can hold values too. This one also
  // has no data at all.
  ASSERT_TRUE(hive.setValue(u"", u"atRoot", Value{kTypeBinary, ""}));
  // A key without values must get a line of its own in the file, or it would be lost when the hive
  // is read back.
  ASSERT_TRUE(hive.createKey(u"Empty\\Key"));

  const std::string text = hive.serialise();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // header comes first.
  EXPECT_EQ(text.rfind("VEK registry hive 1\n", 0), 0u);
  EXPECT_NE(text.find("\"count\"=dword:deadbeef"), std::string::npos);
  // Each backslash of a value is doubled in the file, and this literal doubles it once more:
  // %TEMP%\x is stored as %TEMP%\\x.
  EXPECT_NE(text.find("\"expand\"=expand:\"%TEMP%\\\\x\""), std::string::npos);
  EXPECT_NE(text.find("\"q\"=hex(b):01,02,03"), std::string::npos);
  EXPECT_NE(text.find("[Empty\\Key]"), std::string::npos);

  HiveData back;
  ASSERT_TRUE(back.parse(text)) << text;
  // Comparing the texts also pins down the order of keys and values, which must not change on a
  // round trip.
  EXPECT_EQ(back.serialise(), text);
  EXPECT_EQ(valueText(*back.findValue(u"SOFTWARE\\NORRVIK", u"QUOTE\"BACK\\SLASH\nLINE")),
            u"tab\there \"q\" \\ \u00E4\u0416\U0001F600");
  EXPECT_EQ(valueText(*back.findValue(u"Software\\Norrvik", u"lone")), u"\xD800x\x01");
  EXPECT_EQ(back.findValue(u"Software\\Norrvik\\Sub Key", u"nul")->data, nul.data);
  EXPECT_EQ(back.findValue(u"Software\\Norrvik\\Sub Key", u"q")->type, 0x0Bu);
  // Only "Empty\Key" was created, so its parent has to come into being with it.
  EXPECT_TRUE(back.hasKey(u"empty"));
  // Keys are found without regard to case, but their names come back as they were first written.
  EXPECT_EQ(back.subkeys(u"software\\norrvik"), std::vector<std::u16string>{u"Sub Key"});
  // Only the direct children are listed. Empty comes before Software although Software was created
  // first.
  EXPECT_EQ(back.subkeys(u""), (std::vector<std::u16string>{u"Empty", u"Software"}));
}

TEST(RegistryHives, BadNamesAndFilesAreRefused) {
  HiveData hive;
  // A key name may not have an empty part, whether in the middle, at the start or at the end, and
  // may not hold a line break, which would split its line in the file.
  EXPECT_FALSE(hive.createKey(u"a\\\\b"));
  EXPECT_FALSE(hive.createKey(u"\\a"));
  EXPECT_FALSE(hive.createKey(u"a\nb"));
  EXPECT_FALSE(hive.setValue(u"a\\", u"v", dwordValue(1)));
  // In turn: a newer format, a wrong header, a value before any key, a number that is not hex, a
  // string without its closing quote, a value name without quotes, and bytes written with one
  // digit where two are needed.
  for (const char* text : {"VEK registry hive 2\n", "not a hive\n", "VEK registry hive 1\n\"v\"=\"no key\"\n",
                           "VEK registry hive 1\n[k]\n\"v\"=dword:xyz\n", "VEK registry hive 1\n[k]\n\"v\"=\"open\n",
                           "VEK registry hive 1\n[k]\nv=\"x\"\n", "VEK registry hive 1\n[k]\n\"v\"=hex:0,1\n"})
    EXPECT_FALSE(hive.parse(text)) << text;
  // Windows line ends and comment lines are accepted, and "hex:" with nothing after it is a binary
  // value of length zero.
  EXPECT_TRUE(hive.parse("VEK registry hive 1\r\n; edited on another system\r\n[k]\r\n\"v\"=hex:\r\n"));
  EXPECT_EQ(hive.findValue(u"k", u"v")->type, uint32_t(kTypeBinary));
}

TEST(RegistryHives, AFileThatCannotBeReadIsNeverOverwritten) {
  // An output stream does not create folders, so the registry folder must be there before the file
  // is written.
  fs::create_directories(fs::path(machineHive()).parent_path());
  const std::string later = "VEK registry hive 2\n[Future]\n\"x\"=\"y\"\n";
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the export reads it.
  std::ofstream(machineHive(), std::ios::binary) << later;
  // The write has to fail: saving a hive built from a file that was not understood would wipe out
  // its [Future] key.
  EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B", "v"), 0);
  int32_t ok = 0;
  EXPECT_EQ(getString("HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B", &ok), "<null>");
  EXPECT_EQ(vek::testkit::readFile(machineHive()), later);
  fs::remove(machineHive());
}

TEST(RegistryHives, AnUnreadableHiveIsReportedOnceWithItsFileAndLineAndStaysAsItIs) {
  // The reports are collected by a job's message thread, as a tool's job would collect them.
  ASSERT_NE(VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0), 0u);
  // The job collects the messages of this thread, which lets each case count and read them below.
  const uint32_t job = VEKmsgAddCurThread(0, "registry", MsgAttrRoute | MsgAttrCollect | 0x30, 0, 0);
  const std::string userFolder = vek::platform::environmentVariable("VEK_USER_FOLDER");
  const struct {
    const char* fault;
    const char* text;
    int line;
  } cases[] = {
      {"an unknown escape", "VEK registry hive 1\n[Software\\X]\n\"a\"=\"1\"\n\"b\"=\"bad \\q\"\n", 4},
      {"a newer format", "VEK registry hive 2\n[Software\\X]\n", 1},
      {"a value before any key", "VEK registry hive 1\n; note\n\"v\"=\"x\"\n", 3},
      {"an open key line", "VEK registry hive 1\r\n[Software\\X\r\n", 2},
      {"a bad number", "VEK registry hive 1\n\n[Software\\X]\n\"v\"=dword:xyz\n", 4},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case on a user folder of its own: a file is reported once per process.
    const std::string folder = userFolder + "/case" + std::to_string(++n);
    ::setenv("VEK_USER_FOLDER", folder.c_str(), 1);
    // The variable is changed while the process runs, so the store has to work out the path of the
    // user hive anew for each case.
    const std::string file = folder + "/registry/user.hive";
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << c.text;
    // Empties the job, so that the count below covers this case alone.
    VEKmsgResetThread(job);
    int32_t ok = 5;
    // In the first case this value stands on a good line before the bad one and is still not
    // returned: one bad line makes the whole file unreadable.
    EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\a", &ok), "<null>");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(VEKlibSetRegistryStringA("HKEY_CURRENT_USER\\Software\\X\\a", "new"), 0);
    VEKlibAddToRegistryStringA("HKEY_CURRENT_USER\\Software\\X\\a", "more", &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(VEKlibDeleteRegistryEntryA("HKEY_CURRENT_USER\\Software\\X\\a"), 0);
    EXPECT_EQ(getString("HKEY_CURRENT_USER\\Software\\X\\b"), "<null>");
    // Five calls have met the bad file by now, two reads, a write, an append and a delete, and
    // together they give a single report.
    ASSERT_EQ(VEKmsgThreadGetCount(job), 1);
    uint32_t position = VEKmsgThreadGetStartPos(job);
    const uint32_t message = VEKmsgThreadGetNext(0, &position);
    EXPECT_EQ(VEKmsgGetMsgCat(message), 3);  // a critical error
    EXPECT_EQ(std::string(VEKmsgGetMsgText(message)),
              "The registry file '" + file + "' cannot be read: line " + std::to_string(c.line) +
                  " is not understood. Its values are not read and nothing is written into it until it is mended.");
    // The file must be the same byte for byte, so that whoever mends it finds all of its content.
    EXPECT_EQ(vek::testkit::readFile(file), c.text);
  }
  ::setenv("VEK_USER_FOLDER", userFolder.c_str(), 1);
  // Undone in reverse order: first the thread's job, then the registration of the process.
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgUnRegProcClient(0, 0);
}

TEST(RegistryHives, ModemInitialisationLookup) {
  const char* base = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Class\\Modem\\";
  VEKlibSetRegistryStringA((std::string(base) + "0000\\DriverDesc").c_str(), "Standard Modem");
  VEKlibSetRegistryStringA((std::string(base) + "0001\\DriverDesc").c_str(), "Norrvik Fax Modem");
  VEKlibSetRegistryStringA((std::string(base) + "0001\\Init\\1").c_str(), "AT&F");
  bool found = false;
  // The lookup compares the name with the DriverDesc of each numbered key, ignoring case, and
  // returns the full path of UserInit beside the match. No UserInit value is written in this test,
  // so found tells that the modem is known, not that the value exists.
  EXPECT_EQ(modemUserInitKey("norrvik fax modem", found), std::string(base) + "0001\\UserInit");
  EXPECT_TRUE(found);
  // The lookup also changes the store: it puts Q0 after the AT of the first init string, so "AT&F"
  // becomes "ATQ0&F".
  EXPECT_EQ(getString((std::string(base) + "0001\\Init\\1").c_str()), "ATQ0&F");
  modemUserInitKey("Norrvik Fax Modem", found);
  EXPECT_EQ(getString((std::string(base) + "0001\\Init\\1").c_str()), "ATQ0&F");  // only once
  EXPECT_EQ(modemUserInitKey("Other Modem", found), "");
  EXPECT_FALSE(found);
  // This system is of the NT family: the export finds nothing.
  int32_t hit = 7;
  EXPECT_STREQ(VEKlibGetModemUserInitKeyA("Norrvik Fax Modem", &hit), "");
  EXPECT_EQ(hit, 0);
}

TEST(RegistryHives, RegistrationWritesTheEventLogSource) {
  EXPECT_EQ(DllRegisterServer(), VEK_S_OK);
  const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Norrvik VEK\\";
  uint32_t value = 0, size = 4, type = 0;
  // The number is read as raw bytes straight into value, so size has to offer exactly its four
  // bytes.
  EXPECT_EQ(VEKlibGetRegistryBLOB((key + "MaxSize").c_str(), &value, &size, &type), -1);
  EXPECT_EQ(value, 0x800000u);
  EXPECT_EQ(type, uint32_t(kTypeDword));
  // size is set again because the call before has written to it.
  size = 4;
  EXPECT_EQ(VEKlibGetRegistryBLOB((key + "VEK Service\\TypesSupported").c_str(), &value, &size, &type), -1);
  EXPECT_EQ(value, 7u);
  // The paths are written as the virtual drives translate them.
  const std::string machine = vek::platform::environmentVariable("VEK_MACHINE_FOLDER");
  // Only the front of the path is translated to a host folder; the rest keeps its backslashes, so
  // the expected text mixes both separators.
  EXPECT_EQ(getString((key + "File").c_str()), machine + "/system\\config\\Norrvik VEK.evt");
  // The product folder is held as wide text and must be converted to ANSI to match what the narrow
  // read returns.
  EXPECT_EQ(getString((key + "VEK Service\\EventMessageFile").c_str()),
            vek::cp::wideToAnsi(vek::settings::knownFolders().product) + "\\System\\VEKGLib.dll");
}
