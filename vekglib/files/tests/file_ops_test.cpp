// Whole-file operations: backups, copies, renames, deletes, folder paths, existence, starting
// programs and documents, loading libraries.
#include "files/tests/file_test_support.h"

#include <chrono>
#include <thread>

#include "vekglib/file_api.h"
#include "vekglib/vekfile.h"

using namespace vek::files;
using filetest::FileTest;
namespace fs = std::filesystem;

namespace {

class FileOps : public FileTest {
 protected:
  // Sets the write time back from now, so a larger number means an older file. Tests that compare
  // times set them this way because two files written one after the other may get times too close
  // to tell apart.
  void age(const std::string& relative, int seconds) {
    fs::last_write_time(host(relative), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  // Waits (bounded) until a file exists and holds a line end.
  std::string awaitFile(const std::string& relative) {
    // A started program runs on its own and may write after the call has returned. 500 rounds of
    // 10 ms limit the wait to roughly five seconds; after that the empty text makes the caller's
    // comparison fail.
    for (int i = 0; i < 500; ++i) {
      const std::string text = read(relative);
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  // A freshly written file has no execute right, so the script could not be started without the
  // permissions set here.
  void script(const std::string& relative, const std::string& body) {
    write(relative, "#!/bin/sh\n" + body + "\n");
    fs::permissions(host(relative), fs::perms::owner_all);
  }
};

}  // namespace

// The backup takes the name of the file with its extension replaced, a.txt giving a.BAK, and holds
// the content from before the open. The listing at the end shows that writing to a.BAK itself
// added no third file.
TEST_F(FileOps, AutoBackupKeepsTheOldContentOnce) {
  setAutoBackup(true);
  write("a.txt", "old");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpenWrite("C:\\a.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  VEKfileWriteString(handle, "new", 0, nullptr);
  VEKfileClose(&handle);
  EXPECT_EQ(read("a.txt"), "new");
  EXPECT_EQ(read("a.BAK"), "old");
  // The backup itself is overwritten without a backup of its own.
  ASSERT_EQ(VEKfileOpenWrite("C:\\a.BAK", &handle, 0, nullptr, nullptr), VEK_TRUE);
  VEKfileWriteString(handle, "bak", 0, nullptr);
  VEKfileClose(&handle);
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.BAK", "a.txt"}));
  uint32_t error = 0;
  // kFileNoBackup gives a true result even with automatic backup on, and the error word 0x00400000
  // is the one the next test gets for a skipped backup.
  EXPECT_EQ(VEKfileBackup("C:\\a.txt", kFileNoBackup, &error, nullptr), VEK_TRUE);
  EXPECT_EQ(error, 0x00400000u);
  EXPECT_TRUE(boxes_.shown().empty());
}

// A skipped backup is not a failure. The result is true, and 0x00400000 in the error word is how
// the caller learns that no a.BAK was made.
TEST_F(FileOps, BackupIsSkippedWhenAutoBackupIsOff) {
  setAutoBackup(false);
  write("a.txt", "old");
  uint32_t error = 0;
  EXPECT_EQ(VEKfileBackup("C:\\a.txt", 0, &error, nullptr), VEK_TRUE);
  EXPECT_EQ(error, 0x00400000u);
  EXPECT_FALSE(exists("a.BAK"));
}

// The two paths differ in case alone and are still taken as one file, before the overwrite
// question is put. The file is made 100 seconds old first, so that rewriting it with the same
// content would show in its time.
TEST_F(FileOps, CopyOntoItselfIsTrueAndLeavesTheFile) {
  write("a.txt", "same");
  age("a.txt", 100);
  const auto before = fs::last_write_time(host("a.txt"));
  EXPECT_EQ(VEKfileCopy("C:\\a.txt", "c:\\A.TXT", kFileAskOverwrite, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(read("a.txt"), "same");
  EXPECT_EQ(fs::last_write_time(host("a.txt")), before);
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_TRUE(changed().empty());
}

// The source is an hour old, so a target that kept the time of its own creation would differ by
// 3600 seconds. The listing shows that no temporary file stays behind, and only the target is
// declared changed.
TEST_F(FileOps, CopyGivesTheTargetTheSourceTimesAndLeavesNothingElse) {
  write("src.txt", std::string(40000, 'z'));
  age("src.txt", 3600);
  uint32_t error = 0;
  EXPECT_EQ(VEKfileCopy("C:\\src.txt", "C:\\dst.txt", 0, &error, nullptr), VEK_TRUE);
  EXPECT_EQ(read("dst.txt"), read("src.txt"));
  EXPECT_EQ(fs::last_write_time(host("dst.txt")), fs::last_write_time(host("src.txt")));
  EXPECT_EQ(listing(), (std::vector<std::string>{"dst.txt", "src.txt"}));
  EXPECT_EQ(changed(), std::vector<std::string>{"C:\\dst.txt"});
}

// At first the source is an hour old and the target new, so nothing is copied; false here is no
// error and no box appears. Then the target is set back two hours, which makes the source the
// newer one, and the same call copies it.
TEST_F(FileOps, CopyOnlyWhenNewerIsSilentOntoANewerTarget) {
  write("src.txt", "source");
  write("dst.txt", "target");
  age("src.txt", 3600);
  EXPECT_EQ(VEKfileCopy("C:\\src.txt", "C:\\dst.txt", kFileCopyIfNewer, nullptr, nullptr), VEK_FALSE);
  EXPECT_EQ(read("dst.txt"), "target");
  EXPECT_TRUE(boxes_.shown().empty());
  age("dst.txt", 7200);
  EXPECT_EQ(VEKfileCopy("C:\\src.txt", "C:\\dst.txt", kFileCopyIfNewer, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(read("dst.txt"), "source");
}

// With kFileAskOverwriteCancel both No and Cancel keep the target, but No answers true and Cancel
// false, so a caller can tell a skipped file from a stop. With kFileAskOverwrite there is no such
// difference to make, and No answers false.
TEST_F(FileOps, CopyOntoAnExistingTargetFollowsTheAnswer) {
  struct Case {
    uint32_t flags;
    int answer;
    int32_t result;
    const char* content;
  } cases[] = {
      {kFileAskOverwriteCancel, vek::kIdNo, VEK_TRUE, "target"},
      {kFileAskOverwriteCancel, vek::kIdCancel, VEK_FALSE, "target"},
      {kFileAskOverwriteCancel, vek::kIdYes, VEK_TRUE, "source"},
      {kFileAskOverwrite, vek::kIdNo, VEK_FALSE, "target"},
      {kFileRefuseExisting, vek::kIdOk, VEK_FALSE, "target"},
  };
  for (const Case& c : cases) {
    // Both files are restored for each row, because the row answered with Yes replaces the target.
    write("src.txt", "source");
    write("dst.txt", "target");
    boxes_.clear();
    boxes_.answer({c.answer});
    EXPECT_EQ(VEKfileCopy("C:\\src.txt", "C:\\dst.txt", c.flags, nullptr, "the source"), c.result) << c.flags;
    EXPECT_EQ(read("dst.txt"), c.content) << c.flags;
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_TRUE(boxes_.sawText("the source cannot be copied to 'C:\\dst.txt'. The target file exists already."));
    if (c.flags == kFileAskOverwriteCancel) {
      EXPECT_EQ(boxes_.shown()[0].type & 0xF0F, unsigned(0x203));
    }
  }
}

// The error word is the one a failed open of a missing file gives. An existing target must survive
// the failure with its content, and no partly written file may remain beside it.
TEST_F(FileOps, FailedCopyLeavesTheTargetAsItWas) {
  write("dst.txt", "target");
  uint32_t error = 0;
  EXPECT_EQ(VEKfileCopy("C:\\missing.txt", "C:\\dst.txt", kFileQuiet, &error, nullptr), VEK_FALSE);
  EXPECT_EQ(error, 2u | 0x0C000000u);
  EXPECT_EQ(read("dst.txt"), "target");
  EXPECT_EQ(listing(), std::vector<std::string>{"dst.txt"});
}

// The source is deleted after the copy, and with automatic backup on its content stays as a.BAK in
// the old folder. The target folder is created beforehand.
TEST_F(FileOps, RenameIsACopyAndADeleteWithTheSourceBackedUp) {
  setAutoBackup(true);
  write("a.txt", "moving");
  fs::create_directories(host("sub"));
  EXPECT_EQ(VEKfileRename("C:\\a.txt", "C:\\sub\\b.txt", 0, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(read("sub/b.txt"), "moving");
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(read("a.BAK"), "moving");
  const auto declared = changed();
  // Both ends of the rename must be declared. They are searched for one by one, so the test
  // depends neither on their order nor on further entries.
  EXPECT_NE(std::find(declared.begin(), declared.end(), "C:\\a.txt"), declared.end());
  EXPECT_NE(std::find(declared.begin(), declared.end(), "C:\\sub\\b.txt"), declared.end());
}

// With kFileMissingIsDeleted a missing file counts as success, as the wanted state is already
// there. Without it the call fails with a plain 2, lacking the high bits that a failed open adds.
TEST_F(FileOps, RemovingAMissingFile) {
  uint32_t error = 0;
  EXPECT_EQ(VEKfileRemove("C:\\missing.txt", kFileMissingIsDeleted, &error, nullptr), VEK_TRUE);
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_EQ(VEKfileRemove("C:\\missing.txt", 0, &error, nullptr), VEK_FALSE);
  EXPECT_EQ(error, 2u);
  EXPECT_TRUE(boxes_.sawText("C:\\missing.txt cannot be deleted. The file does not exist."));
  write("gone.txt", "x");
  EXPECT_EQ(VEKfileRemove("C:\\gone.txt", 0, &error, nullptr), VEK_TRUE);
  EXPECT_FALSE(exists("gone.txt"));
  // The two calls on the missing file left no entry; only the deletion that took place is
  // declared.
  EXPECT_EQ(changed(), std::vector<std::string>{"C:\\gone.txt"});
}

// The rows build on each other: the first creates b and c below a, and the next two find their
// folders present and succeed without a box. A file in the path is refused by its own name,
// whether it stands in the middle or at the end.
TEST_F(FileOps, CreatingFolderPaths) {
  fs::create_directories(host("a"));
  write("f.txt", "file");
  struct Case {
    const char* path;
    int32_t result;
    const char* text;
  } cases[] = {
      {"C:\\a\\b\\c", VEK_TRUE, nullptr},
      {"C:\\a\\b\\c\\", VEK_TRUE, nullptr},
      {"C:\\a", VEK_TRUE, nullptr},
      {"rel\\x", VEK_FALSE, "CVEKfile::CreateDirectory does not support relative paths. The path 'rel\\x' is realtive"},
      {"C:\\f.txt\\sub", VEK_FALSE, "'C:\\f.txt' is not a folder."},
      {"C:\\f.txt", VEK_FALSE, "'C:\\f.txt' is not a folder."},
      {"C:\\n\\\\m", VEK_FALSE, "The folder path 'C:\\n\\\\m' has an empty part."},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    EXPECT_EQ(VEKfileCreateDirectory(c.path, 0, nullptr, nullptr), c.result) << c.path;
    if (c.text) {
      EXPECT_TRUE(boxes_.sawText(c.text)) << c.path;
    } else {
      EXPECT_TRUE(boxes_.shown().empty()) << c.path;
    }
  }
  EXPECT_TRUE(fs::is_directory(host("a/b/c")));
  // The path with the empty part was refused before its first folder was created.
  EXPECT_FALSE(exists("n"));
}

TEST_F(FileOps, ExistenceAndDevices) {
  write("a.txt", "x");
  EXPECT_EQ(VEKfileFileExists("C:\\A.txt"), VEK_TRUE);
  EXPECT_EQ(VEKfileFileExistsW(u"C:\\a.txt"), VEK_TRUE);
  EXPECT_EQ(VEKfileFileExists("C:\\b.txt"), VEK_FALSE);
  EXPECT_EQ(VEKfileFileExists(drive_.c_str()), VEK_TRUE);
  EXPECT_EQ(VEKfileNameIsDevice("C:\\a.txt", 0, nullptr, nullptr), VEK_FALSE);
  EXPECT_EQ(VEKfileNameIsDevice("NUL", 0, nullptr, nullptr), VEK_TRUE);
}

// The library folder is found from VEK_TESTHOST, which must be set: the program's name and its
// folder are dropped and lib is added, so /out/bin/host leads to /out/lib. The second load gives
// the bare name and succeeds as well.
TEST_F(FileOps, LoadingLibraries) {
  const std::string testhost = std::getenv("VEK_TESTHOST");
  const std::string libraries = fs::path(testhost).parent_path().parent_path() / "lib";
  void* module = nullptr;
  uint32_t error = 0;
  EXPECT_EQ(VEKfileLoadLibrary((libraries + "/VEKGLib.dll").c_str(), &module, 0, &error, nullptr), VEK_TRUE);
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(VEKfileLoadLibrary("VEKGLib.dll", &module, 0, &error, nullptr), VEK_TRUE);
  EXPECT_TRUE(boxes_.shown().empty());

  // The variable still holds the module of the load before, so the null below shows that a failed
  // load clears it.
  EXPECT_EQ(VEKfileLoadLibrary("C:\\nothere.dll", &module, kFileQuiet, &error, nullptr), VEK_FALSE);
  EXPECT_EQ(error, 126u);
  EXPECT_EQ(module, nullptr);
  EXPECT_TRUE(boxes_.shown().empty());
  write("bad.dll", "not a library");
  EXPECT_EQ(VEKfileLoadLibrary("C:\\bad.dll", &module, 0, &error, nullptr), VEK_FALSE);
  EXPECT_EQ(error, 193u);
  EXPECT_TRUE(boxes_.sawText("The library 'C:\\bad.dll' cannot be loaded. The file is not a valid library."));
}

// The script prints each argument followed by a bar. The expected line shows that quotes keep "two
// three" together and that ";rm" arrives as plain text instead of starting a command. The output
// is written under a .tmp name and then renamed, so awaitFile cannot see half of it; the closing
// echo adds the line end it waits for.
TEST_F(FileOps, StartingProgramsByArgumentsAndDocumentsWithTheOpener) {
  script("prog.sh", "for a in \"$@\"; do printf '%s|' \"$a\"; done > \"" + host("args.out") + ".tmp\"; echo >> \"" +
                        host("args.out") + ".tmp\"; mv \"" + host("args.out") + ".tmp\" \"" + host("args.out") + "\"");
  intptr_t result = 0;
  uint32_t error = 0;
  EXPECT_EQ(VEKfileStartApplication("C:\\prog.sh", "one \"two three\" ;rm -rf x", nullptr, &result, 1, &error, nullptr),
            VEK_TRUE);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(awaitFile("args.out"), "one|two three|;rm|-rf|x|\n");

  script("opener.sh", "echo \"$1\" > \"" + host("opened.out") + ".tmp\"; mv \"" + host("opened.out") + ".tmp\" \"" +
                          host("opened.out") + "\"");
  ::setenv("VEK_DESKTOP_OPENER", host("opener.sh").c_str(), 1);
  write("doc.txt", "document");
  EXPECT_EQ(VEKfileStartApplication("C:\\doc.txt", "", "", &result, 0x00400000, &error, nullptr), VEK_TRUE);
  EXPECT_GT(result, 0);
  EXPECT_EQ(awaitFile("opened.out"), host("doc.txt") + "\n");
  EXPECT_TRUE(boxes_.shown().empty());

  // The result was positive after the document was opened, so the 0 shows that a failed start
  // resets it. The two failing starts differ in flags: with 0x80000000 no box appears, with 1 the
  // message names the description.
  EXPECT_EQ(VEKfileStartApplication("C:\\nope.exe", "", "", &result, 0x80000000u, &error, nullptr), VEK_FALSE);
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_EQ(VEKfileStartApplication("C:\\nope.exe", "", "", &result, 1, &error, "the editor"), VEK_FALSE);
  EXPECT_TRUE(boxes_.sawText("the editor cannot be started."));
  ::unsetenv("VEK_DESKTOP_OPENER");
}
