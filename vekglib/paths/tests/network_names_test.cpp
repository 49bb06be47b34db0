// Network names: canonical names through the drive and share maps, comparing and hashing file
// names, the drive letter of a share, and the strategy's first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "paths/network_names.h"
#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "settings/registry_paths.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/network_names.h"
#include "vekglib/registry.h"

namespace {

// Checks how drive letters, share names and host folders lead to one another. The fixture connects
// K: to a share in the environment and gives the shares their folders in the registry, so a path
// on K: passes through both maps before it reaches the disk. The tests with that fixture
// canonicalize, compare, hash and connect names over this setup. The last two tests do without it:
// one drives the connection cache with a clock of its own, the other races threads for the first
// use of the network functions.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// K: is connected to \\srv\data, C: is the local folder of the test, and the share \\srv\data
// and \\srv\free are reached in folders of the test.
class NetworkNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VEK_DRIVE_MAP", ("K=\\\\srv\\data;C=" + root() + "/c").c_str(), 1);
    vek::platform::makeDirectories(root() + "/c", 0700);
    vek::platform::makeDirectories(root() + "/shares/data/Dir", 0700);
    vek::platform::makeDirectories(root() + "/shares/free", 0700);
    share(u"srv\\data", "/shares/data");
    share(u"srv\\free", "/shares/free");
  }
  // The assertion returns from this helper only. After a failure SetUp still runs on, but gtest
  // then skips the test body; a call from within a test body does not stop that test.
  static void share(const std::u16string& name, const std::string& folder) {
    ASSERT_TRUE(vek::reg::writeString(u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\ShareMap\\" + name + u"\\",
                                      vek::cp::utf8ToUtf16(root() + folder)));
  }
};

std::string canonical(const char* path, uint32_t flags = 0) {
  // The odd start value shows that the call really writes 0 on success and does not just leave the
  // variable alone.
  int32_t error = -7;
  const std::string result = VEKlibGetCanonicalName(path, flags, &error);
  EXPECT_EQ(error, 0) << path;
  return result;
}

}  // namespace

TEST_F(NetworkNames, MappedDrivesGetTheirShareNames) {
  EXPECT_EQ(canonical("K:\\dir\\f.txt"), "\\\\srv\\data\\dir\\f.txt");
  EXPECT_EQ(canonical("k:"), "\\\\srv\\data");
  EXPECT_EQ(canonical("C:\\dir\\f.txt"), "C:\\dir\\f.txt");
  // A trailing backslash is dropped, except in the next case, where it belongs to the root "C:\".
  EXPECT_EQ(canonical("C:\\dir\\"), "C:\\dir");
  EXPECT_EQ(canonical("C:\\"), "C:\\");
  // With flag 0x04 the drive letter is kept instead of being replaced by its share.
  EXPECT_EQ(canonical("K:\\dir\\f.txt", 0x04), "K:\\dir\\f.txt");
  // Without a backslash after the colon the name is relative to the drive's current folder, so the
  // share name is not put in front.
  EXPECT_EQ(canonical("K:name"), "K:name");
  EXPECT_EQ(canonical("Q:\\x"), "Q:\\x");  // no such drive
  int32_t error = 0;
  EXPECT_EQ(std::u16string(VEKlibGetCanonicalNameW(u"K:\\x", 0, &error)), u"\\\\srv\\data\\x");
}

TEST_F(NetworkNames, TheHostPathOfAShareIsItsFolder) {
  // K: becomes \\srv\data, the share map turns that into shares/data, and "dir" takes the disk
  // spelling "Dir"; F.TXT does not exist and stays as written.
  EXPECT_EQ(vek::files::toHostPath("K:\\dir\\F.TXT"), root() + "/shares/data/Dir/F.TXT");
  EXPECT_EQ(vek::files::toHostPath("\\\\SRV\\data\\dir"), root() + "/shares/data/Dir");
  EXPECT_EQ(vek::files::toHostPath("\\\\srv\\unknown\\x"), "//srv/unknown/x");
}

TEST_F(NetworkNames, ComparingAndHashingFileNames) {
  int32_t error = -7;
  // The comparison answers -1 for equal and 0 for different; case and a trailing backslash do not
  // count.
  EXPECT_EQ(VEKlibCompareFileName("C:\\a\\", "c:\\A", 0, &error), -1);
  EXPECT_EQ(VEKlibCompareFileName("K:\\dir\\f.txt", "\\\\SRV\\Data\\Dir\\F.txt", 0, &error), -1);
  EXPECT_EQ(VEKlibCompareFileName("C:\\a", "C:\\b", 0, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(VEKlibCompareFileNameW(u"K:\\x\\", u"\\\\srv\\data\\X", 0, &error), -1);
  // A name that consists of the single ellipsis character equals whatever it is compared with.
  EXPECT_EQ(VEKlibCompareFileNameW(u"\u2026", u"anything", 0, &error), -1);
  // This variant asks whether the first name sorts before the second, again without regard to
  // case: a before B is -1, b before A is 0.
  EXPECT_EQ(VEKlibCompareFileNameLsW(u"C:\\a", u"c:\\B", 0, &error), -1);
  EXPECT_EQ(VEKlibCompareFileNameLsW(u"C:\\b", u"c:\\A", 0, &error), 0);
  // Names that compare as equal must have equal hashes, or a hash table keyed by file name would
  // miss them.
  EXPECT_EQ(VEKlibHashFileNameW(u"K:\\Dir\\", 0, &error), VEKlibHashFileNameW(u"k:\\dir", 0, &error));
  EXPECT_EQ(VEKlibHashFileNameW(u"\\\\srv\\data\\dir", 0, &error),
            VEKlibHashFileNameW(u"\\\\SRV\\DATA\\DIR\\", 0, &error));
}

TEST_F(NetworkNames, DriveLettersOfShares) {
  int32_t error = -7;
  EXPECT_EQ(VEKlibForceConnect("k:\\x", 0, &error), 'K');
  EXPECT_EQ(VEKlibForceConnect("\\\\SRV\\DATA", 0, &error), 'K');
  EXPECT_EQ(VEKlibForceConnectW(u"\\\\srv\\data", 0, &error), u'K');
  EXPECT_EQ(VEKlibForceConnect("relative\\name", 0x08, &error), 0);
  // The share is known but has no letter, and without flag 0x08 none is assigned; the next test
  // sets the flag and gets one.
  EXPECT_EQ(VEKlibForceConnect("\\\\srv\\free", 0, &error), 0);
  EXPECT_EQ(error, 0);
  vek::testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibForceConnect("", 0, &error), 0);
  EXPECT_EQ(VEKlibForceConnect(nullptr, 0, &error), 0);
  EXPECT_TRUE(boxes.sawText("VEKlibForceConnect illegal parameter 1 (UNC)"));
}

TEST_F(NetworkNames, AnUnmappedShareIsConnectedToTheHighestFreeLetter) {
  int32_t error = 0;
  EXPECT_EQ(VEKlibForceConnect("\\\\srv\\free", 0x08, &error), 'Z');
  EXPECT_EQ(VEKlibForceConnect("\\\\srv\\free", 0x08, &error), 'Z');  // now it has a letter
  // The new letter must be visible to the other functions too, both on the way to the disk and on
  // the way to the share name.
  EXPECT_EQ(vek::files::toHostPath("Z:\\x"), root() + "/shares/free/x");
  EXPECT_EQ(canonical("Z:\\x"), "\\\\srv\\free\\x");
  share(u"srv\\more", "/shares/free");
  // The wanted letter travels in the flags from bit 16 up: 'M' is 0x4D, so the value passed is
  // 0x4D0008.
  EXPECT_EQ(VEKlibForceConnectW(u"\\\\srv\\more", 0x08 | (uint32_t('M') << 16), &error), u'M');
  // The share already has M, so the request for another letter is not followed.
  EXPECT_EQ(VEKlibForceConnectW(u"\\\\srv\\more", 0x08 | (uint32_t('K') << 16), &error), u'M');
  EXPECT_EQ(VEKlibForceConnect("\\\\srv\\nowhere", 0x08, &error), 0);  // not in the share map
}

TEST(DriveConnections, ARemappedDriveGivesTheOldNameForTwoSeconds) {
  uint32_t now = 5000;
  // The cache reads its clock through this lambda, so the test moves time by changing now instead
  // of sleeping.
  vek::paths::DriveConnections cache([&] { return now; });
  const auto remote = [&](const char16_t* drive) {
    std::u16string name;
    size_t length = 0;
    const uint32_t answer = cache.Query(drive, name, 260, length);
    // A failure is returned as "#" and its code, so that names and codes can be compared through
    // one string.
    return answer == 0 ? name : u"#" + vek::cp::ansiToWide(std::to_string(answer));
  };
  ::setenv("VEK_DRIVE_MAP", "K=\\\\srv\\old;L=/tmp", 1);
  EXPECT_EQ(remote(u"K:"), u"\\\\srv\\old");
  EXPECT_EQ(remote(u"L:"), u"#2250");
  EXPECT_EQ(remote(u"x"), u"#1200");
  ::setenv("VEK_DRIVE_MAP", "K=\\\\srv\\new;L=\\\\srv\\l", 1);
  now += 1999;
  // The entry was made at 5000 and it is now 6999, an age of 1999, so the old name still holds
  // although the map has changed.
  EXPECT_EQ(remote(u"K:"), u"\\\\srv\\old");
  EXPECT_EQ(remote(u"L:"), u"#2250");  // local drives stay local
  now += 1;
  // At 7000 the age is exactly 2000 and the drive is looked up again.
  EXPECT_EQ(remote(u"K:"), u"\\\\srv\\new");
  std::u16string name;
  size_t length = 0;
  // \\srv\new has 9 characters and needs a tenth place for the terminator, so a capacity of 9 is
  // too small; the length reported does not count the terminator.
  EXPECT_EQ(cache.Query(u"K:", name, 9, length), 234u);
  EXPECT_EQ(length, 9u);
}

TEST(NetworkStrategy, FirstUseFromManyThreadsReplacesTheStrategyOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> names(8);
  std::vector<int32_t> installed(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only the elements of its own index, so the vectors need no lock; they
      // are read after the joins.
      installed[size_t(i)] = VEKNetBIOSInstalled();
      const char* name = VEKlibGetComputerName();
      names[size_t(i)] = name ? name : "(none)";
    });
  for (std::thread& t : threads) t.join();
  // One distinct value among the eight means that no thread saw a different or half-made strategy.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 1u);
  for (int32_t v : installed) EXPECT_EQ(v, 0);  // this platform has no NetBIOS
  // A NetBIOS computer name has at most 15 characters.
  EXPECT_LE(names[0].size(), 15u);
  EXPECT_EQ(VEKNetBIOS(nullptr), 3);
  EXPECT_NE(&vek::paths::currentNet(), nullptr);
}
