// The VEKload program converting data-package and text sources: the code files it writes, the
// list files it leaves in the module folder and what it sends (nothing without /L).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "load_program.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "program_run.h"
#include "testkit/child_lines.h"
#include "vekglib/messages.h"

using namespace vek;
using namespace vek::load::program;

namespace {

// Starts the program as a child process on small sources and checks the files it leaves behind.
// The fixture lays out a module folder under the test root; the tests write their sources there or
// in a folder beside it, run the program headless with job switches after -s, and read back the
// code file of /C or the list file of /F. The expected error text comes from the message
// catalogue, so its wording is not repeated here.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

using testkit::readFile;

// A catalogue text of the component's message file, beside the library.
std::string catalogue(uint32_t n) {
  // Keeps the library's path up to its last slash, so "/b/lib.so" leads to "/b/VEKload". Without a
  // slash rfind gives npos, npos + 1 wraps to 0, and the bare name remains.
  std::string library = VEKLOAD_LIBRARY;
  const std::string client = library.substr(0, library.rfind('/') + 1) + "VEKload";
  return VEKmsgGetClientMsg(client.c_str(), n, 0, nullptr);
}

using Outcome = vek::load::testing::ProgramOutcome;

Outcome run(const std::vector<std::string>& arguments, const std::string& program = VEKLOAD_PROGRAM) {
  return vek::load::testing::runHeadless(arguments, program);
}

class Sources : public ::testing::Test {
 protected:
  // Modules.Dir only has to exist, so a temporary stream creates it empty and closes it at once.
  // The "1 2" in exists.mod is what the text test finds again as the words at 12 and 14 of its
  // code file.
  void SetUp() override {
    module_ = root() + "/Plant/M";
    platform::makeDirectories(module_, 0700);
    std::ofstream(root() + "/Plant/Modules.Dir", std::ios::binary);
    write(module_ + "/exists.mod", "Mod1\r\n1 2\r\n");
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // Reads a little-endian word: the bytes 0x78 0x00 give 120. The casts to uint8_t keep bytes from
  // 0x80 up from being sign-extended.
  static uint16_t word(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
  }
  std::string module_;
};

// The escape \x81 ends at the "h", which is no hex digit; a letter from a to f in its place would
// be swallowed into the escape.
const char* const kHeat =
    "{ VPac\r\n  LN = 20\r\n  Pages = 1\r\n}\r\n{ Variables\r\n  X a = 5 ; F\x81hler\r\n  R b = 1.5\r\n}\r\n";

// The eight bytes at 120 carry both values: 05 after A4 is the X of 5, and 00 00 C0 3F after 94 is
// the R of 1.5 as a little-endian float. The expected string needs its explicit length because it
// contains zero bytes.
TEST_F(Sources, AVariablePackageBecomesItsCodeFile) {
  write(module_ + "/Heat.dpe", kHeat);
  const Outcome o = run({"-m", module_, "-s", "/C", module_ + "/Heat.dpe"});
  EXPECT_EQ(o.code, kExitOk) << o.err;
  const std::string dpc = readFile(module_ + "/Heat.dpc");
  ASSERT_EQ(dpc.size(), 240u);
  EXPECT_EQ(dpc.substr(0, 10), std::string("CODEFILE!\x1A"));
  const struct {
    size_t at;
    uint16_t value;
  } words[] = {{10, 120}, {12, 0}, {14, 0}, {16, 20}, {18, 1}, {20, 1}, {22, 0}, {24, 0}, {26, 8}};
  for (const auto& w : words) EXPECT_EQ(word(dpc, w.at), w.value) << w.at;
  EXPECT_EQ(dpc.substr(28, 92), std::string(92, ' '));
  EXPECT_EQ(dpc.substr(120, 8), std::string("\xA4\x05\x94\x00\x00\xC0\x3F\x00", 8));
  EXPECT_EQ(dpc.substr(128), std::string(112, ' '));
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(platform::pathExists(module_ + "/Heat.dpl"));  // no /F
}

TEST_F(Sources, AFailedConversionWritesNoCodeFile) {
  write(module_ + "/Heat.dpe", "{ VPac\r\n  LN = 20\r\n}\r\n{ Variables\r\n  X a = 300\r\n}\r\n");
  const Outcome o = run({"-m", module_, "-s", "/C", module_ + "/Heat.dpe"});
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_FALSE(platform::pathExists(module_ + "/Heat.dpc"));
  std::string missing = catalogue(20003);
  // The number 10 is the length of "@parameter". If the catalogue text lacked that placeholder,
  // replace would throw for position npos and fail the test.
  missing.replace(missing.find("@parameter"), 10, "pages");
  EXPECT_NE(o.err.find(missing), std::string::npos) << o.err;
}

TEST_F(Sources, ListFilesLieInTheModuleFolder) {
  const std::string elsewhere = root() + "/Sources";
  platform::makeDirectories(elsewhere, 0700);
  write(elsewhere + "/Heat.DPE", kHeat);
  const Outcome o = run({"-m", module_, "-s", "/F", elsewhere + "/Heat.DPE"});
  EXPECT_EQ(o.code, kExitOk) << o.err;
  const std::string list = readFile(module_ + "/Heat.dpl");
  ASSERT_FALSE(list.empty());
  std::vector<std::string> lines;
  std::istringstream in(list);
  // getline splits at the LF alone, so the CR stays as the last character and a blank line arrives
  // as a lone CR. It is cut off before the line is stored.
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(line.empty() || line.back() != '\r') << line;  // every line ends in CR LF
    lines.push_back(line.substr(0, line.size() - 1));
  }
  ASSERT_GE(lines.size(), 4u);
  // Counts the lines before the first blank one; the source's own lines start right after that
  // blank line.
  size_t header = 0;
  while (header < lines.size() && !lines[header].empty()) ++header;
  EXPECT_LE(header, 2u);  // 25001, and 25000 when the computer's name can be had
  EXPECT_EQ(lines[header + 1], "{ VPac");
  // The source's OEM text stands in the list as it stood in the source.
  EXPECT_NE(list.find("    0:X a = 5 ;F\x81hler"), std::string::npos) << list;
  EXPECT_FALSE(platform::pathExists(elsewhere + "/Heat.dpl"));
}

TEST_F(Sources, OtherFilesAndSuppressedListsLeaveNone) {
  write(module_ + "/Heat.dpe", kHeat);
  const Outcome o = run({"--no-list-files", "-m", module_, "-s", "/F", module_ + "/Heat.dpe"});
  EXPECT_EQ(o.code, kExitOk) << o.err;
  EXPECT_FALSE(platform::pathExists(module_ + "/Heat.dpl"));
  write(module_ + "/Load.mdl", "{ DPac\r\n  Heat\r\n}\r\n");
  // Only the absence of list files counts here, so the outcome of these runs is dropped; this test
  // never writes T.tsx.
  for (const char* file : {"Load.mdl", "T.tsx"}) {
    run({"-m", module_, "-s", "/F", module_ + "/" + file});
    const std::string base = std::string(file).substr(0, std::string(file).find('.'));
    for (const char* extension : {".dpl", ".tsl"}) {
      EXPECT_FALSE(platform::pathExists(module_ + "/" + base + extension)) << file;
    }
  }
}

// Each text is stored as its number, its declared length, its actual length and its characters:
// T1:12 with "ABC" gives 1, 12, 3 and three letters. With 2, 12, 6, the six letters of the second
// text and three zeros that makes 18 bytes. The literal is split after \x03 because A, B and C
// would otherwise be read as more hex digits.
TEST_F(Sources, TextsBecomeTheirCodeFile) {
  write(module_ + "/Texts.txe",
        "{ Text\r\n}\r\n{ Strings\r\n  $ T1:12 = \"ABC\"\r\n  $ T2:12 = \"F\x81hler\"\r\n}\r\n");
  const Outcome o = run({"-m", module_, "-s", "/C /F", module_ + "/Texts.txe"});
  EXPECT_EQ(o.code, kExitOk) << o.err;
  const std::string txc = readFile(module_ + "/Texts.txc");
  ASSERT_EQ(txc.size(), 240u);
  EXPECT_EQ(word(txc, 20), 16);
  EXPECT_EQ(word(txc, 12), 1);  // the module's PLA and ELA of exists.mod
  EXPECT_EQ(word(txc, 14), 2);
  // Each text as the reader gave it (in the ANSI code page), then the end mark and zeros.
  EXPECT_EQ(txc.substr(120, 18), std::string("\x01\x0C\x03"
                                             "ABC\x02\x0C\x06"
                                             "F\xFChler\0\0\0",
                                             18));
  EXPECT_EQ(word(txc, 26), 2);
  const std::string list = readFile(module_ + "/Texts.txl");
  EXPECT_NE(list.find("    1:$ T1:12 = \"ABC\"\r\n"), std::string::npos) << list;
  // The list stands in the OEM code page as the source does.
  EXPECT_NE(list.find("    2:$ T2:12 = \"F\x81hler\"\r\n"), std::string::npos) << list;
}

}  // namespace
