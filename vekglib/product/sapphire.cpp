// The Sapphire II stream cipher.
#include "vekglib/sapphire.h"

#include <utility>

namespace vek {

// Runs a byte-wise stream cipher whose state is a permutation of 256 cards and five index bytes.
// Initialize or HashInit must fill that state first; then each byte is combined with one value
// from Step and recorded in the state, so a result depends on the bytes before it. Hashing reuses
// the encryption and drops the cipher text, keeping just the state it leaves behind.
uint8_t CSapphire::KeyRand(unsigned limit, const uint8_t* key, unsigned length, uint8_t& sum, unsigned& position) {
  if (limit == 0) return 0;
  unsigned mask = 1;
  while (mask < limit) mask = (mask << 1) + 1;
  unsigned tries = 0;
  unsigned u;
  do {
    sum = uint8_t(cards_[sum] + key[position++]);
    if (position >= length) {
      position = 0;
      sum = uint8_t(sum + length);
    }
    // For a limit of 200 the mask is 255, so a draw of 230 is rejected and more key bytes are
    // read.
    u = sum & mask;
    // From the twelfth try on the draw is reduced modulo the limit, so the loop ends for every
    // key.
    if (++tries > 11) u %= limit;
  } while (u > limit);
  return uint8_t(u);
}

bool CSapphire::Initialize(const uint8_t* key, uint32_t length) {
  // A length of 256 becomes 0 here and takes the path for a missing key: hash start state, result
  // false.
  const unsigned n = length & 0xFF;
  if (n == 0 || !key) {
    HashInit(hashLength_);
    return false;
  }
  for (unsigned i = 0; i < 256; ++i) cards_[i] = uint8_t(i);
  uint8_t sum = 0;
  unsigned position = 0;
  for (int i = 255; i >= 0; --i) {
    const uint8_t j = KeyRand(unsigned(i), key, n, sum, position);
    std::swap(cards_[i], cards_[j]);
  }
  rotor_ = cards_[1];
  ratchet_ = cards_[3];
  avalanche_ = cards_[5];
  lastPlain_ = cards_[7];
  lastCipher_ = cards_[sum];
  return true;
}

// Reads lastPlain_ and lastCipher_ but leaves them alone; the caller must set both before the next
// step.
uint8_t CSapphire::Step() {
  ratchet_ = uint8_t(ratchet_ + cards_[rotor_]);
  ++rotor_;
  const uint8_t t = cards_[lastCipher_];
  cards_[lastCipher_] = cards_[ratchet_];
  cards_[ratchet_] = cards_[lastPlain_];
  cards_[lastPlain_] = cards_[rotor_];
  cards_[rotor_] = t;
  avalanche_ = uint8_t(avalanche_ + cards_[t]);
  return uint8_t(cards_[uint8_t(cards_[ratchet_] + cards_[rotor_])] ^
                 cards_[cards_[uint8_t(cards_[lastPlain_] + cards_[lastCipher_] + cards_[avalanche_])]]);
}

uint8_t CSapphire::Encrypt(uint8_t plain) {
  const uint8_t cipher = uint8_t(plain ^ Step());
  lastCipher_ = cipher;
  lastPlain_ = plain;
  return cipher;
}

uint8_t CSapphire::Decrypt(uint8_t cipher) {
  const uint8_t plain = uint8_t(cipher ^ Step());
  // Stores the same pair as Encrypt does, which keeps the two directions in step.
  lastPlain_ = plain;
  lastCipher_ = cipher;
  return plain;
}

void CSapphire::EncryptBuffer(uint8_t* output, const uint8_t* input, size_t length) {
  for (size_t i = 0; i < length; ++i) output[i] = Encrypt(input[i]);
}

void CSapphire::DecryptBuffer(uint8_t* output, const uint8_t* input, size_t length) {
  for (size_t i = 0; i < length; ++i) output[i] = Decrypt(input[i]);
}

void CSapphire::HashInit(uint32_t length) {
  rotor_ = 1;
  ratchet_ = 3;
  avalanche_ = 5;
  lastPlain_ = 7;
  lastCipher_ = 11;
  for (unsigned i = 0; i < 256; ++i) cards_[i] = uint8_t(255 - i);
  hashLength_ = length;
}

void CSapphire::HashUpdate(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) Encrypt(data[i]);
}

void CSapphire::HashFinal(uint8_t* output, uint32_t length) {
  // These 256 closing bytes go in even when no output is asked for, so the state changes with a
  // length of 0 too.
  for (int i = 255; i >= 0; --i) Encrypt(uint8_t(i));
  for (uint32_t i = 0; i < length; ++i) output[i] = KeystreamByte();
}

}  // namespace vek
