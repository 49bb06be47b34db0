// The document file: the fields written and read, the cells a line cannot hold, and the lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "toolcommon/wrappers.h"
#include "vektest/vte_file.h"

namespace vek::vektest {
namespace {

// Saves and reads documents through real files, in the folder named by VEK_TEST_ROOT or in /tmp
// when that is not set.
class VteFile : public ::testing::Test {
 protected:
  std::u16string path(const std::string& name) {
    const char* root = std::getenv("VEK_TEST_ROOT");
    return toolcommon::fromAnsi(std::string(root ? root : "/tmp") + "/" + name);
  }
  // Binary mode here and in write() keeps CR and LF as they are, since the tests compare and
  // supply exact line ends.
  static std::string read(const std::u16string& file) {
    std::ifstream in(toolcommon::toAnsi(file), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream closes at the end of the statement, so the text is complete on disk
  // before the document is read.
  static void write(const std::u16string& file, const std::string& text) {
    std::ofstream(toolcommon::toAnsi(file), std::ios::binary) << text;
  }
  static std::u16string same(const std::u16string& name) { return name; }
};

// A module cell with one side of its colon empty, such as ":5", stays whole in the second field.
// Tab, CR and LF each become a space, so "a\tb\r\nc" is saved as "a b  c". Row 3 holds only a
// run-once mark: it is written as a blank line, which keeps the row count at 4 but loses the mark.
TEST_F(VteFile, CellsThatALineCannotHoldAreSavedSoThatTheyReadBack) {
  frmDocument doc;
  Grid& g = doc.vaSpread1();
  g.SetMaxRows(4);
  g.SetText(ColModule, 1, u":5");
  g.SetText(ColCommand, 1, u"POLL");
  g.SetText(ColModule, 2, u"7:");
  g.SetText(ColDescription, 2, u"a\tb\r\nc");
  g.SetText(ColRunOnce, 3, u"*");
  g.SetText(ColRunOnce, 4, u"x");
  g.SetText(ColValue, 4, u"\u00c4");
  std::u16string name = path("Safe.Vte");
  ASSERT_TRUE(SaveVteFile(name, doc, same));
  EXPECT_EQ(read(name), "0\t:5\t\tPOLL\t\t\t\t\r\n0\t7:\t\t\t\t\t\ta b  c\r\n\r\n0\t\t\t\t\t\t\x8e\t\r\n");
  EXPECT_NE(doc.FileHandle, 0);
  EXPECT_FALSE(doc.ReadOnly);
  // A saved document keeps its file open, so it is closed before a second document reads the same
  // name.
  CloseVteFile(doc);

  frmDocument back;
  ASSERT_TRUE(ReadVteFile(back, name));
  EXPECT_EQ(back.vaSpread1().MaxRows(), 4);
  EXPECT_EQ(back.vaSpread1().Text(ColModule, 1), u":5");
  EXPECT_EQ(back.vaSpread1().Text(ColModule, 2), u"7:");
  EXPECT_EQ(back.vaSpread1().Text(ColRunOnce, 3), u"");
  EXPECT_EQ(back.vaSpread1().Text(ColValue, 4), u"\u00c4");
  CloseVteFile(back);
}

// A nonzero number in the first field, 1 or -1, gives "*"; "abc" gives none. Fields two and three
// join to "1:2". A last line without CR LF still counts, a lone LF does not end a line, and fields
// after the eighth are ignored.
TEST_F(VteFile, LinesAndFieldsAsTheyStand) {
  struct {
    std::string text;
    int rows;
    std::u16string runOnce1, module1, description1;
  } cases[] = {
      {"", 0, u"", u"", u""},
      {"1\t1\t2\tPOLL", 1, u"*", u"1:2", u""},
      {"-1\t1\t2\tPOLL\r\n0\t3\t\tPOLL\r\n", 2, u"*", u"1:2", u""},
      {"0\t1\t2\tPOLL\nabc\t5\n", 1, u"", u"1:2", u""},
      {"abc\t12\t34\tX\t\t\t\tdesc\tnine\tten\r\n", 1, u"", u"12:34", u"desc"},
  };
  for (const auto& c : cases) {
    const std::u16string name = path("Lines.Vte");
    write(name, c.text);
    frmDocument doc;
    ASSERT_TRUE(ReadVteFile(doc, name)) << c.text;
    EXPECT_EQ(doc.vaSpread1().MaxRows(), c.rows) << c.text;
    // The empty file yields no rows, so there is no row 1 to compare.
    if (c.rows) {
      EXPECT_EQ(doc.vaSpread1().Text(ColRunOnce, 1), c.runOnce1) << c.text;
      EXPECT_EQ(doc.vaSpread1().Text(ColModule, 1), c.module1) << c.text;
      EXPECT_EQ(doc.vaSpread1().Text(ColDescription, 1), c.description1) << c.text;
    }
    // Every case rewrites the same file, so it is released before the next write.
    CloseVteFile(doc);
  }
  // A file that does not exist makes the read return false and leaves the handle at 0, so there is
  // nothing to close.
  frmDocument missing;
  EXPECT_FALSE(ReadVteFile(missing, path("Missing.Vte")));
  EXPECT_EQ(missing.FileHandle, 0);
}

}  // namespace
}  // namespace vek::vektest
