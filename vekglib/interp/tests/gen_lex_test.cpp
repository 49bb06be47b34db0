// The readers' lexer: tokens, line ends, limits, position reports and syntax errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "interp/lexer/gen_lex.h"
#include "interp/tests/intp_test_sink.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/vekfile.h"

using namespace vek;

namespace {

// A token as the tests compare it. The defaulted == looks at kind and text together, so one
// EXPECT_EQ on two vectors checks the kinds, the texts and the order.
struct Token {
  int kind;
  std::string text;
  bool operator==(const Token&) const = default;
};

// Lets gtest print readable tokens when two lists differ; it is found through the namespace of
// Token.
std::ostream& operator<<(std::ostream& out, const Token& t) { return out << "(" << t.kind << ", '" << t.text << "')"; }

// A reader of the kind the controller-language readers are: "=" and "}" are symbols, both quote
// characters start strings, ";" starts a comment.
template <class Source>
class TestLexer : public CGenSyntax<char> {
 public:
  explicit TestLexer(Source source, uint32_t flags = 0, IIntpError* sink = nullptr, uint32_t* status = nullptr,
                     const char* sourceName = nullptr)
      : CGenSyntax<char>(source, flags, sink, status, sourceName) {
    // The classes are set before the first GetLookahead, so the first token is already split by
    // them. A character left without a class here, such as "-" or ".", is part of a word.
    SetClass('"', kLexQuote);
    SetClass('\'', kLexQuote);
    SetClass(';', kLexComment);
    SetClass('=', kLexSymbol);
    SetClass('}', kLexSymbol);
  }
  // Reads up to and including the end token, which is why the expected lists finish with {kLexEnd,
  // ""}. The cap of 100 tokens turns a lexer that never reaches its end into a failed comparison
  // instead of a hanging test.
  std::vector<Token> All(size_t maxLength = kMaxToken) {
    std::vector<Token> tokens;
    do {
      GetLookahead(true, maxLength);
      tokens.push_back({Kind(), Lookahead()});
    } while (Kind() != kLexEnd && tokens.size() < 100);
    return tokens;
  }
};

// Builds the lexer in the caller's variable, without a copy or move of it. Just the pointer to the
// text is passed on, so a text that is not a literal has to be held in a named variable while the
// lexer is in use.
TestLexer<LexText<char>> onText(const char* text, uint32_t flags = 0, IIntpError* sink = nullptr,
                                uint32_t* status = nullptr, const char* sourceName = nullptr) {
  return TestLexer<LexText<char>>(LexText<char>{text}, flags, sink, status, sourceName);
}

// Writes the bytes under the test root and gives the path back. A file of the same name from an
// earlier test is overwritten, so each name should belong to one test.
std::string tempFile(const std::string& name, const std::string& bytes) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path = std::string(root ? root : "/tmp") + "/" + name;
  // Binary mode keeps CR, LF, 0x1A and NUL as given. The temporary stream closes at the end of
  // this statement, so the file is complete before a lexer opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Keeps the position texts in the order they arrive, beside what RecordingSink records.
struct PositionSink : RecordingSink {
  std::vector<std::string> positions;
  void ReportPosition(const char* text) override { positions.emplace_back(text); }
};

}  // namespace

TEST(GenLex, TokensOfEveryClass) {
  // The double quotes inside the single-quoted string stay in its text, because a string is closed
  // by the character that opened it. Blanks and the tab separate tokens and give none themselves,
  // and the ";" is not part of the comment's text.
  auto lexer = onText("Name = 'a \"b\" c' ; note\r\n}\t-5 1.5");
  const std::vector<Token> expected = {{kLexIdentifier, "Name"}, {kLexSymbol, "="},       {kLexIdentifier, "a \"b\" c"},
                                       {kLexComment, " note"},   {kLexNewline, "\r\n"},   {kLexSymbol, "}"},
                                       {kLexIdentifier, "-5"},   {kLexIdentifier, "1.5"}, {kLexEnd, ""}};
  EXPECT_EQ(lexer.All(), expected);
  EXPECT_EQ(lexer.Line(), 2u);
}

TEST(GenLex, AnUnclosedQuoteEndsBeforeTheLineFeedAndKeepsTheCarriageReturn) {
  // The string stops at the LF, not at the CR, so the CR falls to the string and the line end that
  // follows is a lone LF. "x" is then read as an ordinary word of the next line.
  auto lexer = onText("\"abc\r\nx");
  const std::vector<Token> expected = {
      {kLexIdentifier, "abc\r"}, {kLexNewline, "\n"}, {kLexIdentifier, "x"}, {kLexEnd, ""}};
  EXPECT_EQ(lexer.All(), expected);
}

TEST(GenLex, InputEndsAtEndOfFileCharacterAndAtNul) {
  // The literal is split in two because "c" and "d" are hex digits: written together they would be
  // taken into the \x escape.
  EXPECT_EQ(onText("ab\x1A"
                   "cd")
                .All(),
            (std::vector<Token>{{kLexIdentifier, "ab"}, {kLexEnd, ""}}));
  // In a file too, also when the character stands inside a block.
  const std::string path = tempFile("eof.txt", std::string("ab \x1A cd\r\n", 9));
  TestLexer<LexPath> fromFile(LexPath{path.c_str()});
  EXPECT_EQ(fromFile.All(), (std::vector<Token>{{kLexIdentifier, "ab"}, {kLexEnd, ""}}));
  // The length 9 is given because std::string would otherwise stop at the NUL and the file would
  // hold just "ab ". The nine bytes are two letters, a blank, the NUL, a blank, two letters, CR
  // and LF.
  const std::string nul = tempFile("nul.txt", std::string("ab \0 cd\r\n", 9));
  TestLexer<LexPath> withNul(LexPath{nul.c_str()});
  EXPECT_EQ(withNul.All(), (std::vector<Token>{{kLexIdentifier, "ab"}, {kLexEnd, ""}}));
}

TEST(GenLex, LineEndsArePairsOrSingleCharacters) {
  // CR LF is one line end; a lone LF (or CR) is one too and takes nothing of the next line.
  auto lexer = onText("a\r\nb\n\nc\rd");
  const std::vector<Token> expected = {{kLexIdentifier, "a"}, {kLexNewline, "\r\n"}, {kLexIdentifier, "b"},
                                       {kLexNewline, "\n"},   {kLexNewline, "\n"},   {kLexIdentifier, "c"},
                                       {kLexNewline, "\r"},   {kLexIdentifier, "d"}, {kLexEnd, ""}};
  EXPECT_EQ(lexer.All(), expected);
  EXPECT_EQ(lexer.Line(), 5u);
}

TEST(GenLex, ACommentRunsToTheEndOfItsLine) {
  // A comment leaves the whole CR LF to the newline token, unlike an unclosed string, which keeps
  // the CR.
  EXPECT_EQ(onText("; one\r\nx").All(),
            (std::vector<Token>{{kLexComment, " one"}, {kLexNewline, "\r\n"}, {kLexIdentifier, "x"}, {kLexEnd, ""}}));
  EXPECT_EQ(onText("; one\nx").All(),
            (std::vector<Token>{{kLexComment, " one"}, {kLexNewline, "\n"}, {kLexIdentifier, "x"}, {kLexEnd, ""}}));
}

TEST(GenLex, MaxLengthOneTakesSingleCharacters) {
  auto lexer = onText("LTemp");
  // A length given by the caller splits the word and loses nothing: the next call goes on with
  // "Temp". The built-in limit of 8191 characters behaves differently and drops what is over.
  lexer.GetLookahead(true, 1);
  EXPECT_EQ(lexer.Lookahead(), "L");
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), "Temp");
}

TEST(GenLex, OverlongTokensAreCutAt8191AndReported) {
  // No sink is given to the lexer in this test, so its reports come up as message boxes, which are
  // scripted here to be answered with Ignore.
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  const std::string word(9000, 'w');
  // One overlong token of each sort, 9000 characters each, so 809 characters are over the limit
  // every time. The string is named because the lexer gets a pointer into it.
  const std::string text = word + " '" + word + "' ;" + word;
  auto lexer = onText(text.c_str());
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), std::string(8191, 'w'));
  EXPECT_TRUE(boxes.sawText("the text, line 1: a word reaches the limit of 8191 characters and is cut there"));
  // The rest of the word is dropped: the next token is the string.
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), std::string(8191, 'w'));
  EXPECT_TRUE(boxes.sawText("the text, line 1: a quoted text reaches the limit of 8191 characters and is cut there"));
  // The next token is the comment, so the 809 characters left of the string and its closing quote
  // were consumed with it. Had they stayed, a word of "w" would come first.
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Kind(), kLexComment);
  EXPECT_EQ(lexer.Lookahead(), std::string(8191, 'w'));
  EXPECT_TRUE(boxes.sawText("the text, line 1: a comment reaches the limit of 8191 characters and is cut there"));
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Kind(), kLexEnd);
}

TEST(GenLex, TokensAcrossBlockBoundariesOfAFile) {
  // Words of growing length, together about 20000 bytes, so that tokens and line ends fall at
  // varying offsets in the file. Any character lost or doubled where one block follows another
  // shows up as a wrong word.
  std::string bytes;
  std::vector<std::string> words;
  for (int i = 0; bytes.size() < 20000; ++i) {
    words.push_back("word" + std::to_string(i));
    // A line ends after the words 0, 7, 14 and so on, the others are followed by a blank.
    bytes += words.back() + (i % 7 ? " " : "\r\n");
  }
  const std::string path = tempFile("blocks.txt", bytes);
  // The text holds no tabs, so expanding them must not change a single token or line number.
  for (uint32_t flags : {0u, uint32_t(kReadExpandTabs)}) {
    TestLexer<LexPath> lexer(LexPath{path.c_str()}, flags);
    std::vector<std::string> read;
    do {
      lexer.GetLookahead();
      if (lexer.Kind() == kLexIdentifier) read.push_back(lexer.Lookahead());
    } while (lexer.Kind() != kLexEnd);
    EXPECT_EQ(read, words);
    EXPECT_EQ(lexer.Line(), 1 + (words.size() + 6) / 7);
  }
}

TEST(GenLex, PositionReportsAtTheStartAndAtEveryCountedLine) {
  PositionSink sink;
  auto lexer = onText("first line\r\nsecond\r\n", 0, &sink);
  lexer.All();
  EXPECT_EQ(sink.positions, (std::vector<std::string>{"1:first line", "2:second", "3:"}));
}

TEST(GenLex, SectionTextUpToTheClosingBracket) {
  auto lexer = onText("  \"Main Pump\"  ] rest");
  // Blanks around the string and its quotes are dropped, while the blank inside stays. The bracket
  // ends the text but is not consumed, so the caller can still check for it with PeekChar.
  lexer.GetLookaheadUntil();
  EXPECT_EQ(lexer.Lookahead(), "Main Pump");
  EXPECT_EQ(lexer.PeekChar(), ']');
  auto open = onText("Open\r\nnext ]");
  open.GetLookaheadUntil();
  // Without quotes the text runs on over the line end, which becomes part of the token and is
  // still counted. The blank before the bracket is dropped.
  EXPECT_EQ(open.Lookahead(), "Open\r\nnext");
  EXPECT_EQ(open.Line(), 2u);
}

TEST(GenLex, TokensBetweenColumns) {
  auto lexer = onText("ab cd ef\r\n");
  // Columns count from 0: "ab" is at 0 and 1, "cd" at 3 and 4, "ef" at 6 and 7.
  lexer.GetLookaheadWithin(2, 5);  // characters 0..2 are never part of the token
  EXPECT_EQ(lexer.Lookahead(), "cd");
  // The upper column is outside the range as well: of "ef" just the "e" in column 6 lies between 5
  // and 7, and the "f" in column 7 is cut off.
  lexer.GetLookaheadWithin(5, 7);
  EXPECT_EQ(lexer.Lookahead(), "e");
  // The "f" left over from the cut token is passed over, as it stands before column 8. The line
  // end is found there and sets the column back to 0 for the next line.
  lexer.GetLookaheadWithin(8, 9);
  EXPECT_EQ(lexer.Kind(), kLexNewline);
  EXPECT_EQ(lexer.Column(), 0);
  lexer.GetLookaheadWithin(0, 5);
  EXPECT_EQ(lexer.Kind(), kLexEnd);
}

TEST(GenLex, SyntaxErrorTextNamesWordLineAndSource) {
  RecordingSink sink;
  uint32_t status = 0;
  auto lexer = onText("a\r\n\r\nFoo", 0, &sink, &status, "the list 'Load.Mdl'");
  lexer.All();
  EXPECT_EQ(lexer.ErrorText("'}'"), "Cannot understand the word '' on line 3 in the list 'Load.Mdl'.\r\nExpected '}'");
  // ErrorText just builds the message. The lexer and its status change with SyntaxError, which
  // also sends the message to the sink.
  EXPECT_TRUE(lexer.IsOk());
  lexer.SyntaxError("'}'");
  EXPECT_FALSE(lexer.IsOk());
  EXPECT_EQ(status, kStatusFailed);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].second, 0u);

  const std::string path = tempFile("Load.Mdl", "Foo\r\n");
  // No source name is passed here, so the message names the file by its path instead.
  TestLexer<LexPath> fromFile(LexPath{path.c_str()}, 0, &sink);
  fromFile.GetLookahead();
  EXPECT_EQ(fromFile.ErrorText("'}'"), "Cannot understand the word 'Foo' on line 1 in the file '" +
                                           fromFile.File()->GetFilePath() + "'.\r\nExpected '}'");
  // The expectation above takes the path from the lexer itself, so a wrong path would match on
  // both sides. This one checks the end of the path independently.
  EXPECT_NE(fromFile.ErrorText("x").find("Load.Mdl'"), std::string::npos);
}

TEST(GenLex, TheWordOfAnErrorIsConvertedFromOemWhenTheTextIsTakenAsStored) {
  RecordingSink sink;
  auto lexer = onText("\x8E", kReadAsStored, &sink);  // "\xC4" (A with diaeresis) in code page 850
  lexer.GetLookahead();
  // No source name was given for this text, so the sentence stops after the line number.
  EXPECT_EQ(lexer.ErrorText("x"), "Cannot understand the word '\xC4' on line 1.\r\nExpected x");
}

TEST(GenLex, ErrorsStopUnlessTheReaderMayContinue) {
  struct Case {
    uint32_t flags;
    int sinkAnswer;
    bool continues;
  };
  // The three cases are neither permission, the sink's answer alone and the flag alone; either
  // permission is enough to go on.
  for (const Case& c : {Case{0, 0, false}, Case{0, kAnswerContinue, true}, Case{kReadContinueAfterError, 0, true}}) {
    struct AnsweringSink : RecordingSink {
      int answer = 0;
      int Report(const char* text, uint32_t attributes) override {
        // Still records the report, then gives back the answer of the case.
        RecordingSink::Report(text, attributes);
        return answer;
      }
    } sink;
    sink.answer = c.sinkAnswer;
    uint32_t status = 0;
    auto lexer = onText("bad word here\r\nnext", c.flags, &sink, &status);
    lexer.GetLookahead();
    // The current word is now "word", in the middle of the line, so something is left on it for
    // the lexer to skip.
    lexer.GetLookahead();
    lexer.SyntaxError("'='");
    EXPECT_EQ(lexer.ContinueAfterError(), c.continues) << c.flags;
    if (!c.continues) continue;
    EXPECT_TRUE(lexer.IsOk());
    EXPECT_EQ(lexer.Line(), 2u);
    lexer.GetLookahead();
    EXPECT_EQ(lexer.Lookahead(), "next");
    EXPECT_EQ(status, kStatusFailed);  // still set after going on
  }
}

TEST(GenLex, ContinuingAtALineEndCountsThatLineOnce) {
  RecordingSink sink;
  auto lexer = onText("a\r\nb", kReadContinueAfterError, &sink);
  lexer.GetLookahead();
  lexer.GetLookahead();  // the line end, counted
  lexer.SyntaxError("'='");
  // The current token is already the line end, so there is no rest of a line to skip. Skipping to
  // the next line end from here would lose "b".
  ASSERT_TRUE(lexer.ContinueAfterError());
  EXPECT_EQ(lexer.Line(), 2u);
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), "b");
}

TEST(GenLex, QuietErrorsShowNothingYetFail) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  uint32_t status = 0;
  // With no sink an error would come up as a message box, so the empty list of boxes below shows
  // the effect of the quiet flag.
  auto lexer = onText("x", kReadQuiet, nullptr, &status);
  lexer.GetLookahead();
  lexer.SyntaxError("'='");
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(status & kStatusFailed, kStatusFailed);
}

TEST(GenLex, AskingTheUserToContinue) {
  testkit::ScriptedMessageBox boxes(kIdNo);
  // The first box is answered with Yes, later ones with the default No given above.
  boxes.answer({kIdYes});
  auto lexer = onText("x\r\ny\r\n", kReadAskToContinue);
  lexer.GetLookahead();
  lexer.SyntaxError("'='");
  // The box has been shown before ContinueAfterError is called: SyntaxError asks, and
  // ContinueAfterError tells what was answered.
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_NE(boxes.shown()[0].text.find("Do you wish to continue?"), std::string::npos);
  // The low four bits of a message box type hold its set of buttons.
  EXPECT_EQ(boxes.shown()[0].type & 0xF, uint32_t(kMbYesNo));
  EXPECT_TRUE(lexer.ContinueAfterError());
  lexer.GetLookahead();
  lexer.SyntaxError("'='");
  EXPECT_FALSE(lexer.ContinueAfterError());  // answered No
}

TEST(GenLex, NewlineExpectedAfterAComment) {
  RecordingSink sink;
  auto lexer = onText("; A comment\r\nnext");
  lexer.GetLookahead();
  std::string comment;
  // Needs the comment as the current token. It hands out the comment without its leading blank,
  // takes the line end and moves on to the token after it, so the caller must not read another
  // one.
  lexer.ExpectNewlineAfterComment(&comment);
  EXPECT_EQ(comment, "A comment");
  EXPECT_EQ(lexer.Lookahead(), "next");
  EXPECT_TRUE(lexer.IsOk());
}

TEST(GenLex, AFileThatDoesNotOpen) {
  testkit::ScriptedMessageBox boxes(kIdCancel);
  uint32_t status = 0;
  // Creating the neighbour first makes sure the folder exists, so what is missing is the file
  // alone.
  const std::string path = tempFile("present.txt", "") + ".missing";
  TestLexer<LexPath> lexer(LexPath{path.c_str()}, files::kFileNoMissingMessage, nullptr, &status);
  EXPECT_FALSE(lexer.OpenOk());
  // The mask leaves the other bits of the status open; the two named ones must both be set.
  EXPECT_EQ(status & (kStatusFailed | kStatusOpenFailed), kStatusFailed | kStatusOpenFailed);
  // A lexer whose file did not open can still be asked for tokens and gives the end at once, so a
  // reader's loop finishes without a special case.
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Kind(), kLexEnd);
}

TEST(GenLex, TheUtf16FormReadsWideTextAndSaysSo) {
  uint32_t status = 0;
  struct WideLexer : CGenSyntax<char16_t> {
    WideLexer(const char16_t* text, uint32_t* status)
        : CGenSyntax<char16_t>(LexText<char16_t>{text}, 0, nullptr, status, nullptr) {
      SetClass(u'=', kLexSymbol);
      SetClass(u'\u00A7', kLexSymbol);  // a character above 0xFF gets its class like any other
      SetClass(u'\u2192', kLexSymbol);
    }
  } lexer(u"\u0416x=\u2192y", &status);
  // The bit is set by the constructor already, before a token has been read.
  EXPECT_EQ(status, kStatusUtf16);
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), u"\u0416x");
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), u"=");
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Kind(), kLexSymbol);
  lexer.GetLookahead();
  EXPECT_EQ(lexer.Lookahead(), u"y");
  // The message is a narrow string even when the lexer reads UTF-16.
  EXPECT_EQ(lexer.ErrorText("x"), "Cannot understand the word 'y' on line 1.\r\nExpected x");
}
