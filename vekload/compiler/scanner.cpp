// The task-code scanner: the lexical rules of the language with longest match and rule priority,
// strings, comments, numbers and words, over a buffer of a fixed number of characters.
#include "vekl/scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

#include "vekglib/locale.h"
#include "vekl/compile_context.h"
#include "vekl/identifiers.h"

namespace vek::vekl {
namespace {

// Turns the characters of a task into tokens. NextToken first counts the line ends of the previous
// token, then Scan looks at the next character through Peek, moves the matched length into text_
// with Take and lets Number or Word fill value_. Strings and comments are read character by
// character instead, with translation switched off. CTaskCodeScanner supplies the characters from
// its source or from the text of a scramble block. After a fatal error, NextToken returns
// kTokAbandon from then on.
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLatin1Letter(int c) {
  if (c < 0xC0 || c > 0xFD) return false;
  switch (c) {
    case 0xD5:
    case 0xD7:
    case 0xDB:
    case 0xDE:
    case 0xDF:
    case 0xF5:
    case 0xF7:
    case 0xFB: return false;
    default: return true;
  }
}

bool isWordStart(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '!' || isLatin1Letter(c);
}
// The end value -1 fails these tests, so a run over word characters stops at the end of input
// without a separate check.
bool isWordChar(int c) { return isWordStart(c) || isDigit(c); }

}  // namespace

yy_scan::yy_scan(int32_t size) : size_(size > 0 ? size : 1) {
  try {
    unread_.reserve(size_t(size_) + 1);
    text_.reserve(size_t(size_) + 1);
    ownsBuffers_ = true;
  } catch (const std::bad_alloc&) {
    noSpace_ = true;  // reported by the first NextToken, through the scanner's own Error
  }
}

yy_scan::~yy_scan() { ownsBuffers_ = false; }

int yy_scan::Input() {
  if (basePos_ >= baseText_.size()) return -1;
  // The unsigned cast keeps bytes from 0x80 up apart from -1, which means the end.
  return static_cast<unsigned char>(baseText_[basePos_++]);
}

void yy_scan::Error(const std::string& text) {
  if (line_ != 0) std::fprintf(stderr, "%d: ", line_);
  std::fprintf(stderr, "%s\n", text.c_str());
}

void yy_scan::Fatal(const std::string& text) {
  Error(text);
  abandoned_ = true;
}

void yy_scan::ErrorNumber(int32_t number) { Error("error " + std::to_string(number)); }

int yy_scan::PeekSlow(size_t k) {
  // The end of input is not stored, so a later look past it calls Input again, which must keep
  // answering -1.
  while (unread_.size() - head_ <= k) {
    const int c = Input();
    if (c < 0) return -1;
    unread_.push_back(c);
  }
  return unread_[head_ + k];
}

// The characters must already have been peeked, because they are copied straight from the
// read-ahead buffer.
void yy_scan::Take(size_t count) {
  for (const int *c = unread_.data() + head_, *end = c + count; c < end; ++c) text_.push_back(char(*c));
  head_ += count;
  if (head_ == unread_.size()) {
    unread_.clear();
    head_ = 0;
  }
}

int yy_scan::ReadChar() {
  int c;
  if (head_ < unread_.size()) {
    c = unread_[head_++];
    if (head_ == unread_.size()) {
      unread_.clear();
      head_ = 0;
    }
  } else {
    c = Input();
  }
  // Characters read here do not reach text_, so their line ends are counted at once; those moved
  // by Take are counted at the next NextToken.
  if (c == '\n') ++line_;
  return c;
}

int yy_scan::Unput(int character) {
  if (text_.size() + (unread_.size() - head_) >= size_t(size_)) {
    Fatal("Push-back buffer overflow");
    return character;
  }
  if (head_ > 0)
    unread_[--head_] = character;
  else {
    unread_.push_back(character);  // room at the front: the new character goes before the others
    std::rotate(unread_.begin(), unread_.end() - 1, unread_.end());
  }
  if (character == '\n') --line_;
  return character;
}

int32_t yy_scan::NextToken() {
  if (noSpace_) {
    noSpace_ = false;
    Fatal("No space for scanner!");
  }
  if (abandoned_) return kTokAbandon;
  // Line ends of the previous token are counted only now, so an error reported while that token is
  // handled still names its own line.
  for (char c : text_)
    if (c == '\n') ++line_;
  if (!text_.empty()) previous_ = static_cast<unsigned char>(text_.back());
  const int32_t token = Scan();
  return abandoned_ ? kTokAbandon : token;
}

int32_t yy_scan::Scan() {
  value_ = TokenValue{};
  for (;;) {
    text_.clear();
    if (abandoned_) return kTokAbandon;
    const int c = Peek(0);
    if (c < 0) {
      if (Wrap()) return kTokEnd;
      continue;
    }
    auto single = [&](int32_t token, size_t length) {
      Take(length);
      value_.integer = token;
      return token;
    };
    switch (c) {
      case '"':
      case '\'': Take(1); return String(c);
      case ';':
        Take(1);
        Comment();
        continue;
      case '<': {
        const int d = Peek(1);
        return d == '=' ? single(kTokLE, 2) : d == '>' ? single(kTokNE, 2) : single('<', 1);
      }
      // Two-character comparisons are accepted with their characters in either order, so =< gives
      // the same token as <=.
      case '=': {
        const int d = Peek(1);
        return d == '<' ? single(kTokLE, 2) : d == '>' ? single(kTokGE, 2) : single('=', 1);
      }
      case '>': {
        const int d = Peek(1);
        return d == '=' ? single(kTokGE, 2) : d == '<' ? single(kTokNE, 2) : single('>', 1);
      }
      case 0x84: return single(kTokLE, 1);
      case 0x83: return single(kTokGE, 1);
      case 0x82: return single(kTokNE, 1);
      case ' ':
      case '\t':
      case '\r': Take(1); continue;
      case '\n': return single(kTokEol, 1);
      default: break;
    }
    // A dot begins a number only when a digit follows, so .5 is a float while a lone dot is a
    // token of its own.
    if (isDigit(c) || (c == '.' && isDigit(Peek(1)))) {
      bool isFloat = false;
      const size_t length = MatchNumber(isFloat);
      if (abandoned_) return kTokAbandon;
      Take(length);
      return Number(length, isFloat);
    }
    if (isWordStart(c)) {
      size_t length = 1;
      while (isWordChar(Peek(length)))
        if (++length >= size_t(size_)) {
          Fatal("Token buffer overflow");
          return kTokAbandon;
        }
      Take(length);
      const int32_t token = Word();
      if (token >= 0) return token;
      continue;  // a scramble block was read
    }
    return single(c, 1);
  }
}

// Measures the number without consuming it. 12.5e3 gives 6 characters as a float, whereas 3e+
// without a digit after the sign gives only 1 and leaves the e to start a word.
size_t yy_scan::MatchNumber(bool& isFloat) {
  const size_t limit = size_t(size_);
  auto run = [&](size_t p, bool (*accepts)(int)) {
    while (accepts(Peek(p)))
      if (++p >= limit) {
        Fatal("Token buffer overflow");
        return limit;
      }
    return p;
  };
  auto exponent = [&](size_t q) -> size_t {
    const int e = Peek(q);
    if (e != 'e' && e != 'E') return 0;
    size_t r = q + 1;
    if (Peek(r) == '+' || Peek(r) == '-') ++r;
    if (!isDigit(Peek(r))) return 0;
    return run(r, isDigit);
  };
  const bool hex = Peek(0) == '0' && (Peek(1) == 'x' || Peek(1) == 'X') && isHexDigit(Peek(2));
  size_t integerPart = hex ? run(2, isHexDigit) : run(0, isDigit);
  if (abandoned_) return 0;
  isFloat = false;
  if (Peek(integerPart) == '.') {
    size_t q = run(integerPart + 1, isDigit);
    if (abandoned_) return 0;
    if (const size_t e = exponent(q)) q = e;
    isFloat = true;
    return q;
  }
  if (!hex && integerPart > 0)
    if (const size_t e = exponent(integerPart)) {
      isFloat = true;
      return e;
    }
  return integerPart;
}

int32_t yy_scan::Number(size_t length, bool isFloat) {
  const char* first = text_.data();
  const char* last = first + length;
  if (isFloat) {
    double v = 0;
    if (!(length > 1 && (first[1] == 'x' || first[1] == 'X'))) {
      const auto result = std::from_chars(first, last, v);
      // from_chars leaves v untouched when the number is out of range, so the exponent's sign
      // decides: 1e-999 becomes 0 and 1e999 becomes HUGE_VAL.
      if (result.ec == std::errc::result_out_of_range) {
        const bool negativeExponent = text_.find("e-") != std::string::npos || text_.find("E-") != std::string::npos;
        v = negativeExponent ? 0.0 : HUGE_VAL;
      }
    }
    value_.real = v;
    return kTokFloat;
  }
  const bool hex = length > 1 && (first[1] == 'x' || first[1] == 'X');
  uint64_t v = 0;
  bool overflow = false;
  for (const char* p = hex ? first + 2 : first; p < last; ++p) {
    const int d = isDigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10;
    v = v * (hex ? 16 : 10) + uint64_t(d);
    // Once the limit is passed, v is reset to it on each further digit, so the 64-bit sum itself
    // cannot wrap on a long literal.
    if (v > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) overflow = true;
    if (overflow) v = hex ? 0xFFFFFFFFull : 0x7FFFFFFFull;
  }
  // A decimal literal beyond 31 bits or a hexadecimal one beyond 32 would wrap: out of range.
  if (overflow) ErrorNumber(10019);
  int32_t value = int32_t(uint32_t(v));
  // Hexadecimal values from 0x8000 to 0xFFFF are read as signed words: 0xFFFF gives -1 and 0x8000
  // gives -32768, while decimal 65535 stays positive.
  if (hex && v >= 0x8000 && v <= 0xFFFF) value = int16_t(uint16_t(v));
  value_.integer = value;
  return kTokInteger;
}

int32_t yy_scan::Word() {
  if (vek::locale::equal(text_.c_str(), "ScrambleStart")) {
    ReadScrambleBlock();
    return -1;
  }
  if (Atom* atom = LookupAtom(text_)) {
    // X directly followed by an opening parenthesis is handed on as an identifier when there is a
    // ThreadXAtom; otherwise it stays the reserved word.
    if (atom->token == kTokX && Peek(0) == '(' && ThreadXAtom()) {
      value_.atom = ThreadXAtom();
      return kTokIdent;
    }
    if (atom->token == kTokIdent)
      value_.atom = atom;
    else
      value_.integer = atom->token;
    return atom->token;
  }
  value_.atom = NewIdentifierAtom(text_);
  return kTokIdent;
}

int32_t yy_scan::String(int quote) {
  // With translation off, a closing brace inside the text does not end the section and the bytes
  // are kept as they are. The former setting is restored at the end.
  const bool translation = SetTranslation(false);
  std::string text;
  bool tooLong = false, atEnd = false;
  for (;;) {
    const int c = ReadChar();
    if (c < 0) {
      atEnd = true;
      break;
    }
    if (text.size() == size_t(kMaxString)) {  // the character just read is dropped
      tooLong = true;
      break;
    }
    if (c == '\r' || c == '\n') {
      Error("Newline in string");
      break;
    }
    if (c == quote) {
      // A doubled quote stands for one quote character, so 'it''s' gives it's. Another character
      // goes back for the next token.
      const int d = ReadChar();
      if (d == quote) {
        text.push_back(char(quote));
        continue;
      }
      if (d >= 0) Unput(d);
      break;
    }
    text.push_back(char(c));
  }
  if (tooLong)
    Error("String literal is too long: '" + text + "'");
  else if (atEnd)
    Error("The task file ends inside a string '" + text + "'");
  SetTranslation(translation);
  value_.atom = NewStringAtom(text);
  return kTokString;
}

void yy_scan::Comment() {
  const bool translation = SetTranslation(false);
  for (;;) {
    const int c = ReadChar();
    if (c < 0) break;
    if (c == '\n') {
      // The line end is put back so that it still produces its own token.
      Unput(c);
      break;
    }
  }
  SetTranslation(translation);
}

CTaskCodeScanner::CTaskCodeScanner(ITaskSource& source, ITaskConv& converter, int32_t size)
    : yy_scan(size), source_(source), converter_(converter) {
  StartLine(source.FirstLine());
}

int CTaskCodeScanner::Input() {
  for (;;) {
    if (sectionEnded_) return -1;
    int c;
    if (inPlain_) {
      if (plainPos_ < plain_.size()) {
        c = static_cast<unsigned char>(plain_[plainPos_++]);
      } else {
        // The block's text is used up: the outer text goes on after the line end that follows.
        inPlain_ = false;
        plain_.clear();
        skipToLineEnd_ = true;
        continue;
      }
    } else {
      c = source_.NextByte();
      if (c < 0) return -1;
      if (skipToLineEnd_) {
        if (c == '\n') skipToLineEnd_ = false;
        continue;
      }
    }
    if (!translation_) return c;
    c = source_.Translate(c) & 0xFF;
    // The brace itself is still delivered; from the next call on, the input counts as ended.
    if (c == '}') sectionEnded_ = true;
    return c;
  }
}

void CTaskCodeScanner::Error(const std::string& text) { converter_.ReportError(text, Line()); }

void CTaskCodeScanner::ErrorNumber(int32_t number) { converter_.ReportErrorNumber(number, Line()); }

bool CTaskCodeScanner::SetTranslation(bool on) {
  const bool previous = translation_;
  translation_ = on;
  return previous;
}

void CTaskCodeScanner::ReadScrambleBlock() {
  // The source has already handed out the characters the scanner looked at ahead, so it is given
  // their count, and they are dropped when the source did the expansion itself.
  if (source_.ExpandScrambleBlock(ReadAheadCount())) {
    DropReadAhead();
    return;
  }
  std::optional<std::string> plain = source_.ReadScrambleBlock(*this);
  // Without a text there is nothing to go on with, so scanning is abandoned and not resumed after
  // the block.
  if (!plain) {
    Abandon();
    return;
  }
  plain_ = std::move(*plain);
  plainPos_ = 0;
  inPlain_ = true;
}

}  // namespace vek::vekl
