// Whole-file replacement under a writer's hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/file_update.h"
#include "platform/process.h"

using vek::platform::FileUpdate;
using vek::platform::readWholeFile;

namespace {

std::string folder() { return std::getenv("VEK_TEST_ROOT"); }

// Names come in the order readdir gives, so callers search the list or expect a single entry. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

}  // namespace

TEST(FileUpdate, MissingFileIsMadeOnlyWhenAsked) {
  const std::string path = folder() + "/a.ini";
  FileUpdate u;
  // Without the create flag a missing file is no error: begin succeeds, exists() tells the
  // difference, and the read below shows that nothing was made on disk.
  ASSERT_FALSE(FileUpdate::begin(path, false, u));
  EXPECT_FALSE(u.exists());
  std::string text;
  EXPECT_EQ(readWholeFile(path, text), std::errc::no_such_file_or_directory);
  // The same object begins again without an end() in between. Now the file counts as existing,
  // with empty contents, before the first commit.
  ASSERT_FALSE(FileUpdate::begin(path, true, u));
  EXPECT_TRUE(u.exists());
  EXPECT_EQ(u.contents(), "");
  ASSERT_FALSE(u.commit("x=1\n"));
  u.end();
  ASSERT_FALSE(readWholeFile(path, text));
  EXPECT_EQ(text, "x=1\n");
}

TEST(FileUpdate, WritersInManyThreadsLoseNoChangeAndLeaveNoTemporaryFile) {
  const std::string dir = folder() + "/w";
  ::mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/counter";
  std::vector<std::thread> writers;
  for (int t = 0; t < 6; ++t)
    writers.emplace_back([&] {
      // Six threads with 40 rounds each append one character, 240 in all. If two writers ever
      // started from the same contents, one '+' would be overwritten and the final text would be
      // shorter.
      for (int i = 0; i < 40; ++i) {
        // Declared inside the loop so that its destruction ends the turn in each round; there is
        // no call of end() here.
        FileUpdate u;
        ASSERT_FALSE(FileUpdate::begin(path, true, u));
        ASSERT_FALSE(u.commit(u.contents() + "+"));
      }
    });
  for (auto& t : writers) t.join();
  std::string text;
  ASSERT_FALSE(readWholeFile(path, text));
  EXPECT_EQ(text, std::string(240, '+'));
  // The whole listing is compared, so a stray temporary or lock file beside the counter would fail
  // the test too.
  EXPECT_EQ(files(dir), std::vector<std::string>{"counter"});
}

// Beside the file lie new files that writers left when their process ended before the rename;
// the next writer removes those of ended processes and nothing else.
TEST(FileUpdate, WriterRemovesTheNewFilesOfEndedWritersOnly) {
  const std::string dir = folder() + "/left";
  ::mkdir(dir.c_str(), 0700);
  vek::platform::ChildProcess child;
  ASSERT_FALSE(vek::platform::ChildProcess::start({"true"}, {}, child));
  int code = -1;
  // Waiting for the child means its process is over, so its pid can stand for a writer that has
  // ended.
  ASSERT_TRUE(child.wait(10000, code));
  const std::string ended = std::to_string(child.pid());
  const std::string own = std::to_string(vek::platform::currentProcessId());
  // A name is removed only if it is a dot, the target's full name, the pid of an ended process, a
  // number and .tmp, with nothing after it. So .tool.ini.old.<pid>.1.tmp stays, as it belongs to
  // tool.ini.old, and .tool.ini.<pid>.tmp stays because it has no number.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".tool.ini." + ended + ".1.tmp", true},
      {".tool.ini." + ended + ".27.tmp", true},
      {".tool.ini." + own + ".2.tmp", false},     // a writer that still runs
      {".tool.ini.1.3.tmp", false},               // so does process 1
      {".other.ini." + ended + ".1.tmp", false},  // another file's
      {".tool.ini.old." + ended + ".1.tmp", false},
      {".tool.ini." + ended + ".tmp", false},
      {".tool.ini." + ended + ".1.tmp.keep", false},
      {"tool.ini." + ended + ".1.tmp", false},
  };
  for (const Case& c : cases) {
    // The files stay empty, since the cases differ only in their names.
    const int fd = ::open((dir + "/" + c.name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << c.name;
    ::close(fd);
  }
  FileUpdate u;
  ASSERT_FALSE(FileUpdate::begin(dir + "/tool.ini", true, u));
  ASSERT_FALSE(u.commit("[Tool]\r\n"));
  u.end();
  // Listed after the whole update, so the test does not depend on whether begin, commit or end
  // does the removing.
  const std::vector<std::string> left = files(dir);
  for (const Case& c : cases) EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.removed) << c.name;
}

// A writer's turn is no share mode: while one holds it, opens for reading (and writing that
// shares) go on, and what they read is the old file or the new one.
TEST(FileUpdate, OpensAreNotRefusedWhileAWriterHoldsItsTurn) {
  using vek::platform::File;
  using vek::platform::FileAccess;
  using vek::platform::FileShare;
  const std::string path = folder() + "/turn.ini";
  FileUpdate u;
  ASSERT_FALSE(FileUpdate::begin(path, true, u));
  ASSERT_FALSE(u.commit("old"));
  // Even Exclusive is granted during the turn. Each reader lives for one round only, as an
  // Exclusive or DenyWrite hold that lasted would get in the way of later opens.
  for (FileShare share : {FileShare::DenyWrite, FileShare::DenyNone, FileShare::Exclusive}) {
    File reader;
    EXPECT_FALSE(File::open(path, {FileAccess::Read, share}, reader)) << int(share);
  }
  // This reader denies writing and stays open across the next commit, which must succeed all the
  // same: the commit puts a new file under the name and does not write into the one held here.
  File before;
  ASSERT_FALSE(File::open(path, {FileAccess::Read, FileShare::DenyWrite}, before));
  ASSERT_FALSE(u.commit("new"));
  File after;
  // A ReadWrite open would be refused by the DenyWrite hold of the first reader if both were on
  // the same file. It passes because the path now leads to the new file.
  ASSERT_FALSE(File::open(path, {FileAccess::ReadWrite, FileShare::DenyNone}, after));
  char text[8] = {};
  size_t got = 0;
  // The earlier handle stays with the replaced file, so it reads the old text in full, with
  // nothing of the new one mixed in.
  ASSERT_FALSE(before.read(text, sizeof text, got));
  EXPECT_EQ(std::string(text, got), "old");
  ASSERT_FALSE(after.read(text, sizeof text, got));
  EXPECT_EQ(std::string(text, got), "new");
}
