// Interpretation handles: ordered lists of objects (2D) or of 2D handles (3D) with a cursor and a
// name index.
#include <memory>
#include <new>
#include <string>

#include "interp/model/handle_file.h"
#include "interp/model/intp_arena.h"
#include "interp/model/intp_error.h"
#include "runtime/assert.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_model.h"
#include "vekglib/vekfile.h"

namespace vek {

// Keeps the elements of a handle in a doubly linked list, with a cursor for reading in order and
// an optional name list for lookup. The general handle does the linking, the index upkeep and the
// cursor moves on untyped elements; the 2D and 3D handles wrap these in typed calls and supply
// KeyOf and Adopt, which inserting calls back. A position given to callers is the address of a
// node, so it holds only until that node is removed. Destroying a handle deletes its elements,
// while removing one leaves it to the caller. Nodes come from one arena per handle, made at the
// first insert.
struct CIntpNode {
  CIntpNode* prev;
  CIntpNode* next;
  CObject* element;
};

namespace {

// The argument is a Where value cast to int and is not range checked, so this table and that enum
// must keep the same order.
const char* operationName(int where) {
  static const char* const names[] = {"InsertFirst", "InsertLast", "InsertBefore", "InsertAfter"};
  return names[where];
}

// -1 when `test` gives true for every element of the list that starts at `head`, else 0.
template <class Element, class Test>
int32_t everyElement(const CIntpNode* head, Test test) {
  // Stops at the first element that fails; an empty list gives VEK_TRUE.
  for (const CIntpNode* p = head; p; p = p->next)
    if (!test(*static_cast<const Element*>(p->element))) return VEK_FALSE;
  return VEK_TRUE;
}

}  // namespace

// --------------------------------------------------------------------------------------------
// CIntpHandleGeneral

CIntpHandleGeneral::CIntpHandleGeneral(std::u16string name, IIntpError* sink, uint32_t creationFlags,
                                       std::u16string description, bool indexed)
    : name_(std::move(name)),
      description_(description.empty() ? u"Undefined name" : std::move(description)),
      creationFlags_(creationFlags),
      sink_(sink ? sink : &intpHandleStdError()) {
  // Without an index nameList_ is not built, and lookups by name are refused until NewNameList
  // turns the index on.
  if (indexed) {
    indexed_ = 1;
    nameList_ = new CNameList(creationFlags & kIntpKeyAttributeMask);
  }
}

// Deletes the elements one by one, so a 3D handle takes its 2D handles with it, and these take
// their objects.
CIntpHandleGeneral::~CIntpHandleGeneral() {
  for (CIntpNode* node = head_; node;) {
    CIntpNode* next = node->next;
    delete node->element;
    node = next;
  }
  // Nodes hold only plain pointers and need no destructor, so dropping their chunks is enough. The
  // arena is null if nothing was ever inserted, which delete accepts.
  delete arena_;  // every node at once
  if (indexed_) delete nameList_;
}

void CIntpHandleGeneral::Report(const char* text, uint32_t attributes) const { sink_->Report(text, attributes); }

// Reached when a derived handle brings no removal of its own: it reports the call and returns 0,
// with the list unchanged.
int CIntpHandleGeneral::RemoveAt(IntpPosition) {
  Report("Internal error in the interpretation handle. The virtual 'CIntpHandleGeneral::RemoveAt' is used!", 0);
  return 0;
}

void CIntpHandleGeneral::GetError() {
  Report("Internal error in the interpretation handle. The virtual CIntpHandleGeneral::GetError is used!", 0);
}

// Converts to narrow text and hands over to the narrow overload, so a derived handle needs to
// supply just that one. A null path becomes an empty string, but a null description stays null.
bool CIntpHandleGeneral::WriteToFile(const char16_t* path, uint32_t flags, uint32_t* status,
                                     const char16_t* description, unsigned codePage) {
  const std::string narrowPath = intp::toNarrow(path ? path : u"");
  const std::string narrowDescription = description ? intp::toNarrow(description) : std::string();
  return WriteToFile(narrowPath.c_str(), flags, status, description ? narrowDescription.c_str() : nullptr, codePage);
}

bool CIntpHandleGeneral::WriteToFile(const char*, uint32_t, uint32_t*, const char*, unsigned) {
  Report("Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!", 0);
  return false;
}

namespace intp {

// Opens the file, lets the callback write the content and commits the replacement only if the
// callback gave true. Close runs on failure as well as on success, and the result is true only
// when opening, writing and committing all succeeded.
bool writeHandleFile(files::CVEKfileBase& file, const char* path, uint32_t flags, uint32_t* status,
                     const char* description, const std::function<bool()>& write) {
  if (!file.OpenForWriteReplacing(path, flags, status, description)) {
    file.Close();
    return false;
  }
  const bool written = write() && file.CommitReplacement(flags, status);
  file.Close();
  return written;
}

}  // namespace intp

bool CIntpHandleGeneral::WriteToString(std::u16string&, uint32_t) {
  Report("Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!", 0);
  return false;
}

std::string CIntpHandleGeneral::WriteToString(uint32_t) {
  Report("Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!", 0);
  return {};
}

// Steps along the list without touching the cursor, unlike NextElement; a null position gives
// null.
IntpPosition CIntpHandleGeneral::NextPosition(IntpPosition position) { return position ? position->next : nullptr; }
CObject* CIntpHandleGeneral::ElementOf(IntpPosition position) { return position ? position->element : nullptr; }
// Swaps the pointer only: the old element is not deleted, and position must not be null.
void CIntpHandleGeneral::SetElement(IntpPosition position, CObject* element) { position->element = element; }

// Puts the cursor back on the first element. Bit 1 of flags also resets the name list; writing
// passes 0 to leave that alone.
void CIntpHandleGeneral::Reset(uint32_t flags) {
  cursor_ = head_;
  restart_ = 0;
  if ((flags & 1) && nameList_) nameList_->ResetAll();
}

// Leaves the cursor on the element at index, so NextElement returns that one: index 2 in A, B, C
// makes C the next result. An index past the end gives null, and the next NextElement then reports
// the end.
IntpPosition CIntpHandleGeneral::SetPos(uint16_t index) {
  restart_ = 0;
  cursor_ = head_;
  for (uint16_t i = 0; cursor_ && i < index; ++i) cursor_ = cursor_->next;
  return cursor_;
}

// Builds an index over the present elements in list order. With kIntpNameListDoNotInstall the
// handle keeps no pointer to it, so later inserts and removals do not reach that list. indexed_
// can then be set while nameList_ is null, which is why other methods test both.
CNameList* CIntpHandleGeneral::NewNameList(uint32_t flags) {
  indexed_ = 1;
  auto* list = new CNameList(flags & kIntpKeyAttributeMask);
  for (CIntpNode* node = head_; node; node = node->next)
    list->Add(KeyOf(node->element, list->KeyAttribute()).c_str(), node);
  if (!(flags & kIntpNameListDoNotInstall)) nameList_ = list;
  return list;
}

// Gives the copy an empty name list with the same key attribute. It must run before elements are
// inserted into the copy, since each insert adds its own key to that list.
void CIntpHandleGeneral::CopyIndexingTo(CIntpHandleGeneral& copy) const {
  if (copy.indexed_) delete copy.nameList_;
  copy.nameList_ = nullptr;
  copy.indexed_ = indexed_;
  // When this handle is marked as indexed but holds no list, the key attribute comes from its
  // creation flags instead.
  if (indexed_)
    copy.nameList_ = new CNameList(nameList_ ? nameList_->KeyAttribute() : creationFlags_ & kIntpKeyAttributeMask);
}

// The cursor names the element to return next. The end is reported once with null, and the call
// after that starts over: a list of A and B gives A, B, null, A.
CObject* CIntpHandleGeneral::NextElement(IntpPosition* out) {
  if (restart_) {
    restart_ = 0;
    cursor_ = head_;
  }
  accessed_ = 1;
  if (!cursor_) {
    restart_ = 1;
    return nullptr;
  }
  CIntpNode* node = cursor_;
  if (out) *out = node;
  cursor_ = node->next;
  return node->element;
}

// Walks from the head, so the cost grows with index. Success leaves the cursor behind the element
// found, so NextElement continues from there; a failed call leaves it as it was.
CObject* CIntpHandleGeneral::ElementByNum(uint16_t index, IntpPosition* out) {
  if (index >= count_) {
    rt::internalAssert("Input error in CIntpHandleGeneral::GetByNum. The index is out of range!");
    return nullptr;
  }
  CIntpNode* node = head_;
  for (uint16_t i = 0; i < index; ++i) node = node->next;
  restart_ = 0;
  accessed_ = 1;
  cursor_ = node->next;
  if (out) *out = node;
  return node->element;
}

// Positions are not checked against this list; only null is caught. Reading goes on with the
// element after this one.
CObject* CIntpHandleGeneral::ElementAt(IntpPosition position) {
  if (!position) {
    rt::internalAssert("Input error in CIntpHandleGeneral::GetAt. The position is NULL!");
    return nullptr;
  }
  restart_ = 0;
  accessed_ = 1;
  cursor_ = position->next;
  return position->element;
}

// A disabled index is reported as misuse, but a missing list or an unknown name just gives null.
// Reading continues behind a hit, and a miss leaves the cursor and out unchanged.
CObject* CIntpHandleGeneral::ElementByName(const char* name, IntpPosition* out, const char* disabledText) {
  if (!indexed_) {
    rt::internalAssert(disabledText);
    return nullptr;
  }
  if (!nameList_) return nullptr;
  CIntpNode* node = nameList_->LookupNext(name);
  if (!node) return nullptr;
  restart_ = 0;
  accessed_ = 1;
  if (out) *out = node;
  cursor_ = node->next;
  return node->element;
}

// All inserts end here. The element belongs to the handle once a position is returned; on null it
// was not linked and stays with the caller.
IntpPosition CIntpHandleGeneral::InsertElement(Where where, IntpPosition position, CObject* element) {
  const char* operation = operationName(int(where));
  if (!element) {
    rt::internalAssert(std::string("Input error in CIntpHandleGeneral::") + operation + ". The element is NULL!");
    return nullptr;
  }
  // A null position is reported, yet the insert goes on: Before turns into First and After into
  // Last.
  if ((where == Where::Before || where == Where::After) && !position) {
    rt::internalAssert(std::string("Input error in CIntpHandleGeneral::") + operation +
                       ". The in-position is in-valid!");
    where = where == Where::Before ? Where::First : Where::Last;
  }
  // Counts are 16-bit: one more element than 65535 would wrap the count.
  CIntpNode* node = nullptr;
  if (count_ < intp::kMaxCount) {
    // The arena is made on the first insert, so a handle that stays empty has none. Both a failed
    // arena and a failed take leave node null and end in the report below.
    if (!arena_) arena_ = new (std::nothrow) IntpArena();
    if (void* room = arena_ ? arena_->take(sizeof(CIntpNode)) : nullptr)
      node = new (room) CIntpNode{nullptr, nullptr, element};
  }
  if (!node) {
    Report((std::string("Internal error in CIntpHandleGeneral::") + operation + ". Out of memory!").c_str(), 32);
    return nullptr;
  }
  // Reducing the four cases to one predecessor lets the linking below serve them all. Inserting X
  // before C in A, C gives before = A, so X gets prev A and next C.
  CIntpNode* before = nullptr;  // the new node goes after this one (null: at the front)
  switch (where) {
    case Where::First: before = nullptr; break;
    case Where::Last: before = tail_; break;
    case Where::Before: before = position->prev; break;
    case Where::After: before = position; break;
  }
  node->prev = before;
  // The successor must be read here, before the links of the neighbours are overwritten.
  node->next = before ? before->next : head_;
  // No successor means the new node is last. In an empty list there is no predecessor either, so
  // it becomes both tail and head.
  if (node->next) {
    node->next->prev = node;
  } else {
    tail_ = node;
  }
  if (before) {
    before->next = node;
  } else {
    head_ = node;
  }
  ++count_;
  Adopt(element);
  if (indexed_ && nameList_) nameList_->Add(KeyOf(element, nameList_->KeyAttribute()).c_str(), node);
  // Either branch makes the next NextElement start at the head, so an insert in the middle of a
  // read loop begins the loop again.
  if (where == Where::First) {
    cursor_ = head_;
    restart_ = 0;
  } else {
    restart_ = 1;
  }
  return node;
}

// Takes the node out and returns 1; the element itself is not deleted and passes to the caller. A
// result of 0 means that the list is unchanged.
int CIntpHandleGeneral::RemoveElement(IntpPosition position, const char* invalidText, const char* notIndexedText) {
  if (!position) {
    rt::internalAssert(invalidText);
    return 0;
  }
  if (!position->element) return 0;
  // Out of the index first: an element the index cannot account for stays where it is, so the
  // index never keeps a position that is gone.
  if (indexed_ && nameList_ &&
      !nameList_->RemoveKey(KeyOf(position->element, nameList_->KeyAttribute()).c_str(), position)) {
    Report(notIndexedText, 32);
    return 0;
  }
  --count_;
  // The cursor must not stay on a node whose memory the next insert may reuse.
  if (cursor_ == position) cursor_ = position->prev;
  if (position->prev) {
    position->prev->next = position->next;
  } else {
    head_ = position->next;
  }
  if (position->next) {
    position->next->prev = position->prev;
  } else {
    tail_ = position->prev;
  }
  // The arena writes its free link over the start of the node, so every read through position has
  // to come before this. The next insert may hand out the same address, and an old position would
  // then name another element.
  arena_->give(position, sizeof(CIntpNode));
  return 1;
}

// --------------------------------------------------------------------------------------------
// CIntpHandle2D

CIntpHandle2D::CIntpHandle2D(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description)
    : CIntpHandle2D(intp::toWide(name ? name : ""), sink, creationFlags,
                    description && *description ? intp::toWide(description)
                                                : u"the section '" + intp::toWide(name ? name : "") + u"'") {}

// The name index is on unless kIntpNo2DNameIndex is set in the creation flags.
CIntpHandle2D::CIntpHandle2D(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description)
    : CIntpHandleGeneral(std::move(name), sink, creationFlags, std::move(description),
                         !(creationFlags & kIntpNo2DNameIndex)) {}

// A 2D handle indexes each object by the attribute whose number is keyAttribute.
std::string CIntpHandle2D::KeyOf(CObject* element, unsigned keyAttribute) const {
  return static_cast<IIntpObjectHandle*>(element)->PeekAttribute(uint16_t(keyAttribute));
}

// An object starts as unread in its new handle, whatever was done with it before.
void CIntpHandle2D::Adopt(CObject* element) { static_cast<IIntpObjectHandle*>(element)->SetRead(false); }

IIntpObjectHandle* CIntpHandle2D::GetNext(IntpPosition* out) {
  return static_cast<IIntpObjectHandle*>(NextElement(out));
}

IIntpObjectHandle* CIntpHandle2D::GetByNum(uint16_t index, IntpPosition* out) {
  return static_cast<IIntpObjectHandle*>(ElementByNum(index, out));
}

IIntpObjectHandle* CIntpHandle2D::GetAt(IntpPosition position) {
  return static_cast<IIntpObjectHandle*>(ElementAt(position));
}

// Repeated calls go through the name list, which Reset with bit 1 resets.
IIntpObjectHandle* CIntpHandle2D::GetByName(const char* name, IntpPosition* out) {
  return static_cast<IIntpObjectHandle*>(
      ElementByName(name, out, "Input error in 'CIntpHandle2D::GetByName'. The get by name abiltiy is disabled!"));
}

IntpPosition CIntpHandle2D::InsertFirst(IIntpObjectHandle* object) {
  return InsertElement(Where::First, nullptr, object);
}
IntpPosition CIntpHandle2D::InsertLast(IIntpObjectHandle* object) {
  return InsertElement(Where::Last, nullptr, object);
}
IntpPosition CIntpHandle2D::InsertBefore(IntpPosition position, IIntpObjectHandle* object) {
  return InsertElement(Where::Before, position, object);
}
IntpPosition CIntpHandle2D::InsertAfter(IntpPosition position, IIntpObjectHandle* object) {
  return InsertElement(Where::After, position, object);
}

// The object outlives its removal, so the caller must delete it or insert it elsewhere.
int CIntpHandle2D::RemoveAt(IntpPosition position) {
  return RemoveElement(position, "Input error in CIntpHandle2D::RemoveAt. The position is in-valid!",
                       "Internal error in CIntpHandle2D::RemoveAt. The entry could not be found in the name list!");
}

// Replaces the object in place, so the position stays valid and the count does not change. The
// handle takes over the new object and deletes the old one.
bool CIntpHandle2D::SetAt(IntpPosition position, IIntpObjectHandle* object) {
  if (!position) {
    rt::internalAssert("Input error in CIntpHandle2D::SetAt. The position is in-valid!");
    return false;
  }
  if (!object) {
    rt::internalAssert("Input error in CIntpHandle2D::SetAt. The object is NULL!");
    return false;
  }
  object->SetRead(false);
  CObject* old = ElementOf(position);
  SetElement(position, object);
  // Setting the object that is already there must not delete it, as the node still points to it.
  if (old != object) delete old;
  // The next NextElement begins at the head again, as after an insert.
  restart_ = 1;
  return true;
}

// The name list has to be ready first, because InsertLast fills it while the copied objects
// arrive.
void CIntpHandle2D::CopyObjectsTo(CIntpHandle2D& copy) const {
  CopyIndexingTo(copy);
  for (IntpPosition p = head_; p; p = p->next) copy.InsertLast(static_cast<IIntpObjectHandle*>(p->element)->Copy());
}

// Objects are copied one by one, but the error sink is shared, so it must outlive both handles.
CIntpHandle2D* CIntpHandle2D::Copy() const {
  auto* copy = new CIntpHandle2D(name_, sink_, creationFlags_, description_);
  CopyObjectsTo(*copy);
  return copy;
}

// Gives the objects' text in list order. Unless kIntpWriteNoBraces is set it is framed, so an
// empty handle named A gives "{ A\r\n}\r\n\r\n".
std::string CIntpHandle2D::WriteToString(uint32_t flags) {
  std::string out;
  if (!(flags & kIntpWriteNoBraces)) out = "{ " + intp::toNarrow(name_) + "\r\n";
  // Writing moves the cursor to the head, so a read loop that was under way loses its place. The
  // loop below uses its own pointer.
  Reset(0);
  for (IntpPosition p = head_; p; p = p->next) {
    auto* object = static_cast<IIntpObjectHandle*>(p->element);
    object->ResetCursor();
    out += object->WriteToString(flags);
  }
  if (!(flags & kIntpWriteNoBraces)) out += "}\r\n\r\n";
  return out;
}

int32_t CIntpHandle2D::IsConvertableToCodepage(unsigned codePage) const {
  return everyElement<IIntpObjectHandle>(
      head_, [&](const IIntpObjectHandle& e) { return e.IsConvertableToCodepage(codePage); });
}

// On a system that is not double-byte the answer is VEK_TRUE without a look at the text.
int32_t CIntpHandle2D::Is7bitAscii() const {
  if (!intp::isDoubleByteSystem()) return VEK_TRUE;
  return everyElement<IIntpObjectHandle>(head_, [](const IIntpObjectHandle& e) { return e.Is7bitAscii(); });
}

// With the default descriptions, section A inside stream B gives "the section 'A' in the stream
// 'B'".
std::u16string CIntpHandle2D::GetMessageDescription() const {
  if (!parentDescription_) return description_;
  return description_ + u" in " + *parentDescription_;
}

// Keeps pointers to the parent's strings, not copies, so they hold only while the parent lives. A
// child that leaves its parent must go through DetachFromParent.
void CIntpHandle2D::SetParent(const CIntpHandle3D* parent) {
  parentName_ = &parent->GetName();
  parentDescription_ = &parent->GetDescription();
}

// Copies the parent's strings before pointing to the copies. Messages of a removed child thus
// still name its former parent, even after that parent is gone.
void CIntpHandle2D::DetachFromParent() {
  if (!parentName_) return;
  keptParentName_ = *parentName_;
  keptParentDescription_ = *parentDescription_;
  parentName_ = &keptParentName_;
  parentDescription_ = &keptParentDescription_;
}

// --------------------------------------------------------------------------------------------
// CIntpHandle3D

CIntpHandle3D::CIntpHandle3D(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description)
    : CIntpHandle3D(intp::toWide(name ? name : ""), sink, creationFlags,
                    description && *description ? intp::toWide(description)
                                                : u"the stream '" + intp::toWide(name ? name : "") + u"'") {}

CIntpHandle3D::CIntpHandle3D(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description)
    : CIntpHandleGeneral(std::move(name), sink, creationFlags, std::move(description),
                         !(creationFlags & kIntpNo3DNameIndex)) {}

// A 3D handle indexes its children by their own name and ignores the key attribute.
std::string CIntpHandle3D::KeyOf(CObject* element, unsigned) const {
  return intp::toNarrow(static_cast<CIntpHandle2D*>(element)->GetName());
}

// Runs on each insert, so a child's messages name the handle that now holds it.
void CIntpHandle3D::Adopt(CObject* element) {
  auto* child = static_cast<CIntpHandle2D*>(element);
  child->SetAccessed(false);
  child->SetParent(this);
}

CIntpHandle2D* CIntpHandle3D::GetNext(IntpPosition* out) { return static_cast<CIntpHandle2D*>(NextElement(out)); }

CIntpHandle2D* CIntpHandle3D::GetByNum(uint16_t index, IntpPosition* out) {
  return static_cast<CIntpHandle2D*>(ElementByNum(index, out));
}

CIntpHandle2D* CIntpHandle3D::GetAt(IntpPosition position) { return static_cast<CIntpHandle2D*>(ElementAt(position)); }

CIntpHandle2D* CIntpHandle3D::GetByName(const char* name, IntpPosition* out) {
  return static_cast<CIntpHandle2D*>(
      ElementByName(name, out, "Input error in 'CIntpHandle3D::GetByName'. The get by name abiltiy is disabled!"));
}

IntpPosition CIntpHandle3D::InsertFirst(CIntpHandle2D* handle) { return InsertElement(Where::First, nullptr, handle); }
IntpPosition CIntpHandle3D::InsertLast(CIntpHandle2D* handle) { return InsertElement(Where::Last, nullptr, handle); }
IntpPosition CIntpHandle3D::InsertBefore(IntpPosition position, CIntpHandle2D* handle) {
  return InsertElement(Where::Before, position, handle);
}
IntpPosition CIntpHandle3D::InsertAfter(IntpPosition position, CIntpHandle2D* handle) {
  return InsertElement(Where::After, position, handle);
}

// The child is fetched first, because its node is given back during removal. A null position gives
// a null child, but removal then returns 0 and the child is not used.
int CIntpHandle3D::RemoveAt(IntpPosition position) {
  auto* child = static_cast<CIntpHandle2D*>(ElementOf(position));
  const int removed =
      RemoveElement(position, "Input error in CIntpHandle3D::RemoveAt. The position is in-valid!",
                    "Internal error in CIntpHandle3D::RemoveAt. The entry could not be found in the name list!");
  if (removed) child->DetachFromParent();
  return removed;
}

// Each copied child gets the new handle as its parent when InsertLast adopts it.
void CIntpHandle3D::CopyChildrenTo(CIntpHandle3D& copy) const {
  CopyIndexingTo(copy);
  for (IntpPosition p = head_; p; p = p->next) copy.InsertLast(static_cast<CIntpHandle2D*>(p->element)->Copy());
}

CIntpHandle3D* CIntpHandle3D::Copy() const {
  auto* copy = new CIntpHandle3D(name_, sink_, creationFlags_, description_);
  CopyChildrenTo(*copy);
  return copy;
}

// Joins the text of the children with nothing of its own around them, so a handle without children
// gives an empty string.
std::string CIntpHandle3D::WriteToString(uint32_t flags) {
  std::string out;
  for (IntpPosition p = head_; p; p = p->next) {
    auto* child = static_cast<CIntpHandle2D*>(p->element);
    child->Reset(0);
    out += child->WriteToString(flags);
  }
  return out;
}

// Writes the children one after another in list order, each turned into text just before it is
// written.
bool CIntpHandle3D::WriteToFile(const char* path, uint32_t flags, uint32_t* status, const char* description,
                                unsigned codePage) {
  uint32_t localStatus = 0;
  // Gives the file calls a place for their status when the caller wants none.
  if (!status) status = &localStatus;
  // A handle created with kIntpOemCodePage writes that way even if the caller does not ask for it.
  // The mask drops the low 16 bits, among others, before the flags reach the file.
  flags = (flags | (creationFlags_ & kIntpOemCodePage)) & 0x1F2F0000u;
  std::unique_ptr<files::CVEKfileBase> file;
  if (flags & files::kFileUtf16) {
    file = std::make_unique<files::CVEKfileWide>(int32_t(cp::kUtf16));
  } else {
    // Code page 0 lets the handle choose: 850 or 1252 on a double-byte system, 1 or 0 elsewhere,
    // the first of each pair when the OEM flag is set. Any other value is used as given.
    if (codePage == 0) {
      const bool oem = (flags & files::kFileOem) != 0;
      codePage = intp::isDoubleByteSystem() ? (oem ? 850 : 1252) : (oem ? 1 : 0);
    }
    file = std::make_unique<files::CVEKfileNarrow>(int32_t(codePage));
  }
  return intp::writeHandleFile(*file, path, flags, status, description, [&] {
    for (IntpPosition p = head_; p; p = p->next) {
      auto* child = static_cast<CIntpHandle2D*>(p->element);
      child->Reset(0);
      // Passing 0 keeps the braces that mark each section. A failed write ends the loop and
      // returns false, so the replacement is not committed.
      if (!file->WriteNarrow(child->WriteToString(0).c_str(), flags, status)) return false;
    }
    return true;
  });
}

int32_t CIntpHandle3D::IsConvertableToCodepage(unsigned codePage) const {
  return everyElement<CIntpHandle2D>(head_,
                                     [&](const CIntpHandle2D& e) { return e.IsConvertableToCodepage(codePage); });
}

// Asks the children only on a double-byte system; one child that fails makes the whole result
// VEK_FALSE.
int32_t CIntpHandle3D::Is7bitAscii() const {
  if (!intp::isDoubleByteSystem()) return VEK_TRUE;
  return everyElement<CIntpHandle2D>(head_, [](const CIntpHandle2D& e) { return e.Is7bitAscii(); });
}

}  // namespace vek
