// The ".exml" listing of a task's code image: a hex dump of its blocks and a disassembly from
// the first instruction to END of TSK.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vek::vekl {

/// The disassembly lines of `image` from offset 7, each with its line feed. The decoder stops
/// after END of TSK, after an unknown operand format, and at the end of the image.
std::vector<std::string> DisassembleImage(std::span<const uint8_t> image);

/// The whole listing text: the dump of `blockCount` blocks, a blank line pair, the disassembly
/// and a closing blank line pair.
std::string FormatExmlListing(std::span<const uint8_t> image, uint16_t blockCount);

/// Writes the listing beside `fileName` (its extension replaced by ".exml"). When the file
/// cannot be opened nothing is written and nothing is reported.
void WriteExmlListing(const char* fileName, std::span<const uint8_t> image, uint16_t blockCount);

}  // namespace vek::vekl
