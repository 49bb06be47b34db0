// The random generator: texts users can type, exact byte counts, stirring, the stored value that
// each process renews.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "product/random_generator.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "vekglib/random.h"

namespace {

// Tests the random generator through its exports, its inner functions and whole processes. Random
// output is checked by length, alphabet and change between calls, since its values cannot be
// foretold; the symbol table, the Base64 text and the folding have fixed results. The last test
// uses host processes because the stored value is renewed at process exit.
TEST(Random, HumanWriteableTextsAvoidLookalikes) {
  for (uint32_t count : {0u, 1u, 12u, 500u}) {
    const std::string text = VEKlibGetRandomHumanWriteableString(count);
    EXPECT_EQ(text.size(), count);
    EXPECT_EQ(text.find_first_of("01IOl"), std::string::npos) << text;
    for (char c : text) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << text;
    const std::u16string wide = VEKlibGetRandomHumanWriteableStringW(count);
    EXPECT_EQ(wide.size(), count);
    for (char16_t c : wide) EXPECT_TRUE(c < 128 && std::strchr("01IOl", int(c)) == nullptr && std::isalnum(int(c)));
  }
  std::set<char> symbols;
  for (unsigned i = 0; i < 57; ++i) symbols.insert(vek::product::humanSymbol(i));
  // The 62 letters and digits less the five lookalikes leave 57, and the set shows that no symbol
  // occurs twice.
  EXPECT_EQ(symbols.size(), 57u);
  // The positions follow from the gaps: 2 to 9 fill 0 to 7, A to H fill 8 to 15, and J to N fill
  // 16 to 20, so P comes at 21.
  EXPECT_EQ(vek::product::humanSymbol(0), '2');
  EXPECT_EQ(vek::product::humanSymbol(8), 'A');
  EXPECT_EQ(vek::product::humanSymbol(16), 'J');
  EXPECT_EQ(vek::product::humanSymbol(21), 'P');
  EXPECT_EQ(vek::product::humanSymbol(32), 'a');
  EXPECT_EQ(vek::product::humanSymbol(43), 'm');
  EXPECT_EQ(vek::product::humanSymbol(56), 'z');
}

TEST(Random, BinaryDataTouchesExactlyTheCountedBytes) {
  uint8_t buffer[16];
  std::memset(buffer, 0xA5, sizeof buffer);
  uint8_t first[4] = {};
  EXPECT_EQ(VEKlibGetRandomBinaryData(buffer + 4, 4), -1);
  // The sampled bytes on both sides of the four requested ones must keep their fill pattern.
  for (int i : {0, 1, 2, 3, 8, 9, 10, 15}) EXPECT_EQ(buffer[i], 0xA5) << i;
  std::memcpy(first, buffer + 4, 4);
  VEKlibGetRandomBinaryData(buffer + 4, 4);
  EXPECT_NE(std::memcmp(first, buffer + 4, 4), 0);  // 1 in 4 billion to fail by chance
}

TEST(Random, StirringReplacesTheBytesOnlyWhenGiven) {
  // This has to be a writable array, not a pointer to a literal, because stirring encrypts the
  // text in place.
  char text[] = "stir me";
  VEKlibRNGStirWithString(text);
  EXPECT_NE(std::string(text, 7), "stir me");
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(VEKlibRNGStirWithBinaryData(bytes, 0), -1);
  // One decimal digit for each byte checks all four at once: 1 + 20 + 300 + 4000 = 4321.
  EXPECT_EQ(bytes[0] + bytes[1] * 10 + bytes[2] * 100 + bytes[3] * 1000, 4321);
  EXPECT_EQ(VEKlibRNGStirWithString(nullptr), -1);
  EXPECT_EQ(VEKlibRNGStirWithStringW(nullptr), -1);
}

TEST(Random, StoredValueTextRoundTrips) {
  uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = uint8_t(i * 7 + 1);
  const std::string text = vek::product::encodeStoredValue(bytes, 32);
  // Ten groups of three bytes give 40 characters, and the last two bytes give three more and one
  // "=".
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  uint8_t back[32] = {};
  EXPECT_EQ(vek::product::decodeStoredValue(text, back), 32u);
  EXPECT_EQ(std::memcmp(bytes, back, 32), 0);
  uint8_t few[32] = {};
  EXPECT_EQ(vek::product::decodeStoredValue("AQID", few), 3u);  // a short value gives what it has
  EXPECT_EQ(few[2], 3);
}

TEST(Random, FoldXorsTheTailOntoTheHead) {
  uint8_t block[vek::product::kEntropyBlockSize] = {};
  block[255] = 0x0F;
  // Byte i of the tail lands on byte i - 255, so 351 meets 96, where 0xF0 ^ 0x01 = 0xF1.
  block[351] = 0xF0;
  block[96] = 0x01;
  vek::product::foldEntropyBlock(block);
  EXPECT_EQ(block[0], 0x0F);
  EXPECT_EQ(block[96], 0xF1);
}

TEST(Random, EachProcessThatUsesTheGeneratorRenewsTheStoredValue) {
  vek::testkit::IsolatedMachine machine;
  std::string before;
  {
    vek::testkit::HostProcess idle(machine);
    EXPECT_EQ(idle.command("storedrandom"), "[]");
    EXPECT_EQ(idle.command("exit"), "");
    EXPECT_EQ(idle.waitExit(), 0);
  }
  {
    vek::testkit::HostProcess idle(machine);
    EXPECT_EQ(idle.command("storedrandom"), "[]");  // a process that never used it writes nothing
    idle.command("exit");
    idle.waitExit();
  }
  // In the first round the old value is still empty; the second round shows that a later process
  // replaces the value instead of keeping it.
  for (int round = 0; round < 2; ++round) {
    vek::testkit::HostProcess user(machine);
    EXPECT_EQ(user.command("randomtext 12").size(), 14u);
    user.command("exit");
    // The user process must have ended before the reader starts, as the value is written on its
    // way out.
    EXPECT_EQ(user.waitExit(), 0);
    vek::testkit::HostProcess reader(machine);
    const std::string stored = reader.command("storedrandom");
    // The reply wraps the 44 characters in brackets, hence 46 here and the substring from position
    // 1 below.
    ASSERT_EQ(stored.size(), 46u) << stored;
    EXPECT_NE(stored, before);
    uint8_t bytes[32];
    EXPECT_EQ(vek::product::decodeStoredValue(stored.substr(1, 44), bytes), 32u);
    before = stored;
    reader.command("exit");
    reader.waitExit();
  }
}

}  // namespace
