// The task image: its data layout behind the code, its code file and its library text.
#include "task_image.h"

#include <cryptopp/base64.h>
#include <cryptopp/crc.h>
#include <cryptopp/filters.h>

#include <cstdio>
#include <cstring>

#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekl/instructions.h"

namespace vek::load {

namespace {

// Lays a task's data out behind its code in 128-byte blocks and turns the finished image into a
// code file or, for a library, into a text. LayOutData has to run first: it sets blockCount, the
// addresses and the trailer that the other steps read. CodeFileBytes then copies one page out of
// each block. For a library, StoreLibraryChecksum sums the blocks into the slot LayOutData left
// free, and LibraryText prints the slot's offset beside the sum it is given.
void putWord(std::vector<uint8_t>& image, size_t at, uint16_t value) {
  image[at] = uint8_t(value);
  image[at + 1] = uint8_t(value >> 8);
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) {
  CryptoPP::CRC32 crc;
  crc.Update(data, length);
  uint8_t digest[CryptoPP::CRC32::DIGESTSIZE];
  crc.Final(digest);
  return uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 | uint32_t(digest[3]) << 24;
}

float TaskImageRecord::CycleSeconds() const {
  static constexpr float kFastCycles[] = {0.0f, 0.004f, 0.02f, 0.05f};
  // The byte is a table index for a fast cycle and a count of tenths otherwise: 2 gives 0.02 s or
  // 0.2 s. A fast index above 3 gives 0.
  if (fastCycle) return cycle < 4 ? kFastCycles[cycle] : 0.0f;
  return float(cycle) * 0.1f;
}

bool TaskImageRecord::LayOutData(StringTable& strings, bool callsLibrary) {
  const bool hasTable = localTableLength != 0;
  const int zeroSize = zeroAreaSize > 0 ? zeroAreaSize : 0;
  flags = uint16_t(flags | (hasTable ? 0x10 : 0) | (zeroSize ? 0x20 : 0) | (callsLibrary ? 1 : 0));
  // A library's table and zero area get no place in the image; LibraryText writes the table and
  // the area's size instead.
  bool tablePlaced = !hasTable || library;
  bool zeroPlaced = zeroSize == 0 || library;
  bool checksumPlaced = !library;
  // d is the start of the current block and c the offset in it: a codeSize of 300 gives d = 256
  // and c = 44.
  int d = int(codeSize / kTaskBlockSize) * kTaskBlockSize;
  int c = int(codeSize % kTaskBlockSize);
  auto placeChecksum = [&] {
    checksumOffset = uint32_t(d + c);
    c += 4;
    checksumPlaced = true;
  };
  for (;;) {
    if (!tablePlaced) {
      // The table starts at an odd offset, so c = 44 becomes 45. The tests with < keep data out of
      // byte 127, which no page holds; a table of 120 bytes just fits at offset 7.
      const int odd = c | 1;
      if (odd + int(localTableLength) < kTaskBlockSize) {
        std::memcpy(image.data() + d + odd, localTable.data(), localTableLength);
        localTableAddress = uint32_t(d + odd);
        c = odd + int(localTableLength);
        tablePlaced = true;
      }
    }
    if (!zeroPlaced && c + zeroSize + 6 < kTaskBlockSize) {
      image[size_t(d + c)] = uint8_t(zeroSize);  // the zero bytes behind it are there already
      zeroAreaAddress = uint32_t(d + c);
      c += zeroSize + 6;
      zeroPlaced = true;
    }
    // A text that does not fit stays in the map for the next block, while smaller ones may still
    // fill this one. erase returns the entry behind the erased one, so --it goes on to the next
    // smaller text.
    for (auto it = strings.end(); it != strings.begin();) {
      --it;
      const std::string& text = it->first;
      if (!checksumPlaced && text.size() <= 4 && c + 4 < kTaskBlockSize) placeChecksum();
      const int n = int(text.size());
      if (c + n + 1 >= kTaskBlockSize) continue;
      image[size_t(d + c)] = uint8_t(n);
      std::memcpy(image.data() + d + c + 1, text.data(), size_t(n));
      for (uint16_t* field : it->second) *field = uint16_t(d + c);
      c += n + 1;
      it = strings.erase(it);
    }
    if (!checksumPlaced && c + 4 < kTaskBlockSize) placeChecksum();
    if (tablePlaced && zeroPlaced && checksumPlaced && strings.empty()) break;
    d += kTaskBlockSize;
    // Bytes 0 to 6 of a block are not part of its page.
    c = 7;
    // A text no block can hold would never be placed: the layout stops at 256 blocks.
    if (d / kTaskBlockSize > kMostTaskBlocks) {
      blockCount = uint16_t(d / kTaskBlockSize + 1);
      return false;
    }
  }
  // The trailer takes bytes 119 to 126. With c = 119 the data ends at 118 and the trailer still
  // fits; with c = 120 it moves to a further block.
  if (c > 119) d += kTaskBlockSize;
  blockCount = uint16_t(d / kTaskBlockSize + 1);
  if (blockCount > kMostTaskBlocks) return false;
  putWord(image, size_t(d + 119), 0);
  putWord(image, size_t(d + 121), uint16_t(zeroAreaAddress));
  putWord(image, size_t(d + 123), uint16_t(localTableAddress));
  putWord(image, size_t(d + 125), flags);
  return true;
}

std::vector<uint8_t> TaskImageRecord::CodeFileBytes() const {
  CodeFileHeader h = CodeFileHeader::Default(kKindTask);
  h.SetWord(12, declaredPla);
  h.SetWord(14, declaredEla);
  h.SetWord(16, taskNumber);
  h.SetWord(18, blockCount);
  // Both bytes of the version go into one number: 0x0205 becomes 5 + 10 * 2 = 25.
  h.SetWord(24, uint16_t((requiredVersion & 0xFF) + 10 * (requiredVersion >> 8)));
  h.SetWord(30, rcln);
  h.bytes[32] = priority;
  h.bytes[33] = cycle;
  for (int i = 0; i < 4; ++i) h.bytes[34 + size_t(i)] = i < apacCount ? apac[size_t(i)] : 0;
  std::vector<uint8_t> bytes(h.bytes.begin(), h.bytes.end());
  for (int i = 0; i < blockCount; ++i) bytes.insert(bytes.end(), Page(i), Page(i) + kCodePageSize);
  return bytes;
}

uint32_t TaskImageRecord::StoreLibraryChecksum() {
  const size_t covered = size_t(blockCount) * kTaskBlockSize;
  // The sum is taken while the slot still holds zeros, so a check must clear those four bytes
  // first. A second call would sum the stored value too.
  const uint32_t sum = Crc32(image.data(), covered);
  if (checksumOffset + 4 <= image.size()) {
    for (int i = 0; i < 4; ++i) image[checksumOffset + size_t(i)] = uint8_t(sum >> (8 * i));
  }
  return sum;
}

std::string TaskImageRecord::LibraryText(const std::vector<ExportEntry>& exports, uint32_t checksum,
                                         const std::string& versionText) const {
  const std::string crlf = "\r\n";
  std::string text(localTypes.data(), strnlen(localTypes.data(), localTypes.size()));
  text +=
      ' ' + std::to_string(localTableLength / 2) + "  " + std::to_string(zeroAreaSize > 0 ? zeroAreaSize : 0) + crlf;
  for (const ExportEntry& e : exports) {
    std::string name = e.name;
    locale::upperInPlace(name.data());
    name = cp::toNarrow(cp::ansiToWide(name), cp::oemCodePage());
    // A function FOO of kind 12 at 0x0187 with the signature "x)" gives "F FOO( 2 135 1 x) 0 0"; a
    // statement's line has no kind and no bracket.
    text += e.isFunction ? "F " : "P ";
    text += name;
    text += e.isFunction && !e.signature.empty() ? "( " : " ";
    if (e.isFunction) text += std::to_string(e.kind % 10) + ' ';
    text += std::to_string(e.address & 0xFF) + ' ' + std::to_string(e.address >> 8) + ' ';
    text += e.signature + " 0 0" + crlf;
  }
  text += "}" + crlf;
  std::string table;
  CryptoPP::StringSource(localTable.data(), localTableLength, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(table), false));
  text += table + crlf;
  text += "[Parameters]" + crlf;
  text += "Checksum=0x" + hex(checksum) + crlf;
  text += "ChecksumOffset=0x" + hex(checksumOffset) + crlf;
  text += "Generator=VEKload" + crlf;
  text += "GeneratorVersion=" + versionText + crlf;
  return text;
}

}  // namespace vek::load
