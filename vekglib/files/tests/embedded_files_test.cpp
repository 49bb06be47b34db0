// Embedded files: finding their marker lines, the size limit, insert, replace and remove, and a
// host file that changes only when the operation succeeded.
#include <string>

#include "files/tests/file_test_support.h"
#include "vekglib/codepages.h"
#include "vekglib/embedded_files.h"
#include "vekglib/vekfile.h"

namespace {

using filetest::FileTest;

constexpr uint32_t kStrict = 0x800000;
const std::string kHost = "; settings\r\n;EmbeddPoint \"Here\"\r\n[tail]\r\nx=1\r\n";

class EmbeddedFiles : public FileTest {
 protected:
  const char* path() const { return "C:\\host.ini"; }
  std::string block(const std::string& name, const std::string& content) const {
    return "; EmbeddedFileStart \"" + name + "\"\r\n" + content + "; EmbeddedFileEnd \"" + name + "\"\r\n";
  }
  int32_t insert(const char* name, const char* content, uint32_t flags = 0) {
    return VEKfileOpenInsertEmbeddedFile(path(), "Here", name, content, flags, nullptr, nullptr);
  }
};

TEST_F(EmbeddedFiles, MarkerLinesAreFoundWithoutBlanksOrCase) {
  write("host.ini",
        "x\r\n  ;  Embedded File Start \"My Data\"  \r\nline 1\r\nline 2\r\n;EMBEDDEDFILEEND\t\"MY DATA\"\r\ny\r\n");
  const char* content = VEKfileOpenReadEmbeddedFile(path(), "mydata", 0, nullptr, nullptr);
  ASSERT_NE(content, nullptr);
  EXPECT_STREQ(content, "line 1\r\nline 2\r\n");
  const char16_t* wide = VEKfileOpenReadEmbeddedFileW(u"C:\\host.ini", u"my data", 0, nullptr, nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"line 1\r\nline 2\r\n");
}

TEST_F(EmbeddedFiles, ReadsAtMost64KB) {
  struct Case {
    size_t size;
    bool read;
  };
  for (const Case& c : {Case{65536, true}, Case{65537, false}}) {
    boxes_.clear();
    write("host.ini",
          "; EmbeddedFileStart \"big\"\r\n" + std::string(c.size - 2, 'a') + "\r\n; EmbeddedFileEnd \"big\"\r\n");
    const char* content = VEKfileOpenReadEmbeddedFile(path(), "big", 0, nullptr, nullptr);
    EXPECT_EQ(content != nullptr, c.read) << c.size;
    if (content) {
      EXPECT_EQ(std::string(content).size(), c.size);
    }
    EXPECT_EQ(boxes_.sawText("The embedded file is larger than 64 KB."), !c.read) << c.size;
  }
  uint32_t error = 0;
  EXPECT_EQ(VEKfileOpenReadEmbeddedFile(path(), "absent", vek::files::kFileQuiet, &error, nullptr), nullptr);
  EXPECT_EQ(error & vek::files::kErrMarkerNotFound, vek::files::kErrMarkerNotFound);
}

TEST_F(EmbeddedFiles, InsertingTwiceReplacesTheBlockUnlessRefused) {
  write("host.ini", kHost);
  EXPECT_EQ(insert("cfg", "a=1"), -1);  // content without a line end gets CR LF
  const std::string once = "; settings\r\n;EmbeddPoint \"Here\"\r\n" + block("cfg", "a=1\r\n") + "[tail]\r\nx=1\r\n";
  EXPECT_EQ(read("host.ini"), once);
  EXPECT_EQ(insert("cfg", "b=2\r\nc=3\r\n"), -1);
  const std::string twice =
      "; settings\r\n;EmbeddPoint \"Here\"\r\n" + block("cfg", "b=2\r\nc=3\r\n") + "[tail]\r\nx=1\r\n";
  EXPECT_EQ(read("host.ini"), twice);
  EXPECT_EQ(changed().size(), 2u);
  EXPECT_EQ(insert("cfg", "d=4", kStrict), 0);
  EXPECT_TRUE(boxes_.sawText("The file exists already."));
  EXPECT_EQ(insert("empty", ""), -1);
  EXPECT_NE(read("host.ini").find(";EmbeddPoint \"Here\"\r\n" + block("empty", "")), std::string::npos);
  EXPECT_EQ(insert("x", "1", 0), -1);
  EXPECT_EQ(VEKfileOpenInsertEmbeddedFile(path(), "Nowhere", "x", "1", 0, nullptr, nullptr), 0);
  EXPECT_TRUE(boxes_.sawText("The insertion point 'Nowhere' is missing."));
  // No temporary file is left beside the host.
  EXPECT_EQ(listing(), (std::vector<std::string>{"host.ini"}));
}

TEST_F(EmbeddedFiles, RemovingTakesTheMarkerLinesWithTheBlock) {
  write("host.ini", "a\r\n" + block("gone", "1\r\n") + "b\r\n");
  EXPECT_EQ(VEKfileOpenRemoveEmbeddedFile(path(), "GONE", 0, nullptr, nullptr), -1);
  EXPECT_EQ(read("host.ini"), "a\r\nb\r\n");
  EXPECT_EQ(changed().size(), 1u);
  EXPECT_EQ(VEKfileOpenRemoveEmbeddedFile(path(), "gone", 0, nullptr, nullptr), -1);
  EXPECT_EQ(VEKfileOpenRemoveEmbeddedFile(path(), "gone", kStrict, nullptr, nullptr), 0);
  EXPECT_TRUE(boxes_.sawText("The start line of the embedded file is missing."));
  EXPECT_EQ(read("host.ini"), "a\r\nb\r\n");
  EXPECT_EQ(changed().size(), 1u);  // only the change that happened is declared
}

TEST_F(EmbeddedFiles, HostFilesWithoutCrLfLineEndsAreRefused) {
  for (const std::string& text :
       {std::string(";EmbeddPoint \"Here\"\nx\n"), std::string(";EmbeddPoint \"Here\"\r\nx\ny\r\n")}) {
    write("host.ini", text);
    boxes_.clear();
    EXPECT_EQ(insert("cfg", "a=1"), 0);
    EXPECT_TRUE(boxes_.sawText("CR LF"));
    EXPECT_EQ(read("host.ini"), text);
  }
  EXPECT_TRUE(changed().empty());
}

// 0x81 and 0x84 are u and a with diaeresis in page 850; in 1252 those letters are 0xFC and 0xE4.
TEST_F(EmbeddedFiles, OemFlagConvertsTheContentBetweenOemAndAnsi) {
  ASSERT_EQ(vek::cp::ansiCodePage(), 1252u);
  ASSERT_EQ(vek::cp::oemCodePage(), 850u);
  using vek::files::kFileOem;
  struct Case {
    uint32_t flags;
    std::string inFile;  // bytes between the marker lines
    std::string read;    // what reading hands back
  };
  const Case cases[] = {
      {kFileOem,
       "Gr\x81\x84"
       "e\r\n",
       "Gr\xFC\xE4"
       "e\r\n"},
      {0,
       "Gr\x81\x84"
       "e\r\n",
       "Gr\x81\x84"
       "e\r\n"},
      {kFileOem, "plain=1\r\n", "plain=1\r\n"},
      {0,
       "Gr\xFC\xE4"
       "e\r\n",
       "Gr\xFC\xE4"
       "e\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    write("host.ini", "a\r\n" + block("cfg", c.inFile) + "b\r\n");
    const char* content = VEKfileOpenReadEmbeddedFile(path(), "cfg", c.flags, nullptr, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(std::string(content), c.read);
    // Writing the text read back gives the bytes that were in the file; the rest of the file
    // (here an OEM byte outside the block) is copied as it stands.
    write("host.ini", ";EmbeddPoint \"Here\"\r\nx=\x84\r\n");
    ASSERT_EQ(insert("cfg", c.read.c_str(), c.flags), -1);
    EXPECT_EQ(read("host.ini"), ";EmbeddPoint \"Here\"\r\n" + block("cfg", c.inFile) + "x=\x84\r\n");
  }
}

TEST_F(EmbeddedFiles, MarkerNamesCompareByTheLocaleIgnoringCase) {
  ASSERT_EQ(vek::cp::ansiCodePage(), 1252u);
  struct Case {
    const char* inFile;
    const char* asked;
    bool found;
  };
  const Case cases[] = {
      {"\xC4rger", "\xE4rger", true},      // A with diaeresis, upper and lower case
      {"\xE4RGER", "\xC4 r g e r", true},  // blanks in the name are ignored as well
      {"\xD6l", "\xF6L", true},            // O with diaeresis
      {"\xC4rger", "Arger", false},        // a letter with a mark is another letter
      {"\xC4rger", "\xC4rgerlich", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    write("host.ini", "a\r\n" + block(c.inFile, "v=1\r\n") + "b\r\n");
    const char* content = VEKfileOpenReadEmbeddedFile(path(), c.asked, 0, nullptr, nullptr);
    EXPECT_EQ(content != nullptr, c.found);
    if (content) {
      EXPECT_STREQ(content, "v=1\r\n");
    }
    EXPECT_EQ(VEKfileOpenRemoveEmbeddedFile(path(), c.asked, kStrict, nullptr, nullptr), c.found ? -1 : 0);
    EXPECT_EQ(read("host.ini"), c.found ? "a\r\nb\r\n" : "a\r\n" + block(c.inFile, "v=1\r\n") + "b\r\n");
  }
}

}  // namespace
