// The task-code scanner: longest-match rules over the bytes of a code section, with words looked
// up in the thread's identifier tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vekl/tokens.h"

namespace vek::vekl {

struct Atom;
class ITaskConv;

/// The value that comes with a token: an integer (also token codes), an atom (identifiers and
/// strings) or a double (float literals).
struct TokenValue {
  int32_t integer = 0;
  Atom* atom = nullptr;
  double real = 0;
};

/// The scanner base: text and push-back buffer of n characters, line counter, character source.
/// A fatal error (a token of n characters or more, a push-back into a full buffer, buffers not
/// available) is reported through Error and abandons the section: NextToken answers -2 from
/// then on; the process goes on.
class yy_scan {
 public:
  /// Buffers of `size` characters; when they cannot be had, the first NextToken reports "No
  /// space for scanner!" and abandons the section.
  explicit yy_scan(int32_t size);
  virtual ~yy_scan();
  yy_scan(const yy_scan&) = delete;
  yy_scan& operator=(const yy_scan&) = delete;

  /// Next character 0..255, or -1 at the end. The base reads the text given to SetText.
  virtual int Input();
  /// Nonzero when no further input follows the end.
  virtual int Wrap() { return 1; }
  /// Reports an error; the base writes "line: text" to standard error.
  virtual void Error(const std::string& text);
  /// Echo of a character that no rule matches; the base drops it.
  virtual void Output(int character) {}
  /// Error(text), then the section is abandoned.
  virtual void Fatal(const std::string& text);
  /// Reports a catalogue message as an error; the base writes its number.
  virtual void ErrorNumber(int32_t number);

  /// Reads the next token; its value is in Value(). 0 at the end of the input, -2 after a fatal
  /// error.
  int32_t NextToken();
  const TokenValue& Value() const { return value_; }
  /// Pushes a character back in front of the unread input; a line feed takes one off the line
  /// number.
  int Unput(int character);
  /// The next character of the input for the rules' own reading (counts line feeds).
  int ReadChar();

  int32_t Line() const { return line_; }
  const std::string& TokenText() const { return text_; }
  bool Abandoned() const { return abandoned_; }
  int32_t BufferSize() const { return size_; }
  /// Input for the base's Input().
  void SetText(std::string text) {
    baseText_ = std::move(text);
    basePos_ = 0;
  }

  /// Switches the source translation (of scanners that have one); answers the previous setting.
  virtual bool SetTranslation(bool on) { return false; }
  /// Called after the word ScrambleStart; the base does nothing.
  virtual void ReadScrambleBlock() {}

  static constexpr int kMaxString = 250;

 protected:
  /// The character k places ahead of the unread input (read ahead as needed), -1 past the end.
  int Peek(size_t k) { return head_ + k < unread_.size() ? unread_[head_ + k] : PeekSlow(k); }
  /// Moves `count` unread characters into the token text.
  void Take(size_t count);
  /// Abandons the section without a report (the caller has reported).
  void Abandon() { abandoned_ = true; }
  /// The characters read ahead of the current token and not yet taken, and forgetting them.
  size_t ReadAheadCount() const { return unread_.size() - head_; }
  /// The line number of the first character of the input.
  void StartLine(int32_t line) { line_ = line; }
  void DropReadAhead() {
    unread_.clear();
    head_ = 0;
  }

 private:
  int PeekSlow(size_t k);
  int32_t Scan();
  int32_t Word();
  int32_t Number(size_t length, bool isFloat);
  int32_t String(int quote);
  void Comment();
  size_t MatchNumber(bool& isFloat);

  int32_t size_;
  bool ownsBuffers_ = false;
  std::vector<int> unread_;  // unread_[head_..] in order
  size_t head_ = 0;
  std::string text_;  // the current token's text
  int32_t line_ = 1;
  int previous_ = '\n';
  TokenValue value_;
  bool abandoned_ = false;
  bool noSpace_ = false;
  std::string baseText_;
  size_t basePos_ = 0;
};

/// Where the task scanner's characters come from: the converter's task source.
class ITaskSource {
 public:
  virtual ~ITaskSource() = default;
  /// The next byte of the source text, -1 at its end.
  virtual int NextByte() = 0;
  /// The source character table.
  virtual int Translate(int byte) { return byte; }
  /// Reads a scramble block through the scanner's ReadChar (up to its end marker) and answers its
  /// plain text; none when the block is damaged (a fatal error for the task, which the source
  /// reports).
  virtual std::optional<std::string> ReadScrambleBlock(class CTaskCodeScanner& scanner) { return std::nullopt; }
  /// A source that expands scramble blocks itself: the keyword has just been read, with
  /// `readAhead` bytes after it; the source steps back over them and goes on with the block's
  /// text (after a damaged block, which it reports, with the text after the keyword). False: the
  /// scanner reads the block through ReadScrambleBlock.
  virtual bool ExpandScrambleBlock(size_t /*readAhead*/) { return false; }
  /// The source line of the first byte.
  virtual int32_t FirstLine() const { return 1; }
};

/// The scanner of the task converter: the code section's bytes through the source's character
/// table while translation is on (a "}" then ends the section just after it), scramble blocks as
/// further input levels, errors reported with the source line through the converter.
class CTaskCodeScanner : public yy_scan {
 public:
  static constexpr int32_t kBufferSize = 512;
  CTaskCodeScanner(ITaskSource& source, ITaskConv& converter, int32_t size = kBufferSize);

  int Input() override;
  void Error(const std::string& text) override;
  void ErrorNumber(int32_t number) override;
  bool SetTranslation(bool on) override;
  void ReadScrambleBlock() override;

 private:
  ITaskSource& source_;
  ITaskConv& converter_;
  bool translation_ = true;
  bool sectionEnded_ = false;
  std::string plain_;  // plain text of a scramble block being read
  size_t plainPos_ = 0;
  bool inPlain_ = false;
  bool skipToLineEnd_ = false;
};

}  // namespace vek::vekl
