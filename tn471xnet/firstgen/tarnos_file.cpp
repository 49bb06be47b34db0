// The data-only reader of a resource module's resource section.
#include "firstgen/tarnos_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/filesystem.h"

namespace vek::tn471x {

namespace {

// Reads a module file as plain bytes and takes two things from its resource tree: the four-part
// file version and the image bytes. The file is loaded whole, the headers lead to the resource
// directory, and the tree is then walked twice, each time with a matcher that picks the wanted
// entry. Offsets taken from the file are checked against its bounds before the bytes they point to
// are used. A tree that does not read gives false, while a readable tree without the entry gives
// true with the matching flag left false.
constexpr uint32_t kHighBit = 0x80000000u;
/// Resource trees are three levels deep: type, name, language.
constexpr int kLevels = 3;
// 64 MiB; a larger file is refused rather than held in memory.
constexpr size_t kLargestFile = size_t(64) << 20;

// A bounds-checked view of one module. open() must succeed before find() is called, since it sets
// the section table and the root range that find() depends on.
class Module {
 public:
  explicit Module(std::string_view bytes) : bytes_(bytes) {}

  template <class T>
  bool read(uint64_t offset, T& out) const {
    // The offset is compared first so that the subtraction cannot wrap; adding sizeof(T) to a huge
    // offset could.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }

  /// Finds the resource directory: false when the headers do not read.
  bool open() {
    uint16_t mz = 0;
    uint32_t pe = 0, signature = 0;
    if (!read(0, mz) || mz != 0x5A4D || !read(0x3C, pe) || !read(pe, signature) || signature != 0x00004550u)
      return false;
    uint16_t sections = 0, optionalSize = 0, magic = 0;
    // The 4-byte signature is followed by a 20-byte file header, and the optional header begins
    // right after that.
    const uint64_t coff = uint64_t(pe) + 4;
    if (!read(coff + 2, sections) || !read(coff + 16, optionalSize)) return false;
    const uint64_t optional = coff + 20;
    if (!read(optional, magic)) return false;
    uint64_t directories;
    uint64_t countAt;
    // The 32-bit and 64-bit optional headers differ in the width of some fields, which moves the
    // directory count from 92 to 108 and the table from 96 to 112.
    if (magic == 0x10B) {
      countAt = optional + 92;
      directories = optional + 96;
    } else if (magic == 0x20B) {
      countAt = optional + 108;
      directories = optional + 112;
    } else {
      return false;
    }
    uint32_t count = 0;
    // The resource directory has index 2, so the table must have at least three entries of 8
    // bytes, and these must lie within the optional header.
    if (!read(countAt, count) || count < 3) return false;
    if (directories + 3 * 8 > optional + optionalSize) return false;
    uint32_t rva = 0, size = 0;
    if (!read(directories + 2 * 8, rva) || !read(directories + 2 * 8 + 4, size) || rva == 0 || size < 16) return false;
    sectionTable_ = optional + optionalSize;
    sectionCount_ = sections;
    // This call also sets sectionEnd_, which the limit of the root range below is taken from, so
    // it has to come first.
    const std::optional<uint64_t> at = fileOffset(rva, 16);
    if (!at) return false;
    root_ = *at;
    // The directory's own bytes: within its section, as far as the file holds them.
    rootEnd_ = std::min<uint64_t>(root_ + size, sectionEnd_);
    return true;
  }

  /// The file offset of `length` bytes at `rva`, within one section's bytes in the file.
  std::optional<uint64_t> fileOffset(uint32_t rva, uint32_t length) {
    for (uint16_t i = 0; i < sectionCount_; ++i) {
      const uint64_t entry = sectionTable_ + uint64_t(i) * 40;
      uint32_t virtualSize = 0, address = 0, rawSize = 0, raw = 0;
      if (!read(entry + 8, virtualSize) || !read(entry + 12, address) || !read(entry + 16, rawSize) ||
          !read(entry + 20, raw))
        return std::nullopt;
      // An address counts as inside the section by the larger of its two sizes, but its bytes must
      // also be in the file: with address 0x1000, raw 0x400 and raw size 0x200, rva 0x1010 gives
      // 0x410, while rva 0x1300 is refused.
      const uint64_t span = std::max(virtualSize, rawSize);
      if (rva < address || uint64_t(rva) - address >= span) continue;
      const uint64_t offset = uint64_t(raw) + (rva - address);
      const uint64_t end = std::min<uint64_t>(uint64_t(raw) + rawSize, bytes_.size());
      if (offset > end || end - offset < length) return std::nullopt;
      sectionEnd_ = end;
      return offset;
    }
    return std::nullopt;
  }

  /// The data of the first entry below `directory` whose key matches at each level (a null
  /// matcher takes any): false when the tree does not read; `found` tells whether it is there.
  template <class Match>
  bool find(uint64_t directory, int level, const Match& match, std::string& data, bool& found) {
    // A directory has a 16-byte head with the counts of named and numbered entries at 12 and 14,
    // then 8 bytes for each entry.
    uint16_t named = 0, numbered = 0;
    if (!inRoot(directory, 16) || !read(directory + 12, named) || !read(directory + 14, numbered)) return false;
    const uint32_t entries = uint32_t(named) + numbered;
    // With the whole entry table known to be inside the root range, the two reads in the loop
    // cannot fail, so their results are not tested.
    if (!inRoot(directory + 16, uint64_t(entries) * 8)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      uint32_t key = 0, target = 0;
      read(directory + 16 + uint64_t(i) * 8, key);
      read(directory + 16 + uint64_t(i) * 8 + 4, target);
      std::u16string name;
      // The name is read before the matcher is asked, so an unreadable name fails the search even
      // on an entry that would not have matched.
      if ((key & kHighBit) && !nameAt(root_ + (key & ~kHighBit), name)) return false;
      if (!match(level, key, name)) continue;
      const uint64_t below = root_ + (target & ~kHighBit);
      if (target & kHighBit) {
        // Each step down must go to a higher offset and stay within three levels, which bounds the
        // recursion whatever the offsets in the file say.
        if (level + 1 >= kLevels || below <= directory) return false;  // deeper than a tree, or a loop
        if (!find(below, level + 1, match, data, found)) return false;
        // A matching branch without a matching leaf does not end the search; the next entry of
        // this level is tried.
        if (found) return true;
        continue;
      }
      if (level + 1 != kLevels) return false;
      uint32_t rva = 0, size = 0;
      if (!inRoot(below, 16) || !read(below, rva) || !read(below + 4, size)) return false;
      // The data entry holds an address in the module's image, not an offset from the root, so it
      // goes through the section table again. This overwrites sectionEnd_, but rootEnd_ is already
      // fixed by then.
      const std::optional<uint64_t> at = fileOffset(rva, size);
      if (!at) return false;
      data.assign(bytes_.data() + *at, size);
      found = true;
      return true;
    }
    return true;
  }

  uint64_t root() const { return root_; }

 private:
  bool inRoot(uint64_t offset, uint64_t length) const {
    return offset >= root_ && offset <= rootEnd_ && rootEnd_ - offset >= length;
  }
  bool nameAt(uint64_t offset, std::u16string& name) const {
    uint16_t length = 0;
    // The length counts 16-bit units, so a name of 3 takes 2 + 6 bytes.
    if (!inRoot(offset, 2) || !read(offset, length) || !inRoot(offset + 2, uint64_t(length) * 2)) return false;
    name.resize(length);
    std::memcpy(name.data(), bytes_.data() + offset + 2, size_t(length) * 2);
    return true;
  }

  // Only a view: the caller's bytes must outlive the object.
  std::string_view bytes_;
  uint64_t sectionTable_ = 0;
  uint16_t sectionCount_ = 0;
  uint64_t root_ = 0;
  uint64_t rootEnd_ = 0;
  uint64_t sectionEnd_ = 0;
};

// Only the resource's name is folded to upper case, and only a to z, so the wanted name must be
// given in upper case.
bool sameName(const std::u16string& name, const char* wanted) {
  if (name.size() != std::strlen(wanted)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (c != char16_t(wanted[i])) return false;
  }
  return true;
}

/// The fixed part of a version block: VS_VERSION_INFO, its key, then the fixed record.
bool versionOf(const std::string& block, std::array<uint16_t, 4>& version) {
  static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr size_t kKeyAt = 6;
  // The key is 16 units with its zero, 32 bytes: 6 + 32 = 38, rounded up to a multiple of 4 gives
  // 40. The block therefore needs at least 92 bytes.
  constexpr size_t kFixedAt = (kKeyAt + sizeof kKey + 3) & ~size_t(3);
  uint16_t valueLength = 0;
  if (block.size() < kFixedAt + 52) return false;
  std::memcpy(&valueLength, block.data() + 2, 2);
  if (valueLength < 52 || std::memcmp(block.data() + kKeyAt, kKey, sizeof kKey) != 0) return false;
  uint32_t signature = 0, ms = 0, ls = 0;
  std::memcpy(&signature, block.data() + kFixedAt, 4);
  std::memcpy(&ms, block.data() + kFixedAt + 8, 4);
  std::memcpy(&ls, block.data() + kFixedAt + 12, 4);
  if (signature != 0xFEEF04BDu) return false;
  // Each word holds two numbers, the high half first: 0x00020001 and 0x00030004 give 2, 1, 3, 4.
  version = {uint16_t(ms >> 16), uint16_t(ms), uint16_t(ls >> 16), uint16_t(ls)};
  return true;
}

}  // namespace

bool ReadTarnosResources(std::string_view bytes, TarnosResources& out) {
  out = TarnosResources();
  Module module(bytes);
  if (!module.open()) return false;

  std::string block;
  bool found = false;
  // Only the type is tested, so the first name and language below it are taken. A named type has
  // the high bit set in its key and cannot equal the number.
  const auto version = [](int level, uint32_t key, const std::u16string&) {
    return level != 0 || key == kVersionResourceType;
  };
  if (!module.find(module.root(), 0, version, block, found)) return false;
  if (found) out.hasVersion = versionOf(block, out.version);

  // Must be reset: left true from the first search, it would report an image that was not found.
  found = false;
  const auto image = [](int level, uint32_t key, const std::u16string& name) {
    if (level == 0) return (key & kHighBit) != 0 && sameName(name, kTarnosImageType);
    if (level == 1) return key == kTarnosImageNumber;
    return true;
  };
  if (!module.find(module.root(), 0, image, out.image, found)) {
    // Drops the version already read, so that false comes with an empty result.
    out = TarnosResources();
    return false;
  }
  out.hasImage = found;
  return true;
}

bool ReadTarnosFile(const std::string& hostPath, TarnosResources& out) {
  out = TarnosResources();
  if (platform::fileKind(hostPath) != platform::FileKind::File) return false;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::string bytes;
  char chunk[65536];
  // The last, partly filled read fails but still has a count, so the count keeps its bytes from
  // being lost.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, size_t(in.gcount()));
    if (bytes.size() > kLargestFile) return false;
  }
  return ReadTarnosResources(bytes, out);
}

}  // namespace vek::tn471x
