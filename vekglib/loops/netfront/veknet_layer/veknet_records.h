// The records the network layer's connections carry: an 8-byte head (the letters "VN", the
// version, the kind, the payload length, little-endian) and a payload whose size each kind bounds.
// The reader takes bytes as they come and hands out whole records; anything malformed ends the
// connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::net {

constexpr uint8_t kRecordVersion = 1;
constexpr size_t kRecordHeadSize = 8;
constexpr size_t kNonceSize = 16;
constexpr size_t kProofSize = 32;
constexpr size_t kMaxNameSize = 64;     ///< service part of a key, computer name
constexpr size_t kMaxPostSize = 65536;  ///< one posted packet
constexpr size_t kMaxHelloSize = 3 + 2 * kMaxNameSize + kProofSize;

/// Kinds of record. The server speaks first (challenge), the client answers (hello), the server
/// says whether it took the client (welcome); after that the client posts packets and may say bye.
enum class RecordKind : uint8_t {
  Challenge = 1,  ///< server: 4 reserved bytes (0), the nonce the client's proof covers
  Hello = 2,      ///< client: service, computer name, proof (each a length byte and its bytes)
  Welcome = 3,    ///< server: 32-bit answer (WelcomeAnswer)
  Post = 4,       ///< client: the packet's bytes
  Bye = 5,        ///< either side: the connection ends
};

enum class WelcomeAnswer : uint32_t {
  Accepted = 0,
  NoSuchService = 1,
  Refused = 2,  ///< wrong or missing proof, or a peer the server does not take without one
  Full = 3,
};

struct Record {
  RecordKind kind = RecordKind::Bye;
  std::vector<uint8_t> payload;
};

/// Whether a payload of `length` bytes is allowed for `kind`; false for an unknown kind.
bool payloadSizeAllowed(uint8_t kind, uint32_t length);

/// One record as bytes.
std::string encodeRecord(RecordKind kind, std::string_view payload);

/// Collects bytes into records. After an error it takes nothing more.
class RecordReader {
 public:
  /// Takes `size` bytes; false when they do not begin a valid record (bad letters, version,
  /// kind or length).
  bool feed(const uint8_t* data, size_t size);
  /// The next whole record, oldest first; false when none is complete.
  bool next(Record& out);
  bool failed() const { return failed_; }
  /// Bytes held of a record not yet complete.
  size_t pending() const { return buffer_.size() - start_; }

 private:
  bool checkHead(size_t at) const;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  bool failed_ = false;
};

struct Challenge {
  uint8_t nonce[kNonceSize] = {};
};
std::string encodeChallenge(const Challenge& c);
bool decodeChallenge(const std::vector<uint8_t>& payload, Challenge& out);

struct Hello {
  std::string service;
  std::string computer;
  std::string proof;  ///< empty, or kProofSize bytes
};
std::string encodeHello(const Hello& h);
bool decodeHello(const std::vector<uint8_t>& payload, Hello& out);

std::string encodeWelcome(WelcomeAnswer answer);
bool decodeWelcome(const std::vector<uint8_t>& payload, WelcomeAnswer& out);

/// The client's proof that it knows the password: a keyed hash (HMAC-SHA-256, the password as
/// key) over the server's nonce, the service and the client's computer name.
std::string passwordProof(std::string_view password, const uint8_t (&nonce)[kNonceSize], std::string_view service,
                          std::string_view computer);
/// Compares two proofs in a time that does not depend on where they differ.
bool sameProof(std::string_view a, std::string_view b);
/// A fresh random nonce.
void makeNonce(uint8_t (&nonce)[kNonceSize]);

}  // namespace vek::net
