// The component and the board simulator read each other's frames.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/board_simulator.h"
#include "tn471xnet/port_frame.h"

using namespace vek::tn471x;
using vek::testkit::BoardSimulator;

namespace {

// Two lower-case digits a byte, high half first. The results are compared as text with what the
// simulator prints, so case and width matter.
std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  // Takes two digits at a time, so "0aff" gives 0x0A and 0xFF. A single digit left at the end is
  // dropped, and stoul throws on text that isn't hexadecimal.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> payloadOf(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 1);
  return v;
}

}  // namespace

TEST(SimulatorFrames, EachSideReadsTheOthersFrames) {
  if (!BoardSimulator::available()) GTEST_SKIP() << "no Python for the board simulator";
  const std::string& key = BoardKeyText();
  // 248 and 249 lie on either side of the change from the short to the long header; 0 is a frame
  // with a header only.
  for (size_t n : {size_t(0), size_t(2), size_t(248), size_t(249), size_t(700)}) {
    // Ours to the simulator.
    std::vector<uint8_t> payload = payloadOf(n);
    uint8_t header[12];
    PortFrame frame;
    frame.header = header;
    frame.payload = payload.data();
    frame.payloadLength = uint32_t(n);
    EncodePortFrame(frame, key);
    std::vector<uint8_t> wire(header, header + frame.headerLength);
    wire.insert(wire.end(), payload.begin(), payload.end());
    // The expected text is built from a new payload because the one above was enciphered in place.
    EXPECT_EQ(BoardSimulator::helper({"frame", "--key", key, "--decode", hex(wire)}), hex(payloadOf(n))) << n;
    // The simulator's to us.
    std::vector<uint8_t> theirs = unhex(BoardSimulator::helper({"frame", "--key", key, "--encode", hex(payloadOf(n))}));
    // Goes further than reading each other's frames: with the same key and payload both sides must
    // produce identical bytes.
    EXPECT_EQ(theirs, wire) << n;
    uint32_t length = uint32_t(theirs.size());
    const uint8_t* p = DecodePortFrame(theirs.data(), length, key);
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(std::vector<uint8_t>(p, p + length), payloadOf(n));
  }
}

TEST(SimulatorFrames, CrcAgreesWithTheSimulators) {
  if (!BoardSimulator::available()) GTEST_SKIP() << "no Python for the board simulator";
  const std::vector<uint8_t> data = payloadOf(333);
  // Eight digits and the closing zero. The format keeps leading zeros, so a small CRC still has
  // the full width for the comparison.
  char expected[9];
  std::snprintf(expected, sizeof expected, "%08x", frameCrc(data.data(), data.size()));
  EXPECT_EQ(BoardSimulator::helper({"crc", hex(data)}), expected);
}
