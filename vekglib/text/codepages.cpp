// Code pages: our own tables for the single-byte pages, the C library's converters for the
// double-byte ones.
#include "vekglib/codepages.h"

#include <atomic>
#include <cstdlib>

#include "platform/system_info.h"
#include "platform/text_encoding.h"
#include "runtime/startup_settings.h"

namespace vek::cp {
namespace {

#include "text/codepage_tables.inc"

// Converts text between code pages, with UTF-16 as the common form in the middle. Single-byte
// pages use the built-in tables directly and a reverse map on the way back, UTF-8 has its own
// coder, and other known pages go to the platform's converter. The process-wide ANSI and OEM pages
// are worked out on first use and cached in these two atomics, where 0 means not yet chosen.
std::atomic<unsigned> g_ansi{0};
std::atomic<unsigned> g_oem{0};

// The environment variable wins over the start-up setting, and the fallback applies when the
// setting is not positive. An environment text without a leading number yields 0, which the
// callers still check.
unsigned pageSetting(const char* env, const char* key, unsigned fallback) {
  const std::string v = platform::environmentVariable(env);
  if (!v.empty()) return unsigned(std::strtoul(v.c_str(), nullptr, 10));
  const int32_t s = rt::readStartupSettingInt("VEKlib", key, int32_t(fallback));
  return s > 0 ? unsigned(s) : fallback;
}

const char* iconvName(unsigned page) {
  switch (page) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case kUtf8: return "UTF-8";
    case kUtf16: return "UTF-16LE";
    case kUtf16BigEndian: return "UTF-16BE";
    default: return nullptr;
  }
}

// A simple reverse map per single-byte page, built on first use.
struct Reverse {
  unsigned char bytes[65536];
  bool has[65536];
};

// Builds without a lock: threads may build the same map at once, but only one is published.
// Published maps are never freed, so the returned reference stays valid.
const Reverse& reverseOf(unsigned page) {
  static std::atomic<Reverse*> tables[sizeof kSingleBytePages / sizeof kSingleBytePages[0]];
  for (size_t i = 0; i < sizeof kSingleBytePages / sizeof kSingleBytePages[0]; ++i) {
    if (kSingleBytePages[i].page != page) continue;
    Reverse* r = tables[i].load(std::memory_order_acquire);
    if (r) return *r;
    auto* fresh = new Reverse();
    // Lower bytes win where two bytes give one character.
    for (int b = 255; b >= 0; --b) {
      const char16_t u = kSingleBytePages[i].units[b];
      // 0xFFFF marks a byte the page does not define.
      if (u == 0xFFFF) continue;
      fresh->bytes[u] = (unsigned char)b;
      fresh->has[u] = true;
    }
    Reverse* expected = nullptr;
    if (!tables[i].compare_exchange_strong(expected, fresh)) {
      // Another thread published first, and the failed exchange has put its map into expected.
      delete fresh;
      return *expected;
    }
    return *fresh;
  }
  static Reverse empty;
  return empty;
}

// Reads the low byte first whatever the host's byte order; an odd last byte is dropped.
std::u16string fromUtf16Bytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t((unsigned char)bytes[2 * i] | ((unsigned char)bytes[2 * i + 1] << 8));
  return out;
}

std::string toUtf16Bytes(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = char(text[i] & 0xFF);
    bytes[2 * i + 1] = char(text[i] >> 8);
  }
  return bytes;
}

}  // namespace

unsigned ansiCodePage() {
  unsigned p = g_ansi.load();
  if (!p) {
    p = pageSetting("VEK_ANSI_CODEPAGE", "AnsiCodePage", 1252);
    // An unknown page from the settings falls back to 1252, so only a usable number is cached.
    if (!isKnownCodePage(p)) p = 1252;
    g_ansi = p;
  }
  return p;
}

unsigned oemCodePage() {
  unsigned p = g_oem.load();
  if (!p) {
    p = pageSetting("VEK_OEM_CODEPAGE", "OemCodePage", 850);
    if (!isKnownCodePage(p)) p = 850;
    g_oem = p;
  }
  return p;
}

// Stores the page unchecked; 0 makes the next ansiCodePage call read the settings again.
void setAnsiCodePage(unsigned page) { g_ansi = page; }

const char16_t* singleByteTable(unsigned page) {
  for (const auto& p : kSingleBytePages)
    if (p.page == page) return p.units;
  return nullptr;
}

bool isKnownCodePage(unsigned page) { return singleByteTable(page) || iconvName(page); }

unsigned maxCharSize(unsigned page) {
  if (singleByteTable(page)) return 1;
  if (page == kUtf8) return 4;
  return 2;
}

bool isLeadByte(unsigned page, unsigned char b) {
  switch (page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

std::u16string toWide(std::string_view text, unsigned page, bool* lossy) {
  if (lossy) *lossy = false;
  if (const char16_t* table = singleByteTable(page)) {
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
      char16_t u = table[(unsigned char)text[i]];
      if (u == 0xFFFF) {
        u = 0xFFFD;
        if (lossy) *lossy = true;
      }
      out[i] = u;
    }
    return out;
  }
  if (page == kUtf8) return utf8ToUtf16(text);
  const char* name = iconvName(page);
  std::string bytes;
  // The text is converted as a whole, so one failure sends all of it to the ASCII-only loop below.
  if (name && platform::convertEncoding(name, "UTF-16LE", text, bytes)) return fromUtf16Bytes(bytes);
  // Convert what can be converted byte by byte, replacing the rest.
  if (lossy) *lossy = true;
  std::u16string out;
  for (unsigned char c : text) out.push_back(c < 0x80 ? char16_t(c) : char16_t(0xFFFD));
  return out;
}

std::string toNarrow(std::u16string_view text, unsigned page, char defaultChar, bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  if (singleByteTable(page)) {
    const Reverse& r = reverseOf(page);
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      if (r.has[text[i]]) {
        out[i] = char(r.bytes[text[i]]);
      } else {
        out[i] = defaultChar;
        if (usedDefault) *usedDefault = true;
      }
    }
    return out;
  }
  if (page == kUtf8) return utf16ToUtf8(text);
  const char* name = iconvName(page);
  std::string out;
  if (name) {
    // Character by character, so that one character the page lacks does not lose the rest.
    for (size_t i = 0; i < text.size(); ++i) {
      // A high surrogate is passed on together with the next unit, because half a pair cannot be
      // converted alone.
      size_t n = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
      std::string piece;
      if (platform::convertEncoding("UTF-16LE", name, toUtf16Bytes(text.substr(i, n)), piece)) {
        out += piece;
      } else {
        out.push_back(defaultChar);
        if (usedDefault) *usedDefault = true;
      }
      i += n - 1;
    }
    return out;
  }
  for (char16_t u : text) {
    if (u < 0x80) {
      out.push_back(char(u));
    } else {
      out.push_back(defaultChar);
      if (usedDefault) *usedDefault = true;
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
      // becomes U+FFFD instead.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte and the low six bits, 0x29,
      // into the second.
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = (unsigned char)text[i];
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      bool ok = i + n <= text.size();
      // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
      // and 0x07 for four.
      uint32_t v = b & (0x7F >> n);
      for (size_t k = 1; ok && k < n; ++k) {
        const unsigned char t = (unsigned char)text[i + k];
        if ((t & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (t & 0x3F);
      }
      // Smallest value allowed for each length, so overlong forms are rejected: C0 80 decodes to
      // 0, below 0x80.
      static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && v >= minimum[n] && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
        c = v;
      } else {
        // Skips only the lead byte of a bad sequence, so C3 41 gives U+FFFD and then "A".
        n = 1;
      }
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
    i += n;
  }
  return out;
}

std::string oemToAnsi(std::string_view text) { return wideToAnsi(toWide(text, oemCodePage())); }

std::string ansiToUtf8(std::string_view text) { return utf16ToUtf8(ansiToWide(text)); }
std::string utf8ToAnsi(std::string_view text) { return wideToAnsi(utf8ToUtf16(text)); }

}  // namespace vek::cp
