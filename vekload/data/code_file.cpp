// Reading the bytes of a code file against its header.
#include "vekload/code_file.h"

#include <cstring>

namespace vek::load {

CodeFileHeader CodeFileHeader::Default(uint16_t kind) {
  CodeFileHeader h;
  // Blanks come first, so that bytes no later line sets are blank and not zero.
  h.bytes.fill(' ');
  std::memcpy(h.bytes.data(), "CODEFILE!", 9);
  h.bytes[9] = 0x1A;
  h.SetWord(10, uint16_t(kCodePageSize));
  h.SetWord(20, kind);
  h.SetWord(22, 2048);
  h.SetWord(26, uint16_t(kCodePageSize));
  return h;
}

// The size counts the bytes in hand and fileLength those of the whole file; they differ when the
// caller read just the start.
CodeFileContent ReadCodeFileBytes(const uint8_t* data, size_t size, bool taskFile, size_t fileLength) {
  CodeFileContent content;
  content.header = CodeFileHeader::Default(taskFile ? kKindTask : kKindBPac);
  if (fileLength == 0 || fileLength % kCodePageSize != 0 || size < kCodePageSize) {
    content.check = CodeFileCheck::kBadLength;
    return content;
  }
  // Copied before the consistency checks, so a caller gets the file's header fields even for
  // kInconsistent.
  std::memcpy(content.header.bytes.data(), data, kCodePageSize);
  const CodeFileHeader& h = content.header;
  const size_t pages = h.PageCount();
  // A page the load requests cannot number would be sent in the place of another one.
  const size_t most = taskFile ? kMostTaskPages : kMostPackagePages;
  // The header takes the first page's room, so 3 pages need 4 * kCodePageSize bytes, both in the
  // file and in the buffer. The kind is compared for task files alone.
  if (fileLength < (pages + 1) * kCodePageSize || size < (pages + 1) * kCodePageSize ||
      h.HeaderSize() != kCodePageSize || (taskFile && h.Kind() != kKindTask) || pages > most) {
    content.check = CodeFileCheck::kInconsistent;
    return content;
  }
  content.pages.resize(pages);
  for (size_t i = 0; i < pages; ++i)
    std::memcpy(content.pages[i].data(), data + (i + 1) * kCodePageSize, kCodePageSize);
  content.check = CodeFileCheck::kRead;
  return content;
}

}  // namespace vek::load
