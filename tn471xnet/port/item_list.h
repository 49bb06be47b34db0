// The item list of a port: tag, length and value items, as a search reply and a set-configuration
// request carry them, and the port's items kept by tag.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vek::tn471x {

/// Items by tag; a value holds 0 to 255 bytes.
using PortItems = std::map<uint8_t, std::string>;

/// Whether every item has its length byte and its value inside the list (an empty list is).
bool IsWellFormed(std::string_view list);
/// The first item with `tag` (and `length`, when not negative); false when there is none.
bool FindItem(std::string_view list, uint8_t tag, std::string& value, int length = -1);
/// Every item under its tag, in list order (a later item replaces an earlier one); false and
/// nothing loaded when the list is not well formed.
bool LoadItems(std::string_view list, PortItems& items);
/// Appends the item tag, 4, the value most significant byte first.
void AppendItemU32(std::string& list, uint8_t tag, uint32_t value);
/// The 6 bytes of an Ethernet address as 12 upper-case hexadecimal digits.
std::string MacHex(std::string_view mac);
/// Whether a tag carries a secret (passwords, mail credentials): dumps show its length only.
bool IsSecretTag(uint8_t tag);
/// The items as "tag:hex" words for traces, secrets masked.
std::string DumpItems(std::string_view list);

}  // namespace vek::tn471x
