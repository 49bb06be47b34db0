// Character sets.
#include "vekglib/charset.h"

#include <algorithm>
#include <cstring>

namespace vek {

// Keeps character sets as bitmaps and scans zero-terminated texts against them. Filling a set
// clears it first, and a null text leaves it empty. Searches return a pointer into the caller's
// text, or null when nothing matches.
void CCharSet256::FromChars(const char* text) {
  std::memset(words_, 0, sizeof words_);
  for (const char* p = text; p && *p; ++p) Add(uint8_t(*p));
}

void CCharSet256::Union(const CCharSet256& other) {
  for (int i = 0; i < 8; ++i) words_[i] |= other.words_[i];
}

CCharSet256 CCharSet256::UnionCopy(const CCharSet256& other) const {
  CCharSet256 copy = *this;
  copy.Union(other);
  return copy;
}

CCharSet256 CCharSet256::Complement() const {
  CCharSet256 copy;
  for (int i = 0; i < 8; ++i) copy.words_[i] = ~words_[i];
  return copy;
}

const char* CCharSet256::FindFirstIn(const char* text) const {
  for (const char* p = text; p && *p; ++p)
    if (Contains(uint8_t(*p))) return p;
  return nullptr;
}

const char* CCharSet256::FindLastIn(const char* text) const {
  if (!text) return nullptr;
  // Compares before stepping back, so the body sees the last character first and an empty text
  // ends at once.
  for (const char* p = text + std::strlen(text); p-- != text;)
    if (Contains(uint8_t(*p))) return p;
  return nullptr;
}

// The complement contains the zero byte, but the scan stops at the terminator before testing it.
const char* CCharSet256::FindFirstNotIn(const char* text) const { return Complement().FindFirstIn(text); }

void CWideCharSet::FromChars(const char16_t* text) {
  std::fill(words_.begin(), words_.end(), 0u);
  for (const char16_t* p = text; p && *p; ++p) Add(*p);
}

void CWideCharSet::Union(const CWideCharSet& other) {
  for (size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
}

const char16_t* CWideCharSet::FindFirstIn(const char16_t* text) const {
  for (const char16_t* p = text; p && *p; ++p)
    if (Contains(*p)) return p;
  return nullptr;
}

}  // namespace vek
