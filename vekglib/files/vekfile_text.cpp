// Text files: 8-bit files in a code page and UTF-16 files with a byte-order mark, line reading with
// tab expansion, and the open that tells them apart by their first two bytes.
#include <cstring>
#include <type_traits>

#include "files/file_messages.h"
#include "files/file_paths.h"
#include "files/host_files.h"
#include "files/text_files.h"
#include "platform/filesystem.h"
#include "runtime/assert.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/text.h"
#include "vekglib/vekfile.h"

namespace vek::files {
namespace {

// Turns bytes on disk into ANSI or UTF-16 text and back, with one template serving both kinds of
// file: T is char for 8-bit files and char16_t for UTF-16. Conversions go through UTF-16 in memory
// and are steered by codePage_ and oem_, which SetMode settles, so the mode has to be set before
// text is read or written. Block reads give back to the file what they cannot use by seeking
// backwards, and line reads are a block read followed by CompleteLine. OpenTextFileAutoCode picks
// the class for a path and hands over the open file.
constexpr uint32_t kLineCompletion = 8194;  // characters a line block may grow by
constexpr uint32_t kBlockChars = 4096;      // the lexers' block

unsigned narrowPage(int32_t codePage) {
  if (codePage == 0) return cp::ansiCodePage();
  if (codePage == 1) return cp::oemCodePage();
  return unsigned(codePage);
}

bool doubleByteAnsi() { return cp::maxCharSize(cp::ansiCodePage()) > 1; }

}  // namespace

int32_t newNarrowCodePage(uint32_t flags) {
  const bool oem = (flags & kFileOem) != 0;
  // Where the system's ANSI page has two-byte characters, fixed single-byte pages are used
  // instead, because CompleteLine decodes an 8-bit file one byte at a time.
  if (doubleByteAnsi()) return oem ? 850 : 1252;
  return oem ? 1 : 0;
}

template <class T>
CVEKfileT<T>::CVEKfileT(int32_t codePage) : codePage_(codePage) {}

template <class T>
const char* CVEKfileT<T>::GetRuntimeClass() const {
  if constexpr (std::is_same_v<T, char>) {
    return "CVEKfileT<char>";
  } else {
    return "CVEKfileT<char16_t>";
  }
}

template <class T>
CVEKfileBase* CVEKfileT<T>::CreateSameKind() const {
  // Only the code page is carried over; the new object belongs to the caller.
  return new CVEKfileT<T>(codePage_);
}

// Brings codePage_ in line with the OEM flag. The order matters: page 0 first becomes 1 for OEM,
// and only then is the resulting page tested for multi-byte characters. Page 932, for instance,
// ends as 1252, or as 850 with the OEM flag.
template <class T>
void CVEKfileT<T>::SetMode(uint32_t flags) {
  CVEKfileBase::SetMode(flags);
  oem_ = (flags & kFileOem) != 0;
  if constexpr (std::is_same_v<T, char>) {
    if (codePage_ == 0 && oem_) codePage_ = 1;
    if (cp::maxCharSize(narrowPage(codePage_)) > 1) codePage_ = oem_ ? 850 : 1252;
  } else {
    if (codePage_ == 0) codePage_ = cp::kUtf16;
  }
}

template <class T>
bool CVEKfileT<T>::OpenForWrite(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  if constexpr (std::is_same_v<T, char>) {
    return CVEKfileBase::OpenForWrite(path, flags, errorOut, displayName);
  } else {
    if (!CVEKfileBase::OpenForWrite(path, flags, errorOut, displayName)) return false;
    // The mark belongs at the very start only, so a file whose position is already past 0 after
    // opening gets none in the middle of its text.
    if (IsOpen() && GetPosition() == 0) {
      static const unsigned char mark[2] = {0xFF, 0xFE};
      uint32_t error = 0;
      if (!WriteBuffer(mark, 2, flags, &error)) {
        setErrorOut(errorOut, error);
        return false;
      }
      // WriteWide puts the low byte first, so the page must name the same byte order as the mark
      // just written.
      codePage_ = int32_t(cp::kUtf16);
    }
    return true;
  }
}

// ---- conversions

template <class T>
std::u16string CVEKfileT<T>::Widen(std::string_view bytes) const {
  if constexpr (std::is_same_v<T, char>) {
    return cp::toWide(bytes, narrowPage(codePage_));
  } else {
    // Any page other than kUtf16 is read high byte first. The bytes 41 00 give 0x0041 in a
    // little-endian file and 0x4100 otherwise. An odd last byte is dropped by the division below,
    // so callers pass whole characters.
    const bool little = codePage_ == int32_t(cp::kUtf16);
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
      const unsigned a = (unsigned char)bytes[2 * i], b = (unsigned char)bytes[2 * i + 1];
      out[i] = char16_t(little ? (a | b << 8) : (a << 8 | b));
    }
    return out;
  }
}

// 8-bit bytes of the file as ANSI text: converted only for OEM files.
template <class T>
std::string CVEKfileT<T>::ToAnsi(std::string_view bytes) const {
  if constexpr (std::is_same_v<T, char>) {
    if (!oem_) return std::string(bytes);
    if (codePage_ == 1) return cp::toNarrow(cp::toWide(bytes, cp::oemCodePage()), cp::ansiCodePage());
    // Page 850 is paired with 1252, the same pair newNarrowCodePage and SetMode choose; other
    // pages convert to the system's ANSI page. WriteNarrow uses the same pairing in the other
    // direction.
    return cp::toNarrow(cp::toWide(bytes, narrowPage(codePage_)), codePage_ == 850 ? 1252 : cp::ansiCodePage());
  } else {
    return cp::wideToAnsi(Widen(bytes));
  }
}

// ---- reading

template <class T>
uint32_t CVEKfileT<T>::ReadNarrow(char* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  // The buffer needs room for count + 1 characters, since a terminating zero follows the text in
  // both branches.
  if constexpr (std::is_same_v<T, char>) {
    const uint32_t got = ReadBuffer(buffer, count, flags, errorOut);
    if (!buffer) return 0;
    if (oem_ && got) {
      const std::string text = ToAnsi(std::string_view(buffer, got));
      // The copy is capped at the bytes read, so a conversion that grows the text cannot run past
      // the buffer.
      std::memcpy(buffer, text.data(), text.size() < got ? text.size() : got);
    }
    buffer[got] = '\0';
    return got;
  } else {
    if (!buffer) {
      rt::internalAssert("Internal error in CVEKfile::ReadBuffer. The pointer to the destination buffer is NULL!");
      return 0;
    }
    std::u16string wide(size_t(count) + 1, u'\0');
    // ReadWide counts in bytes of the file, hence count * 2 for up to count characters.
    const uint32_t chars = ReadWide(wide.data(), count * 2, flags, errorOut);
    std::string text = cp::wideToAnsi(std::u16string_view(wide.data(), chars));
    if (text.size() > count) {
      // Characters of two bytes: keep what fits and leave the rest in the file.
      std::string fitting;
      uint32_t used = 0;
      for (; used < chars; ++used) {
        const std::string one = cp::wideToAnsi(std::u16string_view(wide.data() + used, 1));
        if (fitting.size() + one.size() > count) break;
        fitting += one;
      }
      // Each character left over is two bytes in the file. With count 3 and three characters of
      // two ANSI bytes each, one fits, and the position goes back (3 - 1) * 2 = 4 bytes.
      Seek(-int64_t(chars - used) * 2, 1);
      text = std::move(fitting);
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return uint32_t(text.size());
  }
}

// Here count is a number of file bytes, not of characters: 4096 gives up to 4096 characters from
// an 8-bit file but 2048 from a UTF-16 file. The terminating zero comes on top of that.
template <class T>
uint32_t CVEKfileT<T>::ReadWide(char16_t* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  if constexpr (std::is_same_v<T, char>) {
    std::string bytes(count, '\0');
    const uint32_t got = ReadBuffer(bytes.data(), count, flags, errorOut);
    if (!buffer) return 0;
    const std::u16string text = Widen(std::string_view(bytes.data(), got));
    const size_t chars = text.size() < count ? text.size() : count;
    std::memcpy(buffer, text.data(), chars * sizeof(char16_t));
    buffer[chars] = u'\0';
    return uint32_t(chars);
  } else {
    // Rounds down to whole characters, so 5 becomes 4.
    count &= ~1u;
    std::string bytes(count, '\0');
    uint32_t got = ReadBuffer(bytes.data(), count, flags, errorOut);
    if (!buffer) return 0;
    if (got & 1) {  // half a character at the end stays for the next read
      Seek(-1, 1);
      --got;
    }
    const std::u16string text = Widen(std::string_view(bytes.data(), got));
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = u'\0';
    return uint32_t(text.size());
  }
}

// Appends to out up to and including the next line feed, stopping early at limit or at the end of
// the file. Both of those count as success; false means that RawRead failed, and finishLines then
// asks the file for the cause.
template <class T>
template <class Out>
bool CVEKfileT<T>::CompleteLine(std::basic_string<Out>& out, uint32_t limit, uint32_t flags, uint32_t* errorOut) {
  constexpr size_t unit = sizeof(T);
  // The table spares a conversion call for each byte; without one, each byte goes through Widen.
  const char16_t* table = std::is_same_v<T, char> ? cp::singleByteTable(narrowPage(codePage_)) : nullptr;
  // Chunks where the position can be set back; one character at a time on pipes and devices.
  const size_t chunk = host_->file.isSeekable() ? 1024 : unit;
  char bytes[1024];
  std::string narrowTail;  // the raw bytes of an 8-bit file kept for ANSI output
  bool lineEnd = false;
  while (!lineEnd && out.size() < limit) {
    size_t got = 0;
    if (!RawRead(bytes, chunk, got)) return false;
    if (got < unit) {
      if (got) Seek(-int64_t(got), 1);
      break;
    }
    size_t used = 0;
    while (used + unit <= got && out.size() < limit && !lineEnd) {
      char16_t c;
      if constexpr (std::is_same_v<T, char>) {
        const unsigned char b = (unsigned char)bytes[used];
        // ANSI output collects the raw bytes and is converted in one go after the loop; c is set
        // only for the line feed test.
        if constexpr (std::is_same_v<Out, char>) {
          out += char(b);
          c = char16_t(b);
        } else {
          c = table ? table[b] : Widen(std::string_view(bytes + used, 1)).front();
          // 0xFFFF in the table stands for a byte without a character and is shown as U+FFFD, the
          // replacement character.
          if (c == 0xFFFF) c = 0xFFFD;
          out += c;
        }
      } else {
        c = Widen(std::string_view(bytes + used, 2)).front();
        if constexpr (std::is_same_v<Out, char>) {
          const std::string one = cp::wideToAnsi(std::u16string_view(&c, 1));
          // A two-byte character may not fit the last free place. It is not counted in used, so
          // the seek below returns it to the file.
          if (out.size() + one.size() > limit) break;
          out += one;
        } else {
          out += c;
        }
      }
      used += unit;
      if (c == u'\n') lineEnd = true;
    }
    // Bytes read beyond the line feed or the limit go back, so the next read starts right after
    // the text delivered.
    if (got > used) Seek(-int64_t(got - used), 1);
    // Ends the loop when the next character cannot fit: with limit 8194 and 8193 characters
    // placed, a two-byte character would otherwise be read and put back forever.
    if (used == 0) break;
  }
  if constexpr (std::is_same_v<T, char> && std::is_same_v<Out, char>) {
    if (oem_ && !out.empty()) {
      const std::string text = ToAnsi(out);
      // The converted text replaces the raw bytes only at equal length, so the limit already
      // checked still holds.
      if (text.size() == out.size()) out = text;
    }
  }
  (void)flags;
  (void)errorOut;
  return true;
}

namespace {

template <class File, class C>
uint32_t finishLines(File& file, C* buffer, uint32_t placed, bool completed, uint32_t flags, uint32_t* errorOut,
                     const std::string& fullPath) {
  // A failed completion discards the whole block, including the part read before it: the buffer is
  // emptied and the result is 0, with the cause in errorOut.
  if (!completed) {
    const uint32_t cause = file.GetLastCause() ? file.GetLastCause() : kCauseGeneric;
    putFileMessage(
        "Internal error in CVEKfile::ReadLinesToFit while accessing the file '" + fullPath + "'. " + causeText(cause),
        flags);
    setErrorOut(errorOut, cause | kErrReadWrite);
    buffer[0] = C(0);
    file.NoteBlock(0);
    return 0;
  }
  buffer[placed] = C(0);
  file.NoteBlock(placed);
  return placed;
}

}  // namespace

// Reads a block and then finishes its last line, so the result can be longer than count. The
// buffer must hold count + kLineCompletion characters and a terminating zero.
template <class T>
template <class C>
uint32_t CVEKfileT<T>::LinesToFit(C* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  setErrorOut(errorOut, 0);
  if (!buffer) {
    rt::internalAssert("Internal error in CVEKfile::ReadBuffer. The pointer to the destination buffer is NULL!");
    return 0;
  }
  uint32_t placed;
  if constexpr (std::is_same_v<C, char>)
    placed = ReadNarrow(buffer, count, flags, errorOut);
  else
    placed = ReadWide(buffer, count, flags, errorOut);
  bool completed = true;
  // A block that already ends in a line feed needs no completion, and an empty one has no line to
  // finish.
  if (placed > 0 && buffer[placed - 1] != C('\n')) {
    std::basic_string<C> tail;
    completed = CompleteLine<C>(tail, kLineCompletion, flags, errorOut);
    std::memcpy(buffer + placed, tail.data(), tail.size() * sizeof(C));
    placed += uint32_t(tail.size());
  }
  return finishLines(*this, buffer, placed, completed, flags, errorOut, fullPath_);
}

template <class T>
uint32_t CVEKfileT<T>::ReadLinesToFit(char* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  return LinesToFit(buffer, count, flags, errorOut);
}

template <class T>
uint32_t CVEKfileT<T>::ReadWideLinesToFit(char16_t* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  return LinesToFit(buffer, count, flags, errorOut);
}

// ---- writing

template <class T>
bool CVEKfileT<T>::WriteNarrow(const char* text, uint32_t flags, uint32_t* errorOut) {
  if constexpr (std::is_same_v<T, char>) {
    setErrorOut(errorOut, 0);
    if (!text) return false;
    // Without the OEM flag the bytes go out unchanged, whatever codePage_ says.
    if (!oem_) return WriteBuffer(text, uint32_t(std::strlen(text)), flags, errorOut);
    std::string bytes;
    if (codePage_ == 1)
      bytes = cp::toNarrow(cp::ansiToWide(text), cp::oemCodePage());
    else
      bytes = cp::toNarrow(cp::toWide(text, codePage_ == 850 ? 1252 : cp::ansiCodePage()), narrowPage(codePage_));
    return WriteBuffer(bytes.data(), uint32_t(bytes.size()), flags, errorOut);
  } else {
    setErrorOut(errorOut, 0);
    if (!text) return false;
    return WriteWide(cp::ansiToWide(text).c_str(), flags, errorOut);
  }
}

template <class T>
bool CVEKfileT<T>::WriteWide(const char16_t* text, uint32_t flags, uint32_t* errorOut) {
  if constexpr (std::is_same_v<T, char>) {
    setErrorOut(errorOut, 0);
    if (!text) return false;
    const std::string bytes = cp::toNarrow(text, narrowPage(codePage_));
    const bool oem = oem_;
    // The bytes are already in the file's page, so WriteNarrow must not convert them again. In
    // page 850, é is byte 0x82, which a second pass would take for a low quotation mark of page
    // 1252. The flag is restored afterwards.
    oem_ = false;
    const bool ok = WriteNarrow(bytes.c_str(), flags, errorOut);
    oem_ = oem;
    return ok;
  } else {
    setErrorOut(errorOut, 0);
    if (!text) return false;
    const std::u16string_view chars(text);
    std::string bytes(chars.size() * 2, '\0');
    for (size_t i = 0; i < chars.size(); ++i) {
      // Low byte first, matching the FF FE mark: 0x20AC is written as AC 20.
      bytes[2 * i] = char(chars[i] & 0xFF);
      bytes[2 * i + 1] = char(chars[i] >> 8);
    }
    return WriteBuffer(bytes.data(), uint32_t(bytes.size()), flags, errorOut);
  }
}

// ---- the lexers' block read

template <class T>
int32_t CVEKfileT<T>::ReadLineExpandTabs(CVEKfileBase* file, T* buffer, uint32_t flags, uint32_t* errorOut) {
  // T selects only the character type of the buffer; the file may be of either kind. The buffer
  // must hold 4096 characters and a terminating zero. The result is the number of characters, or
  // -1 after an error.
  setErrorOut(errorOut, 0);
  if (!file || !buffer) {
    rt::internalAssert(rt::inputErrorText("CVEKfile::ReadLineExpandTabs", "The file or the buffer is NULL!"));
    return -1;
  }
  uint32_t error = 0;
  // Without kFileWholeLines this is a plain block read: lines may be cut anywhere and tabs stay as
  // they are.
  if (!(flags & kFileWholeLines)) {
    uint32_t got;
    if constexpr (std::is_same_v<T, char>)
      got = file->ReadNarrow(buffer, kBlockChars, flags, &error);
    else
      got = file->ReadWide(buffer, kBlockChars, flags, &error);
    setErrorOut(errorOut, error);
    return error ? -1 : int32_t(got);
  }
  const uint64_t start = file->GetPosition();
  // Starting at 3072 leaves 1024 of the 4096 characters for the rest of the last line and for the
  // growth of tabs.
  uint32_t m = 3072;
  std::basic_string<T> work;
  for (;;) {
    // Sized for LinesToFit: m, the completion and the terminating zero. It is refilled on every
    // try because m shrinks.
    work.assign(size_t(m) + kLineCompletion + 2, T(0));
    uint32_t got;
    if constexpr (std::is_same_v<T, char>)
      got = file->ReadLinesToFit(work.data(), m, flags, &error);
    else
      got = file->ReadWideLinesToFit(work.data(), m, flags, &error);
    if (error) {
      setErrorOut(errorOut, error);
      buffer[0] = T(0);
      return -1;
    }
    std::basic_string_view<T> text(work.data(), got);
    std::basic_string<T> expanded;
    if (text.find(T('\t')) != std::basic_string_view<T>::npos) {
      expanded = vek::expandTabs(text);
      // The view now points into expanded, which therefore has to live until the copy below.
      text = expanded;
    }
    if (text.size() <= kBlockChars) {
      std::memcpy(buffer, text.data(), text.size() * sizeof(T));
      buffer[text.size()] = T(0);
      return int32_t(text.size());
    }
    // The block came out too long, so the same place is read again with half the size: 3072, 1536,
    // 768 and so on, which takes in fewer lines each time.
    file->Seek(int64_t(start), 0);
    m /= 2;
    if (m == 0) {
      // Not even one line fits: an error, not the end of the file, so nothing after it is lost.
      putFileMessage(rt::inputErrorText("CVEKfile::ReadLineExpandTabs",
                                        "The file '" + file->GetFilePath() +
                                            "' has a line longer than 4096 characters after its tabs are expanded."),
                     flags);
      setErrorOut(errorOut, kCauseGeneric | kErrReadWrite);
      buffer[0] = T(0);
      return -1;
    }
  }
}

// The template bodies are in this source file, so other units can link only to these two
// instantiations.
template class CVEKfileT<char>;
template class CVEKfileT<char16_t>;

// ---- opening by the file's beginning

CVEKfileBase* OpenTextFileAutoCode(uint32_t flags, const char* path, int32_t* codePage, bool* utf16, uint32_t* errorOut,
                                   const char* displayName) {
  // Returns a new object, owned by the caller, even when opening failed; IsOpen tells the
  // difference. For an existing path the first two bytes decide and the caller's utf16 wish is
  // overwritten; the wish counts only for a path that does not exist yet.
  setErrorOut(errorOut, 0);
  const int32_t givenPage = codePage ? *codePage : newNarrowCodePage(flags);
  const bool wish = utf16 && *utf16;
  if (path && platform::pathExists(hostPathOf(path))) {
    CVEKfileBase probe;
    probe.OpenForRead(path, flags, errorOut, displayName);
    unsigned char mark[2] = {0, 0};
    uint32_t got = 0, ignore = 0;
    // Read quietly and with its error ignored: a file shorter than two bytes simply has no mark
    // and is treated as 8-bit.
    if (probe.IsOpen()) got = probe.ReadBuffer(mark, 2, flags | kFileQuiet, &ignore);
    const bool little = got == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
    const bool big = got == 2 && mark[0] == 0xFE && mark[1] == 0xFF;
    CVEKfileBase* object;
    int32_t page = givenPage;
    if (little || big) {
      page = int32_t(little ? cp::kUtf16 : cp::kUtf16BigEndian);
      object = new CVEKfileWide(page);
    } else {
      object = new CVEKfileNarrow(page);
    }
    // The new object continues with the file the probe opened, so the path is not opened a second
    // time.
    object->TakeOver(probe);
    // The caller's OEM wish holds for the text read through the new object.
    object->SetMode(object->GetOpenMode() | (flags & kFileOem));
    // Skips the mark, or goes back to 0 so that the two bytes tested are read again as text.
    if (object->IsOpen()) object->Seek((little || big) ? 2 : 0, 0);
    // Fetched after SetMode, which may have changed the page, for instance from 0 to 1 for OEM.
    if (codePage) *codePage = object->GetCodePage();
    if (utf16) *utf16 = little || big;
    return object;
  }
  CVEKfileBase* object = wish ? static_cast<CVEKfileBase*>(new CVEKfileWide(int32_t(cp::kUtf16)))
                              : static_cast<CVEKfileBase*>(new CVEKfileNarrow(givenPage));
  object->OpenForRead(path, flags, errorOut, displayName);
  const uint32_t access = object->GetOpenMode() & kModeAccessMask;
  // The mark is written only if the file was opened with more than read access.
  if (wish && object->IsOpen() && access != kModeRead) {
    static const unsigned char mark[2] = {0xFF, 0xFE};
    object->WriteBuffer(mark, 2, flags, nullptr);
  }
  if (codePage) *codePage = object->GetCodePage();
  return object;
}

}  // namespace vek::files
