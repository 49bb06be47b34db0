// Writes resource modules for the tests of the ".tarnos" reader: a 32-bit module with one
// resource section of the resources given, and version blocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vek::tn471x::test {

struct WrittenResource {
  std::u16string typeName;  ///< a named type ("HEX"), else the number below
  uint16_t typeId = 0;
  uint16_t id = 0;
  std::string data;
};

inline void put16(std::string& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
inline void put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

/// A version block (VS_VERSION_INFO and its fixed part) of file version a.b.c.d.
inline std::string VersionBlock(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::string block(92, '\0');
  put16(block, 0, 92);
  put16(block, 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  std::memcpy(&block[6], key.data(), key.size() * 2);
  put32(block, 40, 0xFEEF04BDu);
  put32(block, 44, 0x00010000u);
  put32(block, 48, uint32_t(a) << 16 | b);
  put32(block, 52, uint32_t(c) << 16 | d);
  return block;
}

constexpr uint32_t kSectionAddress = 0x1000;
constexpr uint32_t kSectionFileOffset = 0x200;

/// A module whose resource section holds `resources` (one language each), each type once.
inline std::string ResourceModule(const std::vector<WrittenResource>& resources) {
  // The section: root, one name directory per resource, one language directory per resource,
  // the data entries, the type names, then the data.
  const size_t n = resources.size();
  const size_t root = 0, names = 16 + 8 * n, languages = names + n * 24, entries = languages + n * 24;
  size_t strings = entries + n * 16;
  std::string section(strings, '\0');
  std::vector<uint32_t> nameOffsets(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (resources[i].typeName.empty()) continue;
    nameOffsets[i] = uint32_t(section.size());
    std::string s(2 + resources[i].typeName.size() * 2, '\0');
    put16(s, 0, uint16_t(resources[i].typeName.size()));
    std::memcpy(&s[2], resources[i].typeName.data(), resources[i].typeName.size() * 2);
    section += s;
  }
  std::vector<uint32_t> dataOffsets(n, 0);
  for (size_t i = 0; i < n; ++i) {
    while (section.size() % 4) section += '\0';
    dataOffsets[i] = uint32_t(section.size());
    section += resources[i].data;
  }
  size_t named = 0;
  for (const WrittenResource& r : resources) named += r.typeName.empty() ? 0 : 1;
  put16(section, root + 12, uint16_t(named));
  put16(section, root + 14, uint16_t(n - named));
  // Named entries first, as the format wants.
  size_t slot = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < n; ++i) {
      if ((pass == 0) == resources[i].typeName.empty()) continue;
      const size_t at = root + 16 + 8 * slot++;
      put32(section, at, pass == 0 ? 0x80000000u | nameOffsets[i] : resources[i].typeId);
      put32(section, at + 4, 0x80000000u | uint32_t(names + 24 * i));
    }
  for (size_t i = 0; i < n; ++i) {
    put16(section, names + 24 * i + 14, 1);
    put32(section, names + 24 * i + 16, resources[i].id);
    put32(section, names + 24 * i + 20, 0x80000000u | uint32_t(languages + 24 * i));
    put16(section, languages + 24 * i + 14, 1);
    put32(section, languages + 24 * i + 16, 0x0409);
    put32(section, languages + 24 * i + 20, uint32_t(entries + 16 * i));
    put32(section, entries + 16 * i, kSectionAddress + dataOffsets[i]);
    put32(section, entries + 16 * i + 4, uint32_t(resources[i].data.size()));
  }
  while (section.size() % 0x200) section += '\0';

  std::string file(kSectionFileOffset, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  put32(file, 0x3C, 0x40);
  std::memcpy(&file[0x40], "PE\0\0", 4);
  const size_t coff = 0x44, optional = coff + 20;
  put16(file, coff, 0x14C);
  put16(file, coff + 2, 1);
  put16(file, coff + 16, 224);
  put16(file, coff + 18, 0x2102);
  put16(file, optional, 0x10B);
  put32(file, optional + 92, 16);
  put32(file, optional + 96 + 16, kSectionAddress);
  put32(file, optional + 96 + 20, uint32_t(section.size()));
  const size_t header = optional + 224;
  std::memcpy(&file[header], ".rsrc", 5);
  put32(file, header + 8, uint32_t(section.size()));
  put32(file, header + 12, kSectionAddress);
  put32(file, header + 16, uint32_t(section.size()));
  put32(file, header + 20, kSectionFileOffset);
  return file + section;
}

/// The usual image file: a version block and the "HEX" resource 100.
inline std::string TarnosFile(uint16_t a, uint16_t b, uint16_t c, uint16_t d, const std::string& hex) {
  return ResourceModule({{u"", 16, 1, VersionBlock(a, b, c, d)}, {u"HEX", 0, 100, hex}});
}

}  // namespace vek::tn471x::test
