// The declaration reader with its cell packing, the head-parameter rules, the heads of compiled
// code files, the objects of declarations and head parameters, and what the controller-language
// exports share.
#include "interp/readers/vekl_intp.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "interp/model/handle_check.h"
#include "paths/path_strings.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

namespace vek {

namespace {

// NextCell never lets a variable cross a multiple of this. It divides by the cell sizes 1, 2 and
// 3, so variables that start on a multiple of their size fill a block without a gap.
constexpr unsigned kBlockCells = 60;
/// The largest array size: its element count must fit 16 bits.
constexpr unsigned kMaxArraySize = 0xFFFE;

// `text` is the upper-case spelling that also goes into attribute 3 of a declaration. `cells` is
// how many consecutive cells one variable of the type takes.
struct DataType {
  const char* text;
  uint16_t cells;
};
constexpr DataType kTypes[] = {{"L", 1}, {"X", 1}, {"I", 2}, {"R", 3}, {"T", 1}, {"$", 1}, {"DP", 1}};

// The comparison is exact, so the caller passes the word in upper case. Null means the word is no
// data type; otherwise the pointer refers to the static table and needs no release.
const DataType* typeOf(const std::string& upper) {
  for (const DataType& t : kTypes)
    if (upper == t.text) return &t;
  return nullptr;
}

// Works on its own copy of the text, so the caller's token keeps its spelling.
std::string upperOf(std::string text) {
  locale::upperInPlace(text.data());
  return text;
}

// The letter a default-type rule stands for, 0 for another word.
char defaultTypeLetter(const std::string& word) {
  // Exactly five characters are needed: "Def_R" gives 'R', while "Def_" and "Def_RX" give 0 and
  // are read as ordinary parameter names.
  if (word.size() != 5 || !locale::equalN(word.c_str(), "Def_", 4)) return 0;
  const char letter = char(locale::toUpper((unsigned char)word[4]));
  // strchr also finds the terminating zero, but a zero letter then still comes back as 0, which
  // means no rule.
  return std::strchr("LXIR", letter) ? letter : 0;
}

bool defined(const std::string& text) { return !intp::isUndefined(std::string_view(text)); }

}  // namespace

// --------------------------------------------------------------------------------------------
// CVEKLSyntax

bool CVEKLSyntax::IsWord(const char* word) const {
  return kind_ == kLexIdentifier && locale::equal(lookahead_.c_str(), word);
}

// A text without a description is called "string", so messages always have a place to name.
std::string CVEKLSyntax::WhereText() const {
  if (file_) return file_->GetFilePath();
  return sourceName_.empty() ? std::string("string") : sourceName_;
}

// `out` gets its "/" before the name is known, so after an error it holds just "/". On success the
// token after the name is current.
void CVEKLSyntax::ReadSwitch(std::string* out) {
  if (out) *out = "/";
  GetLookahead(false);
  // A "/" without a name is no switch: it is reported and left out of the switches.
  if (kind_ == kLexIdentifier) {
    if (out) *out += lookahead_;
    // Each entry ends in a blank, so two switches A and B collect as "/A /B ". ReadHeadParams
    // later stores this text as one parameter.
    switches_ += "/" + lookahead_ + " ";
    GetLookahead();
  } else {
    SyntaxError("Identifier");
  }
}

// --------------------------------------------------------------------------------------------
// CVEKLVarDefIntp

void CVEKLVarDefIntp::SetVarDefClasses() {
  // Parentheses are symbols here because they can enclose an array size; ReadValuePart changes
  // their class for the time it reads values.
  for (char c : std::string_view("{}[]():=/,")) SetClass(c, kLexSymbol);
  SetClass('"', kLexQuote);
  SetClass('\'', kLexQuote);
  SetClass(';', kLexComment);
}

// If the last cell of the variable has a smaller offset in its block than the first, it would
// cross the border, and the start moves to the next block. With size 3 and next cell 58, the last
// cell 60 has offset 0, below 58, so the result is 60 and the next cell 63. From 57 the last cell
// is 59 and the variable stays.
uint16_t CVEKLVarDefIntp::NextCell() {
  unsigned p = nextCell_;
  const unsigned s = typeSize_;
  if ((p + s - 1) % kBlockCells < p % kBlockCells) p = p - p % kBlockCells + kBlockCells;
  nextCell_ = uint16_t(p + s);
  return uint16_t(p);
}

// Reads until a token that cannot start a line and leaves that token current, so the caller has to
// check for its "}". Only the first token is tested for being a valid start or end of the list.
void CVEKLVarDefIntp::ReadVarDefList(CIntpHandle2D& section) {
  if (!IsIdentifier() && !IsComment() && !IsNewline()) {
    if (!IsSymbol('}') && !IsEnd()) SyntaxError("Identifier, new line or comment");
    return;
  }
  while ((IsIdentifier() || IsComment() || IsNewline()) && IsOk()) {
    ReadVarDefLine(section);
    // Steps over the token that caused the error; otherwise the loop would meet it again.
    if (ContinueAfterError()) GetLookahead();
  }
}

// Stops at the first token that is no identifier and leaves it current, which lets ReadValuePart
// look for a comma. When there is no value at all, `value` is left as it was.
bool CVEKLVarDefIntp::ReadValue(std::string& value, const char* expected) {
  GetLookahead(false);
  if (!IsIdentifier()) {
    SyntaxError(expected);
    return false;
  }
  value = lookahead_;
  for (GetLookahead(false); IsIdentifier(); GetLookahead(false)) value += " " + lookahead_;
  return true;
}

void CVEKLVarDefIntp::ReadValuePart(CVEKLVarDefIntpObject& first) {
  // Inside values parentheses are part of the words: "(5)" stays one value.
  SetClass('(', kLexIdentifier);
  // Both classes must be set back before the method ends, so the value loop below leaves with
  // break and not with return.
  SetClass(')', kLexIdentifier);
  std::string value;
  CVEKLVarDefIntpObject* target = &first;
  if (ReadValue(value, "Identifier (Initiation value)")) {
    target->Set(1, value.c_str());
    // Each comma moves one element along the `next` chain. For "L a[2] = 5, 6" a(0) gets 5, a(1)
    // gets 6 and a(2) stays without a value. A plain variable has no chain, so a second value
    // already counts as too many.
    while (IsSymbol(',')) {
      if (!ReadValue(value, "',' Identifier")) break;
      target = target->next;
      if (!target) {
        ReportError("Too many array initiation values at line " + std::to_string(line_) + " in the file " +
                    WhereText() + ". Ignoring the rest!");
        break;
      }
      target->Set(1, value.c_str());
    }
  }
  // The next declaration needs parentheses as symbols again, or "a(3)" would be read as one word.
  SetClass('(', kLexSymbol);
  SetClass(')', kLexSymbol);
  // The values were read without counting the line end they stopped at.
  if (IsNewline() && IsOk()) {
    CountLine();
    lastNewlineCounted_ = true;
  }
}

// On entry `first` is not yet in the section and belongs to this method. It is deleted and set to
// null if the size is bad or its insertion fails. If only the closing bracket is missing, the
// result is false too, but the elements stay in the section, which then owns them.
bool CVEKLVarDefIntp::ReadArrayPart(CIntpHandle2D& section, CVEKLVarDefIntpObject*& first) {
  const std::string name = first->PeekAttribute(0);
  GetLookahead();
  unsigned size = 0;
  const char* end = lookahead_.data() + lookahead_.size();
  const auto parsed = std::from_chars(lookahead_.data(), end, size);
  // Sizes whose element count does not fit 16 bits would declare no element or loop for ever.
  if (!IsIdentifier() || parsed.ec != std::errc() || parsed.ptr != end || size > kMaxArraySize) {
    SyntaxError("an array size");
    delete first;
    first = nullptr;
    return false;
  }
  // The declared number is the highest index: a[3] has the four elements a(0) to a(3). The largest
  // allowed size gives 0xFFFF elements, which still fits.
  const uint16_t n = uint16_t(size + 1);
  // ReadVarDefLine has already reserved the cell of element 0, so the array starts from there and
  // only the others call NextCell.
  unsigned cell = unsigned(std::stoul(first->PeekAttribute(4)));
  if (cell % typeSize_ && kBlockCells - cell % kBlockCells < unsigned(n) * typeSize_) {
    cell += typeSize_ - cell % typeSize_;
    nextCell_ = uint16_t(cell + typeSize_);
  }
  const std::string type = first->PeekAttribute(3);
  const std::string length = first->PeekAttribute(5);
  // Remembers where element 1 went, because element 0 is inserted last and has to end up in front
  // of it.
  IntpPosition second = nullptr;
  CVEKLVarDefIntpObject* previous = first;
  for (unsigned i = 1; i < n; ++i) {
    auto* element = new CVEKLVarDefIntpObject(HandleSink());
    element->Set(0, (name + "(" + std::to_string(i) + ")").c_str());
    element->Set(3, type.c_str());
    element->Set(4, std::to_string(NextCell()).c_str());
    element->isElement = 1;
    element->count = n;
    const IntpPosition at = section.InsertLast(element);
    // A refused element is deleted before it is linked, so the chain never points to a freed
    // object. The elements inserted so far remain.
    if (!at) {
      delete element;
      break;
    }
    if (!second) second = at;
    previous->next = element;
    previous = element;
  }
  // Element 0 gets its indexed name before it enters the section, whose name index is on attribute
  // 0.
  first->Set(0, (name + "(0)").c_str());
  first->Set(4, std::to_string(cell).c_str());
  first->isElement = 1;
  first->isFirst = 1;
  first->count = n;
  // For size 0 there is no element 1, and the only element is simply appended.
  if (!(second ? section.InsertBefore(second, first) : section.InsertLast(first))) {
    delete first;
    first = nullptr;
    return false;
  }
  GetLookahead();
  // Either closing bracket is accepted, whichever one opened the size.
  if (IsSymbol(']') || IsSymbol(')')) {
    GetLookahead();
  } else {
    SyntaxError("']' or ')'");
  }
  return IsOk();
}

// A line is a comment, an empty line or "type name", followed in this order by an optional array
// size, string length, value list and comment. Once the object is in the section, a later error on
// the line leaves it there.
void CVEKLVarDefIntp::ReadVarDefLine(CIntpHandle2D& section) {
  const DataType* type = IsIdentifier() ? typeOf(upperOf(lookahead_)) : nullptr;
  if (!type) {
    if (IsComment()) {
      ExpectNewlineAfterComment();
    } else if (IsNewline()) {
      GetLookahead();
    } else {
      SyntaxError("Data type, Comment or new line");
    }
    return;
  }
  typeSize_ = type->cells;
  const bool isString = type->text[0] == '$';
  // Attributes of a declaration: 0 name, 1 value, 2 comment, 3 type, 4 cell, 5 string length.
  auto* first = new CVEKLVarDefIntpObject(HandleSink());
  first->Set(3, type->text);
  first->Set(4, std::to_string(NextCell()).c_str());
  GetLookahead(false);
  if (!IsIdentifier()) {
    SyntaxError("Identifier");
    delete first;  // its cells stay used
    return;
  }
  first->Set(0, lookahead_.c_str());
  GetLookahead();
  if (IsSymbol('[') || IsSymbol('(')) {
    // After a false result `first` may be null or already belong to the section, so it must be
    // neither used nor deleted here.
    if (!ReadArrayPart(section, first)) return;
  } else if (!section.InsertLast(first)) {
    delete first;
    return;
  }
  if (isString && IsSymbol(':')) {
    GetLookahead();
    if (!IsIdentifier()) {
      SyntaxError("Identifier");
      return;
    }
    // The length applies to the whole array. The chain is complete by now because ReadArrayPart
    // ran before; for a plain variable the loop runs once.
    for (CVEKLVarDefIntpObject* o = first; o; o = o->next) o->Set(5, lookahead_.c_str());
    GetLookahead();
  }
  if (IsSymbol('=')) ReadValuePart(*first);
  if (!IsOk()) return;
  if (IsComment()) {
    std::string comment;
    ExpectNewlineAfterComment(&comment);
    // The comment is kept on element 0 only, which is the object that writes the array's line.
    first->Set(2, comment.c_str());
  } else if (IsNewline()) {
    GetLookahead();
  } else {
    SyntaxError("Comment or new line");
  }
}

// Parameters are stored in the order they are read, while switches are only collected on the way.
// A token that starts none of the known forms ends the loop and stays current for the caller.
void CVEKLVarDefIntp::ReadHeadParams(CIntpHandle2D& section) {
  if (!IsIdentifier() && !IsSymbol('/') && !IsSymbol('}') && !IsComment() && !IsNewline() && !IsEnd())
    SyntaxError("Identifier, '/', new line or comment");
  while ((IsIdentifier() || IsSymbol('/') || IsComment() || IsNewline()) && IsOk()) {
    if (IsIdentifier()) {
      if (defaultTypeLetter(lookahead_)) {
        ReadDefaultTypeRule(section);
      } else {
        ReadNameValueParam(section);
      }
    } else if (IsSymbol('/')) {
      ReadSwitch(nullptr);
    } else if (IsComment()) {
      ExpectNewlineAfterComment();
    } else {
      GetLookahead();
    }
    if (ContinueAfterError()) GetLookahead();
  }
  // Written after the loop so that switches scattered over the head end up in a single last
  // parameter; a head without switches gets none.
  if (!switches_.empty()) {
    auto* param = new CVEKLHeadParamIntpObject(HandleSink());
    param->Set(0, "SWITCHES");
    param->Set(1, switches_.c_str());
    if (!section.InsertLast(param)) delete param;
  }
}

void CVEKLVarDefIntp::ReadNameValueParam(CIntpHandle2D& section) {
  std::string name = lookahead_;
  // The three spellings share one stored name, so a lookup by "Ln" finds the parameter whichever
  // was written.
  if (locale::equal(name.c_str(), "VLn") || locale::equal(name.c_str(), "TLn")) name = "Ln";
  const bool isCycle = locale::equal(name.c_str(), "Cycle");
  GetLookahead(false);
  if (!IsSymbol('=')) {
    SyntaxError("'='");
    return;
  }
  GetLookahead(false);
  if (!IsIdentifier()) {
    SyntaxError("Identifier (Initiation value)");
    return;
  }
  std::string value = lookahead_;
  GetLookahead();
  // A unit separated by a blank arrives as its own token. It is joined without the blank: "Cycle =
  // 10 ms" is stored as "10ms".
  if (isCycle && (IsWord("s") || IsWord("ms") || IsWord("te"))) {
    value += lookahead_;
    GetLookahead();
  }
  auto* param = new CVEKLHeadParamIntpObject(HandleSink());
  param->Set(0, name.c_str());
  param->Set(1, value.c_str());
  if (!section.InsertLast(param)) delete param;
}

// One value can serve several letters: "Def_I = Def_L = abc" stores Def_L and Def_I, both with the
// value abc. The results come out in the order L, X, I, R, and a repeated letter is stored once.
void CVEKLVarDefIntp::ReadDefaultTypeRule(CIntpHandle2D& section) {
  bool letters[4] = {};
  auto note = [&](char letter) { letters[std::strchr("LXIR", letter) - "LXIR"] = true; };
  note(defaultTypeLetter(lookahead_));
  for (;;) {
    GetLookahead();
    // The equals sign is skipped if present; what follows is either another rule word or the value
    // that ends the chain.
    if (IsSymbol('=')) GetLookahead();
    const char letter = IsIdentifier() ? defaultTypeLetter(lookahead_) : 0;
    if (!letter) break;
    note(letter);
    if (!IsOk()) {
      SyntaxError("Identifier");
      return;
    }
  }
  if (!IsIdentifier() || !IsOk()) {
    SyntaxError("Identifier");
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (!letters[i]) continue;
    auto* param = new CVEKLHeadParamIntpObject(HandleSink());
    param->Set(0, (std::string("Def_") + "LXIR"[i]).c_str());
    param->Set(1, lookahead_.c_str());
    if (!section.InsertLast(param)) delete param;
  }
  // The value is read past only now, because the loop above takes it from the current token for
  // each parameter.
  GetLookahead();
}

// --------------------------------------------------------------------------------------------
// Objects

namespace {

template <class Object>
IIntpObjectHandle* copyOf(const Object& from) {
  // A sink that belongs to the source object is not handed on, so the copy does not depend on the
  // source's lifetime.
  auto* copy = new Object(from.UsesOwnSink() ? nullptr : from.GetErrorSink());
  const auto& attributes = from.Attributes();
  for (uint16_t i = 0; i < attributes.size() && i < copy->GetSize(); ++i) copy->Set(i, attributes[i].c_str());
  // Attributes beyond the fixed number of a new object have no place to be set and are appended
  // instead.
  for (size_t i = copy->GetSize(); i < attributes.size(); ++i) copy->InsertLast(attributes[i].c_str());
  return copy;
}

const std::string& attribute(const CIntpObjectHandleA& object, size_t index) {
  // Static, so that the reference returned for a missing attribute stays valid after the call.
  static const std::string none;
  return index < object.Attributes().size() ? object.Attributes()[index] : none;
}

// An attribute beyond the end and one holding the undefined marker both count as absent.
bool has(const CIntpObjectHandleA& object, size_t index) {
  return index < object.Attributes().size() && defined(object.Attributes()[index]);
}

}  // namespace

// The `next` link is not copied, so the new object does not point into the chain of the source.
IIntpObjectHandle* CVEKLVarDefIntpObject::Copy() const {
  auto* copy = static_cast<CVEKLVarDefIntpObject*>(copyOf(*this));
  copy->isElement = isElement;
  copy->isFirst = isFirst;
  copy->count = count;
  return copy;
}

std::string CVEKLVarDefIntpObject::WriteToString(uint32_t flags) {
  const bool cells = (flags & kIntpWriteCells) != 0;
  const std::string& type = attribute(*this, 3);
  const bool isString = type == "$";
  auto quoted = [&](const std::string& value) { return isString ? "\"" + value + "\"" : value; };
  std::string out = "  ";
  if (cells || !isElement) {
    if (cells) out += attribute(*this, 4) + ":\t";
    out += type + " " + attribute(*this, 0);
    if (isString && has(*this, 5)) out += ":" + attribute(*this, 5);
    if (has(*this, 1)) out += " = " + quoted(attribute(*this, 1));
  } else {
    if (!isFirst) return std::string();
    const std::string& name = attribute(*this, 0);
    // Rebuilds the declared form: the name is cut at its "(" and the element count reduced by one,
    // so a(0) with count 4 becomes a[3].
    out += type + " " + name.substr(0, name.find('(')) + "[" + std::to_string(count ? count - 1 : 0) + "]";
    if (has(*this, 5)) out += ":" + attribute(*this, 5);
    if (has(*this, 1)) {
      out += " = " + quoted(attribute(*this, 1));
      // Elements after the last value are left out: a list ending in ", " would not read back.
      const CVEKLVarDefIntpObject* last = this;
      for (const CVEKLVarDefIntpObject* e = next; e; e = e->next)
        if (has(*e, 1)) last = e;
      // For the values 5, 6 and two undefined ones `last` is element 1, and the list is "5, 6".
      // `e->next` cannot be null here, because `last` lies further along the same chain.
      for (const CVEKLVarDefIntpObject* e = this; e != last; e = e->next) {
        out += ", ";
        if (has(*e->next, 1)) out += quoted(attribute(*e->next, 1));
      }
    }
  }
  if (has(*this, 2)) out += " ; " + attribute(*this, 2);
  return out + "\r\n";
}

IIntpObjectHandle* CVEKLHeadParamIntpObject::Copy() const { return copyOf(*this); }

std::string CVEKLHeadParamIntpObject::WriteToString(uint32_t) {
  std::string out = "  ";
  // The switches value already holds its "/" names, so it is written without a name and "=" and
  // can be read back as switches. The comparison ignores case and thus matches the stored
  // "SWITCHES".
  if (!locale::equal(attribute(*this, 0).c_str(), "Switches")) out += attribute(*this, 0) + " = ";
  if (!has(*this, 1)) {
    rt::internalAssert(
        "Input error in CVEKLHeadParamIntpObject::WriteToString. The header parameter value is undefined!");
    // The line is still written, with the undefined marker standing in the place of the value.
    out += intp::undefinedAttr();
  } else {
    out += attribute(*this, 1);
  }
  return out + "\r\n";
}

IIntpObjectHandle* CVEKLDeclIntpObject::Copy() const { return copyOf(*this); }

std::string CVEKLDeclIntpObject::WriteToString(uint32_t) {
  std::string out = "  " + attribute(*this, 0);
  if (has(*this, 1)) out += " ; " + attribute(*this, 1);
  return out + "\r\n";
}

IIntpObjectHandle* CLoadMdlIntpObject::Copy() const { return copyOf(*this); }

std::string CLoadMdlIntpObject::WriteToString(uint32_t) {
  std::string out = attribute(*this, 0);
  if (has(*this, 1)) out += " " + attribute(*this, 1);
  if (has(*this, 2)) out += " ; " + attribute(*this, 2);
  return out + "\r\n";
}

// --------------------------------------------------------------------------------------------
// Code-file heads, sections and the exports' helpers

namespace intp {

namespace {

// The head is read in one piece, and a file that gives fewer bytes is reported as corrupted.
constexpr size_t kCodeHeadBytes = 38;

// The path wins over an open file; a text source gives an empty string.
std::string pathOf(const VeklSource& source) {
  if (source.path) return source.path;
  if (source.file) return source.file->GetFilePath();
  return std::string();
}

}  // namespace

CIntpHandle2D* newVeklSection(const char* name, IIntpError* sink, uint32_t creationFlags) {
  return new CIntpHandle2D(name, sink, creationFlags);
}

std::string sourceExtension(const VeklSource& source) {
  if (source.text) return std::string();
  const std::string path = pathOf(source);
  const size_t dot = ExtensionStart(path);
  return dot == std::string::npos ? std::string() : upperOf(path.substr(dot));
}

std::string sourceName(const VeklSource& source) {
  if (source.text || (!source.path && !source.file)) return "string";
  return pathOf(source);
}

// If the file does not open, `*out` stays null. On a corrupted head the caller gets an empty
// section and has to release it although the result is false.
bool readCodeFileHead(const VeklSource& source, CodeFileKind kind, CIntpHandle2D** out, uint32_t flags,
                      uint32_t* status, const char* description, IIntpError* sink) {
  *out = nullptr;
  // Stands in for a null `status`, so the failure paths can set bits without testing the pointer.
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  std::unique_ptr<files::CVEKfileBase> owned;
  files::CVEKfileBase* file = source.file;
  if (source.path) {
    owned = std::make_unique<files::CVEKfileBase>();
    // Only the upper twelve bits of the flags reach the file; the lower ones are reading and
    // creation flags and are replaced by read-only access.
    if (!owned->OpenForRead(source.path, (flags & 0xFFF00000u) | files::kFileReadOnly, status, description) ||
        !owned->IsOpen()) {
      owned->Close();
      *status |= kStatusFailed;
      return false;
    }
    file = owned.get();
  }
  if (!file || !file->IsOpen()) {
    *status |= kStatusFailed;
    return false;
  }
  const bool isTask = kind == CodeFileKind::Task;
  *out = new CIntpHandle2D(isTask ? "Task" : "DPac", sink, flags & kReadCreationMask);
  uint8_t head[kCodeHeadBytes] = {};
  size_t got = 0;
  const bool read = file->RawRead(head, sizeof head, got) && got == sizeof head;
  // Only a file opened here is closed; one passed in by the caller stays open.
  if (owned) owned->Close();
  auto add = [&](const char* name, const std::string& value) {
    auto* param = new CVEKLHeadParamIntpObject(sink);
    param->Set(0, name);
    param->Set(1, value.c_str());
    if (!(*out)->InsertLast(param)) delete param;
  };
  // Taken as a signed byte, so 0xFF gives -1 and not 255.
  const int8_t ln = int8_t(head[16]);
  const uint8_t fileKind = head[20];
  // The kind byte must suit the requested head: 1, 4 or 5 for a data package, 8 for a task. A file
  // of the other sort falls through to the error below.
  if (!isTask && read && (fileKind == 1 || fileKind == 4 || fileKind == 5)) {
    add("Ln", std::to_string(ln));
    return true;
  }
  if (isTask && read && fileKind == 8) {
    add("Ln", std::to_string(ln));
    add("Pri", std::to_string(int8_t(head[32])));
    const int cycle = int8_t(head[33]);
    // Values below 10 count in steps of 100 ms, larger ones in tenths of a second written as whole
    // seconds: 5 gives "500 ms" and 20 gives "2 s".
    add("Cycle", cycle < 10 ? std::to_string(cycle * 100) + " ms" : std::to_string(cycle / 10) + " s");
    return true;
  }
  const std::string text = "Can not read the file '" + pathOf(source) + "'. The assumed " + (isTask ? "Task" : "DPac") +
                           " code file is corrupted. ";
  (*out)->GetErrorSink()->Report(text.c_str(), (flags & kReadQuiet) | 3);
  *status |= kStatusFailed;
  return false;
}

// For a narrow object the pointer leads into the object itself, so it is valid only while the
// object lives and the attribute is unchanged.
const char* attributeText(IIntpObjectHandle* object, uint16_t index, int slot) {
  if (!object || index >= object->GetSize()) return rt::setResultA(slot, undefinedAttr());
  if (auto* narrow = dynamic_cast<CIntpObjectHandleA*>(object)) return narrow->Attributes()[index].c_str();
  return rt::setResultA(slot, object->PeekAttribute(index));
}

void undefinedOut(const char** out, int slot) {
  if (out) *out = rt::setResultA(slot, undefinedAttr());
}

CIntpHandle2D* sectionOf(VEKINTPHANDLE item, const char* function) {
  return checkedHandle<CIntpHandle2D>(item, function);
}

void reportMissing(CIntpHandle2D& section, const char* what, const char* name, uint32_t flags, const char* in) {
  const std::u16string* parent = section.GetParentDescription();
  // The section's own description is used only when it has no parent description.
  const std::string where = toNarrow(parent ? *parent : section.GetDescription());
  const std::string text = std::string("Can not find the ") + what + " '" + (name ? name : "") + in + where + ".";
  section.GetErrorSink()->Report(text.c_str(), flags & kReadQuiet);
}

// The two texts use different slots, so the second does not overwrite the first. At the end of the
// section both outputs receive the undefined marker and the result is null.
IIntpObjectHandle* nextPair(VEKINTPHANDLE item, const char* function, const char** first, const char** second,
                            VEKINTPPOS* position) {
  CIntpHandle2D* section = sectionOf(item, function);
  IIntpObjectHandle* object = section ? section->GetNext(position) : nullptr;
  if (first) *first = attributeText(object, 0, 2);
  if (second) *second = attributeText(object, 1, 3);
  return object;
}

IIntpObjectHandle* pairByName(VEKINTPHANDLE item, const char* function, const char* what, const char* name,
                              const char** second, VEKINTPPOS* position, uint32_t flags, const char* in) {
  CIntpHandle2D* section = sectionOf(item, function);
  IIntpObjectHandle* object = section ? section->GetByName(name ? name : "", position) : nullptr;
  // Reported only for a valid section, since the message needs its description and its sink.
  // `second` is filled in any case.
  if (section && !object) reportMissing(*section, what, name, flags, in);
  if (second) *second = attributeText(object, 1, 3);
  return object;
}

}  // namespace intp

}  // namespace vek
