// The Sapphire II cipher against the published results, its inverse and the keyed hash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/isolation.h"
#include "vekglib/sapphire.h"

using vek::CSapphire;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the cipher against a file of known vectors and then tests properties that the vectors do
// not cover. readVectors turns each line of the file into a Vector, whose kind decides whether it
// goes through a keyed encryption or through hashOf. The other tests compare two cipher objects,
// or two runs, that must agree or differ. Each independent run takes a new CSapphire, because
// every byte processed changes the state.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  // The fields of a line are split at blanks, so an empty one needs a visible mark to keep its
  // place.
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string dataFile(const char* name) { return vek::testkit::sourceFolder(__FILE__) + "/data/" + name; }

struct Vector {
  std::string kind;
  Bytes a;          // key, or the hash input
  Bytes b;          // plain text; empty for a hash
  uint32_t length;  // hash length
  Bytes expected;
};

std::vector<Vector> readVectors() {
  std::ifstream in(dataFile("sapphire-ii-vectors.txt"));
  std::vector<Vector> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Vector v;
    std::string a, b, c;
    // An encryption line carries key, plain text and cipher text; any other kind carries input,
    // hash length and hash.
    words >> v.kind >> a >> b >> c;
    v.a = fromHex(a);
    if (v.kind == "encrypt") {
      v.b = fromHex(b);
      v.length = 0;
    } else {
      v.length = uint32_t(std::stoul(b));
    }
    v.expected = fromHex(c);
    out.push_back(v);
  }
  return out;
}

Bytes hashOf(const Bytes& data, uint32_t length) {
  CSapphire s;
  s.HashInit(length);
  s.HashUpdate(data.data(), data.size());
  // The length is read back from the object, so the hashes also depend on HashInit having kept it.
  Bytes out(s.HashLength());
  s.HashFinal(out.data(), s.HashLength());
  return out;
}

}  // namespace

TEST(Sapphire, ReproducesThePublishedVectors) {
  const std::vector<Vector> vectors = readVectors();
  // A file that cannot be opened yields no vectors, and the loop would then pass without testing
  // anything; the fixed count prevents that.
  ASSERT_EQ(vectors.size(), 12u) << dataFile("sapphire-ii-vectors.txt");
  for (const Vector& v : vectors) {
    if (v.kind == "encrypt") {
      CSapphire s;
      ASSERT_TRUE(s.Initialize(v.a.data(), uint32_t(v.a.size())));
      Bytes out(v.b.size());
      s.EncryptBuffer(out.data(), v.b.data(), v.b.size());
      EXPECT_EQ(out, v.expected) << "key of " << v.a.size() << " bytes";
    } else {
      EXPECT_EQ(hashOf(v.a, v.length), v.expected) << "hash of " << v.a.size() << " bytes";
    }
  }
}

TEST(Sapphire, DecryptionInvertsEncryptionInPlace) {
  const std::vector<Vector> vectors = readVectors();
  for (const Vector& v : vectors) {
    if (v.kind != "encrypt") continue;
    CSapphire s;
    s.Initialize(v.a.data(), uint32_t(v.a.size()));
    Bytes text = v.expected;
    // Input and output are the same buffer, which works because each byte is read before its place
    // is written.
    s.DecryptBuffer(text.data(), text.data(), text.size());
    EXPECT_EQ(text, v.b);
  }
  // A long text through both directions, the states kept in step byte by byte.
  const uint8_t key[] = {9, 8, 7, 6, 5};
  // Each direction needs an object of its own, since one object would advance its state twice for
  // each byte.
  CSapphire enc, dec;
  enc.Initialize(key, sizeof key);
  dec.Initialize(key, sizeof key);
  for (int i = 0; i < 5000; ++i) {
    // The shifted term makes the pattern differ from one block of 256 to the next: i = 0 gives 0
    // and i = 256 gives 1.
    const uint8_t p = uint8_t(i * 7 + (i >> 8));
    ASSERT_EQ(dec.Decrypt(enc.Encrypt(p)), p) << i;
  }
}

TEST(Sapphire, OnlyTheLowEightBitsOfTheKeyLengthCount) {
  Bytes key(256 + 3, 0x5A);
  const uint8_t plain[] = {1, 2, 3, 4};
  CSapphire longKey, shortKey;
  ASSERT_TRUE(longKey.Initialize(key.data(), 256 + 3));
  // 259 & 0xFF is 3, so both objects are set up from the same three key bytes.
  ASSERT_TRUE(shortKey.Initialize(key.data(), 3));
  uint8_t a[4], b[4];
  longKey.EncryptBuffer(a, plain, 4);
  shortKey.EncryptBuffer(b, plain, 4);
  EXPECT_EQ(Bytes(a, a + 4), Bytes(b, b + 4));

  CSapphire empty;
  EXPECT_FALSE(empty.Initialize(key.data(), 256));  // counts as no key: the hash start stays
  CSapphire start;
  // An object whose key was refused must continue exactly like a newly constructed one.
  EXPECT_EQ(empty.KeystreamByte(), start.KeystreamByte());
}

TEST(Sapphire, HashFinalWithLengthZeroWritesNothingButStillCloses) {
  const Bytes data = {'V', 0, 'E', 0, 'K', 0};
  CSapphire s;
  s.HashInit(0);
  s.HashUpdate(data.data(), data.size());
  uint8_t guard[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The array behind the pointer is there to show that no byte is written when the length is 0.
  s.HashFinal(guard, 0);
  EXPECT_EQ(Bytes(guard, guard + 4), Bytes(4, 0xEE));
  // The 256 closing bytes were fed: the next keystream bytes are the 4-byte hash.
  uint8_t next[4];
  for (uint8_t& b : next) b = s.KeystreamByte();
  EXPECT_EQ(Bytes(next, next + 4), hashOf(data, 4));
}

TEST(Sapphire, HashIsRepeatableAndFollowsEveryUnit) {
  const Bytes text = {'V', 0, 'E', 0, 'K', 0};
  EXPECT_EQ(hashOf(text, 4), hashOf(text, 4));
  Bytes changed = text;
  // The change hits the high byte of a unit, so a hash that took just the low bytes would miss it.
  changed[3] = 1;  // the second UTF-16 unit becomes U+0145
  EXPECT_NE(hashOf(changed, 4), hashOf(text, 4));
}
