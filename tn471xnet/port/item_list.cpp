// The item list of a port.
#include "port/item_list.h"

#include <cstdio>

namespace vek::tn471x {

namespace {

// Reads and writes lists of items made of a tag byte, a length byte and the value. walk is the one
// parser: it hands each item to a visitor, which returns false to stop. Its own result speaks of
// the structure only, so a stopped walk still returns true, and the search, load and dump
// functions keep their findings in captured variables.
template <class Visit>
bool walk(std::string_view list, Visit&& visit) {
  size_t at = 0;
  while (at < list.size()) {
    if (at + 2 > list.size()) return false;
    const uint8_t tag = uint8_t(list[at]);
    const size_t length = uint8_t(list[at + 1]);
    if (at + 2 + length > list.size()) return false;
    if (!visit(tag, list.substr(at + 2, length))) return true;
    at += 2 + length;
  }
  return true;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const uint8_t b = uint8_t(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

bool IsWellFormed(std::string_view list) {
  return walk(list, [](uint8_t, std::string_view) { return true; });
}

// An item with the right tag but another length is passed over and the search goes on. Without a
// match `value` stays untouched.
bool FindItem(std::string_view list, uint8_t tag, std::string& value, int length) {
  bool found = false;
  walk(list, [&](uint8_t t, std::string_view v) {
    if (t != tag || (length >= 0 && v.size() != size_t(length))) return true;
    value.assign(v);
    found = true;
    return false;
  });
  return found;
}

// The list is checked in full first, so a broken one changes nothing. Tags already in `items` but
// not in the list remain.
bool LoadItems(std::string_view list, PortItems& items) {
  if (!IsWellFormed(list)) return false;
  walk(list, [&](uint8_t tag, std::string_view v) {
    items[tag].assign(v);
    return true;
  });
  return true;
}

// Tag 0x60 with 0x0A000001 appends 60 04 0A 00 00 01.
void AppendItemU32(std::string& list, uint8_t tag, uint32_t value) {
  list += char(tag);
  list += char(4);
  for (int shift = 24; shift >= 0; shift -= 8) list += char(uint8_t(value >> shift));
}

std::string MacHex(std::string_view mac) { return hex(mac); }

bool IsSecretTag(uint8_t tag) { return (tag >= 0x6C && tag <= 0x70) || tag == 0x7A || tag == 0x7B; }

std::string DumpItems(std::string_view list) {
  std::string out;
  const bool whole = walk(list, [&](uint8_t tag, std::string_view v) {
    char head[16];
    std::snprintf(head, sizeof head, "%s%02X:", out.empty() ? "" : " ", tag);
    out += head;
    out += IsSecretTag(tag) ? "*(" + std::to_string(v.size()) + ")" : hex(v);
    return true;
  });
  // Items before the break are still shown, as in "01:0A0B (malformed)".
  if (!whole) out += out.empty() ? "(malformed)" : " (malformed)";
  return out;
}

}  // namespace vek::tn471x
