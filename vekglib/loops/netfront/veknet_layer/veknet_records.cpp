// The network layer's records: head, per-kind bounds, the incremental reader, the handshake's
// payloads and the password proof.
#include "veknet_records.h"

#include <cryptopp/hmac.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <cstring>

namespace vek::net {
namespace {

// The lowest byte goes first whatever the machine's own byte order, so the other end's getU32
// gives back the same value: 300 (0x12C) becomes 2C 01 00 00.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Needs four readable bytes at `p`; the callers check the length first.
uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A text travels as one length byte and its bytes, so `limit` must stay below 256; the callers
// pass 64 and 32. On false nothing was appended.
bool putShort(std::string& out, std::string_view text, size_t limit) {
  if (text.size() > limit) return false;
  out.push_back(char(text.size()));
  out.append(text);
  return true;
}

bool getShort(const std::vector<uint8_t>& payload, size_t& at, size_t limit, std::string& out) {
  if (at >= payload.size()) return false;
  const size_t n = payload[at++];
  // `at` is at most the payload's size here, so the subtraction cannot wrap. With 10 bytes of
  // payload and `at` at 8, a length byte of 3 fails because 2 bytes remain.
  if (n > limit || payload.size() - at < n) return false;
  out.assign(reinterpret_cast<const char*>(payload.data()) + at, n);
  at += n;
  return true;
}

}  // namespace

// Asked as soon as a head is complete, before its payload has arrived, so a huge length is refused
// without waiting for the bytes.
bool payloadSizeAllowed(uint8_t kind, uint32_t length) {
  switch (RecordKind(kind)) {
    case RecordKind::Challenge: return length == 4 + kNonceSize;
    // Three empty texts still need their length bytes, hence at least 3; the upper bound is 3 + 2
    // * 64 + 32 = 163.
    case RecordKind::Hello: return length >= 3 && length <= kMaxHelloSize;
    case RecordKind::Welcome: return length == 4;
    case RecordKind::Post: return length <= kMaxPostSize;
    case RecordKind::Bye: return length == 0;
  }
  return false;
}

std::string encodeRecord(RecordKind kind, std::string_view payload) {
  std::string out;
  out.reserve(kRecordHeadSize + payload.size());
  out.push_back('V');
  out.push_back('N');
  out.push_back(char(kRecordVersion));
  out.push_back(char(kind));
  // The size is not compared with the kind's bound here. A payload that is too long would be
  // encoded and then refused by the receiving reader, so callers check first.
  putU32(out, uint32_t(payload.size()));
  out.append(payload);
  return out;
}

// Judges as much of the head as has arrived: a lone 'V' passes for now, a lone 'X' fails at once,
// and the length is looked at when all 8 bytes are there.
bool RecordReader::checkHead(size_t at) const {
  const uint8_t* h = buffer_.data() + at;
  const size_t have = buffer_.size() - at;
  if (have >= 1 && h[0] != 'V') return false;
  if (have >= 2 && h[1] != 'N') return false;
  if (have >= 3 && h[2] != kRecordVersion) return false;
  if (have >= 4 && (h[3] < uint8_t(RecordKind::Challenge) || h[3] > uint8_t(RecordKind::Bye))) return false;
  if (have >= kRecordHeadSize && !payloadSizeAllowed(h[3], getU32(h + 4))) return false;
  return true;
}

bool RecordReader::feed(const uint8_t* data, size_t size) {
  if (failed_) return false;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
  // Every head in what arrived is checked now, so that garbage ends the connection at once and
  // the reader never holds more than one bounded record.
  size_t at = start_;
  while (at < buffer_.size()) {
    if (!checkHead(at)) {
      // The failure is final, and `next` respects it too: whole records that stood before the bad
      // head are no longer handed out.
      failed_ = true;
      return false;
    }
    if (buffer_.size() - at < kRecordHeadSize) break;
    // This may step past the end while a payload is still arriving: a head announcing 100 bytes
    // with 50 of them here puts `at` 108 beyond a 58-byte record start. The loop then ends, and
    // the next feed walks again from `start_`.
    at += kRecordHeadSize + getU32(buffer_.data() + at + 4);
  }
  return true;
}

bool RecordReader::next(Record& out) {
  if (failed_ || pending() < kRecordHeadSize) return false;
  const uint8_t* h = buffer_.data() + start_;
  const uint32_t length = getU32(h + 4);
  if (pending() - kRecordHeadSize < length) return false;
  out.kind = RecordKind(h[3]);
  // `h` points into `buffer_`, so the copy has to come before the buffer is cleared below.
  out.payload.assign(h + kRecordHeadSize, h + kRecordHeadSize + length);
  start_ += kRecordHeadSize + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

std::string encodeChallenge(const Challenge& c) {
  std::string p;
  p.append(4, '\0');
  p.append(reinterpret_cast<const char*>(c.nonce), kNonceSize);
  return encodeRecord(RecordKind::Challenge, p);
}

// The four reserved bytes are skipped without a look, so a value other than 0 there is accepted.
bool decodeChallenge(const std::vector<uint8_t>& payload, Challenge& out) {
  if (payload.size() != 4 + kNonceSize) return false;
  std::memcpy(out.nonce, payload.data() + 4, kNonceSize);
  return true;
}

// Gives an empty string when a name is over 64 bytes or the proof is neither 0 nor 32 bytes. That
// cannot be mistaken for a record, which has at least its 8-byte head.
std::string encodeHello(const Hello& h) {
  std::string p;
  if (!putShort(p, h.service, kMaxNameSize) || !putShort(p, h.computer, kMaxNameSize) ||
      !(h.proof.empty() || h.proof.size() == kProofSize) || !putShort(p, h.proof, kProofSize))
    return {};
  return encodeRecord(RecordKind::Hello, p);
}

bool decodeHello(const std::vector<uint8_t>& payload, Hello& out) {
  size_t at = 0;
  if (!getShort(payload, at, kMaxNameSize, out.service) || !getShort(payload, at, kMaxNameSize, out.computer) ||
      !getShort(payload, at, kProofSize, out.proof))
    return false;
  // Bytes left over after the third text make the hello invalid. On false `out` may already hold
  // some of the texts, so it must not be used.
  return at == payload.size() && (out.proof.empty() || out.proof.size() == kProofSize);
}

std::string encodeWelcome(WelcomeAnswer answer) {
  std::string p;
  putU32(p, uint32_t(answer));
  return encodeRecord(RecordKind::Welcome, p);
}

bool decodeWelcome(const std::vector<uint8_t>& payload, WelcomeAnswer& out) {
  if (payload.size() != 4) return false;
  const uint32_t v = getU32(payload.data());
  // Numbers beyond the last answer are refused before the cast, and `out` keeps its old value.
  if (v > uint32_t(WelcomeAnswer::Full)) return false;
  out = WelcomeAnswer(v);
  return true;
}

std::string passwordProof(std::string_view password, const uint8_t (&nonce)[kNonceSize], std::string_view service,
                          std::string_view computer) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size());
  static constexpr char kLabel[] = "VEKnet proof 1";
  // The label goes in without its closing null, 14 bytes. Client and server both compute the proof
  // here, so a change to the label or to the order of the parts makes old and new builds refuse
  // each other.
  mac.Update(reinterpret_cast<const CryptoPP::byte*>(kLabel), sizeof kLabel - 1);
  mac.Update(nonce, kNonceSize);
  // The lengths keep the two names apart: "ab" with "c" and "a" with "bc" would otherwise feed the
  // same bytes. Each must fit in one byte, which the handshake's limit of 64 ensures.
  const uint8_t serviceLength = uint8_t(service.size()), computerLength = uint8_t(computer.size());
  mac.Update(&serviceLength, 1);
  mac.Update(reinterpret_cast<const CryptoPP::byte*>(service.data()), service.size());
  mac.Update(&computerLength, 1);
  mac.Update(reinterpret_cast<const CryptoPP::byte*>(computer.data()), computer.size());
  std::string out(kProofSize, '\0');
  mac.Final(reinterpret_cast<CryptoPP::byte*>(out.data()));
  return out;
}

bool sameProof(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  // Differences are collected over the full length; leaving at the first one would let the time
  // taken show how many leading bytes were right.
  for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

void makeNonce(uint8_t (&nonce)[kNonceSize]) {
  // One generator per thread, seeded at that thread's first call, so threads share no generator
  // state and need no lock.
  thread_local CryptoPP::AutoSeededRandomPool pool;
  pool.GenerateBlock(nonce, kNonceSize);
}

}  // namespace vek::net
