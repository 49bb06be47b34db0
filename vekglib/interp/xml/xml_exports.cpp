// The exports of XML documents: reading, making, writing, walking and extending the tree.
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "files/file_changed.h"
#include "interp/xml/xml_document.h"
#include "msgsystem/msg_put.h"
#include "paths/host_path.h"
#include "paths/virtual_drives.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_xml.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"

using vek::CIntpXMLDocument;
using vek::CIntpXMLNode;

namespace {

// Null becomes an empty string in both overloads, so a caller that must tell null from empty has
// to test the original pointer first, as the narrow exports below do.
std::u16string wideOf(const char* text) { return text ? vek::cp::ansiToWide(text) : std::u16string(); }
std::u16string wideOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The dynamic_cast gives null both for a null handle and for a handle of another class, so one
// null test in each export covers both cases. A document passes too, since it derives from the
// element class.
CIntpXMLNode* nodeOf(VEKINTPHANDLE handle) { return dynamic_cast<CIntpXMLNode*>(handle); }

// Virtual drives are resolved before the conversion to a host path, because the translation works
// on the path as the caller wrote it. A null path is treated as an empty one.
std::string hostPathOf(const char16_t* path) {
  int32_t error = 0;
  const std::u16string translated = vek::paths::TransVirtDrive(path ? path : u"", 0, error);
  return vek::paths::toHostPathW(translated.c_str());
}

void readXML(const char16_t* path, VEKINTPHANDLE* out, const char16_t* key, uint32_t flags, uint32_t* status,
             vek::IIntpError* sink) {
  // Cleared before the path test, so a call without a path still leaves a null handle and not the
  // caller's old value.
  if (out) *out = nullptr;
  if (!path) return;
  const std::u16string_view p(path);
  // The document is named after the last path component: "C:\data\a.xml" gives "a.xml", and a path
  // without any slash is used whole.
  const size_t slash = p.find_last_of(u"\\/");
  CIntpXMLDocument* d =
      vek::xml::newDocument(std::u16string(slash == p.npos ? p : p.substr(slash + 1)), out, key, flags, status, sink);
  if (!d) return;
  std::ifstream file(hostPathOf(path), std::ios::binary);
  if (!file) {
    // The document is already in `out` at this point and stays there, empty, so the caller gets a
    // handle even when the file cannot be opened. The failure is told through the document's error
    // sink only.
    const std::string text = "Cannot open the XML file \"" + vek::cp::wideToAnsi(p) + "\".";
    d->GetErrorSink()->Report(text.c_str(), 0);
    return;
  }
  std::string bytes;
  // The last read usually comes up short, which sets the stream's fail state although bytes
  // arrived; testing gcount as well keeps them. A file of 70000 bytes gives 65536, then 4464, then
  // 0, which ends the loop.
  char buffer[65536];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) bytes.append(buffer, size_t(file.gcount()));
  // No encoding is passed, so what the bytes themselves declare decides.
  vek::xml::parse(*d, bytes);
}

void newXML(bool document, const std::u16string& name, VEKINTPHANDLE* out, const std::u16string& key, uint32_t flags,
            uint32_t* status, vek::IIntpError* sink) {
  // Without a place for the handle nothing is made, since nobody could reach the new object.
  if (!out) return;
  if (document) {
    *out = vek::xml::newDocument(name, out, key.c_str(), flags, status, sink);
  } else {
    // newDocument clears the status itself; the element branch has to do it here, before the
    // constructor receives the pointer. The element starts without a parent and its key goes
    // through keyAttributeOf, just as a document's does.
    if (status) *status = 0;
    *out = new (std::nothrow) CIntpXMLNode(name, nullptr, sink, flags, status, vek::xml::keyAttributeOf(key.c_str()));
  }
}

// The file is written beside its place and moved there, so a failed write leaves the old one.
void writeXML(VEKINTPHANDLE element, const char16_t* path, uint32_t flags, uint32_t* status, const char16_t* shown) {
  if (status) *status = 0;
  CIntpXMLNode* e = nodeOf(element);
  if (!e || !path) return;
  // The whole output is built in memory before any file is touched, so the disk steps below deal
  // only with finished bytes.
  const std::string bytes = vek::xml::write(*e, flags);
  const std::string host = hostPathOf(path);
  // The temporary name only adds a suffix to the host path, which keeps both files in one folder,
  // so the rename need not cross file systems. A leftover of the same name is truncated.
  const std::string temporary = host + ".vektmp";
  bool ok = false;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    ok = bool(file.write(bytes.data(), std::streamsize(bytes.size())));
    // Closing flushes what is still buffered, so a full disk may show only now. The stream is
    // therefore tested again after the close, and the rename waits for both results.
    file.close();
    ok = ok && !file.fail();
  }
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, host, ec);
  if (!ok || ec) {
    // This reuses `ec`, overwriting the rename's error; that is fine because the branch is already
    // taken and the message does not quote the code.
    std::filesystem::remove(temporary, ec);
    // The narrow export turns a null display name into an empty string, so empty has to fall back
    // to the path just as null does.
    const std::u16string name = shown && *shown ? shown : path;
    const std::string text = "Cannot write the XML file \"" + vek::cp::wideToAnsi(name) + "\".";
    if (status) *status = 1;
    vek::msgsystem::putText(text.c_str(), 0);
    return;
  }
  // Announced only after the rename succeeded, and under the path the caller gave, not the
  // translated host path.
  vek::files::declareFileChanged(vek::cp::wideToAnsi(path));
}

// Converts to the ANSI code page and parks the text in result slot `n`, whose pointer goes to the
// caller. Exports that return two texts from one call use different slots, 2 and 3, so the results
// do not share one.
const char* slot(int n, std::u16string_view text) { return vek::rt::setResultA(n, vek::cp::wideToAnsi(text)); }

int32_t attributeAt(VEKINTPHANDLE element, int32_t index, const CIntpXMLNode::Attribute** out) {
  CIntpXMLNode* e = nodeOf(element);
  // The range test must come before the cast to 16 bits: in a list of three attributes, index
  // 65536 would otherwise wrap to 0 and return the first one, and -1 would become 65535.
  if (!e || index < 0 || index >= e->GetCount()) return 0;
  *out = e->AttributeAt(uint16_t(index));
  // -1 is the exports' value for true and 0 for false.
  return *out ? -1 : 0;
}

}  // namespace

namespace vek::xml {

std::u16string keyAttributeOf(const char16_t* key) {
  // The marker is compared by content, not by address, so a caller's own copy of it also counts as
  // no key.
  if (!key || std::u16string_view(key) == intp::undefinedAttrW()) return {};
  return key;
}

CIntpXMLDocument* newDocument(std::u16string name, CObject** out, const char16_t* key, uint32_t flags, uint32_t* status,
                              IIntpError* sink) {
  // Both outputs are set before the allocation, so they hold defined values even when it fails.
  if (out) *out = nullptr;
  if (status) *status = 0;
  auto* d = new (std::nothrow) CIntpXMLDocument(std::move(name), sink, flags, status, keyAttributeOf(key));
  if (out) *out = d;
  return d;
}

}  // namespace vek::xml

VEK_API int32_t VEKintpOpenReadXMLFile(const char* path, VEKINTPHANDLE* document, const char* key, uint32_t flags,
                                       uint32_t* status, const char*, vek::IIntpError* sink) {
  // `k` is a named variable so its buffer lives through the call; a null key is passed on as null,
  // not as the empty string. The converted path is a temporary, which lasts until the end of the
  // full call expression.
  const std::u16string k = wideOf(key);
  readXML(path ? wideOf(path).c_str() : nullptr, document, key ? k.c_str() : nullptr, flags, status, sink);
  // The return is -1 whatever happened; a caller learns of trouble from a null handle, the status
  // or the error sink.
  return -1;
}

VEK_API int32_t VEKintpOpenReadXMLFileW(const char16_t* path, VEKINTPHANDLE* document, const char16_t* key,
                                        uint32_t flags, uint32_t* status, const char16_t*, vek::IIntpError* sink) {
  readXML(path, document, key, flags, status, sink);
  return -1;
}

VEK_API int32_t VEKintpReadXMLString(const char* text, VEKINTPHANDLE* document, const char* key, uint32_t flags,
                                     uint32_t* status, const char*, vek::IIntpError* sink) {
  const std::u16string k = wideOf(key);
  // There is no file to name the document after, so it gets the fixed name "String". A null text
  // leaves it empty and unparsed.
  CIntpXMLDocument* d = vek::xml::newDocument(u"String", document, key ? k.c_str() : nullptr, flags, status, sink);
  if (d && text) vek::xml::parse(*d, text);
  return -1;
}

VEK_API int32_t VEKintpNewXMLFile(const char* name, VEKINTPHANDLE* document, const char* key, uint32_t flags,
                                  uint32_t* status, const char*, vek::IIntpError* sink) {
  newXML(true, wideOf(name), document, wideOf(key), flags, status, sink);
  return -1;
}

VEK_API int32_t VEKintpNewXMLFileW(const char16_t* name, VEKINTPHANDLE* document, const char16_t* key, uint32_t flags,
                                   uint32_t* status, const char16_t*, vek::IIntpError* sink) {
  newXML(true, wideOf(name), document, wideOf(key), flags, status, sink);
  return -1;
}

VEK_API int32_t VEKintpNewXMLElement(const char* name, VEKINTPHANDLE* element, const char* key, uint32_t flags,
                                     uint32_t* status, const char*, vek::IIntpError* sink) {
  newXML(false, wideOf(name), element, wideOf(key), flags, status, sink);
  return -1;
}

VEK_API int32_t VEKintpNewXMLElementW(const char16_t* name, VEKINTPHANDLE* element, const char16_t* key, uint32_t flags,
                                      uint32_t* status, const char16_t*, vek::IIntpError* sink) {
  newXML(false, wideOf(name), element, wideOf(key), flags, status, sink);
  return -1;
}

VEK_API int32_t VEKintpWriteXMLFile(VEKINTPHANDLE element, const char* path, uint32_t flags, uint32_t* status,
                                    const char* displayName) {
  const std::u16string p = wideOf(path), shown = wideOf(displayName);
  // A null path has to stay null here, because writeXML refuses null but would try to write to an
  // empty path. The outcome is in `status`, not in the return value.
  writeXML(element, path ? p.c_str() : nullptr, flags, status, shown.c_str());
  return -1;
}

VEK_API int32_t VEKintpWriteXMLFileW(VEKINTPHANDLE element, const char16_t* path, uint32_t flags, uint32_t* status,
                                     const char16_t* displayName) {
  writeXML(element, path, flags, status, displayName);
  return -1;
}

VEK_API int32_t VEKintpGetXMLElementInfo(VEKINTPHANDLE element, const char** name, int32_t* attributes,
                                         int32_t* subElements, int32_t* texts) {
  CIntpXMLNode* e = nodeOf(element);
  if (!e) return 0;
  int32_t subs = 0, pieces = 0;
  // Counts the mixed content by kind: for a text, a sub-element and another text it gives one
  // sub-element and two texts. Attributes are not content and come from GetCount.
  for (const auto& item : e->Content()) (item.kind == 0 ? subs : pieces) += 1;
  if (name) *name = slot(2, e->GetName());
  if (attributes) *attributes = e->GetCount();
  if (subElements) *subElements = subs;
  if (texts) *texts = pieces;
  return -1;
}

// `index` runs over all content in document order. For a<b/>c, 0 is the text "a", 1 the element b
// and 2 the text "c". The outputs are cleared first, so the one that does not apply stays null.
VEK_API int32_t VEKintpGetXMLBranch(VEKINTPHANDLE element, int32_t index, int16_t* isElement, VEKINTPHANDLE* sub,
                                    const char** text) {
  if (isElement) *isElement = 0;
  if (sub) *sub = nullptr;
  if (text) *text = nullptr;
  CIntpXMLNode* e = nodeOf(element);
  if (!e || index < 0 || size_t(index) >= e->Content().size()) return 0;
  const auto& item = e->Content()[size_t(index)];
  if (item.kind == 0) {
    if (isElement) *isElement = 1;
    // The handle is the tree's own element, which the parent goes on owning.
    if (sub) *sub = item.element;
  } else if (text) {
    *text = slot(2, item.text);
  }
  return -1;
}

// `n` counts sub-elements only. The kind is tested first, so short-circuiting keeps texts from
// using up `n`: in a<b/>c, 0 finds b although it is the second item.
VEK_API int32_t VEKintpGetXMLSubElement(VEKINTPHANDLE element, int32_t n, VEKINTPHANDLE* sub) {
  if (sub) *sub = nullptr;
  CIntpXMLNode* e = nodeOf(element);
  if (!e || n < 0) return 0;
  for (const auto& item : e->Content())
    if (item.kind == 0 && n-- == 0) {
      if (sub) *sub = item.element;
      return -1;
    }
  return 0;
}

VEK_API int32_t VEKintpGetXMLSubElementByName(VEKINTPHANDLE element, const char* name, VEKINTPHANDLE* sub) {
  if (sub) *sub = nullptr;
  CIntpXMLNode* e = nodeOf(element);
  if (!e || !name) return 0;
  CIntpXMLNode* found = e->SubElementByName(name);
  if (sub) *sub = found;
  return found ? -1 : 0;
}

VEK_API int32_t VEKintpGetXMLSubElementByNameW(VEKINTPHANDLE element, const char16_t* name, VEKINTPHANDLE* sub) {
  // Passes the null name on instead of returning here, so that `sub` is still cleared.
  if (!name) return VEKintpGetXMLSubElementByName(element, nullptr, sub);
  return VEKintpGetXMLSubElementByName(element, vek::cp::wideToAnsi(name).c_str(), sub);
}

// The counterpart for texts: in a<b/>c, 1 finds "c", as the element between is not counted.
VEK_API int32_t VEKintpGetXMLElementData(VEKINTPHANDLE element, int32_t n, const char** text) {
  if (text) *text = nullptr;
  CIntpXMLNode* e = nodeOf(element);
  if (!e || n < 0) return 0;
  for (const auto& item : e->Content())
    if (item.kind == 1 && n-- == 0) {
      if (text) *text = slot(2, item.text);
      return -1;
    }
  return 0;
}

VEK_API int32_t VEKintpGetXMLAttribute(VEKINTPHANDLE element, int32_t index, const char** name, const char** value) {
  const CIntpXMLNode::Attribute* a = nullptr;
  if (!attributeAt(element, index, &a)) return 0;
  if (name) *name = slot(2, a->name);
  if (value) *value = slot(3, a->value);
  return -1;
}

VEK_API int32_t VEKintpGetXMLAttributeW(VEKINTPHANDLE element, int32_t index, const char16_t** name,
                                        const char16_t** value) {
  const CIntpXMLNode::Attribute* a = nullptr;
  if (!attributeAt(element, index, &a)) return 0;
  if (name) *name = vek::rt::setResultW(2, a->name);
  if (value) *value = vek::rt::setResultW(3, a->value);
  return -1;
}

VEK_API int32_t VEKintpInsertXMLSubElementAt(VEKINTPHANDLE parent, VEKINTPHANDLE sub, int32_t index, int32_t,
                                             uint32_t*) {
  CIntpXMLNode* p = nodeOf(parent);
  return p && p->InsertSubElement(index, nodeOf(sub)) ? -1 : 0;
}

VEK_API int32_t VEKintpInsertXMLSubElementLast(VEKINTPHANDLE parent, VEKINTPHANDLE sub, int32_t, uint32_t*) {
  CIntpXMLNode* p = nodeOf(parent);
  // An index equal to the content count inserts behind the last item.
  return p && p->InsertSubElement(int32_t(p->Content().size()), nodeOf(sub)) ? -1 : 0;
}

VEK_API int32_t VEKintpInsertXMLTextAtW(VEKINTPHANDLE element, const char16_t* text, int32_t index, int32_t,
                                        uint32_t*) {
  CIntpXMLNode* e = nodeOf(element);
  return e && text && e->InsertText(index, text) ? -1 : 0;
}

VEK_API int32_t VEKintpInsertXMLTextAt(VEKINTPHANDLE element, const char* text, int32_t index, int32_t r,
                                       uint32_t* status) {
  // Null must be refused before the conversion; wideOf would make it an empty string, which the
  // wide form accepts as a text.
  return text ? VEKintpInsertXMLTextAtW(element, wideOf(text).c_str(), index, r, status) : 0;
}

VEK_API int32_t VEKintpInsertXMLTextLastW(VEKINTPHANDLE element, const char16_t* text, int32_t r, uint32_t* status) {
  CIntpXMLNode* e = nodeOf(element);
  return e ? VEKintpInsertXMLTextAtW(element, text, int32_t(e->Content().size()), r, status) : 0;
}

VEK_API int32_t VEKintpInsertXMLTextLast(VEKINTPHANDLE element, const char* text, int32_t r, uint32_t* status) {
  return text ? VEKintpInsertXMLTextLastW(element, wideOf(text).c_str(), r, status) : 0;
}

VEK_API int32_t VEKintpInsertXMLAttributeAtW(VEKINTPHANDLE element, const char16_t* name, const char16_t* value,
                                             int32_t index, int32_t, uint32_t*) {
  CIntpXMLNode* e = nodeOf(element);
  // A name is required, but a null value is stored as an empty one.
  return e && name && e->InsertAttribute(index, name, wideOf(value)) ? -1 : 0;
}

VEK_API int32_t VEKintpInsertXMLAttributeAt(VEKINTPHANDLE element, const char* name, const char* value, int32_t index,
                                            int32_t r, uint32_t* status) {
  if (!name) return 0;
  return VEKintpInsertXMLAttributeAtW(element, wideOf(name).c_str(), wideOf(value).c_str(), index, r, status);
}

VEK_API int32_t VEKintpInsertXMLAttributeLastW(VEKINTPHANDLE element, const char16_t* name, const char16_t* value,
                                               int32_t r, uint32_t* status) {
  CIntpXMLNode* e = nodeOf(element);
  // The attribute count is the position behind the last attribute; the element is resolved first
  // because a null one has no count.
  return e ? VEKintpInsertXMLAttributeAtW(element, name, value, e->GetCount(), r, status) : 0;
}

VEK_API int32_t VEKintpInsertXMLAttributeLast(VEKINTPHANDLE element, const char* name, const char* value, int32_t r,
                                              uint32_t* status) {
  if (!name) return 0;
  return VEKintpInsertXMLAttributeLastW(element, wideOf(name).c_str(), wideOf(value).c_str(), r, status);
}
