// XML documents for automation callers behind the exports of vekglib/intp_xml_automation.h.
#pragma once

#include <cstdint>
#include <string>

#include "interp/xml/xml_document.h"
#include "vekglib/intp_xml_automation.h"

namespace vek::xml {

/// A document read from an open file object (its name without folders unless `name` is given),
/// handed to `*out` (null first; no document without a file); `status` may be null.
void readFile(files::CVEKfileBase* file, CObject** out, const char16_t* key, uint32_t flags, uint32_t* status,
              const char16_t* name, IIntpError* sink);
/// A document named "String" read from UTF-16 text in memory.
void readUtf16(const char16_t* text, CObject** out, const char16_t* key, uint32_t flags, uint32_t* status,
               IIntpError* sink);

/// The element behind a handle; null for anything else.
CIntpXMLNode* nodeOf(CObject* handle);
/// What an element holds: sub-elements and pieces of text.
struct ElementCounts {
  int32_t subElements = 0;
  int32_t texts = 0;
};
ElementCounts countsOf(const CIntpXMLNode& element);
/// Piece of text `n` of an element; null when it has none of that number.
const std::u16string* textAt(const CIntpXMLNode& element, int32_t n);

/// The error handler that puts an XML reader's errors as messages (warnings as information).
IVEKXMLErrorHandler* newMessageErrorHandler();

}  // namespace vek::xml
