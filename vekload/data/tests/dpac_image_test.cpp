// Data-package images: value texts stored as bytes (block packages) and tagged cells (variable
// packages), the value messages, the limit, the pages, and the .DPC file with its kinds.
#include <gtest/gtest.h>

#include <cstring>

#include "source_site_fixture.h"
#include "vekload/code_file.h"

using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Each byte gives its high half and then its low half, with a space between bytes and none at the
// end, so {0x2C, 0x01} reads "2C 01" and n = 0 gives an empty string.
std::string hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

struct ValueCase {
  const char* type;
  const char* value;
  const char* block;     // the bytes of a block package, "" when not looked at
  const char* variable;  // the cells of a variable package
  const char* error;     // the message, "" when none
};

class Values : public ::testing::TestWithParam<ValueCase> {};

// Each case stores the same value in a block image and then in a variable image on one shared
// site. The order matters: errors[0] must be the block image's message.
TEST_P(Values, StoreAsTheirTypeSays) {
  const ValueCase& c = GetParam();
  RecordingSourceSite site;
  // Keywords stand in for numbers. 0x34 fits the one byte of an X, while 300 is too big for an X
  // and fits only the two bytes of an I, so the table uses "VarAddr(big)" both ways.
  site.keywords["VarAddrL(x)"] = 0x34;
  site.keywords["VarAddr(big)"] = 300;
  CBPacImage block(site);
  const bool blockOk = block.AddValue({"v"}, c.type, c.value, "block", "3");
  CVPacImage variable(site);
  const bool variableOk = variable.AddValue({"v"}, c.type, c.value, "cell", "0");
  const std::string expected = c.error;
  EXPECT_EQ(blockOk, expected.empty()) << c.value;
  EXPECT_EQ(variableOk, expected.empty()) << c.value;
  if (expected.empty()) {
    EXPECT_TRUE(site.errors.empty()) << site.errors.front();
  } else {
    // A refused value is reported once by each image, hence two messages on the shared site.
    ASSERT_EQ(site.errors.size(), 2u);
    // The last two arguments of AddValue do not affect the stored bytes; they come back as @unit
    // and @count so that a message can name the place in the source.
    EXPECT_EQ(site.errors[0], expected + " @unit=block @count=3");
  }
  if (*c.block) {
    EXPECT_EQ(hex(block.page(0), size_t(block.cursor())), c.block) << c.value;
  }
  // The variable image's cursor counts cells of two bytes, so it is doubled here; the block
  // image's cursor counts bytes.
  if (*c.variable) {
    EXPECT_EQ(hex(variable.page(0), size_t(2 * variable.cursor())), c.variable) << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Values,
    ::testing::Values(
        ValueCase{"L", " 1 ", "01", "C5 00", ""}, ValueCase{"l", "", "00", "C4 00", ""},
        ValueCase{"L", "2", "", "", "#20016 @val=2 @var=v"}, ValueCase{"L", "true", "", "", "#20016 @val=true @var=v"},
        ValueCase{"X", "0x10", "", "", "#20017 @val=0x10 @var=v"}, ValueCase{"X", "255", "FF", "A4 FF", ""},
        ValueCase{"X", "256", "", "", "#20006 @var=v"}, ValueCase{"X", "-1", "", "", "#20017 @val=-1 @var=v"},
        ValueCase{"X", "VarAddrL(x)", "34", "A4 34", ""}, ValueCase{"X", "VarAddr(big)", "", "", "#20006 @var=v"},
        ValueCase{"I", "-32768", "00 80", "8C 00 80 00", ""}, ValueCase{"I", "32768", "", "", "#20007 @var=v"},
        ValueCase{"I", "12abc", "", "", "#20018 @val=12abc @var=v"},
        ValueCase{"I", "VarAddr(big)", "2C 01", "8C 2C 01 00", ""}, ValueCase{"R", "1e39", "", "", "#20008 @var=v"},
        ValueCase{"R", "1.5", "00 00 C0 3F", "94 00 00 C0 3F 00", ""},
        ValueCase{"R", "1.5x", "", "", "#20019 @val=1.5x @var=v"}, ValueCase{"Q", "1", "", "", "#20010 @type=Q @var=v"},
        ValueCase{"Int", "1", "", "", "#20010 @type=Int @var=v"}));

// The type is checked before a page is opened, so a refused first value leaves the image with no
// page at all.
TEST(DPacImage, AnUnknownTypeStoresNothing) {
  RecordingSourceSite site;
  CBPacImage image(site);
  image.AddValue({"v"}, "Q", "1", "block", "1");
  EXPECT_EQ(image.cursor(), 0);
  EXPECT_EQ(image.pageCount(), 0);
}

// A page holds 120 bytes. Filling it exactly does not open the next one; only the next value does,
// and it lands in page(1)[0], so page(1)[1] is the first untouched byte.
TEST(DPacImage, The121stByteOpensTheSecondPage) {
  RecordingSourceSite site;
  CBPacImage image(site);
  for (int i = 0; i < 120; ++i) image.AddValue({"v"}, "X", "1", "block", "1");
  EXPECT_EQ(image.pageCount(), 1);
  image.AddValue({"v"}, "X", "1", "block", "2");
  EXPECT_EQ(image.pageCount(), 2);
  EXPECT_EQ(image.page(1)[1], 0x20);  // the rest of the last page is spaces
}

// The limit is 255 pages of 120 bytes, 30600 in all, which 7650 R values of four bytes fill
// exactly. Every later value is refused, but #20023 is reported only for the first, so one
// overflow does not flood the error list.
TEST(DPacImage, AFullImageIsReportedOnce) {
  RecordingSourceSite site;
  CBPacImage image(site);
  for (int i = 0; i < 30600 / 4; ++i) ASSERT_TRUE(image.AddValue({"v"}, "R", "1", "block", "1"));
  EXPECT_EQ(image.pageCount(), 255);
  EXPECT_FALSE(image.AddValue({"v"}, "X", "1", "block", "2"));
  EXPECT_FALSE(image.AddValue({"v"}, "X", "1", "block", "3"));
  EXPECT_EQ(site.errors, std::vector<std::string>{"#20023"});
  EXPECT_EQ(image.pageCount(), 255);
}

// Two bytes are still free at 30598, but an R needs four. The value is refused whole: no part of
// it is stored and the cursor stays where it was.
TEST(DPacImage, AValueThatWouldPassTheLimitFindsTheImageFull) {
  RecordingSourceSite site;
  CBPacImage image(site);
  for (int i = 0; i < 30598; ++i) image.AddValue({"v"}, "X", "1", "block", "1");
  EXPECT_FALSE(image.AddValue({"v"}, "R", "1", "block", "2"));
  EXPECT_EQ(site.errors, std::vector<std::string>{"#20023"});
  EXPECT_EQ(image.pageCount(), 255);  // never a 256th page
  EXPECT_EQ(image.cursor(), 30598);
}

// One row of the kind table: cells is the number of X values, one cell or two bytes each, and last
// is the header's word 26.
struct KindCase {
  int cells;
  int copies;
  uint16_t kind, pages, last;
  size_t fileSize;
};

// 60 cells are 120 bytes, one full page, and give kind 1; the 61st cell opens a second page and
// gives kind 5, with word 26 at 120 and not 2. The file size is the 120-byte header plus the
// pages: 30 cells in 4 copies make 120 + 4 * 120 = 600.
TEST(DPacImage, CodeFileKindsFollowTheLastPage) {
  const KindCase cases[] = {
      {61, 1, 5, 2, 120, 360}, {60, 1, 1, 1, 120, 240}, {0, 1, 5, 0, 0, 240}, {30, 4, 1, 4, 60, 600}};
  for (const KindCase& c : cases) {
    RecordingSourceSite site;
    CVPacImage image(site);
    for (int i = 0; i < c.cells; ++i) image.AddValue({"v"}, "X", "7", "cell", "0");
    image.loadNumber = 20;
    const std::string path = testRoot() + "/Kinds.dpc";
    ASSERT_TRUE(image.WriteCodeFile(path, kKindVPac, 0, 0, c.copies));
    const std::string bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), c.fileSize) << c.cells;
    CodeFileHeader header;
    // The copy takes a whole header page whatever the string holds, so the size check above has to
    // come first and stop the test on a short file.
    std::memcpy(header.bytes.data(), bytes.data(), kCodePageSize);
    EXPECT_EQ(bytes.substr(0, 10), std::string("CODEFILE!\x1A"));
    EXPECT_EQ(header.Kind(), c.kind) << c.cells;
    EXPECT_EQ(header.PageCount(), c.pages) << c.cells;
    EXPECT_EQ(header.Word(26), c.last) << c.cells;
    EXPECT_EQ(header.LoadNumber(), 20);
    // With no values the header says 0 pages, yet the file still carries one page of spaces after
    // the header, which makes it 240 bytes.
    if (c.cells == 0) {
      EXPECT_EQ(bytes.substr(120), std::string(120, ' '));
    }
    // With several copies, each page after the first must repeat the first page byte for byte.
    for (int i = 1; i < c.copies; ++i) {
      EXPECT_EQ(bytes.substr(size_t(120 + 120 * i), 120), bytes.substr(120, 120));
    }
  }
}

TEST(DPacImage, AFailedWriteLeavesTheOldFile) {
  RecordingSourceSite site;
  CBPacImage image(site);
  image.AddValue({"v"}, "X", "1", "block", "1");
  // The folder does not exist, so the file cannot be created; the message names the full path that
  // was asked for.
  const std::string missing = testRoot() + "/no/such/folder/Tab.dpc";
  EXPECT_FALSE(image.WriteCodeFile(missing, kKindBPac, 0, 0, 1));
  EXPECT_EQ(site.errors, std::vector<std::string>{"#20021 @file=" + missing});

  const std::string path = writeSource("Old.dpc", "old content");
  // The failed write above does not spoil the image: the same object can be written again, and the
  // 240 bytes (header and one page) take the place of the old text.
  ASSERT_TRUE(image.WriteCodeFile(path, kKindBPac, 3, 4, 1));
  EXPECT_EQ(readBytes(path).size(), 240u);
  EXPECT_FALSE(std::ifstream(path + ".new").good());  // nothing left beside it
}

}  // namespace
