// Interpretation objects: ordered lists of narrow or wide string attributes.
#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "interp/model/intp_arena.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_model.h"

namespace vek {
namespace {

// Attribute text of width T from narrow or wide text; `codePage` converts narrow text.
template <class T>
std::basic_string<T> storedText(const char* text, unsigned codePage) {
  // A null pointer is stored as the undefined marker, while an empty string stays empty, so the
  // two remain distinguishable later through isDefined().
  if constexpr (std::same_as<T, char>) {
    return text ? std::string(text) : std::string(intp::undefinedAttr());
  } else {
    // The narrow marker takes the same conversion as ordinary text, so a null in a wide object
    // also ends up as a wide string.
    return intp::toWide(text ? std::string_view(text) : std::string_view(intp::undefinedAttr()), codePage);
  }
}

// Same rule for wide input: null becomes the marker, and text is converted only when the object's
// width differs. There is no code page here, so narrowing relies on the default of toNarrow().
template <class T>
std::basic_string<T> storedText(const char16_t* text) {
  if constexpr (std::same_as<T, char16_t>) {
    return text ? std::u16string(text) : std::u16string(intp::undefinedAttrW());
  } else {
    return intp::toNarrow(text ? std::u16string_view(text) : std::u16string_view(intp::undefinedAttrW()));
  }
}

std::string narrowOf(std::u16string_view text) { return intp::toNarrow(text); }
std::u16string wideOf(std::string_view text) { return intp::toWide(text); }
std::u16string wideOf(std::u16string_view text) { return std::u16string(text); }
// The overloads are chosen by the widths of source and target, which lets readByNum() be written
// once for all four combinations.
void convert(std::string_view from, std::string& to) { to.assign(from); }
void convert(std::u16string_view from, std::string& to) { to = intp::toNarrow(from); }
void convert(std::string_view from, std::u16string& to) { to = intp::toWide(from); }
void convert(std::u16string_view from, std::u16string& to) { to.assign(from); }

bool isDefined(std::string_view text) { return !intp::isUndefined(text); }
bool isDefined(std::u16string_view text) { return !intp::isUndefinedW(text); }

// Whether a wide text can be stored in `page` without loss.
bool storableIn(const std::u16string& text, unsigned page) {
  if (!cp::isKnownCodePage(page)) return false;
  // Pages above 50000 are tested by a round trip: the text is storable if narrowing and widening
  // give it back unchanged. For the other pages the converter reports through usedDefault whether
  // it had to substitute a character.
  if (page > 50000) return cp::toWide(cp::toNarrow(text, page), page) == text;
  bool usedDefault = false;
  cp::toNarrow(text, page, '?', &usedDefault);
  return !usedDefault;
}

bool holdsDoubleByteCharacter(std::string_view text) {
  // The bytes are read as unsigned char because plain char may be signed; 0xE4 would then be
  // negative and fail the test against 0x80.
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

bool holdsDoubleByteCharacter(std::u16string_view text) {
  // The byte order mark in either byte order is passed over, so a text that is otherwise ASCII is
  // not counted as double-byte because of it.
  for (char16_t c : text)
    if (c >= 0x80 && c != 0xFEFF && c != 0xFFFE) return true;
  return false;
}

}  // namespace

std::string IIntpObjectHandle::WriteToString(uint32_t) {
  sink_->Report("Internal error in the interpretation object. The virtual CIntpObjectHandle::WriteToString is used!",
                0);
  return {};
}

namespace {

// The word before every object: the arena its memory came from, null for the heap. Its size keeps
// the object aligned as the heap would.
struct ObjectHead {
  // The alignment pads the head to a multiple of the strictest fundamental alignment, so the
  // address right behind it suits whatever object follows.
  alignas(alignof(std::max_align_t)) IntpObjectArena* arena;
};

}  // namespace

// Puts an ObjectHead in front of the object and returns the address behind it. An arena that is
// absent, too small for the request or unable to supply room leads to the heap instead.
void* IIntpObjectHandle::Allocate(size_t size, IntpObjectArena* arena) {
  const size_t bytes = sizeof(ObjectHead) + size;
  void* room = arena && bytes <= IntpArena::kLargest ? arena->take(bytes) : nullptr;
  if (!room) {
    room = ::operator new(bytes);
    // The head must name the real source of the memory: were the arena kept here, operator delete
    // would release to it and leave the heap block allocated.
    arena = nullptr;
  }
  auto* head = ::new (room) ObjectHead{arena};
  return head + 1;
}

// Objects made with plain new get a head as well, because operator delete reads one in front of
// whatever it is given.
void* IIntpObjectHandle::operator new(size_t size) { return Allocate(size, nullptr); }

void IIntpObjectHandle::operator delete(void* p) {
  if (!p) return;
  // Steps back to the head written by Allocate(), so p has to be an address that Allocate()
  // returned. An arena is told that an object is gone without being given its address; a heap
  // block is freed from the head on, where it began.
  ObjectHead* head = static_cast<ObjectHead*>(p) - 1;
  if (IntpObjectArena* arena = head->arena) {
    arena->release();
  } else {
    ::operator delete(head);
  }
}

// Reads through GetByNum(), which moves the cursor and sets the read flag, and then puts both
// back, so a GetNext() loop in progress is not disturbed. An index out of range yields an empty
// string.
std::string IIntpObjectHandle::PeekAttribute(uint16_t index) {
  const int32_t cursor = cursor_;
  const uint32_t read = readFlag_;
  std::string text;
  GetByNum(index, text);
  cursor_ = cursor;
  readFlag_ = read;
  return text;
}

template <class T>
CIntpObjectHandle<T>::CIntpObjectHandle(uint16_t count, IIntpError* sink)
    : IIntpObjectHandle(sink), attributes_(count, std::basic_string<T>(intp::undefinedMarker<T>())) {
  count_ = count;
}

template <class T>
CIntpObjectHandle<T>::CIntpObjectHandle(PackedTag, uint16_t count, IIntpError* sink) : IIntpObjectHandle(sink) {
  // The count is set before there is any text behind it; View() must not be called until
  // MakePacked() has filled the block and set packed_.
  count_ = count;
}

// Builds the object in one block: the object itself, then one end offset per attribute, then the
// characters with a zero after each text. For "ab" and "c" it reserves 5 characters and stores the
// ends 2 and 4.
template <class T>
CIntpObjectHandle<T>* CIntpObjectHandle<T>::MakePacked(const std::basic_string_view<T>* texts, uint16_t count,
                                                       IIntpError* sink, IntpObjectArena* arena) {
  const std::basic_string_view<T> marker(intp::undefinedMarker<T>());
  // A view without data stands for a missing text and becomes the marker; an empty view that has a
  // data pointer stays an empty text.
  auto text = [&](size_t i) { return texts[i].data() ? texts[i] : marker; };
  size_t chars = 0;
  for (size_t i = 0; i < count; ++i) chars += text(i).size() + 1;
  // The offsets start directly behind the object without padding, which is aligned only if the
  // object's size is a multiple of their alignment.
  static_assert(sizeof(CIntpObjectHandle) % alignof(uint32_t) == 0);
  char* block =
      static_cast<char*>(Allocate(sizeof(CIntpObjectHandle) + count * sizeof(uint32_t) + chars * sizeof(T), arena));
  auto* object = ::new (block) CIntpObjectHandle(PackedTag{}, count, sink);
  auto* ends = reinterpret_cast<uint32_t*>(block + sizeof(CIntpObjectHandle));
  T* out = reinterpret_cast<T*>(ends + count);
  uint32_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::basic_string_view<T> t = text(i);
    std::copy(t.begin(), t.end(), out + at);
    at += uint32_t(t.size());
    out[at] = T(0);
    // The end is the position of the terminator, counted in characters and not bytes; the
    // increment then moves to the start of the next text.
    ends[i] = at++;
  }
  object->packed_ = ends;
  return object;
}

// A packed text begins one past the terminator of the one before: with ends 2 and 4, index 1
// begins at 3 and has length 1. The index is not checked, and the view points into the object's
// storage, so it must not be used after a change to the attributes.
template <class T>
std::basic_string_view<T> CIntpObjectHandle<T>::View(size_t index) const {
  if (!packed_) return attributes_[index];
  const uint32_t begin = index == 0 ? 0 : packed_[index - 1] + 1;
  return {reinterpret_cast<const T*>(packed_ + count_) + begin, packed_[index] - begin};
}

// Moves the texts into the vector form, which can be edited. The new vector is complete before
// packed_ is cleared, since View() reads through it; if memory runs out while it is built, the
// object is unchanged. The packed characters stay in the object's block until it is deleted.
template <class T>
void CIntpObjectHandle<T>::Unpack() const {
  std::vector<Text> texts;
  texts.reserve(count_);
  for (size_t i = 0; i < count_; ++i) texts.emplace_back(View(i));
  attributes_.swap(texts);
  packed_ = nullptr;
}

template <class T>
const char* CIntpObjectHandle<T>::GetRuntimeClass() const {
  return std::same_as<T, char> ? "CIntpObjectHandle<char>" : "CIntpObjectHandle<wchar_t>";
}

template <class T>
IIntpObjectHandle* CIntpObjectHandle<T>::Copy() const {
  // The views point into this object, and MakePacked() copies the characters. The copy does not
  // take over the cursor, and a sink of this object's own is not passed on, as the copy may
  // outlive it.
  std::vector<std::basic_string_view<T>> texts;
  texts.reserve(count_);
  for (size_t i = 0; i < count_; ++i) texts.push_back(View(i));
  return MakePacked(texts.data(), uint16_t(count_), UsesOwnSink() ? nullptr : sink_);
}

template <class T>
IIntpObjectHandle* CIntpObjectHandle<T>::CopyOtherWidth() const {
  using Other = std::conditional_t<std::same_as<T, char>, char16_t, char>;
  auto* copy = new CIntpObjectHandle<Other>(uint16_t(count_), UsesOwnSink() ? nullptr : sink_);
  for (uint16_t i = 0; i < count_; ++i) {
    if constexpr (std::same_as<Other, char>) {
      // The text already has the target's width here, so Set() stores it without converting again.
      // Passing it by c_str() ends it at the first zero character.
      copy->Set(i, narrowOf(View(i)).c_str());
    } else {
      copy->Set(i, wideOf(View(i)).c_str());
    }
  }
  return copy;
}

template <class T>
int CIntpObjectHandle<T>::advanceCursor(uint16_t* index) {
  if (count_ == 0) rt::internalAssert("Internal error in CIntpObjectHandle::GetNext. The attribute list is empty!");
  // The cursor runs through count_ + 1 places, the extra one being the end. With two attributes it
  // goes from -1 to 0, 1, 2 and back to 0, so one call reports the end and the next starts over.
  cursor_ = int32_t((int64_t(cursor_) + 1) % (int64_t(count_) + 1));
  const int at = cursor_ < int32_t(count_) ? cursor_ : -1;
  if (index) *index = at < 0 ? intp::kNoIndex : uint16_t(at);
  if (at >= 0) readFlag_ = 1;
  return at;
}

template <class T>
const char* CIntpObjectHandle<T>::GetNext(uint16_t* index) {
  const int at = advanceCursor(index);
  if (at < 0) return nullptr;
  if constexpr (std::same_as<T, char>) {
    return rt::setResultA(1, View(size_t(at)));
  } else {
    // The converted string is a temporary, so its text goes through setResultA() to give a pointer
    // that outlasts this call.
    return rt::setResultA(1, narrowOf(View(size_t(at))));
  }
}

template <class T>
const char16_t* CIntpObjectHandle<T>::GetNextW(uint16_t* index) {
  const int at = advanceCursor(index);
  if (at < 0) return nullptr;
  if constexpr (std::same_as<T, char16_t>) {
    return rt::setResultW(1, View(size_t(at)));
  } else {
    return rt::setResultW(1, wideOf(View(size_t(at))));
  }
}

template <class T>
template <class Out>
bool CIntpObjectHandle<T>::readByNum(uint16_t index, Out& out) {
  if (index >= count_) {
    rt::internalAssert("Internal error in CIntpObjectHandle::GetByNum. Index too large!");
    out.clear();
    return false;
  }
  convert(View(index), out);
  // Reading by number also moves the cursor: after reading index 0, GetNext() gives attribute 1. A
  // failed read leaves the cursor where it was.
  cursor_ = index;
  readFlag_ = 1;
  return true;
}

template <class T>
bool CIntpObjectHandle<T>::GetByNum(uint16_t index, std::u16string& out) {
  return readByNum(index, out);
}

template <class T>
bool CIntpObjectHandle<T>::GetByNum(uint16_t index, std::string& out) {
  return readByNum(index, out);
}

template <class T>
const char* CIntpObjectHandle<T>::GetAttributeByNum(uint16_t index) {
  std::string text;
  if (!GetByNum(index, text)) return nullptr;
  return rt::setResultA(1, text);
}

template <class T>
const char16_t* CIntpObjectHandle<T>::GetAttributeByNumW(uint16_t index) {
  std::u16string text;
  if (!GetByNum(index, text)) return nullptr;
  return rt::setResultW(1, text);
}

template <class T>
bool CIntpObjectHandle<T>::insertAt(size_t where, Text&& text, const char* operation) {
  // Counts are 16-bit: one more attribute than 65535 would wrap the count.
  bool stored = count_ < intp::kMaxCount;
  if (stored) {
    // Both unpacking and inserting may run out of memory. Either way count_ is not yet raised and
    // the texts are unchanged. A full list is reported with the same message.
    try {
      if (packed_) Unpack();
      attributes_.insert(attributes_.begin() + std::ptrdiff_t(where), std::move(text));
    } catch (const std::bad_alloc&) {
      stored = false;
    }
  }
  if (!stored) {
    sink_->Report((std::string("Internal error in CIntpObjectHandle::") + operation + ". Out of memory!").c_str(), 32);
    return false;
  }
  ++count_;
  // Positions have shifted, so the next GetNext() starts again at the first attribute.
  cursor_ = -1;
  return true;
}

template <class T>
bool CIntpObjectHandle<T>::InsertFirst(const char16_t* text) {
  return insertAt(0, storedText<T>(text), "InsertFirst");
}

template <class T>
bool CIntpObjectHandle<T>::InsertFirst(const char* text) {
  return insertAt(0, storedText<T>(text, 0), "InsertFirst");
}

template <class T>
bool CIntpObjectHandle<T>::InsertLast(const char16_t* text) {
  return insertAt(count_, storedText<T>(text), "InsertLast");
}

template <class T>
bool CIntpObjectHandle<T>::InsertLast(const char* text) {
  return insertAt(count_, storedText<T>(text, 0), "InsertLast");
}

// The neighbour must exist, so an empty object can be filled only by InsertFirst() or
// InsertLast(). For index 2, inserting before uses slot 2 and inserting after uses slot 3.
template <class T>
bool CIntpObjectHandle<T>::insertBeside(uint16_t index, bool after, Text&& text) {
  if (index >= count_) {
    sink_->Report(after ? "Internal error in CIntpObjectHandle::InsertAfter. An attempt to insert an attribute after a "
                          "non existing attribute!"
                        : "Internal error in CIntpObjectHandle::InsertBefore. An attempt to insert an attribute before "
                          "a non existing attribute!",
                  32);
    return false;
  }
  return insertAt(size_t(index) + (after ? 1 : 0), std::move(text), after ? "InsertAfter" : "InsertBefore");
}

template <class T>
bool CIntpObjectHandle<T>::InsertBefore(uint16_t index, const char16_t* text) {
  return insertBeside(index, false, storedText<T>(text));
}

template <class T>
bool CIntpObjectHandle<T>::InsertBefore(uint16_t index, const char* text) {
  return insertBeside(index, false, storedText<T>(text, 0));
}

template <class T>
bool CIntpObjectHandle<T>::InsertAfter(uint16_t index, const char16_t* text) {
  return insertBeside(index, true, storedText<T>(text));
}

template <class T>
bool CIntpObjectHandle<T>::InsertAfter(uint16_t index, const char* text) {
  return insertBeside(index, true, storedText<T>(text, 0));
}

template <class T>
bool CIntpObjectHandle<T>::Remove(uint16_t index) {
  if (index >= count_) {
    sink_->Report("Internal error in CIntpObjectHandle::Remove. An attempt to remove a non existing attribute!", 32);
    return false;
  }
  if (packed_) Unpack();
  attributes_.erase(attributes_.begin() + index);
  // count_ is kept apart from the vector's size and must follow it, because View() and the loops
  // rely on it in both forms.
  --count_;
  cursor_ = -1;
  return true;
}

template <class T>
bool CIntpObjectHandle<T>::setAt(uint16_t index, Text&& text) {
  if (index >= count_) {
    sink_->Report("Internal error in CIntpObjectHandle::Set. An attempt to access a non existing attribute!", 32);
    return false;
  }
  if (packed_) Unpack();
  attributes_[index] = std::move(text);
  cursor_ = -1;
  return true;
}

template <class T>
bool CIntpObjectHandle<T>::Set(uint16_t index, const char16_t* text, unsigned) {
  return setAt(index, storedText<T>(text));
}

template <class T>
bool CIntpObjectHandle<T>::Set(uint16_t index, const char* text, unsigned codePage) {
  // Narrow bytes cannot be in a UTF-16 page, so such a page is replaced by 0. In a narrow object
  // the page has no effect, as the bytes are stored as they come.
  const bool utf16 = codePage == cp::kUtf16 || codePage == cp::kUtf16BigEndian;
  return setAt(index, storedText<T>(text, utf16 ? 0 : codePage));
}

template <class T>
void CIntpObjectHandle<T>::RemoveAll() {
  attributes_.clear();
  // There is nothing to unpack: dropping the pointer is enough, and later inserts work on the
  // empty vector.
  packed_ = nullptr;
  count_ = 0;
}

template <class T>
int32_t CIntpObjectHandle<T>::IsConvertableToCodepage(unsigned codePage) const {
  if (codePage == cp::kUtf16 || codePage == cp::kUtf16BigEndian) return VEK_TRUE;
  if constexpr (std::same_as<T, char>) {
    // Narrow texts count as already being in these pages and are not examined.
    if (codePage == 0 || codePage == 3 || codePage == cp::ansiCodePage()) return VEK_TRUE;
  }
  const unsigned page = intp::resolveCodePage(codePage);
  for (size_t i = 0; i < count_; ++i) {
    const std::basic_string_view<T> text = View(i);
    // Empty and undefined attributes hold nothing to convert. An object with no others is
    // convertible even to an unknown page, since storableIn() is what rejects that.
    if (text.empty() || !isDefined(text)) continue;
    if (!storableIn(wideOf(text), page)) return VEK_FALSE;
  }
  return VEK_TRUE;
}

template <class T>
int32_t CIntpObjectHandle<T>::Is7bitAscii() const {
  // On a system that is not double-byte the answer is yes whatever the texts contain.
  if (!intp::isDoubleByteSystem()) return VEK_TRUE;
  for (size_t i = 0; i < count_; ++i)
    if (isDefined(View(i)) && holdsDoubleByteCharacter(View(i))) return VEK_FALSE;
  return VEK_TRUE;
}

// The member bodies are visible only in this source, so both widths are instantiated here for
// other sources to link against.
template class CIntpObjectHandle<char>;
template class CIntpObjectHandle<char16_t>;

}  // namespace vek
