// The file object: opens with their messages and prompts, error words, share modes and range
// locks, reads and writes, and closing with its change declaration.
#include "files/tests/file_test_support.h"

#include "vekglib/file_api.h"
#include "vekglib/message_box.h"
#include "vekglib/vekfile.h"

using namespace vek::files;
using filetest::FileTest;

namespace {

// The tests call the file object through its C functions, and once through CVEKfileNarrow. They
// judge a call by its result, the error word, the boxes recorded in boxes_ and the files left on
// disk. Answers are queued in boxes_ before the call that asks. Handles are closed after failed
// opens too, because a failed open still hands one out.
class FileObject : public FileTest {};

}  // namespace

// The rows differ in what is missing. If only the file is absent, the low part of the error word
// is 2; if its folder is absent as well, it is 3. Both carry the same high bits 0x0C000000. The
// flag takes away the box alone: the open still fails and the error word is still filled in.
TEST_F(FileObject, MissingFileOrFolderWithNoMissingMessageShowsNothing) {
  struct Case {
    const char* path;
    uint32_t expected;
  } cases[] = {
      {"C:\\missing.txt", 2u | 0x0C000000u},
      {"C:\\no folder\\missing.txt", 3u | 0x0C000000u},
  };
  for (const Case& c : cases) {
    VEKFILE handle = nullptr;
    uint32_t error = 0;
    EXPECT_EQ(VEKfileOpen(c.path, &handle, kFileNoMissingMessage, &error, nullptr), VEK_FALSE) << c.path;
    EXPECT_EQ(error, c.expected) << c.path;
    // The handle exists even though nothing was opened, and the caller has to close it. The
    // assertion stops the test on null, because closing a null handle would raise a box of its
    // own. Closing takes the address so that it can set the variable back to null.
    ASSERT_NE(handle, nullptr);
    VEKfileClose(&handle);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

// Retry runs the open again, and as the file is still missing it asks again. The two queued
// answers therefore give two boxes, and Cancel on the second ends the call with a false result.
TEST_F(FileObject, MissingFileOffersRetryUntilCancelled) {
  boxes_.answer({vek::kIdRetry, vek::kIdCancel});
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  EXPECT_EQ(VEKfileOpen("C:\\missing.txt", &handle, 0, &error, "the plant list"), VEK_FALSE);
  VEKfileClose(&handle);
  const auto shown = boxes_.shown();
  ASSERT_EQ(shown.size(), 2u);
  // The lowest hex digit of the type selects the buttons and the third digit the default button.
  // The second button of a Retry/Cancel box is Cancel, so Enter alone does not start another
  // round.
  EXPECT_EQ(shown[0].type & 0xF, vek::kMbRetryCancel);
  EXPECT_EQ(shown[0].type & 0xF00, vek::kMbDefButton2);
  // The description passed as the last argument takes the place of the path at the start of the
  // message. With a null description the text names the path instead, as the next test checks.
  EXPECT_NE(shown[0].text.find("the plant list cannot be opened. The file does not exist."), std::string::npos)
      << shown[0].text;
  EXPECT_EQ(error, 2u | 0x0C000000u);
}

// After Ignore the open answers true although no file is open. A caller that passes
// kFileAbortRetryIgnore must therefore ask IsOpen, or look at the error word, before it uses the
// object.
TEST_F(FileObject, AbortRetryIgnoreOpenAnswersTrueOnIgnore) {
  boxes_.answer({vek::kIdIgnore});
  CVEKfileNarrow file;
  uint32_t error = 0;
  EXPECT_TRUE(file.OpenForRead("C:\\missing.txt", kFileAbortRetryIgnore, &error, nullptr));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error, 2u | 0x0C000000u);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].type & 0xF, vek::kMbAbortRetryIgnore);
  EXPECT_TRUE(boxes_.sawText("The file 'C:\\missing.txt'"));
}

// kFileQuiet wins over kFileAskOverwrite. As the question cannot be put, it counts as declined:
// the open fails.
TEST_F(FileObject, QuietWriteOpenOfExistingFileDeclinesWithoutAsking) {
  write("a.txt", "old");
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  EXPECT_EQ(VEKfileOpenWrite("C:\\a.txt", &handle, kFileQuiet | kFileAskOverwrite, &error, nullptr), VEK_FALSE);
  VEKfileClose(&handle);
  EXPECT_TRUE(boxes_.shown().empty());
  // The content shows that the existing file was not emptied before the decision fell.
  EXPECT_EQ(read("a.txt"), "old");
}

// Declining the question and kFileRefuseExisting both leave the old text, but the second shows its
// box without offering a choice. With flags 0 the file is overwritten without a box, so the answer
// in that row is not needed.
TEST_F(FileObject, ExistingTargetIsAskedRefusedOrOverwritten) {
  struct Case {
    uint32_t flags;
    int answer;
    bool opened;
    const char* content;
    size_t boxes;
  } cases[] = {
      {kFileAskOverwrite, vek::kIdYes, true, "new", 1},
      {kFileAskOverwrite, vek::kIdNo, false, "old", 1},
      {kFileRefuseExisting, vek::kIdOk, false, "old", 1},
      {0, vek::kIdOk, true, "new", 0},
  };
  for (const Case& c : cases) {
    // The file is written anew for each row, because a row that opens it leaves "new" behind.
    write("a.txt", "old");
    boxes_.clear();
    boxes_.answer({c.answer});
    VEKFILE handle = nullptr;
    EXPECT_EQ(VEKfileOpenWrite("C:\\a.txt", &handle, c.flags, nullptr, nullptr) != 0, c.opened) << c.flags;
    if (c.opened) {
      EXPECT_EQ(VEKfileWriteString(handle, "new", 0, nullptr), VEK_TRUE);
    }
    VEKfileClose(&handle);
    EXPECT_EQ(read("a.txt"), c.content) << c.flags;
    ASSERT_EQ(boxes_.shown().size(), c.boxes) << c.flags;
    if (c.boxes) {
      EXPECT_TRUE(boxes_.sawText("cannot be opened for writing. The file exists already.")) << c.flags;
    }
  }
}

// No is the second button of a Yes/No box, so making that one the default means that Enter alone
// keeps the existing file.
TEST_F(FileObject, OverwritePromptIsYesNoWithNoAsDefault) {
  write("a.txt", "old");
  boxes_.answer({vek::kIdNo});
  VEKFILE handle = nullptr;
  VEKfileOpenWrite("C:\\a.txt", &handle, kFileAskOverwrite, nullptr, nullptr);
  VEKfileClose(&handle);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].type & 0xF, vek::kMbYesNo);
  EXPECT_EQ(boxes_.shown()[0].type & 0xF00, vek::kMbDefButton2);
  EXPECT_TRUE(boxes_.sawText("Do you want to overwrite it?"));
}

// The device name is matched without regard to case, and the second open succeeds while the first
// handle is still held. kFileAskOverwrite raises no question here, and a write to the device
// answers true.
TEST_F(FileObject, NullDeviceNeverAsksAndIsShared) {
  VEKFILE first = nullptr, second = nullptr;
  EXPECT_EQ(VEKfileOpenWrite("NUL", &first, kFileAskOverwrite, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileOpenWrite("nul", &second, kFileAskOverwrite, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileWriteString(first, "gone", 0, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileIsDevice(first), VEK_TRUE);
  VEKfileClose(&first);
  VEKfileClose(&second);
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_EQ(VEKfileNameIsDevice("NUL", 0, nullptr, nullptr), VEK_TRUE);
}

// kFileAppend takes precedence over kFileAskOverwrite: no content is lost, so nothing is asked. In
// a.txt the write lands behind the three bytes already there and gives "abcdef"; new.txt is
// created and holds "def" alone.
TEST_F(FileObject, AppendKeepsContentAndCreatesMissingFile) {
  write("a.txt", "abc");
  for (const char* name : {"C:\\a.txt", "C:\\new.txt"}) {
    VEKFILE handle = nullptr;
    ASSERT_EQ(VEKfileOpenWrite(name, &handle, kFileAppend | kFileAskOverwrite, nullptr, nullptr), VEK_TRUE) << name;
    EXPECT_EQ(VEKfileWriteString(handle, "def", 0, nullptr), VEK_TRUE);
    VEKfileClose(&handle);
  }
  EXPECT_EQ(read("a.txt"), "abcdef");
  EXPECT_EQ(read("new.txt"), "def");
  EXPECT_TRUE(boxes_.shown().empty());
}

// Yes has to create three levels, for example f1, inner and deeper, before the file itself can be
// made. Answering No and leaving the flag out end alike, with 3 in the low part of the error word.
// Without the flag the box still appears, but it only reports the missing folder.
TEST_F(FileObject, MissingFolderIsCreatedOnlyWhenAskedAndConfirmed) {
  struct Case {
    uint32_t flags;
    int answer;
    bool opened;
    uint32_t error;
  } cases[] = {
      {kFileAskCreateFolder, vek::kIdYes, true, 0},
      {kFileAskCreateFolder, vek::kIdNo, false, 3u | 0x0C000000u},
      {0, vek::kIdOk, false, 3u | 0x0C000000u},
  };
  int n = 0;
  for (const Case& c : cases) {
    boxes_.clear();
    boxes_.answer({c.answer});
    // A new folder name for each row keeps the folders created by the first row from satisfying
    // the later ones.
    const std::string folder = "C:\\f" + std::to_string(++n) + "\\inner\\deeper";
    VEKFILE handle = nullptr;
    uint32_t error = 0;
    EXPECT_EQ(VEKfileOpenWrite((folder + "\\x.txt").c_str(), &handle, c.flags, &error, nullptr) != 0, c.opened);
    VEKfileClose(&handle);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(boxes_.shown().size(), 1u);
    EXPECT_TRUE(boxes_.sawText("The folder does not exist."));
    if (c.flags) {
      EXPECT_TRUE(boxes_.sawText("Do you want to create the folder?"));
    }
    EXPECT_EQ(exists("f" + std::to_string(n) + "/inner/deeper/x.txt"), c.opened);
  }
}

// The change is declared by the close and not by the write: the list is still empty after the
// write and holds the path once after the close.
TEST_F(FileObject, ClosingAWrittenFileDeclaresItChangedOnce) {
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpenWrite("C:\\w.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  VEKfileWriteString(handle, "data", 0, nullptr);
  EXPECT_TRUE(changed().empty());
  VEKfileClose(&handle);
  EXPECT_EQ(changed(), std::vector<std::string>{"C:\\w.txt"});

  // The list outlives the handle, so it is emptied before the second half. There, neither an open
  // for reading nor an open for writing with kFileNoNotify may add an entry.
  filetest::changedFiles().clear();
  ASSERT_EQ(VEKfileOpen("C:\\w.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  VEKfileClose(&handle);
  ASSERT_EQ(VEKfileOpenWrite("C:\\w.txt", &handle, kFileNoNotify, nullptr, nullptr), VEK_TRUE);
  VEKfileClose(&handle);
  EXPECT_TRUE(changed().empty());
}

// While reader is open the read lock cannot be had. Ignore accepts a plain read-only open, which
// answers true and leaves 0x02000000 in the error word; Abort gives up with 11. Quiet takes the
// read-only way without asking, so the Abort in its row goes unused. A true result alone does not
// tell the caller that it holds the lock; the error word does.
TEST_F(FileObject, ReadLockFallsBackToReadOnlyWhileAnotherOpenDeniesWriting) {
  write("r.txt", "content");
  VEKFILE reader = nullptr;
  ASSERT_EQ(VEKfileOpenReadOnly("C:\\r.txt", &reader, 0, nullptr, nullptr), VEK_TRUE);
  struct Case {
    uint32_t flags;
    int answer;
    int32_t opened;
    uint32_t error;
    size_t boxes;
  } cases[] = {
      {0, vek::kIdIgnore, VEK_TRUE, 0x02000000u, 1},
      {0, vek::kIdAbort, VEK_FALSE, 11u, 1},
      {kFileQuiet, vek::kIdAbort, VEK_TRUE, 0x02000000u, 0},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    boxes_.answer({c.answer});
    VEKFILE handle = nullptr;
    uint32_t error = 0;
    EXPECT_EQ(VEKfileOpenReadLock("C:\\r.txt", &handle, c.flags, &error, nullptr), c.opened);
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(boxes_.shown().size(), c.boxes);
    if (c.boxes) {
      // The mask keeps the button set and the default button together. The third button is Ignore,
      // so Enter alone chooses the read-only open.
      EXPECT_EQ(boxes_.shown()[0].type & 0xF0F, unsigned(vek::kMbAbortRetryIgnore | vek::kMbDefButton3));
      EXPECT_TRUE(boxes_.sawText("Do you want to open the file read-only?"));
      EXPECT_TRUE(boxes_.sawText("sharing violation"));
    }
    VEKfileClose(&handle);
  }
  // Once reader is closed the same call gets the real lock, which shows in an error word of 0
  // instead of 0x02000000.
  VEKfileClose(&reader);
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  EXPECT_EQ(VEKfileOpenReadLock("C:\\r.txt", &handle, 0, &error, nullptr), VEK_TRUE);
  EXPECT_EQ(error, 0u);
  // The read lock keeps writers out while it is held.
  VEKFILE writer = nullptr;
  EXPECT_EQ(VEKfileOpenWrite("C:\\r.txt", &writer, kFileQuiet, &error, nullptr), VEK_FALSE);
  EXPECT_EQ(error, 11u | 0x08000000u);
  VEKfileClose(&writer);
  VEKfileClose(&handle);
}

// Both handles are opened with kShareDenyNone, so the range locks alone decide. Handle a locks
// bytes 10 to 19. Handle b is refused 15 to 24, which overlaps in 15 to 19, and its read of 12 to
// 15 returns 0 bytes. Its read of 0 to 7 ends before the lock and succeeds. The holder can still
// read inside its own range.
TEST_F(FileObject, RangeLocksKeepOtherOpensOut) {
  write("l.txt", std::string(64, 'x'));
  VEKFILE a = nullptr, b = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\l.txt", &a, kModeReadWrite | kShareDenyNone, nullptr, nullptr), VEK_TRUE);
  ASSERT_EQ(VEKfileOpen("C:\\l.txt", &b, kModeReadWrite | kShareDenyNone, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileLockRange(a, 10, 10), VEK_TRUE);
  EXPECT_EQ(VEKfileLockRange(b, 15, 10), VEK_FALSE);
  char buffer[8];
  uint32_t error = 0;
  VEKfileSeek(b, 12, 0);
  EXPECT_EQ(VEKfileReadBuffer(b, buffer, 4, kFileQuiet, &error), 0u);
  EXPECT_EQ(error, 12u | 0x00800000u);
  VEKfileSeek(b, 0, 0);
  EXPECT_EQ(VEKfileReadBuffer(b, buffer, 8, kFileQuiet, &error), 8u);
  VEKfileSeek(a, 12, 0);
  EXPECT_EQ(VEKfileReadBuffer(a, buffer, 4, kFileQuiet, &error), 4u);
  // The 64-bit call takes offset and count by address. It releases the range that the 32-bit call
  // locked, so both forms work on the same locks, and the range refused to b above can now be
  // taken.
  const uint64_t at = 10, count = 10;
  EXPECT_EQ(VEKfileUnlockRange64(a, &at, &count), VEK_TRUE);
  EXPECT_EQ(VEKfileLockRange(b, 15, 10), VEK_TRUE);
  VEKfileClose(&a);
  VEKfileClose(&b);
  EXPECT_TRUE(boxes_.shown().empty());
}

// A handle opened with flags 0 cannot write, so the write fails with 5 in the low part of the
// error word. The description given to the open stays with the handle and names the file in the
// later message.
TEST_F(FileObject, ReadAndWriteErrorsNameTheFileAndCarryTheCause) {
  write("ro.txt", "abc");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\ro.txt", &handle, 0, nullptr, "the plant list"), VEK_TRUE);
  uint32_t error = 0;
  EXPECT_EQ(VEKfileWriteBuffer(handle, "x", 1, 0, &error), VEK_FALSE);
  EXPECT_EQ(error, 5u | 0x00800000u);
  EXPECT_TRUE(boxes_.sawText("the plant list cannot be written. Access is denied."));
  boxes_.clear();
  EXPECT_EQ(VEKfileWriteBuffer(handle, "x", 1, kFileQuiet, &error), VEK_FALSE);
  // A null buffer is reported with its own text, and the read counts 0 bytes.
  EXPECT_EQ(VEKfileReadBuffer(handle, nullptr, 1, 0, &error), 0u);
  EXPECT_TRUE(boxes_.sawText("The pointer to the destination buffer is NULL!"));
  VEKfileClose(&handle);
}

TEST_F(FileObject, PositionLengthAndNames) {
  write("p.txt", "0123456789");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\p.txt", &handle, kModeReadWrite, nullptr, nullptr), VEK_TRUE);
  EXPECT_STREQ(VEKfileGetFileName(handle), "C:\\p.txt");
  EXPECT_EQ(VEKfileGetFileLength(handle), 10u);
  // Origin 2 counts from the end, so -3 in a file of 10 bytes gives position 7. Origin 0 counts
  // from the start; -30 would lie before it, and the failure is told by 0xFFFFFFFF instead of a
  // position.
  EXPECT_EQ(VEKfileSeek(handle, -3, 2), 7u);
  EXPECT_EQ(VEKfileSeek(handle, -30, 0), 0xFFFFFFFFu);
  EXPECT_EQ(VEKfileSetFileLength(handle, 4), VEK_TRUE);
  EXPECT_EQ(VEKfileFlush(handle), VEK_TRUE);
  EXPECT_EQ(VEKfileIsOpenRead(handle), VEK_TRUE);
  EXPECT_EQ(VEKfileIsOpenWrite(handle), VEK_TRUE);
  EXPECT_EQ(VEKfileIsDevice(handle), VEK_FALSE);
  VEKfileClose(&handle);
  EXPECT_EQ(read("p.txt"), "0123");
  EXPECT_TRUE(boxes_.shown().empty());
}

// Closing sets the caller's variable to null, so a second close through the same variable ends up
// here too. That is why the text names both causes.
TEST_F(FileObject, ClosingANullHandleIsReported) {
  VEKFILE handle = nullptr;
  VEKfileClose(&handle);
  EXPECT_TRUE(
      boxes_.sawText("Input error in 'VEKfileClose'. The file handle is NULL, i.e. the file is probably never "
                     "opened OR already closed once!"));
}
