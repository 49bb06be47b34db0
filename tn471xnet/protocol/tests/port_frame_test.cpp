// Board frames: the two header forms, the checks of a received frame, the cipher, the board key
// setting and the shared generator.
#include "tn471xnet/port_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "vekglib/sapphire.h"

using namespace vek::tn471x;

namespace {

const std::string kKey = "0123456789ABCDEFGHIJ";

struct Encoded {
  std::vector<uint8_t> bytes;  // header then payload, as one datagram
  uint32_t headerLength = 0;
};

// Builds a whole datagram. The payload is taken by value because EncodePortFrame enciphers it in
// place, and it is copied to the output only after that call. The header buffer has room for the
// 12-byte form; headerLength tells how much of it was used.
Encoded encode(std::vector<uint8_t> payload, const std::string& key = kKey) {
  uint8_t header[12] = {};
  PortFrame frame;
  frame.header = header;
  frame.payloadLength = uint32_t(payload.size());
  frame.payload = payload.data();
  EncodePortFrame(frame, key);
  Encoded out;
  out.headerLength = frame.headerLength;
  out.bytes.assign(header, header + frame.headerLength);
  out.bytes.insert(out.bytes.end(), payload.begin(), payload.end());
  return out;
}

// Deciphers a copy of the datagram in one run from a freshly keyed cipher. This works because
// header and payload are enciphered as one continuous stream, header first.
std::vector<uint8_t> plain(const std::vector<uint8_t>& enciphered, const std::string& key = kKey) {
  vek::CSapphire cipher;
  cipher.Initialize(reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size()));
  std::vector<uint8_t> out(enciphered);
  cipher.DecryptBuffer(out.data(), out.data(), out.size());
  return out;
}

// Steps by 7, an odd number, so 256 bytes in a row are all different and a shifted or swapped byte
// shows up in a comparison.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

}  // namespace

// 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
TEST(FrameCrc, IsTheStandardCrc32) {
  const std::string check = "123456789";
  EXPECT_EQ(frameCrc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

// The short header is used as long as the whole frame fits in 256 bytes: 8 + 248 = 256. One byte
// more moves to the 12-byte header, so the total jumps from 256 to 249 + 12 = 261.
TEST(PortFrame, PayloadLengthChoosesTheHeader) {
  const struct {
    size_t payload;
    uint32_t header;
    uint32_t total;
  } cases[] = {{0, 8, 8}, {1, 8, 9}, {248, 8, 256}, {249, 12, 261}, {1000, 12, 1012}};
  for (const auto& c : cases) {
    const Encoded e = encode(counting(c.payload));
    EXPECT_EQ(e.headerLength, c.header) << c.payload;
    const std::vector<uint8_t> p = plain(e.bytes);
    ASSERT_EQ(p.size(), c.total);
    // Bytes 4 to 7 hold the length of the whole frame, header included, and bytes 0 to 3 the CRC
    // of everything after them.
    EXPECT_EQ(le32(p, 4), c.total);
    EXPECT_EQ(le32(p, 0), frameCrc(p.data() + 4, p.size() - 4));
    if (c.header == 12) {
      // The long header adds a CRC of the first 100 payload bytes. They are always there, since
      // this form starts at 249 bytes.
      EXPECT_EQ(le32(p, 8), frameCrc(p.data() + 12, 100));
    }
  }
}

TEST(PortFrame, EmptyPayloadCrcCoversTheLengthAlone) {
  const std::vector<uint8_t> p = plain(encode({}).bytes);
  // The last four bytes are the total of 8, low byte first; the first four are the CRC of just
  // those bytes.
  EXPECT_EQ(p, (std::vector<uint8_t>{0xF3, 0xF7, 0xF0, 0xE4, 0x08, 0x00, 0x00, 0x00}));
}

// A datagram frame carries nothing random and each one starts the cipher anew from the key, so
// equal input gives equal bytes.
TEST(PortFrame, SamePayloadSameKeyGivesSameBytes) {
  EXPECT_EQ(encode(counting(40)).bytes, encode(counting(40)).bytes);
  EXPECT_NE(encode(counting(40)).bytes, encode(counting(40), "ABCDEFGHIJ0123456789").bytes);
}

TEST(DecodePortFrame, GivesThePayloadBack) {
  for (size_t n : {size_t(0), size_t(5), size_t(248), size_t(249), size_t(3000)}) {
    Encoded e = encode(counting(n));
    // The length goes in as the size of the datagram and comes back as the size of the payload. An
    // empty payload still gives a pointer, so null means only that the frame was refused.
    uint32_t length = uint32_t(e.bytes.size());
    const uint8_t* payload = DecodePortFrame(e.bytes.data(), length, kKey);
    ASSERT_NE(payload, nullptr) << n;
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + length), counting(n));
  }
}

TEST(DecodePortFrame, RejectsWhatIsNotOneWholeFrame) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string key;
  };
  std::vector<Case> cases;
  {
    Encoded e = encode(counting(30));
    // The header still states 8 + 30 = 38 bytes while the datagram now has 39; the next case has
    // 37.
    e.bytes.push_back(0);
    cases.push_back({"a frame plus one byte", e.bytes, kKey});
  }
  {
    Encoded e = encode(counting(30));
    e.bytes.pop_back();
    cases.push_back({"a frame short of one byte", e.bytes, kKey});
  }
  {
    // Right overall CRC, wrong first-100 CRC: made in plaintext, then enciphered.
    std::vector<uint8_t> p = plain(encode(counting(300)).bytes);
    p[8] ^= 1;
    // The overall CRC covers byte 8, so it must be made again after the change. Otherwise the
    // frame would be refused for that CRC and the first-100 check would not be reached.
    const uint32_t crc = frameCrc(p.data() + 4, p.size() - 4);
    for (int i = 0; i < 4; ++i) p[size_t(i)] = uint8_t(crc >> (8 * i));
    vek::CSapphire cipher;
    cipher.Initialize(reinterpret_cast<const uint8_t*>(kKey.data()), uint32_t(kKey.size()));
    cipher.EncryptBuffer(p.data(), p.data(), p.size());
    cases.push_back({"a long frame with a wrong first-100 CRC", p, kKey});
  }
  {
    Encoded e = encode(counting(20));
    // With the 8-byte header, byte 12 of the frame is payload byte 4.
    e.bytes[12] ^= 0x40;
    cases.push_back({"a changed payload byte", e.bytes, kKey});
  }
  cases.push_back({"a frame under another key", encode(counting(20)).bytes, "ABCDEFGHIJ0123456789"});
  {
    const std::vector<uint8_t> whole = encode({}).bytes;
    // One byte less than the smallest frame, a header with no payload.
    cases.push_back({"a 7-byte datagram", std::vector<uint8_t>(whole.begin(), whole.begin() + 7), kKey});
  }
  cases.push_back({"nothing", {}, kKey});
  for (Case& c : cases) {
    uint32_t length = uint32_t(c.bytes.size());
    // Gives the empty case some storage too, so data() points at real memory there and the refusal
    // has to come from the length of 0.
    c.bytes.reserve(c.bytes.size() + 1);
    EXPECT_EQ(DecodePortFrame(c.bytes.data(), length, c.key), nullptr) << c.what;
  }
}

TEST(BoardKey, DefaultIsTwentyAsciiCharacters) {
  const std::string& key = BoardKeyText();
  EXPECT_EQ(key.size(), 20u);
  for (char c : key) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
  // Two calls return the same string object, so a caller that needs the text to stay as it is
  // should take a copy.
  EXPECT_EQ(&BoardKeyText(), &key);
}

namespace {
// The file is truncated on opening and closed at the end of the statement, so the new text is
// complete before the key is read. A failed ASSERT here leaves only this helper, not the test that
// called it.
void writeMachineSetting(const std::string& text) {
  const char* folder = std::getenv("VEK_MACHINE_FOLDER");
  ASSERT_NE(folder, nullptr);
  std::ofstream(std::string(folder) + "/Morvane.ini") << text;
}
}  // namespace

TEST(BoardKey, ComesFromTheMachineSetting) {
  writeMachineSetting("[TN471xNet]\nBoardKey=abcdefghijklmnopqrst\n");
  EXPECT_EQ(BoardKeyText(), "abcdefghijklmnopqrst");
}

TEST(BoardKey, AValueOfAnotherLengthGivesTheDefault) {
  // Five characters instead of 20: the value is dropped as a whole and not padded or used as it
  // stands.
  writeMachineSetting("[TN471xNet]\nBoardKey=short\n");
  const std::string key = BoardKeyText();
  EXPECT_EQ(key.size(), 20u);
  EXPECT_NE(key, "short");
}

TEST(MyRNG, StirringMovesTheStateOnAndWordsAreBigEndian) {
  MyRNG a, b;
  // Both were stirred from the kernel: they differ already; re-key them to compare.
  const uint8_t key[4] = {'x', 'y', 'z', 0};
  // The same key puts both generators in the same state, so the Stir that follows is the only
  // difference between them.
  a.Initialize(key, 4);
  b.Initialize(key, 4);
  const uint8_t noise[3] = {1, 2, 3};
  b.Stir(noise, 3);
  MyRNG c;
  c.Initialize(key, 4);
  // The declarators run from left to right, so b0 is the first byte drawn and must end up as the
  // top byte of the word.
  const uint8_t b0 = c.NextByte(), b1 = c.NextByte(), b2 = c.NextByte(), b3 = c.NextByte();
  EXPECT_EQ(a.NextWord(), uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3);
  // Drawing a word has moved the state on, so the key is set again before comparing with the
  // stirred generator.
  a.Initialize(key, 4);
  EXPECT_NE(a.NextWord(), b.NextWord());
}
