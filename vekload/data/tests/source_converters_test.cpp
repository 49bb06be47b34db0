// The converters of data-package and text sources read from files: block packages with their
// rows, gaps and listing, variable packages with their alignment and kinds, texts with their
// sizes and code file, and the list file's header block.
#include <gtest/gtest.h>

#include <cstring>

#include "source_site_fixture.h"
#include "vekload/code_file.h"
#include "vekload/source_converters.h"

using namespace vek::load;
using namespace vek::load::testing;

namespace {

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

// The string must hold at least kCodePageSize bytes, because the copy does not look at its length.
CodeFileHeader headerOf(const std::string& bytes) {
  CodeFileHeader header;
  std::memcpy(header.bytes.data(), bytes.data(), kCodePageSize);
  return header;
}

// Only a whole text matches, so spaces in list lines and the parameters of a message must be given
// exactly.
bool has(const std::vector<std::string>& texts, const std::string& wanted) {
  for (const std::string& t : texts)
    if (t == wanted) return true;
  return false;
}

// ---- block packages

class BlockPackages : public ::testing::Test {
 protected:
  // Writes a source with the head in section BPac and the ruler as the first line of section
  // Values, then converts it. The result of Convert goes to ok, which each call overwrites, as it
  // does Tab.dpe, so a test must look at ok before converting again.
  std::unique_ptr<CDPacConv> convert(const std::string& head, const std::string& ruler,
                                     const std::vector<std::string>& rows) {
    std::vector<std::string> lines{ruler};
    lines.insert(lines.end(), rows.begin(), rows.end());
    const std::string path = writeSource("Tab.dpe", section("BPac", {head}) + section("Values", lines));
    auto converter = CreateDPacConverter(path, site, job);
    ok = converter->Convert();
    return converter;
  }
  // A cast to a reference throws when the factory made another kind of converter, so a wrong
  // choice fails the test and is not read as a block package.
  CBPacConv& block(const std::unique_ptr<CDPacConv>& c) { return dynamic_cast<CBPacConv&>(*c); }
  RecordingSourceSite site;
  TestJob job;
  bool ok = false;
};

TEST_F(BlockPackages, RowsWithGapsFillTheDefaults) {
  // A row is one X and one I, three bytes. Rows #1 and #2 give 05 2C 01 and 06 FF FF, the missing
  // blocks 3 and 4 give six zero bytes, and #5 gives 07 02 00: fifteen bytes, the number word 26
  // of the code file must show.
  auto c = convert("  LN = 9", "( No :X A :I B )", {"  #1    5  300", "  #2    6   -1", "  #5    7    2"});
  ASSERT_TRUE(ok) << site.errors.front();
  const CBPacImage& image = block(c).image();
  EXPECT_EQ(hex(image.page(0), size_t(image.cursor())), "05 2C 01 06 FF FF 00 00 00 00 00 00 07 02 00");
  ASSERT_GE(site.list.size(), 3u);
  // Only the part before the comma is compared, as the section name follows it.
  EXPECT_EQ(site.list[0].substr(0, site.list[0].find(',')), "Data package " + c->fileName());
  // The list does not copy the source text: the ruler and the rows are set out again in columns,
  // so the spaces differ from those passed to convert.
  EXPECT_TRUE(has(site.list, "( NO     :X A:I B)"));
  EXPECT_TRUE(has(site.list, "       #1   5 300"));
  EXPECT_TRUE(has(site.list, "       #5   7   2"));
  EXPECT_TRUE(has(site.list, "#9201"));

  const std::string dpc = testRoot() + "/Tab.dpc";
  // WriteCode takes no path: the code file appears beside the source, under the same name with the
  // ending .dpc.
  c->WriteCode();
  const std::string bytes = readBytes(dpc);
  ASSERT_EQ(bytes.size(), 240u);
  const CodeFileHeader header = headerOf(bytes);
  EXPECT_EQ(header.Kind(), kKindBPac);
  EXPECT_EQ(header.PageCount(), 1);
  EXPECT_EQ(header.Word(26), 15);
  EXPECT_EQ(header.LoadNumber(), 9);
}

TEST_F(BlockPackages, LabelsNumberTheBlocks) {
  // An unlabelled row after #7 is block 8; #3 after #5 is the sixth block.
  auto c = convert("  LN = 9", "( No :X A )", {"  #7    1", "x       2", "  #3    3"});
  ASSERT_TRUE(ok);
  const CBPacImage& image = block(c).image();
  // Six zero bytes stand for blocks 1 to 6, which have no row; then 01, 02 and 03 are blocks 7, 8
  // and 9.
  EXPECT_EQ(hex(image.page(0), size_t(image.cursor())), "00 00 00 00 00 00 01 02 03");
}

TEST_F(BlockPackages, ALabelBelowTheCounterFollowsThePreviousBlock) {
  // #3 after #5 is stored as the sixth block.
  auto c = convert("  LN = 9", "( No :X A )", {"  #1    1", "  #5    5", "  #3    6"});
  ASSERT_TRUE(ok);
  const CBPacImage& image = block(c).image();
  EXPECT_EQ(hex(image.page(0), size_t(image.cursor())), "01 00 00 00 05 06");
}

// Def_X sets the default for X columns only, so the star under A gives 04, while the star under
// the R column B falls back to four zero bytes.
TEST_F(BlockPackages, AStarTakesTheColumnDefault) {
  auto c = convert("  LN = 9\r\n  Def_X = 4", "( No :X A :R B )", {"  #1   *   *"});
  ASSERT_TRUE(ok);
  const CBPacImage& image = block(c).image();
  EXPECT_EQ(hex(image.page(0), size_t(image.cursor())), "04 00 00 00 00");
}

// The ruler makes a row of three bytes, so BlkSize = 5 does not match it and is refused. BlkSize =
// 3 does match, which leaves the missing load number as the only fault of the second case.
TEST_F(BlockPackages, HeadAndRulerErrors) {
  const struct {
    const char* head;
    const char* ruler;
    const char* error;
  } cases[] = {
      {"  LN = 9\r\n  BlkSize = 5", "( No :X A :I B )", "#20015"},
      {"  BlkSize = 3", "( No :X A :I B )", "#20003 @parameter=Load number"},
      {"  LN = 256", "( No :X A :I B )", "#20020"},
  };
  for (const auto& c : cases) {
    // The site is shared by all the cases; without clearing, a message from an earlier case could
    // satisfy a later one.
    site.errors.clear();
    convert(c.head, c.ruler, {"  #1    5  300"});
    EXPECT_FALSE(ok) << c.error;
    EXPECT_TRUE(has(site.errors, c.error)) << c.error << ": " << (site.errors.empty() ? "" : site.errors.front());
  }
}

// The row size starts at 0 and grows with each column: L 1, X 1, I 2 and R 4 make 8. Small letters
// count like capitals, and an unknown type is remembered in badType.
TEST_F(BlockPackages, ColumnsSizeTheRow) {
  CBPacConv none(testRoot() + "/x.dpe", site, job);
  EXPECT_EQ(none.rowSize, 0);
  CBPacConv q(testRoot() + "/x.dpe", site, job);
  q.AddColumn("A", "Q");
  EXPECT_TRUE(q.badType);
  CBPacConv sized(testRoot() + "/x.dpe", site, job);
  for (const char* type : {"L", "x", "I", "r"}) sized.AddColumn("C", type);
  EXPECT_EQ(sized.rowSize, 8);
}

// The number the site already holds for the package, 44, wins over the head's LN = 9, and it is
// also the number that the conversion registers.
TEST_F(BlockPackages, ARegisteredLoadNumberBeatsLN) {
  site.registeredLn = 44;
  auto c = convert("  LN = 9", "( No :X A )", {"  #1   1"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(block(c).loadNumber, 44);
  ASSERT_EQ(site.registered.size(), 1u);
  EXPECT_EQ(site.registered[0].number, 44);
}

TEST_F(BlockPackages, AJobThatLoadsGetsTheModulesHeader) {
  job.load = true;
  auto c = convert("  LN = 9\r\n  PLA = 7", "( No :X A )", {"  #1   1"});
  ASSERT_TRUE(ok);
  // The static_cast below checks nothing, so the header has to be known to exist before it is
  // read.
  ASSERT_NE(c->header(), nullptr);
  const auto& header = static_cast<const CDPacImageHeader&>(*c->header());
  EXPECT_EQ(header.Pla(), 1);  // the head's PLA reaches only the code file
  EXPECT_EQ(header.Number(), 9);
  EXPECT_EQ(header.PagesHeld(), 1);
}

// A source that cannot be read still ends with the closing messages: #9200 in the list, where a
// good run has #9201, and an info line with the bare file name and no segments.
TEST_F(BlockPackages, AFileThatCannotBeReadEndsFailed) {
  CBPacConv c(testRoot() + "/missing.dpe", site, job);
  EXPECT_FALSE(c.Convert());
  EXPECT_TRUE(has(site.list, "#9200"));
  EXPECT_TRUE(has(site.infos, "#20501 @name=missing.dpe @segments=0"));
}

// ---- variable packages

class VariablePackages : public ::testing::Test {
 protected:
  // kind is the name of the head section, and so decides between a variable package (VPac) and a
  // queue package (QPac).
  std::unique_ptr<CDPacConv> convert(const std::string& kind, const std::vector<std::string>& head,
                                     const std::vector<std::string>& variables) {
    const std::string path = writeSource("Heat.dpe", section(kind, head) + section("Variables", variables));
    auto converter = CreateDPacConverter(path, site, job);
    ok = converter->Convert();
    return converter;
  }
  // Makes n X variables without a value, one cell each, so n is also the number of cells used
  // before whatever a test adds after them.
  static std::vector<std::string> bytes(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("  X f" + std::to_string(i));
    return lines;
  }
  CVPacConv& variable(const std::unique_ptr<CDPacConv>& c) { return dynamic_cast<CVPacConv&>(*c); }
  RecordingSourceSite site;
  TestJob job;
  bool ok = false;
};

// The X fills one cell (A4 05) and the R three (94, four value bytes and a filling 00). That makes
// the 8 bytes in word 26, and the other 112 bytes of the page are spaces.
TEST_F(VariablePackages, TheHeatPackage) {
  auto c = convert("VPac", {"  LN = 20", "  Pages = 1"}, {"  X a = 5", "  R b = 1.5"});
  ASSERT_TRUE(ok) << site.errors.front();
  EXPECT_TRUE(has(site.list, "    0:X a = 5"));
  c->WriteCode();
  const std::string file = readBytes(testRoot() + "/Heat.dpc");
  ASSERT_EQ(file.size(), 240u);
  const CodeFileHeader header = headerOf(file);
  EXPECT_EQ(header.LoadNumber(), 20);
  EXPECT_EQ(header.PageCount(), 1);
  EXPECT_EQ(header.Kind(), kKindVPac);
  EXPECT_EQ(header.Word(26), 8);
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(file.data()) + 120, 8), "A4 05 94 00 00 C0 3F 00");
  EXPECT_EQ(file.substr(128), std::string(112, ' '));
}

TEST_F(VariablePackages, MultiCellValuesStayInsideTheirPage) {
  const struct {
    int before;
    std::vector<std::string> then;
    int fillersFrom, fillers, cursor;
  } cases[] = {
      {59, {"  I v"}, 59, 1, 62},
      {58, {"  R v"}, 58, 2, 63},
      {41, {"  I v[9]"}, 41, 1, 62},
      {1, {"  R v"}, 0, 0, 4},
  };
  // In the third case v[9] has ten elements of two cells. Starting at cell 41, one of them would
  // lie on 59 and 60, so a single filler goes before the whole array: it starts at 42, its
  // elements meet the border evenly, and it ends at 62.
  for (const auto& c : cases) {
    std::vector<std::string> lines = bytes(c.before);
    lines.insert(lines.end(), c.then.begin(), c.then.end());
    auto converter = convert("VPac", {"  LN = 20", "  Pages = 1"}, lines);
    ASSERT_TRUE(ok) << c.before;
    const CVPacImage& image = variable(converter).image();
    EXPECT_EQ(image.cursor(), c.cursor) << c.before;
    for (int i = 0; i < c.fillers; ++i) {
      const int cell = c.fillersFrom + i;
      // A filler looks just like an X with the value 0. The cell number is doubled because page()
      // gives bytes.
      EXPECT_EQ(hex(image.page(0) + 2 * cell, 2), "A4 00") << c.before << " cell " << cell;
    }
  }
}

// Pages must lie between 1 and 255. The load number range depends on the kind: 0 and 192 are
// refused for a VPac and 191 for a QPac, while the next test converts a QPac with 200.
TEST_F(VariablePackages, HeadErrors) {
  const struct {
    const char* kind;
    std::vector<std::string> head;
    const char* error;
  } cases[] = {
      {"VPac", {"  LN = 20", "  Pages = 0"}, "#20002"},   {"VPac", {"  LN = 20", "  Pages = 256"}, "#20002"},
      {"VPac", {"  LN = 20"}, "#20003 @parameter=pages"}, {"VPac", {"  Pages = 1"}, "#20003 @parameter=Load number"},
      {"QPac", {"  LN = 191", "  Pages = 1"}, "#20020"},  {"VPac", {"  LN = 0", "  Pages = 1"}, "#20020"},
      {"VPac", {"  LN = 192", "  Pages = 1"}, "#20020"},
  };
  for (const auto& c : cases) {
    site.errors.clear();
    convert(c.kind, c.head, {"  X a"});
    EXPECT_FALSE(ok) << c.error;
    EXPECT_TRUE(has(site.errors, c.error)) << c.error << ": " << (site.errors.empty() ? "" : site.errors.front());
  }
}

// The refusal concerns only the loading: #20024 is reported and there is no header, but the
// conversion counts as good and the code file is still written.
TEST_F(VariablePackages, AQueuePackageIsNeverLoadedFromItsSource) {
  job.load = true;
  auto c = convert("QPac", {"  LN = 200", "  Pages = 1"}, {"  X a"});
  EXPECT_TRUE(ok);
  EXPECT_EQ(c->header(), nullptr);
  EXPECT_TRUE(has(site.errors, "#20024"));
  c->WriteCode();
  EXPECT_EQ(readBytes(testRoot() + "/Heat.dpc").size(), 240u);
}

// Pages = 4 asks for four copies of one page. 30 cells are 60 bytes, so each of the four pages has
// a length of 60 and the code file counts 4 pages.
TEST_F(VariablePackages, PagedPackages) {
  job.load = true;
  auto c = convert("VPac", {"  LN = 20", "  Pages = 4"}, bytes(30));
  ASSERT_TRUE(ok);
  ASSERT_NE(c->header(), nullptr);
  const auto& header = static_cast<const CDPacImageHeader&>(*c->header());
  EXPECT_EQ(header.PagesHeld(), 4);
  EXPECT_EQ(header.PageLength(3), 60);
  c->WriteCode();
  const CodeFileHeader file = headerOf(readBytes(testRoot() + "/Heat.dpc"));
  EXPECT_EQ(file.PageCount(), 4);
  EXPECT_EQ(file.Kind(), kKindVPac);

  site.errors.clear();
  // 61 cells are 122 bytes, more than the single page that can be repeated. The source still
  // converts, so ok stays true, but #20025 is reported and no header is made for loading.
  auto big = convert("VPac", {"  LN = 20", "  Pages = 4"}, bytes(61));
  EXPECT_TRUE(ok);
  EXPECT_EQ(big->header(), nullptr);
  EXPECT_TRUE(has(site.errors, "#20025"));
}

// ---- texts

class Texts : public ::testing::Test {
 protected:
  // The head section Text stays empty, as these texts need no parameters; the declarations under
  // test all go into section Strings.
  std::unique_ptr<CTextConv> convert(const std::vector<std::string>& strings) {
    const std::string path = writeSource("Texts.txe", section("Text", {}) + section("Strings", strings));
    auto converter = CreateTextConverter(path, site, job);
    ok = converter->Convert();
    return converter;
  }
  RecordingSourceSite site;
  TestJob job;
  bool ok = false;
};

// A text without a declared size takes the length of its value, and an empty one gets 12. A
// declared size is a limit: 11 letters do not fit in 10, and 121 is refused even for a single
// letter. A refused text still leaves its entry, with the size as declared, so size and units can
// be checked in every case.
TEST_F(Texts, SizesAndUnits) {
  const struct {
    std::string line;
    bool ok;
    int size, units;
  } cases[] = {
      {"  $ t = \"" + std::string(12, 'a') + "\"", true, 12, 1},
      {"  $ t = \"" + std::string(29, 'a') + "\"", true, 29, 2},
      {"  $ t:10 = \"" + std::string(11, 'a') + "\"", false, 10, 1},
      {"  $ t:121 = \"a\"", false, 121, 4},
      {"  $ t = \"\"", true, 12, 1},
  };
  for (const auto& c : cases) {
    auto converter = convert({c.line});
    EXPECT_EQ(ok, c.ok) << c.line;
    ASSERT_EQ(converter->entries().size(), 1u) << c.line;
    EXPECT_EQ(converter->entries()[0].size, c.size) << c.line;
    EXPECT_EQ(converter->unitCount(), c.units) << c.line;
    if (!c.ok) {
      EXPECT_TRUE(has(site.errors, "#30005 @name=t @number=1")) << c.line;
    }
  }
}

// T[2] has three elements, 0 to 2, and each becomes an entry with its own number. After s1 to s39
// they are numbers 40 to 42 at indexes 39 to 41. The list shows the declaration once and not one
// line per element.
TEST_F(Texts, AnArrayIsOneListLine) {
  job.load = true;
  std::vector<std::string> lines;
  for (int i = 1; i < 40; ++i) lines.push_back("  $ s" + std::to_string(i) + ":4");
  lines.push_back("  $ T[2]:4 = \"x\", \"y\", \"z\"");
  auto converter = convert(lines);
  ASSERT_TRUE(ok) << site.errors.front();
  ASSERT_EQ(converter->entries().size(), 42u);
  EXPECT_EQ(converter->entries()[39].number, 40);
  EXPECT_EQ(converter->entries()[41].number, 42);
  EXPECT_EQ(converter->entries()[41].text, "z");
  int arrayLines = 0;
  for (const std::string& line : site.list)
    if (line.find("T[2]") != std::string::npos) ++arrayLines;
  EXPECT_EQ(arrayLines, 1);
  ASSERT_NE(converter->header(), nullptr);
}

// Checks both sides of the limit: 239 texts convert, and one more brings #30007 and fails the
// whole file.
TEST_F(Texts, At240TextsTheFileIsRefused) {
  for (int count : {239, 240}) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("  $ t" + std::to_string(i) + ":4 = \"x\"");
    site.errors.clear();
    convert(lines);
    EXPECT_EQ(ok, count == 239) << count;
    EXPECT_EQ(has(site.errors, "#30007"), count == 240) << count;
  }
}

// T[299] alone asks for 300 texts. The entries must stop at kMostTexts while the array is being
// spread out, not only be counted at the end.
TEST_F(Texts, AnArrayBeyondTheBufferIsBoundedAndRefused) {
  std::string values;
  for (int i = 0; i < 300; ++i) values += std::string(i ? ", " : "") + "\"x\"";
  auto converter = convert({"  $ T[299]:4 = " + values});
  EXPECT_FALSE(ok);
  EXPECT_LE(converter->entries().size(), CTextConv::kMostTexts);
  EXPECT_TRUE(has(site.errors, "#30007"))
      << converter->entries().size() << " " << site.errors.size() << (site.errors.empty() ? "" : site.errors.front());
}

TEST_F(Texts, TheCodeFile) {
  auto converter = convert({"  $ T1:12 = \"ABC\""});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(has(site.list, "    1:$ T1:12 = \"ABC\""));
  converter->WriteCode();
  const std::string file = readBytes(testRoot() + "/Texts.txc");
  ASSERT_EQ(file.size(), 240u);
  // After the first byte come the size 0C (12), the length 03 of the value and its letters 41 42
  // 43. The size may exceed the length, and the unused rest is zero.
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(file.data()) + 120, 9), "01 0C 03 41 42 43 00 00 00");
  // The rest of a text page is filled with zero bytes, unlike package pages, which end in spaces:
  // 120 - 9 = 111.
  EXPECT_EQ(file.substr(129), std::string(111, '\0'));
  const CodeFileHeader header = headerOf(file);
  EXPECT_EQ(header.Kind(), kKindTexts);
  // Texts have no load number of their own in the source, and the header carries 0xFFFF in its
  // place.
  EXPECT_EQ(header.LoadNumber(), 0xFFFF);
  EXPECT_EQ(header.Word(30), 0xFFFF);
  EXPECT_EQ(header.Word(22), 2048);
  EXPECT_EQ(header.Word(24), 20);
  EXPECT_EQ(header.Word(26), 1);
  EXPECT_EQ(header.Word(28), 12);
  EXPECT_EQ(header.Pla(), 1);
  EXPECT_EQ(header.Ela(), 2);
}

// The conversion itself has succeeded, so only the return value of WriteCodeFile and the message
// with the path tell of the failure.
TEST_F(Texts, ACodeFileThatCannotBeMadeIsReported) {
  auto converter = convert({"  $ T1:12 = \"ABC\""});
  ASSERT_TRUE(ok);
  const std::string missing = testRoot() + "/no/such/folder/Texts.txc";
  EXPECT_FALSE(converter->WriteCodeFile(missing));
  EXPECT_TRUE(has(site.errors, "#20021 @file=" + missing));
}

// The list line picks the quote sign that does not occur in the value, so that it can be read like
// a declaration in the source.
TEST_F(Texts, AValueWithADoubleQuoteIsListedInSingleQuotes) {
  convert({"  $ T1:12 = 'say \"hi\"'"});
  ASSERT_TRUE(ok) << site.errors.front();
  EXPECT_TRUE(has(site.list, "    1:$ T1:12 = 'say \"hi\"'")) << site.list.back();
}

TEST_F(Texts, ANonStringTypeIsRefused) {
  convert({"  I n"});
  EXPECT_FALSE(ok);
  // errors[0] must not be read on an empty list, so this check stops the test first. Below, only
  // the message number is compared, without its parameters.
  ASSERT_FALSE(site.errors.empty());
  EXPECT_EQ(site.errors[0].substr(0, 6), "#30003");
}

// With a name of 16 letters the whole "Converted on" line is dropped, not just the name, leaving
// the title and an empty line. With a short name the line stands between them.
TEST(ListHeader, ALongComputerNameIsLeftOut) {
  RecordingSourceSite site;
  site.computer = "ABCDEFGHIJKLMNOP";
  WriteListHeader(site, "Heat.dpe", "VPac");
  EXPECT_EQ(site.list, (std::vector<std::string>{"Data package Heat.dpe, section VPac", ""}));
  site.list.clear();
  site.computer = "HOST1";
  WriteListHeader(site, "Heat.dpe", "VPac");
  ASSERT_EQ(site.list.size(), 3u);
  // Only the first 21 characters are compared, because what follows "at" changes from run to run.
  EXPECT_EQ(site.list[1].substr(0, 21), "Converted on HOST1 at");
}

}  // namespace

namespace {

// In a job that loads, phase 11 adds the weight of the texts and phase 12 the weight of the
// package, whatever share is passed in. Phase 13 adds nothing for either, and in phase 2 both add
// the given 0.1.
TEST(SourceProgress, PackagesAndTextsAddTheirLoadShares) {
  RecordingSourceSite site;
  TestJob job;
  job.load = true;
  // The weight is kept under the load number, so the package finds 0.25 only because its own
  // number is set to 20 as well.
  site.dpacWeights[20] = 0.25f;
  site.textWeight = 0.5f;
  CVPacConv package(testRoot() + "/P.dpe", site, job);
  package.loadNumber = 20;
  CTextConv texts(testRoot() + "/T.txe", site, job);
  const struct {
    int phase;
    float package, texts;
  } cases[] = {{11, 0, 0.5f}, {12, 0.25f, 0}, {13, 0, 0}, {2, 0.1f, 0.1f}};
  for (const auto& c : cases) {
    // AddProgress adds to the site's total, so the total goes back to 0 before each call to show
    // one share alone.
    site.progress = 0;
    package.AddProgress(c.phase, 0.1f);
    EXPECT_FLOAT_EQ(site.progress, c.package) << c.phase;
    site.progress = 0;
    texts.AddProgress(c.phase, 0.1f);
    EXPECT_FLOAT_EQ(site.progress, c.texts) << c.phase;
  }
  // Without loading, the same phases 11 and 12 must add nothing, even though the weights are still
  // set.
  job.load = false;
  site.progress = 0;
  package.AddProgress(12, 0.1f);
  texts.AddProgress(11, 0.1f);
  EXPECT_FLOAT_EQ(site.progress, 0);
}

}  // namespace
