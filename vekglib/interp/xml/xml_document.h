// XML elements and documents as interpretation handles: attributes in the element list, content
// in document order, sub-elements found by name; read with expat, written by our own writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vekglib/intp_model.h"

namespace vek {

class CIntpXMLNode : public CIntpHandleGeneral {
 public:
  /// One attribute of the element list.
  class Attribute : public CObject {
   public:
    Attribute(std::u16string n, std::u16string v) : name(std::move(n)), value(std::move(v)) {}
    const char* GetRuntimeClass() const override { return "CIntpXMLNode::Attribute"; }
    std::u16string name;
    std::u16string value;
  };
  /// A content item: a sub-element (owned) or a text.
  struct Item {
    int kind;  ///< 0 sub-element, 1 text
    CIntpXMLNode* element;
    std::u16string text;
  };

  CIntpXMLNode(std::u16string name, CIntpXMLNode* parent, IIntpError* sink, uint32_t flags, uint32_t* status,
               std::u16string keyAttribute);
  ~CIntpXMLNode() override;
  const char* GetRuntimeClass() const override { return "CIntpXMLNode"; }

  int32_t IsConvertableToCodepage(unsigned codePage) const override;
  int32_t Is7bitAscii() const override { return 0; }

  virtual void IndexInParent();
  virtual void AttributeAdded(std::u16string_view name, std::u16string_view value);
  virtual CIntpXMLNode* OpenChild(std::u16string_view name);
  virtual CIntpXMLNode* CloseElement() { return parent_; }

  /// Attribute `index`, null outside the list.
  const Attribute* AttributeAt(uint16_t index);
  /// Inserts before `index` (0 to the count); false outside.
  bool InsertAttribute(int32_t index, std::u16string name, std::u16string value);
  bool InsertSubElement(int32_t index, CIntpXMLNode* sub);
  bool InsertText(int32_t index, std::u16string text);
  void AppendText(std::u16string text) { content_.push_back({1, nullptr, std::move(text)}); }

  const std::vector<Item>& Content() const { return content_; }
  CIntpXMLNode* Parent() const { return parent_; }
  /// The next sub-element under `name`; null when none or there is no index.
  CIntpXMLNode* SubElementByName(const std::string& name);

 protected:
  std::string KeyOf(CObject* element, unsigned keyAttribute) const override;
  void Adopt(CObject*) override {}
  /// Enters `sub` in this element's name index under `key`.
  void EnterInIndex(CIntpXMLNode* sub, std::u16string_view key);

  CIntpXMLNode* parent_;
  uint32_t* status_;
  std::vector<Item> content_;
  std::u16string keyAttribute_;
};

class CIntpXMLDocument : public CIntpXMLNode {
 public:
  CIntpXMLDocument(std::u16string name, IIntpError* sink, uint32_t flags, uint32_t* status, std::u16string keyAttribute)
      : CIntpXMLNode(std::move(name), nullptr, sink, flags, status, std::move(keyAttribute)) {}
  const char* GetRuntimeClass() const override { return "CIntpXMLDocument"; }

  bool WriteToString(std::u16string& out, uint32_t flags) override;
  using CIntpHandleGeneral::WriteToString;
  void AttributeAdded(std::u16string_view, std::u16string_view) override {}
  CIntpXMLNode* OpenChild(std::u16string_view name) override;
  CIntpXMLNode* CloseElement() override {
    state_ = 2;
    return this;
  }
  int32_t State() const { return state_; }

 private:
  int32_t state_ = 0;
};

namespace xml {

/// Parses `bytes` into `document` (namespaces on; external entities and outside definitions
/// refused; expansion bounded). Errors go to the document's sink; false after one. An `encoding`
/// overrides what the bytes declare.
bool parse(CIntpXMLDocument& document, std::string_view bytes, const char* encoding = nullptr);
/// The key attribute name as elements keep it: empty for null or the undefined marker.
std::u16string keyAttributeOf(const char16_t* key);
/// The document a read fills, made before parsing with the key attribute (none for null or the
/// undefined marker); the out document and status are set first. Null when memory runs out.
CIntpXMLDocument* newDocument(std::u16string name, CObject** out, const char16_t* keyAttribute, uint32_t flags,
                              uint32_t* status, IIntpError* sink);
/// The file bytes of an element and its subtree by the write flags.
std::string write(CIntpXMLNode& element, uint32_t flags);

}  // namespace xml
}  // namespace vek
