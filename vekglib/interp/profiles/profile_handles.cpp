// Profile sections and profiles: their text form, the report of what no caller read, copies,
// writing them to files, and the section lists of the readers.
#include <memory>
#include <string>
#include <type_traits>

#include "interp/model/handle_file.h"
#include "runtime/assert.h"
#include "runtime/startup_steps.h"
#include "text/locale_engine.h"
#include "text/undefined_marker.h"
#include "vekglib/charset.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_profile.h"
#include "vekglib/locale.h"
#include "vekglib/locale_table.h"
#include "vekglib/vekfile.h"

namespace vek {

namespace {

// Turns profiles and sections into settings text meant for the reader to take back, in 8-bit or
// UTF-16 form from the same templates. A profile walks its sections, and each section writes its
// header and then its parameters, quoted and escaped by character sets that are built once and
// shared. The GetError methods walk the same elements to report what was not used. Section lists
// stand apart and match names in upper case.
constexpr unsigned kPilcrow = 0xB6;

// The characters the writer must treat specially.
struct ProfileWriterSets {
  CCharSet256 escaped;     // escaped in values
  CCharSet256 nameBreaks;  // split a parameter name that is not quoted
  CCharSet256 blanks;      // white space the reader skips
};

// The sets are built on the first call, which C++ makes safe between threads, and are never
// deleted, so they remain usable while other static objects are being destroyed.
const ProfileWriterSets& writerSets() {
  static const ProfileWriterSets* sets = [] {
    auto* s = new ProfileWriterSets();
    s->escaped.FromChars("`[];\"");
    // The pilcrow is the writer's escape mark, so one that occurs in a value has to be escaped
    // itself.
    s->escaped.Add(uint8_t(kPilcrow));
    s->nameBreaks.FromChars("=;[] \t\v\f\r\n");
    s->blanks.FromChars(" \t\v\f");
    return s;
  }();
  return *sets;
}

// The unsigned step keeps a narrow 0xB6 at 182 where char is signed. Codes from 256 up are never
// in a set, so U+015B is not mistaken for '[' (0x5B) by its low byte.
template <class T>
bool inSet(const CCharSet256& set, T c) {
  const auto code = unsigned(std::make_unsigned_t<T>(c));
  return code < 256 && set.Contains(code);
}

template <class T>
void appendAscii(std::basic_string<T>& out, const char* text) {
  while (*text) out.push_back(T(static_cast<unsigned char>(*text++)));
}

// The narrow writer compares with the marker byte for byte, the wide one by the wide rule.
bool definedText(const std::string& text) { return text != intp::undefinedAttr(); }
bool definedText(const std::u16string& text) { return !intp::isUndefinedW(text); }

// Attribute `index` in the writer's width, without marking the object read; missing attributes
// are undefined.
template <class T>
std::basic_string<T> attributeOf(IIntpObjectHandle& object, uint16_t index) {
  std::basic_string<T> text;
  if (index >= object.GetSize()) return intp::undefinedMarker<T>();
  // Fetching an attribute marks the object read. Without restoring the flag, saving a profile
  // would hide from GetError the parameters that no caller has used.
  const bool read = object.IsRead();
  object.GetByNum(index, text);
  object.SetRead(read);
  return text;
}

// Name and comment of a section are stored in different widths; these two overloads let the
// templates ask for either in the writer's width.
template <class T>
std::basic_string<T> widthOf(const std::u16string& text) {
  if constexpr (std::is_same_v<T, char>) {
    return intp::toNarrow(text);
  } else {
    return text;
  }
}

template <class T>
std::basic_string<T> widthOf(const std::string& text) {
  if constexpr (std::is_same_v<T, char>) {
    return text;
  } else {
    return intp::toWide(text);
  }
}

// A comment stays on its line: line breaks in it become blanks.
template <class T>
void appendComment(std::basic_string<T>& out, const std::basic_string<T>& comment) {
  appendAscii(out, " ; ");
  // Each break character is replaced one for one, so a CR LF pair leaves two blanks.
  for (T c : comment) out.push_back(c == T('\r') || c == T('\n') ? T(' ') : c);
}

// A name that holds a character the reader splits names at is written in double quotes.
template <class T>
void appendName(std::basic_string<T>& out, const std::basic_string<T>& name) {
  // An empty name is quoted too, so the line starts with a pair of quotes and not with the equals
  // sign.
  bool quote = name.empty();
  for (T c : name)
    if (inSet(writerSets().nameBreaks, c)) {
      quote = true;
      break;
    }
  if (quote) out.push_back(T('"'));
  out += name;
  if (quote) out.push_back(T('"'));
}

// The reader drops blanks and one quote at both ends of a section name: such names are quoted.
template <class T>
void appendSectionName(std::basic_string<T>& out, const std::basic_string<T>& name) {
  const auto edge = [](T c) { return c == T('"') || inSet(writerSets().blanks, c); };
  // Only the two ends matter: a name with a blank in the middle stays unquoted, one with a leading
  // blank is quoted. The empty test must come first because front() and back() are undefined on an
  // empty string.
  const bool quote = !name.empty() && (edge(name.front()) || edge(name.back()));
  if (quote) out.push_back(T('"'));
  out += name;
  if (quote) out.push_back(T('"'));
}

// Writes a value in one of two forms: between double quotes on one line, or between brackets over
// several lines when it holds a CR LF pair. Special characters get a pilcrow before them in both
// forms, so a;b is written with a pilcrow between a and the semicolon.
template <class T>
void appendValue(std::basic_string<T>& out, const std::basic_string<T>& value) {
  const T pilcrow = T(kPilcrow);
  // Only the full CR LF pair selects the bracket form; a lone CR or LF leaves the value on one
  // line.
  const bool multiLine = value.find(std::basic_string<T>{T('\r'), T('\n')}) != std::basic_string<T>::npos;
  std::basic_string<T> escaped;
  escaped.reserve(value.size() + 16);
  const size_t n = value.size();
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && !inSet(writerSets().escaped, value[j])) {
      // A lone line break in a one-line value is escaped, or the reader would end the line there.
      if (!multiLine && (value[j] == T('\r') || value[j] == T('\n'))) break;
      ++j;
    }
    escaped.append(value, i, j - i);
    if (j == n) break;
    // A backtick at the start, or directly after another special character, gets no pilcrow. If a
    // second one follows at once, two extra are added first, so two backticks and an x come out as
    // four backticks and an x. A backtick after ordinary text takes the pilcrow like the rest.
    if (j == i && value[j] == T('`')) {
      if (j + 1 < n && value[j + 1] == T('`')) appendAscii(escaped, "``");
    } else {
      escaped.push_back(pilcrow);
    }
    escaped.push_back(value[j]);
    i = j + 1;
  }
  if (!multiLine) {
    out.push_back(T('"'));
    out += escaped;
    out.push_back(T('"'));
    return;
  }
  appendAscii(out, "[\r\n");
  // The reader skips white space at the start of the value's first line.
  if (!escaped.empty() && inSet(writerSets().blanks, escaped.front())) out.push_back(pilcrow);
  out += escaped;
  const size_t size = escaped.size();
  // The closing bracket must stand on its own line, so a line end is added unless the text already
  // has one. The size test keeps size - 2 from wrapping below zero.
  if (size < 2 || escaped[size - 2] != T('\r') || escaped[size - 1] != T('\n')) appendAscii(out, "\r\n");
  out.push_back(T(']'));
}

// The next position is taken after visit returns, so visit must not remove the element it is
// given.
template <class T>
void walkElements(const CIntpHandleGeneral& handle, T visit) {
  for (IntpPosition p = handle.GetHeadPosition(); p; p = CIntpHandleGeneral::NextPosition(p)) visit(p);
}

}  // namespace

// --------------------------------------------------------------------------------------------
// CSectionIntpHandle

CSectionIntpHandle::CSectionIntpHandle(const char* name, const char* comment, IIntpError* sink, uint32_t creationFlags,
                                       const char* description)
    : CIntpHandle2D(name, sink, creationFlags, description), comment_(comment ? comment : intp::undefinedAttr()) {}

// This form takes no comment, so the section starts with the undefined one.
CSectionIntpHandle::CSectionIntpHandle(std::u16string name, IIntpError* sink, uint32_t creationFlags,
                                       std::u16string description)
    : CIntpHandle2D(std::move(name), sink, creationFlags, std::move(description)), comment_(intp::undefinedAttr()) {}

CIntpHandle2D* CSectionIntpHandle::Copy() const {
  auto* copy = new CSectionIntpHandle(name_, sink_, creationFlags_, description_);
  // The wide constructor used above cannot take the comment, so it is carried over separately. The
  // copy reports to the same sink as the original, and the caller owns it.
  copy->comment_ = comment_;
  CopyObjectsTo(*copy);
  return copy;
}

// A section S with the parameter k of value 1 becomes the line [S], the line k = "1" and an empty
// line that sets it off from the next section. Text is added to out, so a profile can collect its
// sections in one string.
template <class T>
void CSectionIntpHandle::AppendTextT(std::basic_string<T>& out) {
  out.push_back(T('['));
  appendSectionName(out, widthOf<T>(name_));
  out.push_back(T(']'));
  if (definedText(comment_)) appendComment(out, widthOf<T>(comment_));
  appendAscii(out, "\r\n");
  Reset(0);
  for (IntpPosition p = head_; p; p = NextPosition(p)) {
    IIntpObjectHandle& parameter = *static_cast<IIntpObjectHandle*>(ElementOf(p));
    const std::basic_string<T> name = attributeOf<T>(parameter, 0);
    const std::basic_string<T> value = attributeOf<T>(parameter, 1);
    const std::basic_string<T> comment = attributeOf<T>(parameter, 2);
    appendName(out, name);
    appendAscii(out, " = ");
    // The value is the one attribute whose absence is reported, with section and parameter named
    // as S::k; an undefined comment is simply left out.
    if (!definedText(value))
      rt::internalAssert("Input error in CSectionIntpHandle::WriteToString. The parameter '" + intp::toNarrow(name_) +
                         "::" + parameter.PeekAttribute(0) + "' has an undefined value!");
    appendValue(out, value);
    if (definedText(comment)) appendComment(out, comment);
    appendAscii(out, "\r\n");
    parameter.ResetCursor();
  }
  appendAscii(out, "\r\n");
}

void CSectionIntpHandle::AppendText(std::string& out) { AppendTextT(out); }
void CSectionIntpHandle::AppendText(std::u16string& out) { AppendTextT(out); }

std::string CSectionIntpHandle::WriteToString(uint32_t) {
  std::string out;
  AppendText(out);
  return out;
}

// AppendText only adds, so old content has to be cleared here. The flags are not used.
bool CSectionIntpHandle::WriteToString(std::u16string& out, uint32_t) {
  out.clear();
  AppendText(out);
  return true;
}

void CSectionIntpHandle::GetError() {
  const std::string where = intp::toNarrow(GetMessageDescription());
  walkElements(*this, [&](IntpPosition p) {
    IIntpObjectHandle& parameter = *static_cast<IIntpObjectHandle*>(ElementOf(p));
    if (parameter.IsRead()) return;
    // Reading the attributes marks the parameter read: the next report leaves it out.
    std::string name, value = intp::undefinedAttr(), comment = intp::undefinedAttr();
    // Objects with fewer than three attributes are allowed: what is missing keeps its preset text
    // and is left out of the message.
    const uint16_t size = parameter.GetSize();
    if (size > 0) parameter.GetByNum(0, name);
    if (size > 1) parameter.GetByNum(1, value);
    if (size > 2) parameter.GetByNum(2, comment);
    // An object without attributes is not touched by the fetches above, so it is marked here or it
    // would be reported again each time.
    parameter.SetRead(true);
    // With value 1 and comment note, the parameter k is reported as 'k = 1 ; note'.
    std::string text = "Can not understand '" + name;
    if (!intp::isUndefined(std::string_view(value))) text += " = " + value;
    if (!intp::isUndefined(std::string_view(comment))) text += " ; " + comment;
    text += "' in " + where + ".";
    Report(text.c_str(), 0);
  });
}

int32_t CSectionIntpHandle::Is7bitAscii() const {
  if (vek::locale::hasDoubleByteText(name_.c_str())) return VEK_FALSE;
  // An undefined comment is skipped, so the marker text has no part in the answer.
  if (definedText(comment_) && vek::locale::hasDoubleByteText(comment_.c_str())) return VEK_FALSE;
  return CIntpHandle2D::Is7bitAscii();
}

// --------------------------------------------------------------------------------------------
// CProfileIntpHandle

CProfileIntpHandle::CProfileIntpHandle(const char* name, IIntpError* sink, uint32_t creationFlags,
                                       const char* description)
    : CIntpHandle3D(intp::toWide(name ? name : ""), sink, creationFlags,
                    description && *description ? intp::toWide(description)
                                                : u"the profile '" + intp::toWide(name ? name : "") + u"'") {}

// The description is taken as given, with no default made from the name; Copy relies on this to
// pass on a finished description unchanged.
CProfileIntpHandle::CProfileIntpHandle(std::u16string name, IIntpError* sink, uint32_t creationFlags,
                                       std::u16string description)
    : CIntpHandle3D(std::move(name), sink, creationFlags, std::move(description)) {}

CIntpHandle3D* CProfileIntpHandle::Copy() const {
  auto* copy = new CProfileIntpHandle(name_, sink_, creationFlags_, description_);
  CopyChildrenTo(*copy);
  return copy;
}

void CProfileIntpHandle::GetError() {
  const std::string where = intp::toNarrow(description_);
  walkElements(*this, [&](IntpPosition p) {
    auto* section = static_cast<CIntpHandle2D*>(ElementOf(p));
    // Only sections that nobody accessed are reported, each as a whole. Unread parameters in
    // accessed sections are not looked at here; the section's own GetError reports those.
    if (section->IsAccessed()) return;
    const std::string text = "Can not understand " + intp::toNarrow(section->GetDescription()) + " in " + where + ".";
    Report(text.c_str(), 0);
  });
}

std::string CProfileIntpHandle::WriteToString(uint32_t flags) {
  std::string out;
  walkElements(*this, [&](IntpPosition p) {
    auto* child = static_cast<CIntpHandle2D*>(ElementOf(p));
    if (auto* section = dynamic_cast<CSectionIntpHandle*>(child)) {
      section->AppendText(out);
    } else {
      out += child->WriteToString(flags);
    }
  });
  return out;
}

bool CProfileIntpHandle::WriteToString(std::u16string& out, uint32_t flags) {
  out.clear();
  walkElements(*this, [&](IntpPosition p) {
    auto* child = static_cast<CIntpHandle2D*>(ElementOf(p));
    if (auto* section = dynamic_cast<CSectionIntpHandle*>(child)) {
      section->AppendText(out);
    } else {
      std::u16string text;
      // A child that cannot give wide text is asked for its narrow text, which is then widened.
      if (!child->WriteToString(text, flags)) text = intp::toWide(child->WriteToString(flags));
      out += text;
    }
  });
  return true;
}

bool CProfileIntpHandle::WriteToFile(const char* path, uint32_t flags, uint32_t* status, const char* description,
                                     unsigned codePage) {
  uint32_t localStatus = 0;
  // Callers may pass no status; the local one gives the file calls below a place to write to.
  if (!status) status = &localStatus;
  std::unique_ptr<files::CVEKfileBase> file;
  // The UTF-16 flag wins over codePage, which is then ignored.
  if (flags & files::kFileUtf16) {
    file = std::make_unique<files::CVEKfileWide>(int32_t(cp::kUtf16));
  } else {
    // Code page 0 asks for the default, 1252 on a double-byte system and 0 elsewhere.
    if (codePage == 0) codePage = intp::isDoubleByteSystem() ? 1252 : 0;
    file = std::make_unique<files::CVEKfileNarrow>(int32_t(codePage));
  }
  return intp::writeHandleFile(*file, path, flags, status, description, [&] {
    // Any code page other than 0 gets wide text as well, leaving the conversion to the file
    // object; only code page 0 is written from 8-bit text.
    const bool wide = (flags & files::kFileUtf16) || file->GetCodePage() != 0;
    // Each section is built and written by itself, so the whole profile is never held as one text.
    // The first write that fails ends the loop and makes the callback return false.
    for (IntpPosition p = head_; p; p = NextPosition(p)) {
      auto* child = static_cast<CIntpHandle2D*>(ElementOf(p));
      auto* section = dynamic_cast<CSectionIntpHandle*>(child);
      bool written;
      if (wide) {
        std::u16string text;
        if (section) {
          section->AppendText(text);
        } else if (!child->WriteToString(text, 0)) {
          text = intp::toWide(child->WriteToString(0));
        }
        written = file->WriteWide(text.c_str(), flags, status);
      } else {
        std::string text;
        if (section) {
          section->AppendText(text);
        } else {
          text = child->WriteToString(0);
        }
        written = file->WriteNarrow(text.c_str(), flags, status);
      }
      if (!written) return false;
    }
    return true;
  });
}

// --------------------------------------------------------------------------------------------
// CIntpSectionList

void CIntpSectionList::Add(const char* name) {
  std::string key = name ? name : "";
  locale::upperInPlace(key.data());
  // emplace leaves an existing entry alone, so adding Main and then MAIN keeps a single name.
  names_.emplace(std::move(key), 0);
}

void CIntpSectionList::Add(const char16_t* name) { Add(intp::toNarrow(name ? name : u"").c_str()); }

bool CIntpSectionList::Contains(const char* name) const {
  std::string key = name ? name : "";
  // Names must be folded here exactly as in Add, or stored names would no longer be found.
  locale::upperInPlace(key.data());
  return names_.count(key) != 0;
}

}  // namespace vek

namespace vek::startup {

// Builds the character sets ahead of use; without this step the first write would build them.
void profileWriter() { writerSets(); }

}  // namespace vek::startup
