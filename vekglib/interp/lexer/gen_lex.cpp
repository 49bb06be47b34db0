// The readers' lexer: blocks of text, character classes, tokens, position reports, and the
// syntax errors with their reporting flags.
#include "interp/lexer/gen_lex.h"

#include <algorithm>
#include <type_traits>
#include <typeinfo>

#include "files/text_files.h"
#include "interp/model/intp_error.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/vekfile.h"

namespace vek {

namespace {

template <class T>
constexpr unsigned codeOf(T c) {
  // Goes through the unsigned type of the same width, because plain char may be signed: the byte
  // 0xE9 would be -23 and index far outside the class table; here it becomes 233.
  return unsigned(std::make_unsigned_t<T>(c));
}

// What a cut token is called in its report.
constexpr const char* kCutWord = "a word";
constexpr const char* kCutString = "a quoted text";
constexpr const char* kCutComment = "a comment";
constexpr const char* kCutUntil = "the text up to \"]\"";

}  // namespace

// OEM text goes to the ANSI code page by way of UTF-16. The overload for UTF-16 text ignores the
// flag, since such text has no OEM form.
std::string lexTextToAnsi(const std::string& text, bool fromOem) {
  if (!fromOem) return text;
  return cp::toNarrow(cp::toWide(text, cp::oemCodePage()), cp::ansiCodePage());
}

std::string lexTextToAnsi(const std::u16string& text, bool) { return cp::wideToAnsi(text); }

// --------------------------------------------------------------------------------------------
// CGenLex

template <class T>
CGenLex<T>::CGenLex(uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName)
    : sink_(sink ? sink : &intpReaderStdError()),
      flags_(flags),
      statusOut_(status),
      sourceName_(sourceName ? sourceName : ""),
      openFlags_(flags & kReadOpenMask),
      readFlags_(flags & kReadBlockMask) {
  // The other constructors delegate to this one first, so the caller's word is cleared once,
  // before AddStatus starts to add bits to it.
  if (statusOut_) *statusOut_ = 0;
}

template <class T>
CGenLex<T>::CGenLex(LexPath source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName)
    : CGenLex(flags, sink, status, sourceName) {
  uint32_t openStatus = 0;
  int32_t codePage = files::newNarrowCodePage(openFlags_);
  bool utf16 = false;
  file_ = files::OpenTextFileAutoCode(openFlags_, source.path, &codePage, &utf16, &openStatus,
                                      sourceName_.empty() ? nullptr : sourceName_.c_str());
  // Set even when opening failed: the destructor then still closes and deletes an object that was
  // returned, and a null pointer is checked there.
  ownsFile_ = true;
  AddStatus(openStatus);
  openOk_ = file_ && file_->IsOpen() && !(openStatus & kStatusOpenFailed);
  if (!openOk_) AddStatus(kStatusFailed);
  Start(nullptr);
}

template <class T>
CGenLex<T>::CGenLex(files::CVEKfileBase* file, uint32_t flags, IIntpError* sink, uint32_t* status,
                    const char* sourceName)
    : CGenLex(flags, sink, status, sourceName) {
  // The file stays the caller's: only the path constructor sets ownsFile_, so the destructor
  // neither closes nor deletes this one.
  file_ = file;
  openOk_ = file_ && file_->IsOpen();
  if (openOk_) {
    // The reader's flags apply to the caller's object too (OEM text), its own mode stays.
    file_->SetMode(file_->GetOpenMode() | (file_->GetNoNotify() ? files::kFileNoNotify : 0) | openFlags_);
  } else {
    AddStatus(kStatusFailed | kStatusOpenFailed);
  }
  if constexpr (std::is_same_v<T, char16_t>) AddStatus(kStatusUtf16);
  Start(nullptr);
}

template <class T>
CGenLex<T>::CGenLex(LexText<T> source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName)
    : CGenLex(flags | kReadFromText, sink, status, sourceName) {
  fromString_ = true;
  openOk_ = true;
  if constexpr (std::is_same_v<T, char16_t>) AddStatus(kStatusUtf16);
  // Start takes a null pointer to mean "read blocks from the file", so a null text has to become
  // an empty one here.
  static const T kEmpty[1] = {T(0)};
  Start(source.text ? source.text : kEmpty);
}

template <class T>
void CGenLex<T>::Start(const T* text) {
  // A sink that is the plain standard sink ignores position reports: they are not built for it.
  tracing_ = typeid(*sink_) != typeid(CIntpStdError);
  // One entry for each value a character can have, so codeOf always gives a valid index. Whatever
  // gets no other class below counts as part of a word.
  classes_.assign(sizeof(T) == 1 ? 256 : 65536, kLexIdentifier);
  classes_[0] = kLexEnd;
  classes_[kEndOfFileChar] = kLexEnd;
  // The range 9 to 13 includes line feed (10) and carriage return (13). The two lines after it
  // make these newlines again, so they must stay behind the loop.
  for (unsigned c = 9; c <= 13; ++c) classes_[c] = kLexBlank;
  classes_['\r'] = kLexNewline;
  classes_['\n'] = kLexNewline;
  classes_[' '] = kLexBlank;
  lookahead_.reserve(kMaxToken + 3);
  comment_.reserve(kMaxToken + 1);
  line_ = 1;
  column_ = 0;
  if (text) {
    // The text is not copied: the caller's buffer must stay alive and unchanged while tokens are
    // read from it.
    position_ = text;
    blockEnd_ = text + std::char_traits<T>::length(text);
    endOfInput_ = position_ == blockEnd_ || codeOf(*position_) == kEndOfFileChar;
  } else {
    block_.assign(kBlockChars + 2, T(0));
    position_ = blockEnd_ = block_.data();
    if (openOk_) {
      ReadBlock();
    } else {
      endOfInput_ = true;
    }
  }
  Trace();
}

template <class T>
CGenLex<T>::~CGenLex() {
  if (ownsFile_ && file_) {
    file_->Close();
    delete file_;
  }
}

template <class T>
void CGenLex<T>::AddStatus(uint32_t bits) {
  status_ |= bits;
  if (statusOut_) *statusOut_ |= bits;
}

template <class T>
void CGenLex<T>::SetClass(T c, int charClass) {
  classes_[codeOf(c)] = static_cast<signed char>(charClass);
}

template <class T>
void CGenLex<T>::ReadBlock() {
  // A text in memory is one single block, and after a failed read there is no further one. In both
  // cases nothing is loaded, and only the end of the input is worked out again.
  if (fromString_ || !openOk_ || readFailed_) {
    endOfInput_ = position_ >= blockEnd_ || *position_ == T(0) || codeOf(*position_) == kEndOfFileChar;
    return;
  }
  uint32_t error = 0;
  int32_t got = files::CVEKfileT<T>::ReadLineExpandTabs(file_, block_.data(), readFlags_, &error);
  if (got < 0) {
    // The file layer has reported why; nothing after this point is read.
    readFailed_ = true;
    // The failure then goes on as an empty block, so the readers see an ordinary end of input,
    // while readFailed_ keeps ContinueAfterError from going on.
    AddStatus(kStatusFailed);
    got = 0;
  }
  got = std::min<int32_t>(got, int32_t(kBlockChars));
  block_[size_t(got)] = T(0);
  position_ = block_.data();
  blockEnd_ = position_ + got;
  // A block that starts with NUL or the end-of-file character ends the input although characters
  // were delivered. EndInsideBlock reports the NUL in a file; the end-of-file character ends it
  // silently.
  if (got > 0 && (*position_ == T(0) || codeOf(*position_) == kEndOfFileChar)) {
    EndInsideBlock();
  } else {
    endOfInput_ = got == 0;
  }
}

template <class T>
void CGenLex<T>::EndInsideBlock() {
  endOfInput_ = true;
  if (fromString_ || *position_ != T(0)) return;
  const std::string text =
      Where() + ", line " + std::to_string(line_) + ": a NUL byte; this is no text file, and nothing after it is read";
  rt::putLibraryMessage(text.c_str(), 1);
}

template <class T>
std::string CGenLex<T>::PositionText() const {
  // Gives the line number and the unread rest of the line, as in "12:name = 5", but no further
  // than the current block reaches. At the end of the input only "12:" is left.
  std::string text = std::to_string(line_) + ":";
  if (endOfInput_) return text;
  const T* end = position_;
  while (end < blockEnd_ && *end != T(0) && *end != T('\n') && *end != T('\r') && codeOf(*end) != kEndOfFileChar) ++end;
  return text + lexTextToAnsi(Text(position_, end), false);
}

template <class T>
void CGenLex<T>::Trace() {
  if (tracing_) sink_->ReportPosition(PositionText().c_str());
}

template <class T>
void CGenLex<T>::CountLine() {
  ++line_;
  column_ = 0;
  Trace();
}

template <class T>
std::string CGenLex<T>::Where() const {
  if (file_ && !file_->GetFilePath().empty()) return file_->GetFilePath();
  return sourceName_.empty() ? std::string("the text") : sourceName_;
}

template <class T>
void CGenLex<T>::ReportCut(const char* what, uint32_t line) const {
  // Long input is no fault of the reader: it keeps the first characters and reads on.
  const std::string text = Where() + ", line " + std::to_string(line) + ": " + what + " reaches the limit of " +
                           std::to_string(kMaxToken) + " characters and is cut there";
  rt::putLibraryMessage(text.c_str(), 1);
}

template <class T>
void CGenLex<T>::TakeNewline(bool count) {
  // CR LF, a lone CR and a lone LF each make one token and one line. With `count` false the line
  // number stays behind, and lastNewlineCounted_ records this so that ContinueAfterError can catch
  // up.
  const T c = GetChar();
  lookahead_.push_back(c);
  if (c == T('\r') && PeekChar() == T('\n')) lookahead_.push_back(GetChar());
  lastNewlineCounted_ = count;
  if (count) CountLine();
}

template <class T>
void CGenLex<T>::TakeOtherToken(int charClass, bool countNewline) {
  switch (charClass) {
    case kLexComment:
      lookahead_ = GetComment();
      kind_ = kLexComment;
      break;
    case kLexNewline:
      TakeNewline(countNewline);
      kind_ = kLexNewline;
      break;
    // Nothing is taken from the input, and lookahead_ stays empty, so asking again at the end
    // gives the end again.
    case kLexEnd: kind_ = kLexEnd; break;
    default:
      lookahead_.push_back(GetChar());
      kind_ = kLexSymbol;
      break;
  }
}

template <class T>
void CGenLex<T>::GetLookahead(bool reportNewline, size_t maxLength) {
  // A limit of 0 would return an empty word without moving on, and a caller that loops over tokens
  // would never finish.
  maxLength = std::clamp<size_t>(maxLength, 1, kMaxToken);
  lookahead_.clear();
  while (ClassOf(PeekChar()) == kLexBlank) GetChar();
  const int charClass = ClassOf(PeekChar());
  switch (charClass) {
    case kLexIdentifier:
      // A run of the block at a time.
      do {
        // The limit counts for the whole word, also when it runs on into the next block. With
        // maxLength 4, "abcdef" comes back as "abcd" and the next call gives "ef"; only at
        // kMaxToken is the rest dropped.
        const size_t room = maxLength - lookahead_.size();
        const T* end = size_t(blockEnd_ - position_) > room ? position_ + room : blockEnd_;
        const T* p = position_;
        while (p < end && ClassOf(*p) == kLexIdentifier) ++p;
        lookahead_.append(position_, p);
        SkipTo(p);
      } while (!endOfInput_ && lookahead_.size() < maxLength && ClassOf(PeekChar()) == kLexIdentifier);
      kind_ = kLexIdentifier;
      if (lookahead_.size() >= kMaxToken) {
        ReportCut(kCutWord, line_);
        // The rest of the word is dropped, so that it does not come back as a word of its own.
        while (ClassOf(PeekChar()) == kLexIdentifier) GetChar();
      }
      break;
    case kLexQuote: {
      // The text ends at the same character that opened it, so blanks, symbols and other quote
      // characters inside are kept. It is delivered as an identifier, and "" is an identifier with
      // an empty lookahead_.
      const T quote = GetChar();
      bool cut = false;
      while (!endOfInput_) {
        const T c = PeekChar();
        // A line feed ends an unclosed text and stays unread, so one missing quote cannot swallow
        // the following lines.
        if (c == quote || c == T('\n')) break;
        if (lookahead_.size() >= maxLength) {
          // Only the longest string is cut short; a shorter limit of the caller splits it.
          if (maxLength < kMaxToken) break;
          cut = true;
          // The excess is dropped but still read up to the closing quote; otherwise it would come
          // back as separate tokens.
          GetChar();
          continue;
        }
        lookahead_.push_back(GetChar());
      }
      if (PeekChar() == quote) GetChar();
      kind_ = kLexIdentifier;
      if (cut || lookahead_.size() >= kMaxToken) ReportCut(kCutString, line_);
      break;
    }
    default: TakeOtherToken(charClass, reportNewline); break;
  }
}

template <class T>
void CGenLex<T>::GetLookaheadWithin(int fromColumn, int toColumn) {
  lookahead_.clear();
  // The column limit is already reached: the caller gets an end token although the line may go on,
  // and nothing is consumed.
  if (int(column_) >= toColumn) {
    kind_ = kLexEnd;
    return;
  }
  for (;;) {
    const int charClass = ClassOf(PeekChar());
    // Blanks are skipped in any column, word characters only up to fromColumn. This drops the tail
    // of a word that began in an earlier column range.
    if (charClass == kLexBlank || (charClass == kLexIdentifier && int(column_) <= fromColumn)) {
      GetChar();
    } else {
      break;
    }
  }
  const int charClass = ClassOf(PeekChar());
  switch (charClass) {
    case kLexIdentifier:
      while (int(column_) < toColumn && lookahead_.size() < kMaxToken && ClassOf(PeekChar()) == kLexIdentifier)
        lookahead_.push_back(GetChar());
      kind_ = kLexIdentifier;
      if (lookahead_.size() >= kMaxToken) ReportCut(kCutWord, line_);
      break;
    // The quote is only announced, not consumed, and lookahead_ is empty. The caller has to take
    // it from the input itself, or the next call stops at the same character.
    case kLexQuote: kind_ = kLexQuote; break;
    default: TakeOtherToken(charClass, true); break;
  }
}

template <class T>
void CGenLex<T>::GetLookaheadUntil() {
  lookahead_.clear();
  while (ClassOf(PeekChar()) == kLexBlank) GetChar();
  if (ClassOf(PeekChar()) == kLexQuote) GetChar();
  // The text may run over several lines; a report about cutting names the line where it began.
  const uint32_t startLine = line_;
  // Only the first characters are kept; the trimming at the end is worked out on the counts.
  size_t total = 0, kept = 0;
  bool lastIsQuote = false;
  while (!endOfInput_ && PeekChar() != T(']')) {
    const T c = GetChar();
    if (c == T('\n')) CountLine();
    if (lookahead_.size() < kMaxToken) lookahead_.push_back(c);
    ++total;
    const int charClass = ClassOf(c);
    if (charClass != kLexBlank) {
      // `kept` is the length up to the last character that is not blank. With ab c" ] as input,
      // total becomes 6, kept 5 and lastIsQuote true, so 4 characters remain: "ab c". The "]"
      // itself stays unread.
      kept = total;
      lastIsQuote = charClass == kLexQuote;
    }
  }
  const size_t length = kept - (lastIsQuote ? 1 : 0);
  if (length > kMaxToken - 1) ReportCut(kCutUntil, startLine);
  // `length` comes from the full count and can exceed what was stored, so the smaller value is
  // used; resize would otherwise pad the text with NUL characters.
  lookahead_.resize(std::min(length, lookahead_.size()));
  kind_ = lookahead_.empty() ? kLexIdentifier : ClassOf(lookahead_[0]);
}

template <class T>
const typename CGenLex<T>::Text& CGenLex<T>::GetComment() {
  comment_.clear();
  GetChar();
  size_t total = 0;
  // A run of the block at a time, up to the line end or the end of the input.
  while (!endOfInput_) {
    const T* p = position_;
    while (p < blockEnd_ && *p != T('\r') && *p != T('\n') && *p != T(0) && codeOf(*p) != kEndOfFileChar) ++p;
    // Stops at the line end without taking it, so the newline follows as the next token.
    if (p == position_) break;
    const size_t n = size_t(p - position_);
    // The inner min keeps the subtraction from wrapping below zero. Once comment_ is full, nothing
    // more is appended, but total goes on counting so that the cut can be reported.
    comment_.append(position_, std::min(n, kMaxToken - std::min(kMaxToken, comment_.size())));
    total += n;
    SkipTo(p);
  }
  if (total > kMaxToken) ReportCut(kCutComment, line_);
  return comment_;
}

// --------------------------------------------------------------------------------------------
// CGenSyntax

template <class T>
std::string CGenSyntax<T>::ErrorText(const char* expected) const {
  std::string text = "Cannot understand the word '";
  text += lexTextToAnsi(this->lookahead_, (this->flags_ & kReadAsStored) != 0);
  text += "' on line ";
  text += std::to_string(this->line_);
  if (!this->sourceName_.empty()) {
    text += " in " + this->sourceName_;
  } else if (this->file_) {
    text += " in the file '" + this->file_->GetFilePath() + "'";
  }
  text += ".\r\nExpected ";
  text += expected ? expected : "";
  return text;
}

template <class T>
int CGenSyntax<T>::SyntaxError(const char* expected) {
  return ReportError(ErrorText(expected));
}

template <class T>
int CGenSyntax<T>::ReportError(const std::string& text) {
  const uint32_t attributes = this->flags_ & kReadQuiet;  // category 0, error
  int answer;
  // Asking the user has precedence over the flag to continue. With that flag the sink's answer is
  // ignored; without either flag the sink's answer decides whether ContinueAfterError may go on.
  if (this->flags_ & kReadAskToContinue) {
    answer = vek::msgsystem::putTextWithPrompt(text.c_str(), attributes, "Do you wish to continue?", kMbYesNo);
  } else if (this->flags_ & kReadContinueAfterError) {
    this->sink_->Report(text.c_str(), attributes);
    answer = kAnswerContinue;
  } else {
    answer = this->sink_->Report(text.c_str(), attributes);
  }
  lastAnswer_ = answer;
  ok_ = false;
  this->AddStatus(kStatusFailed);
  return answer;
}

template <class T>
bool CGenSyntax<T>::ContinueAfterError() {
  if (ok_ || lastAnswer_ != kAnswerContinue || this->readFailed_) return false;
  // When the faulty token was itself the newline, its line has already been consumed, and skipping
  // would lose the next line too. Otherwise the rest of the line is dropped.
  if (this->kind_ != kLexNewline) {
    while (!this->endOfInput_)
      if (this->GetChar() == T('\n')) break;
    this->CountLine();
  } else if (!this->lastNewlineCounted_) {
    this->CountLine();
  }
  // Only ok_ is restored. kStatusFailed stays in the status word, so the caller still learns that
  // there was an error. lookahead_ holds the old token until the next GetLookahead.
  ok_ = true;
  return true;
}

template <class T>
void CGenSyntax<T>::ExpectNewlineAfterComment(Text* out) {
  // Expects the comment as the current token and copies it before the next GetLookahead overwrites
  // it. One leading space goes: " text" becomes "text", while further spaces stay.
  if (out) {
    *out = this->lookahead_;
    if (!out->empty() && (*out)[0] == T(' ')) out->erase(0, 1);
  }
  this->GetLookahead();
  // The end of the input is accepted in place of a newline: its token is empty, so a comment on
  // the last line is no error.
  if (this->kind_ != kLexNewline && !this->lookahead_.empty()) {
    SyntaxError("Newline");
    return;
  }
  this->GetLookahead();
}

// The member bodies stand in this source file, so other sources can link only against the two
// character types instantiated here.
template class CGenLex<char>;
template class CGenLex<char16_t>;
template class CGenSyntax<char>;
template class CGenSyntax<char16_t>;

}  // namespace vek
