// Typed value messages and the clock-setting fields of a request block.
#include "comclient/value_message_format.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>

#include "comclient/client_startup.h"
#include "comclient/port_requests.h"
#include "comclient/request_api.h"
#include "comclient/request_queue.h"
#include "loops/mainloop/main_loop.h"
#include "runtime/tls_manager.h"
#include "vekglib/comclient.h"
#include "vekglib/loops.h"
#include "vekglib/ports.h"
#include "vekglib/tls.h"

namespace vek::com {
namespace {

// Turns a variable address and a typed value into request bytes, runs the request to its end and
// decodes the answer. buildHeader lays out the address with the write code of the type; the read
// builder converts that code and the write builder appends the value, and both add parity last
// because the code arithmetic works on the bare code. getValueOnPort and setValueOnPort keep the
// message in a local buffer that exchange overwrites with the answer, while readMessageOf and
// writeMessageOf share one buffer per thread. fillClockRequest stands apart and writes straight
// into a request block.
enum Type : int32_t { kLogic = 1, kByte = 2, kInt16 = 3, kReal = 4, kText = 5 };

constexpr uint8_t kMultiItemRead = 200;
constexpr uint8_t kItemKeyType = 74;
// The answer limit of a typed request and the module error a missing text answers.
constexpr uint16_t kAnswerLimit = 121;
constexpr uint16_t kModuleErrorNoText = 21;
constexpr uint16_t kComErrModule = 32;
constexpr uint16_t kComErrFrame = 4;

bool validRecord(const VEKVarAddress& a) { return a.kind >= 1 && a.kind <= 4 && a.type >= kLogic && a.type <= kText; }

// The offset of the type within its kind's codes: text shares the logic codes.
uint8_t typeStep(int32_t type) { return type == kText ? 0 : uint8_t(type - 1); }

// The header of `a` with the write code of its type; the caller turns it into the read code.
ValueMessage buildHeader(const VEKVarAddress& a, bool envelope, std::span<uint8_t> out) {
  // Length 0 means refused: the early returns below leave before a length is set, and callers test
  // nothing else. The output may already hold a few header bytes by then.
  ValueMessage m;
  if (!validRecord(a)) return m;
  const uint8_t seg = uint8_t(a.segment);
  const uint8_t step = typeStep(a.type);
  out[0] = uint8_t(a.pla);
  out[1] = uint8_t(a.ela);
  switch (a.kind) {
    case 1:
      // One byte holds the index: any other would address another variable.
      if (a.index < 0 || a.index > 255) return m;
      out[2] = uint8_t(39 + step);
      out[3] = seg;
      out[4] = uint8_t(a.index);
      m.length = 5;
      break;
    case 2: {
      // A page has 60 cells: index 130 is page 2, cell 10, and the highest index that fits is 255
      // * 60 + 59 = 15359. Division truncates toward zero, so index -5 would give page 0; that is
      // why the sign is tested separately.
      const int32_t page = a.index / 60;
      const int32_t cell = a.index % 60;
      // A page that does not fit its byte (or a negative index) would wrap onto another variable.
      if (a.index < 0 || page > 255) return m;
      size_t at = 0;
      if (envelope) {
        out[2] = kMultiItemRead;
        // The length bytes count what follows them: 5 covers the key type and the four id bytes,
        // and the 4 at index 9 covers the inner code, segment, page and cell.
        out[3] = 5;
        out[4] = kItemKeyType;
        const uint32_t id = takeCounterValue();
        for (int i = 0; i < 4; ++i) out[5 + i] = uint8_t(id >> (8 * i));
        out[9] = 4;
        // Moves the inner message 8 bytes on, so its code stands at index 10 and the whole message
        // is 14 bytes long.
        at = 8;
        m.envelope = true;
        m.commandAt = 10;
      }
      // The envelope takes the paged form even for page 0. Without it, indexes 0 to 59 use the
      // shorter form with other codes and no page byte.
      if (envelope || page != 0) {
        out[at + 2] = uint8_t(47 + step);
        out[at + 3] = seg;
        out[at + 4] = uint8_t(page);
        out[at + 5] = uint8_t(cell);
        m.length = at + 6;
      } else {
        out[2] = uint8_t(1 + step);
        out[3] = seg;
        out[4] = uint8_t(a.index);
        m.length = 5;
      }
      break;
    }
    case 3:
      out[2] = uint8_t(56 + step);
      out[3] = seg;
      // The index goes low byte first: 300 becomes 44 and 1.
      out[4] = uint8_t(uint16_t(a.index));
      out[5] = uint8_t(uint16_t(a.index) >> 8);
      m.length = 6;
      break;
    default:  // 4
      // No index is sent for this kind. Of the codes 5 to 8, the builders let through only 5 for
      // writes, and 5 and 6 for reads, which both convert to 10.
      out[2] = uint8_t(5 + step);
      out[3] = seg;
      m.length = 4;
      break;
  }
  return m;
}

// The spare byte takes the zero that writeMessageOf puts behind its message. A pointer handed out
// is good until the same thread builds its next message or ends.
thread_local std::array<uint8_t, kValueMessageCapacity + 1> t_messageBuffer;

// The typed request as a synchronous exchange; the answer replaces the message in `buffer`.
struct Exchanged {
  uint16_t communication = 0;
  uint16_t module = 0;
  uint16_t answerLength = 0;
  bool ok() const { return communication == 0 && module == 0; }
};

// Runs one request to its end on the calling thread and leaves the plain answer at the start of
// `buffer`. The buffer must have room for the answer limit of 121 bytes, however short the message
// is.
Exchanged exchange(int32_t port, uint8_t* buffer, size_t length, const ValueMessage& m, uint32_t flags,
                   int32_t* combined, const char* addressText) {
  if (combined) *combined = 0;
  Exchanged r;
  const uint32_t crtb = vek::com::allocateCrtb(168);
  if (!crtb) {
    r.communication = kComErrOutOfResources;
  } else {
    if (port) vek::com::setPort(crtb, port);
    // The request is started only when its data was accepted. The wait has no limit of its own and
    // ends when pollRequest answers nonzero.
    if (vek::com::setData(crtb, buffer, int32_t(length), 0, flags, addressText) && vek::com::initRequestHere(crtb)) {
      while (!vek::com::pollRequest(crtb)) vek::loops::idleMsgQueue();
      // Passed in as the limit and read back as the answer's length.
      r.answerLength = kAnswerLimit;
      vek::com::getData(crtb, buffer, &r.answerLength, &r.communication, &r.module);
    } else {
      // A failed start may leave no code in the block; the fallback keeps that failure from
      // reading as 0, which means success. The code must be read before the block is given back.
      r.communication = crtbAt(crtb)->ComErr ? crtbAt(crtb)->ComErr : kComErrOutOfResources;
    }
    vek::com::deallocCrtb(crtb);  // gives back the bound port's reference too
  }
  // The length is used below and by getValueOnPort to index the buffer, so it must not exceed the
  // limit.
  if (r.answerLength > kAnswerLimit) r.answerLength = kAnswerLimit;
  if (r.ok() && m.envelope && r.answerLength < 8) {
    // Too short to hold the key item and the inner answer: a malformed answer.
    r.communication = kComErrFrame;
  } else if (r.ok() && m.envelope) {
    // Answer item 2 of the envelope: [inner length + 1][inner answer code][inner answer].
    const uint16_t inner = r.answerLength > 6 && buffer[6] > 0 ? uint16_t(buffer[6] - 1) : 0;
    // For an answer of 14 bytes with buffer[6] = 5, the inner length is 4 and 6 bytes are
    // available, so the 4 bytes from index 8 are the answer. Taking the smaller number keeps a
    // wrong inner length from reaching past the answer.
    const uint8_t code = r.answerLength > 7 ? buffer[7] : 0;
    const uint16_t available = r.answerLength > 8 ? uint16_t(r.answerLength - 8) : 0;
    r.answerLength = inner < available ? inner : available;
    // Source and target overlap, hence memmove. Afterwards callers decode from index 0 with or
    // without the envelope.
    std::memmove(buffer, buffer + 8, r.answerLength);
    if (code != 0) {
      r.communication = kComErrModule;
      r.module = code;
    }
  }
  // Bits 0 to 7 hold the low byte of the communication code, the module error starts at bit 8, and
  // the high byte of the communication code goes to bits 16 to 23. Communication 32 with module 21
  // gives 21 * 256 + 32 = 5408.
  if (combined) {
    *combined = int32_t(((uint32_t(r.communication & 0xFF00) | r.module) << 8) | (r.communication & 0xFF));
  }
  return r;
}

}  // namespace

// The resulting byte has an odd number of one bits: 39 has four and becomes 167, while 47 has five
// and stays 47. Bit 7 is dropped first, so a second call changes nothing.
uint8_t withParity(uint8_t code) {
  const uint8_t low = code & 0x7F;
  return std::popcount(low) % 2 == 0 ? uint8_t(low | 0x80) : low;
}

// For kind 2, type 3 and index 130 the write code is 49, the read code 53 and the byte with parity
// 181, followed by segment, page 2 and cell 10.
ValueMessage buildReadMessage(const VEKVarAddress& address, uint32_t flags, std::span<uint8_t> out) {
  const bool envelope = (flags & VEK_REQ_ENVELOPE) && address.kind == 2;
  ValueMessage m = buildHeader(address, envelope, out);
  if (!m.length) return m;
  // Kind 4 reads of integers and reals carry other commands' codes (a task header, a page load).
  if (address.kind == 4 && (address.type == kInt16 || address.type == kReal)) return {};
  out[m.commandAt] = withParity(readCodeOf(out[m.commandAt]));
  return m;
}

// `value` must point to 2 bytes for logic and integer, 1 for byte, 4 for real, or to a
// zero-terminated text.
ValueMessage buildWriteMessage(const VEKVarAddress& address, const void* value, std::span<uint8_t> out) {
  ValueMessage m = buildHeader(address, false, out);
  if (!m.length || !value) return {};
  // Kind 4 writes of bytes, integers and reals carry other commands' codes.
  if (address.kind == 4 && (address.type == kByte || address.type == kInt16 || address.type == kReal)) return {};
  uint8_t* v = out.data() + m.length;
  switch (address.type) {
    case kLogic: {
      int16_t x;
      // A logic value is a 16-bit number in memory but one byte in the message, so -1 is sent as
      // 1.
      std::memcpy(&x, value, 2);
      v[0] = x != 0 ? 1 : 0;
      m.length += 1;
      break;
    }
    case kByte:
      std::memcpy(v, value, 1);
      m.length += 1;
      break;
    case kInt16:
      std::memcpy(v, value, 2);  // little-endian on every machine the system runs on
      m.length += 2;
      break;
    case kReal:
      std::memcpy(v, value, 4);
      m.length += 4;
      break;
    default: {  // text
      const char* text = static_cast<const char*>(value);
      // Looking at 121 characters is enough to tell a text of 120 from a longer one, which is
      // refused rather than cut. The terminating zero is not sent.
      const size_t n = strnlen(text, kLongestValueText + 1);
      if (n > kLongestValueText) return {};
      std::memcpy(v, text, n);
      m.length += n;
      break;
    }
  }
  out[2] = withParity(out[2]);
  return m;
}

void fillClockRequest(std::span<uint8_t, 172> block, const ClockRequest& request, const ClockReading& now) {
  using namespace std::chrono;
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(block.data() + at, &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(block.data() + at, &v, 4); };

  const sys_days date{year{now.year} / month{unsigned(now.month)} / day{unsigned(now.day)}};
  // Adding the offset to a time point carries it through day, month and year: 23:59:30 on 31
  // December with offset 60 becomes 00:00:30 on 1 January.
  const sys_seconds shifted =
      date + hours{now.hour} + minutes{now.minute} + seconds{now.second} + seconds{request.offsetSeconds};
  const sys_days shiftedDay = floor<days>(shifted);
  const year_month_day ymd{shiftedDay};
  const hh_mm_ss<seconds> clock{shifted - shiftedDay};
  const unsigned isoWeekday = weekday{shiftedDay}.iso_encoding();
  // An ISO week belongs to the year of its Thursday. If 1 January is a Friday, its Thursday is 31
  // December, and the day falls in week 53 of the year before.
  const sys_days thursday = shiftedDay - days{isoWeekday - 1} + days{3};
  const year isoYear = year_month_day{thursday}.year();
  const unsigned week = unsigned((thursday - sys_days{isoYear / January / 1}).count() / 7 + 1);

  put16(0, 6);  // Kind: clock setting
  put16(2, 1);  // State: issued
  put32(4, request.window);
  put32(8, request.wParam);
  put32(12, request.lParam);
  block[24] = 1;  // RetryCount
  block[25] = 2;  // Opcode
  block[26] = 1;  // Tries
  put32(28, request.flags);
  put16(32, 6);    // ReqLen
  put16(34, 120);  // AnswLen
  put16(36, 0);
  put16(38, 0);
  // These six bytes are the request whose length was set as ReqLen above; both must change
  // together.
  const uint8_t message[6] = {request.pla, request.ela, 2, request.segment, 8, uint8_t(week)};
  std::memcpy(block.data() + 40, message, sizeof(message));

  block[104] = request.pla;
  block[105] = request.ela;
  block[106] = request.segment;
  block[107] = 0;  // step counter
  put32(108, uint32_t(request.offsetSeconds));
  // Milliseconds are rescaled to 1193182 units per second, so 500 becomes 596591. They come from
  // the unshifted reading, since an offset in whole seconds does not change them. The product is
  // 64 bits wide because readings above 3599 would overflow 32.
  put32(112, uint32_t(uint64_t(uint32_t(now.milliseconds)) * 1193182u / 1000u));
  put32(116, 0);
  // The date and time bytes come from the shifted time, not from the caller's reading, and the
  // year keeps two digits.
  block[120] = uint8_t(int(ymd.year()) % 100);
  block[121] = uint8_t(unsigned(ymd.month()));
  block[122] = uint8_t(unsigned(ymd.day()));
  block[123] = uint8_t(clock.hours().count());
  block[124] = uint8_t(clock.minutes().count());
  block[125] = uint8_t(clock.seconds().count());
  block[126] = uint8_t(isoWeekday);
  block[127] = uint8_t(week);
}

int16_t readMessageOf(const VEKVarAddress* address, uint8_t** message) {
  if (!address) return 0;
  uint8_t* buffer = t_messageBuffer.data();
  const ValueMessage m = buildReadMessage(*address, 0, std::span<uint8_t>(buffer, kValueMessageCapacity));
  if (!m.length) return 0;
  if (message) *message = buffer;
  return int16_t(m.length);
}

int16_t writeMessageOf(const VEKVarAddress* address, const void* value, uint8_t** message) {
  if (!address) return 0;
  uint8_t* buffer = t_messageBuffer.data();
  const ValueMessage m = buildWriteMessage(*address, value, std::span<uint8_t>(buffer, kValueMessageCapacity));
  if (!m.length) return 0;
  // The zero ends a text for readers of the buffer and is not counted in the returned length.
  buffer[m.length] = 0;
  if (message) *message = buffer;
  return int16_t(m.length);
}

// For the fixed-size types the value is meaningful only when the result is VEK_TRUE. For text,
// `value` receives a pointer and not the characters, so it needs room for one.
int32_t getValueOnPort(int32_t port, const VEKVarAddress* address, void* value, uint32_t flags, int32_t* combinedError,
                       const char* addressText) {
  if (combinedError) *combinedError = 0;
  if (!address || !value) return VEK_FALSE;
  uint8_t buffer[kValueMessageCapacity + 1] = {};
  // The flags also go to setData, so the envelope bit must agree with the message that was built.
  if (address->kind != 2) flags &= ~VEK_REQ_ENVELOPE;
  const ValueMessage m = buildReadMessage(*address, flags, std::span<uint8_t>(buffer, kValueMessageCapacity));
  if (!m.length) return VEK_FALSE;
  if (!m.envelope) flags &= ~VEK_REQ_ENVELOPE;
  const Exchanged r = exchange(port, buffer, m.length, m, flags, combinedError, addressText);
  switch (address->type) {
    case 1: {
      const int16_t v = buffer[0] != 0 ? 1 : 0;
      std::memcpy(value, &v, 2);
      break;
    }
    case 2: {
      // The single answer byte is widened without sign, so 200 stays 200 and the caller needs 2
      // bytes of room.
      const int16_t v = buffer[0];
      std::memcpy(value, &v, 2);
      break;
    }
    case 3: std::memcpy(value, buffer, 2); break;
    case 4: std::memcpy(value, buffer, 4); break;
    default: {
      // A controller that holds no text answers module error 21: an empty text.
      if (r.module == kModuleErrorNoText && r.communication == kComErrModule) {
        const char* empty = vek::rt::setResultA(1, "");
        std::memcpy(value, &empty, sizeof(empty));
        return VEK_TRUE;
      }
      if (!r.ok()) break;
      // The length is at most 121 and the buffer has 128 bytes, so the zero fits.
      buffer[r.answerLength] = 0;
      const char* text = vek::rt::setResultA(1, reinterpret_cast<const char*>(buffer));
      std::memcpy(value, &text, sizeof(text));
      break;
    }
  }
  return r.ok() ? VEK_TRUE : VEK_FALSE;
}

int32_t setValueOnPort(int32_t port, const VEKVarAddress* address, const void* value, uint32_t flags,
                       int32_t* combinedError, const char* addressText) {
  if (combinedError) *combinedError = 0;
  if (!address || !value) return VEK_FALSE;
  // Writes are built without an envelope, so the flag must not reach setData.
  flags &= ~VEK_REQ_ENVELOPE;
  uint8_t buffer[kValueMessageCapacity + 1] = {};
  const ValueMessage m = buildWriteMessage(*address, value, std::span<uint8_t>(buffer, kValueMessageCapacity));
  if (!m.length) return VEK_FALSE;
  return exchange(port, buffer, m.length, m, flags, combinedError, addressText).ok() ? VEK_TRUE : VEK_FALSE;
}

}  // namespace vek::com
