// The interpretation object model: objects of string attributes, 2D handles of objects, 3D handles
// of 2D handles, their case-insensitive name indexes and the undefined marker.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vekglib/export.h"
#include "vekglib/intp_error.h"
#include "vekglib/object.h"
#include "vekglib/undefined_marker.h"

namespace vek {

namespace intp {

/// Attribute and element counts are 16-bit: a container refuses more than this.
constexpr uint32_t kMaxCount = 0xFFFF;
/// The index handed out by GetNext at the end of an object's attributes (-1 as 16 bits).
constexpr uint16_t kNoIndex = 0xFFFF;

}  // namespace intp

class IntpObjectArena;

// --------------------------------------------------------------------------------------------
// Objects

/// An interpretation object: an ordered list of string attributes, attribute 0 the entry's name.
class VEK_CXX_API IIntpObjectHandle : public CObject {
 public:
  IIntpObjectHandle(const IIntpObjectHandle&) = delete;
  IIntpObjectHandle& operator=(const IIntpObjectHandle&) = delete;

  const char* GetRuntimeClass() const override { return "IIntpObjectHandle"; }

  /// A new object of the same width / of the other width with the same attributes.
  virtual IIntpObjectHandle* Copy() const = 0;
  virtual IIntpObjectHandle* CopyOtherWidth() const = 0;
  /// The next attribute in result slot A1 / W1, null at the end (then `index` gets kNoIndex).
  virtual const char* GetNext(uint16_t* index = nullptr) = 0;
  virtual const char16_t* GetNextW(uint16_t* index = nullptr) = 0;
  /// Copies attribute `index` into `out`; the cursor moves to it and the object counts as read.
  virtual bool GetByNum(uint16_t index, std::u16string& out) = 0;
  virtual bool GetByNum(uint16_t index, std::string& out) = 0;
  /// GetByNum into result slot A1 / W1; null when the index is out of range.
  virtual const char* GetAttributeByNum(uint16_t index) = 0;
  virtual const char16_t* GetAttributeByNumW(uint16_t index) = 0;
  virtual bool InsertFirst(const char16_t* text) = 0;
  virtual bool InsertFirst(const char* text) = 0;
  virtual bool InsertLast(const char16_t* text) = 0;
  virtual bool InsertLast(const char* text) = 0;
  virtual bool InsertBefore(uint16_t index, const char16_t* text) = 0;
  virtual bool InsertBefore(uint16_t index, const char* text) = 0;
  virtual bool InsertAfter(uint16_t index, const char16_t* text) = 0;
  virtual bool InsertAfter(uint16_t index, const char* text) = 0;
  virtual bool Remove(uint16_t index) = 0;
  /// Replaces attribute `index`. Narrow text given to a wide object is converted with
  /// `codePage` (0, 1200 and 1201: ANSI); wide text given to a narrow object with ANSI.
  virtual bool Set(uint16_t index, const char16_t* text, unsigned codePage = 0) = 0;
  virtual bool Set(uint16_t index, const char* text, unsigned codePage = 0) = 0;
  virtual void RemoveAll() = 0;
  /// The object's text form; the kinds of object that have one define it.
  virtual std::string WriteToString(uint32_t flags);
  /// -1 when every defined attribute can be stored in `codePage`, else 0.
  virtual int32_t IsConvertableToCodepage(unsigned codePage) const = 0;
  /// -1 unless some defined attribute holds a double-byte character, else 0.
  virtual int32_t Is7bitAscii() const = 0;

  uint16_t GetSize() const { return uint16_t(count_); }
  /// Index of the attribute last returned by GetNext or GetByNum, -1 when none.
  int32_t GetCursor() const { return cursor_; }
  /// The next GetNext starts again with attribute 0.
  void ResetCursor() { cursor_ = -1; }
  bool IsRead() const { return readFlag_ != 0; }
  void SetRead(bool read) { readFlag_ = read ? 1 : 0; }
  IIntpError* GetErrorSink() const { return sink_; }
  /// True when the object reports through its own standard sink.
  bool UsesOwnSink() const { return sink_ == &ownSink_; }
  /// Attribute `index` as narrow text without moving the cursor or marking the object read
  /// (reported like GetByNum and empty when out of range).
  std::string PeekAttribute(uint16_t index);

  /// Objects come from the heap or from a reader's arena; a word before each tells which, so that
  /// `delete` gives the memory back to where it came from.
  static void* operator new(size_t size);
  static void operator delete(void* p);

 protected:
  /// Memory for an object of `size` bytes that `delete` gives back to `arena` (the heap when it is
  /// null or when the arena has no room).
  static void* Allocate(size_t size, IntpObjectArena* arena);

  explicit IIntpObjectHandle(IIntpError* sink) : sink_(sink ? sink : &ownSink_) {}

  uint32_t count_ = 0;
  int32_t cursor_ = -1;
  uint32_t readFlag_ = 0;
  IIntpError* sink_;
  CIntpStdError ownSink_;
};

/// The objects with narrow (char) and wide (char16_t) attributes.
template <class T>
class VEK_CXX_API CIntpObjectHandle : public IIntpObjectHandle {
  static_assert(std::same_as<T, char> || std::same_as<T, char16_t>);

 public:
  using Text = std::basic_string<T>;

  /// `count` attributes, every one undefined.
  CIntpObjectHandle(uint16_t count, IIntpError* sink);
  /// A wide object is made as a profile parameter: three undefined attributes.
  explicit CIntpObjectHandle(IIntpError* sink = nullptr) requires std::same_as<T, char16_t>
      : CIntpObjectHandle(3, sink) {}
  ~CIntpObjectHandle() override { RemoveAll(); }

  const char* GetRuntimeClass() const override;

  IIntpObjectHandle* Copy() const override;
  IIntpObjectHandle* CopyOtherWidth() const override;
  const char* GetNext(uint16_t* index = nullptr) override;
  const char16_t* GetNextW(uint16_t* index = nullptr) override;
  bool GetByNum(uint16_t index, std::u16string& out) override;
  bool GetByNum(uint16_t index, std::string& out) override;
  const char* GetAttributeByNum(uint16_t index) override;
  const char16_t* GetAttributeByNumW(uint16_t index) override;
  bool InsertFirst(const char16_t* text) override;
  bool InsertFirst(const char* text) override;
  bool InsertLast(const char16_t* text) override;
  bool InsertLast(const char* text) override;
  bool InsertBefore(uint16_t index, const char16_t* text) override;
  bool InsertBefore(uint16_t index, const char* text) override;
  bool InsertAfter(uint16_t index, const char16_t* text) override;
  bool InsertAfter(uint16_t index, const char* text) override;
  bool Remove(uint16_t index) override;
  bool Set(uint16_t index, const char16_t* text, unsigned codePage = 0) override;
  bool Set(uint16_t index, const char* text, unsigned codePage = 0) override;
  void RemoveAll() override;
  int32_t IsConvertableToCodepage(unsigned codePage) const override;
  int32_t Is7bitAscii() const override;

  /// An object of `count` attributes with these texts (the undefined marker for a null one),
  /// made with its texts in one block of memory: a reader's objects cost one allocation each.
  /// `arena` (may be null) is where the reader keeps the memory of its objects.
  static CIntpObjectHandle* MakePacked(const std::basic_string_view<T>* texts, uint16_t count, IIntpError* sink,
                                       IntpObjectArena* arena = nullptr);

  /// The stored attribute texts. On an object made packed the first call moves its texts into
  /// the list, so that it is not to be made from two threads at once.
  const std::vector<Text>& Attributes() const {
    if (packed_) Unpack();
    return attributes_;
  }

 private:
  struct PackedTag {};
  CIntpObjectHandle(PackedTag, uint16_t count, IIntpError* sink);
  /// Attribute `index` (below count_) as it is stored.
  std::basic_string_view<T> View(size_t index) const;
  /// The texts of a packed object move into the list of attributes, before the first change.
  void Unpack() const;
  bool insertAt(size_t where, Text&& text, const char* operation);
  bool insertBeside(uint16_t index, bool after, Text&& text);
  bool setAt(uint16_t index, Text&& text);
  template <class Out>
  bool readByNum(uint16_t index, Out& out);
  /// Moves the cursor on; the attribute index there, -1 at the end.
  int advanceCursor(uint16_t* index);

  mutable std::vector<Text> attributes_;  // empty while packed
  // While packed: the end of each attribute's text (count_ offsets) and after them the texts, each
  // followed by its 0, in the object's own block; null once the texts are in attributes_.
  mutable const uint32_t* packed_ = nullptr;
};

extern template class CIntpObjectHandle<char>;
extern template class CIntpObjectHandle<char16_t>;
using CIntpObjectHandleA = CIntpObjectHandle<char>;
using CIntpObjectHandleW = CIntpObjectHandle<char16_t>;

// --------------------------------------------------------------------------------------------
// Name indexes

/// A place in a handle's list of elements; null for none.
struct CIntpNode;
using IntpPosition = CIntpNode*;
class IntpArena;

/// The positions that share one name, in the order of insertion, with a cursor of their own.
class VEK_CXX_API CNameInstanceList {
 public:
  CNameInstanceList() = default;
  ~CNameInstanceList();
  CNameInstanceList(const CNameInstanceList&) = delete;
  CNameInstanceList& operator=(const CNameInstanceList&) = delete;

  /// Appends a position; false (and a message) when there is no memory for it.
  bool Add(IntpPosition position);
  /// Removes one position; false when it is not in the list.
  bool Remove(IntpPosition position);
  /// The position at the cursor, moving the cursor on; null once at the end, after which the
  /// next call starts again at the first.
  IntpPosition Next();
  /// The cursor moves back to the first position.
  void Reset();
  size_t GetCount() const { return count_; }
  std::span<const IntpPosition> Positions() const { return {data(), count_}; }

 private:
  // A name mostly has one position: it is kept in place, more in a block of their own.
  IntpPosition* data() { return capacity_ > 1 ? many_ : &one_; }
  const IntpPosition* data() const { return capacity_ > 1 ? many_ : &one_; }

  uint32_t count_ = 0;
  uint32_t capacity_ = 1;
  union {
    IntpPosition one_ = nullptr;
    IntpPosition* many_;
  };
  uint32_t cursor_ = 0;
  bool restart_ = true;
};

/// A handle's name index: a map without regard to case from a name to its positions. It starts
/// with kBuckets buckets and spreads its names over more as it fills.
class VEK_CXX_API CNameList {
 public:
  static constexpr unsigned kBuckets = 53;

  /// `keyAttribute` is the attribute number that gives a 2D handle's objects their names.
  explicit CNameList(unsigned keyAttribute);
  ~CNameList();
  CNameList(const CNameList&) = delete;
  CNameList& operator=(const CNameList&) = delete;

  unsigned KeyAttribute() const { return keyAttribute_; }
  /// The next position stored under `name`; null when the name is unknown or its positions have
  /// all been handed out (the call after that starts again at the first).
  IntpPosition LookupNext(const char* name);
  /// The positions of one name, null when the name is unknown.
  CNameInstanceList* Find(const char* name) const;
  /// Appends `position` under `name`.
  bool Add(const char* name, IntpPosition position);
  /// Removes `position` from `name`, dropping the name with its last position. False when the
  /// name is unknown or does not hold the position.
  bool RemoveKey(const char* name, IntpPosition position);
  /// Every name's cursor moves back to its first position.
  void ResetAll();
  /// Number of distinct names.
  size_t GetCount() const { return count_; }

 private:
  struct Entry;
  /// The link that points at the name's entry, or the null link at the end of its bucket.
  Entry** Link(const char* name, uint32_t hash);
  void Grow();
  /// Ends an entry and gives back its memory.
  void destroy(Entry* e);

  unsigned keyAttribute_;
  std::vector<Entry*> buckets_;  // each the first entry of a chain
  size_t count_ = 0;
  size_t heapEntries_ = 0;      // entries with memory outside the arena
  IntpArena* arena_ = nullptr;  // the entries' memory, made with the first entry
};

// --------------------------------------------------------------------------------------------
// Handles

/// Creation flags of handles.
enum : uint32_t {
  kIntpKeyAttributeMask = 0x07,
  kIntpNo2DNameIndex = 0x08,
  kIntpNo3DNameIndex = 0x10,
  kIntpNameListDoNotInstall = 0x20,
  kIntpOemCodePage = 0x8000000,
};

/// Write flag: the 2D text form without its braces.
constexpr uint32_t kIntpWriteNoBraces = 0x20000;

/// What 2D and 3D handles share: an ordered list of elements with a cursor and a name index.
class VEK_CXX_API CIntpHandleGeneral : public CObject {
 public:
  ~CIntpHandleGeneral() override;
  CIntpHandleGeneral(const CIntpHandleGeneral&) = delete;
  CIntpHandleGeneral& operator=(const CIntpHandleGeneral&) = delete;

  const char* GetRuntimeClass() const override { return "CIntpHandleGeneral"; }

  /// Unlinks the element at `position` without deleting it; 1 when done, else 0.
  virtual int RemoveAt(IntpPosition position);
  /// Reports what no caller read; the kinds of handle that keep such a record define it.
  virtual void GetError();
  /// Writes the handle to a file; the wide form converts path and description and calls the
  /// narrow one.
  virtual bool WriteToFile(const char16_t* path, uint32_t flags, uint32_t* status, const char16_t* description,
                           unsigned codePage);
  virtual bool WriteToFile(const char* path, uint32_t flags, uint32_t* status, const char* description,
                           unsigned codePage);
  /// The wide text form; false when the kind of handle has none.
  virtual bool WriteToString(std::u16string& out, uint32_t flags);
  /// The narrow text form.
  virtual std::string WriteToString(uint32_t flags);
  virtual int32_t IsConvertableToCodepage(unsigned codePage) const = 0;
  virtual int32_t Is7bitAscii() const = 0;

  const std::u16string& GetName() const { return name_; }
  /// The phrase messages use for the handle.
  const std::u16string& GetDescription() const { return description_; }
  uint16_t GetCount() const { return count_; }
  uint32_t GetCreationFlags() const { return creationFlags_; }
  IIntpError* GetErrorSink() const { return sink_; }
  bool IsIndexed() const { return indexed_ != 0; }
  /// Whether an element was fetched since the handle was made or placed in a 3D handle.
  bool IsAccessed() const { return accessed_ != 0; }
  void SetAccessed(bool accessed) { accessed_ = accessed ? 1 : 0; }

  /// The cursor moves to the first element; with bit 0 every name of the index rewinds too.
  void Reset(uint32_t flags = 0);
  /// The next GetNext returns the element with this index; its position, null when none.
  IntpPosition SetPos(uint16_t index);
  /// Builds a name index keyed by attribute `flags & 7` holding every element and, unless
  /// bit 0x20 is set, makes it the current one. The previous index is not deleted.
  CNameList* NewNameList(uint32_t flags);
  CNameList* GetCurrentNameList() const { return nameList_; }
  /// Replaces the index pointer; nothing is deleted and the indexed flag stays as it is.
  void SetCurrentNameList(CNameList* list) { nameList_ = list; }
  /// The first / next position in order, null at the end.
  IntpPosition GetHeadPosition() const { return head_; }
  static IntpPosition NextPosition(IntpPosition position);

 protected:
  CIntpHandleGeneral(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description,
                     bool indexed);

  /// The name under which the index holds `element`.
  virtual std::string KeyOf(CObject* element, unsigned keyAttribute) const = 0;
  /// Prepares an element that enters the handle.
  virtual void Adopt(CObject* element) = 0;

  CObject* NextElement(IntpPosition* out);
  CObject* ElementByNum(uint16_t index, IntpPosition* out);
  CObject* ElementAt(IntpPosition position);
  CObject* ElementByName(const char* name, IntpPosition* out, const char* disabledText);
  enum class Where { First, Last, Before, After };
  IntpPosition InsertElement(Where where, IntpPosition position, CObject* element);
  /// Unlinks; `invalidText` reports a null position, `notIndexedText` a position the index lacks.
  int RemoveElement(IntpPosition position, const char* invalidText, const char* notIndexedText);
  static CObject* ElementOf(IntpPosition position);
  static void SetElement(IntpPosition position, CObject* element);
  /// The copy's index: a fresh one with this handle's key number when this one is indexed.
  void CopyIndexingTo(CIntpHandleGeneral& copy) const;
  void Report(const char* text, uint32_t attributes) const;

  std::u16string name_;
  std::u16string description_;
  IntpPosition head_ = nullptr;
  IntpPosition tail_ = nullptr;
  uint16_t count_ = 0;
  IntpPosition cursor_ = nullptr;
  uint32_t restart_ = 1;
  CNameList* nameList_ = nullptr;
  uint32_t indexed_ = 0;
  uint32_t accessed_ = 0;
  uint32_t creationFlags_;
  IIntpError* sink_;

 private:
  IntpArena* arena_ = nullptr;  // the list nodes' memory, made with the first node
};

class CIntpHandle3D;

/// A 2D handle: an ordered list of objects (a profile section, a command line, a declaration
/// block), indexed by the attribute `flags & 7` unless flag 0x08 is given.
class VEK_CXX_API CIntpHandle2D : public CIntpHandleGeneral {
 public:
  /// `description` null or empty gives "the section '<name>'".
  CIntpHandle2D(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description = nullptr);

  const char* GetRuntimeClass() const override { return "CIntpHandle2D"; }

  int RemoveAt(IntpPosition position) override;
  std::string WriteToString(uint32_t flags) override;
  using CIntpHandleGeneral::WriteToString;
  int32_t IsConvertableToCodepage(unsigned codePage) const override;
  int32_t Is7bitAscii() const override;
  /// A copy as a plain 2D handle with copies of every object.
  virtual CIntpHandle2D* Copy() const;

  IIntpObjectHandle* GetNext(IntpPosition* out = nullptr);
  IIntpObjectHandle* GetByNum(uint16_t index, IntpPosition* out = nullptr);
  IIntpObjectHandle* GetAt(IntpPosition position);
  /// The next object of that name (without regard to case), null after the last one.
  IIntpObjectHandle* GetByName(const char* name, IntpPosition* out = nullptr);
  /// Insertion hands the object to the handle; null when it was refused (then the caller keeps it).
  IntpPosition InsertFirst(IIntpObjectHandle* object);
  IntpPosition InsertLast(IIntpObjectHandle* object);
  IntpPosition InsertBefore(IntpPosition position, IIntpObjectHandle* object);
  IntpPosition InsertAfter(IntpPosition position, IIntpObjectHandle* object);
  /// Puts `object` in the place of the one at `position`, which is deleted. The index is not
  /// touched: the new object must have the same key.
  bool SetAt(IntpPosition position, IIntpObjectHandle* object);

  /// The name and description of the 3D handle this one was placed in (null before).
  const std::u16string* GetParentName() const { return parentName_; }
  const std::u16string* GetParentDescription() const { return parentDescription_; }
  /// The description followed by " in " and the parent's description when there is a parent.
  std::u16string GetMessageDescription() const;

 protected:
  std::string KeyOf(CObject* element, unsigned keyAttribute) const override;
  void Adopt(CObject* element) override;
  /// A handle with its texts as they are, for copies.
  CIntpHandle2D(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description);
  /// Gives `copy` (made with this handle's name, description, sink and flags) this handle's
  /// indexing and a copy of every object.
  void CopyObjectsTo(CIntpHandle2D& copy) const;

 private:
  friend class CIntpHandle3D;
  void SetParent(const CIntpHandle3D* parent);
  /// Taken out of its 3D handle: keeps its own copy of the parent's texts.
  void DetachFromParent();

  const std::u16string* parentName_ = nullptr;
  const std::u16string* parentDescription_ = nullptr;
  std::u16string keptParentName_;
  std::u16string keptParentDescription_;
};

/// A 3D handle: an ordered list of 2D handles (a profile), indexed by their names unless flag
/// 0x10 is given.
class VEK_CXX_API CIntpHandle3D : public CIntpHandleGeneral {
 public:
  /// `description` null or empty gives "the stream '<name>'".
  CIntpHandle3D(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description = nullptr);

  const char* GetRuntimeClass() const override { return "CIntpHandle3D"; }

  int RemoveAt(IntpPosition position) override;
  std::string WriteToString(uint32_t flags) override;
  using CIntpHandleGeneral::WriteToFile;
  using CIntpHandleGeneral::WriteToString;
  /// Writes every child's text: with flag 0x200000 a UTF-16 file, else an 8-bit file in
  /// `codePage` (0: the OEM code page for handles made with the OEM flag, else the ANSI one;
  /// 850 or 1252 on double-byte systems). The target is replaced only when all was written.
  bool WriteToFile(const char* path, uint32_t flags, uint32_t* status, const char* description,
                   unsigned codePage) override;
  int32_t IsConvertableToCodepage(unsigned codePage) const override;
  int32_t Is7bitAscii() const override;
  /// A copy as a plain 3D handle; every child is copied as what it is.
  virtual CIntpHandle3D* Copy() const;

  CIntpHandle2D* GetNext(IntpPosition* out = nullptr);
  CIntpHandle2D* GetByNum(uint16_t index, IntpPosition* out = nullptr);
  CIntpHandle2D* GetAt(IntpPosition position);
  CIntpHandle2D* GetByName(const char* name, IntpPosition* out = nullptr);
  IntpPosition InsertFirst(CIntpHandle2D* handle);
  IntpPosition InsertLast(CIntpHandle2D* handle);
  IntpPosition InsertBefore(IntpPosition position, CIntpHandle2D* handle);
  IntpPosition InsertAfter(IntpPosition position, CIntpHandle2D* handle);

 protected:
  std::string KeyOf(CObject* element, unsigned keyAttribute) const override;
  void Adopt(CObject* element) override;
  CIntpHandle3D(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description);
  /// Gives `copy` this handle's indexing and a copy of every child.
  void CopyChildrenTo(CIntpHandle3D& copy) const;
};

}  // namespace vek
