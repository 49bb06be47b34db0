// The exports of XML documents for automation callers: the BSTR forms, reading from an open file
// object or UTF-16 text, and the error handler that puts a reader's errors as messages.
#include <string>

#include "interp/xml/xml_automation.h"
#include "msgsystem/msg_assert.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

using vek::CIntpXMLNode;

namespace {

// The old string is freed first, so *out must hold a BSTR or null on entry, and the new text must
// not point into the string it replaces.
void replaceBstr(BSTR* out, std::u16string_view text) {
  if (!out) return;
  vek::bstrFree(*out);
  *out = vek::bstrAlloc(text);
}

// Used where a call has no text to give, so that the caller does not keep a string from an earlier
// call.
void clearBstr(BSTR* out) {
  if (!out) return;
  vek::bstrFree(*out);
  *out = nullptr;
}

}  // namespace

VEK_API int32_t VEKintpReadXMLFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* document, const char* key,
                                   uint32_t flags, uint32_t* status, const char* name, vek::IIntpError* sink) {
  // Null and empty differ for the reader: without a name the document takes the file's name, while
  // an empty name is used as it is. The strings are therefore always built, but null is passed on
  // as null. They live until the read returns.
  const std::u16string k = key ? vek::cp::ansiToWide(key) : std::u16string();
  const std::u16string n = name ? vek::cp::ansiToWide(name) : std::u16string();
  vek::xml::readFile(file, document, key ? k.c_str() : nullptr, flags, status, name ? n.c_str() : nullptr, sink);
  // The result is -1 whatever happened. A missing file shows as a null document, and errors in the
  // input reach the sink.
  return -1;
}

VEK_API int32_t VEKintpReadXMLFileW(vek::files::CVEKfileBase* file, VEKINTPHANDLE* document, const char16_t* key,
                                    uint32_t flags, uint32_t* status, const char16_t* name, vek::IIntpError* sink) {
  vek::xml::readFile(file, document, key, flags, status, name, sink);
  return -1;
}

// The name argument is ignored, since a document read from text gets a fixed name.
VEK_API int32_t VEKintpReadXMLStringBSTR(const char16_t* text, VEKINTPHANDLE* document, const char16_t* key,
                                         uint32_t flags, uint32_t* status, const char16_t*, vek::IIntpError* sink) {
  vek::xml::readUtf16(text, document, key, flags, status, sink);
  return -1;
}

VEK_API int32_t VEKintpWriteXMLStringBSTR(VEKINTPHANDLE, BSTR*, uint32_t, uint32_t*, const char16_t*) {
  vek::msgsystem::assertMessage("VEKintpWriteXMLStringBSTR not implemented", 0);
  return 0;
}

VEK_API int32_t VEKintpGetXMLElementInfoBSTR(VEKINTPHANDLE element, BSTR* name, int32_t* attributes,
                                             int32_t* subElements, int32_t* texts) {
  CIntpXMLNode* e = vek::xml::nodeOf(element);
  // A handle that is no XML element leaves the outputs as they were, unlike the calls below, which
  // clear theirs on failure.
  if (!e) return 0;
  const vek::xml::ElementCounts counts = vek::xml::countsOf(*e);
  replaceBstr(name, e->GetName());
  // Attributes are counted from the element's own list, while the other two counts come from one
  // walk over its content.
  if (attributes) *attributes = e->GetCount();
  if (subElements) *subElements = counts.subElements;
  if (texts) *texts = counts.texts;
  return -1;
}

VEK_API int32_t VEKintpGetXMLBranchBSTR(VEKINTPHANDLE element, int32_t index, int16_t* isElement, VEKINTPHANDLE* sub,
                                        BSTR* text) {
  // Cleared before the checks, so a bad handle or index leaves no element from an earlier call.
  if (isElement) *isElement = 0;
  if (sub) *sub = nullptr;
  CIntpXMLNode* e = vek::xml::nodeOf(element);
  // The index runs over text and sub-elements together in document order. The negative test has to
  // come before the cast to size_t, which would turn -1 into a huge number.
  if (!e || index < 0 || size_t(index) >= e->Content().size()) {
    clearBstr(text);
    return 0;
  }
  const auto& item = e->Content()[size_t(index)];
  if (item.kind == 0) {
    if (isElement) *isElement = 1;
    // The sub-element stays owned by its parent, whose destructor deletes it. The caller gets a
    // handle to use, not one to delete.
    if (sub) *sub = item.element;
    clearBstr(text);
  } else {
    replaceBstr(text, item.text);
  }
  return -1;
}

VEK_API int32_t VEKintpGetXMLElementDataBSTR(VEKINTPHANDLE element, int32_t n, BSTR* text) {
  CIntpXMLNode* e = vek::xml::nodeOf(element);
  // Number n counts pieces of text only, so it differs from the index of VEKintpGetXMLBranchBSTR
  // as soon as a sub-element comes before the piece.
  if (const std::u16string* piece = e ? vek::xml::textAt(*e, n) : nullptr) {
    replaceBstr(text, *piece);
    return -1;
  }
  clearBstr(text);
  return 0;
}

VEK_API int32_t VEKintpGetXMLAttributeBSTR(VEKINTPHANDLE element, int32_t index, BSTR* name, BSTR* value) {
  // The range is checked on the full 32-bit index. Narrowed to 16 bits first, 65536 would become 0
  // and give the first attribute.
  CIntpXMLNode* e = vek::xml::nodeOf(element);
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

VEK_API IVEKXMLErrorHandler* VEKintpGetVEKmessageSAXErrorHandler(void) { return vek::xml::newMessageErrorHandler(); }
