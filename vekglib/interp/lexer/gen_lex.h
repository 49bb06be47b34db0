// The lexer and the syntax-error layer that every line-oriented reader of the interpretation
// library is built on: character classes, tokens, position reports and syntax errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "vekglib/intp_error.h"

namespace vek::files {
class CVEKfileBase;
}

namespace vek {

/// Character classes of the lexer's table.
enum : int {
  kLexIdentifier = 1,
  kLexSymbol = 3,
  kLexComment = 5,
  kLexBlank = 6,
  kLexQuote = 7,
  kLexNewline = 8,
  kLexEnd = 9,
};

/// Reading flags every reader takes.
enum : uint32_t {
  kReadCreationMask = 0x3F,
  kReadFromText = 0x40,
  kReadSectionBody = 0x20000,
  kReadContinueAfterError = 0x40000,
  kReadAskToContinue = 0x80000,
  kReadAsStored = 0x100000,
  kReadWideObjects = 0x400000,
  kReadExpandTabs = 0x800000,
  kReadOem = 0x8000000,
  kReadQuiet = 0x80000000,
  kReadOpenMask = 0x99000000,
  kReadBlockMask = 0x80800000,
};

/// Bits of the status word a reader hands back.
enum : uint32_t {
  kStatusFailed = 0x8000,
  kStatusUtf16 = 0x200000,
  kStatusOpenFailed = 0x8000000,
};

/// The answer of a box or sink that lets a reader go on after a syntax error.
constexpr int kAnswerContinue = 6;

/// What a lexer reads: a file by its path, or a text in memory up to its terminating 0 (the text
/// must outlive the lexer).
struct LexPath {
  const char* path;
};
template <class T>
struct LexText {
  const T* text;
};

/// The lexer, for 8-bit text (`char`, ANSI code page) and for UTF-16 text (`char16_t`). A reader
/// derives from it (through CGenSyntax), fills the class table in its constructor and then takes
/// tokens one by one. Tokens, comments and section texts are cut at 8191 characters and reported;
/// no buffer ever grows past its limit.
template <class T>
class CGenLex {
 public:
  using Text = std::basic_string<T>;

  static constexpr size_t kBlockChars = 4096;
  static constexpr unsigned kEndOfFileChar = 0x1A;
  /// The longest token, comment or section text kept.
  static constexpr size_t kMaxToken = 8191;

  /// Reads the file `path`, opened through the text-file open with the open flags.
  CGenLex(LexPath source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName);
  /// Reads an open text-file object, which stays the caller's.
  CGenLex(files::CVEKfileBase* file, uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName);
  /// Reads a text in memory.
  CGenLex(LexText<T> source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName);
  virtual ~CGenLex();
  CGenLex(const CGenLex&) = delete;
  CGenLex& operator=(const CGenLex&) = delete;

  /// The next token into the lookahead. The UTF-16 form is called with the defaults.
  void GetLookahead(bool reportNewline = true, size_t maxLength = kMaxToken);
  /// The next token between two columns of the current line: characters at or before
  /// `fromColumn` (-1 for none) are never part of it.
  void GetLookaheadWithin(int fromColumn, int toColumn);
  /// Everything up to the next "]" as one token, surrounding blanks and one quote removed.
  void GetLookaheadUntil();
  /// The rest of the line after the comment character (into the comment buffer).
  const Text& GetComment();

  /// The character at the position, moving on; 0 at the end of the input.
  T GetChar() {
    if (endOfInput_) return T(0);
    const T c = *position_++;
    ++column_;
    if (position_ >= blockEnd_) {
      ReadBlock();
    } else if (*position_ == T(0) || *position_ == T(kEndOfFileChar)) {
      // Input ends at a NUL or 0x1A inside a block as well as at its end.
      EndInsideBlock();
    }
    return c;
  }
  /// The character at the position (0 at the end of the input).
  T PeekChar() const { return endOfInput_ ? T(0) : *position_; }
  /// Moves the position on to `to` in the current block, past characters that are neither 0,
  /// 0x1A nor a line end, as that many GetChar calls would.
  void SkipTo(const T* to) {
    column_ = uint16_t(column_ + (to - position_));
    position_ = to;
    if (position_ >= blockEnd_) {
      ReadBlock();
    } else if (*position_ == T(0) || *position_ == T(kEndOfFileChar)) {
      EndInsideBlock();
    }
  }
  void ReadBlock();
  /// "<line>:<rest of the current line>".
  std::string PositionText() const;

  const Text& Lookahead() const { return lookahead_; }
  int Kind() const { return kind_; }
  uint32_t Line() const { return line_; }
  uint16_t Column() const { return column_; }
  bool AtEnd() const { return endOfInput_; }
  bool OpenOk() const { return openOk_; }
  /// Set when a block read failed: what follows in the file was not read.
  bool ReadFailed() const { return readFailed_; }
  uint32_t Status() const { return status_; }
  uint32_t Flags() const { return flags_; }
  IIntpError* Sink() const { return sink_; }
  files::CVEKfileBase* File() const { return file_; }
  const std::string& SourceName() const { return sourceName_; }
  /// What messages call the source: the file's path, else the source name, else "the text".
  std::string Where() const;
  /// The class of a character; 0x1A counts as NUL.
  int ClassOf(T c) const {
    const auto code = unsigned(std::make_unsigned_t<T>(c));
    return classes_[code == kEndOfFileChar ? 0 : code];
  }
  void SetClass(T c, int charClass);

 protected:
  /// Ors bits into the status word and the caller's copy of it.
  void AddStatus(uint32_t bits);
  /// Counts a line end taken outside a newline token.
  void CountLine();
  /// Sends the position report unless the sink ignores it.
  void Trace();
  /// Takes a line end (CR LF, or a lone CR or LF) as the token.
  void TakeNewline(bool count);
  /// Ends the input at the NUL or 0x1A at the position. A NUL byte of a file means that it is
  /// no text file: that is reported with the file and the line.
  void EndInsideBlock();
  /// Reports (a warning naming the source and `line`) that `what` ("a word", "a value", ...)
  /// reached the limit and that only its first `kMaxToken` characters are kept.
  void ReportCut(const char* what, uint32_t line) const;
  /// A comment, a line end, the end or a symbol, by the class of the next character.
  void TakeOtherToken(int charClass, bool countNewline);

  IIntpError* sink_;
  bool fromString_ = false;
  uint32_t flags_;
  uint32_t status_ = 0;
  uint32_t* statusOut_;
  std::string sourceName_;
  uint32_t openFlags_;
  uint32_t readFlags_;
  bool ownsFile_ = false;
  files::CVEKfileBase* file_ = nullptr;
  bool endOfInput_ = false;
  bool openOk_ = false;
  bool readFailed_ = false;
  bool tracing_ = false;
  std::vector<T> block_;
  const T* position_ = nullptr;
  const T* blockEnd_ = nullptr;
  uint32_t line_ = 1;
  uint16_t column_ = 0;
  Text lookahead_;
  int kind_ = kLexEnd;
  bool lastNewlineCounted_ = false;
  std::vector<signed char> classes_;
  Text comment_;

 private:
  /// What every source shares; the status word is cleared.
  CGenLex(uint32_t flags, IIntpError* sink, uint32_t* status, const char* sourceName);
  void Start(const T* text);
};

/// The syntax-error layer: syntax errors reported through the sink or asked of the user, and
/// going on after them.
template <class T>
class CGenSyntax : public CGenLex<T> {
 public:
  using typename CGenLex<T>::Text;
  using CGenLex<T>::CGenLex;

  /// False after a syntax error until the reader goes on, and after a failed read.
  bool IsOk() const { return ok_ && !this->readFailed_; }
  int LastAnswer() const { return lastAnswer_; }
  /// Reports "Cannot understand the word ..." with `expected`; answers what the user or the sink
  /// answered.
  int SyntaxError(const char* expected);
  int ReportError(const std::string& text);
  /// After a syntax error answered with 6: skips the rest of the line and answers true.
  bool ContinueAfterError();
  /// At a comment token: copies the comment (one leading blank dropped) into `out` when given,
  /// then takes the line end and the token after it.
  void ExpectNewlineAfterComment(Text* out = nullptr);
  std::string ErrorText(const char* expected) const;

 protected:
  bool ok_ = true;
  int lastAnswer_ = 0;
};

extern template class CGenLex<char>;
extern template class CGenLex<char16_t>;
extern template class CGenSyntax<char>;
extern template class CGenSyntax<char16_t>;

/// A reader's text as ANSI text for messages.
std::string lexTextToAnsi(const std::string& text, bool fromOem);
std::string lexTextToAnsi(const std::u16string& text, bool fromOem);

}  // namespace vek
