// Sets of byte values and of UTF-16 characters.
#pragma once

#include <cstdint>
#include <vector>

namespace vek {

/// 256 bits in eight 32-bit words: byte value c is bit (c mod 32) of word (c / 32).
class CCharSet256 {
 public:
  CCharSet256() = default;
  explicit CCharSet256(const char* text) { FromChars(text); }

  void FromChars(const char* text);
  void Add(uint8_t c) { words_[c >> 5] |= 1u << (c & 31); }
  bool Contains(unsigned c) const { return (words_[(c & 0xFF) >> 5] >> (c & 31)) & 1u; }
  void Union(const CCharSet256& other);
  CCharSet256 UnionCopy(const CCharSet256& other) const;
  CCharSet256 Complement() const;
  const char* FindFirstIn(const char* text) const;
  const char* FindLastIn(const char* text) const;
  const char* FindFirstNotIn(const char* text) const;
  const uint32_t* words() const { return words_; }

 private:
  uint32_t words_[8] = {};
};

/// 65536 bits in 2048 32-bit words: character c is bit (c mod 32) of word (c / 32).
class CWideCharSet {
 public:
  CWideCharSet() : words_(2048, 0) {}
  void FromChars(const char16_t* text);
  void Add(char16_t c) { words_[c >> 5] |= 1u << (c & 31); }
  bool Contains(char16_t c) const { return (words_[c >> 5] >> (c & 31)) & 1u; }
  void Union(const CWideCharSet& other);
  const char16_t* FindFirstIn(const char16_t* text) const;

 private:
  std::vector<uint32_t> words_;
};

}  // namespace vek
