// The task-code scanner: token streams, numbers, strings, comments, words and the X( rule,
// line numbers, the section's end, and buffer overflows that fail only the task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/compile_harness.h"
#include "vekl/identifiers.h"
#include "vekl/scanner.h"
#include "vekl/tokens.h"

using namespace vek::vekl;
using vek::vekl::test::CCompileHarness;

namespace {

// Runs short texts through the scanner and compares token numbers, values, line numbers and
// diagnostics with tables of expected results. Most tests go through the harness, whose Scan
// returns the whole token stream of a text; this helper keeps only the token numbers. The
// push-back test instead drives the base scanner one token at a time, and therefore has to create
// and destroy the atom tables itself. Reports are checked together with the tokens, since a faulty
// literal can still yield a token while an overflow ends the stream with kTokAbandon.
std::vector<int32_t> tokensOf(CCompileHarness& harness, const std::string& text) {
  std::vector<int32_t> out;
  for (const auto& t : harness.Scan(text)) out.push_back(t.token);
  return out;
}

// A single-character token is its own character code; the larger numbers are token classes, such
// as 257 for an identifier, 258 for an integer, 259 for a float and 261 for a line end. The
// operators of two characters are accepted in either order, but "> =" with a space stays two
// tokens. A comment vanishes up to its line end, which still gives 261. The literal with \x84 is
// split so that the hex escapes do not swallow the letters after them.
TEST(Scanner, GivesTheTokenStreamsOfTheRules) {
  const struct {
    const char* text;
    std::vector<int32_t> tokens;
  } cases[] = {
      {"a<=b", {257, 325, 257}},
      {"a=<b", {257, 325, 257}},
      {"a<b", {257, '<', 257}},
      {"a>=b a=>b a<>b a><b", {257, 324, 257, 257, 324, 257, 257, 323, 257, 257, 323, 257}},
      {"a\x84"
       "b\x83"
       "c\x82"
       "d",
       {257, 325, 257, 324, 257, 323, 257}},
      {"a > = b", {257, '>', '=', 257}},
      {"1e", {258, 257}},
      {"0xg", {258, 257}},  // 0, then the word xg
      {"5.e", {259, 257}},
      {"1e+", {258, 257, '+'}},
      {"Mid$(s$ FromLeft 1)", {270, '(', 257, 271, 258, ')'}},
      {"!flag := y", {257, ':', '=', 257}},
      {"S$V SIB WriteI Left", {298, 290, 290, 271}},
      {"a = 1 ; a note = 2\nb", {257, '=', 258, 261, 257}},
      {"a\r\n\tb", {257, 261, 257}},
      {"x.y(1)\\ z", {273, '.', 257, '(', 258, ')', '\\', 257}},
      {"\xC0tt\xE9 \xD7", {257, 0xD7}},  // Latin-1 letters make words; 0xD7 is no letter
      {"a} b", {257, '}'}},              // the section ends just after its closing brace
  };
  // The harness is shared by all cases, so state left behind by one text would show up in the
  // next.
  CCompileHarness harness;
  for (const auto& c : cases) EXPECT_EQ(tokensOf(harness, c.text), c.tokens) << c.text;
}

// Hex values from 0x8000 to 0xFFFF are read as signed 16-bit numbers: 0xFFFF is 65535 - 65536 =
// -1, while 0x10000 stays 65536. 0xFFFFFFFF becomes -1 as a 32-bit value. A leading zero does not
// mean octal, so 010 is 10.
TEST(Scanner, ReadsIntegerAndFloatLiterals) {
  const struct {
    const char* text;
    int32_t token;
    int32_t integer;
    double real;
  } cases[] = {
      {"0xFFFF", 258, -1, 0},     {"0x8000", 258, -32768, 0}, {"0x7FFF", 258, 32767, 0},
      {"0x10000", 258, 65536, 0}, {"010", 258, 10, 0},        {"2147483647", 258, 2147483647, 0},
      {"0xFFFFFFFF", 258, -1, 0}, {".5", 259, 0, 0.5},        {"5.", 259, 0, 5.0},
      {"1e5", 259, 0, 1e5},       {"1.5E-3", 259, 0, 1.5e-3}, {"2.5e+2", 259, 0, 250.0},
      {"0x1F.5", 259, 0, 0.0},  // the decimal conversion stops at the x
  };
  for (const auto& c : cases) {
    CCompileHarness harness;
    const auto tokens = harness.Scan(c.text);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].token, c.token) << c.text;
    // Only the field that belongs to the token class is compared; the zero in the other column is
    // a filler.
    if (c.token == kTokInteger)
      EXPECT_EQ(tokens[0].integer, c.integer) << c.text;
    else
      EXPECT_DOUBLE_EQ(tokens[0].real, c.real) << c.text;
    EXPECT_TRUE(harness.Diagnostics().empty()) << c.text;
  }
}

// Decimal literals may go up to 2147483647 but hex ones up to 0xFFFFFFFF, so the first and last
// texts are each one past their limit. An integer token is still delivered, so scanning can go on.
TEST(Scanner, ReportsIntegerLiteralsThatWouldWrapAsOutOfRange) {
  for (const char* text : {"2147483648", "99999999999999999999", "0x100000000"}) {
    CCompileHarness harness;
    const auto tokens = harness.Scan(std::string("\n") + text);
    ASSERT_EQ(tokens.size(), 2u) << text;
    EXPECT_EQ(tokens[1].token, kTokInteger);
    EXPECT_EQ(harness.DiagnosticsText(), "error 2 10019\n") << text;
    EXPECT_TRUE(harness.ErrorFlag());
  }
}

TEST(Scanner, ReadsStringsWithDoubledQuotesAndReportsTheirFaults) {
  const std::string long250(250, 'a');
  const struct {
    std::string text;
    std::string value;
    std::string diagnostics;
    std::vector<int32_t> after;  // tokens after the string
  } cases[] = {
      {"\"say \"\"hi\"\"\"", "say \"hi\"", "", {}},
      {"'it''s'", "it's", "", {}},
      {"'a\"b'y", "a\"b", "", {257}},
      {"\"a;b}c\"", "a;b}c", "", {}},  // no comment and no section end inside a string
      {"\"" + long250 + "\"", long250, "error 1 \"String literal is too long: '" + long250 + "'\"\n", {}},
      {"\"" + std::string(249, 'b') + "\"", std::string(249, 'b'), "", {}},
      {"\"abc\ny", "abc", "error 2 \"Newline in string\"\n", {257}},
      {"\"abc", "abc", "error 1 \"The task file ends inside a string 'abc'\"\n", {}},
  };
  for (const auto& c : cases) {
    CCompileHarness harness;
    const auto tokens = harness.Scan(c.text);
    ASSERT_GE(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].token, kTokString) << c.text;
    EXPECT_EQ(tokens[0].text, c.value) << c.text;
    std::vector<int32_t> after;
    for (size_t i = 1; i < tokens.size(); ++i) after.push_back(tokens[i].token);
    EXPECT_EQ(after, c.after) << c.text;
    EXPECT_EQ(harness.DiagnosticsText(), c.diagnostics) << c.text;
  }
}

// The parenthesis must follow at once: with X declared, "X(1)" starts with an identifier, but "X
// (1)" gives the X token 273. The case of the letter does not matter.
TEST(Scanner, TakesXBeforeAParenthesisAsAnIdentifierOnlyWhenTheTaskTablesHoldX) {
  const struct {
    bool declared;
    const char* text;
    std::vector<int32_t> tokens;
  } cases[] = {
      {true, "X(1)", {257, '(', 258, ')'}},  {true, "x(1)", {257, '(', 258, ')'}},
      {true, "X (1)", {273, '(', 258, ')'}}, {true, "X a", {273, 257}},
      {false, "X(1)", {273, '(', 258, ')'}},
  };
  for (const auto& c : cases) {
    CCompileHarness harness;
    if (c.declared) harness.Declare({"X", 1, kTypeI});
    EXPECT_EQ(tokensOf(harness, c.text), c.tokens) << c.text << (c.declared ? " with X" : "");
  }
  CCompileHarness other;
  other.Declare({"X", 1, kTypeR});  // another type: no X atom
  EXPECT_EQ(tokensOf(other, "X(1)")[0], kTokX);
}

TEST(Scanner, CountsALineEndWhenTheTokenAfterItIsAsked) {
  CCompileHarness harness;
  const auto tokens = harness.Scan("a ; note\n\nb 'x\ny' c");
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const auto& t : tokens) got.emplace_back(t.token, t.line);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {257, 1}, {261, 1}, {261, 2}, {257, 3}, {260, 4},  // a line feed inside a string counts at once
      {257, 4}, {260, 4}};
  EXPECT_EQ(got, expected);
}

// The longest token is 511 characters, for words and numbers alike. On overflow the stream must
// end with kTokAbandon, so the " a" appended to the text is not reached.
TEST(Scanner, ATokenOf512CharactersFailsTheTaskAndTheProcessGoesOn) {
  const struct {
    std::string text;
    bool overflow;
  } cases[] = {
      {std::string(511, 'w'), false}, {std::string(512, 'w'), true},        {std::string(511, '0'), false},
      {std::string(600, '7'), true},  {"1." + std::string(600, '0'), true},
  };
  for (const auto& c : cases) {
    CCompileHarness harness;
    const auto tokens = harness.Scan(c.text + " a");
    ASSERT_FALSE(tokens.empty());
    if (c.overflow) {
      EXPECT_EQ(tokens.back().token, kTokAbandon) << c.text.size();
      EXPECT_EQ(harness.DiagnosticsText(), "error 1 \"Token buffer overflow\"\n");
      EXPECT_TRUE(harness.ErrorFlag());
    } else {
      EXPECT_EQ(tokens.size(), 2u) << c.text.size();
      // A word must keep all 511 characters in its text. The integer has no text here, so 511 is
      // added in its place and both kinds meet the same check.
      EXPECT_EQ(tokens[0].text.size() + (tokens[0].token == kTokInteger ? 511 : 0), 511u);
      EXPECT_FALSE(harness.ErrorFlag());
    }
  }
}

/// The base scanner over a text, keeping what it reports.
class TextScanner : public yy_scan {
 public:
  explicit TextScanner(std::string text, int32_t size = 512) : yy_scan(size) { SetText(std::move(text)); }
  void Error(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

// With a buffer of 8, the pushed line feed and then the pushed a turn the input "b" into "a", line
// end, "b", because the last character pushed is read first.
TEST(Scanner, APushBackIntoAFullBufferAbandonsTheSectionAndThePushedCharactersComeFirst) {
  CreateUserAtomTable();
  CreateReservedWordsTable();
  TextScanner scanner("b", 8);
  EXPECT_EQ(scanner.Unput('\n'), '\n');
  EXPECT_EQ(scanner.Line(), 0);  // a pushed-back line feed takes one off the line number
  scanner.Unput('a');
  EXPECT_EQ(scanner.NextToken(), kTokIdent);
  EXPECT_EQ(scanner.TokenText(), "a");
  EXPECT_EQ(scanner.NextToken(), kTokEol);
  EXPECT_EQ(scanner.NextToken(), kTokIdent);
  // Asking for the token after the line feed has added back the line that Unput took off.
  EXPECT_EQ(scanner.Line(), 1);
  for (int i = 0; i < 7; ++i) scanner.Unput('c');  // the buffer holds the token "b" and these
  EXPECT_TRUE(scanner.errors.empty());
  // The token and the seven pushed characters fill all 8 places, so this one is the first without
  // room.
  scanner.Unput('c');
  EXPECT_EQ(scanner.errors, std::vector<std::string>{"Push-back buffer overflow"});
  EXPECT_EQ(scanner.NextToken(), kTokAbandon);
  // The abandoned state lasts: asking again gives the same token and none of the pushed
  // characters.
  EXPECT_EQ(scanner.NextToken(), kTokAbandon);
  DestroyThreadAtomTables();
}

TEST(Scanner, ReadsTheCodeOfAScrambleBlockAsInputAndResumesAfterItsLineEnd) {
  CCompileHarness harness;
  const auto tokens = harness.Scan("a\nScrambleStart\nb = 1\nScrambleEnd rest of line\nc");
  std::vector<int32_t> got;
  for (const auto& t : tokens) got.push_back(t.token);
  // Four line feeds give only three line-end tokens, because the rest of the ScrambleEnd line is
  // dropped together with its line feed.
  EXPECT_EQ(got, (std::vector<int32_t>{257, 261, 261, 257, '=', 258, 261, 257}));
  CCompileHarness damaged;
  // Without a ScrambleEnd the block is not closed, and the section is abandoned.
  const auto cut = damaged.Scan("a\nScrambleStart\nb = 1");
  EXPECT_EQ(cut.back().token, kTokAbandon);
  EXPECT_TRUE(damaged.ErrorFlag());
}

TEST(Scanner, PassesCharactersThroughTheSourceTableOutsideStringsAndComments) {
  CCompileHarness harness;
  harness.SetTranslation([](int c) { return c == '#' ? 0x84 : c; });  // the table's less-or-equal sign
  // Each "#" meets a different rule: the first is translated and scanned as an operator, the one
  // in the string stays as written, and the one in the comment yields nothing. With the line end
  // that makes five tokens.
  const auto tokens = harness.Scan("a#b '#' ; #\n");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1].token, kTokLE);
  EXPECT_EQ(tokens[3].text, "#");
  EXPECT_EQ(tokens[4].token, kTokEol);
}

}  // namespace
