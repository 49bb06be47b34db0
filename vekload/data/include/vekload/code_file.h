// The code file of a task, data package or module texts: a 120-byte header beginning
// "CODEFILE!" and 120-byte pages, with the reader that checks a file against its header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::load {

/// The size of a code file's header and of each of its pages.
constexpr size_t kCodePageSize = 120;
using CodePage = std::array<uint8_t, kCodePageSize>;

/// Kinds of code files (the word at offset 20).
enum CodeFileKind : uint16_t {
  kKindVPac = 1,
  kKindBPac = 4,
  kKindVPacOneCopy = 5,
  kKindTask = 8,
  kKindTexts = 16,
};

/// The 120-byte header as read, field by field; little-endian words.
class CodeFileHeader {
 public:
  /// The default header of its kind: "CODEFILE!", 0x1A, size 120, the kind, 2048 at offset 22,
  /// 120 at offset 26, the rest spaces.
  static CodeFileHeader Default(uint16_t kind);

  uint16_t Word(size_t offset) const { return uint16_t(bytes[offset] | (bytes[offset + 1] << 8)); }
  void SetWord(size_t offset, uint16_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
  }
  uint16_t HeaderSize() const { return Word(10); }
  uint16_t Pla() const { return Word(12); }
  uint16_t Ela() const { return Word(14); }
  uint16_t LoadNumber() const { return Word(16); }
  uint16_t PageCount() const { return Word(18); }
  uint16_t Kind() const { return Word(20); }
  uint8_t Priority() const { return bytes[32]; }
  uint8_t Cycle() const { return bytes[33]; }
  std::array<uint8_t, 4> APacNumbers() const { return {bytes[34], bytes[35], bytes[36], bytes[37]}; }

  CodePage bytes{};
};

/// What reading a code file's bytes found.
enum class CodeFileCheck {
  kRead,          ///< header and pages read
  kBadLength,     ///< length not positive or not a multiple of 120 (message 2001)
  kInconsistent,  ///< header size not 120, shorter than its header says, a task file of another kind, or
                  ///< more pages than a load request can name (2002)
};

/// A code file's content: its header and its N pages (bytes after page N - 1 are not kept).
struct CodeFileContent {
  CodeFileCheck check = CodeFileCheck::kBadLength;
  CodeFileHeader header;
  std::vector<CodePage> pages;
};

/// The most pages a load request can name: a task's page index is one byte, and so is the page
/// count of a package's create request.
constexpr size_t kMostTaskPages = 256;
constexpr size_t kMostPackagePages = 255;

/// The most bytes of a code file that are read: the header and the most pages.
constexpr size_t kCodeFileMaxUsed = (kMostTaskPages + 1) * kCodePageSize;

/// Reads the bytes of a code file of `fileLength` bytes, of which the first `size` are given (at
/// least the header and the pages it names, when the file has them). `taskFile`: the kind must
/// be 8; otherwise any kind is taken. The text "CODEFILE!" is not compared.
CodeFileContent ReadCodeFileBytes(const uint8_t* data, size_t size, bool taskFile, size_t fileLength);
inline CodeFileContent ReadCodeFileBytes(const uint8_t* data, size_t size, bool taskFile) {
  return ReadCodeFileBytes(data, size, taskFile, size);
}

}  // namespace vek::load
