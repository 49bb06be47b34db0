// XML documents for automation callers: reading through a byte stream over an open file object or
// from UTF-16 text, and the error handler that puts an XML reader's errors as messages.
#include <new>
#include <string>

#include "interp/xml/xml_automation.h"

#include "msgsystem/msg_put.h"
#include "vekglib/codepages.h"
#include "vekglib/components.h"
#include "vekglib/messages.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/vekfile.h"

using vek::CIntpXMLDocument;
using vek::CIntpXMLNode;

namespace vek::intp {

// Succeeds only when the whole count arrives. A short read gives VEK_S_PARTIAL with the number of
// bytes in *read, and no bytes at all give VEK_E_FAIL, which is also how the end of the file
// appears. A count of 0 succeeds if the file returns 0.
HRESULT FileByteStream::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (!file_ || !buffer) return VEK_E_FAIL;
  const uint32_t got = file_->ReadBuffer(buffer, count, 0, nullptr);
  if (read) *read = got;
  if (got == count) return VEK_S_OK;
  return got > 0 ? VEK_S_PARTIAL : VEK_E_FAIL;
}

HRESULT FileByteStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (!file_ || !buffer) return VEK_E_FAIL;
  // The file's call only says yes or no, so *written is either the whole count or 0, never a
  // number in between.
  if (file_->WriteBuffer(buffer, count, 0, nullptr)) {
    if (written) *written = count;
    return VEK_S_OK;
  }
  return count > 0 ? VEK_E_FAIL : VEK_S_PARTIAL;
}

HRESULT FileByteStream::Seek(int64_t offset, uint32_t origin) {
  // Origins 0 to 2 are handed to the file unchanged, and larger ones are refused before the file
  // is touched.
  if (origin > 2) return VEK_STG_E_INVALIDFUNCTION;
  return file_ && file_->Seek(offset, int(origin)) ? VEK_S_OK : VEK_E_FAIL;
}

HRESULT FileByteStream::Commit() { return file_ && file_->Flush() ? VEK_S_OK : VEK_E_FAIL; }

}  // namespace vek::intp

namespace {

// The file's name without its folders, for a document read from a file object.
std::u16string fileNameOf(vek::files::CVEKfileBase& file) {
  const std::string& path = file.GetFilePath();
  // Either kind of slash ends a folder, whichever comes last: "data\in/a.xml" gives "a.xml". A
  // path without one is the name itself.
  const size_t slash = path.find_last_of("\\/");
  return vek::cp::ansiToWide(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

namespace vek::xml {

void readFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* out, const char16_t* key, uint32_t flags, uint32_t* status,
              const char16_t* name, vek::IIntpError* sink) {
  // Both outputs are cleared before the file is checked, so a call without a file leaves a null
  // document and status 0.
  if (out) *out = nullptr;
  if (status) *status = 0;
  if (!file) return;
  // The document is created before a byte is read, so input that fails still leaves the caller a
  // document holding what was understood.
  CIntpXMLDocument* d =
      vek::xml::newDocument(name ? std::u16string(name) : fileNameOf(*file), out, key, flags, status, sink);
  if (!d) return;
  vek::intp::FileByteStream stream(file);
  std::string bytes;
  // Reading starts at the beginning wherever the file object stood before. If the seek fails, the
  // parser gets empty input and reports that no element was found.
  if (stream.Seek(0, 0) == VEK_S_OK) {
    char buffer[65536];
    uint32_t got = 0;
    HRESULT hr = VEK_S_OK;
    // A block that is not full ends the loop. For 70000 bytes the passes give 65536 and 4464. For
    // exactly 65536 a second pass is needed, which reads nothing and appends nothing.
    do {
      hr = stream.Read(buffer, sizeof buffer, &got);
      bytes.append(buffer, got);
    } while (hr == VEK_S_OK && got == sizeof buffer);
  }
  vek::xml::parse(*d, bytes);
}

}  // namespace vek::xml

namespace {

// The error handler of callers that drive an XML reader themselves.
class MessageErrorHandler final : public vek::component::ComObject<IVEKXMLErrorHandler> {
 public:
  MessageErrorHandler() : ComObject(IID_IVEKXMLErrorHandler) {}
  HRESULT error(IVEKXMLLocator* locator, const char16_t* message, HRESULT) override { return put(locator, message); }
  HRESULT fatalError(IVEKXMLLocator* locator, const char16_t* message, HRESULT) override {
    return put(locator, message);
  }
  // Warnings are information (category 2).
  HRESULT ignorableWarning(IVEKXMLLocator*, const char16_t* message, HRESULT) override {
    vek::msgsystem::putTextW(message ? message : u"", MsgAttrRoute | 2u);
    return VEK_S_OK;
  }

 private:
  static HRESULT put(IVEKXMLLocator* locator, const char16_t* message) {
    int32_t line = 0;
    // A failing call may have changed the number, so it is set back to 0. With 0 the message is
    // put without the "Line n: " prefix.
    if (locator && locator->getLineNumber(&line) != VEK_S_OK) line = 0;
    std::u16string text;
    if (line > 0) text = u"Line " + vek::cp::ansiToWide(std::to_string(line)) + u": ";
    text += message ? message : u"";
    vek::msgsystem::putTextW(text.c_str(), 0);
    return VEK_S_OK;
  }
};

}  // namespace

namespace vek::xml {

void readUtf16(const char16_t* text, CObject** out, const char16_t* key, uint32_t flags, uint32_t* status,
               IIntpError* sink) {
  // The document is made even for a null text, which then leaves it without content and without a
  // report.
  CIntpXMLDocument* d = newDocument(u"String", out, key, flags, status, sink);
  if (d && text) {
    const std::u16string_view wide = bstrView(text);
    // Little-endian UTF-16 as it lies in memory; the reader is told so, whatever the text declares.
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    // The low byte goes first: U+20AC becomes AC 20. Splitting by value gives this order whatever
    // the byte order of the machine.
    for (const char16_t c : wide) bytes += char(c & 0xFF), bytes += char(c >> 8);
    parse(*d, bytes, "UTF-16LE");
  }
}

// The dynamic cast gives null for a null handle and for handles of other types, so the exports
// test just this result.
CIntpXMLNode* nodeOf(CObject* handle) { return dynamic_cast<CIntpXMLNode*>(handle); }

ElementCounts countsOf(const CIntpXMLNode& element) {
  ElementCounts counts;
  for (const auto& item : element.Content()) (item.kind == 0 ? counts.subElements : counts.texts) += 1;
  return counts;
}

const std::u16string* textAt(const CIntpXMLNode& element, int32_t n) {
  if (n < 0) return nullptr;
  // Sub-elements are passed over without being counted. With the content text, element, text,
  // number 1 is the third item. The pointer leads into the element's own content, so it must not
  // be used after that content changes.
  for (const auto& item : element.Content())
    if (item.kind == 1 && n-- == 0) return &item.text;
  return nullptr;
}

// Null when there is no memory for it.
IVEKXMLErrorHandler* newMessageErrorHandler() { return new (std::nothrow) MessageErrorHandler(); }

}  // namespace vek::xml
