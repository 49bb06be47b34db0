// The locale table: string functions chosen once for the ANSI code page. Single-byte pages get
// table lookups (collation weights, upper- and lower-case maps built from the page's characters);
// double-byte pages convert to UTF-16 and compare sort keys.
#include "vekglib/locale.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/assert.h"
#include "text/locale_engine.h"
#include "vekglib/codepages.h"
#include "vekglib/locale_table.h"

namespace vek::locale {
namespace {

// Compares, hashes, searches and case-maps text by the ANSI code page, through a table of function
// pointers. The slots of g_own start as stubs; the first call through one builds the State for the
// page, puts single-byte or multi-byte functions into the slots and repeats the call. Single-byte
// functions read 256-entry weight and case arrays; multi-byte ones compare sort keys made from
// UTF-16. State is built under g_building and published through g_state, and useCodePageForTests
// replaces it and restores the stubs.
struct CharPair {
  char16_t from, to;
};
struct CollationKey {
  char16_t ch;
  uint32_t key;
};
#include "text/locale_tables.inc"

// Class, in the top four bits of a key, for characters that have no collation entry.
constexpr uint32_t kOtherClass = 8;
constexpr uint32_t kWidthMark = 0x800;  // secondary of a full-width form when widths count
constexpr uint32_t kHashSeed = 0x5B6DB6DB;

uint32_t rotl(uint32_t v) { return (v << 1) | (v >> 31); }

// The binary search needs the table sorted by from. A character without a pair is returned
// unchanged.
template <size_t N>
char16_t mapped(const CharPair (&table)[N], char16_t c) {
  const CharPair* p = std::lower_bound(table, table + N, c, [](const CharPair& e, char16_t v) { return e.from < v; });
  return p != table + N && p->from == c ? p->to : c;
}

// A key holds the class in bits 28 to 31, the primary weight in bits 12 to 27 and the secondary in
// the low 12. A character without an entry borrows that of its upper case; failing that, the
// upper-case code unit becomes the primary weight, so both cases still share a key. U+4E00 without
// an entry would give 0x84E00000.
uint32_t collationKey(char16_t c) {
  const auto find = [](char16_t v) -> const CollationKey* {
    const CollationKey* p = std::lower_bound(std::begin(kCollation), std::end(kCollation), v,
                                             [](const CollationKey& e, char16_t x) { return e.ch < x; });
    return p != std::end(kCollation) && p->ch == v ? p : nullptr;
  };
  if (const CollationKey* k = find(c)) return k->key;
  const char16_t u = mapped(kUpperCase, c);
  if (u != c)
    if (const CollationKey* k = find(u)) return k->key;
  return kOtherClass << 28 | uint32_t(u) << 12;
}

// The narrow form of a full-width character (and the ideographic space), or the character.
char16_t narrowForm(char16_t c) {
  // U+FF21, the full-width A, becomes 0xFF21 - 0xFEE0 = 0x41.
  if (c >= 0xFF01 && c <= 0xFF5E) return char16_t(c - 0xFEE0);
  if (c == 0x3000) return u' ';
  return c;
}

// Takes four bytes at a time in the machine's byte order, so values are not portable between byte
// orders. The one to three bytes left over are sign-extended, so 0x80 enters as 0xFFFFFF80.
uint32_t keyHash(const std::string& key) {
  uint32_t h = kHashSeed;
  size_t i = 0;
  for (; i + 4 <= key.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, key.data() + i, 4);
    h = rotl(h) ^ w;
  }
  for (; i < key.size(); ++i) h = rotl(h) ^ uint32_t(int32_t(int8_t(key[i])));
  return h;
}

// ---- what the functions know of the code page ----

struct State {
  unsigned page = 0;
  bool multiByte = false;
  bool utf8 = false;
  bool lead[256] = {};
  // Filled for single-byte pages only. Just the null byte has weight 0 there, which the comparing
  // loops use to find the end of a text.
  uint8_t weight[256] = {};
  uint8_t upper[256] = {};
  uint8_t lower[256] = {};
};

std::atomic<const State*> g_state{nullptr};
std::mutex g_building;

const State* build(unsigned page) {
  auto* s = new State();
  s->page = page;
  s->multiByte = cp::maxCharSize(page) > 1;
  s->utf8 = page == cp::kUtf8;
  for (int b = 0; b < 256; ++b) {
    s->lead[b] = cp::isLeadByte(page, (unsigned char)b);
    // Bytes start as their own upper and lower case, so those without a mapping stay unchanged.
    s->upper[b] = s->lower[b] = uint8_t(b);
  }
  const char16_t* units = cp::singleByteTable(page);
  if (!units) {
    // Bytes below 0x80 are single characters of every multi-byte page.
    for (int b = 1; b < 0x80; ++b) {
      s->upper[b] = uint8_t(mapped(kUpperCase, char16_t(b)));
      s->lower[b] = uint8_t(mapped(kLowerCase, char16_t(b)));
    }
    return s;
  }
  uint32_t key[256] = {};
  uint8_t order[255];
  for (int b = 1; b < 256; ++b) {
    // Bytes the page's table marks with 0xFFFF get key 0 and so sort first, together with
    // ignorable characters.
    key[b] = units[b] == 0xFFFF ? 0 : collationKey(units[b]);
    order[b - 1] = uint8_t(b);
  }
  std::stable_sort(order, order + 255, [&](uint8_t x, uint8_t y) { return key[x] < key[y]; });
  for (int i = 0; i < 255; ++i) {
    const uint8_t b = order[i];
    // Bytes with equal keys share the weight of the first of them: if positions 4 to 6 tie, all
    // three weigh 5 and position 7 weighs 8. Weights run from 1 to 255, which leaves 0 to the null
    // byte.
    s->weight[b] = (i > 0 && key[b] == key[order[i - 1]]) ? s->weight[order[i - 1]] : uint8_t(i + 1);
  }
  const auto byteOf = [&](char16_t u, uint8_t fallback) {
    for (int x = 1; x < 256; ++x)
      if (units[x] == u) return uint8_t(x);
    // When the page lacks the other case, the byte maps to itself: Latin-1 has no byte for U+0178,
    // the capital of ÿ, so ÿ stays as it is.
    return fallback;
  };
  for (int b = 1; b < 256; ++b) {
    if (units[b] == 0xFFFF) continue;
    s->upper[b] = byteOf(mapped(kUpperCase, units[b]), uint8_t(b));
    s->lower[b] = byteOf(mapped(kLowerCase, units[b]), uint8_t(b));
  }
  return s;
}

// The acquire load lets later calls skip the lock. The second check, under the lock, keeps a
// thread that waited there from building again. Old states are retired rather than freed, so the
// reference stays valid after a change of page.
const State& state() {
  if (const State* s = g_state.load(std::memory_order_acquire)) return *s;
  std::lock_guard<std::mutex> g(g_building);
  if (!g_state.load()) g_state.store(build(cp::ansiCodePage()), std::memory_order_release);
  return *g_state.load();
}

const uint8_t* bytes(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

// ---- single-byte pages ----

int32_t sbEqual(const char* a, const char* b) {
  const uint8_t* w = state().weight;
  for (const uint8_t *x = bytes(a), *y = bytes(b);; ++x, ++y) {
    if (w[*x] != w[*y]) return 0;
    // The weights are equal here and only null weighs 0, so both texts end together.
    if (!*x) return 1;
  }
}

// Compares at most n bytes and stops early when both texts end. An n of zero or less gives 1.
int32_t sbEqualN(const char* a, const char* b, int32_t n) {
  const uint8_t* w = state().weight;
  const uint8_t *x = bytes(a), *y = bytes(b);
  for (int32_t i = 0; i < n; ++i) {
    if (w[x[i]] != w[y[i]]) return 0;
    if (!x[i]) return 1;
  }
  return 1;
}

int32_t sbLess(const char* a, const char* b) {
  const uint8_t* w = state().weight;
  for (const uint8_t *x = bytes(a), *y = bytes(b);; ++x, ++y) {
    // Null has the lowest weight, so a text that is a prefix of the other is the lesser one.
    if (w[*x] != w[*y]) return w[*x] < w[*y] ? 1 : 0;
    if (!*x) return 0;
  }
}

// Hashes weights rather than bytes, so texts that sbEqual takes as equal get the same hash.
uint32_t sbHash(const char* text) {
  const uint8_t* w = state().weight;
  uint32_t h = rotl(kHashSeed);
  for (const uint8_t* p = bytes(text); *p; ++p) h = rotl(h + w[*p]);
  return h;
}

int32_t sbFind(const char* text, const char* pattern) {
  const uint8_t* w = state().weight;
  const uint8_t *t = bytes(text), *p = bytes(pattern);
  // An empty pattern is found at 0, even in an empty text.
  if (!*p) return 0;
  for (const uint8_t* s = t; *s; ++s) {
    size_t i = 0;
    while (p[i] && s[i] && w[s[i]] == w[p[i]]) ++i;
    if (!p[i]) return int32_t(s - t);
    if (!s[i]) return -1;  // the rest of the text is shorter than the pattern
  }
  return -1;
}

// The argument is either a character or a pointer: values below 256 are mapped and returned, and
// anything else is taken as the address of a writable, null-terminated text that is changed in
// place. A null pointer counts as character 0, so nothing is written.
uintptr_t mapCase(uintptr_t x, const uint8_t* map) {
  if (x < 256) return map[x];
  for (auto* p = reinterpret_cast<uint8_t*>(x); *p; ++p) *p = map[*p];
  return x;
}

uintptr_t sbToUpper(uintptr_t x) { return mapCase(x, state().upper); }
uintptr_t sbToLower(uintptr_t x) { return mapCase(x, state().lower); }

const char* sbBoundary(const char* text, int32_t n) {
  if (n <= 0) return text;
  // Null means that the text ends before n bytes; otherwise every byte position is a boundary.
  // strnlen reads no more than n bytes.
  return ::strnlen(text, size_t(n)) < size_t(n) ? nullptr : text + n;
}

// ---- multi-byte pages ----

size_t charLength(const State& s, const uint8_t* p) {
  if (s.utf8) {
    // The first byte announces the length, but counting stops at the first byte that is no
    // continuation byte, so a cut sequence cannot carry a scan over the terminator: E2 82 00 gives
    // 2. A stray continuation byte counts as one character.
    const size_t n = *p < 0xC0 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
    for (size_t i = 1; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return i;
    return n;
  }
  // A lead byte right before the terminator counts as a single character, for the same reason.
  return s.lead[*p] && p[1] ? 2 : 1;
}

std::u16string wide(const char* text, size_t length) {
  return cp::toWide(std::string_view(text, length), state().page);
}
std::u16string wide(const char* text) { return wide(text, std::strlen(text)); }

// Width counts here, so a full-width letter differs from its narrow form; mbEqualN ignores width.
int32_t mbEqual(const char* a, const char* b) { return sortKey(wide(a), false) == sortKey(wide(b), false) ? 1 : 0; }

int32_t mbEqualN(const char* a, const char* b, int32_t n) {
  const State& s = state();
  const uint8_t *x = bytes(a), *y = bytes(b);
  // n counts bytes, and a character that starts before n is compared whole even if it reaches past
  // it. The loop ends when either side reaches n, as the two sides may advance by different
  // lengths.
  while (x - bytes(a) < n && y - bytes(b) < n) {
    if (!*x || !*y) return *x == *y ? 1 : 0;
    const size_t lx = charLength(s, x), ly = charLength(s, y);
    if (sortKey(wide(reinterpret_cast<const char*>(x), lx), true) !=
        sortKey(wide(reinterpret_cast<const char*>(y), ly), true))
      return 0;
    x += lx;
    y += ly;
  }
  return 1;
}

// std::string compares its chars as unsigned bytes, which is the order the sort keys are built
// for.
int32_t mbLess(const char* a, const char* b) { return sortKey(wide(a), false) < sortKey(wide(b), false) ? 1 : 0; }

uint32_t mbHash(const char* text) { return keyHash(sortKey(wide(text), false)); }

// FNV-1a over bytes that stand for the text, then a final mix of the bits.
uint32_t spread(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  return h ^ (h >> 16);
}

// Uses the same weights as sbEqual, so equal texts share this hash as well.
uint32_t sbIndexHash(const char* text) {
  const uint8_t* w = state().weight;
  uint32_t h = 2166136261u;
  for (const uint8_t* p = bytes(text); *p; ++p) h = (h ^ w[*p]) * 16777619u;
  return spread(h);
}

uint32_t mbIndexHash(const char* text) {
  uint32_t h = 2166136261u;
  for (char c : sortKey(wide(text), false)) h = (h ^ uint8_t(c)) * 16777619u;
  return spread(h);
}

// Changes each character in place when its other case has the same length in the page.
void mapTextCase(uint8_t* text, bool toUpper) {
  const State& s = state();
  for (uint8_t* p = text; *p;) {
    const size_t n = charLength(s, p);
    if (n == 1) {
      *p = toUpper ? s.upper[*p] : s.lower[*p];
    } else {
      std::u16string w = wide(reinterpret_cast<const char*>(p), n);
      for (char16_t& c : w) c = toUpper ? wideUpper(c) : wideLower(c);
      bool lost = false;
      const std::string back = cp::toNarrow(w, s.page, '?', &lost);
      // The buffer cannot grow or shrink, so a two-byte character whose other case needs one or
      // three bytes is left alone, as is one the page cannot write. p then still moves on by the
      // old length.
      if (!lost && back.size() == n) std::memcpy(p, back.data(), n);
    }
    p += n;
  }
}

uintptr_t mbCase(uintptr_t x, bool toUpper) {
  const State& s = state();
  // In a multi-byte page, single bytes from 0x80 up map to themselves, as build fills case pairs
  // only below that.
  if (x < 256) return toUpper ? s.upper[x] : s.lower[x];
  mapTextCase(reinterpret_cast<uint8_t*>(x), toUpper);
  return x;
}

uintptr_t mbToUpper(uintptr_t x) { return mbCase(x, true); }
uintptr_t mbToLower(uintptr_t x) { return mbCase(x, false); }

// Searches upper-cased copies, so the caller's text is untouched. Case mapping keeps the length of
// each character, so an offset in the copy is also the offset in the text. The match is by bytes,
// not by sort key.
int32_t mbFind(const char* text, const char* pattern) {
  std::string t(text), p(pattern);
  mapTextCase(reinterpret_cast<uint8_t*>(t.data()), true);
  mapTextCase(reinterpret_cast<uint8_t*>(p.data()), true);
  if (p.empty()) return 0;
  // Only at character boundaries: a trail byte never starts a match.
  const State& s = state();
  for (size_t at = 0; at < t.size(); at += charLength(s, bytes(t.data() + at)))
    if (t.compare(at, p.size(), p) == 0) return int32_t(at);
  return -1;
}

const char* mbBoundary(const char* text, int32_t n) {
  const State& s = state();
  const uint8_t* p = bytes(text);
  const uint8_t* end = p + (n > 0 ? n : 0);
  while (p < end) {
    if (!*p) return nullptr;
    const size_t len = charLength(s, p);
    // A character that would straddle n is left out: in UTF-8 "aé" with n = 2, é takes bytes 1 and
    // 2, so the result is text + 1.
    if (p + len > end) break;
    p += len;
  }
  return reinterpret_cast<const char*>(p);
}

// ---- both ----

uint32_t wideTextHash(const char16_t* text) {
  std::u16string_view v(text);
  return keyHash(sortKey(v, false));
}

int32_t swapUnits(uint32_t codePage, char16_t* units, int32_t count) {
  // Pages kUtf16 and 0 leave the units as they are; any other page swaps the two bytes of each
  // unit, 0x1234 to 0x3412.
  if (codePage != cp::kUtf16 && codePage != 0)
    for (int32_t i = 0; i < count; ++i) units[i] = char16_t((units[i] >> 8) | (units[i] << 8));
  return count;
}

// ---- the library's own table: each slot first fills the whole table, then calls on ----

int32_t stubEqual(const char* a, const char* b);
int32_t stubEqualN(const char* a, const char* b, int32_t n);
int32_t stubLess(const char* a, const char* b);
uint32_t stubHash(const char* t);
int32_t stubFind(const char* t, const char* p);
uintptr_t stubToUpper(uintptr_t x);
uintptr_t stubToLower(uintptr_t x);
const char* stubBoundary(const char* t, int32_t n);
uint32_t stubWideHash(const char16_t* t);
int32_t stubSwap(uint32_t page, char16_t* u, int32_t n);

constexpr VEKLocaleTable kStubs{
    kVEKLocaleTableSize, 0,           stubEqual,    stubEqualN,   stubLess, stubHash, stubFind,
    stubToUpper,         stubToLower, stubBoundary, stubWideHash, stubSwap};
// Copied from a constant, so the stubs are in place before dynamic initialisers run and may
// already call these functions.
VEKLocaleTable g_own = kStubs;

void fillOwn();

template <class F>
F own(F VEKLocaleTable::*slot) {
  // Pairs with the release store in fill: a thread that sees a filled slot also sees the State
  // built before it.
  return __atomic_load_n(&(g_own.*slot), __ATOMIC_ACQUIRE);
}

// fillOwn has replaced this slot by the time it is read again, so the call reaches the real
// function and not the stub. Threads that get here together store the same pointers. The other
// stubs work alike.
int32_t stubEqual(const char* a, const char* b) {
  fillOwn();
  return own(&VEKLocaleTable::equal)(a, b);
}
int32_t stubEqualN(const char* a, const char* b, int32_t n) {
  fillOwn();
  return own(&VEKLocaleTable::equalN)(a, b, n);
}
int32_t stubLess(const char* a, const char* b) {
  fillOwn();
  return own(&VEKLocaleTable::less)(a, b);
}
uint32_t stubHash(const char* t) {
  fillOwn();
  return own(&VEKLocaleTable::hash)(t);
}
int32_t stubFind(const char* t, const char* p) {
  fillOwn();
  return own(&VEKLocaleTable::find)(t, p);
}
uintptr_t stubToUpper(uintptr_t x) {
  fillOwn();
  return own(&VEKLocaleTable::toUpper)(x);
}
uintptr_t stubToLower(uintptr_t x) {
  fillOwn();
  return own(&VEKLocaleTable::toLower)(x);
}
const char* stubBoundary(const char* t, int32_t n) {
  fillOwn();
  return own(&VEKLocaleTable::boundary)(t, n);
}
uint32_t stubWideHash(const char16_t* t) {
  fillOwn();
  return own(&VEKLocaleTable::wideHash)(t);
}
int32_t stubSwap(uint32_t page, char16_t* u, int32_t n) {
  fillOwn();
  return own(&VEKLocaleTable::swap)(page, u, n);
}

void fillOwn() { vek::locale::fillTable(&g_own); }

// logicalOffset counts every field before the slot as four bytes, whatever the size of a pointer.
// A slot is written only if the caller's sz reaches past it: a table with sz 20 gets equal to hash
// (4 to 16) but not find, at 20.
template <class F>
void fill(VEKLocaleTable* t, uint32_t logicalOffset, F VEKLocaleTable::*slot, F value) {
  if (t->sz > logicalOffset) __atomic_store_n(&(t->*slot), value, __ATOMIC_RELEASE);
}

}  // namespace

void fillTable(VEKLocaleTable* t) {
  // Calling state() first makes sure the arrays exist before any slot points to a function that
  // reads them.
  const bool mb = state().multiByte;
  fill(t, 4, &VEKLocaleTable::equal, mb ? mbEqual : sbEqual);
  fill(t, 8, &VEKLocaleTable::equalN, mb ? mbEqualN : sbEqualN);
  fill(t, 12, &VEKLocaleTable::less, mb ? mbLess : sbLess);
  fill(t, 16, &VEKLocaleTable::hash, mb ? mbHash : sbHash);
  fill(t, 20, &VEKLocaleTable::find, mb ? mbFind : sbFind);
  fill(t, 24, &VEKLocaleTable::toUpper, mb ? mbToUpper : sbToUpper);
  fill(t, 28, &VEKLocaleTable::toLower, mb ? mbToLower : sbToLower);
  fill(t, 32, &VEKLocaleTable::boundary, mb ? mbBoundary : sbBoundary);
  fill(t, 36, &VEKLocaleTable::wideHash, wideTextHash);
  fill(t, 40, &VEKLocaleTable::swap, swapUnits);
}

namespace {

// Without the limit, a huge size_t such as SIZE_MAX would turn into -1 and be taken as no length
// at all.
int32_t clampLength(size_t n) { return n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n); }

}  // namespace

char16_t wideUpper(char16_t c) { return mapped(kUpperCase, c); }
char16_t wideLower(char16_t c) { return mapped(kLowerCase, c); }

// Writes three primary bytes per character, a 0x01, then two secondary bytes per character, so a
// primary difference anywhere outweighs every secondary one. Adding 2 to the class keeps those
// bytes above the separator, so a shorter text sorts before its extensions. With no collation
// entry, U+4E00 gives 0A 4E 00 01 00 00.
std::string sortKey(std::u16string_view text, bool ignoreWidth) {
  std::string primary, secondary;
  primary.reserve(text.size() * 3 + 1);
  secondary.reserve(text.size() * 2);
  for (char16_t c : text) {
    const char16_t narrow = narrowForm(c);
    const uint32_t key = collationKey(narrow);
    if (key == 0) continue;  // ignorable
    const uint32_t cls = key >> 28, prim = (key >> 12) & 0xFFFF;
    const uint32_t sec = (key & 0xFFF) | (!ignoreWidth && narrow != c ? kWidthMark : 0);
    primary += char(cls + 2);
    primary += char(prim >> 8);
    primary += char(prim & 0xFF);
    secondary += char(sec >> 8);
    secondary += char(sec & 0xFF);
  }
  return primary + '\x01' + secondary;
}

// Fills the table right away instead of at the first call through a slot.
void fillLibraryTable() { fillOwn(); }

void useCodePageForTests(unsigned page) {
  std::lock_guard<std::mutex> g(g_building);
  cp::setAnsiCodePage(page);
  static auto* retired = new std::vector<const State*>();  // callers may still hold the old tables
  if (const State* old = g_state.load()) retired->push_back(old);
  g_state.store(build(page), std::memory_order_release);
  // The stubs come back last, after the new State is stored, so the next call refills the table
  // for the new page.
  g_own = kStubs;
}

bool equal(const char* a, const char* b) { return own(&VEKLocaleTable::equal)(a, b) != 0; }
bool equalN(const char* a, const char* b, size_t n) { return own(&VEKLocaleTable::equalN)(a, b, clampLength(n)) != 0; }
bool less(const char* a, const char* b) { return own(&VEKLocaleTable::less)(a, b) != 0; }
uint32_t hash(const char* text) { return own(&VEKLocaleTable::hash)(text); }
// Not a slot of the table, so the kind of page is looked up on each call.
uint32_t indexHash(const char* text) { return state().multiByte ? mbIndexHash(text) : sbIndexHash(text); }
int find(const char* text, const char* pattern) { return own(&VEKLocaleTable::find)(text, pattern); }
// The mask turns a negative char into its byte, -28 into 0xE4, and keeps the value below 256,
// where it is taken as a character and not as an address.
int toUpper(int c) { return int(own(&VEKLocaleTable::toUpper)(uintptr_t(c & 0xFF))); }
int toLower(int c) { return int(own(&VEKLocaleTable::toLower)(uintptr_t(c & 0xFF))); }
void upperInPlace(char* text) { own (&VEKLocaleTable::toUpper)(reinterpret_cast<uintptr_t>(text)); }
void lowerInPlace(char* text) { own (&VEKLocaleTable::toLower)(reinterpret_cast<uintptr_t>(text)); }
const char* boundary(const char* text, size_t n) { return own(&VEKLocaleTable::boundary)(text, clampLength(n)); }
uint32_t wideHash(const char16_t* text) { return own(&VEKLocaleTable::wideHash)(text); }

}  // namespace vek::locale
