// The task scanner's input: the file read whole, sections found, the code end found from the
// back, the character table, source lines and scramble blocks.
#include "task_source.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "task_image.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/vekfile.h"
#include "vekl/compile_context.h"

namespace vek::load {

// Hands out the bytes of a task's CODE section one at a time from a file held whole in memory.
// Both constructors end in Locate, which sets pos_ and end_ around the section. NextByte reads
// data_ between these two; ExpandScrambleBlock points all three at a decoded block and pushes the
// outer text on stack_, and NextByte returns to it once the block is used up. handedLine_ counts
// the line feeds handed out, and scrambledLines_ takes its line ranges from that count.
const char kScrambleNoEnd[] = "Fatal error: Scramble block does not end.";
const char kScrambleIdOpen[] = "Fatal error: Scramble block id string not terminated.";
const char kScrambleCorrupt[] = "Fatal error: Scramble block is corrupt.";
const char kScrambleTooDeep[] = "Fatal error: Scramble blocks are nested too deeply.";

namespace {

constexpr char kEndKeyword[] = "ScrambleEnd";
constexpr size_t kEndKeywordLength = sizeof kEndKeyword - 1;

/// What a box-drawing character of code page 850 becomes in the ANSI table.
uint8_t boxDrawing(char16_t u) {
  // Lines that run only across become "-", lines that run only up and down the broken bar;
  // corners, crossings and blocks become "+".
  switch (u) {
    case 0x2500:
    case 0x2550: return '-';
    case 0x2502:
    case 0x2551: return 0xA6;
    default: return '+';
  }
}

std::array<uint8_t, 256> makeOemTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 0x80; ++b) table[b] = uint8_t(b);
  // Code page 850 shows the currency, paragraph and section signs at these control codes;
  // windows-1252 has them at A4, B6 and A7.
  table[0x0F] = 0xA4;
  table[0x14] = 0xB6;
  table[0x15] = 0xA7;
  for (int b = 0x80; b < 0x100; ++b) {
    const std::u16string wide = cp::toWide(std::string(1, char(b)), 850);
    // A byte that does not give exactly one character becomes 0xFFFF, which windows-1252 lacks, so
    // it ends up as "?".
    const char16_t u = wide.size() == 1 ? wide[0] : char16_t(0xFFFF);
    if (u >= 0x2500 && u <= 0x259F) {
      table[b] = boxDrawing(u);
      continue;
    }
    bool lossy = false;
    const std::string narrow = cp::toNarrow(std::u16string(1, u), 1252, '?', &lossy);
    table[b] = lossy || narrow.size() != 1 ? uint8_t('?') : uint8_t(narrow[0]);
  }
  table[0xD5] = 'i';  // the dotless i
  return table;
}

bool equalNoCase(const uint8_t* text, const char* word, size_t length) {
  // The file's bytes have no terminator, so the compared part is copied out. The caller makes sure
  // that length bytes are left.
  const std::string a(reinterpret_cast<const char*>(text), length);
  return locale::equal(a.c_str(), std::string(word, length).c_str());
}

// The built-in scramble key: the value scramble blocks have always been written with.
constexpr char kBuiltInScrambleKey[] = "604817";

bool isScrambleKey(const std::string& text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const std::array<uint8_t, 256>& OemToAnsiTable() {
  static const std::array<uint8_t, 256> table = makeOemTable();
  return table;
}

const CSapphire& ScrambleKeyState() {
  static CSapphire state;
  static std::once_flag made;
  std::call_once(made, [] {
    static const char kMissing[] = "\x01";
    // The marker tells an absent setting from a bad one: an absent one takes the built-in key
    // without a message, a bad one is reported first.
    const char* v = VEKintpGetProfileString("AllLocalUsers:\\Morvane.ini", "VEKload", "ScrambleKey", kMissing);
    std::string key = v ? v : kMissing;
    if (key != kMissing && !isScrambleKey(key)) {
      // The value stays out of the message: it may be most of a key.
      VEKmsgPutAny(0,
                   "The setting ScrambleKey of [VEKload] in Morvane.ini is not six decimal digits; the built-in "
                   "scramble key is used.",
                   1 | MsgAttrRoute, nullptr, 0);
      key = kMissing;
    }
    if (key == kMissing) key = kBuiltInScrambleKey;
    // Exactly six bytes are read here, which is why isScrambleKey insists on that length. The
    // state is made once and then shared, so a user has to work on a copy.
    state.Initialize(reinterpret_cast<const uint8_t*>(key.data()), 6);
    std::fill(key.begin(), key.end(), '\0');
  });
  return state;
}

CTaskSource::CTaskSource(std::string path, vekl::ITaskConv& converter) : path_(std::move(path)), converter_(converter) {
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  const uint32_t flags = files::kModeRead | files::kShareDenyWrite | files::kModeNoInherit | files::kFileQuiet;
  bool ok = VEKfileOpenReadLock(path_.c_str(), &handle, flags, &error, nullptr);
  if (ok) {
    const uint32_t length = VEKfileGetFileLength(handle);
    file_.resize(length);
    // A short read counts as a failure, just like a failed open. An empty file is no read error;
    // Locate then reports the missing section.
    if (length) ok = VEKfileReadBuffer(handle, file_.data(), length, files::kFileQuiet, &error) == length;
  }
  if (handle) VEKfileClose(&handle);
  if (!ok) {
    // With no bytes left Locate finds no section and sets pos_ and end_ to 0, so NextByte returns
    // -1 from the start.
    file_.clear();
    converter_.ReportError("Internal error reading file " + path_, 0);
  }
  Locate();
}

CTaskSource::CTaskSource(std::string path, std::vector<uint8_t> bytes, vekl::ITaskConv& converter)
    : path_(std::move(path)), converter_(converter), file_(std::move(bytes)) {
  Locate();
}

CTaskSource::~CTaskSource() {
  // Blocks are still on the stack when reading stopped before their end.
  for (Level& level : stack_)
    if (level.block) Wipe(*level.block);
}

void CTaskSource::Wipe(std::vector<uint8_t>& bytes) {
  // Writes through a volatile pointer may not be optimised away, although the vector is cleared
  // right after them.
  volatile uint8_t* p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  bytes.clear();
}

void CTaskSource::Locate() {
  data_ = file_.data();
  pos_ = 0;
  end_ = file_.size();
  if (!FindSection("CODE")) {
    pos_ = end_ = 0;
    return;
  }
  // The last brace outside a comment can stand before the CODE head, when the section itself is
  // never closed; then nothing is left to scan.
  if (!FindCodeEnd() || pos_ >= end_) {
    converter_.ReportErrorNumber(10526, 0);
    pos_ = end_ = 0;
  }
  handedLine_ = line_;
}

bool CTaskSource::FindCodeEnd() {
  size_t searchEnd = file_.size();
  for (;;) {
    size_t brace = searchEnd;
    while (brace > 0 && file_[brace - 1] != '}') --brace;
    if (brace == 0) return false;
    --brace;  // the "}"
    size_t lineStart = brace;
    while (lineStart > 0 && file_[lineStart - 1] != '\n') --lineStart;
    // A ";" starts a comment up to the line end. In "} ; old }" the last brace has one before it,
    // so the search goes on from the ";" and finds the first brace.
    const auto semicolon = std::find(file_.begin() + long(lineStart), file_.begin() + long(brace), ';');
    if (semicolon == file_.begin() + long(brace)) {
      end_ = brace + 1;
      return true;
    }
    // The brace stands in a comment: look again before the comment.
    searchEnd = size_t(semicolon - file_.begin());
  }
}

bool CTaskSource::FindSection(const std::string& name) {
  const uint8_t* data = file_.data();
  const size_t size = file_.size();
  // size stands for "not found", so a missing ";" is never less than a brace that was found.
  auto find = [&](uint8_t c, size_t from) {
    for (size_t i = from; i < size; ++i)
      if (data[i] == c) return i;
    return size;
  };
  size_t p = pos_;
  for (;;) {
    size_t brace = find('{', p);
    if (brace == size) break;
    size_t semicolon = find(';', p);
    bool missing = false;
    while (semicolon < brace) {
      const size_t lineFeed = find('\n', semicolon);
      if (lineFeed == size) {
        missing = true;
        break;
      }
      p = lineFeed + 1;
      if (brace < p) {
        brace = find('{', p);
        if (brace == size) {
          missing = true;
          break;
        }
      }
      semicolon = find(';', p);
    }
    if (missing) break;
    size_t q = brace + 1;
    while (q < size && (data[q] == ' ' || data[q] == '\t')) ++q;
    if (q + name.size() <= size && equalNoCase(data + q, name.data(), name.size())) {
      pos_ = brace;
      line_ = 1 + int32_t(std::count(file_.begin(), file_.begin() + long(brace), '\n'));
      return true;
    }
    p = brace + 1;
  }
  converter_.ReportErrorNumber(10001, 0, {{"@sec", name}, {"@File", path_}});
  pos_ = end_;
  return false;
}

std::string CTaskSource::ConstSectionText() {
  // The search moves the same members that NextByte uses, so they are saved and put back; a call
  // in the middle of scanning does not disturb it.
  const size_t savedPos = pos_, savedEnd = end_;
  const int32_t savedLine = line_;
  const uint8_t* savedData = data_;
  std::string text;
  pos_ = 0;
  // Inside a block end_ is an offset into the block, and after a failed Locate it is 0; neither is
  // a limit for file_. Otherwise the text runs from CONST to the code end, not just to the end of
  // its own section.
  if (!stack_.empty() || end_ == 0) end_ = file_.size();
  if (FindSection("CONST") && pos_ < end_) text.assign(file_.begin() + long(pos_), file_.begin() + long(end_));
  pos_ = savedPos;
  end_ = savedEnd;
  line_ = savedLine;
  data_ = savedData;
  return text;
}

int CTaskSource::NextByte() {
  for (;;) {
    if (pos_ < end_) {
      const uint8_t c = data_[pos_++];
      if (c == '\n') ++handedLine_;
      return c;
    }
    // The loop matters for nested blocks: the outer text may be used up as well, and then the next
    // level is popped before a byte is returned.
    if (stack_.empty()) return -1;
    // The block's text is used up: on with the outer text from the line end of its end line.
    Level level = std::move(stack_.back());
    // This closes the range that ExpandScrambleBlock left open at INT32_MAX.
    scrambledLines_[level.lines].second = handedLine_;
    stack_.pop_back();
    if (level.block) Wipe(*level.block);
    data_ = level.data;
    end_ = level.end;
    pos_ = level.resume;
    while (pos_ < end_ && data_[pos_] != '\n') ++pos_;
  }
}

void CTaskSource::Fatal(const char* text) { converter_.ReportError(text, 0); }

bool CTaskSource::IsScrambledLine(int32_t n) const {
  for (const auto& [first, last] : scrambledLines_)
    if (n >= first && n <= last) return true;
  return false;
}

bool CTaskSource::ExpandScrambleBlock(size_t readAhead) {
  // Gives back what the scanner read beyond the keyword, with the line feeds already counted, so
  // that pos_ stands right behind it. Every path returns true, failures included; those show only
  // in the reported error.
  for (size_t back = std::min(readAhead, pos_); back > 0; --back)
    if (data_[--pos_] == '\n') --handedLine_;
  if (stack_.size() >= kMostNestedBlocks) {
    Fatal(kScrambleTooDeep);
    return true;
  }
  // The end line: the first line after this one that begins with the end keyword.
  size_t endLine = end_;
  // Only the current text is searched, so a nested block must end inside the block around it. The
  // keyword has to follow the line feed directly, without blanks.
  for (size_t i = pos_; i < end_; ++i) {
    if (data_[i] != '\n') continue;
    if (i + 1 + kEndKeywordLength <= end_ && equalNoCase(data_ + i + 1, kEndKeyword, kEndKeywordLength)) {
      endLine = i + 1;
      break;
    }
  }
  if (endLine == end_) {
    Fatal(kScrambleNoEnd);
    return true;
  }
  // The rest of the keyword's line: blanks and quoted identifiers.
  size_t p = pos_;
  bool lineFeedCopied = false;
  while (p < endLine) {
    const uint8_t c = data_[p];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p;
    } else if (c == '"' || c == '\'') {
      size_t q = p + 1;
      while (q < endLine && data_[q] != c && data_[q] != '\n') ++q;
      if (q >= endLine || data_[q] == '\n') {
        Fatal(kScrambleIdOpen);
        return true;
      }
      p = q + 1;
    } else {
      // Any other character is the start of the Base64, which may thus begin on the keyword's own
      // line; p stays on it.
      if (c == '\n') {
        lineFeedCopied = true;
        ++p;
      }
      break;
    }
  }
  // Every line up to the end line is Base64 by itself.
  auto block = std::make_unique<std::vector<uint8_t>>();
  block->reserve(endLine - pos_);
  while (p < endLine) {
    size_t lineEnd = p;
    while (lineEnd < endLine && data_[lineEnd] != '\n') ++lineEnd;
    size_t last = lineEnd;
    while (last > p && (data_[last - 1] == ' ' || data_[last - 1] == '\t' || data_[last - 1] == '\r')) --last;
    if (last > p) {
      std::string decoded;
      CryptoPP::StringSource(data_ + p, last - p, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
      block->insert(block->end(), decoded.begin(), decoded.end());
      std::fill(decoded.begin(), decoded.end(), '\0');
    }
    p = lineEnd + 1;
  }
  // Decrypting changes the cipher's state, so each block starts from a fresh copy of the shared
  // one.
  CSapphire state = ScrambleKeyState();
  state.DecryptBuffer(block->data(), block->data(), block->size());
  const size_t n = block->size();
  // Four leading bytes and four of checksum are the least a block can have, and the test also
  // keeps n - 4 from wrapping. With n = 20 the text is bytes 4 to 15, and the sum in 16 to 19
  // covers bytes 0 to 15.
  bool sound = n >= 8;
  if (sound) {
    const uint8_t* crc = block->data() + n - 4;
    const uint32_t stored = uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 | uint32_t(crc[3]) << 24;
    sound = Crc32(block->data(), n - 4) == stored;
  }
  if (!sound) {
    // Nothing of a damaged block is read: the text goes on after its end line.
    Wipe(*block);
    Fatal(kScrambleCorrupt);
    pos_ = endLine;
    while (pos_ < end_ && data_[pos_] != '\n') ++pos_;
    return true;
  }
  size_t start = 4;
  // The line feed behind the keyword was skipped above, so it is put in front of the text to be
  // handed out and counted. This has to follow the checksum test, as byte 3 is covered by the sum.
  if (lineFeedCopied) {
    (*block)[3] = '\n';
    start = 3;
  }
  // Lines the scanner counts from here to the block's end are the block's (the keyword's own
  // line is not, unless its line feed is the block's first byte).
  scrambledLines_.emplace_back(lineFeedCopied ? handedLine_ + 1 : handedLine_, INT32_MAX);
  stack_.push_back({data_, endLine, end_, nullptr, scrambledLines_.size() - 1});
  data_ = block->data();
  pos_ = start;
  end_ = n - 4;
  // Moving the pointer does not move the bytes, so data_ stays valid for as long as the level owns
  // the block.
  stack_.back().block = std::move(block);
  return true;
}

std::string CTaskSource::SourceLineText(int32_t n) const {
  if (n < 1) return {};
  size_t p = 0;
  for (int32_t line = 1; line < n; ++line) {
    while (p < file_.size() && file_[p] != '\n') ++p;
    if (p >= file_.size()) return {};
    ++p;
  }
  // The text comes from the file, so lines of a block appear in their encoded form. The table
  // leaves "\r" as it is, so it can still be cut off after the conversion.
  std::string text;
  while (p < file_.size() && file_[p] != '\n') text.push_back(char(OemToAnsiTable()[file_[p++]]));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace vek::load
