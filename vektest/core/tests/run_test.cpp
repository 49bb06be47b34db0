// The answer decoders, the Result texts by answer kind and the code-file pages of a run.
#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "run_loop.h"
#include "toolcommon/wrappers.h"
#include "vekglib/loops.h"
#include "vektest/module1.h"
#include "vektest/run.h"

namespace vek::vektest {
namespace {

/// The answer buffer of the bytes: 121 characters, blanks after the answer.
std::string buffer(std::initializer_list<int> bytes) {
  // The bytes are given as int so that values above 127 can be written plainly. Positions a test
  // leaves out hold blanks, which a decoder reads as 32 and not as 0.
  std::string b;
  for (int v : bytes) b += char(uint8_t(v));
  b.resize(121, ' ');
  return b;
}

std::string ascii(const std::u16string& text) { return toolcommon::toAnsi(text); }

TEST(AnswerDecoding, TaskStatus) {
  // The output options are shared by the whole program, so they are set to their defaults before
  // the test and again after it.
  Output() = OutputOptions{};
  EXPECT_EQ(ascii(cRun::TaskStatusText(buffer({0, 1, 2, 3, 4, 5}))), "Not loaded");
  struct {
    // With priority 0 the cycle is shown as it stands, "25 te". With priority 3 it counts tenths
    // of a second: 5 gives 500 ms, 25 gives 2.5 s and 30 gives 3 s without a decimal part.
    int state, priority, cycle;
    const char* first;
    const char* cycleText;
  } cases[] = {{195, 0, 25, "Executing", "25 te"},
               {194, 3, 5, "Idle", "500 ms"},
               {224, 3, 25, "Break", "2.5 s"},
               {7, 3, 30, "Unknown status: 7", "3 s"}};
  for (const auto& c : cases) {
    // The order of the bytes is not that of the text: the error stack 9 comes fourth, before
    // priority and cycle, but is written last. A state of 0 gives just "Not loaded", whatever
    // follows it.
    const std::string text = ascii(cRun::TaskStatusText(buffer({c.state, 1, 50, 9, c.priority, c.cycle, 1, 2, 3, 4})));
    EXPECT_EQ(text, std::string(c.first) +
                        "\r\n  Lost Cycles: 1\r\n  Free CPU Power: 50%\r\n  Pri: " + std::to_string(c.priority) +
                        ", Cycle: " + c.cycleText + "\r\n  Apacs: 1, 2, 3, 4\r\n  Error Stack: 9");
  }
  // The locale's decimal separator.
  Output().DecimalSeparator = u',';
  EXPECT_NE(ascii(cRun::TaskStatusText(buffer({195, 0, 0, 0, 3, 25}))).find("Cycle: 2,5 s"), std::string::npos);
  Output() = OutputOptions{};
}

TEST(AnswerDecoding, DataPackageStatus) {
  // The second and third bytes are a mask of tasks, lowest bit first: 0x01 is task 0, and 0x80 in
  // the second mask byte is task 8 + 7 = 15. The 5 is the number of variables, whose types follow
  // in two bits each from the top: 0x1B is 00 01 10 11, that is L, X, I, R, and the first two bits
  // of 0x40 give the last X.
  EXPECT_EQ(ascii(cRun::DPacStatusText(buffer({4, 0x01, 0x80, 5, 0x1B, 0x40}))),
            "Size: 4 segments\r\nUsed by Tasks: 0,15\r\nVariable structure: LXIRX.");
  // In place of a number of variables, 254 marks a BPac and 253 an empty package. The mask 6 has
  // bits 1 and 2 set, which gives tasks 1 and 2.
  EXPECT_EQ(ascii(cRun::DPacStatusText(buffer({1, 0, 0, 254}))),
            "Size: 1 segments\r\nUsed by Tasks: \r\nThis is a BPac..");
  EXPECT_EQ(ascii(cRun::DPacStatusText(buffer({1, 6, 0, 253}))),
            "Size: 1 segments\r\nUsed by Tasks: 1,2\r\nThis DPac is empty..");
}

TEST(AnswerDecoding, SystemStatus) {
  // The twelve values are nearly all different, so a swapped pair would show in the text. The
  // total memory 64 comes before the free 12, and the Qpacs stand only in the eleventh byte,
  // between the maxima for Dpacs and texts.
  EXPECT_EQ(ascii(cRun::SystemStatusText(buffer({51, 64, 12, 8, 3, 4, 5, 1, 16, 32, 2, 48}))),
            "Conventional memory: Free: 12, Total: 64\r\nCPU = C515C, Internal Stack size: 8\r\n"
            "Number of Tasks: 3 , Dpacs: 4, Qpacs: 2, Texts: 5\r\nMax number of Tasks: 16, Dpacs: 32, Texts: 48\r\n"
            "Number of System Tasks: 1");
  EXPECT_NE(ascii(cRun::SystemStatusText(buffer({9}))).find("CPU = Unknown (9)"), std::string::npos);
}

TEST(AnswerDecoding, ResultTextsByKindAndOutputForm) {
  // An integer arrives low byte first, so 0C 01 is 0x010C = 268, but its hexadecimal form is
  // written high byte first. With both forms on, decimal comes first. An acknowledgement shows
  // "Ok!" whatever bytes it brings, and so does a dump without bytes.
  struct {
    bool dec, hex;
    int kind;
    std::string bytes;
    const char* shown;
  } cases[] = {
      {true, false, kAnswerByte, "\x0c", "12"},
      {false, true, kAnswerByte, "\x0c", "0C"},
      {true, true, kAnswerByte, "\x0c", "12 ;  0C"},
      {true, false, kAnswerInteger, "\x0c\x01", "268"},
      {false, true, kAnswerInteger, "\x0c\x01", "01 0C"},
      {true, true, kAnswerInteger, "\x0c\x01", "268 ;  01 0C"},
      {true, false, kAnswerReal, std::string("\0\0\xc0\x3f", 4), "1.5"},
      {true, false, kAnswerReal, std::string("\0\0\x80\x7f", 4), "PosInf!"},
      {true, false, kAnswerReal, std::string("\0\0\x80\xff", 4), "NegInf!"},
      {true, false, kAnswerReal, "\xff\xff\xff\xff", "NaN!"},
      {true, true, kAnswerAck, "\x01\x02", "Ok!"},
      {true, false, kAnswerDump, "", "Ok!"},
      {true, false, kAnswerDump, "\x01\xab", "01 AB"},
  };
  for (const auto& c : cases) {
    Output().DecimalOutput = c.dec;
    Output().HexOutput = c.hex;
    std::string b = c.bytes;
    // The answer is filled with blanks up to the full buffer, so its real length has to be passed
    // separately; a dump would otherwise show the blanks as 20.
    b.resize(121, ' ');
    // The flag starts as true here and as false for the raw answer below, so in both cases the
    // function itself must set it. For a raw answer it reports that the Result is to be left as it
    // is.
    bool unchanged = true;
    EXPECT_EQ(ascii(cRun::ResultText(c.kind, b, int32_t(c.bytes.size()), unchanged)), c.shown) << c.kind;
    EXPECT_FALSE(unchanged);
  }
  bool unchanged = false;
  cRun::ResultText(kAnswerRaw, buffer({1}), 1, unchanged);
  EXPECT_TRUE(unchanged);
  Output() = OutputOptions{};
}

class Pages : public ::testing::Test {
 protected:
  std::string path(const std::string& name) {
    const char* root = std::getenv("VEK_TEST_ROOT");
    return std::string(root ? root : "/tmp") + "/" + name;
  }
  // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string,
  // which the size checks then catch.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The low byte comes first. Each char is made unsigned before it is combined, because a negative
  // one would fill the upper bits with ones.
  static uint16_t word(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
  }
  frmDocument doc;
};

TEST_F(Pages, AReadIntoAMissingFileMakesACodeFile) {
  cRun run(doc);
  const std::string file = path("Heat.Tsc");
  // A file left by an earlier run would be extended instead of newly made, so it is removed first.
  std::remove(file.c_str());
  // The length is given explicitly because requests may contain zero bytes. The last byte, 3, is
  // the page number; the 7 before it comes back in the word at position 16.
  const std::string request("\x01\x02\x0d\x07\x03", 5);
  ASSERT_TRUE(run.StoreReadPage(request, toolcommon::fromAnsi(file), std::string(120, 'p')));
  const std::string bytes = read(file);
  // The header takes 120 bytes and each page 120 more, so page 3 starts at 120 + 3 * 120 = 480 and
  // the file ends at 600, although only that one page was ever read.
  ASSERT_EQ(bytes.size(), 600u);
  EXPECT_EQ(bytes.substr(0, 10), std::string("CODEFILE!\x1A"));
  EXPECT_EQ(word(bytes, 10), 120);
  EXPECT_EQ(word(bytes, 12), 0);
  EXPECT_EQ(word(bytes, 14), 0);
  EXPECT_EQ(word(bytes, 16), 7);
  EXPECT_EQ(word(bytes, 18), 4);
  EXPECT_EQ(word(bytes, 20), 8);
  EXPECT_EQ(word(bytes, 26), 120);
  EXPECT_EQ(bytes.substr(480), std::string(120, 'p'));

  // A data package's file says kind 4.
  const std::string dpc = path("Heat.Dpc");
  std::remove(dpc.c_str());
  ASSERT_TRUE(run.StoreReadPage(request, toolcommon::fromAnsi(dpc), std::string(10, 'q')));
  const std::string package = read(dpc);
  EXPECT_EQ(word(package, 20), 4);
  // The answer has only ten bytes; the rest of the page is filled with blanks.
  EXPECT_EQ(package.substr(480, 12), "qqqqqqqqqq  ");
}

TEST_F(Pages, AReadIntoAFileThatIsNoCodeFileLeavesItAsItWas) {
  cRun run(doc);
  const std::string file = path("Notes.Tsc");
  std::ofstream(file, std::ios::binary) << "some text that is not a code file";
  EXPECT_FALSE(run.StoreReadPage(std::string("\x01\x02\x0d\x07\x00", 5), toolcommon::fromAnsi(file), "x"));
  EXPECT_EQ(read(file), "some text that is not a code file");
}

TEST_F(Pages, ALoadTakesItsPageFromTheFile) {
  cRun run(doc);
  const std::string file = path("Load.Tsc");
  std::string bytes(240, '\0');
  // Each byte holds its own position, so a page taken from the wrong place in the file would
  // differ. The 240 bytes are a header and page 0.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i);
  std::ofstream(file, std::ios::binary) << bytes;
  std::string page;
  ASSERT_TRUE(run.ReadLoadPage(std::string("\x01\x02\x8c\x01\x00", 5), toolcommon::fromAnsi(file), page));
  EXPECT_EQ(page, bytes.substr(120));
  // Page 1 would start at 240, right at the end of the file, so there is nothing to load and the
  // call fails, as it does for the missing file below.
  EXPECT_FALSE(run.ReadLoadPage(std::string("\x01\x02\x8c\x01\x01", 5), toolcommon::fromAnsi(file), page));
  EXPECT_FALSE(run.ReadLoadPage(std::string("\x01\x02\x8c\x01\x00", 5), toolcommon::fromAnsi(path("None.Tsc")), page));
}

using tests::runUntil;

TEST(LocalRun, BreakWaitsAndEndStopsAndTheBindingCheckCanRefuse) {
  frmDocument doc;
  doc.Key = u"7";
  doc.Caption = u"Doc";
  Grid& g = doc.vaSpread1();
  g.SetMaxRows(4);
  g.SetText(ColCommand, 1, u"BREAK");
  g.SetText(ColCommand, 2, u"GOTO");
  g.SetText(ColFile, 2, u"4");
  g.SetText(ColCommand, 3, u"BREAK");
  g.SetText(ColCommand, 4, u"END");
  // The lines are set up after the rows and cells are filled, so that the run finds one line for
  // each row.
  doc.SetUpLines();
  cRun run(doc);
  bool bound = false;
  // The check reads the variable by reference, so the same run can be refused first and allowed
  // later. A refused Execute leaves the run mode at 0 and runs no line.
  run.SetBindingCheck([&] { return bound; });
  run.Execute(0, 0, {}, 1, false);
  EXPECT_EQ(run.lngRunMode, 0);
  bound = true;
  run.Execute(0, 0, {}, 1, false);
  // Mode 2 is the break. It is reached inside Execute itself, without a turn of the loop, while
  // the move of the cursor to the next line needs the loop to run.
  EXPECT_EQ(run.lngRunMode, 2);
  EXPECT_EQ(doc.Caption, u"Doc (Break)");
  EXPECT_EQ(g.Text(ColResult, 1), u"Ok!");
  // The cursor moved on to the GOTO and waits there.
  ASSERT_TRUE(runUntil([&] { return run.RunLine() == 2; }));
  // Execute on a run that waits in a break continues from the line of the cursor instead of
  // starting again. The GOTO takes its target, row 4, from the File column, so the second BREAK is
  // never reached and END sets the mode back to 0.
  run.Execute(0, 0, {}, 1, false);
  ASSERT_TRUE(runUntil([&] { return run.lngRunMode == 0; }));
  EXPECT_EQ(g.Text(ColResult, 2), u"Ok!");
  EXPECT_EQ(g.Text(ColResult, 3), u"");  // jumped over
  EXPECT_EQ(g.Text(ColResult, 4), u"Ok!");
  EXPECT_EQ(doc.Caption, u"Doc");
}

TEST(LocalRun, ADocumentWithoutRowsStopsAtOnce) {
  frmDocument doc;
  // No line exists to start with, so the run must be back at mode 0 when Execute returns, without
  // the loop being run.
  doc.vaSpread1().SetMaxRows(0);
  doc.SetUpLines();
  cRun run(doc);
  run.Execute(0, 0, {}, 1, false);
  EXPECT_EQ(run.lngRunMode, 0);
}

TEST(LocalRun, ASelectedBlockRunsAloneAndBreakScrollsTheCursorLineIntoView) {
  frmDocument doc;
  auto grid = std::make_unique<MemoryGrid>(40);
  // The reference is taken before the grid's ownership goes to the document. Moving the unique_ptr
  // does not move the grid, so g stays valid as long as blockDoc lives.
  MemoryGrid& g = *grid;
  frmDocument blockDoc(std::move(grid));
  for (int32_t row = 1; row <= 4; ++row) {
    g.SetText(ColCommand, row, u"WAIT");
    g.SetText(ColValue, row, u"0.01");
  }
  g.SetMaxRows(4);
  blockDoc.SetUpLines();
  g.SetSelectedBlock(2, 3);
  {
    cRun run(blockDoc);
    // Rows 1 and 4 hold the same command as the selected rows 2 and 3, so their empty results
    // below show that the run kept to the block at both ends.
    run.Execute(1, 1, {}, 1, false);
    ASSERT_TRUE(runUntil([&] { return run.lngRunMode == 0; }));
  }
  EXPECT_EQ(g.Text(ColResult, 1), u"");
  EXPECT_EQ(g.Text(ColResult, 2), u"Ok!");
  EXPECT_EQ(g.Text(ColResult, 3), u"Ok!");
  EXPECT_EQ(g.Text(ColResult, 4), u"");

  Grid& d = doc.vaSpread1();
  // The cast relies on a document made without a grid of its own creating a MemoryGrid.
  auto& memory = static_cast<MemoryGrid&>(d);
  d.SetMaxRows(40);
  d.SetText(ColCommand, 30, u"BREAK");
  d.SetText(ColCommand, 31, u"WAIT");
  d.SetText(ColValue, 31, u"0.01");
  doc.SetUpLines();
  cRun run(doc);
  run.Execute(0, 0, {}, 1, false);
  // Both conditions are needed: the mode turns to 2 at the BREAK in row 30, but the cursor reaches
  // row 31 only after the loop has run.
  ASSERT_TRUE(runUntil([&] { return run.lngRunMode == 2 && run.RunLine() == 31; }));
  int32_t top = 0, last = 0;
  memory.VisibleRows(top, last);
  EXPECT_EQ(top, 13) << "row 31 at the bottom of 20 shown rows scrolls 12 rows down";
  EXPECT_EQ(last, 32);
  EXPECT_TRUE(memory.ReadOnlyMode()) << "the grid is read-only while the run goes";
  // Stopping during the break ends the run and must make the grid editable again.
  run.VEKLineStop();
  EXPECT_FALSE(memory.ReadOnlyMode());
}

}  // namespace
}  // namespace vek::vektest
