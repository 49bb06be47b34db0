// The VEKline request module: the core request, the cell, address, task-variable, text and poll
// members and the error texts.
#include "toolcommon/vekcom.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/comclient.h"
#include "vekglib/loops.h"
#include "vekglib/ports.h"

namespace vek::toolcommon::VEKCOM {
namespace {

// Builds controller requests as byte strings, runs each through a client block and decodes the
// answer into typed values. The typed members choose a code and pass their operands to a builder
// that checks ranges, and the requests all end in SendRawRequest, which fills in the two address
// bytes, allocates, starts, polls and frees the block. The client is reached through a replaceable
// ClientCalls object; only the error texts bypass it. Failures come back as false plus an error
// word, and the typed reads also set their value to zero, false or empty text. The block size here
// must be the same for allocating and freeing.
constexpr int32_t kCrtbSize = 168;
// Size of the answer buffer handed to the client, and the size an answer keeps when the request
// fails or returns fewer than two bytes.
constexpr size_t kAnswerSize = 128;

// Forwards each call unchanged to the VEKcom functions and keeps no state, so one shared instance
// is enough.
class Library final : public ClientCalls {
 public:
  uint32_t AllocateCrtb(int32_t size) override { return VEKcomAllocateCrtb(size); }
  int32_t SetPort(uint32_t block, uint32_t port) override { return VEKcomSetPort(block, port); }
  int32_t SetData(uint32_t block, const uint8_t* request, int32_t length, int32_t attempts, uint32_t flags,
                  const char* description) override {
    return VEKcomSetData(block, request, length, attempts, flags, description);
  }
  uint32_t InitRequest(uint32_t block) override { return VEKcomInitRequest(block); }
  int32_t PollRequest(uint32_t block) override { return VEKcomPollRequest(block); }
  int32_t GetData(uint32_t block, uint8_t* answer, uint16_t* length, uint16_t* comErr, uint16_t* modErr) override {
    return VEKcomGetData(block, answer, length, comErr, modErr);
  }
  void DeallocCrtb(uint32_t block, int32_t size) override { VEKcomDeallocCrtb(block, size); }
  // Called between two polls of an unfinished request. Without dispatching, the thread sleeps 1 ms
  // each time so that the polling loop does not spin.
  void Wait(bool dispatch) override {
    if (dispatch)
      VEKlibWaitDoMsgQueue();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// Borrowed, not owned: an installed object must stay alive until it is replaced or removed. Null
// selects the library.
ClientCalls* installed = nullptr;

ClientCalls& calls() { return installed ? *installed : LibraryCalls(); }

// Takes a 32-bit value so that operands are tested before they are narrowed; 256 cast to a byte
// first would pass as 0.
bool isByte(int32_t v) { return v >= 0 && v <= 255; }

/// A request that is not started: 128 zero bytes and the word 0x1000000.
bool notStarted(Bytes& answer, int32_t& error) {
  // Replaces whatever the caller had in the answer. The result is false on each call, so a refusal
  // can be returned in one statement.
  answer.assign(kAnswerSize, 0);
  error = kNotStarted;
  return false;
}

// Appends the low byte first, negative values in two's complement: 0x1234 gives 34 12 and -2 gives
// FE FF.
void putWord(Bytes& b, int16_t v) {
  b.push_back(uint8_t(uint16_t(v) & 0xFF));
  b.push_back(uint8_t(uint16_t(v) >> 8));
}

// Copies the float's own bytes in the machine's order; on a little-endian machine 0.3125 gives 00
// 00 A0 3E.
void putReal(Bytes& b, float v) {
  uint8_t raw[4];
  std::memcpy(raw, &v, 4);
  b.insert(b.end(), raw, raw + 4);
}

// Reverses putWord: the bytes FE FF make 0xFFFE, and the cast turns that into -2. It needs two
// bytes, which a successful SendRawRequest provides, as it shortens an answer only to a length of
// 2 or more.
int16_t word(const Bytes& a) { return int16_t(uint16_t(a[0] | (a[1] << 8))); }

// Reverses putReal through memcpy, which reinterprets the bytes without an aliasing or alignment
// problem.
float real(const Bytes& a) {
  float v = 0;
  const uint8_t raw[4] = {a[0], a[1], a[2], a[3]};
  std::memcpy(&v, raw, 4);
  return v;
}

/// A request of the header bytes from byte 2 on; operands outside 0-255 are not sent.
bool sendOperands(uint32_t port, int16_t pla, int16_t ela, std::initializer_list<int32_t> header, const Bytes& values,
                  Bytes& answer, uint32_t flags, int32_t& error, const std::u16string& description,
                  int16_t attempts = 0) {
  // Two placeholders for pla and ela, which SendRawRequest writes; operands therefore start at
  // byte 2.
  Bytes request{0, 0};
  for (int32_t v : header) {
    // One operand out of range refuses the whole request before a block is allocated.
    if (!isByte(v)) return notStarted(answer, error);
    request.push_back(uint8_t(v));
  }
  request.insert(request.end(), values.begin(), values.end());
  int16_t length = 0;
  return SendRawRequest(port, pla, ela, request, answer, length, flags, error, description, attempts);
}

// Sends the address as two bytes, low byte first, after the code and the segment: 0x0102 becomes
// 02 01. The upper limit 32767 becomes FF 7F.
bool addressRequest(uint32_t port, int16_t pla, int16_t ela, uint8_t code, int16_t segment, int32_t address,
                    const Bytes& values, Bytes& answer, uint32_t flags, int32_t& error,
                    const std::u16string& description) {
  // Checked here on the whole number, because the bytes it is split into would hide an address
  // that is too large: 65536 would go out as 00 and 256, and 32768 would even pass as 00 80.
  if (address < 0 || address > 32767) return notStarted(answer, error);
  return sendOperands(port, pla, ela, {code, segment, address & 0xFF, address >> 8}, values, answer, flags, error,
                      description);
}

}  // namespace

// The instance is created on first use, so it is ready even when a request is made during static
// initialization elsewhere.
ClientCalls& LibraryCalls() {
  static Library library;
  return library;
}

// Null goes back to the library. A request picks its client once at the start, so a change takes
// effect with the next request.
void SetClientCalls(ClientCalls* c) { installed = c; }

// Packs both codes into one word: bits 0-7 hold the low byte of comErr, bits 8-15 modErr, bits
// 16-23 the high byte of comErr. Codes 258 and 5 give 0x10502. The cap at 255 keeps a large modErr
// out of the bits of comErr. Bit 24 stays clear, so the word cannot equal the not-started word
// 0x1000000.
int32_t ErrorWord(uint16_t comErr, uint16_t modErr) {
  const uint32_t mod = modErr > 255 ? 255u : modErr;
  return int32_t((uint32_t(comErr & 0xFF00u) << 8) | (mod << 8) | (comErr & 0xFFu));
}

// Runs one request from start to finish and blocks until the client reports it done. The caller's
// request is changed: its first two bytes are overwritten with pla and ela. The answerLen argument
// is written only when the request was started; on a refusal it keeps its old value.
bool SendRawRequest(uint32_t port, int16_t pla, int16_t ela, Bytes& request, Bytes& answer, int16_t& answerLen,
                    uint32_t flags, int32_t& error, const std::u16string& description, int16_t attempts) {
  if (request.size() < 2) request.resize(2, 0);
  // Refusing before the allocation means there is no block to free on this path. The longest
  // request is 127 bytes, address bytes included.
  if (!isByte(pla) || !isByte(ela) || request.size() >= 128) return notStarted(answer, error);
  request[0] = uint8_t(pla);
  request[1] = uint8_t(ela);
  // Taken once, so that the block is allocated, used and freed by the same client.
  ClientCalls& c = calls();
  const uint32_t block = c.AllocateCrtb(kCrtbSize);
  if (block == 0) return notStarted(answer, error);
  c.SetPort(block, port);
  // The flag only fills in a count the caller left at 0; an explicit count wins, so 3 attempts
  // stay 3. Without the flag, 0 goes to the client as it is.
  if ((flags & kFlagSingleAttempt) && attempts == 0) attempts = 1;
  flags &= ~kFlagSingleAttempt;
  const bool dispatch = (flags & kFlagDispatchWhileWaiting) != 0;
  // Held in a local because SetData receives a pointer into it, which must stay valid during the
  // call.
  const std::string text = toAnsi(description);
  bool result = false;
  if (!c.SetData(block, request.data(), int32_t(request.size()), attempts,
                 flags & ~(kFlagDispatchWhileWaiting | kFlagNoTextConversion), text.c_str())) {
    // The length and the block were checked before: what is left is the copy of the
    // description, which the client gives communication error 258.
    notStarted(answer, error);
    // Replaces the not-started word with 0x10002, while the answer keeps its 128 zero bytes. With
    // an empty description there was no text to copy, so 0x1000000 stays.
    if (!text.empty()) error = ErrorWord(258, 0);
  } else if (c.InitRequest(block) == 0) {
    notStarted(answer, error);
  } else {
    while (!c.PollRequest(block)) c.Wait(dispatch);
    // Zeroed before the client writes, so that bytes beyond a short answer read as 0 and not as
    // leftovers from the caller.
    answer.assign(kAnswerSize, 0);
    // The length goes in as the caller's value when that is 1 to 128 and as 0 otherwise, and comes
    // back as the number of bytes received.
    uint16_t length = uint16_t(answerLen <= 0 || answerLen > 128 ? 0 : answerLen);
    uint16_t comErr = 0, modErr = 0;
    result = c.GetData(block, answer.data(), &length, &comErr, &modErr) != 0;
    // Keeps the reported length within the buffer, so the resize below can only shorten the
    // answer.
    if (length > kAnswerSize) length = kAnswerSize;
    answerLen = int16_t(length);
    // An answer of 0 or 1 bytes keeps the full 128, so the first byte can be read even when
    // nothing arrived. Callers that need the true count must use answerLen.
    if (result && length >= 2) answer.resize(length);
    // Set on success too, so the word is 0 only when the client reported neither code.
    error = ErrorWord(comErr, modErr);
  }
  // Reached by a refused SetData, a refused start and a finished request alike. A return added
  // between the allocation and this line would leak the block.
  c.DeallocCrtb(block, kCrtbSize);
  return result;
}

// Turns a flat cell index into page and cell in place, 60 cells to a page, and returns true when
// the page has to be sent. Page 1, cell 75 becomes page 2, cell 15.
bool NormalizeCellAddr(int16_t& page, int16_t& cell, uint32_t flags) {
  // Short cells stay whole on page 0 as long as the index fits a byte: 200 is left alone, while
  // 300 falls through and becomes page 5, cell 0.
  if ((flags & kFlagShortCells) && page == 0 && cell < 256) return false;
  page = int16_t(page + cell / 60);
  cell = int16_t(cell % 60);
  return page != 0;
}

namespace {

/// The cell request's header bytes; false when an operand does not fit a byte.
bool cellHeader(int16_t segment, int16_t page, int16_t cell, uint8_t shortCode, uint8_t longCode, uint32_t flags,
                Bytes& header) {
  // Must come before the split, which could hide a negative operand: page 2, cell -60 would turn
  // into the valid page 1, cell 0.
  if (page < 0 || cell < 0) return false;
  const bool longForm = NormalizeCellAddr(page, cell, flags);
  // Must come after the split, since it can push the page out of range: page 255, cell 120 becomes
  // page 257.
  if (!isByte(segment) || !isByte(page) || !isByte(cell)) return false;
  // The short form leaves the page out, which loses nothing because it is used only when the page
  // is 0.
  if (longForm)
    header = {longCode, uint8_t(segment), uint8_t(page), uint8_t(cell)};
  else
    header = {shortCode, uint8_t(segment), uint8_t(cell)};
  return true;
}

}  // namespace

// Shared by the typed cell reads, which differ in their two codes and in how they decode the
// answer. The short code goes with segment and cell, the long code with segment, page and cell.
bool BuildCellRead(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, Bytes& answer,
                   uint8_t shortCode, uint8_t longCode, uint32_t flags, int32_t& error,
                   const std::u16string& description) {
  Bytes header;
  if (!cellHeader(segment, page, cell, shortCode, longCode, flags, header)) return notStarted(answer, error);
  Bytes request{0, 0};
  request.insert(request.end(), header.begin(), header.end());
  int16_t length = 0;
  return SendRawRequest(port, pla, ela, request, answer, length, flags, error, description, 0);
}

// Like BuildCellRead with the value bytes after the header. The answer is dropped, so a caller
// learns the outcome only from the result and the error word.
bool BuildCellWrite(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, Bytes values,
                    uint8_t shortCode, uint8_t longCode, uint32_t flags, int32_t& error,
                    const std::u16string& description) {
  Bytes header, answer;
  if (!cellHeader(segment, page, cell, shortCode, longCode, flags, header)) return notStarted(answer, error);
  Bytes request{0, 0};
  request.insert(request.end(), header.begin(), header.end());
  request.insert(request.end(), values.begin(), values.end());
  int16_t length = 0;
  return SendRawRequest(port, pla, ela, request, answer, length, flags, error, description, 0);
}

// ---- cells

bool ReadCellX(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, uint8_t& value,
               uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = BuildCellRead(port, pla, ela, segment, page, cell, a, 7, 52, flags, error, description);
  // With codes 7 and 52, cell 36 goes out as 07, segment, 24 hex, and cell 60 as 34 hex, segment,
  // 01, 00.
  value = ok ? a[0] : 0;
  return ok;
}

// The value is written on failure too, so 0 alone does not tell a failed read from a stored 0;
// check the result.
bool ReadCellI(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, int16_t& value,
               uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = BuildCellRead(port, pla, ela, segment, page, cell, a, 8, 181, flags, error, description);
  value = ok ? word(a) : int16_t(0);
  return ok;
}

// Any nonzero first byte counts as true, so an answer of 5 reads as true.
bool ReadCellL(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, bool& value,
               uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = BuildCellRead(port, pla, ela, segment, page, cell, a, 134, 179, flags, error, description);
  value = ok && a[0] != 0;
  return ok;
}

bool ReadCellR(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, float& value,
               uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = BuildCellRead(port, pla, ela, segment, page, cell, a, 137, 182, flags, error, description);
  value = ok ? real(a) : 0.0f;
  return ok;
}

bool WriteCellX(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, uint8_t value,
                uint32_t flags, int32_t& error, const std::u16string& description) {
  return BuildCellWrite(port, pla, ela, segment, page, cell, {value}, 2, 176, flags, error, description);
}

// Writing 0x1234 to segment 10, cell 3 sends 83 0A 03 34 12 in hex after the address bytes.
bool WriteCellI(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, int16_t value,
                uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes v;
  putWord(v, value);
  return BuildCellWrite(port, pla, ela, segment, page, cell, v, 131, 49, flags, error, description);
}

// Sends exactly 1 or 0 as the value byte.
bool WriteCellL(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, bool value,
                uint32_t flags, int32_t& error, const std::u16string& description) {
  return BuildCellWrite(port, pla, ela, segment, page, cell, {uint8_t(value ? 1 : 0)}, 1, 47, flags, error,
                        description);
}

bool WriteCellR(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, float value,
                uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes v;
  putReal(v, value);
  return BuildCellWrite(port, pla, ela, segment, page, cell, v, 4, 50, flags, error, description);
}

// ---- byte addresses

bool ReadByteAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, uint8_t& value,
                uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = addressRequest(port, pla, ela, 61, segment, address, {}, a, flags, error, description);
  value = ok ? a[0] : 0;
  return ok;
}

// Segment 7 and address 0x0102 go out as 62, 7, 2, 1; the answer 34 12 in hex then reads as
// 0x1234.
bool ReadWordAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, int16_t& value,
                uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = addressRequest(port, pla, ela, 62, segment, address, {}, a, flags, error, description);
  value = ok ? word(a) : int16_t(0);
  return ok;
}

bool ReadBitAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, bool& value, uint32_t flags,
               int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = addressRequest(port, pla, ela, 188, segment, address, {}, a, flags, error, description);
  value = ok && a[0] != 0;
  return ok;
}

// Despite its name this decodes a four-byte float, not an integer.
bool ReadLongAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, float& value, uint32_t flags,
                int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = addressRequest(port, pla, ela, 191, segment, address, {}, a, flags, error, description);
  value = ok ? real(a) : 0.0f;
  return ok;
}

bool WriteByteAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, uint8_t value,
                 uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a;
  return addressRequest(port, pla, ela, 185, segment, address, {value}, a, flags, error, description);
}

// Only the address is limited to 0-32767; the value may be any 16-bit number, negative ones
// included.
bool WriteWordAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, int16_t value,
                 uint32_t flags, int32_t& error, const std::u16string& description) {
  Bytes a, v;
  putWord(v, value);
  return addressRequest(port, pla, ela, 186, segment, address, v, a, flags, error, description);
}

bool WriteBitAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, bool value, uint32_t flags,
                int32_t& error, const std::u16string& description) {
  Bytes a;
  return addressRequest(port, pla, ela, 56, segment, address, {uint8_t(value ? 1 : 0)}, a, flags, error, description);
}

// Sends the four bytes of a float, matching what ReadLongAt decodes.
bool WriteLongAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, float value, uint32_t flags,
                 int32_t& error, const std::u16string& description) {
  Bytes a, v;
  putReal(v, value);
  return addressRequest(port, pla, ela, 59, segment, address, v, a, flags, error, description);
}

// ---- task variables

bool ReadTaskVarX(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, uint8_t& value, uint32_t flags,
                  int32_t& error, const std::u16string& description) {
  Bytes a;
  // Both ln and index must fit a byte. Unlike a cell index, a larger index is not split into pages
  // but refused.
  const bool ok = sendOperands(port, pla, ela, {44, ln, index}, {}, a, flags, error, description);
  value = ok ? a[0] : 0;
  return ok;
}

bool ReadTaskVarI(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, int16_t& value, uint32_t flags,
                  int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = sendOperands(port, pla, ela, {173, ln, index}, {}, a, flags, error, description);
  value = ok ? word(a) : int16_t(0);
  return ok;
}

bool ReadTaskVarL(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, bool& value, uint32_t flags,
                  int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = sendOperands(port, pla, ela, {171, ln, index}, {}, a, flags, error, description);
  value = ok && a[0] != 0;
  return ok;
}

bool ReadTaskVarR(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, float& value, uint32_t flags,
                  int32_t& error, const std::u16string& description) {
  Bytes a;
  const bool ok = sendOperands(port, pla, ela, {174, ln, index}, {}, a, flags, error, description);
  value = ok ? real(a) : 0.0f;
  return ok;
}

// An index of 256 is refused in sendOperands, before anything reaches the client.
bool WriteTaskVarX(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, uint8_t value, uint32_t flags,
                   int32_t& error, const std::u16string& description) {
  Bytes a;
  return sendOperands(port, pla, ela, {168, ln, index}, {value}, a, flags, error, description);
}

bool WriteTaskVarI(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, int16_t value, uint32_t flags,
                   int32_t& error, const std::u16string& description) {
  Bytes a, v;
  putWord(v, value);
  return sendOperands(port, pla, ela, {41, ln, index}, v, a, flags, error, description);
}

bool WriteTaskVarL(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, bool value, uint32_t flags,
                   int32_t& error, const std::u16string& description) {
  Bytes a;
  return sendOperands(port, pla, ela, {167, ln, index}, {uint8_t(value ? 1 : 0)}, a, flags, error, description);
}

// For ln 3, index 4 and 0.3125 the bytes after the address are 42, 3, 4 and then 00 00 A0 3E in
// hex.
bool WriteTaskVarR(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, float value, uint32_t flags,
                   int32_t& error, const std::u16string& description) {
  Bytes a, v;
  putReal(v, value);
  return sendOperands(port, pla, ela, {42, ln, index}, v, a, flags, error, description);
}

// ---- texts and the poll

bool ReadText(uint32_t port, int16_t pla, int16_t ela, int16_t textNo, std::u16string& text, uint32_t flags,
              int32_t& error, const std::u16string& description) {
  // Cleared first so that each failing path leaves an empty text and not the caller's old one.
  text.clear();
  if (!isByte(textNo)) {
    // The refusal needs an answer to fill; this one is discarded.
    Bytes a;
    return notStarted(a, error);
  }
  Bytes request{0, 0, 138, uint8_t(textNo)}, answer;
  int16_t length = 0;
  // The conversion flag matters only to the decoding below, so it is taken out before the request
  // is sent.
  if (!SendRawRequest(port, pla, ela, request, answer, length, flags & ~kFlagNoTextConversion, error, description, 0))
    return false;
  // Cuts by the reported length, because a one-byte answer still sits in a 128-byte vector and
  // would otherwise bring 127 zero characters along. A length of 0 gives an empty text.
  const std::string bytes(answer.begin(), answer.begin() + std::min<size_t>(size_t(length), answer.size()));
  text = cp::toWide(bytes, (flags & kFlagNoTextConversion) ? cp::ansiCodePage() : cp::oemCodePage());
  return true;
}

bool WriteText(uint32_t port, int16_t pla, int16_t ela, int16_t textNo, const std::u16string& text, uint32_t flags,
               int32_t& error, const std::u16string& description) {
  Bytes answer;
  const std::string bytes =
      cp::toNarrow(text, (flags & kFlagNoTextConversion) ? cp::ansiCodePage() : cp::oemCodePage());
  // The limit applies to the converted bytes, not to the characters of the wide text, so the
  // conversion has to come first.
  if (bytes.size() > kMaxTextLength || !isByte(textNo)) return notStarted(answer, error);
  Bytes request{0, 0, 133, uint8_t(textNo)};
  request.insert(request.end(), bytes.begin(), bytes.end());
  int16_t length = 0;
  return SendRawRequest(port, pla, ela, request, answer, length, flags & ~kFlagNoTextConversion, error, description, 0);
}

// Sends the single code 152 and drops the answer; the result tells whether the request succeeded.
// The explicit two attempts mean that kFlagSingleAttempt does not reduce the count here.
bool PollModule(uint32_t port, int16_t pla, int16_t ela, uint32_t flags, int32_t& error,
                const std::u16string& description) {
  Bytes request{0, 0, 152}, answer;
  int16_t length = 0;
  return SendRawRequest(port, pla, ela, request, answer, length, flags, error, description, 2);
}

// ---- error texts

std::u16string GetErrText(uint16_t comErr, uint16_t modErr) {
  // Calls the library directly, so a client installed with SetClientCalls has no influence on the
  // texts.
  return Morvane::CStringToStr(VEKcomGetErrText(comErr, modErr));
}

std::u16string GetComErrText(uint16_t comErr) { return Morvane::CStringToStr(VEKcomGetComErrText(comErr)); }

// Reduces the library's return value to yes or no; the status it is given room for is not passed
// on to the caller.
bool GetComErrProperty(uint16_t comErr) {
  int32_t status = 0;
  return VEKcomGetComErrProperty(comErr, 1, &status) != 0;
}

}  // namespace vek::toolcommon::VEKCOM
