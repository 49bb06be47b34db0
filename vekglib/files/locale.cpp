// The library's locale functions in a first form: case folding by the code page's table for the
// letters of Latin-1, everything else byte for byte.
#include "vekglib/locale.h"

#include <cstring>

#include "vekglib/codepages.h"

namespace vek::locale {
namespace {

// Compares, searches and hashes 8-bit text without regard to case by folding each byte to upper
// case first. The code page is asked for at each byte above the ASCII letters, so results follow
// the current one. The mask makes a negative char a plain byte value.
int fold(int c) {
  c &= 0xFF;
  if (c >= 'a' && c <= 'z') return c - 32;
  if (cp::ansiCodePage() == 1252 && c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}

uint32_t rotl(uint32_t v) { return (v << 1) | (v >> 31); }

}  // namespace

int toUpper(int c) { return fold(c); }

int toLower(int c) {
  c &= 0xFF;
  if (c >= 'A' && c <= 'Z') return c + 32;
  // In this code page 0xD7 is the multiplication sign amid the capitals, as 0xF7 is the division
  // sign amid the small letters.
  if (cp::ansiCodePage() == 1252 && c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

bool equal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (!*a) return true;
  }
}

bool equalN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
    // Both texts end here, so nothing past their terminators is read.
    if (!a[i]) return true;
  }
  return true;
}

bool less(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = fold(*a), y = fold(*b);
    if (x != y) return x < y;
    if (!x) return false;
  }
}

// Hashes folded bytes, so texts that equal() accepts have the same hash.
uint32_t hash(const char* text) {
  uint32_t h = rotl(0x5B6DB6DB);
  for (const char* p = text; *p; ++p) h = rotl(h + uint32_t(fold(*p)));
  return h;
}

int find(const char* text, const char* pattern) {
  const size_t n = std::strlen(pattern);
  if (n == 0) return 0;
  for (const char* p = text; *p; ++p)
    if (equalN(p, pattern, n) && std::strlen(p) >= n) return int(p - text);
  return -1;
}

void upperInPlace(char* text) {
  for (char* p = text; *p; ++p) *p = char(toUpper(*p));
}

void lowerInPlace(char* text) {
  for (char* p = text; *p; ++p) *p = char(toLower(*p));
}

const char* boundary(const char* text, size_t n) {
  // A count equal to the length is allowed and gives the terminator.
  if (std::strlen(text) < n) return nullptr;
  return text + n;
}

// Folds only a to z and mixes differently, so its values cannot stand in for those of hash().
uint32_t wideHash(const char16_t* text) {
  uint32_t h = 0x5B6DB6DB;
  for (const char16_t* p = text; *p; ++p) {
    char16_t c = *p;
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    h = rotl(h) ^ c;
  }
  return h;
}

}  // namespace vek::locale
