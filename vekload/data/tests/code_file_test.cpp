// Code files read into their images: the checks against the header, the messages, the address
// and number the image takes, and which phases reach the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vekload/code_file_image.h"

using namespace vek::load;

namespace {

/// The session as a code file's image sees it, recording what it was told.
class RecordingSite : public CodeFileSite {
 public:
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  std::optional<int> GetRegisteredLn(const std::string&) override { return registeredLn; }
  void Report(const CodeFileMessage& m) override { messages.push_back(m); }
  void SetLine(const std::string& line) override { lines.push_back(line); }
  // Without a slash rfind gives npos, npos + 1 wraps to 0 and the whole name is returned.
  std::string DisplayName(const std::string& file) override { return file.substr(file.rfind('/') + 1); }
  // Tasks and packages go into one list; the first field tells them apart, so a test also sees the
  // order and the total of the calls.
  void RegisterCompiledTask(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) override {
    registered.push_back({true, ok, load, size, pla, ela, number});
  }
  void RegisterCompiledDPac(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) override {
    registered.push_back({false, ok, load, size, pla, ela, number});
  }
  bool ForeignTargets() const override { return foreign; }
  // The maps are handed out by reference, so entries that the image adds by looking a number up
  // stay visible to the test.
  std::map<int, float>& TaskLoadWeights() override { return taskWeights; }
  std::map<int, float>& DPacLoadWeights() override { return dpacWeights; }
  void AddProgress(float share) override { progress += share; }

  struct Registration {
    bool task, ok, load;
    int size;
    int pla, ela, number;
  };
  std::optional<int> registeredLn;
  std::vector<CodeFileMessage> messages;
  std::vector<std::string> lines;
  std::vector<Registration> registered;
  bool foreign = false;
  std::map<int, float> taskWeights, dpacWeights;
  float progress = 0;

  std::vector<uint32_t> numbers() const {
    std::vector<uint32_t> n;
    for (const auto& m : messages) n.push_back(m.number);
    return n;
  }
  std::string value(uint32_t number, const std::string& placeholder) const {
    for (const auto& m : messages)
      if (m.number == number)
        for (const auto& [k, v] : m.placeholders)
          if (k == placeholder) return v;
    return "<none>";
  }
};

// What a test file should hold. The tests name just the fields they change, and designated
// initializers must keep the order of declaration, so a new field's place matters.
struct FileSpec {
  uint16_t kind = kKindTask;
  uint16_t pla = 0, ela = 0, number = 3, count = 2;
  int pagesWritten = -1;  ///< -1: count
  int extraBytes = 0;
  bool otherMagic = false;
  // Written little-endian into the last two bytes of each page; with 1 the task image reports that
  // it calls the library.
  uint16_t flagsWord = 0;
};

// Builds the file from the default header of its kind, so the header size of 120 is right and a
// case fails for the one thing it changes.
std::string codeFile(const FileSpec& s) {
  CodeFileHeader h = CodeFileHeader::Default(s.kind);
  // Offsets 12, 14, 16 and 18 are the words that Pla, Ela, LoadNumber and PageCount read back.
  h.SetWord(12, s.pla);
  h.SetWord(14, s.ela);
  h.SetWord(16, s.number);
  h.SetWord(18, s.count);
  h.bytes[32] = 5;
  h.bytes[33] = 10;
  // Bytes 34 to 37 are the four APac numbers, here 20, 0, 21, 0, with zeros between to show how
  // unused places are treated.
  h.bytes[34] = 20;
  h.bytes[35] = 0;
  h.bytes[36] = 21;
  h.bytes[37] = 0;
  // Nine bytes, as long as "CODEFILE!", so the header size word at offset 10 is untouched.
  if (s.otherMagic) std::memcpy(h.bytes.data(), "SOMETHING", 9);
  std::string bytes(h.bytes.begin(), h.bytes.end());
  // The header's count and the pages really written can differ: count 5 with 3 written gives 480
  // bytes where the header promises 720.
  const int pages = s.pagesWritten < 0 ? s.count : s.pagesWritten;
  for (int i = 0; i < pages; ++i) {
    // Page 0 is filled with 'A', page 1 with 'B' and so on, so a test can tell which page landed
    // where.
    std::string page(kCodePageSize, char('A' + i));
    page[118] = char(s.flagsWord & 0xFF);
    page[119] = char(s.flagsWord >> 8);
    bytes += page;
  }
  bytes += std::string(size_t(s.extraBytes), 'x');
  return bytes;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path = std::string(root && *root ? root : "/tmp") + "/" + name;
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the path is returned. Truncating lets cases reuse a name without leftovers from a
  // longer file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

}  // namespace

TEST(CodeFile, TheReaderChecksTheFileAgainstItsHeader) {
  // The limits sit on both sides of each check. A task may name 256 pages, 257 * 120 = 30840 bytes
  // with the header, but a package only 255. The kind is checked for task files alone, so a
  // package file of kind 8 is read. Pages beyond the header's count are ignored: 3 written and 1
  // named give 1 segment.
  const struct {
    const char* name;
    std::string bytes;
    bool task;
    uint32_t message;  ///< 2006 when read
    int segments;
  } cases[] = {
      {"empty", "", true, 2001, 0},
      {"121 bytes", std::string(121, ' '), false, 2001, 0},
      {"5 pages named, 3 held", codeFile({.count = 5, .pagesWritten = 3}), true, 2002, 0},
      {"task file of kind 4", codeFile({.kind = kKindBPac}), true, 2002, 0},
      {"package file of kind 8", codeFile({.kind = kKindTask}), false, 2006, 2},
      {"other magic text", codeFile({.otherMagic = true}), true, 2006, 2},
      {"240-byte package without pages", codeFile({.kind = kKindVPac, .count = 0, .pagesWritten = 1}), false, 2006, 0},
      {"bytes after the last page", codeFile({.count = 1, .pagesWritten = 3}), true, 2006, 1},
      {"256 task pages", codeFile({.count = 256}), true, 2006, 256},
      {"257 task pages", codeFile({.count = 257}), true, 2002, 0},
      {"255 package pages", codeFile({.kind = kKindBPac, .count = 255}), false, 2006, 255},
      {"256 package pages", codeFile({.kind = kKindBPac, .count = 256}), false, 2002, 0},
  };
  for (const auto& c : cases) {
    // A fresh site for each case, since the messages and registrations below are counted from
    // zero.
    RecordingSite site;
    const std::string path = writeFile("case.TSC", c.bytes);
    if (c.task) {
      CTaskCodeFileImage image(path, site, {.load = true});
      // Phase 1 reads the file and does not call the image's step, so an empty function will do.
      image.RunPhase(1, nullptr);
      EXPECT_EQ(image.Skipped(), c.message != 2006) << c.name;
      EXPECT_EQ(image.image().PagesHeld(), c.message == 2006 ? c.segments : 0) << c.name;
    } else {
      CDPacCodeFileImage image(path, site, {.load = true});
      image.RunPhase(1, nullptr);
      EXPECT_EQ(image.Skipped(), c.message != 2006) << c.name;
      EXPECT_EQ(image.image().PagesHeld(), c.message == 2006 ? c.segments : 0) << c.name;
    }
    // Exactly one message per file, either the success 2006 or the one refusal.
    EXPECT_EQ(site.numbers(), std::vector<uint32_t>{c.message}) << c.name;
    if (c.message == 2006) {
      EXPECT_EQ(site.value(2006, "@segments"), std::to_string(c.segments)) << c.name;
      EXPECT_EQ(site.value(2006, "@name"), "case.TSC") << c.name;
    } else {
      // Refusals carry the full path, while 2006 carries the display name.
      EXPECT_EQ(site.value(c.message, "@file"), path) << c.name;
    }
    // A refused file is registered too, with ok false. ASSERT stops here because the next line
    // indexes the entry.
    ASSERT_EQ(site.registered.size(), 1u) << c.name;
    EXPECT_EQ(site.registered[0].ok, c.message == 2006) << c.name;
    EXPECT_EQ(site.lines, std::vector<std::string>{""}) << c.name;
  }
}

TEST(CodeFile, AMissingFileIsReportedAsNotOpened) {
  RecordingSite site;
  // With an empty name writeFile returns the root directory and its slash; opening a directory for
  // writing fails quietly, so nothing is created.
  CTaskCodeFileImage image(writeFile("", "") + "no-such.TSC", site, {.load = true});
  image.RunPhase(1, nullptr);
  EXPECT_EQ(site.numbers(), std::vector<uint32_t>{2003});
  EXPECT_TRUE(image.Skipped());
  ASSERT_EQ(site.registered.size(), 1u);
  EXPECT_FALSE(site.registered[0].ok);
}

TEST(CodeFile, AddressZeroMeansTheModuleControllerAndOthersStay) {
  // The module's 1 and 2 stand in only when both words are zero: 0, 5 stays as it is although its
  // first part is 0.
  const struct {
    uint16_t pla, ela;
    int wantPla, wantEla;
  } cases[] = {{0, 0, 1, 2}, {0, 5, 0, 5}, {7, 1, 7, 1}};
  for (const auto& c : cases) {
    RecordingSite site;
    CTaskCodeFileImage image(writeFile("a.TSC", codeFile({.pla = c.pla, .ela = c.ela})), site, {.load = true});
    image.RunPhase(1, nullptr);
    EXPECT_EQ(image.image().Pla(), c.wantPla);
    EXPECT_EQ(image.image().Ela(), c.wantEla);
    ASSERT_EQ(site.registered.size(), 1u);
    // The session is told the address after the replacement, not the words of the file.
    EXPECT_EQ(site.registered[0].pla, c.wantPla);
    EXPECT_EQ(site.registered[0].ela, c.wantEla);
  }
}

TEST(CodeFile, TheTaskImageTakesTheHeadersLoadValues) {
  RecordingSite site;
  CTaskCodeFileImage image(writeFile("t.TSC", codeFile({.number = 3, .flagsWord = 1})), site, {.load = true});
  image.RunPhase(1, nullptr);
  const TaskLoadValues& v = image.image().Values();
  EXPECT_EQ(v.task, 3);
  EXPECT_EQ(v.priority, 5);
  EXPECT_EQ(v.cycle, 10);
  EXPECT_TRUE(v.callsLibrary);
  EXPECT_EQ(v.apac, (std::array<uint8_t, 4>{20, 0, 21, 0}));
  EXPECT_TRUE(v.packages.test(20) && v.packages.test(21));
  // The two zeros among the APac numbers are not entered as package 0, which leaves 20 and 21.
  EXPECT_EQ(v.packages.count(), 2u);
  EXPECT_EQ(image.image().SegmentCount(), 2);
  // The first byte of page 1 is its own fill letter, so the pages are not shifted by the header.
  EXPECT_EQ(image.image().Pages()[1][0], 'B');

  // Without pages there is no flags word: the task calls no library.
  RecordingSite empty;
  CTaskCodeFileImage none(writeFile("n.TSC", codeFile({.count = 0})), empty, {.load = true});
  none.RunPhase(1, nullptr);
  // A file of 120 bytes, header only, is still accepted.
  EXPECT_FALSE(none.Skipped());
  EXPECT_FALSE(none.image().Values().callsLibrary);
}

TEST(CodeFile, ALoadNumberPlaceholderNeedsARegisteredNumberAndTheImageTakesIt) {
  RecordingSite site;
  // 0xFFFF is the placeholder, and this site has no registered number to put in its place.
  CTaskCodeFileImage refused(writeFile("p.TSC", codeFile({.number = 0xFFFF})), site, {.load = true});
  refused.RunPhase(1, nullptr);
  EXPECT_EQ(site.numbers(), std::vector<uint32_t>{2004});
  EXPECT_TRUE(refused.Skipped());

  RecordingSite registered;
  registered.registeredLn = 7;
  CTaskCodeFileImage taken(writeFile("p.TSC", codeFile({.number = 0xFFFF})), registered, {.load = true, .run = true});
  taken.RunPhase(1, nullptr);
  EXPECT_EQ(registered.numbers(), std::vector<uint32_t>{2006});
  EXPECT_EQ(taken.image().Number(), 7);
  ASSERT_EQ(registered.registered.size(), 1u);
  // The registered 7 reaches both the image and the session, not the placeholder from the file.
  EXPECT_EQ(registered.registered[0].number, 7);
  // A registered task is started like any other, not kept from phases 5, 15 and 16.
  std::vector<int> reached;
  // Phases 2 to 19 are 18 calls, and none is held back.
  for (int n = 2; n <= 19; ++n) taken.RunPhase(n, [&](int p) { reached.push_back(p); });
  EXPECT_EQ(reached.size(), 18u);
}

TEST(CodeFile, PhasesThatReachTheImage) {
  // Phase 0 is reached in each row, even with Ignore, because it runs before phase 1 has decided
  // to skip the image. Load without Run loses phase 16. Number 255 loses 5, 15 and also 16,
  // although that job has Run.
  const struct {
    uint16_t number;
    CodeFileJob job;
    std::vector<int> reached;
  } cases[] = {
      {3, {.load = true, .run = true}, {0, 2, 3, 5, 6, 13, 15, 16, 18}},
      {3, {.load = true}, {0, 2, 3, 5, 6, 13, 15, 18}},
      {3, {.load = true, .run = true, .ignore = true}, {0}},
      {255, {.load = true, .run = true}, {0, 2, 3, 6, 13, 18}},
      {3, {}, {0}},
  };
  for (const auto& c : cases) {
    RecordingSite site;
    CTaskCodeFileImage image(writeFile("t.TSC", codeFile({.number = c.number})), site, c.job);
    std::vector<int> reached;
    // One image passes through the phases in rising order; phase 1 is in the list but never in the
    // results, as it reads the file itself.
    for (int n : {0, 1, 2, 3, 5, 6, 13, 15, 16, 18}) image.RunPhase(n, [&](int p) { reached.push_back(p); });
    EXPECT_EQ(reached, std::vector<int>(c.reached.begin(), c.reached.end())) << c.number;
    // Read and reported in phase 1 whatever the job does with it.
    EXPECT_EQ(site.numbers(), std::vector<uint32_t>{2006});
    ASSERT_EQ(site.registered.size(), 1u);
    EXPECT_EQ(site.registered[0].load, c.job.Loads());
  }
}

TEST(CodeFile, ProgressOfTheLoadPhasesComesFromTheWeightsOfItsNumber) {
  RecordingSite site;
  // The trace with weight 40 for task 3: phases 11 and 12 add nothing, 13 adds 40 in place of the
  // 100 passed, 14 adds its own 5 for 45, and with foreign targets 13 adds the full 100 for 145.
  site.taskWeights[3] = 40;
  CTaskCodeFileImage task(writeFile("t.TSC", codeFile({.number = 3})), site, {.load = true});
  task.RunPhase(1, nullptr);
  task.AddProgress(11, 100);
  task.AddProgress(12, 100);
  EXPECT_EQ(site.progress, 0);
  task.AddProgress(13, 100);
  EXPECT_EQ(site.progress, 40);
  task.AddProgress(14, 5);
  EXPECT_EQ(site.progress, 45);
  site.foreign = true;
  task.AddProgress(13, 100);
  EXPECT_EQ(site.progress, 145);

  RecordingSite packages;
  CDPacCodeFileImage dpac(writeFile("d.DPC", codeFile({.kind = kKindBPac, .number = 9})), packages, {.load = true});
  dpac.RunPhase(1, nullptr);
  dpac.AddProgress(12, 100);
  EXPECT_EQ(packages.progress, 0);
  // No weight was set for package 9, so phase 12 adds 0, but the lookup leaves an entry behind,
  // which proves the number used as key.
  EXPECT_EQ(packages.dpacWeights.count(9), 1u);
}

TEST(CodeFile, TheExtensionChoosesTheImage) {
  EXPECT_EQ(CodeFileKindOf("C:\\M\\T3.TSC"), CodeFileKindOfPath::kTask);
  EXPECT_EQ(CodeFileKindOf("/m/t3.tsc"), CodeFileKindOfPath::kTask);
  EXPECT_EQ(CodeFileKindOf("P20.Dpc"), CodeFileKindOfPath::kDPac);
  // The whole extension must match, not just its beginning.
  EXPECT_EQ(CodeFileKindOf("T3.TSCX"), CodeFileKindOfPath::kNone);
  EXPECT_EQ(CodeFileKindOf("texts.txc"), CodeFileKindOfPath::kNone);
}

TEST(ImageHeaders, SegmentCountPageLengthAndKind) {
  const uint8_t bytes[120] = {1, 2, 3};
  CTaskImageHeader task;
  CTextsHeader texts;
  CBPacImageHeader bpac;
  CVPacImageHeader vpac;
  CAPacImageHeader apac;
  // The texts header is left out and stays without pages, so its answers below are the base
  // class's -1.
  for (CImageHeader* h : std::vector<CImageHeader*>{&task, &bpac, &vpac, &apac}) {
    h->SetSegment(0, bytes, 50);
    // Index 1 is skipped on purpose: the array grows to 3 and page 1 is filled with zeros.
    h->SetSegment(2, bytes, 30);
  }
  EXPECT_EQ(task.SegmentCount(), 3);
  EXPECT_EQ(task.PageLength(2), 120);
  EXPECT_EQ(task.Kind(), 1);
  EXPECT_EQ(task.Pages()[1], CodePage{});
  EXPECT_EQ(texts.SegmentCount(), -1);
  EXPECT_EQ(texts.PageLength(0), -1);
  EXPECT_EQ(texts.Kind(), 2);
  // Page 0 was stored with 50 bytes yet answers 120; only the last page answers its stored length,
  // 30.
  EXPECT_EQ(vpac.PageLength(0), 120);
  EXPECT_EQ(vpac.PageLength(2), 30);
  EXPECT_EQ(bpac.PageLength(2), 30);
  EXPECT_EQ(apac.PageLength(0), 50);
  // The APac header keeps the 50 of page 0 for any index, and storing page 2 with 30 bytes did not
  // change it.
  EXPECT_EQ(apac.PageLength(2), 50);
  EXPECT_EQ(bpac.Kind(), 0);
  EXPECT_FALSE(bpac.Query(1, 2));
  EXPECT_EQ(bpac.Pages()[0][51], 0);
}
