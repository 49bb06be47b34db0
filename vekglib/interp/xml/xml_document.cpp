// XML elements and documents: the tree, reading it with expat and writing it back.
#include "interp/xml/xml_document.h"

// The library is built with document type definitions; its limits on entity expansion are
// declared only then.
#define XML_DTD 1
#include <expat.h>

#include <algorithm>
#include <utility>

#include "runtime/assert.h"
#include "text/text_utils.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/text.h"

namespace vek {

// Setting the parent does not place the element in the parent's content. OpenChild does that for
// new children and InsertSubElement for elements made alone. The status is shared with children
// opened here, and constructing each of them sets it to 0 again.
CIntpXMLNode::CIntpXMLNode(std::u16string name, CIntpXMLNode* parent, IIntpError* sink, uint32_t flags,
                           uint32_t* status, std::u16string keyAttribute)
    : CIntpHandleGeneral(std::move(name), sink, flags, u"", false),
      parent_(parent),
      status_(status),
      keyAttribute_(std::move(keyAttribute)) {
  if (status_) *status_ = 0;
}

CIntpXMLNode::~CIntpXMLNode() {
  // Deleting a sub-element deletes its own content in turn. Text items hold a null element, which
  // delete ignores. The name list only refers to the same elements and is freed as a list.
  for (Item& item : content_) delete item.element;
  delete GetCurrentNameList();
}

int32_t CIntpXMLNode::IsConvertableToCodepage(unsigned codePage) const {
  switch (codePage) {
    case 1200:
    case 1201:
    case 65000:
    case 65001:
    case 65005:
    case 65006: return 1;
    default: return 0;
  }
}

std::string CIntpXMLNode::KeyOf(CObject*, unsigned) const { return {}; }

void CIntpXMLNode::EnterInIndex(CIntpXMLNode* sub, std::u16string_view key) {
  // The list is made with the first entry, so an element without indexed sub-elements has none and
  // lookups must allow for null. Its key flags come from the sub-element entered first.
  if (!GetCurrentNameList()) SetCurrentNameList(new CNameList(sub->GetCreationFlags() & kIntpKeyAttributeMask));
  // The index holds the sub-element itself where other handles hold a list position.
  GetCurrentNameList()->Add(cp::wideToAnsi(key).c_str(), reinterpret_cast<IntpPosition>(sub));
}

void CIntpXMLNode::IndexInParent() {
  // With a key attribute set, the entry waits for that attribute's value, which is not known when
  // the element is opened.
  if (parent_ && keyAttribute_.empty()) parent_->EnterInIndex(this, name_);
}

void CIntpXMLNode::AttributeAdded(std::u16string_view name, std::u16string_view value) {
  // Without a parent there is no index to enter. An element built alone gets its entry later, when
  // InsertSubElement calls this again for the attributes it already has.
  if (!parent_ || name.empty() || keyAttribute_.empty()) return;
  if (equalNoCaseW(name, keyAttribute_) || name == std::u16string_view(intp::undefinedAttrW()))
    parent_->EnterInIndex(this, value);
}

CIntpXMLNode* CIntpXMLNode::OpenChild(std::u16string_view name) {
  // The child takes over the sink, flags, status and key attribute, so a whole tree read from one
  // document reports and indexes in the same way.
  auto* child = new CIntpXMLNode(std::u16string(name), this, sink_, creationFlags_, status_, keyAttribute_);
  content_.push_back({0, child, {}});
  child->IndexInParent();
  return child;
}

CIntpXMLNode* CIntpXMLDocument::OpenChild(std::u16string_view name) {
  // The document is itself the root element. For <a><b/></a> the first call renames the document
  // to a and returns it, and the second adds b as an ordinary child.
  if (state_ != 0) return CIntpXMLNode::OpenChild(name);
  name_ = std::u16string(name);
  state_ = 1;
  return this;
}

bool CIntpXMLDocument::WriteToString(std::u16string&, uint32_t) {
  rt::internalAssert("Don't use WriteToString on a XML Intp handle");
  return false;
}

const CIntpXMLNode::Attribute* CIntpXMLNode::AttributeAt(uint16_t index) {
  IntpPosition position = nullptr;
  return static_cast<const Attribute*>(ElementByNum(index, &position));
}

bool CIntpXMLNode::InsertAttribute(int32_t index, std::u16string name, std::u16string value) {
  // An index equal to the count appends. Smaller ones insert before the attribute now at that
  // place.
  if (index < 0 || index > count_) return false;
  auto* attribute = new Attribute(std::move(name), std::move(value));
  IntpPosition inserted = nullptr;
  if (index == count_) {
    inserted = InsertElement(Where::Last, nullptr, attribute);
  } else {
    IntpPosition at = nullptr;
    ElementByNum(uint16_t(index), &at);
    inserted = InsertElement(Where::Before, at, attribute);
  }
  // On success the list holds the attribute. Without a position it was not taken, so it is deleted
  // here.
  if (!inserted) {
    delete attribute;
    return false;
  }
  // Uses the stored strings, because the parameters were moved from when the attribute was made.
  AttributeAdded(attribute->name, attribute->value);
  return true;
}

bool CIntpXMLNode::InsertSubElement(int32_t index, CIntpXMLNode* sub) {
  // An element can have one parent only, since the parent's destructor deletes it. When this
  // returns false the caller still owns sub.
  if (!sub || sub == this || index < 0 || size_t(index) > content_.size() || sub->parent_) return false;
  // Walks from this element to the root. If sub were found among the ancestors, inserting it would
  // close a ring, and walks such as this one or the destructor would not end.
  for (const CIntpXMLNode* up = this; up; up = up->parent_)
    if (up == sub) return false;  // a tree never holds itself
  sub->parent_ = this;
  content_.insert(content_.begin() + index, Item{0, sub, {}});
  if (!keyAttribute_.empty()) {
    // Attributes added while sub stood alone entered nothing, so the key is looked for now that
    // the parent is set. With the key "id" and an attribute ID="v7", sub is entered under v7, and
    // the search stops at the first match.
    for (IntpPosition p = sub->GetHeadPosition(); p; p = NextPosition(p)) {
      const auto* a = static_cast<const Attribute*>(ElementOf(p));
      if (equalNoCaseW(a->name, sub->keyAttribute_)) {
        sub->AttributeAdded(a->name, a->value);
        break;
      }
    }
  } else {
    sub->IndexInParent();
  }
  return true;
}

bool CIntpXMLNode::InsertText(int32_t index, std::u16string text) {
  if (index < 0 || size_t(index) > content_.size()) return false;
  // Text put next to other text stays an item of its own and is not joined to it.
  content_.insert(content_.begin() + index, Item{1, nullptr, std::move(text)});
  return true;
}

CIntpXMLNode* CIntpXMLNode::SubElementByName(const std::string& name) {
  CNameList* index = GetCurrentNameList();
  if (!index) return nullptr;
  // Turns the position stored by EnterInIndex back into the element. Repeated calls with one name
  // step through the sub-elements entered under it.
  return reinterpret_cast<CIntpXMLNode*>(index->LookupNext(name.c_str()));
}

namespace xml {
namespace {

// XML 1.0 does not allow this character in a document, so it cannot be part of a URI or name and
// splitting at it is unambiguous.
constexpr char kSeparator = '\x01';

std::u16string wide(std::string_view utf8) { return cp::toWide(utf8, cp::kUtf8); }

// Reading state: the element that receives content, and the text gathered since the last tag.
struct Reader {
  CIntpXMLDocument* document;
  // Starts as the document, moves to the child at a start tag and back at an end tag. Text is
  // added to the element it points to.
  CIntpXMLNode* current;
  std::string text;
  // Kept so that the text handler can stop the parser.
  XML_Parser parser;
  /// Namespace declarations of the next start tag, kept as its first attributes so that the
  /// prefixes of written attributes stay declared.
  std::vector<std::pair<std::string, std::string>> declarations;
};

// "uri\1local\1prefix" -> the local name, or prefix:local for the qualified one.
std::string localName(const char* name) {
  // "urn:n\1x\1n" gives x, as does "urn:n\1x" from a default namespace. A name without a separator
  // has no namespace and is returned whole.
  const std::string_view n(name);
  const size_t first = n.find(kSeparator);
  if (first == n.npos) return std::string(n);
  const size_t second = n.find(kSeparator, first + 1);
  return std::string(n.substr(first + 1, second == n.npos ? n.npos : second - first - 1));
}

std::string qualifiedName(const char* name) {
  const std::string_view n(name);
  const size_t first = n.find(kSeparator);
  if (first == n.npos) return std::string(n);
  const size_t second = n.find(kSeparator, first + 1);
  // Two parts mean that there is no prefix, so the local name stands alone. With three,
  // "urn:n\1x\1n" becomes n:x.
  if (second == n.npos) return std::string(n.substr(first + 1));
  return std::string(n.substr(second + 1)) + ":" + std::string(n.substr(first + 1, second - first - 1));
}

void flushText(Reader& r) {
  std::string_view t(r.text);
  const char* blanks = "\t\n\r ";
  // Text made of blanks alone is dropped, so the indentation between tags does not become content.
  // In other text the outer blanks go and the inner ones stay.
  const size_t start = t.find_first_not_of(blanks);
  if (start != t.npos) {
    t = t.substr(start, t.find_last_not_of(blanks) - start + 1);
    if (t.front() != '\0') r.current->AppendText(wide(t));
  }
  r.text.clear();
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<Reader*>(data);
  // Must come before the new child opens, or the text before the tag would land in the child
  // instead of the element around it.
  flushText(r);
  r.current = r.current->OpenChild(wide(localName(name)));
  // Expat reports the declarations of a tag before the tag itself, so they are waiting here.
  // Inserting at the current count appends, which puts them ahead of the attributes that follow.
  for (const auto& [prefix, uri] : r.declarations)
    r.current->InsertAttribute(r.current->GetCount(), wide(prefix), wide(uri));
  r.declarations.clear();
  // The array holds name and value in turn and ends with a null name.
  for (const XML_Char** a = attributes; a[0]; a += 2)
    r.current->InsertAttribute(r.current->GetCount(), wide(qualifiedName(a[0])), wide(a[1]));
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  auto& r = *static_cast<Reader*>(data);
  // The element is still current here, so text before its end tag is stored in it. Afterwards it
  // would go to the parent.
  flushText(r);
  if (CIntpXMLNode* next = r.current->CloseElement()) r.current = next;
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  auto& r = *static_cast<Reader*>(data);
  // Expat may deliver one run of text in several calls, so the limit of 2^30 bytes applies to the
  // sum. Stopping the parser makes XML_Parse fail with the aborted code, which parse() words as
  // "text too long".
  if (r.text.size() + size_t(length) > (size_t(1) << 30)) return XML_StopParser(r.parser, XML_FALSE), void();
  r.text.append(text, size_t(length));
}

void XMLCALL onNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
  auto& r = *static_cast<Reader*>(data);
  // A null prefix is the default namespace, written as plain xmlns. A null URI withdraws a
  // declaration and is kept as an empty value.
  r.declarations.emplace_back(prefix ? std::string("xmlns:") + prefix : std::string("xmlns"), uri ? uri : "");
}

// Entities from outside are never read: each reference to one is an error.
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  // This value is 0, which expat takes as a failed handler. It then ends the parse with an error
  // about the external entity.
  return XML_STATUS_ERROR;
}

}  // namespace

bool parse(CIntpXMLDocument& document, std::string_view bytes, const char* encoding) {
  // A null encoding lets expat go by the byte order mark or the XML declaration. A given one
  // overrides the declaration.
  XML_Parser parser = XML_ParserCreateNS(encoding, kSeparator);
  if (!parser) return false;
  Reader reader{&document, &document, {}, parser, {}};
  // Adds the prefix as the third part of a name. Without it qualifiedName could not restore n:x.
  XML_SetReturnNSTriplet(parser, 1);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetStartNamespaceDeclHandler(parser, onNamespace);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetExternalEntityRefHandler(parser, onExternalEntity);
  // Together with the next setting this stops a document whose entities expand to more than 20
  // times its input, but only after 1 MiB has been processed, so small documents may exceed the
  // ratio.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 20.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1u << 20);
  bool ok = true;
  // Parsed in pieces: the sizes expat takes are ints.
  constexpr size_t kPiece = size_t(1) << 24;
  size_t at = 0;
  // Runs once even for empty input, so expat still gets a final call and can report that there is
  // no element. For 40 MiB the pieces are 16, 16 and 8 MiB, and only the third is marked as last.
  do {
    const size_t n = std::min(kPiece, bytes.size() - at);
    const bool last = at + n == bytes.size();
    if (XML_Parse(parser, bytes.data() + at, int(n), last) != XML_STATUS_OK) {
      ok = false;
      break;
    }
    at += n;
  } while (at < bytes.size());
  if (!ok) {
    // The text delivered before the error stays in the element that was open.
    flushText(reader);
    // The code and line number belong to the parser, so both are read before it is freed.
    const XML_Error code = XML_GetErrorCode(parser);
    const std::string text = "Line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                             (code == XML_ERROR_ABORTED ? "text too long" : XML_ErrorString(code));
    document.GetErrorSink()->Report(text.c_str(), 0);
  } else if (reader.current != &document) {
    ok = false;
  }
  XML_ParserFree(parser);
  return ok;
}

namespace {

// The gaps at D7 and F7 are the multiplication and division signs. Surrogates are refused too, so
// a name with a character beyond U+FFFF does not count as valid.
bool nameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF);
}

bool nameChar(char16_t c) { return nameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7; }

bool validName(std::u16string_view name) {
  if (name.empty() || !nameStart(name[0])) return false;
  for (char16_t c : name)
    if (!nameChar(c)) return false;
  return true;
}

// Characters XML 1.0 cannot hold become U+FFFD; markup is escaped.
std::u16string escaped(std::u16string_view text, bool attribute) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A complete pair is copied as two units and the index skips the second. Half a pair falls
    // through to the default branch: D83D DE00 is kept, while D800 before a blank becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      out += text[++i];
      continue;
    }
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += attribute ? u"&quot;" : u"\""; break;
      // In attributes a raw tab or line feed would be read back as a space, so both are written as
      // references there. A carriage return gets one in text as well, since readers turn a raw one
      // into a line feed.
      case u'\t': out += attribute ? u"&#9;" : u"\t"; break;
      case u'\n': out += attribute ? u"&#10;" : u"\n"; break;
      case u'\r': out += u"&#13;"; break;
      default:
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
          out += u'\xFFFD';
        else
          out += c;
    }
  }
  return out;
}

void writeElement(CIntpXMLNode& e, std::u16string& out, bool indent, int depth) {
  // The element's content is left out along with it, including sub-elements with valid names.
  if (!validName(e.GetName())) return;  // a start tag that cannot be written ends the element
  const std::u16string pad = indent ? std::u16string(size_t(depth) * 2, u' ') : u"";
  out += u"<" + e.GetName();
  for (uint16_t i = 0; i < e.GetCount(); ++i) {
    const auto* a = e.AttributeAt(i);
    // A bad attribute name costs just that attribute, and the element is still written.
    if (!a || !validName(a->name)) continue;
    out += u" " + a->name + u"=\"" + escaped(a->value, true) + u"\"";
  }
  out += u">";
  bool hasText = false;
  // Blanks put in next to text would change that text, so an element with a piece of text gets no
  // line breaks. The false value is passed down, so nothing below it is indented either.
  for (const auto& item : e.Content()) hasText = hasText || item.kind == 1;
  if (e.Content().empty()) {
    // Gives <empty> </empty>. Reading trims the blank away, so the element comes back without
    // content.
    out += u" ";
  } else {
    const bool nested = indent && !hasText;
    for (const auto& item : e.Content()) {
      if (item.kind == 1) {
        out += escaped(item.text, false);
      } else {
        // Each level adds two blanks: a child of the root starts after a line feed and two blanks,
        // its own child after four.
        if (nested) out += u"\n" + pad + u"  ";
        writeElement(*item.element, out, nested, depth + 1);
      }
    }
    if (nested) out += u"\n" + pad;
  }
  out += u"</" + e.GetName() + u">";
}

}  // namespace

std::string write(CIntpXMLNode& element, uint32_t flags) {
  const bool utf8 = flags & 0x2000;
  // The declared encoding must match the bytes made below, since a reader may rely on it.
  std::u16string text =
      std::u16string(u"<?xml version=\"1.0\" encoding=\"") + (utf8 ? u"UTF-8" : u"UTF-16") + u"\"?>\n";
  writeElement(element, text, !(flags & 0x4000), 0);
  text += u"\n";
  std::string bytes;
  if (utf8) {
    // Flag 0x1000 leaves out the mark here and in the UTF-16 branch.
    if (!(flags & 0x1000)) bytes = "\xEF\xBB\xBF";
    bytes += cp::toNarrow(text, cp::kUtf8);
  } else {
    // Little-endian, as the platform writes UTF-16.
    if (!(flags & 0x1000)) bytes = "\xFF\xFE";
    // Surrogate pairs need no special care, since each 16-bit unit is written on its own: '<'
    // becomes 3C 00.
    for (char16_t c : text) {
      bytes += char(c & 0xFF);
      bytes += char(c >> 8);
    }
  }
  return bytes;
}

}  // namespace xml
}  // namespace vek
