// Text files: byte-order marks, OEM and ANSI text, UTF-16 in both byte orders, whole-line reads
// with tabs expanded and the lexers' block read.
#include "files/tests/file_test_support.h"

#include <cstring>

#include "files/text_files.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/vekfile.h"

using namespace vek::files;
using filetest::FileTest;

namespace {

// Text files are put on the test drive as raw bytes, read through the file functions and compared
// as text, or written through them and compared as bytes. The expectations fix how marks, code
// pages, tabs and line ends change what a reader gets. They also fix the difference between the
// end of a file and a line that is too long. readBlocks serves the tests that read a file to its
// end, in either character width. Written files are closed before their bytes are compared.
class TextFile : public FileTest {
 protected:
  // Opens with VEKfileOpen and reads everything through the block read of the given width.
  template <class T>
  std::basic_string<T> readBlocks(const char* path, uint32_t flags, int* calls = nullptr) {
    VEKFILE handle = nullptr;
    EXPECT_EQ(VEKfileOpen(path, &handle, 0, nullptr, nullptr), VEK_TRUE);
    std::basic_string<T> all;
    // Room for a block of 4096 characters and the terminating zero.
    T buffer[4097];
    int n = 0;
    // Both 0, the end, and -1, an error, stop the loop, so a failed read shows up as text missing
    // from the result.
    for (int32_t got; (got = CVEKfileT<T>::ReadLineExpandTabs(handle, buffer, flags)) > 0; ++n) {
      EXPECT_EQ(buffer[got], T(0));
      // Every block of whole lines ends with a line end, except at the end of the file.
      if ((flags & kFileWholeLines) && !all.empty()) {
        EXPECT_EQ(all.back(), T('\n'));
      }
      // Appending after the check means that the check looked at the end of the block before. The
      // final block is therefore never tested and may lack a line end.
      all.append(buffer, size_t(got));
    }
    if (calls) *calls = n;
    VEKfileClose(&handle);
    return all;
  }
};

// Neighbouring lines differ in their letter, a to z in turn, so a lost or swapped line is noticed.
// Each line takes width + 2 bytes.
std::string lines(int count, size_t width) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(width, char('a' + i % 26)) + "\r\n";
  return text;
}

}  // namespace

TEST_F(TextFile, ByteOrderMarkChoosesTheKindOfFile) {
  // The byte strings with zeros give their length, or they would end at the first zero. A lone FF
  // is too short for a mark and has to come back as ordinary 8-bit text.
  struct Case {
    std::string bytes;
    bool utf16;
    int32_t codePage;
    const char* text;
  } cases[] = {
      {std::string("\xFF\xFE"
                   "A\0b\0",
                   6),
       true, 1200, "Ab"},
      {std::string("\xFE\xFF\0A\0b", 6), true, 1201, "Ab"},
      {"\xFF", false, 0, "\xFF"},
      {"Ab", false, 0, "Ab"},
  };
  for (const Case& c : cases) {
    write("t.txt", c.bytes);
    VEKFILE handle = nullptr;
    uint32_t error = 0;
    ASSERT_EQ(VEKfileOpen("C:\\t.txt", &handle, 0, &error, nullptr), VEK_TRUE);
    // The open succeeds and still sets this bit for UTF-16, so a nonzero error word does not by
    // itself mean failure.
    EXPECT_EQ((error & 0x00200000u) != 0, c.utf16);
    EXPECT_EQ(handle->GetCodePage(), c.codePage);
    const char* text = nullptr;
    EXPECT_EQ(VEKfileReadString(handle, &text, 10, 0, nullptr), int32_t(std::strlen(c.text)));
    EXPECT_STREQ(text, c.text);
    VEKfileClose(&handle);
  }
}

TEST_F(TextFile, Utf16FileGetsOneLittleEndianMark) {
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpenWrite("C:\\u.txt", &handle, kFileUtf16, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileWriteStringW(handle, u"H\u00e9", 0, nullptr), VEK_TRUE);
  VEKfileClose(&handle);
  // The append meets a file that already has its mark and must not write a second one: 2 bytes of
  // mark and three characters of 2 bytes give 8.
  ASSERT_EQ(VEKfileOpenWrite("C:\\u.txt", &handle, kFileUtf16 | kFileAppend, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileWriteString(handle, "!", 0, nullptr), VEK_TRUE);
  VEKfileClose(&handle);
  EXPECT_EQ(read("u.txt"), std::string("\xFF\xFE"
                                       "H\0\xE9\0!\0",
                                       8));
}

// Ä is C4 in the ANSI page and 8E in the OEM page. Writing converts one way and reading with the
// same flag converts back, so the caller sees ANSI text throughout.
TEST_F(TextFile, OemTextIsStoredInTheOemCodePageAndReadBackAsAnsi) {
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpenWrite("C:\\oem.txt", &handle, kFileOem, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(VEKfileWriteString(handle, "\xC4rger", 0, nullptr), VEK_TRUE);  // "Ärger"
  VEKfileClose(&handle);
  EXPECT_EQ(read("oem.txt"), "\x8Erger");
  ASSERT_EQ(VEKfileOpen("C:\\oem.txt", &handle, kFileOem, nullptr, nullptr), VEK_TRUE);
  const char* text = nullptr;
  EXPECT_EQ(VEKfileReadString(handle, &text, 100, kFileWholeLines, nullptr), 5);
  EXPECT_STREQ(text, "\xC4rger");
  VEKfileClose(&handle);
  // Without the OEM flag the bytes are read as they stand.
  ASSERT_EQ(VEKfileOpen("C:\\oem.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  VEKfileReadString(handle, &text, 100, 0, nullptr);
  EXPECT_STREQ(text, "\x8Erger");
  VEKfileClose(&handle);
}

TEST_F(TextFile, DoubleByteSystemsUseFixedSingleBytePages) {
  EXPECT_EQ(newNarrowCodePage(0), 0);
  EXPECT_EQ(newNarrowCodePage(kFileOem), 1);
  // The ANSI page is a setting shared beyond this test, hence the return to 1252 on the last line.
  vek::cp::setAnsiCodePage(932);
  EXPECT_EQ(newNarrowCodePage(0), 1252);
  EXPECT_EQ(newNarrowCodePage(kFileOem), 850);
  // The object follows the same rule as the function: made with page 0, it answers 1252 after
  // SetMode.
  CVEKfileNarrow file(0);
  file.SetMode(0);
  EXPECT_EQ(file.GetCodePage(), 1252);
  vek::cp::setAnsiCodePage(1252);
}

TEST_F(TextFile, WholeLineReadGivesTheWholeLineWithTabsExpanded) {
  write("tabs.txt", "ab\tc\r\nline two\r\nthree\r\n");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\tabs.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  const char* text = nullptr;
  // Ten characters reach into "line two", and whole-line mode completes that line. The tab at
  // column 2 becomes six spaces, so 11 + 10 = 21 characters come back for the 10 asked.
  const int32_t length = VEKfileReadString(handle, &text, 10, kFileWholeLines, nullptr);
  EXPECT_EQ(std::string(text, size_t(length)), "ab      c\r\nline two\r\n");
  EXPECT_EQ(VEKfileReadString(handle, &text, 10, kFileWholeLines, nullptr), 7);
  EXPECT_STREQ(text, "three\r\n");
  EXPECT_EQ(VEKfileReadString(handle, &text, 10, kFileWholeLines, nullptr), 0);
  VEKfileClose(&handle);
}

// Three characters are asked for each time. Without whole lines exactly å, tab and b come back;
// with them the tab fills up to column 8 and the line end is added.
TEST_F(TextFile, BstrReadsGiveUtf16TextOfEitherKindOfFile) {
  write("a.txt", "\xE5\tb\r\nnext\r\n");                             // 8-bit, ANSI
  write("w.txt", std::string("\xFF\xFEx\0\t\0y\0\r\0\n\0z\0", 14));  // UTF-16
  const struct {
    const char* path;
    uint32_t flags;
    std::u16string expected;
  } cases[] = {
      {"C:\\a.txt", kFileWholeLines, u"\u00e5       b\r\n"},
      {"C:\\a.txt", 0, u"\u00e5\tb"},
      {"C:\\w.txt", kFileWholeLines, u"x       y\r\n"},
  };
  for (const auto& c : cases) {
    VEKFILE handle = nullptr;
    ASSERT_EQ(VEKfileOpen(c.path, &handle, 0, nullptr, nullptr), VEK_TRUE);
    // The string starts with old contents to show that the read replaces them rather than adding
    // to them.
    BSTR text = vek::bstrAlloc(u"old");
    EXPECT_EQ(VEKfileReadStringBSTR(handle, &text, 3, c.flags, nullptr), int32_t(c.expected.size())) << c.path;
    EXPECT_EQ(std::u16string(vek::bstrView(text)), c.expected) << c.path;
    vek::bstrFree(text);
    VEKfileClose(&handle);
  }
}

TEST_F(TextFile, ReadStringToBufferAbove32KIsReportedAndGoesOn) {
  write("s.txt", "hello\r\nworld\r\n");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\s.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  // One byte more than the count passed, for the terminating zero.
  std::vector<char> buffer(40001);
  // The report does not stop the read: both lines of 7 characters arrive.
  EXPECT_EQ(VEKfileReadStringToBuffer(handle, buffer.data(), 40000, kFileWholeLines, nullptr), 14);
  EXPECT_TRUE(boxes_.sawText("Input Error in 'VEKfileReadStringToBuffer'. Cannot read strings larger than 32 KBytes."));
  VEKfileClose(&handle);
}

TEST_F(TextFile, ReadStringToBufferPlacesOnlyLinesThatFit) {
  write("s.txt", "one\ttwo\nthree\n");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\s.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  // Twelve characters and the zero. The first line fits exactly once its tab is expanded: 8
  // columns, "two" and the line feed make 12.
  char buffer[13];
  EXPECT_EQ(VEKfileReadStringToBuffer(handle, buffer, 12, kFileWholeLines, nullptr), 12);
  EXPECT_STREQ(buffer, "one     two\n");
  EXPECT_EQ(VEKfileReadStringToBuffer(handle, buffer, 12, kFileWholeLines, nullptr), 6);
  EXPECT_STREQ(buffer, "three\n");
  VEKfileClose(&handle);
  // A line that can never fit is an error, not the end of the file.
  write("s.txt", std::string(40, 'x') + "\n");
  ASSERT_EQ(VEKfileOpen("C:\\s.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  uint32_t error = 0;
  // The result 0 is the same as at the end of the file, so the error bit is what tells the two
  // apart.
  EXPECT_EQ(VEKfileReadStringToBuffer(handle, buffer, 12, kFileWholeLines | kFileQuiet, &error), 0);
  EXPECT_EQ(error & 0x00800000u, 0x00800000u);
  VEKfileClose(&handle);
}

TEST_F(TextFile, BlockReadsGiveTheWholeFileInWholeLines) {
  // 300 lines of 72 bytes and a tail of 21 make 21621 bytes. Blocks hold at most 4096 characters,
  // so at least six are needed, which is what the count below checks.
  const std::string text = lines(300, 70) + "last line without end";
  write("n.txt", text);
  std::u16string wide(u"\xFEFF");
  for (char c : text) wide += char16_t((unsigned char)c);
  std::string utf16;
  // The low byte goes first, which makes the file little-endian; the mark at the front of wide
  // becomes FF FE.
  for (char16_t c : wide) utf16 += char(c & 0xFF), utf16 += char(c >> 8);
  write("w.txt", utf16);
  int calls = 0;
  EXPECT_EQ(readBlocks<char>("C:\\n.txt", 0), text);
  EXPECT_EQ(readBlocks<char>("C:\\n.txt", kFileWholeLines, &calls), text);
  EXPECT_GT(calls, 5);
  // The mark is not part of the text, so the comparison starts behind it.
  EXPECT_EQ(readBlocks<char16_t>("C:\\w.txt", kFileWholeLines), wide.substr(1));
  EXPECT_EQ(readBlocks<char16_t>("C:\\w.txt", 0), wide.substr(1));
  EXPECT_EQ(readBlocks<char>("C:\\w.txt", kFileWholeLines), text);
}

TEST_F(TextFile, BigEndianFileIsReadByteSwappedWithTabsExpanded) {
  write("be.txt", std::string("\xFE\xFF\0a\0\t\0b\0\n", 10));
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\be.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  char16_t buffer[4097];
  // Four characters are stored after the mark; the tab at column 1 turns into seven spaces, which
  // gives 1 + 7 + 1 + 1 = 10.
  EXPECT_EQ(CVEKfileWide::ReadLineExpandTabs(handle, buffer, kFileWholeLines), 10);
  EXPECT_EQ(std::u16string(buffer), u"a       b\n");
  VEKfileClose(&handle);
}

TEST_F(TextFile, OverLongLineIsAnErrorAndNotTheEndOfTheFile) {
  write("long.txt", "short\n" + std::string(5000, 'x') + "\nafter\n");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\long.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  char buffer[4097];
  uint32_t error = 0;
  // The short line comes back alone, because the one after it is too long to join the block; the
  // error is kept for the next call.
  EXPECT_EQ(CVEKfileNarrow::ReadLineExpandTabs(handle, buffer, kFileWholeLines, &error), 6);
  EXPECT_STREQ(buffer, "short\n");
  EXPECT_EQ(CVEKfileNarrow::ReadLineExpandTabs(handle, buffer, kFileWholeLines, &error), -1);
  EXPECT_EQ(error & 0x00800000u, 0x00800000u);
  EXPECT_TRUE(boxes_.sawText("has a line longer than 4096 characters"));
  VEKfileClose(&handle);
  // Tabs count: 600 tabs are 4800 columns.
  write("long.txt", std::string(600, '\t') + "\n");
  ASSERT_EQ(VEKfileOpen("C:\\long.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  // A tab takes 8 columns here, so the limit of 4096 applies to the expanded line and not to the
  // 601 bytes stored.
  EXPECT_EQ(CVEKfileNarrow::ReadLineExpandTabs(handle, buffer, kFileWholeLines | kFileQuiet, &error), -1);
  VEKfileClose(&handle);
}

TEST_F(TextFile, LineCutAfterTheCompletionKeepsTheNextByte) {
  write("cut.txt", std::string(9000, 'x') + "\n");
  VEKFILE handle = nullptr;
  ASSERT_EQ(VEKfileOpen("C:\\cut.txt", &handle, 0, nullptr, nullptr), VEK_TRUE);
  const char* text = nullptr;
  // One character is asked for and the completion adds at most 8194, so the 9000-character line is
  // cut after 8195. The byte that follows must not be lost: the next read returns the other 806,
  // line feed included.
  EXPECT_EQ(VEKfileReadString(handle, &text, 1, kFileWholeLines, nullptr), 1 + 8194);
  EXPECT_EQ(VEKfileReadString(handle, &text, 2000, 0, nullptr), 9001 - 8195);
  EXPECT_EQ(std::string(text), std::string(9000 - 8195, 'x') + "\n");
  VEKfileClose(&handle);
}

TEST_F(TextFile, MissingFileOpenedForWritingAsUtf16GetsItsMark) {
  int32_t codePage = 0;
  bool utf16 = true;
  // As the file does not exist, the wish passed in utf16 decides its kind, and codePage changes
  // from 0 to the page really used. The caller deletes the object.
  CVEKfileBase* file =
      OpenTextFileAutoCode(kModeReadWrite | kModeCreate, "C:\\fresh.txt", &codePage, &utf16, nullptr, nullptr);
  ASSERT_TRUE(file->IsOpen());
  EXPECT_EQ(codePage, 1200);
  EXPECT_TRUE(file->WriteNarrow("x", 0, nullptr));
  file->Close();
  delete file;
  EXPECT_EQ(read("fresh.txt"), std::string("\xFF\xFEx\0", 4));
}
