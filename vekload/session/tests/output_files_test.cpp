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

std::string root() { return std::getenv("VEK_TEST_ROOT"); }

void writeFile(const std::string& path, const std::string& text) {
  platform::makeDirectories(path.substr(0, path.rfind('/')), 0700);
  std::ofstream(path, std::ios::binary) << text;
}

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
    saved_ = catalogueClient();
    writeFile(root() + "/texts/VEKload.ENU",
              "[Message List]\r\n1021=\"y=@y seg=@seg\"\r\n1030=\"@b\"\r\n1027=\"list @file\"\r\n"
              "1028=\"cannot open @file\"\r\n");
    setCatalogueClient(root() + "/texts/VEKload");
  }
  void TearDown() override { setCatalogueClient(saved_); }
  std::string saved_;
};

TEST_F(Catalogue, PlaceholdersAreFilledInTurn) {
  EXPECT_EQ(ReplaceInt(FormatMessageInt(1021, "@y", 3), "@seg", 12), "y=3 seg=12");
  EXPECT_EQ(FormatMessageByte(1030, "@b", 300), "44");
  EXPECT_EQ(ReplaceByte("@b", "@b", -1), "255");
  EXPECT_EQ(ReplaceVersion("v @v", "@v", {2, 8, 1, 6}), "v 2.8-1-06");
  EXPECT_EQ(ReplaceVersion("@v", "@v", {3, 0, 12, 123}), "3.0-12-123");
  EXPECT_EQ(FormatCatalogueMessage(1027, "@file", "x.GLL"), "list x.GLL");
  EXPECT_EQ(ReplaceText("@a @a", "@a", "b"), "b b");
  EXPECT_EQ(GetCatalogueMessage(1030), "@b");
}

TEST(CatalogueFile, TheComponentsOwnFileLiesBesideIt) {
  // The build copies VEKload.Enu beside the programs, where the client name points.
  const std::string client = catalogueClient();
  EXPECT_EQ(client.substr(client.rfind('/') + 1), "VEKload");
  EXPECT_NE(GetCatalogueMessage(1028).find("@file"), std::string::npos);
  EXPECT_NE(GetCatalogueMessage(1021).find("@seg"), std::string::npos);
}

// A project with one module folder, and a context for it.
class OutputFiles : public Catalogue {
 protected:
  void SetUp() override {
    Catalogue::SetUp();
    project_ = root() + "/Plant";
    module_ = project_ + "/AHU1";
    writeFile(project_ + "/Modules.Dir", "");
    writeFile(module_ + "/Exists.Mod", "[Module]\nName=AHU1\n");
    ASSERT_EQ(VEKSetVirtContextDomain(2, module_.c_str(), &context_, 0, nullptr), -1);
  }
  void TearDown() override {
    VEKReleaseVirtContextDomain(context_);
    Catalogue::TearDown();
  }
  // One DoJobs: open, the texts, close.
  void run(GlobalOutputFiles& files, const std::vector<std::pair<std::string, uint32_t>>& texts) {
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
  files.errorFile = "Mod:Load";
  files.listFile = "Mod:Load";
  run(files, {{"one", 0}});
  // No file is being worked on yet: the texts stand without a header.
  EXPECT_EQ(readFile(module_ + "/Load.Err"), "one\r\n");
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), "one\r\n");
  GlobalOutputFiles logged;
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
  files.displayFile = "W\xE4rme.dpe";  // in the ANSI code page
  files.currentLine = "12: VAR x";
  files.Write("first error", 0);
  files.Write("second error", 0);
  files.Write("a note", 2);        // information: the list file only
  files.Write("a warning", 0x11);  // category 1
  files.Close();
  const std::string header = "\r\nW\x84rme.dpe:\r\n12: VAR x\r\n";
  EXPECT_EQ(readFile(module_ + "/Load.Err"), header + "first error\r\nsecond error\r\na warning\r\n");
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), header + "first error\r\nsecond error\r\na note\r\na warning\r\n");
}

TEST_F(OutputFiles, AppendAndTruncateAcrossRunsWithoutRepeatingAHeader) {
  GlobalOutputFiles files;
  files.errorFile = "Mod:Load";
  files.listFile = "Mod:Load";
  files.appendListFile = true;
  files.displayFile = "a.tsk";
  run(files, {{"run one", 0}});
  run(files, {{"run two", 0}});
  // The same file is being worked on: the second run repeats no header.
  EXPECT_EQ(readFile(module_ + "/Load.Err"), "run two\r\n");
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), "\r\na.tsk:\r\nrun one\r\nrun two\r\n");
  // A new session's files write their header again.
  GlobalOutputFiles fresh;
  fresh.errorFile = "Mod:Load";
  fresh.displayFile = "a.tsk";
  run(fresh, {{"run three", 0}});
  EXPECT_EQ(readFile(module_ + "/Load.Err"), "\r\na.tsk:\r\nrun three\r\n");
}

TEST_F(OutputFiles, AFileThatCannotBeOpenedIsReportedOnceAndTheSessionGoesOn) {
  GlobalOutputFiles files;
  files.errorFile = "Mod:missing\\Load";
  files.listFile = "Mod:Load";
  run(files, {{"text", 0}, {"more", 0}});
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].rfind("cannot open ", 0), 0u);
  EXPECT_NE(reported_[0].find("Load.Err"), std::string::npos);
  EXPECT_EQ(reported_[0].find("@file"), std::string::npos);
  EXPECT_FALSE(files.errorFileOpen());
  EXPECT_EQ(readFile(module_ + "/Load.GLL"), "text\r\nmore\r\n");
}

}  // namespace
