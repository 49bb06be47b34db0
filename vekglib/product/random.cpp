// The process's random generator: one cipher state seeded from the machine, the kernel's random
// source and a stored value that each process renews when it ends.
#include "vekglib/random.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/system_info.h"
#include "product/random_generator.h"
#include "settings/registry_paths.h"
#include "vekglib/codepages.h"
#include "vekglib/registry.h"
#include "vekglib/sapphire.h"
#include "vekglib/tls.h"

namespace vek::product {
namespace {

// Keeps one Sapphire cipher state for the process and turns its key stream into random bytes and
// texts. The first use gathers an entropy block, encrypts and folds it, and keys the state with
// it; every use, the first included, then stirs in the clock. Seeding also registers an exit
// handler that mixes key stream into the stored value, which the next process takes into its own
// block. Callers reach the state through withGenerator(), which holds the lock for the whole piece
// of work, while save() takes the same lock itself.
constexpr char16_t kStoredRandomPath[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\VEK System\\StoredRandom";

// Where each part of the entropy block lies.
constexpr size_t kLastCounter = 0, kThreadTimes = 8, kLocalTime = 40, kSystemTime = 56, kStartInfo = 72,
                 kSystemInfo = 140, kTicks = 176, kProcessId = 180, kThreadId = 184, kSpare1 = 188, kFirstCounter = 192,
                 kComputerName = 200, kStoredValue = 300, kGuid = 332, kSpare2 = 348;
// The last part must end exactly at the block's end, 348 + 4 = 352; an offset that moves has to
// keep this true.
static_assert(kSpare2 + 4 == kEntropyBlockSize);

uint64_t performanceCounter() { return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()); }

template <class T>
void put(uint8_t* block, size_t at, const T& value) {
  // Copies the object's raw bytes without checking the room, so a value must fit in the gap before
  // the next offset.
  std::memcpy(block + at, &value, sizeof value);
}

void putCalendar(uint8_t* block, size_t at, const std::tm& t, int milliseconds) {
  // Eight 16-bit fields fill the 16 bytes between calendar offsets, in the order of a Windows
  // SYSTEMTIME. tm counts years from 1900 and months from 0, hence the additions.
  const uint16_t fields[8] = {uint16_t(t.tm_year + 1900), uint16_t(t.tm_mon + 1), uint16_t(t.tm_wday),
                              uint16_t(t.tm_mday),        uint16_t(t.tm_hour),    uint16_t(t.tm_min),
                              uint16_t(t.tm_sec),         uint16_t(milliseconds)};
  std::memcpy(block + at, fields, sizeof fields);
}

void putTimes(uint8_t* block) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{}, utc{};
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
  putCalendar(block, kLocalTime, local, ms);
  putCalendar(block, kSystemTime, utc, ms);
}

class Generator;
Generator& generator();

class Generator {
 public:
  /// The seeded state; the caller holds the lock.
  CSapphire& state() {
    if (!seeded_) seed();
    timerStir();
    return state_;
  }

  void timerStir() {
    uint8_t block[16] = {};
    put(block, 0, performanceCounter());
    put(block, 8, platform::tickCountMs());
    // Sapphire's state changes with the text it encrypts, so encrypting the counter and ticks is
    // what stirs it; the output is dropped.
    state_.EncryptBuffer(block, block, sizeof block);
  }

  std::mutex& lock() { return lock_; }

  /// Renews the stored value from the generator (at process exit, once seeded).
  void save() {
    std::lock_guard<std::mutex> hold(lock_);
    // A process that never drew random data leaves the stored value as it was.
    if (!seeded_) return;
    uint8_t value[kStoredValueSize] = {};
    readStoredValue(value);
    // The old value is kept in the mix. When none could be read, the buffer is still zero and the
    // result is pure key stream.
    for (uint8_t& b : value) b ^= state_.KeystreamByte();
    reg::writeString(kStoredRandomPath, cp::utf8ToUtf16(encodeStoredValue(value, sizeof value)));
  }

 private:
  void seed() {
    uint8_t block[kEntropyBlockSize] = {};
    fillEntropyBlock(block);
    CSapphire temporary;
    // The throwaway cipher is keyed with the 8 bytes of the first counter, so fillEntropyBlock()
    // must have run before this.
    temporary.Initialize(block + kFirstCounter, 8);
    // Taken as late as possible before the encryption, so that its distance from the first counter
    // includes the time spent gathering.
    put(block, kLastCounter, performanceCounter());
    temporary.EncryptBuffer(block, block, sizeof block);
    foldEntropyBlock(block);
    // After folding, the first 255 bytes depend on the whole block and serve as the key.
    state_.Initialize(block, 255);
    std::memset(block, 0, sizeof block);
    seeded_ = true;
    // Registered once, because state() seeds only while seeded_ is false.
    std::atexit([] { generator().save(); });
  }

  static void fillEntropyBlock(uint8_t* block) {
    put(block, kFirstCounter, performanceCounter());
    const platform::ProcessorInfo processor = platform::queryProcessor();
    // The processor data has 36 bytes, from 140 up to the tick count at 176.
    put(block, kSystemInfo, processor);
    // At most 98 of the 100 bytes before the stored value are used, so at least two zero bytes
    // follow the name.
    const std::string name = platform::computerName().substr(0, 98);
    std::memcpy(block + kComputerName, name.data(), name.size());
    // The process's identity, then bytes of the kernel's random source: the rest of the block
    // can be guessed by anyone who knows the machine and roughly when the process started.
    const unsigned pid = platform::currentProcessId();
    put(block, kStartInfo, platform::processStartTime(pid));
    // Fills bytes 80 to 139, up to the start of the processor data.
    platform::randomBytes(block + kStartInfo + 8, 60);
    platform::randomBytes(block + kSpare1, 4);
    platform::randomBytes(block + kSpare2, 4);
    putTimes(block);
    put(block, kProcessId, uint32_t(pid));
    put(block, kThreadId, uint32_t(std::hash<std::thread::id>()(std::this_thread::get_id())));
    const uint64_t threadTimes[4] = {uint64_t(std::clock()), performanceCounter(), 0, 0};
    std::memcpy(block + kThreadTimes, threadTimes, sizeof threadTimes);
    // There are 32 bytes of room before the GUID. With no stored value they stay zero and the
    // other parts carry the seed.
    readStoredValue(block + kStoredValue);
    createRandomGuid(block + kGuid);
    putTimes(block);
    put(block, kTicks, platform::tickCountMs());
  }

  CSapphire state_;
  bool seeded_ = false;
  std::mutex lock_;
};

Generator& generator() {
  // No destructor runs at exit, so the exit handler and threads that are still drawing never meet
  // a destroyed generator.
  static Generator* const one = new Generator;  // lives until the process ends
  return *one;
}

template <class F>
auto withGenerator(F&& work) {
  Generator& g = generator();
  // The lock also covers the seeding inside state(). The mutex is not recursive, so work must not
  // call anything that comes back through withGenerator() or save().
  std::lock_guard<std::mutex> hold(g.lock());
  return work(g.state(), g);
}

template <class Char>
std::basic_string<Char> humanWriteable(CSapphire& state, uint32_t count, bool wide) {
  std::basic_string<Char> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned value = state.KeystreamByte();
    // Wide texts use two key-stream bytes for each symbol and narrow texts one, so the two forms
    // use up the stream at different rates.
    if (wide) value |= unsigned(state.KeystreamByte()) << 8;
    // The remainder picks one of 57 symbols: 200 % 57 = 29 gives 'X'.
    out.push_back(Char(humanSymbol(value % 57)));
  }
  return out;
}

}  // namespace

void foldEntropyBlock(uint8_t* block) {
  // Bytes 255 to 351 are XORed onto bytes 0 to 96, so the tail still counts in a 255-byte key.
  for (size_t i = 255; i < kEntropyBlockSize; ++i) block[i % 255] ^= block[i];
}

char humanSymbol(unsigned number) {
  // The symbols leave out 0, 1, I, O and l, which are easily misread.
  static const char kSymbols[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  static_assert(sizeof kSymbols == 58);
  return number < 57 ? kSymbols[number] : '?';
}

std::string encodeStoredValue(const uint8_t* bytes, size_t count) {
  std::string out;
  // With true the source pumps all its input during construction, so out is complete when the
  // statement ends; each filter deletes the one attached to it.
  CryptoPP::StringSource(bytes, count, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), /*insertLineBreaks=*/false));
  return out;
}

size_t decodeStoredValue(const std::string& text, uint8_t* out) {
  std::string bytes;
  try {
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  } catch (const std::exception&) {
    return 0;
  }
  // Longer data is cut to the buffer's size. Shorter data leaves the rest of out untouched, which
  // is why the callers here pass zeroed memory.
  const size_t n = std::min(bytes.size(), kStoredValueSize);
  std::memcpy(out, bytes.data(), n);
  return n;
}

size_t readStoredValue(uint8_t* out) {
  std::u16string text;
  if (!reg::readString(kStoredRandomPath, text)) return 0;
  return decodeStoredValue(cp::utf16ToUtf8(text), out);
}

void createRandomGuid(uint8_t* out) {
  platform::randomBytes(out, 16);
  out[7] = uint8_t((out[7] & 0x0F) | 0x40);  // version 4 (Data3's high byte, stored little-endian)
  out[8] = uint8_t((out[8] & 0x3F) | 0x80);  // variant 1
}

void saveStoredValueNow() { generator().save(); }

void randomBytes(uint8_t* out, uint32_t count) {
  withGenerator([&](CSapphire& state, auto&) {
    for (uint32_t i = 0; i < count; ++i) out[i] = state.KeystreamByte();
    return -1;
  });
}

std::string humanWriteableText(uint32_t count) {
  return withGenerator([&](CSapphire& state, auto&) { return humanWriteable<char>(state, count, false); });
}

std::u16string humanWriteableTextW(uint32_t count) {
  return withGenerator([&](CSapphire& state, auto&) { return humanWriteable<char16_t>(state, count, true); });
}

void stir(uint8_t* buffer, uint32_t count) {
  withGenerator([&](CSapphire& state, auto& g) {
    // With nothing to mix in, the clock is stirred once more, beyond the stir that state() has
    // already done.
    if (count == 0 || !buffer)
      g.timerStir();
    else
      state.EncryptBuffer(buffer, buffer, count);
    return -1;
  });
}

}  // namespace vek::product
