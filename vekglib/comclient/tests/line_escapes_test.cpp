// Escaping of frame bodies and its undoing.
#include <gtest/gtest.h>

#include <vector>

#include "vekglib/line_escapes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the pair of functions that keep 0x3C, 0x3D, 0x3E and 0x1B out of a frame body and bring
// them back. Such a byte becomes 0x1B followed by its complement, for example 0x3C gives 0x1B
// 0xC3, and other bytes pass unchanged. The helper allows two output bytes for each source byte
// and one more, so that even an empty source has a buffer.
Bytes escaped(Bytes source) {
  Bytes out(2 * source.size() + 1, 0xEE);
  const int32_t n = VEKlibInsertEscapes(out.data(), source.data(), int32_t(source.size()));
  out.resize(size_t(n));
  return out;
}

TEST(LineEscapes, InsertTable) {
  const struct {
    Bytes source;
    Bytes expected;
  } cases[] = {
      {{0x41, 0x3C, 0x42}, {0x41, 0x1B, 0xC3, 0x42}},
      {{0x41, 0x3E}, {0x41, 0x1B, 0xC1}},
      {{0x1B}, {0x1B, 0xE4}},
      {{0x3D}, {0x1B, 0xC2}},
      {{0x3C, 0x3D, 0x3E, 0x1B}, {0x1B, 0xC3, 0x1B, 0xC2, 0x1B, 0xC1, 0x1B, 0xE4}},
      {{0x01, 0x02, 0xC3, 0xE4}, {0x01, 0x02, 0xC3, 0xE4}},
      {{0x3C, 0x41}, {0x1B, 0xC3, 0x41}},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.source), c.expected);
}

TEST(LineEscapes, InsertOfNothingWritesNothing) {
  // The input byte would need an escape, so a write despite length 0 would show in the 9s.
  uint8_t out[4] = {9, 9, 9, 9};
  uint8_t in[1] = {0x3C};
  EXPECT_EQ(VEKlibInsertEscapes(out, in, 0), 0);
  EXPECT_EQ(out[0], 9);
}

TEST(LineEscapes, InsertLeavesTheSourceAsItWas) {
  Bytes source{0x10, 0x3E};
  escaped(source);
  EXPECT_EQ(source, (Bytes{0x10, 0x3E}));
}

// VEKlibPackEscapes works in place and takes the length as input and output. A 0x1B at the very
// end has no partner and makes it fail, with the length left as it was.
TEST(LineEscapes, PackTable) {
  const struct {
    Bytes buffer;
    bool ok;
    Bytes expected;  // when ok
  } cases[] = {
      {{0x41, 0x1B, 0xC3, 0x42}, true, {0x41, 0x3C, 0x42}},
      {{0x41, 0x42}, true, {0x41, 0x42}},
      {{}, true, {}},
      {{0x1B, 0xE4, 0x1B, 0xC1}, true, {0x1B, 0x3E}},
      {{0x41, 0x1B}, false, {}},
      {{0x1B}, false, {}},
      {{0x1B, 0xC3, 0x41, 0x1B}, false, {}},
  };
  for (const auto& c : cases) {
    Bytes b = c.buffer;
    int32_t length = int32_t(b.size());
    const int32_t result = VEKlibPackEscapes(b.data(), &length);
    EXPECT_EQ(result, c.ok ? VEK_TRUE : VEK_FALSE);
    if (c.ok) {
      b.resize(size_t(length));
      EXPECT_EQ(b, c.expected);
    } else {
      EXPECT_EQ(length, int32_t(c.buffer.size()));
    }
  }
}

TEST(LineEscapes, EveryByteValueSurvivesTheRoundTrip) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
  all.push_back(0x3C);  // one escaped at the very end
  Bytes e = escaped(all);
  // The four escaped values occur once each in 0 to 255 and 0x3C once more at the end: 257 + 5 =
  // 262 bytes.
  EXPECT_EQ(e.size(), all.size() + 5);
  // 0x1B is not excluded, because it opens each escape.
  for (uint8_t b : e) EXPECT_TRUE(b != 0x3C && b != 0x3D && b != 0x3E) << int(b);
  int32_t length = int32_t(e.size());
  ASSERT_EQ(VEKlibPackEscapes(e.data(), &length), VEK_TRUE);
  e.resize(size_t(length));
  EXPECT_EQ(e, all);
}

}  // namespace
