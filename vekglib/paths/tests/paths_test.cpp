// Paths and file names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "paths/path_strings.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/paths.h"

namespace {

// Runs the path string functions over tables of cases, mostly once in the ANSI form and once in
// the wide form, so that both must give the same answer. The small helpers turn results into
// strings, with a visible word in place of null, so that a missing result can be compared and
// printed. Later tests switch the ANSI code page or the current directory; both outlast a test, so
// each such test puts the old value back.
std::string str(const char* s) { return s ? s : "<null>"; }
std::u16string wstr(const char16_t* s) { return s ? s : u"<null>"; }
// The conversion uses the ANSI code page in force at the moment of the call.
std::u16string wide(const std::string& s) { return vek::cp::ansiToWide(s); }

// Switches the ANSI code page for one test.
struct AnsiPage {
  // The old page is stored by the initializer before the body sets the new one; the destructor
  // brings it back however the test is left.
  explicit AnsiPage(unsigned page) : old(vek::cp::ansiCodePage()) { vek::cp::setAnsiCodePage(page); }
  ~AnsiPage() { vek::cp::setAnsiCodePage(old); }
  unsigned old;
};

}  // namespace

TEST(Paths, RootLength) {
  struct {
    const char* path;
    // Characters that belong to the root, with the separator after it if there is one: "C:\x"
    // gives 3, "\\srv\share\x" gives 12. A share root needs both a server and a share, so "\\srv\"
    // gives 0.
    int length;
    // True when the root is the whole path: "C:\" is 3 of 3 characters, "C:\x" only 3 of 4.
    bool root;
  } cases[] = {
      {"", 0, false},
      {"\\", 1, true},
      {"\\x", 1, false},
      {"C:", 2, true},
      {"C:\\", 3, true},
      {"C:\\x", 3, false},
      {"Proj:", 5, true},
      {"Proj:x", 5, false},
      {"Proj:\\x", 6, false},
      {"\\\\srv", 0, false},
      {"\\\\srv\\", 0, false},
      {"\\\\\\srv\\share", 0, false},
      {"\\\\srv\\\\share", 0, false},
      {"\\\\srv\\share", 11, true},
      {"\\\\srv\\share\\", 12, true},
      {"\\\\srv\\share\\x", 12, false},
      {"a\\b:c", 4, false},
      {"dir\\file", 0, false},
      {"/", 1, true},
      {"/home/x", 1, false},
      {"//srv/share/x", 12, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VEKlibGetRootLength(c.path), c.length) << c.path;
    EXPECT_EQ(VEKlibGetRootLengthW(wide(c.path).c_str()), c.length) << c.path;
    EXPECT_EQ(VEKlibIsRoot(c.path), c.root ? -1 : 0) << c.path;
    EXPECT_EQ(VEKlibIsRootW(wide(c.path).c_str()), c.root ? -1 : 0) << c.path;
    // The root text must be exactly the prefix that the length function counted.
    EXPECT_EQ(str(VEKlibGetPathRoot(c.path)), std::string(c.path).substr(0, c.length)) << c.path;
  }
  EXPECT_EQ(VEKlibGetRootLength(nullptr), 0);
  EXPECT_EQ(VEKlibIsRoot(nullptr), 0);
}

// The extension starts at the last dot behind the last separator, so the dot in "dir.d\file" does
// not count, while ".profile" is all extension.
TEST(Paths, Extensions) {
  struct {
    const char* path;
    const char* extension;  // null: none
    const char* removed;
  } cases[] = {
      {"a.b", ".b", "a"},
      {"dir.d\\file", nullptr, "dir.d\\file"},
      {"dir.d/file", nullptr, "dir.d/file"},
      {".profile", ".profile", ""},
      {"C:\\x\\y.tar.gz", ".gz", "C:\\x\\y.tar"},
      {"Proj:Modules.Vek", ".Vek", "Proj:Modules"},
      {"a.", ".", "a"},
      {"noext", nullptr, "noext"},
  };
  for (const auto& c : cases) {
    // A lone "." as in "a." is an extension, unlike none at all; the word for null keeps the two
    // apart.
    EXPECT_EQ(str(VEKlibGetExtension(c.path)), str(c.extension)) << c.path;
    // The temporary wide string lives to the end of the statement, so even a result that points
    // into it can still be copied by wstr.
    EXPECT_EQ(wstr(VEKlibGetExtensionW(wide(c.path).c_str())), c.extension ? wide(c.extension) : u"<null>") << c.path;
    EXPECT_EQ(str(VEKlibRemoveExtension(c.path)), c.removed) << c.path;
    EXPECT_EQ(wstr(VEKlibRemoveExtensionW(wide(c.path).c_str())), wide(c.removed)) << c.path;
  }
}

// An old extension is replaced. The new one gets a dot in front only if it contains none: "txt"
// gives "a.txt", but "x.y" is appended as it is and gives "ax.y".
TEST(Paths, SetExtension) {
  struct {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"a", "", "a."},
      {"a.b", "x.y", "ax.y"},
      {"a.b", ".txt", "a.txt"},
      {"a.b", "txt", "a.txt"},
      {"dir.d\\f", "ini", "dir.d\\f.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(VEKlibSetExtension(c.path, c.extension)), c.expected) << c.path << " " << c.extension;
    EXPECT_EQ(wstr(VEKlibSetExtensionW(wide(c.path).c_str(), wide(c.extension).c_str())), wide(c.expected));
  }
}

// A root keeps its separator on removal, since "C:" and "C:\" mean different folders. For the same
// reason "C:" gets none attached, whereas a longer drive name such as "Proj:" does. The separator
// added follows the style of the path: "/home/x" gets a forward slash.
TEST(Paths, TrailingSeparators) {
  struct {
    const char* dir;
    const char* attached;
    const char* removed;
  } cases[] = {
      {"", "", ""},
      {"C:", "C:", "C:"},
      {"C:\\", "C:\\", "C:\\"},
      {"\\", "\\", "\\"},
      {"Proj:", "Proj:\\", "Proj:"},
      {"C:\\dir\\", "C:\\dir\\", "C:\\dir"},
      {"C:\\dir", "C:\\dir\\", "C:\\dir"},
      {"dir\\", "dir\\", "dir"},
      {"\\\\srv\\share\\", "\\\\srv\\share\\", "\\\\srv\\share\\"},
      {"/", "/", "/"},
      {"/home/x", "/home/x/", "/home/x"},
      {"/home/x/", "/home/x/", "/home/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(VEKlibAttachDirSlash(c.dir)), c.attached) << c.dir;
    EXPECT_EQ(wstr(VEKlibAttachDirSlashW(wide(c.dir).c_str())), wide(c.attached)) << c.dir;
    EXPECT_EQ(str(VEKlibRemoveDirSlash(c.dir)), c.removed) << c.dir;
    EXPECT_EQ(wstr(VEKlibRemoveDirSlashW(wide(c.dir).c_str())), wide(c.removed)) << c.dir;
    // The buffer form works in place and may add one character; the longest case has 12, so 64
    // bytes leave room.
    char buffer[64] = {};
    std::strcpy(buffer, c.dir);
    vek::AttachDirSlashBuf(buffer);
    EXPECT_STREQ(buffer, c.attached);
  }
}

// The separator between the parts belongs to neither, unless it is part of the root: "C:\f" splits
// into "C:\" and "f". A trailing separator is dropped first, which makes "dir" the file part of
// "dir\".
TEST(Paths, DirectoryAndFileParts) {
  struct {
    const char* path;
    const char* dir;
    const char* file;
  } cases[] = {
      {"C:\\dir\\f.txt", "C:\\dir", "f.txt"},
      {"C:\\f", "C:\\", "f"},
      {"C:f", "C:", "f"},
      {"\\f", "\\", "f"},
      {"Proj:f", "Proj:", "f"},
      {"Prod:\\System\\Standard", "Prod:\\System", "Standard"},
      {"\\\\srv\\share", "\\\\srv\\share", ""},
      {"\\\\srv\\share\\f", "\\\\srv\\share", "f"},
      {"dir\\", "", "dir"},
      {"f", "", "f"},
      {"", "", ""},
      {"/home/x/f.ini", "/home/x", "f.ini"},
      {"/f", "/", "f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(VEKlibGetDirPart(c.path)), c.dir) << c.path;
    EXPECT_EQ(str(VEKlibGetFilePart(c.path)), c.file) << c.path;
    EXPECT_EQ(wstr(VEKlibGetDirPartW(wide(c.path).c_str())), wide(c.dir)) << c.path;
    EXPECT_EQ(wstr(VEKlibGetFilePartW(wide(c.path).c_str())), wide(c.file)) << c.path;
  }
  // Paths longer than the 260 characters of a Windows buffer are split whole.
  const std::string longDir = "C:\\" + std::string(300, 'd');
  // The folder is 3 + 300 = 303 characters long and must come back uncut.
  EXPECT_EQ(str(VEKlibGetDirPart((longDir + "\\f").c_str())), longDir);
}

// A name that has a root or drive of its own ignores the default folder. A bare word such as
// "Proj" is taken as a drive name and gets a colon; otherwise a separator is added where none
// stands, in the style of the folder.
TEST(Paths, DefaultDirectory) {
  struct {
    const char* name;
    const char* dir;  // null: none
    const char* expected;
  } cases[] = {
      {"x.ini", "Proj", "Proj:x.ini"},
      {"x.ini", "", "x.ini"},
      {"x.ini", nullptr, "x.ini"},
      {"\\x.ini", "C:\\Data", "\\x.ini"},
      {"A:x.ini", "C:\\Data", "A:x.ini"},
      {"x.ini", "C:\\Data", "C:\\Data\\x.ini"},
      {"x.ini", "C:\\Data\\", "C:\\Data\\x.ini"},
      {"x.ini", "Proj:", "Proj:\\x.ini"},
      {"x.ini", "\\\\srv\\share", "\\\\srv\\share\\x.ini"},
      {"x.ini", "/home/u", "/home/u/x.ini"},
      {"/etc/x.ini", "Proj", "/etc/x.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(VEKlibAttachDefaultDir(c.name, c.dir)), c.expected) << c.name << " " << str(c.dir);
    // The wide folder has its own variable because the conditional below passes either its pointer
    // or a real null, which must reach the function as null.
    const std::u16string dir = c.dir ? wide(c.dir) : u"";
    EXPECT_EQ(wstr(VEKlibAttachDefaultDirW(wide(c.name).c_str(), c.dir ? dir.c_str() : nullptr)), wide(c.expected));
  }
}

// Answers -1 only for a path with neither drive nor leading separator; "C:x" names a drive and
// "\x" starts at a root, so both give 0.
TEST(Paths, RelativeOnCurrentDrive) {
  struct {
    const char* path;
    int expected;
  } cases[] = {{"C:x", 0}, {"x\\y", -1}, {"\\x", 0}, {"/x", 0}, {"Proj:x", 0}, {"", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(VEKlibIsPathRelativeOnCurDrive(c.path), c.expected) << c.path;
    EXPECT_EQ(VEKlibIsPathRelativeOnCurDriveW(wide(c.path).c_str()), c.expected) << c.path;
  }
}

TEST(Paths, DoubleByteTrailBytesAreNoSeparators) {
  AnsiPage page(932);
  // 0x95 0x5C is one character whose second byte has the value of a backslash.
  const std::string dir = "dir\\\x95\x5C";
  // A search byte by byte would take the final 0x5C for a separator and attach nothing.
  EXPECT_EQ(str(VEKlibAttachDirSlash(dir.c_str())), dir + "\\");
  EXPECT_EQ(str(VEKlibGetFilePart(dir.c_str())), "\x95\x5C");
  EXPECT_EQ(str(VEKlibGetDirPart(dir.c_str())), "dir");
  // The literal is split because a hex escape takes in all hex digits that follow, and "f" is one.
  EXPECT_EQ(str(VEKlibGetFilePart("\x95\x5C"
                                  "f")),
            "\x95\x5C"
            "f");
}

TEST(Paths, MisuseIsReported) {
  // The object has to exist before the calls below, as it collects the messages they show.
  vek::testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibRemoveExtension(nullptr), nullptr);
  EXPECT_EQ(VEKlibSetExtension("a", nullptr), nullptr);
  EXPECT_EQ(VEKlibGetFilePartW(nullptr), nullptr);
  EXPECT_EQ(VEKlibAttachDefaultDir(nullptr, "Proj"), nullptr);
  EXPECT_EQ(VEKChangeDirectory(""), 0);
  // The wording differs between the functions, "Parameterfault" here and "Parameterfel" below, and
  // the test holds each to its own text.
  EXPECT_TRUE(boxes.sawText("Parameterfault VEKlibRemoveExtension"));
  EXPECT_TRUE(boxes.sawText("Parameterfel VEKlibSetExtension"));
  EXPECT_TRUE(boxes.sawText("Parameterfel VEKlibGetFilePart"));
  EXPECT_TRUE(boxes.sawText("Parameterfel VEKlibAttachDefaultDir"));
  EXPECT_TRUE(boxes.sawText("VEKChangeDirectory parameter 1 illegal"));
}

TEST(Paths, ChangeDirectory) {
  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end. The checks between are EXPECT, not ASSERT, so that a failure cannot skip the restoring.
  const std::filesystem::path old = std::filesystem::current_path();
  const std::string target = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(VEKChangeDirectory(target.c_str()), -1);
  // The system reports the directory with symbolic links resolved, so the target is resolved
  // before comparing.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(target));
  EXPECT_EQ(VEKChangeDirectoryW(u"/no/such/folder/at/all"), 0);
  std::filesystem::current_path(old);
}
