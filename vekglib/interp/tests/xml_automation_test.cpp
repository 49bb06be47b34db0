// XML documents for automation callers: wide texts whatever they declare, reading an open file
// object from its start, the byte stream's results, the BSTR outputs and the message error handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_xml.h"
#include "vekglib/intp_xml_automation.h"
#include "vekglib/vekfile.h"

using vek::testkit::ScriptedMessageBox;

namespace {

// Exercises the XML reader through its BSTR, wide and file-object calls, and the byte stream and
// error handler that go with it. Doc owns a document handle and Text a BSTR output, so both are
// released when a test ends early on a failed assertion. Sub-element handles are borrowed from
// their document and are not deleted here. Tests that need a file get one from scratchFile(), and
// those that expect a message create a ScriptedMessageBox before the call that may show it.
struct Doc {
  VEKINTPHANDLE h = nullptr;
  ~Doc() { VEKintpDeleteIntpHandle(&h); }
};

// Frees whatever b holds at the end. A call that gets &b must therefore free the old string itself
// before it stores a new one or null.
struct Text {
  BSTR b = nullptr;
  ~Text() { vek::bstrFree(b); }
  std::u16string wide() const { return std::u16string(vek::bstrView(b)); }
};

// Must be called from a running test, since the test's name becomes the file name. A second call
// in the same test gives the same path and replaces the content. The stream closes within its
// statement, so the bytes are on disk before the path is returned.
std::filesystem::path scratchFile(const std::string& bytes) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vek-xml-automation-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const auto path = dir / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xml");
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A locator that tells a fixed line.
struct Line final : IVEKXMLLocator {
  explicit Line(int32_t n) : line(n) {}
  int32_t line;
  // The comma expression clears the output first and then returns the code.
  HRESULT QueryInterface(const GUID&, void** object) override { return *object = nullptr, VEK_E_NOINTERFACE; }
  // Fixed counts are enough, because the tests keep this object on the stack and its lifetime does
  // not depend on references.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT getColumnNumber(int32_t* column) override { return *column = 1, VEK_S_OK; }
  HRESULT getLineNumber(int32_t* out) override { return *out = line, VEK_S_OK; }
};

}  // namespace

TEST(XmlAutomation, WideTextIsReadWhateverItsDeclarationSays) {
  const char16_t* cases[] = {
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a k=\"\u20ac\">gr\u00fc\u00dfe</a>",
      u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a k=\"\u20ac\">gr\u00fc\u00dfe</a>",
      u"<a k=\"\u20ac\">gr\u00fc\u00dfe</a>",
  };
  for (const char16_t* wide : cases) {
    const BSTR text = vek::bstrAlloc(wide);
    Doc d;
    EXPECT_EQ(VEKintpReadXMLStringBSTR(text, &d.h, nullptr, 0, nullptr, nullptr, nullptr), -1);
    // Freed before the document is examined, so the results below cannot depend on the caller's
    // string.
    vek::bstrFree(text);
    ASSERT_NE(d.h, nullptr);
    Text name, data, attribute, value;
    // subs starts at -1 so that the 0 expected below has to be written by the call.
    int32_t attributes = 0, subs = -1, texts = 0;
    EXPECT_EQ(VEKintpGetXMLElementInfoBSTR(d.h, &name.b, &attributes, &subs, &texts), -1);
    EXPECT_EQ(name.wide(), u"a");
    EXPECT_EQ(attributes, 1);
    EXPECT_EQ(subs, 0);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(VEKintpGetXMLElementDataBSTR(d.h, 0, &data.b), -1);
    EXPECT_EQ(data.wide(), u"gr\u00fc\u00dfe");
    EXPECT_EQ(VEKintpGetXMLAttributeBSTR(d.h, 0, &attribute.b, &value.b), -1);
    EXPECT_EQ(attribute.wide(), u"k");
    EXPECT_EQ(value.wide(), u"\u20ac");
  }
}

TEST(XmlAutomation, BstrOutputsAreFreedAndClearedOutsideTheContent) {
  const BSTR text = vek::bstrAlloc(u"<a>x<b/></a>");
  Doc d;
  VEKintpReadXMLStringBSTR(text, &d.h, nullptr, 0, nullptr, nullptr, nullptr);
  vek::bstrFree(text);
  // The content of a is the text x at index 0 and the element b at index 1; 2 and -1 lie outside.
  // An element is flagged with 1, while success of the call is -1.
  struct {
    int32_t index;
    int32_t result;
    int16_t isElement;
    bool hasText;
  } cases[] = {{0, -1, 0, true}, {1, -1, 1, false}, {2, 0, 0, false}, {-1, 0, 0, false}};
  for (const auto& c : cases) {
    Text piece;
    // The old string and the 7 below make a skipped output visible: both must be overwritten, even
    // when the index lies outside.
    piece.b = vek::bstrAlloc(u"old");
    int16_t isElement = 7;
    VEKINTPHANDLE sub = nullptr;
    EXPECT_EQ(VEKintpGetXMLBranchBSTR(d.h, c.index, &isElement, &sub, &piece.b), c.result) << c.index;
    EXPECT_EQ(isElement, c.isElement) << c.index;
    EXPECT_EQ(sub != nullptr, c.isElement == 1) << c.index;
    EXPECT_EQ(piece.b != nullptr, c.hasText) << c.index;
  }
  Text name, value;
  name.b = vek::bstrAlloc(u"old");
  // a has no attributes, so index 0 is already outside and the old name must become null.
  EXPECT_EQ(VEKintpGetXMLAttributeBSTR(d.h, 0, &name.b, &value.b), 0);
  EXPECT_EQ(name.b, nullptr);
  EXPECT_EQ(VEKintpGetXMLElementDataBSTR(d.h, 1, &name.b), 0);
  // A null document gives 0, and the counts a caller does not want may be null.
  EXPECT_EQ(VEKintpGetXMLElementInfoBSTR(nullptr, &name.b, nullptr, nullptr, nullptr), 0);
}

TEST(XmlAutomation, FileObjectIsReadFromItsStartAndStaysOpen) {
  const auto path = scratchFile("<list><item id=\"k1\"/><item id=\"k2\"/></list>");
  vek::files::CVEKfileBase file;
  ASSERT_TRUE(file.Open(path.string().c_str(), vek::files::kModeRead));
  char skipped[6];
  // Moves the position past "<list>", so the reading succeeds only if it goes back to the start
  // first.
  ASSERT_EQ(file.ReadBuffer(skipped, sizeof skipped, 0, nullptr), sizeof skipped);
  Doc d;
  uint32_t status = 5;
  EXPECT_EQ(VEKintpReadXMLFileW(&file, &d.h, u"id", 0, &status, nullptr, nullptr), -1);
  EXPECT_EQ(status, 0u);
  ASSERT_NE(d.h, nullptr);
  VEKINTPHANDLE sub = nullptr;
  // With "id" as the key attribute an element is found by that attribute's value. The second
  // reading names no key, so there the tag name "item" finds it.
  EXPECT_EQ(VEKintpGetXMLSubElementByName(d.h, "k2", &sub), -1);
  EXPECT_TRUE(file.IsOpen());
  Doc again;
  EXPECT_EQ(VEKintpReadXMLFile(&file, &again.h, nullptr, 0, nullptr, "Named", nullptr), -1);
  EXPECT_EQ(VEKintpGetXMLSubElementByName(again.h, "item", &sub), -1);
  Doc none;
  // No file still answers -1 but leaves no document, so a caller must check the handle as well as
  // the result.
  EXPECT_EQ(VEKintpReadXMLFile(nullptr, &none.h, nullptr, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(none.h, nullptr);
}

TEST(XmlAutomation, ByteStreamAnswersByHowMuchWasMoved) {
  const auto path = scratchFile("0123456789");
  vek::files::CVEKfileBase file;
  ASSERT_TRUE(file.Open(path.string().c_str(), vek::files::kModeRead));
  vek::intp::FileByteStream stream(&file);
  char buffer[16];
  uint32_t moved = 0;
  EXPECT_EQ(stream.Read(buffer, 4, &moved), VEK_S_OK);
  EXPECT_EQ(moved, 4u);
  // Six of the ten bytes are left, fewer than the 16 asked for, so the answer is partial. The next
  // read moves nothing and counts as a failure.
  EXPECT_EQ(stream.Read(buffer, 16, &moved), VEK_S_PARTIAL);
  EXPECT_EQ(moved, 6u);
  EXPECT_EQ(stream.Read(buffer, 16, &moved), VEK_E_FAIL);
  EXPECT_EQ(moved, 0u);
  // Origin 2 counts from the end: three back from 10 is position 7, where "789" begins. Origins
  // run from 0 to 2, so 3 is refused.
  EXPECT_EQ(stream.Seek(-3, 2), VEK_S_OK);
  EXPECT_EQ(stream.Read(buffer, 3, &moved), VEK_S_OK);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(stream.Seek(0, 3), VEK_STG_E_INVALIDFUNCTION);

  // Same test, same path: this empties the file read above, so it has to come after those reads.
  const auto out = scratchFile("");
  vek::files::CVEKfileBase target;
  ASSERT_TRUE(target.Open(out.string().c_str(), vek::files::kModeWrite));
  vek::intp::FileByteStream writer(&target);
  EXPECT_EQ(writer.Write("abc", 3, &moved), VEK_S_OK);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(writer.Commit(), VEK_S_OK);
  // Reads through a second stream while target is still open, so the bytes must have reached the
  // file by the time Commit returns.
  std::ifstream check(out, std::ios::binary);
  std::string written;
  std::getline(check, written);
  EXPECT_EQ(written, "abc");
}

TEST(XmlAutomation, WritingToAStringIsNotProvided) {
  ScriptedMessageBox boxes;
  BSTR text = nullptr;
  EXPECT_EQ(VEKintpWriteXMLStringBSTR(nullptr, &text, 0, nullptr, nullptr), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_TRUE(boxes.sawText("VEKintpWriteXMLStringBSTR not implemented"));
}

TEST(XmlAutomation, MessageErrorHandlerPutsErrorsWithTheirLine) {
  IVEKXMLErrorHandler* handler = VEKintpGetVEKmessageSAXErrorHandler();
  ASSERT_NE(handler, nullptr);
  {
    // Each block has its own box, so a text seen in one block cannot satisfy or break the checks
    // of another.
    ScriptedMessageBox boxes;
    Line seven(7);
    EXPECT_EQ(handler->error(&seven, u"unclosed tag", 0), VEK_S_OK);
    EXPECT_TRUE(boxes.sawText("Line 7: unclosed tag"));
  }
  {
    ScriptedMessageBox boxes;
    Line none(0);
    EXPECT_EQ(handler->fatalError(&none, u"no root", 0), VEK_S_OK);
    EXPECT_TRUE(boxes.sawText("no root"));
    EXPECT_FALSE(boxes.sawText("Line "));
  }
  {
    // Warnings are information routed past any box.
    ScriptedMessageBox boxes;
    EXPECT_EQ(handler->ignorableWarning(nullptr, u"just so", 0), VEK_S_OK);
    EXPECT_FALSE(boxes.sawText("just so"));
  }
  void* same = nullptr;
  // Adds a reference to the one the caller already holds, which makes two. The two releases then
  // count down to 1 and 0, after which the handler must not be used.
  EXPECT_EQ(handler->QueryInterface(IID_IVEKXMLErrorHandler, &same), VEK_S_OK);
  EXPECT_EQ(handler->Release(), 1u);
  EXPECT_EQ(handler->Release(), 0u);
}
