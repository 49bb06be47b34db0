// Catalogue texts with their placeholders filled, and the global error and list files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "global_output_files.h"
#include "platform/filesystem.h"
#include "vekload_module.h"

using namespace vek;
using namespace vek::load;

namespace {

// The tests need VEK_TEST_ROOT to be set; the message file and the project folder are created
// below it.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// The path needs a slash, since the part before the last one is created as the folder. An existing
// file is replaced, and binary mode keeps "\r\n" as written.
void writeFile(const std::string& path, const std::string& text) {
  platform::makeDirectories(path.substr(0, path.rfind('/')), 0700);
  std::ofstream(path, std::ios::binary) << text;
}

// A file that is missing reads as an empty string, so a comparison with non-empty text also proves
// that the file exists. Binary mode lets the tests see the exact line ends.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A message file of its own for the catalogue.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client name outlives a single test, so it is kept before being changed. Without putting
    // it back, the CatalogueFile tests would read this small file instead of the component's own.
    saved_ = catalogueClient();
    writeFile(root() + "/texts/VEKload.ENU",
              "[Message List]\r\n1021=\"y=@y seg=@seg\"\r\n1030=\"@b\"\r\n1027=\"list @file\"\r\n"
              "1028=\"cannot open @file\"\r\n");
    // The name is given without the ".ENU" under which the file was written.
    setCatalogueClient(root() + "/texts/VEKload");
  }
  void TearDown() override { setCatalogueClient(saved_); }
  std::string saved_;
};

TEST_F(Catalogue, PlaceholdersAreFilledInTurn) {
  // Filling goes from the inside out: the inner call sets @y and leaves @seg in the text for the
  // outer one.
  EXPECT_EQ(ReplaceInt(FormatMessageInt(1021, "@y", 3), "@seg", 12), "y=3 seg=12");
  // The number is reduced to a byte before it is written: 300 - 256 = 44, and in the next line -1
  // becomes 255.
  EXPECT_EQ(FormatMessageByte(1030, "@b", 300), "44");
  EXPECT_EQ(ReplaceByte("@b", "@b", -1), "255");
  // The last part gets at least two digits, so 6 becomes "06", while 12 and 123 in the next line
  // stay as they are.
  EXPECT_EQ(ReplaceVersion("v @v", "@v", {2, 8, 1, 6}), "v 2.8-1-06");
  EXPECT_EQ(ReplaceVersion("@v", "@v", {3, 0, 12, 123}), "3.0-12-123");
  EXPECT_EQ(FormatCatalogueMessage(1027, "@file", "x.GLL"), "list x.GLL");
  // Every occurrence is replaced, not just the first.
  EXPECT_EQ(ReplaceText("@a @a", "@a", "b"), "b b");
  EXPECT_EQ(GetCatalogueMessage(1030), "@b");
}

// Every text of the component's message file holds the placeholders its users fill (a text the
// message file lacks, or a file that cannot be read, reads as a text without them).
TEST(CatalogueFile, EveryTextHoldsItsPlaceholders) {
  struct Case {
    uint32_t number;
    // Spelling counts, including case: the search below treats "@File" and "@file" as different
    // placeholders.
    std::vector<std::string> placeholders;
  } cases[] = {
      {1003, {"@x", "@seg"}},
      {1004, {"@y", "@x"}},
      {1010, {"@seg"}},
      {1012, {"@PLA", "@ELA"}},
      {1020, {"@ismem", "@reqmem"}},
      {1021, {"@y", "@seg"}},
      {1022, {"@z"}},
      {1023, {"@y", "@seg"}},
      {1024, {"@x"}},
      {1026, {"@PLA", "@ELA", "@modell", "@ver"}},
      {1027, {"@file"}},
      {1028, {"@file"}},
      {2001, {"@file"}},
      {2002, {"@file"}},
      {2003, {"@file"}},
      {2005, {"@PLA", "@ELA"}},
      {2006, {"@name", "@segments"}},
      {2501, {"@file", "@percent"}},
      {10001, {"@sec", "@File"}},
      {10002, {"@filename"}},
      {10003, {"@ValSym", "@Name"}},
      {10004, {"@ValSym", "@type", "@Name"}},
      {10005, {"@type", "@Name"}},
      {10006, {"@Val", "@Name"}},
      {10007, {"@Val", "@Name"}},
      {10014, {"@type", "@Name"}},
      {10016, {"@ident"}},
      {10025, {"@ident"}},
      {10033, {"@type"}},
      {10034, {"@type"}},
      {10035, {"@op", "@type"}},
      {10037, {"@ident"}},
      {10050, {"@ident"}},
      {10051, {"@ident"}},
      {10071, {"@fname"}},
      {10075, {"@file"}},
      {10084, {"@name"}},
      {10089, {"@name"}},
      {10090, {"@name"}},
      {10091, {"@name"}},
      {10093, {"@name"}},
      {10096, {"@name"}},
      {10097, {"@name"}},
      {10098, {"@name"}},
      {10099, {"@name"}},
      {10501, {"@name"}},
      {10502, {"@name"}},
      {10503, {"@name"}},
      {10505, {"@ismaj", "@ismin"}},
      {10506, {"@reqmaj", "@reqmin", "@cause"}},
      {10508, {"@ident"}},
      {10509, {"@ident"}},
      {10510, {"@ident"}},
      {10511, {"@ident"}},
      {10512, {"@ident", "@istype", "@exptype"}},
      {10513, {"@ident", "@n"}},
      {10514, {"@overloads", "@type"}},
      {10515, {"@overloads", "@type"}},
      {10516, {"@overloads", "@type"}},
      {10517, {"@overloads", "@type"}},
      {10518, {"@overloads", "@type"}},
      {10519, {"@file"}},
      {10520, {"@Name"}},
      {10521, {"@name", "@segments"}},
      {10523, {"@task", "@dpactext"}},
      {10525, {"@filename", "@seg"}},
      {10529, {"@func"}},
      {10530, {"@func"}},
      {10531, {"@func"}},
      {10532, {"@func"}},
      {10533, {"@func"}},
      {10534, {"@func"}},
      {10539, {"@name"}},
      {10540, {"@name"}},
      {10541, {"@name"}},
      {10543, {"@func"}},
      {10544, {"@func"}},
      {10545, {"@func"}},
      {10546, {"@func", "@val"}},
      {10547, {"@func"}},
      {10548, {"@ismaj", "@ismin", "@cause"}},
      {10549, {"@reqmaj", "@reqmin", "@reqfeat", "@VEKreal"}},
      {10550, {"@reqmaj", "@reqmin", "@reqfeat"}},
      {18001, {"@task"}},
      {18002, {"@ln", "@prio", "@cycle"}},
      {18004, {"@comp", "@dt"}},
      {19001, {"@ln", "@moderr"}},
      {19002, {"@ln", "@moderr"}},
      {19003, {"@ln", "@moderr"}},
      {19004, {"@ln", "@moderr"}},
      {19005, {"@TLn", "@VLn"}},
      {19009, {"@tabstop"}},
      {19010, {"@tabload"}},
      {19011, {"@tabend"}},
      {19012, {"@TLn"}},
      {19013, {"@ln"}},
      {19014, {"@TLn"}},
      {20003, {"@parameter"}},
      {20004, {"@sec"}},
      {20006, {"@var", "@unit", "@count"}},
      {20007, {"@var", "@unit", "@count"}},
      {20008, {"@var", "@unit", "@count"}},
      {20010, {"@var", "@unit", "@count", "@type"}},
      {20011, {"@filename"}},
      {20012, {"@filename"}},
      {20016, {"@var", "@unit", "@count", "@val"}},
      {20017, {"@var", "@unit", "@count", "@val"}},
      {20018, {"@var", "@unit", "@count", "@val"}},
      {20019, {"@var", "@unit", "@count", "@val"}},
      {20021, {"@file"}},
      {20022, {"@file"}},
      {20500, {"@name"}},
      {20501, {"@name", "@segments"}},
      {25000, {"@comp", "@dt"}},
      {25001, {"@dpac", "@type"}},
      {29001, {"@ln"}},
      {30001, {"@sec"}},
      {30003, {"@name", "@number", "@type"}},
      {30004, {"@sec"}},
      {30005, {"@name", "@number"}},
      {30053, {"@ln", "@s"}},
      {30501, {"@name", "@segments"}},
  };
  for (const Case& c : cases) {
    // A number missing from the file does not stop the loop; its substitute text lacks the
    // placeholders, and the failure prints number, placeholder and text.
    const std::string text = GetCatalogueMessage(c.number);
    for (const std::string& placeholder : c.placeholders)
      EXPECT_NE(text.find(placeholder), std::string::npos) << c.number << " " << placeholder << ": " << text;
  }
  // These texts are not checked for placeholders, so their presence is shown another way: the text
  // returned must not contain the "does not exist" wording.
  for (uint32_t plain : {1002u, 1017u, 1025u, 1101u, 1102u, 3001u, 3002u, 3003u, 19006u, 19007u, 19008u})
    EXPECT_EQ(GetCatalogueMessage(plain).find("does not exist"), std::string::npos) << plain;
}

TEST(CatalogueFile, TheComponentsOwnFileLiesBesideIt) {
  // The build copies VEKload.Enu beside the programs, where the client name points.
  const std::string client = catalogueClient();
  // Compares the part after the last slash. Without a slash, rfind gives npos, npos + 1 wraps to 0
  // and the whole name is compared.
  EXPECT_EQ(client.substr(client.rfind('/') + 1), "VEKload");
  EXPECT_NE(GetCatalogueMessage(1028).find("@file"), std::string::npos);
  EXPECT_NE(GetCatalogueMessage(1021).find("@seg"), std::string::npos);
}

// A project with one module folder, and a context for it.
class OutputFiles : public Catalogue {
 protected:
  void SetUp() override {
    // The base comes first so that the small message file is in force; the report about a file
    // that cannot be opened takes its wording from there.
    Catalogue::SetUp();
    project_ = root() + "/Plant";
    module_ = project_ + "/AHU1";
    writeFile(project_ + "/Modules.Dir", "");
    writeFile(module_ + "/Exists.Mod", "[Module]\nName=AHU1\n");
    // The tests go on only if this returns -1. The context it fills is what makes "Mod:Load" end
    // up in the AHU1 folder.
    ASSERT_EQ(VEKSetVirtContextDomain(2, module_.c_str(), &context_, 0, nullptr), -1);
  }
  void TearDown() override {
    VEKReleaseVirtContextDomain(context_);
    Catalogue::TearDown();
  }
  // One DoJobs: open, the texts, close.
  void run(GlobalOutputFiles& files, const std::vector<std::pair<std::string, uint32_t>>& texts) {
    // The callback takes the reports of the output files themselves, not the texts written to
    // them. They must arrive with attribute 0 and collect in `reported_` over all runs of a test.
    files.Open(context_, [this](const std::string& text, uint32_t attribute) {
      reported_.push_back(text);
      EXPECT_EQ(attribute, 0u);
    });
    for (const auto& [text, attribute] : texts) files.Write(text, attribute);
    files.Close();
  }
  std::string project_, module_;
  VEKVirtContext context_ = nullptr;
  std::vector<std::string> reported_;
};

TEST_F(OutputFiles, NamesAndExtensions) {
  GlobalOutputFiles files;
  // The same name serves both files because each adds its own extension when none is given:
  // Load.Err and Load.GLL.
  files.errorFile = "Mod:Load";
  files.listFile = "Mod:Load";
  run(files, {{"one", 0}});
  // No file is being worked on yet: the texts stand without a header.
  EXPECT_EQ(readFile(module_ + "/Load.Err"), "one\r\n");
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), "one\r\n");
  GlobalOutputFiles logged;
  // A name that already has an extension keeps it, so x.log is written and no x.Err appears.
  logged.errorFile = "Mod:x.log";
  run(logged, {{"two", 0}});
  EXPECT_EQ(readFile(module_ + "/x.log"), "two\r\n");
  EXPECT_FALSE(platform::pathExists(module_ + "/x.Err"));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(OutputFiles, HeadersCategoriesAndTheOemFileName) {
  GlobalOutputFiles files;
  files.errorFile = "Mod:Load";
  files.listFile = "Mod:Load";
  files.Open(context_, {});
  // The header is made when a text is written, so setting the file and line after Open is early
  // enough. The byte E4 is expected as 84 in the output, the same letter in the OEM code page.
  files.displayFile = "W\xE4rme.dpe";  // in the ANSI code page
  files.currentLine = "12: VAR x";
  files.Write("first error", 0);
  files.Write("second error", 0);
  // The attribute decides where a text goes: 2 reaches the list file only, while 0x11 reaches both
  // files just as 0 does.
  files.Write("a note", 2);        // information: the list file only
  files.Write("a warning", 0x11);  // category 1
  files.Close();
  // The header starts with an empty line and stands once before the first text; the later texts
  // follow without it because file and line have not changed.
  const std::string header = "\r\nW\x84rme.dpe:\r\n12: VAR x\r\n";
  EXPECT_EQ(readFile(module_ + "/Load.Err"), header + "first error\r\nsecond error\r\na warning\r\n");
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), header + "first error\r\nsecond error\r\na note\r\na warning\r\n");
}

TEST_F(OutputFiles, AppendAndTruncateAcrossRunsWithoutRepeatingAHeader) {
  GlobalOutputFiles files;
  files.errorFile = "Mod:Load";
  files.listFile = "Mod:Load";
  // Applies to the list file alone. The error file starts empty at each Open, which is why it
  // holds only "run two" after the second run.
  files.appendListFile = true;
  files.displayFile = "a.tsk";
  run(files, {{"run one", 0}});
  // The object remembers across Close and Open which header it wrote last. The header of the first
  // run is lost with the emptied error file and is not written again.
  run(files, {{"run two", 0}});
  // The same file is being worked on: the second run repeats no header.
  EXPECT_EQ(readFile(module_ + "/Load.Err"), "run two\r\n");
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), "\r\na.tsk:\r\nrun one\r\nrun two\r\n");
  // A new session's files write their header again.
  GlobalOutputFiles fresh;
  // A new object has no remembered header, so the same file name produces one again.
  fresh.errorFile = "Mod:Load";
  fresh.displayFile = "a.tsk";
  run(fresh, {{"run three", 0}});
  EXPECT_EQ(readFile(module_ + "/Load.Err"), "\r\na.tsk:\r\nrun three\r\n");
}

TEST_F(OutputFiles, AFileThatCannotBeOpenedIsReportedOnceAndTheSessionGoesOn) {
  GlobalOutputFiles files;
  // The folder "missing" does not exist in the module folder, so the error file cannot be opened
  // while the list file beside it can.
  files.errorFile = "Mod:missing\\Load";
  files.listFile = "Mod:Load";
  run(files, {{"text", 0}, {"more", 0}});
  // Two texts were written but there is one report: the failure is told once, not for each text.
  ASSERT_EQ(reported_.size(), 1u);
  // The wording is text 1028 of the fixture's message file, with @file replaced by a name that
  // contains Load.Err.
  EXPECT_EQ(reported_[0].rfind("cannot open ", 0), 0u);
  EXPECT_NE(reported_[0].find("Load.Err"), std::string::npos);
  EXPECT_EQ(reported_[0].find("@file"), std::string::npos);
  EXPECT_FALSE(files.errorFileOpen());
  // The list file does not depend on the error file and receives both texts.
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), "text\r\nmore\r\n");
}

}  // namespace
