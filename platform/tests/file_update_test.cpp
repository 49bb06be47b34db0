// Whole-file replacement under a writer's hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/file_update.h"

using vek::platform::FileUpdate;
using vek::platform::readWholeFile;

namespace {

std::string folder() { return std::getenv("VEK_TEST_ROOT"); }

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
  ASSERT_FALSE(FileUpdate::begin(path, false, u));
  EXPECT_FALSE(u.exists());
  std::string text;
  EXPECT_EQ(readWholeFile(path, text), std::errc::no_such_file_or_directory);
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
      for (int i = 0; i < 40; ++i) {
        FileUpdate u;
        ASSERT_FALSE(FileUpdate::begin(path, true, u));
        ASSERT_FALSE(u.commit(u.contents() + "+"));
      }
    });
  for (auto& t : writers) t.join();
  std::string text;
  ASSERT_FALSE(readWholeFile(path, text));
  EXPECT_EQ(text, std::string(240, '+'));
  EXPECT_EQ(files(dir), std::vector<std::string>{"counter"});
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
  for (FileShare share : {FileShare::DenyWrite, FileShare::DenyNone, FileShare::Exclusive}) {
    File reader;
    EXPECT_FALSE(File::open(path, {FileAccess::Read, share}, reader)) << int(share);
  }
  File before;
  ASSERT_FALSE(File::open(path, {FileAccess::Read, FileShare::DenyWrite}, before));
  ASSERT_FALSE(u.commit("new"));
  File after;
  ASSERT_FALSE(File::open(path, {FileAccess::ReadWrite, FileShare::DenyNone}, after));
  char text[8] = {};
  size_t got = 0;
  ASSERT_FALSE(before.read(text, sizeof text, got));
  EXPECT_EQ(std::string(text, got), "old");
  ASSERT_FALSE(after.read(text, sizeof text, got));
  EXPECT_EQ(std::string(text, got), "new");
}
