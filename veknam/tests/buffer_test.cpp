// The byte buffer: reserve, growth, reuse and compaction of consumed space, assignment, values.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "veknam/buffer.h"

using vek::nam::CVEKBuffer;

// The reserve is rounded up to a multiple of four, and a negative one counts as 0. Setting it
// allocates nothing, so the capacity stays 0.
TEST(CVEKBuffer, ReserveIsAMultipleOfFour) {
  const struct { int32_t given, kept; } cases[] = {{500, 500}, {501, 504}, {0, 0}, {3, 4}, {-8, 0}};
  for (const auto& c : cases) {
    CVEKBuffer b;
    b.Init(c.given);
    EXPECT_EQ(b.Reserve(), c.kept) << c.given;
    EXPECT_EQ(b.Capacity(), 0);
  }
}

// Growth makes the capacity (reserve + length + bytes asked + 7) & ~7, and adds the length a
// second time once it exceeds three reserves. For the second buffer that is 111 rounded down to
// 104, then 315 rounded down to 312.
TEST(CVEKBuffer, GrowthAddsTheReserveAndDoublesBeyondThreeReserves) {
  CVEKBuffer b(500);
  b.MakeRoom(2);
  EXPECT_EQ(b.Capacity(), 504);  // (500 + 0 + 2 + 7) rounded down to 8

  CVEKBuffer small(4);
  std::vector<uint8_t> bytes(100, 0xAB);
  small.AppendBytes(bytes.data(), 100);
  EXPECT_EQ(small.Capacity(), (4 + 0 + 100 + 7) & ~7);
  small.MakeRoom(small.Capacity());  // content 100 > 3 * 4: the length again
  EXPECT_EQ(small.Capacity(), (4 + 100 + 104 + 100 + 7) & ~7);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(small.GetByte(i), 0xAB);
}

TEST(CVEKBuffer, ConsumedFrontSpaceIsReusedBeforeGrowing) {
  CVEKBuffer b(8);
  for (int i = 0; i < 40; ++i) b.AppendByte(uint8_t(i));
  const int32_t capacity = b.Capacity();
  b.ConsumeFront(30);
  EXPECT_EQ(b.FrontGap(), 30);
  // Too much for the space behind the content, enough once the ten left move to the start.
  const std::vector<uint8_t> more(size_t(capacity - 39), 'a');
  // This is one byte more than the capacity - 40 free behind the content. After the move, 10 +
  // capacity - 39 bytes are in use, which fits without a new allocation.
  b.AppendBytes(more.data(), int32_t(more.size()));
  EXPECT_EQ(b.Capacity(), capacity);
  EXPECT_EQ(b.FrontGap(), 0);
  EXPECT_EQ(b.GetByte(0), 30);
  EXPECT_EQ(b.GetByte(10), 'a');
}

// The limit is exclusive: 30000 consumed bytes stay as a gap, while 30001 make the remaining nine
// move to the start.
TEST(CVEKBuffer, ConsumingMoreThan30000BytesCompacts) {
  const struct {
    int32_t consumed;
    int32_t gap;
  } cases[] = {{30000, 30000}, {30001, 0}};
  for (const auto& c : cases) {
    CVEKBuffer b(4);
    std::vector<uint8_t> bytes(30010);
    // The pattern exposes a read position that is off by one: byte 30000 holds 80 and byte 30001
    // holds 87.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    b.AppendBytes(bytes.data(), int32_t(bytes.size()));
    b.ConsumeFront(c.consumed);
    EXPECT_EQ(b.FrontGap(), c.gap) << c.consumed;
    EXPECT_EQ(b.Length(), 30010 - c.consumed);
    EXPECT_EQ(b.GetByte(0), uint8_t(c.consumed * 7));
  }
}

TEST(CVEKBuffer, AssignKeepsOrFreesTheStorage) {
  CVEKBuffer empty(4);
  CVEKBuffer b(4);
  b.MakeRoom(60);  // (4 + 60 + 7) & ~7 = 64
  ASSERT_EQ(b.Capacity(), 64);
  b.Assign(empty);  // 64 > 8 * 4
  EXPECT_FALSE(b.HasStorage());
  EXPECT_EQ(b.Length(), 0);

  CVEKBuffer big(16);
  big.MakeRoom(60);
  const int32_t capacity = big.Capacity();
  big.Assign(empty);  // 8 * 16 = 128 is not below the capacity: kept
  EXPECT_TRUE(big.HasStorage());
  EXPECT_EQ(big.Capacity(), capacity);

  CVEKBuffer source(0);
  source.AppendBytes("hello", 5);
  CVEKBuffer copy(0);
  copy.Assign(source);
  // Nothing is reserved, so five bytes give (0 + 0 + 5 + 7) & ~7 = 8.
  EXPECT_EQ(copy.Capacity(), 8);
  EXPECT_EQ(copy.Length(), 5);
  EXPECT_EQ(copy.GetByte(4), 'o');
}

TEST(CVEKBuffer, ValuesAreLittleEndianAtTheReadPosition) {
  CVEKBuffer b;
  b.AppendShort(0);
  EXPECT_EQ(b.Length(), 2);
  EXPECT_EQ(b.GetByte(0), 0);
  EXPECT_EQ(b.GetByte(1), 0);
  b.AppendLong(0x11223344);
  b.AppendShort(0xBEEF);
  EXPECT_EQ(b.GetByte(2), 0x44);
  EXPECT_EQ(b.GetByte(5), 0x11);
  // The stored bytes are 00 00 44 33 22 11 EF BE. Without the first three, both reads start at 33,
  // and the long takes in EF from the short behind it.
  b.ConsumeFront(3);
  EXPECT_EQ(b.GetShort(0), 0x2233);
  EXPECT_EQ(b.GetLong(0), 0xEF112233u);
  EXPECT_EQ(b.DropBack(1), 1);
  EXPECT_EQ(b.Length(), 4);
  EXPECT_THROW(b.GetLong(b.Capacity()), std::out_of_range);  // outside the storage
}
