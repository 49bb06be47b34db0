// The task image's layout and the converter's outputs: the trailer and the string constants,
// libraries with their checksum and ".lib" file, the debug file, the requirement check of
// phase 2 and what is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "task_fixture.h"
#include "task_image.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Low byte first, as in the code file.
uint16_t wordAt(const std::vector<uint8_t>& image, size_t at) { return uint16_t(image[at] | image[at + 1] << 8); }

TEST(TaskLayout, ATrailerThatDoesNotFitMovesIntoANewBlock) {
  struct {
    uint32_t codeSize;
    // Code up to 119 leaves room for the trailer in the first block, and from 120 on a second one
    // is needed. The trailer's last word is at 125 of the last block, which for two blocks is 128
    // + 125 = 253.
    uint16_t blocks;
  } const cases[] = {{8, 1}, {119, 1}, {120, 2}, {124, 2}, {135, 2}};
  for (const auto& c : cases) {
    TaskImageRecord record;
    record.codeSize = c.codeSize;
    TaskImageRecord::StringTable none;
    ASSERT_TRUE(record.LayOutData(none, false)) << c.codeSize;
    EXPECT_EQ(record.blockCount, c.blocks) << c.codeSize;
    EXPECT_EQ(wordAt(record.image, size_t(c.blocks - 1) * 128 + 125), 0x000E) << c.codeSize;
  }
}

TEST(TaskLayout, StringsGoFromTheGreatestAndEqualTextsShareOnePlace) {
  TaskImageRecord record;
  record.codeSize = 20;
  uint16_t a = 0, b = 0, c = 0;
  // Each text comes with pointers to the fields that receive its place, so a, b and c have to
  // outlive the layout.
  TaskImageRecord::StringTable strings{{"alpha", {&a, &b}}, {"beta", {&c}}};
  ASSERT_TRUE(record.LayOutData(strings, false));
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, 20);  // "beta" is the greater text
  // "beta" takes a length byte and four characters from 20 to 24, which puts "alpha" at 25 with
  // its text from 26 to 30.
  EXPECT_EQ(a, 25);
  EXPECT_EQ(record.image[20], 4);
  EXPECT_EQ(std::string(record.image.begin() + 26, record.image.begin() + 31), "alpha");
}

TEST(TaskLayout, AStringNoBlockCanHoldStopsTheLayoutAt256Blocks) {
  TaskImageRecord record;
  record.codeSize = 8;
  uint16_t field = 0;
  // With its length byte the text needs 121 bytes, one more than the 120 of a page, so a new block
  // does not help. The layout has to give up with the image still at its fixed size.
  TaskImageRecord::StringTable strings{{std::string(120, 'x'), {&field}}};
  EXPECT_FALSE(record.LayOutData(strings, false));
  EXPECT_GT(record.blockCount, 255);
  EXPECT_EQ(record.image.size(), kTaskImageBytes);
}

TEST(TaskLayout, ALibraryKeepsItsChecksumSlotAndNoZeroArea) {
  TaskImageRecord record;
  record.library = true;
  record.codeSize = 30;
  record.zeroAreaSize = 10;
  TaskImageRecord::StringTable none;
  ASSERT_TRUE(record.LayOutData(none, false));
  // The slot of four bytes starts right where the code ends. The sum is stored after the layout,
  // because the layout sets this offset.
  EXPECT_EQ(record.checksumOffset, 30u);
  // The word at 121 takes the zero area, and it stays 0 for a library although the record asks for
  // 10.
  EXPECT_EQ(wordAt(record.image, 121), 0);
  const uint32_t sum = record.StoreLibraryChecksum();
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= uint32_t(record.image[30 + size_t(i)]) << (8 * i);
  EXPECT_EQ(stored, sum);
}

class TaskOutputs : public TaskSession {};

std::string delays(int count) {
  std::string code;
  for (int i = 0; i < count; ++i) code += "Delay 5\r\n";
  return code;
}

TEST_F(TaskOutputs, CodeBeyondTheLimitsIsRefusedWithItsSize) {
  // More than 35000 bytes of code: the size in blocks of 128 bytes.
  const Compiled& big = compile(task(head(), delays(12000)));
  // Guards the test itself: if Delay came to take fewer bytes, 12000 of them might no longer pass
  // the limit.
  ASSERT_GT(big.image.codeSize, 35000u);
  const std::string tooLarge =
      ReplaceInt(ReplaceText(GetCatalogueMessage(10525), "@filename", translated("Mod:Demo.tse")), "@seg",
                 int(big.image.codeSize / 128));
  EXPECT_TRUE(reportedText(tooLarge)) << tooLarge;
}

TEST_F(TaskOutputs, AnImageOfMoreThan255BlocksIsRefusedWithItsBlockCount) {
  // The count is chosen to fall between two limits. 255 blocks of 128 bytes end at 32640, so code
  // a little above that passes the check for 35000 bytes and is refused for its blocks, with the
  // same code 10525. The two asserts hold the test inside that gap.
  const Compiled& big = compile(task(head(), delays(10500)));
  ASSERT_LE(big.image.codeSize, 35000u);
  ASSERT_GT(big.image.blockCount, 255);
  EXPECT_EQ(errors({10525}), std::vector<uint32_t>{10525});
  EXPECT_FALSE(platform::pathExists(inModule("Demo.TSC")));
}

TEST_F(TaskOutputs, TheDebugFileIsWrittenOnlyWithDebugAndAnOutputThatUsesIt) {
  // /Deb needs /EXML or /L beside it, and /Ign takes away the effect of /L.
  struct {
    const char* switches;
    bool written;
  } const cases[] = {
      {"/Deb /EXML", true}, {"/Deb /L", true}, {"/Deb /L /Ign", false}, {"/EXML", false}, {"/Deb", false}};
  for (const auto& c : cases) {
    // The file of the case before must not be mistaken for one written by this compile.
    std::remove(inModule("Demo.TsD").c_str());
    compile(task(head(), "Delay 5\r\nDelay 6\r\n"), c.switches);
    EXPECT_EQ(platform::pathExists(inModule("Demo.TsD")), c.written) << c.switches;
    if (!c.written) continue;
    const std::string text = readFile(inModule("Demo.TsD"));
    EXPECT_NE(text.find("[Task Debug Info]"), std::string::npos) << text;
    EXPECT_NE(text.find("LinePosInfo"), std::string::npos) << text;
  }
}

TEST_F(TaskOutputs, TheLinePositionsAreSortedByAddressThenLine) {
  const Compiled& kept = compile(task(head(), "Delay 5\r\nDelay 6\r\n"), "/Deb /EXML");
  ASSERT_FALSE(kept.debugLines.empty());
  std::vector<std::pair<unsigned, int>> rows;
  for (size_t at = 0; at < kept.debugLines.size();) {
    const size_t end = kept.debugLines.find("\r\n", at);
    const std::string row = kept.debugLines.substr(at, end - at);
    const size_t comma = row.find(',');
    ASSERT_NE(comma, std::string::npos) << row;
    // A row is the line number in decimal, a comma and the address in hex. The pair puts the
    // address first, so the plain order of pairs is by address and then by line.
    rows.emplace_back(unsigned(std::stoul(row.substr(comma + 1), nullptr, 16)), std::stoi(row.substr(0, comma)));
    at = end + 2;
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

TEST_F(TaskOutputs, AnOldDebugFileGoesAlsoWhenTheCompileFails) {
  writeFile(inModule("Demo.TsD"), "[Task Debug Info]\r\n");
  // The refused task number ends the compile early, yet the debug file left from before has to be
  // gone, since it would describe other code.
  compile(task("Ln = 32\r\n"));
  EXPECT_FALSE(platform::pathExists(inModule("Demo.TsD")));
}

TEST_F(TaskOutputs, AFunctionOutsideALibraryIsRefused) {
  compile(task(head(), "DefStat Pump\r\nDelay 5\r\nEndStat\r\n"));
  EXPECT_EQ(errors({10068}), std::vector<uint32_t>{10068});
}

TEST_F(TaskOutputs, ALibraryWritesItsChecksumIntoItsImageAndItsLibFile) {
  const Compiled& kept = compile(task("Ln = Proc\r\n", "DefStat Pump\r\nDelay 5\r\nEndStat\r\n"), "/C /L");
  ASSERT_FALSE(kept.image.error);
  const std::string lib = readFile(inModule("Demo.lib"));
  uint32_t stored = 0;
  // The sum is put together from the image, low byte first, and must match the library file's
  // line, which has it in lower case hex without leading zeros.
  for (int i = 0; i < 4; ++i) stored |= uint32_t(kept.image.image[kept.image.checksumOffset + size_t(i)]) << (8 * i);
  char line[40];
  std::snprintf(line, sizeof line, "Checksum=0x%x\r\n", stored);
  EXPECT_NE(lib.find(line), std::string::npos) << lib;
  EXPECT_NE(lib.find("\r\nP PUMP "), std::string::npos) << lib;
  EXPECT_NE(lib.find("Generator=VEKload\r\n"), std::string::npos) << lib;
  // Loaded, but neither stopped nor started.
  const std::vector<std::string> requests = sent();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "[1,2,140,255,0]"), requests.end());
  // 19 would stop task 255 and 146 would start it.
  for (const std::string& r : requests) {
    EXPECT_NE(r, "[1,2,19,255]");
    EXPECT_NE(r, "[1,2,146,255]");
  }
}

TEST_F(TaskOutputs, ExportNamesAreWrittenUpperCasedInTheOemSet) {
  // "pump\x84" is "pumpä" in code page 850: upper-cased "PUMPÄ", 0x8E in that page.
  const Compiled& kept = compile(task("Ln = Proc\r\n", "DefStat pump\x84\r\nDelay 5\r\nEndStat\r\n"));
  ASSERT_FALSE(kept.image.error);
  const std::string lib = readFile(inModule("Demo.lib"));
  EXPECT_NE(lib.find("\r\nP PUMP\x8E "), std::string::npos) << lib;
}

TEST_F(TaskOutputs, ACodeFileThatCannotBeWrittenLeavesTheOldOne) {
  writeFile(inModule("Demo.TSC"), "old");
  // A folder takes the name Demo.TSC.new, so no file of that name can be opened for writing. The
  // old code file must come through that failure unchanged.
  platform::makeDirectories(inModule("Demo.TSC.new"), 0700);
  compile(task(head()), "/C");
  EXPECT_EQ(errors({10519}), std::vector<uint32_t>{10519});
  EXPECT_EQ(readFile(inModule("Demo.TSC")), "old");
}

TEST_F(TaskOutputs, ALibFileThatCannotBeMadeIsReported) {
  // Here the folder takes the name of the library file itself.
  platform::makeDirectories(inModule("Demo.lib"), 0700);
  compile(task("Ln = Proc\r\n", "DefStat Pump\r\nDelay 5\r\nEndStat\r\n"));
  EXPECT_EQ(errors({10075}), std::vector<uint32_t>{10075});
}

struct Requirement {
  const char* name;
  uint8_t major;
  int kind;  ///< the task's required kind, -1 as compiled
  std::vector<uint32_t> errors;
};

class TaskRequirements : public TaskSession, public ::testing::WithParamInterface<Requirement> {};

TEST_P(TaskRequirements, RefuseTheControllerAfterTheCodeFileIsWritten) {
  const Requirement& r = GetParam();
  // The simulated controller's version has to be set before the compile, which asks for it.
  major = r.major;
  if (r.kind >= 0)
    KeptTaskConv::beforeCheck() = [k = r.kind](TaskImageRecord& image) { image.requiredKind = uint16_t(k); };
  compile(task(head(), "MBXInit 5\r\n"), "/C /L");
  EXPECT_TRUE(platform::pathExists(inModule("Demo.TSC")));
  EXPECT_EQ(errors({10505, 10506, 10548, 10549, 10550}), r.errors);
  // A page request must be in the log exactly when no refusal is expected. The code file is there
  // in either case, because it is written before this check.
  bool pageSent = false;
  for (const std::string& s : sent()) pageSent = pageSent || s.rfind("[1,2,140,", 0) == 0;
  EXPECT_EQ(pageSent, r.errors.empty());
  if (r.kind == 2) {
    bool named = false;
    for (const Report& report : reports) named = named || report.text.find("2.8-1-14") != std::string::npos;
    EXPECT_TRUE(named);
  }
}

// Major 1 is too old for the task. On major 2 a required kind of 2 or 4 is refused, with 10549 or
// 10550 beside the common 10548. With major 0 the same kind 4 passes without a report. The names
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Controllers, TaskRequirements,
                         ::testing::Values(Requirement{"fits", 2, -1, {}}, Requirement{"older", 1, -1, {10505, 10506}},
                                           Requirement{"kindBelow", 2, 2, {10548, 10549}},
                                           Requirement{"kindFour", 2, 4, {10548, 10550}},
                                           Requirement{"unknownVersion", 0, 4, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
