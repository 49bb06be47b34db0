// Share modes and range locks of host files among the opens of one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/file.h"

using namespace vek::platform;

namespace {

// Each call writes the file anew: the stream opens by truncating, so the content is exactly ten
// bytes, the size RefusedOpenLeavesTheFileAlone counts on. The unnamed stream is closed at the end
// of its statement, before a test opens the file.
std::string testFile() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path = std::string(root ? root : "/tmp") + "/share.bin";
  std::ofstream(path) << "0123456789";
  return path;
}

File::Options mode(FileAccess access, FileShare share) {
  File::Options o;
  o.access = access;
  o.share = share;
  return o;
}

}  // namespace

TEST(FileShare, SecondOpenFollowsTheShareModes) {
  using A = FileAccess;
  using S = FileShare;
  // The rule works in both directions: the second open's access must suit the first one's share
  // mode, and the first one's access must suit the second's. In the fourth row a writer that
  // denies nothing is already there, so a reader that asks for DenyWrite is refused.
  struct Case {
    File::Options first, second;
    bool allowed;
  } cases[] = {
      {mode(A::Read, S::DenyNone), mode(A::ReadWrite, S::DenyNone), true},
      {mode(A::Read, S::DenyWrite), mode(A::Read, S::DenyWrite), true},
      {mode(A::Read, S::DenyWrite), mode(A::Write, S::DenyNone), false},
      {mode(A::Write, S::DenyNone), mode(A::Read, S::DenyWrite), false},
      {mode(A::Write, S::DenyWrite), mode(A::Read, S::DenyNone), true},
      {mode(A::Write, S::DenyWrite), mode(A::Write, S::DenyNone), false},
      {mode(A::Read, S::DenyRead), mode(A::Read, S::DenyNone), false},
      {mode(A::Read, S::DenyRead), mode(A::Write, S::DenyNone), true},
      {mode(A::Write, S::Exclusive), mode(A::Read, S::DenyNone), false},
  };
  const std::string path = testFile();
  for (const Case& c : cases) {
    // New objects for each row, because the rows rely on destruction to drop the holds. The
    // ReadWrite open of the first row, if still held, would refuse the DenyWrite open that begins
    // the second.
    File first, second;
    ASSERT_FALSE(File::open(path, c.first, first));
    const std::error_code ec = File::open(path, c.second, second);
    EXPECT_EQ(!ec, c.allowed) << int(c.first.access) << "/" << int(c.first.share) << " then " << int(c.second.access)
                              << "/" << int(c.second.share);
    if (ec) {
      EXPECT_TRUE(isSharingViolation(ec));
    }
  }
}

TEST(FileShare, RefusedOpenLeavesTheFileAlone) {
  const std::string path = testFile();
  File holder, other;
  ASSERT_FALSE(File::open(path, mode(FileAccess::Read, FileShare::DenyWrite), holder));
  File::Options truncating = mode(FileAccess::Write, FileShare::DenyNone);
  // CreateAlways would empty an existing file, so the share modes have to be checked before
  // anything is truncated. The holder still sees ten bytes after the refusal.
  truncating.create = FileCreate::CreateAlways;
  EXPECT_TRUE(isSharingViolation(File::open(path, truncating, other)));
  uint64_t size = 0;
  ASSERT_FALSE(holder.size(size));
  EXPECT_EQ(size, 10u);
}

TEST(FileShare, FoldersAreNotOpened) {
  File f;
  // The test root is itself a folder; the error expected for it is permission_denied, not
  // is_a_directory.
  EXPECT_EQ(File::open(std::getenv("VEK_TEST_ROOT"), File::Options{}, f), std::errc::permission_denied);
}
