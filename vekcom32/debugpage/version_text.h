// The server's revision text, as its about box and its debug page show it.
#pragma once

#include <cstdint>
#include <string>

namespace vek::server {

/// The revision text of four version numbers: a third number of 0 splits the fourth into
/// hundreds and the rest, a minor number above 9 loses its last digit, and the text reads
/// "%d.%d-%d-%.2d" (5.1.0.105 gives "5.1-1-05").
std::string versionText(int major, int minor, int third, int fourth);

/// The revision text of a file's version block ("" names the running program); 0.0-0-00 when
/// the block cannot be read.
std::string GetVersionText(const std::string& file);

/// The decimal text of a byte.
std::string byteText(uint8_t value);

}  // namespace vek::server
