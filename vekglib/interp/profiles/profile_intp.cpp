// The profile reader: sections, parameter lines, quoted and multi-line values with their escapes,
// comments, section lists and syntax errors, for 8-bit and UTF-16 text.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "files/text_files.h"
#include "interp/lexer/gen_lex.h"
#include "interp/model/intp_arena.h"
#include "interp/profiles/profile_intp.h"
#include "runtime/assert.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/vekfile.h"

namespace vek {

namespace {

constexpr const char* kHeaderExpected = "section header ('['), comment or new line";
constexpr const char* kEscapeAtEnd =
    "Internal error in 'CProfileIntp::GetProfileParameterLookahead'. Escape character without following "
    "character. Probably an errorous write-routine!";

// What a scan of a value has seen; only the first characters are kept, the counts see them all.
struct ValueScan {
  size_t total = 0;  // characters taken
  size_t kept = 0;   // characters up to the last one that is no trailing white space
  bool lastKeptIsQuote = false;
  unsigned quotes = 0;  // unescaped double quotes
  size_t firstQuote = 0;
  size_t lastQuote = 0;
};

template <class T>
class CProfileIntp : public CGenSyntax<T> {
  using Base = CGenSyntax<T>;
  using Text = typename Base::Text;

 public:
  static constexpr size_t kMaxValue = Base::kMaxToken;
  // Room for a value at its limit with its two quotes.
  static constexpr size_t kValueStore = kMaxValue + 2;

  /// `source` is a path, an open file or a text; `textCodePage` the code page of 8-bit text for
  /// wide parameter objects.
  template <class Source>
  CProfileIntp(Source source, const char* profileName, uint32_t flags, IIntpError* sink, uint32_t* status,
               const char* description, unsigned textCodePage, bool wideObjects)
      : Base(source, flags, sink, status, description),
        profile_(new CProfileIntpHandle(profileName, sink, flags & kReadCreationMask, description)),
        wideObjects_(wideObjects),
        textCodePage_(textCodePage) {
    this->SetClass(T('['), kLexSymbol);
    this->SetClass(T(']'), kLexSymbol);
    this->SetClass(T('='), kLexSymbol);
    this->SetClass(T('"'), kLexQuote);
    this->SetClass(T(';'), kLexComment);
    name_.reserve(Base::kMaxToken + 1);
    value_.reserve(this->lookahead_.capacity());
    comment_.reserve(Base::kMaxToken + 1);
    // What a value on one line / over several lines takes as a run: no escape, quote, line end,
    // end of the input, and on one line no comment, over several lines no bracket.
    for (unsigned c = 0; c < 256; ++c) {
      const uint8_t kind = this->ClassOf(T(c)) == kLexBlank ? kRunBlank : kRunChar;
      const bool stop = c == '"' || c == '`' || c == 0xB6 || c == '\n' || c == 0 || c == this->kEndOfFileChar;
      lineRun_[c] = stop || c == ';' || c == '\r' ? kRunStop : kind;
      blockRun_[c] = stop || c == '[' || c == ']' ? kRunStop : kind;
    }
  }

  ~CProfileIntp() override {
    delete section_;
    delete profile_;
    if (objects_) objects_->release();
  }

  bool Read(const CIntpSectionList* sections);
  CProfileIntpHandle* TakeProfile() {
    CProfileIntpHandle* profile = profile_;
    profile_ = nullptr;
    return profile;
  }

 private:
  bool IsSymbol(T c) const {
    return this->kind_ == kLexSymbol && this->lookahead_.size() == 1 && this->lookahead_[0] == c;
  }
  void ReadSection();
  void ReadParameter();
  bool ReadValue();
  bool ReadMultiLineValue();
  bool TakeValueChar(T& c, bool& escaped);
  static constexpr uint8_t kRunStop = 0, kRunChar = 1, kRunBlank = 2;
  void TakePlainRun(const uint8_t* run, ValueScan& scan);
  void Note(T c, bool escaped, ValueScan& scan);
  void FinishValue(size_t length);
  void StoreParameter(bool hasComment);
  template <class O>
  IIntpObjectHandle* MakeParameter(bool hasComment);

  CProfileIntpHandle* profile_;
  const CIntpSectionList* sections_ = nullptr;
  CSectionIntpHandle* section_ = nullptr;
  // The parameter objects' memory, which stays as long as any of them.
  IntpObjectArena* objects_ = IntpObjectArena::make();
  bool wideObjects_;
  uint32_t valueLine_ = 1;  // the line the value being read starts on
  unsigned textCodePage_;
  Text name_;
  Text value_;
  Text comment_;
  uint8_t lineRun_[256];
  uint8_t blockRun_[256];
};

std::string narrowOf(const std::string& text) { return text; }
std::string narrowOf(const std::u16string& text) { return intp::toNarrow(text); }

template <class T>
bool CProfileIntp<T>::Read(const CIntpSectionList* sections) {
  if (!this->openOk_ || (this->status_ & kStatusFailed)) return false;
  sections_ = sections;
  this->GetLookahead();
  bool inSection = false;
  for (;;) {
    if (!this->IsOk()) {
      if (this->ContinueAfterError()) {
        this->GetLookahead();
        inSection = false;
        continue;
      }
      // Reading stopped inside a section: the word it stopped at is reported as well.
      if (inSection && !this->readFailed_ && !this->lookahead_.empty()) this->SyntaxError(kHeaderExpected);
      break;
    }
    inSection = false;
    const int kind = this->kind_;
    if (kind == kLexEnd) break;
    if (kind == kLexNewline || kind == kLexComment) {
      this->GetLookahead();
    } else if (IsSymbol(T('['))) {
      ReadSection();
      inSection = true;
    } else {
      this->SyntaxError(kHeaderExpected);
    }
  }
  return this->IsOk();
}

template <class T>
void CProfileIntp<T>::ReadSection() {
  this->GetLookaheadUntil();
  if (this->PeekChar() != T(']')) {
    this->SyntaxError("']'");
    return;
  }
  this->GetChar();
  const std::string name = narrowOf(this->lookahead_);
  if (!sections_ || sections_->Contains(name.c_str()))
    section_ = new CSectionIntpHandle(name.c_str(), nullptr, this->sink_, this->flags_ & kReadCreationMask);
  this->GetLookahead();
  if (this->kind_ == kLexComment) {
    this->ExpectNewlineAfterComment(&comment_);
    if (section_) section_->SetComment(narrowOf(comment_));
  } else if (this->kind_ == kLexNewline) {
    this->GetLookahead();
  } else if (this->kind_ != kLexEnd) {
    this->SyntaxError("New line or Comment");
  }
  for (;;) {
    if (!this->IsOk()) {
      if (!this->ContinueAfterError()) break;
      this->GetLookahead();
      continue;
    }
    const int kind = this->kind_;
    // The next header, the end, or a line that begins with "=" or "]" ends the section.
    if (kind == kLexEnd || kind == kLexSymbol) break;
    if (kind == kLexNewline || kind == kLexComment) {
      this->GetLookahead();
      continue;
    }
    ReadParameter();
  }
  if (section_) {
    if (!profile_->InsertLast(section_)) delete section_;
    section_ = nullptr;
  }
}

template <class T>
void CProfileIntp<T>::ReadParameter() {
  name_ = this->lookahead_;
  this->GetLookahead();
  if (!IsSymbol(T('='))) {
    this->SyntaxError("'='");
    return;
  }
  if (!ReadValue()) return;
  // The next token takes the lookahead's place; both buffers keep their full size.
  value_.swap(this->lookahead_);
  this->GetLookahead();
  bool hasComment = false;
  if (this->kind_ == kLexComment) {
    hasComment = true;
    this->ExpectNewlineAfterComment(&comment_);
    if (!this->IsOk()) return;
  } else if (this->kind_ == kLexNewline) {
    this->GetLookahead();
  } else if (this->kind_ != kLexEnd) {
    this->SyntaxError("New line or comment");
    return;
  }
  StoreParameter(hasComment);
}

// One character of a value with its escapes resolved; false at the end of the input.
template <class T>
bool CProfileIntp<T>::TakeValueChar(T& c, bool& escaped) {
  if (this->AtEnd()) return false;
  const T first = this->GetChar();
  escaped = false;
  if (first == T(0xB6) || (first == T('`') && this->PeekChar() == T('`'))) {
    if (first == T('`')) this->GetChar();
    if (this->AtEnd()) {
      rt::internalAssert(kEscapeAtEnd);
      return false;
    }
    c = this->GetChar();
    escaped = true;
  } else {
    c = first;
  }
  if (c == T('\n')) this->CountLine();
  return true;
}

// The characters from the position on that `run` lets a value take as they stand (the rest of
// the current block at most, and on from the next), as Note would take them one by one.
template <class T>
void CProfileIntp<T>::TakePlainRun(const uint8_t* run, ValueScan& scan) {
  while (!this->AtEnd()) {
    const T* from = this->position_;
    const T* to = from;
    const T* lastKept = nullptr;
    for (; to < this->blockEnd_; ++to) {
      const auto code = unsigned(std::make_unsigned_t<T>(*to));
      const uint8_t kind = code < 256 ? run[code] : kRunChar;
      if (kind == kRunStop) break;
      if (kind == kRunChar) lastKept = to;
    }
    const size_t n = size_t(to - from);
    if (n == 0) return;
    const size_t room = kValueStore - std::min(kValueStore, this->lookahead_.size());
    this->lookahead_.append(from, std::min(n, room));
    if (lastKept) {
      scan.kept = scan.total + size_t(lastKept - from) + 1;
      scan.lastKeptIsQuote = false;
    }
    scan.total += n;
    const bool blockEnds = to >= this->blockEnd_;
    this->SkipTo(to);
    if (!blockEnds) return;
  }
}

template <class T>
void CProfileIntp<T>::Note(T c, bool escaped, ValueScan& scan) {
  if (this->lookahead_.size() < kValueStore) this->lookahead_.push_back(c);
  ++scan.total;
  const bool quote = !escaped && c == T('"');
  if (escaped || this->ClassOf(c) != kLexBlank) {
    scan.kept = scan.total;
    scan.lastKeptIsQuote = quote;
  }
  if (quote) {
    if (scan.quotes++ == 0) scan.firstQuote = scan.total - 1;
    scan.lastQuote = scan.total - 1;
  }
}

template <class T>
void CProfileIntp<T>::FinishValue(size_t length) {
  if (length >= kMaxValue) {
    this->ReportCut("a value", valueLine_);
    length = kMaxValue;
  }
  if (this->lookahead_.size() > length) this->lookahead_.resize(length);
}

// The value after "=", into the lookahead.
template <class T>
bool CProfileIntp<T>::ReadValue() {
  this->lookahead_.clear();
  valueLine_ = this->line_;
  while (!this->AtEnd() && this->ClassOf(this->PeekChar()) == kLexBlank) this->GetChar();
  ValueScan scan;
  for (;;) {
    TakePlainRun(lineRun_, scan);
    const T next = this->PeekChar();
    if (this->AtEnd() || next == T('\r') || next == T('\n') || next == T(';')) break;
    T c;
    bool escaped;
    if (!TakeValueChar(c, escaped)) break;
    Note(c, escaped, scan);
  }
  const size_t length = scan.kept;
  this->lookahead_.resize(std::min(length, this->lookahead_.size()));
  if (scan.quotes == 2 && scan.firstQuote == 0 && scan.lastQuote + 1 == length) {
    this->lookahead_.erase(0, 1);
    FinishValue(length - 2);
    return true;
  }
  if (length == 0) return true;
  const T first = this->lookahead_[0];
  if (first == T('[')) return ReadMultiLineValue();
  if (this->ClassOf(first) == kLexIdentifier) {
    FinishValue(length);
    return true;
  }
  this->SyntaxError("Identifier or '['");
  return false;
}

// From the line after "[" up to the "]" that closes it; line breaks stay in the value.
template <class T>
bool CProfileIntp<T>::ReadMultiLineValue() {
  this->GetLookahead();
  if (this->kind_ != kLexNewline) {
    this->SyntaxError("New line");
    return false;
  }
  this->lookahead_.clear();
  while (!this->AtEnd() && this->ClassOf(this->PeekChar()) == kLexBlank) this->GetChar();
  if (this->PeekChar() == T('"')) this->GetChar();
  ValueScan scan;
  unsigned depth = 1;
  bool closed = false;
  T c;
  bool escaped;
  for (;;) {
    TakePlainRun(blockRun_, scan);
    if (!TakeValueChar(c, escaped)) break;
    if (!escaped && c == T('[')) {
      ++depth;
    } else if (!escaped && c == T(']') && --depth == 0) {
      closed = true;
      break;
    }
    Note(c, escaped, scan);
  }
  const size_t length = scan.kept - (scan.lastKeptIsQuote ? 1 : 0);
  this->lookahead_.resize(std::min(length, this->lookahead_.size()));
  if (!closed) {
    this->SyntaxError("']'");
    return false;
  }
  FinishValue(length);
  return true;
}

// A parameter object of width O: name, value and, when there is one, the comment (else undefined).
template <class T>
template <class O>
IIntpObjectHandle* CProfileIntp<T>::MakeParameter(bool hasComment) {
  const Text* texts[3] = {&name_, &value_, hasComment ? &comment_ : nullptr};
  std::basic_string_view<O> views[3];  // a null view stands for the undefined marker
  std::basic_string<O> converted[3];
  for (size_t i = 0; i < 3; ++i) {
    if (!texts[i]) continue;
    // The reader's texts hold no 0: the input ends at one.
    const std::basic_string_view<T> text(*texts[i]);
    if constexpr (std::is_same_v<O, T>) {
      views[i] = text;
    } else if constexpr (std::is_same_v<O, char16_t>) {
      const bool utf16 = textCodePage_ == cp::kUtf16 || textCodePage_ == cp::kUtf16BigEndian;
      converted[i] = intp::toWide(text, utf16 ? 0 : textCodePage_);
      views[i] = converted[i];
    } else {
      converted[i] = intp::toNarrow(text);
      views[i] = converted[i];
    }
  }
  return CIntpObjectHandle<O>::MakePacked(views, 3, this->sink_, objects_);
}

template <class T>
void CProfileIntp<T>::StoreParameter(bool hasComment) {
  if (!section_) return;
  IIntpObjectHandle* parameter = wideObjects_ ? MakeParameter<char16_t>(hasComment) : MakeParameter<char>(hasComment);
  if (!section_->InsertLast(parameter)) delete parameter;
}

}  // namespace

// --------------------------------------------------------------------------------------------
// The entry points

namespace intp {

namespace {

// The code page in which the narrow reader hands 8-bit text of `file` to wide objects: the
// file's own, or ANSI (1252 for 850) where the file layer converted OEM text while reading.
unsigned narrowTextCodePage(files::CVEKfileBase* file) {
  if (!file) return 0;
  const int32_t page = file->GetCodePage();
  auto* narrow = dynamic_cast<files::CVEKfileNarrow*>(file);
  if (narrow && narrow->IsOem()) return page == 850 ? 1252 : 0;
  return page < 0 ? 0 : unsigned(page);
}

template <class T, class Source>
bool runReader(Source source, const char* profileName, CProfileIntpHandle** profile, const CIntpSectionList* sections,
               uint32_t flags, uint32_t* status, const char* description, IIntpError* sink, unsigned textCodePage,
               bool wideObjects) {
  CProfileIntp<T> reader(source, profileName, flags, sink, status, description, textCodePage, wideObjects);
  const bool ok = reader.Read(sections);
  if (profile) {
    *profile = reader.TakeProfile();
  }
  return ok;
}

}  // namespace

bool readProfileOpenFile(files::CVEKfileBase* file, CProfileIntpHandle** profile, const CIntpSectionList* sections,
                         uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  if (profile) *profile = nullptr;
  const std::string name = file ? file->GetFilePath() : std::string();
  const bool wideObjects = (flags & kReadWideObjects) != 0;
  if (dynamic_cast<files::CVEKfileWide*>(file))
    return runReader<char16_t>(file, name.c_str(), profile, sections, flags, status, description, sink, 0, wideObjects);
  return runReader<char>(file, name.c_str(), profile, sections, flags, status, description, sink,
                         narrowTextCodePage(file), wideObjects);
}

bool readProfileFile(const char* path, CProfileIntpHandle** profile, const CIntpSectionList* sections, uint32_t flags,
                     uint32_t* status, const char* description, IIntpError* sink) {
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  *status = 0;
  if (profile) *profile = nullptr;
  int32_t codePage = isDoubleByteSystem() ? 1252 : 0;
  bool utf16 = false;
  uint32_t openStatus = 0;
  std::unique_ptr<files::CVEKfileBase> file(files::OpenTextFileAutoCode(
      (flags & 0x9B000000u) | files::kFileReadOnly, path, &codePage, &utf16, &openStatus, description));
  if (!file || !file->IsOpen() || (openStatus & kStatusOpenFailed)) {
    *status = openStatus | kStatusFailed;
    if (file) file->Close();
    return false;
  }
  if (isDoubleByteSystem() || utf16) flags |= kReadWideObjects;
  const bool ok = readProfileOpenFile(file.get(), profile, sections, flags, status, description, sink);
  *status |= openStatus;
  file->Close();
  return ok;
}

bool readProfileString(const char* text, CProfileIntpHandle** profile, const CIntpSectionList* sections, uint32_t flags,
                       uint32_t* status, const char* description, IIntpError* sink) {
  if (profile) *profile = nullptr;
  flags |= kReadFromText;
  return runReader<char>(LexText<char>{text ? text : ""}, "string", profile, sections, flags, status, description, sink,
                         0, (flags & kReadWideObjects) != 0);
}

bool readProfileStringW(const char16_t* text, CProfileIntpHandle** profile, const CIntpSectionList* sections,
                        uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  if (profile) *profile = nullptr;
  flags |= kReadFromText | kReadWideObjects;
  return runReader<char16_t>(LexText<char16_t>{text ? text : u""}, "string", profile, sections, flags, status,
                             description, sink, 0, true);
}

}  // namespace intp

}  // namespace vek
