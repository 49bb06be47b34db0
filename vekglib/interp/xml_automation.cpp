// XML documents for automation callers: the BSTR forms, reading through a byte stream over an open
// file object, and the error handler that puts an XML reader's errors as messages.
#include <new>
#include <string>

#include "interp/xml_document.h"
#include "loops/com_object.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_xml_automation.h"
#include "vekglib/messages.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/vekfile.h"

using vek::CIntpXMLDocument;
using vek::CIntpXMLNode;

namespace vek::intp {

// A full read gives VEK_S_OK, a short one VEK_S_PARTIAL, and one that gets nothing VEK_E_FAIL, so
// the end of the file looks like a failure. With 100 bytes left and 65536 asked, the first call is
// partial and the next fails with `read` 0.
HRESULT FileByteStream::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (!file_ || !buffer) return VEK_E_FAIL;
  const uint32_t got = file_->ReadBuffer(buffer, count, 0, nullptr);
  if (read) *read = got;
  if (got == count) return VEK_S_OK;
  return got > 0 ? VEK_S_PARTIAL : VEK_E_FAIL;
}

// `written` is either the full count or 0; a part-way write is not reported as a number.
HRESULT FileByteStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (!file_ || !buffer) return VEK_E_FAIL;
  if (file_->WriteBuffer(buffer, count, 0, nullptr)) {
    if (written) *written = count;
    return VEK_S_OK;
  }
  return count > 0 ? VEK_E_FAIL : VEK_S_PARTIAL;
}

HRESULT FileByteStream::Seek(int64_t offset, uint32_t origin) {
  // Only origins 0 to 2 are handed to the file; others are refused before it is touched.
  if (origin > 2) return VEK_STG_E_INVALIDFUNCTION;
  return file_ && file_->Seek(offset, int(origin)) ? VEK_S_OK : VEK_E_FAIL;
}

HRESULT FileByteStream::Commit() { return file_ && file_->Flush() ? VEK_S_OK : VEK_E_FAIL; }

}  // namespace vek::intp

namespace {

CIntpXMLNode* nodeOf(VEKINTPHANDLE handle) { return dynamic_cast<CIntpXMLNode*>(handle); }

// The old string is freed first, so `*out` must be initialised by the caller, and `text` must not
// point into it.
void replaceBstr(BSTR* out, std::u16string_view text) {
  if (!out) return;
  vek::bstrFree(*out);
  *out = vek::bstrAlloc(text);
}

// Storing null after the free keeps the caller from freeing or reading the old string again.
void clearBstr(BSTR* out) {
  if (!out) return;
  vek::bstrFree(*out);
  *out = nullptr;
}

// The file's name without its folders, for a document read from a file object.
std::u16string fileNameOf(vek::files::CVEKfileBase& file) {
  const std::string& path = file.GetFilePath();
  const size_t slash = path.find_last_of("\\/");
  return vek::cp::ansiToWide(slash == std::string::npos ? path : path.substr(slash + 1));
}

void readFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* out, const char16_t* key, uint32_t flags, uint32_t* status,
              const char16_t* name, vek::IIntpError* sink) {
  if (out) *out = nullptr;
  if (status) *status = 0;
  if (!file) return;
  // Only a null name falls back to the file's own; an empty name is kept. The handle is in `out`
  // before any byte is read.
  CIntpXMLDocument* d =
      vek::xml::newDocument(name ? std::u16string(name) : fileNameOf(*file), out, key, flags, status, sink);
  if (!d) return;
  vek::intp::FileByteStream stream(file);
  std::string bytes;
  // Reading starts at the beginning, wherever the caller left the file's position. If the seek
  // fails, the parser still runs, on no bytes.
  if (stream.Seek(0, 0) == VEK_S_OK) {
    char buffer[65536];
    uint32_t got = 0;
    HRESULT hr = VEK_S_OK;
    do {
      hr = stream.Read(buffer, sizeof buffer, &got);
      // Appended before the result is tested, so the last short block is kept. Read sets `got` to
      // 0 on failure, so nothing stale is added. A file of exactly 65536 bytes needs a second
      // read, which gets nothing and ends the loop.
      bytes.append(buffer, got);
    } while (hr == VEK_S_OK && got == sizeof buffer);
  }
  vek::xml::parse(*d, bytes);
}

// The error handler of callers that drive an XML reader themselves.
class MessageErrorHandler final : public vek::loops::ComObject<IVEKXMLErrorHandler> {
 public:
  MessageErrorHandler() : ComObject(IID_IVEKXMLErrorHandler) {}
  // Errors and fatal errors are put alike; the reader's result code is not part of the message.
  HRESULT error(IVEKXMLLocator* locator, const char16_t* message, HRESULT) override { return put(locator, message); }
  HRESULT fatalError(IVEKXMLLocator* locator, const char16_t* message, HRESULT) override {
    return put(locator, message);
  }
  // Warnings are information (category 2).
  HRESULT ignorableWarning(IVEKXMLLocator*, const char16_t* message, HRESULT) override {
    VEKmsgPutW(message ? message : u"", MsgAttrRoute | 2u);
    return VEK_S_OK;
  }

 private:
  static HRESULT put(IVEKXMLLocator* locator, const char16_t* message) {
    int32_t line = 0;
    // A locator that fails may have changed `line`, so it is set back to 0.
    if (locator && locator->getLineNumber(&line) != VEK_S_OK) line = 0;
    std::u16string text;
    if (line > 0) text = u"Line " + vek::cp::ansiToWide(std::to_string(line)) + u": ";
    text += message ? message : u"";
    VEKmsgPutW(text.c_str(), 0);
    return VEK_S_OK;
  }
};

}  // namespace

VEK_API int32_t VEKintpReadXMLFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* document, const char* key,
                                   uint32_t flags, uint32_t* status, const char* name, vek::IIntpError* sink) {
  const std::u16string k = key ? vek::cp::ansiToWide(key) : std::u16string();
  const std::u16string n = name ? vek::cp::ansiToWide(name) : std::u16string();
  // Null is passed on as null for both strings; an empty name in its place would suppress the
  // fallback to the file's name.
  readFile(file, document, key ? k.c_str() : nullptr, flags, status, name ? n.c_str() : nullptr, sink);
  return -1;
}

VEK_API int32_t VEKintpReadXMLFileW(vek::files::CVEKfileBase* file, VEKINTPHANDLE* document, const char16_t* key,
                                    uint32_t flags, uint32_t* status, const char16_t* name, vek::IIntpError* sink) {
  readFile(file, document, key, flags, status, name, sink);
  return -1;
}

VEK_API int32_t VEKintpReadXMLStringBSTR(const char16_t* text, VEKINTPHANDLE* document, const char16_t* key,
                                         uint32_t flags, uint32_t* status, const char16_t*, vek::IIntpError* sink) {
  CIntpXMLDocument* d = vek::xml::newDocument(u"String", document, key, flags, status, sink);
  if (d && text) {
    const std::u16string_view wide = vek::bstrView(text);
    // Little-endian UTF-16 as it lies in memory; the reader is told so, whatever the text declares.
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    // The low byte goes first: U+20AC becomes AC 20. Shifting instead of copying memory gives this
    // order on any machine.
    for (const char16_t c : wide) bytes += char(c & 0xFF), bytes += char(c >> 8);
    vek::xml::parse(*d, bytes, "UTF-16LE");
  }
  return -1;
}

VEK_API int32_t VEKintpWriteXMLStringBSTR(VEKINTPHANDLE, BSTR*, uint32_t, uint32_t*, const char16_t*) {
  VEKmsgAssert("VEKintpWriteXMLStringBSTR not implemented", 0);
  return 0;
}

// For a handle that is not an element all outputs stay as they were, `name` included, unlike the
// getters below, which clear their strings.
VEK_API int32_t VEKintpGetXMLElementInfoBSTR(VEKINTPHANDLE element, BSTR* name, int32_t* attributes,
                                             int32_t* subElements, int32_t* texts) {
  CIntpXMLNode* e = nodeOf(element);
  if (!e) return 0;
  int32_t subs = 0, pieces = 0;
  for (const auto& item : e->Content()) (item.kind == 0 ? subs : pieces) += 1;
  replaceBstr(name, e->GetName());
  if (attributes) *attributes = e->GetCount();
  if (subElements) *subElements = subs;
  if (texts) *texts = pieces;
  return -1;
}

// Each path either replaces or clears `text`, so a caller can reuse one BSTR variable across a
// loop over the branches without leaking the previous text.
VEK_API int32_t VEKintpGetXMLBranchBSTR(VEKINTPHANDLE element, int32_t index, int16_t* isElement, VEKINTPHANDLE* sub,
                                        BSTR* text) {
  if (isElement) *isElement = 0;
  if (sub) *sub = nullptr;
  CIntpXMLNode* e = nodeOf(element);
  if (!e || index < 0 || size_t(index) >= e->Content().size()) {
    clearBstr(text);
    return 0;
  }
  const auto& item = e->Content()[size_t(index)];
  if (item.kind == 0) {
    if (isElement) *isElement = 1;
    if (sub) *sub = item.element;
    clearBstr(text);
  } else {
    replaceBstr(text, item.text);
  }
  return -1;
}

VEK_API int32_t VEKintpGetXMLElementDataBSTR(VEKINTPHANDLE element, int32_t n, BSTR* text) {
  CIntpXMLNode* e = nodeOf(element);
  if (e && n >= 0)
    for (const auto& item : e->Content())
      if (item.kind == 1 && n-- == 0) {
        replaceBstr(text, item.text);
        return -1;
      }
  // Reached for a wrong handle, a negative `n` and an `n` past the last text alike; the old string
  // is released in each case.
  clearBstr(text);
  return 0;
}

VEK_API int32_t VEKintpGetXMLAttributeBSTR(VEKINTPHANDLE element, int32_t index, BSTR* name, BSTR* value) {
  CIntpXMLNode* e = nodeOf(element);
  const CIntpXMLNode::Attribute* a =
      e && index >= 0 && index < e->GetCount() ? e->AttributeAt(uint16_t(index)) : nullptr;
  if (!a) {
    clearBstr(name);
    clearBstr(value);
    return 0;
  }
  replaceBstr(name, a->name);
  replaceBstr(value, a->value);
  return -1;
}

// Each call makes a new handler rather than sharing one; null when memory runs out.
VEK_API IVEKXMLErrorHandler* VEKintpGetVEKmessageSAXErrorHandler(void) {
  return new (std::nothrow) MessageErrorHandler();
}
