// Profile files: reading sections, parameters, values and comments, writing them back exactly,
// syntax errors, section lists, the report of unread entries, and UTF-16 files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "interp/lexer/gen_lex.h"
#include "interp/profiles/profile_intp.h"
#include "interp/tests/intp_test_sink.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/vekfile.h"

using namespace vek;

namespace {

using Profile = std::unique_ptr<CProfileIntpHandle>;

// Wraps the profile in its owner whether or not the reading succeeded, so a test can look at what
// was read before an error. The text goes in through c_str() and therefore ends at its first NUL.
Profile read(const std::string& text, bool* ok = nullptr, uint32_t flags = 0, IIntpError* sink = nullptr,
             uint32_t* status = nullptr, const CIntpSectionList* sections = nullptr) {
  CProfileIntpHandle* profile = nullptr;
  const bool result = intp::readProfileString(text.c_str(), &profile, sections, flags, status, nullptr, sink);
  if (ok) *ok = result;
  return Profile(profile);
}

std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return r ? r : "/tmp";
}

std::string writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = root() + "/" + name;
  // Binary mode keeps "\r\n" and single bytes as given. The stream is a temporary, closed at the
  // end of this statement, so the file is complete before its path is handed on to a reader.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string fileBytes(const std::string& path) { return vek::testkit::readFile(path); }

std::u16string utf16Of(const std::string& bytes) {
  std::u16string text;
  // Starts behind the two bytes of the byte order mark and joins each pair low byte first: 16 04
  // becomes U+0416. An odd last byte is left out, since i + 1 must still lie inside the string.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return text;
}

// Counterpart of utf16Of: the byte order mark FF FE, then each code unit with its low byte first,
// so U+0416 becomes the bytes 16 04.
std::string utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

// Flat copy of the three attributes of a parameter object, in their order 0, 1 and 2. The
// defaulted comparison lets whole sections be compared as vectors.
struct Parameter {
  std::string name, value, comment;
  bool operator==(const Parameter&) const = default;
};

// Lets gtest print a parameter readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Parameter& p) {
  return out << "{" << p.name << " | " << p.value << " | " << p.comment << "}";
}

// A null section gives an empty list, so a test that expects parameters fails in its comparison
// and does not crash.
std::vector<Parameter> parameters(CIntpHandle2D* section) {
  std::vector<Parameter> out;
  if (!section) return out;
  // GetNext goes on from a position kept in the section, so without the reset a second pass over
  // the same section could miss entries.
  section->Reset(0);
  while (IIntpObjectHandle* o = section->GetNext())
    out.push_back({o->PeekAttribute(0), o->PeekAttribute(1), o->PeekAttribute(2)});
  return out;
}

// A parameter without a comment reads back with this marker in attribute 2, while an empty value
// is "". The expected tables rely on that difference.
const std::string U = "\x85";  // the undefined marker of a single-byte system

// Gives the section type, through which the tests reach GetComment. The cast yields null for an
// index without a section or for another type of handle.
CSectionIntpHandle* sectionAt(CProfileIntpHandle& profile, uint16_t index) {
  return dynamic_cast<CSectionIntpHandle*>(profile.GetByNum(index));
}

// A value as it reads back after being written: the multi-line form ends with a line break.
std::string readBack(const std::string& value) {
  // Only the pair "\r\n" counts as a line break here. A value such as "a\rb" or "a\nb" comes back
  // as it is.
  if (value.find("\r\n") == std::string::npos) return value;
  if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0) return value;
  // "line1\r\nline2" becomes "line1\r\nline2\r\n", while "end\r\n" has left through the line above
  // without a second break.
  return value + "\r\n";
}

}  // namespace

TEST(ProfileFormat, SectionHeaderWithComment) {
  Profile profile = read("[Main] ; main settings\r\n");
  ASSERT_EQ(profile->GetCount(), 1u);
  CSectionIntpHandle* main = sectionAt(*profile, 0);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetName(), u"Main");
  // The comment comes back without its semicolon, the blank after it and the line break.
  EXPECT_EQ(main->GetComment(), "main settings");
  EXPECT_EQ(main->GetDescription(), u"the section 'Main'");
  EXPECT_EQ(profile->GetDescription(), u"the profile 'string'");
}

TEST(ProfileFormat, ParameterLines) {
  struct Case {
    const char* line;
    Parameter expected;
  };
  // An unquoted value ends at ";" and loses the blanks around it; quotes keep them. \xB6 takes the
  // next character literally, and so does a pair of backticks, while a single backtick is an
  // ordinary character. In the bracket form the rest of the opening line is dropped, inner
  // brackets may nest, and a closing quote is removed only if no line break stands between it and
  // the "]".
  const Case cases[] = {
      {"Port = COM1", {"Port", "COM1", U}},
      {"Port = \"COM1\"", {"Port", "COM1", U}},
      {"Port =", {"Port", "", U}},
      {"Port = \"\"", {"Port", "", U}},
      {"Port=COM1;first", {"Port", "COM1", "first"}},
      {"Port = \"COM1\" ; first  ", {"Port", "COM1", "first  "}},
      {"\"Two words\" = x y", {"Two words", "x y", U}},
      {"Port = \"a\xB6;b\"", {"Port", "a;b", U}},
      {"Port = \"\xB6\"q\xB6\"\"", {"Port", "\"q\"", U}},
      {"Port = \"``;x\"", {"Port", ";x", U}},
      {"Port = `x", {"Port", "`x", U}},
      {"Port = \"  padded  \"", {"Port", "  padded  ", U}},
      {"Port = a\"b", {"Port", "a\"b", U}},
      {"Port = [\r\n  \"line1\r\nline2\"\t\r\n]", {"Port", "line1\r\nline2\"\t\r\n", U}},
      {"Port = [ ignored\r\n  \"line1\r\nline2 \"\t]", {"Port", "line1\r\nline2 ", U}},
      {"Port = [\r\nin [nested] \xB6] out\r\n] ; after", {"Port", "in [nested] ] out\r\n", "after"}},
      {"Port = \xB6[x", {"Port", "", U}},  // an escaped "[" without quotes opens a multi-line value
  };
  for (const Case& c : cases) {
    bool ok = false;
    // The case with an escaped "[" opens a multi-line value, so its text needs a closing "]" line
    // of its own. The "x" stands on the opening line and is dropped, which leaves the value empty.
    const std::string text = std::string("[S]\r\n") + c.line +
                             (std::string(c.line).find("\xB6[") != std::string::npos ? "\r\n]\r\n" : "\r\n");
    Profile profile = read(text, &ok);
    EXPECT_TRUE(ok) << c.line;
    EXPECT_EQ(parameters(profile->GetByNum(0)), std::vector<Parameter>{c.expected}) << c.line;
  }
}

TEST(ProfileFormat, SyntaxErrorsOfParameterLines) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // An unescaped ";" is an error even between quotes. After an opening "[" a plain word is
  // skipped, as the table of valid lines shows, but a comment there is refused.
  const Case cases[] = {
      {"Port COM1", "Expected '='"},
      {"Port = \"a;b\"", "Expected Identifier or '['"},
      {"Port = =x", "Expected Identifier or '['"},
      {"Port = [ x ; y", "Expected New line"},
      {"Port = [\r\nnever closed", "Expected ']'"},
      {"Port = [\r\nx\r\n] y", "Expected New line or comment"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    // Starts at the opposite of the expected result, so the check below also proves that the
    // reader's result arrived.
    bool ok = true;
    uint32_t status = 0;
    // The valid line "A = 1" comes first, so the last check can show that it stays in the section
    // and that the broken line leaves no parameter behind.
    Profile profile = read(std::string("[S]\r\nA = 1\r\n") + c.line + "\r\n", &ok, 0, &sink, &status);
    EXPECT_FALSE(ok) << c.line;
    EXPECT_EQ(status, kStatusFailed) << c.line;
    ASSERT_FALSE(sink.reports.empty()) << c.line;
    // Looks at the first report only, because a stop inside a section can report the same word
    // again at the level of the profile.
    EXPECT_NE(sink.reports[0].first.find(c.expected), std::string::npos) << sink.reports[0].first;
    EXPECT_EQ(parameters(profile->GetByNum(0)), (std::vector<Parameter>{{"A", "1", U}})) << c.line;
  }
}

TEST(ProfileFormat, OutsideSectionsOnlyHeadersCommentsAndEmptyLines) {
  RecordingSink sink;
  bool ok = true;
  Profile profile = read("; a comment line\r\n\r\nPort = 1\r\n", &ok, 0, &sink);
  EXPECT_FALSE(ok);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first,
            "Cannot understand the word 'Port' on line 3.\r\nExpected section header ('['), comment or new line");
  // A line that begins with "=" ends the section and is such an error.
  RecordingSink second;
  read("[S]\r\na = 1\r\n= 2\r\n", &ok, 0, &second);
  // The section has ended cleanly before the "=", so only the profile level complains, once.
  ASSERT_EQ(second.reports.size(), 1u);
  EXPECT_NE(second.reports[0].first.find("Cannot understand the word '='"), std::string::npos);
}

TEST(ProfileFormat, HeaderErrors) {
  RecordingSink sink;
  bool ok = true;
  Profile profile = read("[Main] x\r\n", &ok, 0, &sink);
  EXPECT_FALSE(ok);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_NE(sink.reports[0].first.find("Expected New line or Comment"), std::string::npos);
  // Without "]" the name takes the following lines up to the next "]".
  Profile open = read("[Open\r\nA = 1\r\n[Next]\r\n", &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(open->GetCount(), 1u);
  // Brackets do not nest in a header as they do in a multi-line value: the second "[" is simply
  // part of the name, and the first "]" closes it.
  EXPECT_EQ(open->GetByNum(0)->GetName(), u"Open\r\nA = 1\r\n[Next");
  RecordingSink unclosed;
  read("[Never closed\r\n", &ok, 0, &unclosed);
  EXPECT_FALSE(ok);
  ASSERT_FALSE(unclosed.reports.empty());
  EXPECT_NE(unclosed.reports[0].first.find("Expected ']'"), std::string::npos);
}

TEST(ProfileFormat, DuplicatesAreKeptInFileOrder) {
  Profile profile = read("[Main]\r\nA = 1\r\nA = 2\r\n\r\n[MAIN]\r\nB = 3\r\n");
  ASSERT_EQ(profile->GetCount(), 2u);
  // The lookup ignores case and goes on behind the last match, so the same call twice gives "Main"
  // and then "MAIN". The order of the two calls matters.
  CIntpHandle2D* first = profile->GetByName("main");
  CIntpHandle2D* second = profile->GetByName("main");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetName(), u"Main");
  EXPECT_EQ(second->GetName(), u"MAIN");
  EXPECT_EQ(first->GetByName("a")->PeekAttribute(1), "1");
  // Parameters are searched the same way: after "a" has found the first entry, "A" finds the
  // second one.
  EXPECT_EQ(first->GetByName("A")->PeekAttribute(1), "2");
}

TEST(ProfileFormat, LineFeedLinesReadLikeCarriageReturnLineFeedLines) {
  const std::string crlf =
      "; settings\r\n[Main] ; c\r\nA = 1 ; one\r\n; skipped\r\nB = [\r\nx\r\n]\r\n\r\n[Two]\r\nC = 3\r\n";
  // Drops every carriage return, also the one inside the multi-line value, so both texts differ in
  // nothing but their line ends.
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf += c;
  bool ok = false;
  Profile a = read(crlf, &ok);
  ASSERT_TRUE(ok);
  Profile b = read(lf, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(b->GetCount(), 2u);
  // The line break inside the value stays as it was in the text, here "x\n" and not "x\r\n". The
  // comment line between A and B leaves no entry.
  EXPECT_EQ(parameters(b->GetByNum(0)), (std::vector<Parameter>{{"A", "1", "one"}, {"B", "x\n", U}}));
  EXPECT_EQ(parameters(b->GetByNum(1)), (std::vector<Parameter>{{"C", "3", U}}));
}

TEST(ProfileWriter, WrittenTextOfASection) {
  Profile profile = read("[Main] ; main settings\r\nPort = COM1\r\nList = a;b\r\n");
  ASSERT_EQ(profile->GetCount(), 1u);
  // (a;b ends at its ";": List reads as "a" with the comment "b".)
  EXPECT_EQ(profile->WriteToString(0), "[Main] ; main settings\r\nPort = \"COM1\"\r\nList = \"a\" ; b\r\n\r\n");
  CSectionIntpHandle section("S", nullptr, nullptr, 0);
  // Three attributes for name, value and comment. The comment is never set on this object, and the
  // writer then leaves out the ";" part altogether.
  auto* p = new CIntpObjectHandleA(3, nullptr);
  p->Set(0, "Value");
  p->Set(1, "a;b");
  // From here on the section owns the object, so the test does not delete it.
  section.InsertLast(p);
  auto* two = new CIntpObjectHandleA(3, nullptr);
  two->Set(0, "Lines");
  two->Set(1, "line1\r\nline2");
  two->Set(2, "two lines");
  section.InsertLast(two);
  // "a;b" fits on one line and needs only the escape. The value with a line break takes the
  // bracket form, where a break is added before "]"; that added break is part of the value when it
  // is read again.
  EXPECT_EQ(section.WriteToString(0),
            "[S]\r\nValue = \"a\xB6;b\"\r\nLines = [\r\nline1\r\nline2\r\n] ; two lines\r\n\r\n");
  std::u16string wide;
  ASSERT_TRUE(section.WriteToString(wide, 0));
  EXPECT_EQ(wide, u"[S]\r\nValue = \"a\u00B6;b\"\r\nLines = [\r\nline1\r\nline2\r\n] ; two lines\r\n\r\n");
}

TEST(ProfileWriter, EscapesOfValues) {
  struct Case {
    const char* value;
    const char* written;
  };
  // The characters ; " [ ] and \xB6 each get a \xB6 in front. A backtick depends on its place:
  // plain at the start of a value or behind an escaped ";", escaped behind the "a" of "a`b". A
  // pair is doubled, because the reader takes a pair as an escape.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a;b", "\"a\xB6;b\""},
      {"`", "\"`\""},
      {"``", "\"````\""},
      {"`x", "\"`x\""},
      {"a`b", "\"a\xB6`b\""},
      {"[x]", "\"\xB6[x\xB6]\""},
      {"say \"hi\"", "\"say \xB6\"hi\xB6\"\""},
      {"\xB6", "\"\xB6\xB6\""},
      {";`", "\"\xB6;`\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    CSectionIntpHandle section("S", nullptr, nullptr, 0);
    auto* p = new CIntpObjectHandleA(3, nullptr);
    p->Set(0, "V");
    p->Set(1, c.value);
    section.InsertLast(p);
    EXPECT_EQ(section.WriteToString(0), std::string("[S]\r\nV = ") + c.written + "\r\n\r\n") << c.value;
  }
}

TEST(ProfileWriter, WhatIsWrittenReadsBackTheSame) {
  const std::string values[] = {"a;b",
                                "`",
                                "``",
                                "`x",
                                "a`b",
                                "x\xB6y",
                                "[x",
                                "]",
                                "\"q\"",
                                "",
                                " lead",
                                "trail ",
                                "line1\r\nline2",
                                "a\rb",
                                "a\nb",
                                "  \r\nx",
                                "[nested]",
                                "\"",
                                "```",
                                "x``",
                                "\t\r\n\t",
                                "\r\n",
                                "end\r\n",
                                "a;b\r\n;c",
                                "\x85x"};
  const std::string names[] = {"Name",   "two words", "a=b", "semi;colon", "[open",
                               "close]", "tab\tname", "",    "cr\rname"};
  const std::string comments[] = {"plain", "line\r\nbreak", "", "  spaced"};
  CProfileIntpHandle built("P", nullptr, 0);
  const std::string sectionNames[] = {"Main", " padded ", "\"quoted\"", "x"};
  // Runs on across the four sections and is not reset, so the 25 values meet other names and
  // comments in each. The value "a;b" is paired with names 0, 7, 5 and 3, at n = 0, 25, 50 and 75.
  size_t n = 0;
  for (const std::string& sectionName : sectionNames) {
    // With n at 0, 25, 50 and 75 the index n % 4 is 0, 1, 2 and 3, so each section gets a
    // different comment, among them the one with a line break and the empty one.
    auto* section = new CSectionIntpHandle(sectionName.c_str(), comments[n % 4].c_str(), nullptr, 0);
    for (const std::string& value : values) {
      auto* p = new CIntpObjectHandleA(3, nullptr);
      p->Set(0, names[n % 9].c_str());
      p->Set(1, value.c_str());
      // Each third parameter keeps its comment unset, so the undefined comment takes part in the
      // round trip as well.
      if (n % 3) p->Set(2, comments[n % 4].c_str());
      section->InsertLast(p);
      ++n;
    }
    built.InsertLast(section);
  }
  const std::string text = built.WriteToString(0);
  RecordingSink sink;
  bool ok = false;
  Profile again = read(text, &ok, 0, &sink);
  ASSERT_TRUE(ok) << (sink.reports.empty() ? "" : sink.reports[0].first);
  ASSERT_EQ(again->GetCount(), built.GetCount());
  for (uint16_t s = 0; s < built.GetCount(); ++s) {
    auto* want = sectionAt(built, s);
    auto* got = sectionAt(*again, s);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetName(), want->GetName());
    std::string wantComment = want->GetComment();
    // A comment has only its own line, so each \r and each \n in it is written as a blank:
    // "line\r\nbreak" comes back with two blanks. Names and values keep such characters.
    for (char& c : wantComment)
      if (c == '\r' || c == '\n') c = ' ';
    EXPECT_EQ(got->GetComment(), wantComment);
    std::vector<Parameter> expected = parameters(want);
    for (Parameter& p : expected) {
      p.value = readBack(p.value);
      for (char& c : p.comment)
        if (c == '\r' || c == '\n') c = ' ';
    }
    EXPECT_EQ(parameters(got), expected);
  }
  // And once read, the text is stable: written again it is byte-identical.
  EXPECT_EQ(again->WriteToString(0), text);
}

TEST(ProfileWriter, AProfileReadAndWrittenAgainIsByteIdentical) {
  // Already in the writer's own form, with quoted values, blanks around "=" and an empty line
  // after each section. Otherwise the bytes could not match, since a bare COM1 would come back in
  // quotes. The empty section and the second [Main] must survive too.
  const std::string source =
      "[Main] ; main settings\r\nPort = \"COM1\"\r\nBaud = \"9600\" ; speed\r\nList = \"a\xB6;b\"\r\n"
      "Text = [\r\nline1\r\nline2\r\n]\r\n\"Two words\" = \"\"\r\n\r\n[Empty]\r\n\r\n[Main] ; again\r\nPort = "
      "\"COM2\"\r\n\r\n";
  const std::string path = writeFile("settings.ini", source);
  CProfileIntpHandle* raw = nullptr;
  uint32_t status = 0;
  ASSERT_TRUE(intp::readProfileFile(path.c_str(), &raw, nullptr, 0, &status, nullptr, nullptr));
  Profile profile(raw);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(profile->WriteToString(0), source);
  const std::string out = root() + "/written.ini";
  ASSERT_TRUE(profile->WriteToFile(out.c_str(), 0, nullptr, nullptr, 0));
  EXPECT_EQ(fileBytes(out), source);
  // A copy writes the same text.
  std::unique_ptr<CIntpHandle3D> copy(profile->Copy());
  EXPECT_NE(dynamic_cast<CProfileIntpHandle*>(copy.get()), nullptr);
  EXPECT_EQ(copy->WriteToString(0), source);
}

TEST(ProfileWriter, AnUndefinedValueIsReportedAndWrittenAsTheMarker) {
  // Answers the message box with Ignore, so the writing goes on without a user and the shown text
  // can be checked afterwards.
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  CSectionIntpHandle section("S", nullptr, nullptr, 0);
  auto* p = new CIntpObjectHandleA(3, nullptr);
  // Only the name is set. An unset value is reported and written as the marker, whereas the
  // equally unset comment is left out of the line.
  p->Set(0, "Key");
  section.InsertLast(p);
  EXPECT_EQ(section.WriteToString(0), "[S]\r\nKey = \"\x85\"\r\n\r\n");
  EXPECT_TRUE(boxes.sawText(
      "Input error in CSectionIntpHandle::WriteToString. The parameter 'S::Key' has an undefined value!"));
}

TEST(ProfileWriter, OnADoubleByteSystemTheMarkerIsWrittenEscaped) {
  // Has to come before the writing, because the marker depends on the code page: in 932 the byte
  // \x85 is the first half of a two-byte character and cannot stand alone.
  AnsiCodePage japanese(932);
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  CSectionIntpHandle section("S", nullptr, nullptr, 0);
  auto* p = new CIntpObjectHandleA(3, nullptr);
  p->Set(0, "Key");
  section.InsertLast(p);
  const std::string text = section.WriteToString(0);
  // Four backticks are also what an ordinary value of two backticks is written as. Reading undoes
  // the doubling, and the result counts as undefined again.
  EXPECT_EQ(text, "[S]\r\nKey = \"````\"\r\n\r\n");
  Profile back = read(text);
  EXPECT_TRUE(intp::isUndefined(back->GetByNum(0)->GetByNum(0)->PeekAttribute(1).c_str()));
  // Files are read into wide objects there.
  const std::string path = writeFile("dbcs.ini", text);
  CProfileIntpHandle* raw = nullptr;
  ASSERT_TRUE(intp::readProfileFile(path.c_str(), &raw, nullptr, 0, nullptr, nullptr, nullptr));
  Profile fromFile(raw);
  // The same text read from memory was checked through narrow attributes; from a file the object
  // itself must be the wide kind, with its own test for the undefined marker.
  auto* wide = dynamic_cast<CIntpObjectHandleW*>(fromFile->GetByNum(0)->GetByNum(0));
  ASSERT_NE(wide, nullptr);
  EXPECT_TRUE(intp::isUndefinedW(wide->Attributes()[1]));
}

TEST(ProfileReader, ASyntaxErrorKeepsWhatWasReadBeforeIt) {
  const std::string path = writeFile("broken.ini", "[One]\r\na = 1\r\n[Two]\r\nb = 2\r\nc X\r\nd = 4\r\n");
  RecordingSink sink;
  uint32_t status = 0;
  CProfileIntpHandle* raw = nullptr;
  EXPECT_FALSE(intp::readProfileFile(path.c_str(), &raw, nullptr, 0, &status, nullptr, &sink));
  // Wrapped although the reading returned false: the partly filled profile still belongs to the
  // caller.
  Profile profile(raw);
  EXPECT_EQ(status, kStatusFailed);
  ASSERT_EQ(profile->GetCount(), 2u);
  EXPECT_EQ(parameters(profile->GetByNum(0)), (std::vector<Parameter>{{"a", "1", U}}));
  // The parameter before the bad line is kept, and "d = 4" behind it is never reached, because the
  // flag for going on is not set.
  EXPECT_EQ(parameters(profile->GetByNum(1)), (std::vector<Parameter>{{"b", "2", U}}));
  ASSERT_EQ(sink.reports.size(), 2u);
  // Takes the name from the profile and not from the path, so the expected text holds however the
  // profile spells its file name.
  const std::string file = intp::toNarrow(profile->GetName());
  EXPECT_EQ(sink.reports[0].first,
            "Cannot understand the word 'X' on line 5 in the file '" + file + "'.\r\nExpected '='");
  // The reading stopped inside a section: the word is reported once more.
  EXPECT_EQ(sink.reports[1].first, "Cannot understand the word 'X' on line 5 in the file '" + file +
                                       "'.\r\nExpected section header ('['), comment or new line");
}

TEST(ProfileReader, TheErrorMessageOfTheThirdLine) {
  RecordingSink sink;
  const std::string path = writeFile("F", "[Main]\r\nA = 1\r\nB X\r\n");
  CProfileIntpHandle* raw = nullptr;
  intp::readProfileFile(path.c_str(), &raw, nullptr, 0, nullptr, nullptr, &sink);
  Profile profile(raw);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports[0].first, "Cannot understand the word 'X' on line 3 in the file '" +
                                       intp::toNarrow(profile->GetName()) + "'.\r\nExpected '='");
  EXPECT_EQ(intp::toNarrow(profile->GetName()).back(), 'F');
}

TEST(ProfileReader, GoingOnAfterErrorsAtTheNextLine) {
  RecordingSink sink;
  uint32_t status = 0;
  bool ok = false;
  // With this flag an error costs just its own line: "c X" is lost and "d = 4" is read into the
  // same section. A caller learns of the errors from the status or the sink, not from the result.
  Profile profile = read("[One]\r\na = 1\r\nc X\r\nd = 4\r\nstray\r\n[Two]\r\ne = 5\r\n", &ok, kReadContinueAfterError,
                         &sink, &status);
  EXPECT_TRUE(ok);  // every error was passed to the sink and the reading went on
  EXPECT_EQ(status, kStatusFailed);
  // One report for each bad line. The repeated report at the profile level belongs to a reading
  // that stops inside a section.
  EXPECT_EQ(sink.reports.size(), 2u);
  ASSERT_EQ(profile->GetCount(), 2u);
  EXPECT_EQ(parameters(profile->GetByNum(0)), (std::vector<Parameter>{{"a", "1", U}, {"d", "4", U}}));
  EXPECT_EQ(parameters(profile->GetByNum(1)), (std::vector<Parameter>{{"e", "5", U}}));
  EXPECT_NE(sink.reports[1].first.find("Expected '='"), std::string::npos);
}

TEST(ProfileReader, ASectionListKeepsOnlyItsSectionsAndChecksTheRest) {
  CIntpSectionList list;
  list.Add("Main");
  bool ok = false;
  const std::string text = "[Other]\r\nx = 1\r\n[main]\r\na = 1\r\n[Third]\r\ny = 2\r\n[MAIN]\r\nb = 2\r\n";
  // The list entry "Main" matches without regard to case and more than once, so [main] and [MAIN]
  // are both kept, in the order of the text.
  Profile profile = read(text, &ok, 0, nullptr, nullptr, &list);
  EXPECT_TRUE(ok);
  ASSERT_EQ(profile->GetCount(), 2u);
  EXPECT_EQ(profile->GetByNum(0)->GetName(), u"main");
  EXPECT_EQ(profile->GetByNum(1)->GetName(), u"MAIN");
  RecordingSink sink;
  Profile broken = read("[Other]\r\nx y\r\n[Main]\r\na = 1\r\n", &ok, 0, &sink, nullptr, &list);
  EXPECT_FALSE(ok);  // the section not kept was read and checked all the same
  EXPECT_FALSE(sink.reports.empty());
  // The error in [Other] stopped the reading before the listed [Main] was reached, so the profile
  // is empty.
  EXPECT_EQ(broken->GetCount(), 0u);
}

TEST(ProfileReader, GetErrorReportsWhatNoCallerRead) {
  // The profile keeps using this sink after the reading, for its GetError calls. It is declared
  // first so that it outlives the profile.
  RecordingSink sink;
  Profile profile = read("[Main]\r\nPort = COM1\r\nBaud = 9600 ; speed\r\nBits =\r\n[Other]\r\nx = 1\r\n[Third]\r\n",
                         nullptr, 0, &sink);
  CIntpHandle2D* main = profile->GetByName("Main");
  ASSERT_NE(main, nullptr);
  IIntpObjectHandle* port = main->GetByName("Port");
  ASSERT_NE(port, nullptr);
  // Fetching the value is enough to mark Port as read. Finding the object by name does not touch
  // the other parameters, so Baud and Bits stay open.
  port->GetAttributeByNum(1);
  // Reports sections that no caller fetched. Main was fetched by name and is passed over, although
  // two of its parameters are unread; those are the matter of the section's own GetError.
  profile->GetError();
  const std::vector<std::pair<std::string, uint32_t>> sections = {
      {"Can not understand the section 'Other' in the profile 'string'.", 0},
      {"Can not understand the section 'Third' in the profile 'string'.", 0}};
  EXPECT_EQ(sink.reports, sections);
  sink.reports.clear();
  main->GetError();
  // Each line is put together again from its attributes without quotes, so the empty value of Bits
  // leaves "Bits = " with nothing behind it.
  const std::vector<std::pair<std::string, uint32_t>> params = {
      {"Can not understand 'Baud = 9600 ; speed' in the section 'Main' in the profile 'string'.", 0},
      {"Can not understand 'Bits = ' in the section 'Main' in the profile 'string'.", 0}};
  EXPECT_EQ(sink.reports, params);
  sink.reports.clear();
  main->GetError();
  EXPECT_TRUE(sink.reports.empty());  // reporting read them
  profile->GetError();
  EXPECT_EQ(sink.reports, sections);  // the sections' accessed flags are unchanged
}

TEST(ProfileReader, Utf16Files) {
  const std::u16string text = u"[Main \u0416]\r\nName = \"\u0416ar\"\r\n\r\n";
  const std::string path = writeFile("wide.ini", utf16File(text));
  uint32_t status = 0;
  CProfileIntpHandle* raw = nullptr;
  ASSERT_TRUE(intp::readProfileFile(path.c_str(), &raw, nullptr, 0, &status, nullptr, nullptr));
  Profile profile(raw);
  EXPECT_EQ(status & kStatusUtf16, kStatusUtf16);
  CIntpHandle2D* section = profile->GetByNum(0);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->GetName(), u"Main ?");  // section names pass through the ANSI code page
  IIntpObjectHandle* name = section->GetByNum(0);
  // A UTF-16 file gives wide objects, which is why the value can keep a letter that the section
  // name has lost.
  ASSERT_NE(dynamic_cast<CIntpObjectHandleW*>(name), nullptr);
  std::u16string value;
  name->GetByNum(1, value);
  EXPECT_EQ(value, u"\u0416ar");  // values do not

  const std::string out = root() + "/wide-out.ini";
  ASSERT_TRUE(profile->WriteToFile(out.c_str(), files::kFileUtf16, nullptr, nullptr, cp::kUtf16));
  const std::string bytes = fileBytes(out);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The "?" in the header was already fixed by the reading, so writing UTF-16 cannot bring the
  // letter back. The value still has it.
  EXPECT_EQ(utf16Of(bytes), u"[Main ?]\r\nName = \"\u0416ar\"\r\n\r\n");
  // Without the flag: an 8-bit file in the ANSI code page.
  const std::string narrow = root() + "/narrow-out.ini";
  ASSERT_TRUE(profile->WriteToFile(narrow.c_str(), 0, nullptr, nullptr, 0));
  // Here the value loses its letter too, but in the writing only: the object in memory is still
  // wide.
  EXPECT_EQ(fileBytes(narrow), "[Main ?]\r\nName = \"?ar\"\r\n\r\n");
}

TEST(ProfileReader, AWideTextMakesWideObjects) {
  CProfileIntpHandle* raw = nullptr;
  uint32_t status = 0;
  ASSERT_TRUE(intp::readProfileStringW(u"[S]\r\nK = \u20AC\r\n", &raw, nullptr, 0, &status, nullptr, nullptr));
  Profile profile(raw);
  // The flag stands alone: a wide text in memory sets it just as a UTF-16 file does, and nothing
  // else is reported.
  EXPECT_EQ(status, kStatusUtf16);
  auto* object = dynamic_cast<CIntpObjectHandleW*>(profile->GetByNum(0)->GetByNum(0));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Attributes()[1], u"\u20AC");
}

TEST(ProfileReader, AMissingFile) {
  testkit::ScriptedMessageBox boxes(kIdCancel);
  uint32_t status = 0;
  // An invalid address on purpose: the check for null below proves that the failed call overwrote
  // it. It must never be wrapped in a Profile or followed.
  CProfileIntpHandle* raw = reinterpret_cast<CProfileIntpHandle*>(1);
  const std::string path = root() + "/missing.ini";
  EXPECT_FALSE(
      intp::readProfileFile(path.c_str(), &raw, nullptr, files::kFileNoMissingMessage, &status, nullptr, nullptr));
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(status & (kStatusFailed | kStatusOpenFailed), kStatusFailed | kStatusOpenFailed);
}

TEST(ProfileReader, OverlongValuesAreCutAndReported) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  const std::string longValue(9000, 'v');
  // The same value bare, quoted and in brackets. In each form the reader has to skip the part cut
  // off and still find the end of the value, or "Next" would not be read.
  for (const std::string& written : {longValue, "\"" + longValue + "\"", "[\r\n" + longValue + "\r\n]"}) {
    bool ok = false;
    Profile profile = read("[S]\r\nK = " + written + "\r\nNext = 1\r\n", &ok);
    // Cutting a value is no syntax error, so the result stays true and the message box is the sign
    // of it.
    EXPECT_TRUE(ok);
    const std::vector<Parameter> got = parameters(profile->GetByNum(0));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value, std::string(8191, 'v'));
    EXPECT_EQ(got[1], (Parameter{"Next", "1", U}));
    EXPECT_TRUE(boxes.sawText(", line 2: a value reaches the limit of 8191 characters and is cut there"));
    // Forgets the message of this round, so the next form cannot pass on an old one.
    boxes.clear();
  }
}

TEST(ProfileReader, AnEscapeAtTheEndOfTheInputIsReported) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  bool ok = false;
  Profile profile = read("[S]\r\nK = abc\xB6", &ok);
  EXPECT_TRUE(ok);
  // The lone escape character is dropped and the text before it kept. The input also ends without
  // a line break, which is accepted for the last line.
  EXPECT_EQ(parameters(profile->GetByNum(0)), (std::vector<Parameter>{{"K", "abc", U}}));
  EXPECT_TRUE(boxes.sawText("Escape character without following character. Probably an errorous write-routine!"));
}

TEST(ProfileReader, ReadingAnOpenFileLeavesItToTheCaller) {
  const std::string path = writeFile("open.ini", "[S]\r\nK = 1\r\n");
  VEKFILE file = nullptr;
  uint32_t error = 0;
  ASSERT_TRUE(VEKfileOpen(path.c_str(), &file, 0, &error, nullptr));
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  EXPECT_EQ(VEKintpReadProfileFileEx(file, &profile, nullptr, 0, &status, nullptr, nullptr), VEK_TRUE);
  // Reading through an open file does not close it. The profile and the file are released
  // separately below, each by its own call.
  EXPECT_TRUE(file->IsOpen());
  EXPECT_EQ(VEKintpGetIntpObjectSize(profile), 1);
  VEKintpDeleteIntpHandle(&profile);
  VEKfileClose(&file);
}

TEST(ProfileReader, LinesLongerThanABlockReadAsInAText) {
  // Names, values, comments and multi-line values that run over the file layer's blocks of 4096
  // characters read as the same profile as from a text in memory, which is one block.
  const std::string word(4090, 'w');
  std::string spaced;
  // 900 times 6 characters make 5400: more than one block of 4096, so a block border must fall
  // inside, yet below the limit of 8191 at which values are cut.
  for (int i = 0; i < 900; ++i) spaced += "ab cd\t";
  const std::string text = "[S] ; " + std::string(5000, 'c') + "\r\n" + word + "name = " + spaced +
                           "  \r\n"
                           "K = \"" +
                           spaced + "\"  ; " + spaced + "\r\nM = [\r\n" + std::string(4094, 'x') +
                           "[in] \xB6] ab\tcd \r\n] ; end\r\n";
  Profile fromText = read(text);
  const std::string path = writeFile("long-lines.ini", text);
  CProfileIntpHandle* raw = nullptr;
  ASSERT_TRUE(intp::readProfileFile(path.c_str(), &raw, nullptr, 0, nullptr, nullptr, nullptr));
  Profile fromFile(raw);
  const std::vector<Parameter> expected = {
      {word + "name", spaced.substr(0, spaced.size() - 1), U},
      {"K", spaced, spaced},
      {"M", std::string(4094, 'x') + "[in] ] ab\tcd \r\n", "end"},
  };
  EXPECT_EQ(parameters(fromText->GetByNum(0)), expected);
  EXPECT_EQ(parameters(fromFile->GetByNum(0)), expected);
  EXPECT_EQ(sectionAt(*fromFile, 0)->GetComment(), std::string(5000, 'c'));
}

TEST(ProfileReader, ParametersAreObjectsLikeAnyOther) {
  // What was read changes, copies and outlives its profile like an object made by a caller.
  struct Case {
    const char* what;
    void (*change)(IIntpObjectHandle&);
    std::vector<std::string> attributes;
  };
  // Each change shows its effect on the positions: an insertion in front moves all attributes up
  // by one, and a removal closes the gap. Setting a null pointer leaves the attribute in place and
  // makes it undefined.
  const Case cases[] = {
      {"as read", [](IIntpObjectHandle&) {}, {"Port", "COM1", "serial"}},
      {"set", [](IIntpObjectHandle& o) { o.Set(1, "COM2"); }, {"Port", "COM2", "serial"}},
      {"set undefined", [](IIntpObjectHandle& o) { o.Set(2, static_cast<const char*>(nullptr)); }, {"Port", "COM1", U}},
      {"inserted", [](IIntpObjectHandle& o) { o.InsertLast("more"); }, {"Port", "COM1", "serial", "more"}},
      {"inserted first", [](IIntpObjectHandle& o) { o.InsertFirst(u"first"); }, {"first", "Port", "COM1", "serial"}},
      {"removed", [](IIntpObjectHandle& o) { o.Remove(0); }, {"COM1", "serial"}},
      {"emptied", [](IIntpObjectHandle& o) { o.RemoveAll(); }, {}},
  };
  for (const Case& c : cases) {
    Profile profile = read("[S]\r\nPort = COM1 ; serial\r\n");
    CIntpHandle2D* section = profile->GetByNum(0);
    IntpPosition at = nullptr;
    IIntpObjectHandle* object = section->GetByNum(0, &at);
    // Takes the object out of the section without deleting it. This must succeed before the
    // pointer gets its own owner below, or the section and the test would both delete it.
    ASSERT_EQ(section->RemoveAt(at), 1) << c.what;
    std::unique_ptr<IIntpObjectHandle> kept(object);
    std::unique_ptr<IIntpObjectHandle> copyBefore(object->Copy());
    std::unique_ptr<IIntpObjectHandle> wideBefore(object->CopyOtherWidth());
    // The profile goes before the object is changed or looked at, so the object and both copies
    // have to hold up without anything the profile owned.
    profile.reset();
    c.change(*kept);
    std::vector<std::string> got;
    for (uint16_t i = 0; i < kept->GetSize(); ++i) got.push_back(kept->PeekAttribute(i));
    EXPECT_EQ(got, c.attributes) << c.what;
    // The object stays narrow whatever was done to it, even after the insertion of a wide text at
    // the front.
    auto* narrow = dynamic_cast<CIntpObjectHandleA*>(kept.get());
    ASSERT_NE(narrow, nullptr) << c.what;
    EXPECT_EQ(narrow->Attributes(), c.attributes) << c.what;
    std::unique_ptr<IIntpObjectHandle> copy(kept->Copy());
    got.clear();
    for (uint16_t i = 0; i < copy->GetSize(); ++i) got.push_back(copy->PeekAttribute(i));
    EXPECT_EQ(got, c.attributes) << c.what;
    // Copies taken before the change keep what was read.
    EXPECT_EQ(copyBefore->PeekAttribute(1), "COM1") << c.what;
    EXPECT_EQ(wideBefore->GetAttributeByNumW(2), std::u16string(u"serial")) << c.what;
    EXPECT_STREQ(wideBefore->GetRuntimeClass(), "CIntpObjectHandle<wchar_t>") << c.what;
  }
}

TEST(ProfileReader, AValueBeyondTheLimitIsCutAndNamedWithItsFileAndLine) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  const std::string path =
      writeFile("long-value.ini", "[S]\r\nShort=1\r\nLong=" + std::string(9000, 'v') +
                                      "\r\nAfter=2\r\n[T]\r\nQuoted=\"" + std::string(8500, 'q') + "\"\r\n");
  CProfileIntpHandle* raw = nullptr;
  ASSERT_TRUE(intp::readProfileFile(path.c_str(), &raw, nullptr, 0x80000000u, nullptr, "Settings", nullptr));
  Profile profile(raw);
  // Cut at the limit, and the file reads on after it.
  EXPECT_EQ(parameters(profile->GetByNum(0)),
            (std::vector<Parameter>{{"Short", "1", U}, {"Long", std::string(8191, 'v'), U}, {"After", "2", U}}));
  EXPECT_EQ(profile->GetByNum(1)->GetByNum(0)->PeekAttribute(1), std::string(8191, 'q'));
  EXPECT_TRUE(boxes.sawText(path + ", line 3: a value reaches the limit of 8191 characters and is cut there"));
  EXPECT_TRUE(boxes.sawText(path + ", line 6: a value reaches the limit of 8191 characters and is cut there"));
  for (const auto& box : boxes.shown())
    EXPECT_EQ(box.text.find("Heap will be corrupted"), std::string::npos) << box.text;
}

TEST(ProfileReader, ABinaryFileIsNamedEvenWhenReadQuietly) {
  testkit::ScriptedMessageBox boxes(kIdIgnore);
  std::string bytes = "[S]\r\nKey=1\r\n";
  // The length 10 is needed because the bytes contain NULs, and without it the string would end
  // after 7. The literal is split after \x7f because the E would otherwise be read as a further
  // hex digit.
  bytes += std::string(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0",
      10);
  for (int i = 0; i < 3000; ++i) bytes.push_back(char((i * 7919) & 0xFF));
  const std::string path = writeFile("binary.ini", bytes);
  CProfileIntpHandle* raw = nullptr;
  intp::readProfileFile(path.c_str(), &raw, nullptr, 0x80000000u, nullptr, "Settings", nullptr);
  Profile profile(raw);
  EXPECT_TRUE(boxes.sawText(path + ", line 3: a NUL byte; this is no text file, and nothing after it is read"));
  // A NUL in a text in memory is its end, as always.
  boxes.clear();
  // The only NUL here is the terminator behind the text, and reaching it must not raise the
  // message about a NUL byte.
  read(std::string("[S]\r\nKey=1\r\n"));
  EXPECT_TRUE(boxes.shown().empty());
}
