// The component's shared random generator: a Sapphire II state with a fixed key, stirred by time
// values and, once, by the kernel's random source.
#include <chrono>
#include <random>

#include "platform/system_info.h"
#include "tn471xnet/port_frame.h"

namespace vek::tn471x {

namespace {
constexpr uint8_t kGeneratorKey[4] = {'T', 'R', 'N', 0};

template <class T>
void stirValue(MyRNG& rng, T value) {
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
  rng.Stir(bytes, sizeof bytes);
}
}  // namespace

MyRNG::MyRNG() {
  Initialize(kGeneratorKey, sizeof kGeneratorKey);
  // Nonces need not be secret to a board, but they should not repeat from one start to the next.
  try {
    std::random_device source;
    for (int i = 0; i < 8; ++i) stirValue(*this, uint32_t(source()));
  } catch (...) {
  }
}

MyRNG::~MyRNG() = default;

void MyRNG::Stir(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) Encrypt(data[i]);
}

uint32_t MyRNG::NextWord() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | NextByte();
  return v;
}

MyRNG& SharedRandom() {
  static MyRNG rng;
  return rng;
}

void StirRandom() {
  MyRNG& rng = SharedRandom();
  stirValue(rng, uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  stirValue(rng, platform::tickCountMs());
}

}  // namespace vek::tn471x
