// A task under compilation: the record the converter fills from the task head and the compiler,
// the layout of its data behind the code in 128-byte blocks, and the bytes of its code file and
// library file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vekload/code_file.h"
#include "vekload/image_header.h"

namespace vek::vekl {
struct VcNode;
}

namespace vek::load {

/// The image buffer and the limits of a task's layout.
constexpr size_t kTaskImageBytes = 40000;
constexpr int kTaskBlockSize = 128;
constexpr int kMostTaskCodeBytes = 35000;
constexpr int kMostTaskBlocks = 255;
/// A placement not made yet: its low 16 bits are 0.
constexpr uint32_t kNotPlaced = 0x100000;
constexpr uint16_t kNoRequiredKind = 0xFFFF;

/// An exported function or statement of a procedure library, in the order the compiler declared
/// them: the address value of its symbol, its signature text and kind.
struct ExportEntry {
  std::string name;
  vekl::VcNode* entry = nullptr;  ///< the first instruction; its code address is the address value
  uint32_t address = 0;
  std::string signature;
  int kind = 0;
  bool isFunction = false;
};

struct TaskImageRecord {
  uint8_t pla = 0, ela = 0;
  uint8_t taskNumber = 0;
  uint8_t declaredPla = 0, declaredEla = 0;
  uint16_t declaredTaskNumber = 0xFFFF;
  bool library = false;
  bool fastCycle = false;
  uint8_t cycle = 0;
  uint8_t priority = 0;
  uint16_t rcln = 0xFFFF;
  std::unique_ptr<CTaskImageHeader> header;
  int32_t zeroAreaSize = -1;
  uint32_t localTableLength = 0;
  uint32_t libraryChecksum = 0, libraryChecksumOffset = 0;
  uint32_t codeSize = 0;
  std::array<uint8_t, 4> apac{};
  int32_t apacCount = 0;
  std::array<uint8_t, 120> localTable{};
  std::array<char, 64> localTypes{};
  std::vector<uint8_t> image = std::vector<uint8_t>(kTaskImageBytes);
  uint16_t flags = 0x000E;
  uint16_t blockCount = 0;
  uint32_t zeroAreaAddress = kNotPlaced, localTableAddress = kNotPlaced, checksumOffset = 0;
  uint16_t requiredVersion = 0, requiredKind = kNoRequiredKind, causeMessage = 0;
  bool error = false;

  /// The cycle time in seconds: a fast cycle's from its table, else the cycle byte × 0.1.
  float CycleSeconds() const;

  /// The string constants: each text with the address fields of the instructions that use it.
  using StringTable = std::map<std::string, std::vector<uint16_t*>>;

  /// Lays the data out behind the code (`codeSize` set): initial-value table, zero area, string
  /// constants from the greatest text to the smallest (each stored once, every field given its
  /// address), the checksum slot of a library, the trailer. True when fewer than 256 blocks
  /// were needed; it stops at 256 and never writes beyond the image buffer.
  bool LayOutData(StringTable& strings, bool callsLibrary);

  /// The code file: its header (kind 8) and one page per block.
  std::vector<uint8_t> CodeFileBytes() const;
  /// Page i of the image: its bytes 7 to 126.
  const uint8_t* Page(int i) const { return image.data() + size_t(i) * kTaskBlockSize + 7; }

  /// A library's checksum over its blocks, stored at its checksum offset.
  uint32_t StoreLibraryChecksum();
  /// The ".lib" text of a library (lines end with CR LF).
  std::string LibraryText(const std::vector<ExportEntry>& exports, uint32_t checksum,
                          const std::string& versionText) const;
};

/// The standard CRC-32 (reflected, initial value and final complement).
uint32_t Crc32(const uint8_t* data, size_t length);

}  // namespace vek::load
