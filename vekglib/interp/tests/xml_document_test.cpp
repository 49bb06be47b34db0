// XML documents: reading into elements, the name index, insertion, writing and refusing input
// that would read other files or expand without bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp/xml/xml_document.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_xml.h"

using vek::testkit::ScriptedMessageBox;

namespace {

// Collects what a read reports.
struct Sink : vek::IIntpError {
  std::vector<std::string> reports;
  int Report(const char* text, uint32_t) override {
    reports.emplace_back(text);
    return 0;
  }
  void ReportPosition(const char*) override {}
};

// A test frees its tree when the Doc leaves scope, which also happens when an ASSERT macro returns
// early. Elements inserted into the document go with it, so the tests keep plain handles for them.
struct Doc {
  VEKINTPHANDLE h = nullptr;
  ~Doc() { VEKintpDeleteIntpHandle(&h); }
};

// Must be called while a test runs, since the name of the current test goes into the folder name.
// The seed and the hash of that name keep tests from overwriting each other's files. Calling it
// again in the same test gives the same folder, because creating an existing directory is no
// error.
std::filesystem::path scratch(const std::string& name) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("vek-xml-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(std::hash<std::string>()(::testing::UnitTest::GetInstance()->current_test_info()->name())));
  std::filesystem::create_directories(dir);
  return dir / name;
}

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string bytes;
  // The last block is usually short: read() then fails but gcount() is still above zero, so the
  // block is appended before the next pass ends the loop. A file that cannot be opened gives an
  // empty string.
  char buffer[4096];
  while (f.read(buffer, sizeof buffer) || f.gcount() > 0) bytes.append(buffer, size_t(f.gcount()));
  return bytes;
}

// xmllint's verdict on a file: true when it is well formed.
bool xmllintAccepts(const std::filesystem::path& p) {
  // Only exit status 0 counts as accepted, so a machine without xmllint gives false as well. The
  // --nonet option keeps the tool from fetching anything over the network.
  const std::string command = "xmllint --noout --nonet '" + p.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(XmlRead, TextsAroundAnEmptyElementBecomeThreeTrimmedItems) {
  Sink sink;
  Doc d;
  // The blanks around x and y are trimmed when the gathered text is stored: " x " is stored when
  // the tag of b starts and " y " when a ends, which gives the order text, element, text.
  VEKintpReadXMLString("<a> x <b/> y </a>", &d.h, nullptr, 0, nullptr, nullptr, &sink);
  ASSERT_NE(d.h, nullptr);
  EXPECT_TRUE(sink.reports.empty());
  const char* name = nullptr;
  int32_t attributes = -1, subs = -1, texts = -1;
  // These calls answer -1 for success and 0 for failure. The counts start at -1 so that an output
  // left unwritten would fail the checks below.
  ASSERT_EQ(VEKintpGetXMLElementInfo(d.h, &name, &attributes, &subs, &texts), -1);
  EXPECT_STREQ(name, "a");
  EXPECT_EQ(attributes, 0);
  EXPECT_EQ(subs, 1);
  EXPECT_EQ(texts, 2);
  // In this call kind 1 is a sub-element and 0 is text, the reverse of the kind field that the
  // tree's own items carry.
  struct {
    int16_t kind;
    const char* text;
  } expected[] = {{0, "x"}, {1, nullptr}, {0, "y"}};
  for (int32_t i = 0; i < 3; ++i) {
    int16_t kind = -1;
    VEKINTPHANDLE sub = nullptr;
    const char* text = nullptr;
    ASSERT_EQ(VEKintpGetXMLBranch(d.h, i, &kind, &sub, &text), -1) << i;
    EXPECT_EQ(kind, expected[i].kind) << i;
    if (kind == 0) {
      EXPECT_STREQ(text, expected[i].text) << i;
    } else {
      EXPECT_EQ(VEKintpGetXMLElementInfo(sub, &name, nullptr, &subs, &texts), -1);
      EXPECT_STREQ(name, "b");
      EXPECT_EQ(subs + texts, 0);
    }
  }
  // The outputs start with values that are neither zero nor null, so the checks prove that index
  // 3, one past the last item, resets them instead of leaving them alone.
  int16_t kind = 5;
  VEKINTPHANDLE sub = d.h;
  const char* text = "x";
  EXPECT_EQ(VEKintpGetXMLBranch(d.h, 3, &kind, &sub, &text), 0);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(text, nullptr);
}

TEST(XmlRead, KeyAttributeIndexesSubElementsByItsValue) {
  // The second item uses the prefix n before it declares it, which XML allows within one tag and
  // which makes the order of the stored attributes visible.
  const char* text = "<list><item id=\"k1\"/><item id=\"k2\" n:x=\"1\" xmlns:n=\"urn:n\"/></list>";
  {
    Doc d;
    VEKintpReadXMLString(text, &d.h, "id", 0, nullptr, nullptr, nullptr);
    VEKINTPHANDLE first = nullptr, second = nullptr, sub = nullptr;
    VEKintpGetXMLSubElement(d.h, 0, &first);
    VEKintpGetXMLSubElement(d.h, 1, &second);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "k1", &sub), -1);
    EXPECT_EQ(sub, first);
    // The attribute holds k2 and the lookup asks for K2, so this match shows that the index
    // ignores case.
    EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "K2", &sub), -1);
    EXPECT_EQ(sub, second);
    // With a key attribute the sub-elements are entered under its value and not under their tag
    // name, so "item" finds nothing.
    EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "item", &sub), 0);
    const char *name = nullptr, *value = nullptr;
    // The second item ends up with three attributes: xmlns:n at 0, id at 1 and n:x at 2.
    ASSERT_EQ(VEKintpGetXMLAttribute(second, 0, &name, &value), -1);
    EXPECT_STREQ(name, "xmlns:n") << "declarations come first, so that written prefixes stay declared";
    ASSERT_EQ(VEKintpGetXMLAttribute(second, 2, &name, &value), -1);
    EXPECT_STREQ(name, "n:x") << "the qualified name";
  }
  {
    Doc d;
    // Without a key attribute both sub-elements are entered under the same name, "item".
    VEKintpReadXMLString(text, &d.h, nullptr, 0, nullptr, nullptr, nullptr);
    VEKINTPHANDLE first = nullptr, second = nullptr, sub = nullptr;
    VEKintpGetXMLSubElement(d.h, 0, &first);
    VEKintpGetXMLSubElement(d.h, 1, &second);
    EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "item", &sub), -1);
    EXPECT_EQ(sub, first);
    // Asking again for the same name moves on to the next entry with that name, so the lookup
    // keeps a position between calls and the order of these two calls matters.
    EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "item", &sub), -1);
    EXPECT_EQ(sub, second);
    EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "k1", &sub), 0);
  }
}

TEST(XmlRead, MalformedAndDangerousInputIsReportedAndNothingIsRead) {
  const std::filesystem::path secret = scratch("secret.txt");
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before a document refers to it.
  std::ofstream(secret) << "SECRET";
  // A null report means that the case makes no demand on the messages: the external subset is
  // skipped, and what counts is that its content never shows up. In the last case each entity
  // holds ten of the one before, so g stands for a million copies of a, and the parser has to stop
  // long before building that text.
  struct {
    std::string text;
    const char* report;
  } cases[] = {
      {"<a><b></a>", "mismatched tag"},
      {"<a>", "no element found"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><a>&e;</a>", "external entity"},
      {"<!DOCTYPE a SYSTEM \"file://" + secret.string() + "\"><a/>", nullptr},
      {"<!DOCTYPE a [<!ENTITY a "
       "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><a>&g;</a>",
       "amplification"},
  };
  for (const auto& c : cases) {
    Sink sink;
    Doc d;
    // The call returns -1 and hands out a document even for input that fails. A caller learns of
    // the failure from the sink, not from the return value.
    EXPECT_EQ(VEKintpReadXMLString(c.text.c_str(), &d.h, nullptr, 0, nullptr, nullptr, &sink), -1);
    ASSERT_NE(d.h, nullptr);
    if (c.report) {
      ASSERT_EQ(sink.reports.size(), 1u) << c.text;
      EXPECT_NE(sink.reports[0].find(c.report), std::string::npos) << sink.reports[0];
      // A result of 0 from rfind with position 0 means that the report begins with this prefix.
      // The inputs are single lines, so the number is 1.
      EXPECT_EQ(sink.reports[0].rfind("Line 1: ", 0), 0u);
    }
    // Goes through the root's pieces of text until the call answers 0, so the number of pieces
    // need not be known.
    for (int32_t n = 0;; ++n) {
      const char* piece = nullptr;
      if (!VEKintpGetXMLElementData(d.h, n, &piece)) break;
      EXPECT_EQ(std::string(piece).find("SECRET"), std::string::npos);
    }
  }
  // The standard sink puts a message.
  ScriptedMessageBox boxes;
  Doc d;
  // With a null sink the report has to arrive in a message box, which the scripted one records.
  VEKintpReadXMLString("<a", &d.h, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_TRUE(boxes.sawText("Line 1: "));
}

TEST(XmlWrite, FilesAreWellFormedInEveryEncodingAndForm) {
  Doc d;
  VEKintpNewXMLFile("root", &d.h, nullptr, 0, nullptr, nullptr, nullptr);
  // Readers turn a raw tab or line feed in an attribute into a space. The value therefore survives
  // the round trip only if both are written as character references, which is checked on the bytes
  // and again after reading back.
  VEKintpInsertXMLAttributeLast(d.h, "quote", "a \"b\" & <c>\t\n", 0, nullptr);
  VEKINTPHANDLE empty = nullptr, text = nullptr, bad = nullptr;
  VEKintpNewXMLElement("empty", &empty, nullptr, 0, nullptr, nullptr, nullptr);
  VEKintpNewXMLElement("text", &text, nullptr, 0, nullptr, nullptr, nullptr);
  // The tree accepts this name, although it starts with a digit and holds a blank. It is the
  // writer that leaves the element out.
  VEKintpNewXMLElement("1bad name", &bad, nullptr, 0, nullptr, nullptr, nullptr);
  // Byte 1 is a control character that XML 1.0 cannot hold, so the writer has to replace it for
  // the file to be well formed.
  VEKintpInsertXMLTextLast(text, "1 < 2 && \x01 \xE5", 0, nullptr);
  // The first unit is half of a surrogate pair on its own and must be replaced, while the
  // character after the blank is a complete pair and must be kept.
  VEKintpInsertXMLTextLastW(text, u"\xD800 \U0001F600", 0, nullptr);
  ASSERT_EQ(VEKintpInsertXMLSubElementLast(d.h, empty, 0, nullptr), -1);
  ASSERT_EQ(VEKintpInsertXMLSubElementLast(d.h, text, 0, nullptr), -1);
  ASSERT_EQ(VEKintpInsertXMLSubElementLast(d.h, bad, 0, nullptr), -1);
  EXPECT_EQ(VEKintpInsertXMLSubElementLast(d.h, text, 0, nullptr), 0) << "already inserted";

  // Flag 0x2000 selects UTF-8 instead of UTF-16, 0x1000 leaves out the byte order mark and 0x4000
  // turns indentation off.
  struct {
    uint32_t flags;
    const char* start;  // the first bytes
  } cases[] = {
      {0, "\xFF\xFE<\0?\0x\0m\0l\0"},
      {0x1000 | 0x4000, "<\0?\0x\0m\0l\0"},
      {0x2000, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {0x2000 | 0x1000, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {0x2000 | 0x4000, "\xEF\xBB\xBF<?xml"},
  };
  for (const auto& c : cases) {
    const auto path = scratch("out" + std::to_string(c.flags) + ".xml");
    uint32_t status = 7;
    EXPECT_EQ(VEKintpWriteXMLFile(d.h, path.c_str(), c.flags, &status, nullptr), -1);
    EXPECT_EQ(status, 0u);
    const std::string bytes = fileBytes(path);
    // The UTF-16 starts contain zero bytes, so their length cannot be taken from the C string.
    // Five characters take 10 bytes, and the two bytes of the mark make 12 when flags is 0.
    const size_t startLength = c.flags == 0 ? 12 : c.flags == 0x5000 ? 10 : std::string(c.start).size();
    EXPECT_EQ(bytes.substr(0, startLength), std::string(c.start, startLength)) << c.flags;
    EXPECT_TRUE(xmllintAccepts(path)) << c.flags;
    // These searches use one-byte characters and would find nothing in UTF-16 output.
    if (c.flags & 0x2000) {
      EXPECT_NE(bytes.find("<empty> </empty>"), std::string::npos) << bytes;
      EXPECT_EQ(bytes.find("bad"), std::string::npos) << "a name XML cannot hold is left out";
      EXPECT_NE(bytes.find("&quot;b&quot; &amp; &lt;c&gt;&#9;&#10;"), std::string::npos) << bytes;
    }
    // What was written reads back.
    Sink sink;
    Doc back;
    VEKintpOpenReadXMLFile(path.c_str(), &back.h, nullptr, 0, nullptr, nullptr, &sink);
    EXPECT_TRUE(sink.reports.empty()) << c.flags << (sink.reports.empty() ? "" : sink.reports[0]);
    VEKINTPHANDLE readText = nullptr;
    // The sub-element at 0 is "empty" and the one at 1 is "text". The element with the bad name
    // was never written, so it takes no place here.
    ASSERT_EQ(VEKintpGetXMLSubElement(back.h, 1, &readText), -1) << c.flags;
    const char* piece = nullptr;
    ASSERT_EQ(VEKintpGetXMLElementData(readText, 0, &piece), -1);
    // Only the first eight characters are compared, because the control character after them comes
    // back as its replacement.
    EXPECT_EQ(std::string(piece).substr(0, 8), "1 < 2 &&");
    const char *name = nullptr, *value = nullptr;
    ASSERT_EQ(VEKintpGetXMLAttribute(back.h, 0, &name, &value), -1);
    EXPECT_STREQ(value, "a \"b\" & <c>\t\n");
  }
}

TEST(XmlInsert, IndexesMustLieWithinTheLists) {
  Doc d;
  VEKintpNewXMLFile("r", &d.h, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(VEKintpInsertXMLAttributeAt(d.h, "a", "1", 0, 0, nullptr), -1);
  EXPECT_EQ(VEKintpInsertXMLAttributeAt(d.h, "c", "3", 1, 0, nullptr), -1) << "the count appends";
  // Two attributes exist at this point, so 0 to 2 are valid and 3 would leave a gap.
  EXPECT_EQ(VEKintpInsertXMLAttributeAt(d.h, "x", "9", 3, 0, nullptr), 0) << "count + 1";
  EXPECT_EQ(VEKintpInsertXMLAttributeAt(d.h, "x", "9", -1, 0, nullptr), 0);
  // Inserting at 1 moves c from 1 to 2, which gives the order a, b, c.
  EXPECT_EQ(VEKintpInsertXMLAttributeAt(d.h, "b", "2", 1, 0, nullptr), -1);
  const char* expected[] = {"a", "b", "c"};
  for (int32_t i = 0; i < 3; ++i) {
    const char *name = nullptr, *value = nullptr;
    ASSERT_EQ(VEKintpGetXMLAttribute(d.h, i, &name, &value), -1);
    EXPECT_STREQ(name, expected[i]);
  }
  EXPECT_EQ(VEKintpGetXMLAttribute(d.h, 3, nullptr, nullptr), 0);
  // Text positions count content items and not attributes. The element has three attributes but no
  // content yet, so 1 is refused and 0 accepted.
  EXPECT_EQ(VEKintpInsertXMLTextAt(d.h, "t", 1, 0, nullptr), 0);
  EXPECT_EQ(VEKintpInsertXMLTextAt(d.h, "t", 0, 0, nullptr), -1);
  // A sub-element entered under a key attribute's value.
  Doc keyed;
  VEKintpNewXMLFile("k", &keyed.h, "id", 0, nullptr, nullptr, nullptr);
  VEKINTPHANDLE item = nullptr, found = nullptr;
  VEKintpNewXMLElement("item", &item, "id", 0, nullptr, nullptr, nullptr);
  // The item has no parent yet, so this attribute enters nothing in an index. The entry under v7
  // is made when the item is inserted below, and ID matches the key "id" without regard to case.
  VEKintpInsertXMLAttributeLast(item, "ID", "v7", 0, nullptr);
  ASSERT_EQ(VEKintpInsertXMLSubElementAt(keyed.h, item, 0, 0, nullptr), -1);
  EXPECT_EQ(VEKintpGetXMLSubElementByName(keyed.h, "v7", &found), -1);
  EXPECT_EQ(found, item);
  EXPECT_EQ(VEKintpInsertXMLSubElementAt(keyed.h, keyed.h, 0, 0, nullptr), 0) << "a tree never holds itself";
}

TEST(XmlRead, ADocumentThatFailsPartWayKeepsTheTextReadBeforeTheError) {
  Sink sink;
  Doc d;
  // The end tag of a does not match the open b, so the parser stops before it reports an end. The
  // text gathered so far has to be stored by the error path of the read.
  EXPECT_EQ(VEKintpReadXMLString("<a><b>text</a>", &d.h, nullptr, 0, nullptr, nullptr, &sink), -1);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_NE(sink.reports[0].find("mismatched tag"), std::string::npos) << sink.reports[0];
  ASSERT_NE(d.h, nullptr);
  const char* name = nullptr;
  int32_t subs = -1, texts = -1;
  ASSERT_EQ(VEKintpGetXMLElementInfo(d.h, &name, nullptr, &subs, &texts), -1);
  EXPECT_STREQ(name, "a");
  // b was attached to a when its start tag was read, so it is in the tree although it was never
  // closed.
  EXPECT_EQ(subs, 1);
  // The text belongs to b, the element open at the error, and not to the root.
  EXPECT_EQ(texts, 0);
  int16_t kind = -1;
  VEKINTPHANDLE b = nullptr;
  const char* text = nullptr;
  ASSERT_EQ(VEKintpGetXMLBranch(d.h, 0, &kind, &b, &text), -1);
  ASSERT_EQ(kind, 1);
  ASSERT_EQ(VEKintpGetXMLElementInfo(b, &name, nullptr, &subs, &texts), -1);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(subs, 0);
  ASSERT_EQ(texts, 1);
  ASSERT_EQ(VEKintpGetXMLBranch(b, 0, &kind, nullptr, &text), -1);
  EXPECT_EQ(kind, 0);
  EXPECT_STREQ(text, "text");
}
