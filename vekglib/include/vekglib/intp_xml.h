// XML documents as trees of interpretation handles: read, walked, extended and written. True is
// -1 and false 0; narrow texts come back in the calling thread's result slots.
#pragma once

#include <cstdint>

#include "vekglib/export.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_error.h"

/// Write flags: no byte-order mark, UTF-8 instead of UTF-16, no indentation.
constexpr uint32_t kXmlNoByteOrderMark = 0x1000;
constexpr uint32_t kXmlUtf8 = 0x2000;
constexpr uint32_t kXmlNoIndent = 0x4000;

/// Reads a file into a new document (`*document`; null when it could not be made). Parse errors
/// go to `sink` (null: the standard one, a message); what was read before stays. External
/// entities and document type definitions from outside are never loaded. Always -1.
VEK_API int32_t VEKintpOpenReadXMLFile(const char* path, VEKINTPHANDLE* document, const char* keyAttribute,
                                       uint32_t flags, uint32_t* status, const char* reserved, vek::IIntpError* sink);
VEK_API int32_t VEKintpOpenReadXMLFileW(const char16_t* path, VEKINTPHANDLE* document, const char16_t* keyAttribute,
                                        uint32_t flags, uint32_t* status, const char16_t* reserved,
                                        vek::IIntpError* sink);
/// Parses the text's bytes; the encoding comes from its declaration. The document is named "String".
VEK_API int32_t VEKintpReadXMLString(const char* text, VEKINTPHANDLE* document, const char* keyAttribute,
                                     uint32_t flags, uint32_t* status, const char* reserved, vek::IIntpError* sink);
/// A new empty document, or a new detached element.
VEK_API int32_t VEKintpNewXMLFile(const char* name, VEKINTPHANDLE* document, const char* keyAttribute, uint32_t flags,
                                  uint32_t* status, const char* reserved, vek::IIntpError* sink);
VEK_API int32_t VEKintpNewXMLFileW(const char16_t* name, VEKINTPHANDLE* document, const char16_t* keyAttribute,
                                   uint32_t flags, uint32_t* status, const char16_t* reserved, vek::IIntpError* sink);
VEK_API int32_t VEKintpNewXMLElement(const char* name, VEKINTPHANDLE* element, const char* keyAttribute, uint32_t flags,
                                     uint32_t* status, const char* reserved, vek::IIntpError* sink);
VEK_API int32_t VEKintpNewXMLElementW(const char16_t* name, VEKINTPHANDLE* element, const char16_t* keyAttribute,
                                      uint32_t flags, uint32_t* status, const char16_t* reserved,
                                      vek::IIntpError* sink);
/// Writes the element and its subtree: UTF-16 with its declaration, byte-order mark and
/// indentation unless the flags say otherwise. The file is replaced whole or not at all. Always -1.
VEK_API int32_t VEKintpWriteXMLFile(VEKINTPHANDLE element, const char* path, uint32_t flags, uint32_t* status,
                                    const char* displayName);
VEK_API int32_t VEKintpWriteXMLFileW(VEKINTPHANDLE element, const char16_t* path, uint32_t flags, uint32_t* status,
                                     const char16_t* displayName);

/// Name (slot A2) and counts of attributes, sub-elements and text pieces (each may be null).
VEK_API int32_t VEKintpGetXMLElementInfo(VEKINTPHANDLE element, const char** name, int32_t* attributes,
                                         int32_t* subElements, int32_t* texts);
/// Content item `index`: kind 1 and the sub-element, or kind 0 and the text (slot A2); 0 with
/// the outputs cleared outside the content.
VEK_API int32_t VEKintpGetXMLBranch(VEKINTPHANDLE element, int32_t index, int16_t* isElement, VEKINTPHANDLE* sub,
                                    const char** text);
/// The n-th sub-element, text pieces skipped.
VEK_API int32_t VEKintpGetXMLSubElement(VEKINTPHANDLE element, int32_t n, VEKINTPHANDLE* sub);
/// The next sub-element under `name` in the element's name index; repeated calls visit them in turn.
VEK_API int32_t VEKintpGetXMLSubElementByName(VEKINTPHANDLE element, const char* name, VEKINTPHANDLE* sub);
VEK_API int32_t VEKintpGetXMLSubElementByNameW(VEKINTPHANDLE element, const char16_t* name, VEKINTPHANDLE* sub);
/// The n-th text piece (slot A2), sub-elements skipped.
VEK_API int32_t VEKintpGetXMLElementData(VEKINTPHANDLE element, int32_t n, const char** text);
/// Attribute `index`: name and value in slots A2 and A3 (wide: W2 and W3).
VEK_API int32_t VEKintpGetXMLAttribute(VEKINTPHANDLE element, int32_t index, const char** name, const char** value);
VEK_API int32_t VEKintpGetXMLAttributeW(VEKINTPHANDLE element, int32_t index, const char16_t** name,
                                        const char16_t** value);
/// Insertions before item `index` (0 to the count; Last appends); 0 for a null argument or an
/// index outside that range.
VEK_API int32_t VEKintpInsertXMLSubElementAt(VEKINTPHANDLE parent, VEKINTPHANDLE sub, int32_t index, int32_t reserved,
                                             uint32_t* status);
VEK_API int32_t VEKintpInsertXMLSubElementLast(VEKINTPHANDLE parent, VEKINTPHANDLE sub, int32_t reserved,
                                               uint32_t* status);
VEK_API int32_t VEKintpInsertXMLTextAt(VEKINTPHANDLE element, const char* text, int32_t index, int32_t reserved,
                                       uint32_t* status);
VEK_API int32_t VEKintpInsertXMLTextAtW(VEKINTPHANDLE element, const char16_t* text, int32_t index, int32_t reserved,
                                        uint32_t* status);
VEK_API int32_t VEKintpInsertXMLTextLast(VEKINTPHANDLE element, const char* text, int32_t reserved, uint32_t* status);
VEK_API int32_t VEKintpInsertXMLTextLastW(VEKINTPHANDLE element, const char16_t* text, int32_t reserved,
                                          uint32_t* status);
VEK_API int32_t VEKintpInsertXMLAttributeAt(VEKINTPHANDLE element, const char* name, const char* value, int32_t index,
                                            int32_t reserved, uint32_t* status);
VEK_API int32_t VEKintpInsertXMLAttributeAtW(VEKINTPHANDLE element, const char16_t* name, const char16_t* value,
                                             int32_t index, int32_t reserved, uint32_t* status);
VEK_API int32_t VEKintpInsertXMLAttributeLast(VEKINTPHANDLE element, const char* name, const char* value,
                                              int32_t reserved, uint32_t* status);
VEK_API int32_t VEKintpInsertXMLAttributeLastW(VEKINTPHANDLE element, const char16_t* name, const char16_t* value,
                                               int32_t reserved, uint32_t* status);
