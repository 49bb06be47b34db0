// The task scanner's input: the CODE section found and ended, the character table, source
// lines, and scramble blocks deciphered as further input.
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controller_facts.h"
#include "task_fixture.h"
#include "task_source.h"
#include "tests/harness/compile_harness.h"
#include "vekl/compile_context.h"
#include "vekl/identifiers.h"
#include "vekl/scanner.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;
using vek::vekl::test::CCompileHarness;

namespace {

// Checks what the scanner gets to read of a task source: the bounds of the CODE section,
// translated characters, single source lines, and scramble blocks replaced by the text they hold.
// The direct tests build a CTaskSource over bytes and a harness that collects the diagnostics,
// then drain it raw or put a scanner on it, for which the thread's atom tables must exist. Most
// blocks come from one helper that enciphers plain text; the key test builds its own. The last
// tests compile whole tasks through TaskSession and look at images, reports and written files.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

/// Everything the source hands out from its position, as the scanner would read it untranslated.
std::string drain(CTaskSource& source) {
  std::string out;
  // A value below 0 marks the end, so c stays an int until that has been tested.
  for (int c; (c = source.NextByte()) >= 0;) out += char(c);
  return out;
}

/// A scramble block as a writer makes it: 4 filler bytes, the text, its CRC-32 least byte
/// first, enciphered with a fresh copy of the keyed state, Base64 in lines of 40 characters.
std::string scrambleLines(const std::string& text) {
  std::vector<uint8_t> payload = {'x', 'x', 'x', 'x'};
  payload.insert(payload.end(), text.begin(), text.end());
  // Taken before its own bytes are appended, and over the filler as well as the text.
  const uint32_t crc = Crc32(payload.data(), payload.size());
  // A CRC of 0x11223344 is appended as 44 33 22 11.
  for (int i = 0; i < 4; ++i) payload.push_back(uint8_t(crc >> (8 * i)));
  // Enciphering changes the state, so a block made with one already used could not be read from a
  // fresh state.
  CSapphire state = ScrambleKeyState();
  state.EncryptBuffer(payload.data(), payload.data(), payload.size());
  std::string encoded;
  // The false turns off the encoder's own line breaks, as the lines are cut below. The source owns
  // the encoder and the encoder its sink, so nothing is deleted here.
  CryptoPP::StringSource(payload.data(), payload.size(), true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
  std::string lines;
  for (size_t i = 0; i < encoded.size(); i += 40) lines += encoded.substr(i, 40) + "\r\n";
  return lines;
}

// The result is source text again, so it can be passed back in to nest one block in another.
std::string block(const std::string& text, const char* start = "ScrambleStart", const char* end = "ScrambleEnd") {
  return std::string(start) + "\r\n" + scrambleLines(text) + end + "\r\n";
}

/// Reads every token to the end; string atoms belong to the reader.
void scanAll(vekl::CTaskCodeScanner& scanner) {
  for (int32_t token; (token = scanner.NextToken()) > 0;)
    if (token == vekl::kTokString) delete scanner.Value().atom;
}

/// The thread's identifier tables while a test scans, as the converter makes them for a compile.
class ScanTables {
 public:
  // The context is made current before the tables are created. The destructor's body runs before
  // scope_ is destroyed, so the tables also go while that context is still in place.
  explicit ScanTables(CCompileHarness& harness) : scope_(harness.Context()) {
    vekl::CreateUserAtomTable();
    vekl::CreateReservedWordsTable();
  }
  ~ScanTables() { vekl::DestroyThreadAtomTables(); }

 private:
  vekl::CCompileContextScope scope_;
};

class SourceInput : public ::testing::Test {
 protected:
  // Must stay ahead of tables, which is built from it and has to be destroyed first.
  CCompileHarness harness;
  ScanTables tables{harness};
  std::string reports() const { return harness.DiagnosticsText(); }
};

TEST_F(SourceInput, TheCodeTextRunsFromItsBraceToTheLastBraceOutsideAComment) {
  CTaskSource source("t", bytesOf("{ TASK\n}\n; { CODE in a comment\n{ CODE\nDelay 5\n} ; } not this one\n"), harness);
  ASSERT_TRUE(source.HasCode());
  EXPECT_EQ(source.Line(), 4);
  EXPECT_EQ(drain(source), "{ CODE\nDelay 5\n}");
  EXPECT_EQ(reports(), "");
}

TEST_F(SourceInput, MissingSectionsAndEndsAreReported) {
  CTaskSource noCode("t", bytesOf("{ TASK\n}\n"), harness);
  EXPECT_FALSE(noCode.HasCode());
  EXPECT_EQ(reports(), "error 0 10001 @sec=CODE @File=t\n");
  // A harness of its own keeps the first source's error out of this comparison.
  CCompileHarness other;
  CTaskSource noEnd("t", bytesOf("{ CODE\nDelay 5\n"), other);
  EXPECT_FALSE(noEnd.HasCode());
  EXPECT_EQ(other.DiagnosticsText(), "error 0 10526\n");
}

TEST_F(SourceInput, CodeTextIsTranslatedAndStringsAreNot) {
  CTaskSource source("t", bytesOf("{ CODE \x84\x0F\xC4\xB3\xD5\x84}"), harness);
  vekl::CTaskCodeScanner scanner(source, harness);
  std::string read;
  // Seven characters of "{ CODE " and five translated bytes: 84 becomes E4, 0F becomes A4, C4 a
  // hyphen, B3 becomes A6 and D5 the letter i. The next 84 is read with translation off and comes
  // through unchanged.
  for (int i = 0; i < 12; ++i) read += char(scanner.Input());
  EXPECT_EQ(read, "{ CODE \xE4\xA4-\xA6i");
  scanner.SetTranslation(false);
  EXPECT_EQ(scanner.Input(), 0x84);
}

TEST_F(SourceInput, SourceLinesComeWithoutTheirLineEndsInTheAnsiSet) {
  CTaskSource source("t", bytesOf("{ CODE\r\nDelay 5\r\na = \x84\r\n}"), harness);
  // Lines count from 1, and a number past the last of the four lines gives an empty text.
  EXPECT_EQ(source.SourceLineText(2), "Delay 5");
  EXPECT_EQ(source.SourceLineText(3), "a = \xE4");
  EXPECT_EQ(source.SourceLineText(9), "");
}

TEST_F(SourceInput, AScrambleBlockIsReadAsTheTextItHolds) {
  // The second pair shows that the markers are recognised in any mix of case.
  for (const auto& [start, end] : {std::pair{"ScrambleStart", "ScrambleEnd"}, {"scramblestart", "SCRAMBLEEND"}}) {
    CCompileHarness h;
    const std::string text =
        "{ CODE\n" + std::string(start) + "\r\n" + scrambleLines("Delay 5\n") + end + " rest\r\nDelay 6\n}";
    CTaskSource source("t", bytesOf(text), h);
    vekl::CTaskCodeScanner scanner(source, h);
    std::vector<int32_t> integers;
    for (int32_t token; (token = scanner.NextToken()) > 0;)
      if (token == vekl::kTokInteger) integers.push_back(scanner.Value().integer);
    // The 5 comes out of the block and the 6 from the plain text behind it, so reading has to
    // return to the outer source.
    EXPECT_EQ(integers, (std::vector<int32_t>{5, 6})) << start;
    EXPECT_EQ(h.DiagnosticsText(), "") << start;
  }
}

TEST_F(SourceInput, DamagedBlocksAreFatalErrorsWithoutTheirText) {
  std::string flipped = block("Delay 5\n");
  // "ScrambleStart" and its line end take 15 characters, so index 20 lies in the Base64 text. The
  // new letter is valid Base64 and differs from the old one, which leaves the damage for the
  // checksum to find.
  flipped[20] = char(flipped[20] == 'A' ? 'B' : 'A');
  struct {
    std::string code;
    const char* message;
  } const cases[] = {
      {flipped, kScrambleCorrupt},
      {"ScrambleStart \"id to the end\r\n" + scrambleLines("Delay 5\n") + "ScrambleEnd\r\n", kScrambleIdOpen},
      {"ScrambleStart\r\n" + scrambleLines("Delay 5\n"), kScrambleNoEnd},
  };
  for (const auto& c : cases) {
    CCompileHarness h;
    ScanTables scanTables(h);
    CTaskSource source("t", bytesOf("{ CODE\n" + c.code + "}"), h);
    vekl::CTaskCodeScanner scanner(source, h);
    // Blocks are deciphered as the scanner reaches them, so the error appears only once the tokens
    // are read.
    scanAll(scanner);
    ASSERT_FALSE(h.Diagnostics().empty()) << c.message;
    EXPECT_EQ(h.Diagnostics()[0].text, c.message);
    EXPECT_EQ(h.Diagnostics()[0].line, 0);
  }
}

TEST_F(SourceInput, BlocksNestedBeyondTheInputStackAreAFatalError) {
  std::string code = "Delay 5\n";
  // Wraps from the inside out, each round enciphering the result of the one before, until the
  // nesting is one level deeper than the limit.
  for (size_t i = 0; i < CTaskSource::kMostNestedBlocks + 1; ++i) code = block(code);
  CTaskSource source("t", bytesOf("{ CODE\n" + code + "}"), harness);
  vekl::CTaskCodeScanner scanner(source, harness);
  scanAll(scanner);
  ASSERT_FALSE(harness.Diagnostics().empty());
  EXPECT_EQ(harness.Diagnostics()[0].text, kScrambleTooDeep);
}

TEST(ScrambleKey, TheMachinesSettingKeysTheBlocks) {
  // The key is read once per process, the first time a block is read: this test's own.
  writeFile(std::string(std::getenv("VEK_MACHINE_FOLDER")) + "/Morvane.ini", "[VEKload]\r\nScrambleKey=271828\r\n");
  CSapphire keyed;
  // The key is the six digits as text, without the terminating zero. The payload is enciphered by
  // hand because scrambleLines() takes its state from ScrambleKeyState() and so could not prove
  // which key is in use.
  keyed.Initialize(reinterpret_cast<const uint8_t*>("271828"), 6);
  std::vector<uint8_t> payload = {'x', 'x', 'x', 'x', 'D', 'e', 'l', 'a', 'y', ' ', '7', '\n'};
  const uint32_t crc = Crc32(payload.data(), payload.size());
  for (int i = 0; i < 4; ++i) payload.push_back(uint8_t(crc >> (8 * i)));
  keyed.EncryptBuffer(payload.data(), payload.data(), payload.size());
  std::string encoded;
  CryptoPP::StringSource(payload.data(), payload.size(), true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
  CCompileHarness h;
  ScanTables scanTables(h);
  // 12 payload bytes and 4 of CRC give 24 Base64 characters, which fit on one line without
  // cutting.
  CTaskSource source("t", bytesOf("{ CODE\nScrambleStart\r\n" + encoded + "\r\nScrambleEnd\r\n}"), h);
  vekl::CTaskCodeScanner scanner(source, h);
  std::vector<int32_t> integers;
  for (int32_t token; (token = scanner.NextToken()) > 0;)
    if (token == vekl::kTokInteger) integers.push_back(scanner.Value().integer);
  EXPECT_EQ(integers, std::vector<int32_t>{7});
  EXPECT_EQ(h.DiagnosticsText(), "");
}

// ---- through the converter

class TaskSource : public TaskSession {};

TEST_F(TaskSource, BracesInStringsAndCommentsDoNotEndTheCode) {
  const Compiled& kept =
      compile(task(head(), "Lprint$ 1, \"}\"\r\n; a } in a comment\r\nDelay 5\r\nLprint$ 2, \"}\"\r\n"));
  EXPECT_FALSE(kept.image.error);
  const std::string image(kept.image.image.begin(), kept.image.image.end());
  EXPECT_NE(image.find("\x0B\x05\x36"), std::string::npos);  // Delay 5
  // The two equal strings are stored once.
  EXPECT_EQ(image.find("\x01}"), image.rfind("\x01}"));
}

TEST_F(TaskSource, ASourceWithoutCodeFailsWith10001And10002) {
  const Compiled& kept = compile("{ TASK\r\n" + head() + "}\r\n");
  // A missing section gives two errors, in this order, yet counts as one failed compile below.
  EXPECT_EQ(errors({10001, 10002}), (std::vector<uint32_t>{10001, 10002}));
  EXPECT_TRUE(kept.image.error);
  EXPECT_EQ(session->facts().compileFailures, 1);
}

TEST_F(TaskSource, AnErrorCarriesItsLineAsContext) {
  compile(task(head(), "Delay 5\r\nZork 5\r\n"));
  bool found = false;
  // The 8 counts lines of the whole task source, so it moves if the fixture's head gains or loses
  // a line.
  for (const Report& r : reports) found = found || (r.attribute == 0 && r.line == "8: Zork 5");
  EXPECT_TRUE(found);
}

TEST_F(TaskSource, AScrambledTaskCompilesToThePlainTasksImageAndShowsNoneOfItsText) {
  const std::string plain = "Lprint$ 1, \"Secret\"\r\nDelay 5\r\n";
  // Copied, because compile() hands out a reference and runs again below.
  const std::vector<uint8_t> expected = compile(task(head(), plain), "/C /EXML /Deb /L").image.image;
  // The plain compile's reports may quote the source and must not be searched for "Secret".
  reports.clear();
  const Compiled& kept = compile(task(head(), block(plain)), "/C /EXML /Deb /L");
  EXPECT_FALSE(kept.image.error);
  EXPECT_EQ(kept.image.image, expected);
  for (const Report& r : reports) {
    EXPECT_EQ(r.text.find("Secret"), std::string::npos) << r.text;
    EXPECT_EQ(r.line.find("Secret"), std::string::npos) << r.line;
  }
  // Searched for the statement's name, since the string itself is data the compiled task needs.
  for (const char* file : {"Demo.exml", "Demo.TsD", "Demo.TSC"}) {
    const std::string text = readFile(inModule(file));
    EXPECT_EQ(text.find("Lprint"), std::string::npos) << file;
  }
}

// Zork and Hidden are inside the block and Open 1 is behind it, so one compile covers both what is
// withheld and what is still shown.
TEST_F(TaskSource, ErrorsInAScrambleBlockShowNoneOfItsText) {
  const Compiled& kept =
      compile(task(head(), "Delay 5\r\n" + block("Zork 5\r\nDelay Hidden\r\n") + "Delay 6\r\nOpen 1\r\n"));
  EXPECT_TRUE(kept.image.error);
  bool outside = false;
  for (const Report& r : reports) {
    EXPECT_EQ(r.text.find("Zork"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("Hidden"), std::string::npos) << r.text;
    EXPECT_EQ(r.line.find("Zork"), std::string::npos) << r.line;
    outside = outside || r.text.find("Open") != std::string::npos;
  }
  // An error after the block is shown as it stands.
  EXPECT_TRUE(outside);
}

}  // namespace
