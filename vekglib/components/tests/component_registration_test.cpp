// Registration of a component into the classes hive (by vek-register, a process of its own) and
// the rules for which libraries the layer loads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "settings/registry_store.h"
#include "testkit/child_lines.h"
#include "testkit/component_registration.h"
#include "testkit/isolation.h"
#include "vekglib/codepages.h"
#include "vekglib/com_server.h"

using namespace vek;
using vek::component::libraryRefusal;

namespace {

// Runs the registration program as a separate process and then reads the classes hive to see what
// it wrote or removed. A helper turns a value into text and gives a marker for a missing one, so a
// table of expected entries can be compared directly. A further test lets a thread change the same
// hive meanwhile and checks that neither side loses entries. The last one checks which file and
// folder permissions make a library refused, within a machine folder of its own.
std::string text(const reg::HiveData& hive, std::u16string_view key, std::u16string_view name = u"") {
  const reg::Value* value = hive.findValue(key, name);
  return value ? cp::utf16ToUtf8(reg::valueText(*value)) : "<none>";
}

constexpr char16_t kClassKey[] = u"CLSID\\{7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F10}";

TEST(ComponentRegistration, WritesTheClassesKeysAndRemovesThemAgain) {
  ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {VEK_TEST_COMPONENT}), 0);
  reg::HiveData hive;
  ASSERT_TRUE(reg::loadHive(reg::Hive::Classes, hive));
  std::string library;
  // The call answers an error, so false is success. The hive is expected to hold the resolved
  // path, which may differ from the one passed in.
  ASSERT_FALSE(platform::realPath(VEK_TEST_COMPONENT, library));
  const std::u16string key = kClassKey;
  struct Case {
    std::u16string key, name;
    std::string expected;
  } cases[] = {
      {u"VekTest.Source.1", u"", "Source Class"},
      {u"VekTest.Source.1\\CLSID", u"", "{7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F10}"},
      {u"VekTest.Source", u"", "Source Class"},
      {u"VekTest.Source\\CLSID", u"", "{7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F10}"},
      {u"VekTest.Source\\CurVer", u"", "VekTest.Source.1"},
      {key, u"", "Source Class"},
      {key + u"\\ProgID", u"", "VekTest.Source.1"},
      {key + u"\\VersionIndependentProgID", u"", "VekTest.Source"},
      {key + u"\\InprocServer32", u"", library},
      {key + u"\\InprocServer32", u"ThreadingModel", "Apartment"},
      {key + u"\\TypeLib", u"", "{7D1E5A04-3C2B-4A19-9E07-5B6C7D8E9F10}"},
      {u"TypeLib\\{7D1E5A04-3C2B-4A19-9E07-5B6C7D8E9F10}\\1.0", u"", "VekTest 1.0 Type Library"},
  };
  // An empty name stands for the key's default value.
  for (const Case& c : cases) EXPECT_EQ(text(hive, c.key, c.name), c.expected) << cp::utf16ToUtf8(c.key);
  // This key is checked for its presence alone, as no value is expected in it.
  EXPECT_TRUE(hive.hasKey(key + u"\\Programmable"));

  ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEK_TEST_COMPONENT}), 0);
  // Loaded afresh, because the other process changed the hive after the first load.
  ASSERT_TRUE(reg::loadHive(reg::Hive::Classes, hive));
  // The type library must go as a whole, not just its 1.0 key.
  for (const char16_t* gone :
       {u"VekTest.Source.1", u"VekTest.Source", kClassKey, u"TypeLib\\{7D1E5A04-3C2B-4A19-9E07-5B6C7D8E9F10}"})
    EXPECT_FALSE(hive.hasKey(gone)) << cp::utf16ToUtf8(gone);
}

TEST(ComponentRegistration, LosesNothingBesideAnotherWriterOfTheHive) {
  std::atomic<bool> registering{true};
  std::thread writer([&] {
    // Runs for as long as the registration does, but at least 20 rounds and at most 200. A quick
    // registration therefore still leaves 20 entries to check, and a slow one cannot keep the
    // thread going for ever.
    for (int i = 0; i < 200 && (registering || i < 20); ++i)
      reg::changeHive(reg::Hive::Classes, [i](reg::HiveData& hive) {
        return hive.setValue(u"Other\\" + cp::utf8ToUtf16(std::to_string(i)), u"", reg::dwordValue(uint32_t(i)));
      });
  });
  EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {VEK_TEST_COMPONENT}), 0);
  // Cleared before the join, so the thread stops early once it has its 20 rounds.
  registering = false;
  writer.join();
  reg::HiveData hive;
  ASSERT_TRUE(reg::loadHive(reg::Hive::Classes, hive));
  EXPECT_TRUE(hive.hasKey(std::u16string(kClassKey) + u"\\InprocServer32"));
  // Only the first 20 entries are certain to have been written, so no more are looked for.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(hive.hasKey(u"Other\\" + cp::utf8ToUtf16(std::to_string(i)))) << i;
  EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEK_TEST_COMPONENT}), 0);
}

TEST(ComponentRegistration, ReportsAFailureWithExitCodeOne) {
  EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"/nonexistent/libnothing.so"}), 1);
  // Calling it without a library is a failure too, whereas asking for help is not.
  EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {}), 1);
  std::string help;
  EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"--help"}, &help), 0);
  EXPECT_NE(help.find("vek-register [-u] LIBRARY"), std::string::npos);
}

TEST(ComponentLibraries, OnlyThoseNoOtherUserCanChangeAreLoaded) {
  testkit::IsolatedMachine machine;
  const std::string folder = machine.root() + "/lib";
  ASSERT_FALSE(platform::makeDirectories(folder, 0755));
  ASSERT_FALSE(platform::setAccess(folder, 0755, -1));
  const std::string library = folder + "/libcopy.so";
  // The content does not matter: the refusal is decided without loading the file, so plain text
  // will do.
  machine.writeFile("lib/libcopy.so", "not really a library");
  struct Case {
    // Write permission for the group or for others, on the file or its folder, leads to refusal.
    // The exception is 01777: in a folder with the sticky bit, other users cannot replace a file
    // they do not own.
    unsigned folderMode, fileMode;
    bool refused;
  } cases[] = {
      {0755, 0644, false}, {0755, 0664, true}, {0755, 0646, true},
      {0775, 0644, true},  {0777, 0644, true}, {01777, 0644, false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(platform::setAccess(folder, c.folderMode, -1));
    ASSERT_FALSE(platform::setAccess(library, c.fileMode, -1));
    // An empty answer means the library may be loaded; otherwise it holds the reason.
    EXPECT_EQ(!libraryRefusal(library).empty(), c.refused) << std::oct << c.folderMode << " " << c.fileMode;
  }
  // Back to a mode that was accepted above, so the two refusals below come from the path itself:
  // one is not absolute, the other names no existing file.
  ASSERT_FALSE(platform::setAccess(folder, 0755, -1));
  EXPECT_FALSE(libraryRefusal("libcopy.so").empty());
  EXPECT_FALSE(libraryRefusal(folder + "/missing.so").empty());
}

}  // namespace
