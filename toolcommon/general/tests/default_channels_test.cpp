// The upgrade of the channel file to the default channels, on channel files of the test's own
// machine folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "comsettings/settings_files.h"
#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/process.h"
#include "testkit/isolation.h"
#include "toolcommon/default_channels.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"

using namespace vek::toolcommon;
namespace fs = std::filesystem;

namespace {

std::string hostPath(const char16_t* path) {
  return vek::files::toHostPath(vek::cp::wideToAnsi(VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

// The bare name means this helper here; the library's type of the same name has to be written with
// vek::comsettings.
struct ChannelFile {
  std::string path = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  std::string morvane = hostPath(u"AllLocalUsers:\\Morvane.Ini");
  ChannelFile() {
    fs::remove(path);
    // A Morvane.Ini left with BoundMode "Yes" would make the procedure do nothing, and the other
    // tests would fail.
    fs::remove(morvane);
  }
  ~ChannelFile() {
    fs::remove(path);
    fs::remove(morvane);
  }
  // Without a file name the text goes to the channel file. The old content is replaced.
  void put(const std::string& text, const std::string& file = {}) const {
    std::ofstream(file.empty() ? path : file, std::ios::binary) << text;
  }
  std::string text() const { return vek::testkit::readFile(path); }
  vek::comsettings::ChannelFile model() const {
    vek::comsettings::ChannelFile f;
    // read gives an error value, so false means success.
    EXPECT_FALSE(vek::comsettings::ChannelFile::read(path, f));
    return f;
  }
};

/// The file's time and text, and a second name for it: a file put in its place is another file.
struct Stamp {
  explicit Stamp(const std::string& file) : path(file), link(file + ".same") {
    // A link left by an interrupted run has to go first, as create_hard_link throws when the name
    // exists.
    fs::remove(link);
    fs::create_hard_link(path, link);
    time = fs::last_write_time(path);
    text = vek::testkit::readFile(path);
  }
  ~Stamp() { fs::remove(link); }
  // The link shows a file put in place of the old one; time and text show a change made within the
  // same file.
  bool unchanged() const {
    return fs::equivalent(path, link) && fs::last_write_time(path) == time && vek::testkit::readFile(path) == text;
  }
  std::string path, link;
  fs::file_time_type time;
  std::string text;
};

TEST(CreateDefaultChannels, CurrentFileIsLeftAlone) {
  ChannelFile f;
  // The stamp "5" alone decides: the file has an unknown type and lacks the default channels, yet
  // it has to stay as it is.
  f.put("[VEKcom]\r\nAutoCheck = \"5\"\r\n\r\n[Device]\r\nName = \"Odd\"\r\nType = \"*NullChannel\"\r\n");
  // An hour back, so that a rewrite with the same text would still show in the time.
  fs::last_write_time(f.path, fs::last_write_time(f.path) - std::chrono::hours(1));
  const Stamp before(f.path);
  EXPECT_TRUE(AutoCheckVEKcom::CreateDefaultChannels());
  EXPECT_TRUE(before.unchanged());
}

TEST(CreateDefaultChannels, FileWithBothKindsOnlyGetsTheStamp) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // Type "*tcp/ip" is in small letters although the default is written "*TCP/IP". No network
  // channel is expected to be added, so types compare without regard to case.
  const std::string devices =
      "[Device]\r\nName = \"Net\"\r\nType = \"*tcp/ip\"\r\n\r\n[Device]\r\nName = \"G\"\r\nType = \"*DialUpGroup\"\r\n";
  // A changed stamp replaces its whole line, so the remark "; old" goes. A new stamp becomes the
  // last key of [VEKcom], before the blank line.
  const Case cases[] = {
      {"stamp changed", "[VEKcom]\r\nAutoCheck = \"3\" ; old\r\nDefault = \"Net\"\r\n\r\n" + devices,
       "[VEKcom]\r\nAutoCheck = \"5\"\r\nDefault = \"Net\"\r\n\r\n" + devices},
      {"stamp added", "[VEKcom]\r\nDefault = \"Net\"\r\n\r\n" + devices,
       "[VEKcom]\r\nDefault = \"Net\"\r\nAutoCheck = \"5\"\r\n\r\n" + devices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelFile f;
    f.put(c.text);
    EXPECT_TRUE(AutoCheckVEKcom::CreateDefaultChannels());
    EXPECT_EQ(f.text(), c.expected);
  }
}

TEST(CreateDefaultChannels, UnknownTypesGoAndTheDefaultsComeOnce) {
  ChannelFile f;
  // "Gone" has an unknown type and "NoType" has none, so both are dropped. "COM1" stays, and
  // [Other] isn't a channel and has to survive.
  f.put(
      "; channels\r\n[Device]\r\nName = \"Gone\"\r\nType = \"*NullChannel\"\r\n\r\n"
      "[Device]\r\nName = \"COM1\"\r\nType = \"*WinPort\"\r\nPort = \"COM1\"\r\n\r\n"
      "[Device]\r\nName = \"NoType\"\r\nPort = \"COM2\"\r\n\r\n"
      "[Other]\r\nKeep = \"1\"\r\n");
  EXPECT_TRUE(AutoCheckVEKcom::CreateDefaultChannels());
  const std::string once = f.text();
  vek::comsettings::ChannelFile model = f.model();
  // One kept channel and three appended defaults make 4. The indexes below rely on it.
  ASSERT_EQ(model.channelCount(), 4u);
  EXPECT_EQ(model.channel(0, "Name"), "COM1");
  EXPECT_FALSE(model.findChannel("Gone"));
  EXPECT_FALSE(model.findChannel("NoType"));
  EXPECT_EQ(model.channel(1, "Name"), "Network");
  EXPECT_EQ(model.channel(2, "Name"), "DialUpModemGroup");
  EXPECT_EQ(model.channel(3, "Name"), "DialUpModem1");
  EXPECT_NE(once.find("[Other]\r\nKeep = \"1\"\r\n"), std::string::npos);
  EXPECT_EQ(once.find("AutoCheck"), std::string::npos);  // no [VEKcom]: no stamp

  // The appended sections, their keys in order, without comments.
  const std::string appended =
      "[Device]\r\nName = \"Network\"\r\nType = \"*TCP/IP\"\r\n"
      "Description = \"Standard communication channel for TCP/IP Networks.\"\r\n\r\n"
      "[Device]\r\nName = \"DialUpModemGroup\"\r\nType = \"*DialUpGroup\"\r\n"
      "Description = \"Standard communication channel for dial-up connections.\"\r\n\r\n"
      "[Device]\r\nName = \"DialUpModem1\"\r\nType = \"*DialUpModem\"\r\nDialUpGroup = \"DialUpModemGroup\"\r\n"
      "PropertiesFile = \"Generic\"\r\nDescription = \"Standard dial-up modem.\"\r\n\r\n";
  // Keeps the subtraction on the next line from wrapping round when the text is too short.
  ASSERT_GE(once.size(), appended.size());
  EXPECT_EQ(once.substr(once.size() - appended.size()), appended);

  // Without a stamp the upgrade runs again, and adds nothing more.
  EXPECT_TRUE(AutoCheckVEKcom::CreateDefaultChannels());
  // By now the unknown types are gone and both default kinds are present, so the second run has
  // nothing to change.
  EXPECT_EQ(f.text(), once);
}

TEST(CreateDefaultChannels, BoundModeReadsAndWritesNothing) {
  for (const char* yes : {"Yes", "YES", "yes"}) {
    ChannelFile f;
    f.put(std::string("[VEKcom]\r\nBoundMode = \"") + yes + "\"\r\n", f.morvane);
    f.put("[Device]\r\nName = \"Gone\"\r\nType = \"*NullChannel\"\r\n");
    fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_write);
    // The stamp reads the file, so it has to be taken before the permissions are removed.
    const Stamp before(f.path);
    // With no permissions an ordinary user's attempt to read fails, which would show in the
    // result. Root can read the file regardless.
    fs::permissions(f.path, fs::perms::none);
    EXPECT_TRUE(AutoCheckVEKcom::CreateDefaultChannels()) << yes;
    // unchanged reads the text again and needs the permission back. A change of mode doesn't alter
    // the modification time.
    fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(before.unchanged());
  }
}

TEST(CreateDefaultChannels, MissingFileMakesNone) {
  ChannelFile f;
  EXPECT_FALSE(AutoCheckVEKcom::CreateDefaultChannels());
  EXPECT_FALSE(fs::exists(f.path));
}

TEST(CreateDefaultChannels, FileThatDoesNotReadWholeIsNotRewritten) {
  // The first text has a quote that isn't closed on its line, the second a bracket that is never
  // closed. Writing back a partly read file would lose the rest, so the text must stay the same to
  // the byte.
  for (const std::string& text :
       {std::string("[VEKcom]\r\nAutoCheck = \"1\r\n[Device]\r\nName = \"A\"\r\nType = \"x\"\r\n"),
        std::string("[Device]\r\nName = [\r\nunclosed\r\n")}) {
    ChannelFile f;
    f.put(text);
    EXPECT_FALSE(AutoCheckVEKcom::CreateDefaultChannels());
    EXPECT_EQ(f.text(), text);
  }
}

TEST(CreateDefaultChannels, RewriteKeepsTheOwnerOnlyMode) {
  ChannelFile f;
  f.put("[VEKcom]\r\nAutoCheck = \"1\"\r\n\r\n[Device]\r\nName = \"P\"\r\nType = \"*TCP/IP\"\r\nPassword = \"s\"\r\n");
  // The file holds a password, so a rewritten file with the default mode could let other users
  // read it.
  fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(AutoCheckVEKcom::CreateDefaultChannels());
  EXPECT_EQ(vek::testkit::permissionBits(f.path), 0600);
  EXPECT_NE(f.text().find("AutoCheck = \"5\""), std::string::npos);
  EXPECT_NE(f.text().find("Password = \"s\""), std::string::npos);
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(f.path).parent_path())) {
    // Adds 1 for a name containing "VEKcom", so the channel file itself gives the expected 1 and a
    // temporary file named after it would make 2.
    files += entry.path().filename().string().find("VEKcom") != std::string::npos;
  }
  EXPECT_EQ(files, 1);
}

TEST(CreateDefaultChannels, FileOfAnotherOwnerIsNotReplacedByOneOfOurs) {
  // Changing a file's owner needs root, so other users skip the test.
  if (vek::platform::currentUserId() != 0) GTEST_SKIP() << "only root gives a file to another user";
  ChannelFile f;
  const std::string text = "[VEKcom]\r\nAutoCheck = \"1\"\r\n";
  f.put(text);
  vek::platform::ChildProcess chown;
  ASSERT_FALSE(vek::platform::ChildProcess::start({"chown", "12345", f.path}, {}, chown));
  int exitCode = -1;
  ASSERT_TRUE(chown.wait(60000, exitCode));
  ASSERT_EQ(exitCode, 0);
  // Root could write here, but a file put in place of this one would belong to root. The procedure
  // has to refuse, leaving text and owner as they were.
  EXPECT_FALSE(AutoCheckVEKcom::CreateDefaultChannels());
  EXPECT_EQ(f.text(), text);
  vek::platform::FileStatus status;
  ASSERT_FALSE(vek::platform::fileStatus(f.path, status));
  EXPECT_EQ(status.owner, 12345u);
}

// Passes when the call returns; there is no result to compare.
TEST(CreateDefaultChannels, EmptyProcedureDoesNothing) { AutoCheckVEKcom::EmptyProcedure(); }

}  // namespace
