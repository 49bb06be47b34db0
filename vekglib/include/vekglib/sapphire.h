// The Sapphire II stream cipher: cipher state, keyed hash and keystream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/export.h"

namespace vek {

/// One Sapphire II state. A state belongs to one user at a time; nothing here locks.
class VEK_CXX_API CSapphire {
 public:
  /// A new state is in the hash start state (as after HashInit(0)).
  CSapphire() { HashInit(0); }

  /// Key set-up. Only the low 8 bits of `length` count; a key whose counted length is 0 leaves
  /// the hash start state and answers false.
  bool Initialize(const uint8_t* key, uint32_t length);

  /// Enciphers one byte and advances the state by it.
  uint8_t Encrypt(uint8_t plain);
  /// Deciphers one byte enciphered from the same state.
  uint8_t Decrypt(uint8_t cipher);
  /// Enciphers / deciphers `length` bytes in order; `output` may be `input`.
  void EncryptBuffer(uint8_t* output, const uint8_t* input, size_t length);
  void DecryptBuffer(uint8_t* output, const uint8_t* input, size_t length);
  /// The next keystream byte: the encryption of 0.
  uint8_t KeystreamByte() { return Encrypt(0); }

  /// Hash start; `length` is kept for the caller to hand back to HashFinal.
  void HashInit(uint32_t length);
  /// Feeds bytes into the hash.
  void HashUpdate(const uint8_t* data, size_t length);
  /// Feeds the closing bytes 255 down to 0, then writes `length` keystream bytes to `output`.
  void HashFinal(uint8_t* output, uint32_t length);
  /// The length stored by HashInit.
  uint32_t HashLength() const { return hashLength_; }

 private:
  uint8_t KeyRand(unsigned limit, const uint8_t* key, unsigned length, uint8_t& sum, unsigned& position);
  /// Advances the state and returns the output mask.
  uint8_t Step();

  uint8_t cards_[256];
  uint8_t rotor_;
  uint8_t ratchet_;
  uint8_t lastPlain_;
  uint8_t lastCipher_;
  uint8_t avalanche_;
  uint32_t hashLength_;
};

}  // namespace vek
