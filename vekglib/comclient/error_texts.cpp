// Texts of communication and module errors from the message file "vekline", the properties of
// communication errors, and the error report of a failed request.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comclient/client_startup.h"
#include "comclient/request_queue.h"
#include "files/catalogue_texts.h"
#include "msgsystem/msg_put.h"
#include "msgsystem/msg_system.h"
#include "platform/atomic_word.h"
#include "runtime/client_messages.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"

namespace vek::com {
namespace {

namespace atomic = platform::atomic;

// Turns error codes into texts from the message file and reports failed requests with them. For a
// report, errorTextOf picks the text and decides from the request's flags whether to stay silent,
// operationTextOf describes the operation, and both are put into message 441. Property queries use
// sets in the shared client objects, which are built on first use, so those objects must exist
// before a query or a report.
constexpr const char* kOutOfResources = "Out of Windows resources.";
constexpr uint32_t kQuiet = 0x80000000u;
constexpr int32_t kTextMissing = 1;

std::string hex3(uint32_t v) {
  char buf[12];
  // Pads to at least three digits: 32 becomes "020".
  std::snprintf(buf, sizeof buf, "%.3X", v);
  return buf;
}

// The text of `number`; `found` says whether the file has one.
std::string messageText(uint32_t number, uint32_t flags, bool* found = nullptr) {
  int32_t kind = 0;
  std::string text = rt::clientMessageA(kMessageFile, number, flags, &kind);
  if (found) *found = kind != kTextMissing;
  return text;
}

int bitNumberOf(uint16_t c) {
  // Clearing the lowest set bit leaves 0 only for a single-bit value. Thus 32 gives 5, while 0 and
  // 33 give -1.
  if (c == 0 || (c & (c - 1)) != 0) return -1;
  int n = 0;
  while (!(c & 1)) {
    c >>= 1;
    ++n;
  }
  return n;
}

std::string decimal(int v) { return std::to_string(v); }

// ---- properties ----

int32_t g_buildGuard = -1;

void buildPropertySets(CCharSet256 sets[4]) {
  sets[0] = CCharSet256();
  sets[0].Add(0);
  CCharSet256 notRetryable;
  for (uint8_t c : {0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 32}) notRetryable.Add(c);
  // Property 1 is defined by its exceptions: every code below 256 that is not listed has it.
  sets[1] = notRetryable.Complement();
  sets[2] = CCharSet256();
  for (uint8_t c : {4, 14, 16, 32, 64}) sets[2].Add(c);
  sets[2].Add(0);
  sets[3] = CCharSet256();
  for (uint8_t c : {32, 3, 5, 10, 11}) sets[3].Add(c);
}

// The first caller builds the sets; callers meeting the build wait in 100 ms steps.
void ensurePropertySets() {
  for (;;) {
    // The guard starts at -1, so exactly one caller reaches 0 and builds. Others get 1 or more
    // during the build, take their step back and wait.
    const int32_t now = atomic::fetchAdd(&g_buildGuard, 1) + 1;
    if (now == 0) {
      buildPropertySets(clientObjects().errorPropertySets);
      // Far below zero, so that later callers still see a negative value while several of them
      // hold their step at once.
      atomic::store(&g_buildGuard, -1000);
      return;
    }
    if (now < 0) {
      atomic::fetchAdd(&g_buildGuard, -1);
      return;
    }
    atomic::fetchAdd(&g_buildGuard, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// ---- the error report ----

std::string errorTextOf(const VEKcrtb& b, bool& suppressed) {
  suppressed = false;
  const uint32_t f = b.Flags;
  // Each kind of error has its own flag bits for silence. The caller must go by `suppressed` and
  // not by an empty text, since the out-of-resources case returns its text either way.
  switch (b.ComErr) {
    case 1: suppressed = (f & 0x30000u) != 0; return suppressed ? std::string() : communicationErrorText(1);
    case 32: suppressed = (f & 0x40000u) != 0; return suppressed ? std::string() : moduleErrorText(b.ModErr);
    case kComErrOutOfResources: suppressed = (f & 0x80000u) != 0; return kOutOfResources;
    default:
      suppressed = (f & (b.ComErr < 256 ? 0x20000u : 0x80000u)) != 0;
      return suppressed ? std::string() : communicationErrorText(b.ComErr);
  }
}

std::string operationTextOf(const VEKcrtb& b) {
  // The low seven bits, capped at 70, select messages 300 to 370: opcode 0x85 gives 305 and 0x7F
  // gives 370.
  const uint32_t number = 300 + std::min<uint32_t>(b.Opcode & 0x7F, 70);
  std::string text = messageText(number, kQuiet);
  char opc[8];
  std::snprintf(opc, sizeof opc, "%.2X", b.Opcode);
  std::vector<std::pair<std::string, std::string>> values{{"@OPC", opc}};
  const char* address = b.AddressString ? sharedAddress<const char>(b.AddressString) : nullptr;
  // Without an address "@Ob" stays in the text and is filled with a general object text below.
  if (address && *address) values.emplace_back("@Ob", address);
  text = files::bakeString(text, values);
  if (text.find('@') == std::string::npos) return text;
  uint16_t objectNumber = 450;
  // The table covers each number formed above; 450 is the value to use if a number were not in it.
  clientObjects().errorCodeGroups.Lookup(uint16_t(number), objectNumber);
  // Low byte first and signed: bytes 0xFE and 0xFF give -2.
  const int16_t word = int16_t(uint16_t(b.Data[4] | (b.Data[5] << 8)));
  // One placeholder after the other: a text put in may hold the placeholders that follow.
  const std::pair<const char*, std::string> steps[] = {{"@Ob", messageText(objectNumber, kQuiet)},
                                                       {"@MA", messageText(440, kQuiet)},
                                                       {"@PLA", decimal(b.Data[0])},
                                                       {"@ELA", decimal(b.Data[1])},
                                                       {"@M4", decimal(b.Data[3])},
                                                       {"@Pg", decimal(b.Data[4])},
                                                       {"@M5", decimal(b.Data[4])},
                                                       {"@M6", decimal(b.Data[5])},
                                                       {"@MW", decimal(word)}};
  for (const auto& [placeholder, value] : steps) text = files::bakeString(text, {{placeholder, value}});
  return text;
}

}  // namespace

std::string communicationErrorText(uint16_t c) {
  if (c == kComErrOutOfResources) return kOutOfResources;
  const int bit = bitNumberOf(c);
  // Single-bit codes have their own messages from 480 on: 32 uses 485, while 5 uses 1005.
  const uint32_t number = bit >= 0 ? 480 + uint32_t(bit) : 1000 + c;
  bool found = false;
  std::string text = messageText(number, kQuiet, &found);
  if (!found) text = std::string("Unknown ") + ((c & 0xFF00) ? "Windows" : "communication") + " error @Err.";
  return files::bakeString(text, {{"@Err", hex3(c)}});
}

std::string moduleErrorText(uint16_t m) {
  bool found = false;
  // Module errors of 256 and above are shown as error 0, in the message and in "@ME" alike.
  std::string text = messageText(m < 256 ? m : 0, kQuiet, &found);
  if (!found) text = messageText(0, kQuiet);
  return files::bakeString(text, {{"@ME", hex3(m < 256 ? m : 0)}});
}

void reportRequestError(const VEKcrtb& b) {
  if (b.ResultFlag || (b.Flags & kFlagNoMessage) || b.ComErr == 0) return;
  bool suppressed = false;
  const bool ownThread = b.MsgThread != 0;
  // Must be paired with the removal at the end, so no return may be added in between.
  if (ownThread) vek::msgsystem::setCurrentThread(0, b.MsgThread);
  const std::string error = errorTextOf(b, suppressed);
  if (!suppressed) {
    const std::string text =
        files::bakeString(messageText(441, kQuiet), {{"@Comm", operationTextOf(b)}, {"@Err", error}});
    vek::msgsystem::putText(text.c_str(), 0);
  }
  if (ownThread) vek::msgsystem::removeCurrentThread();
}

std::string errorPairText(uint32_t c, uint32_t m) {
  // Asked for without the quiet flag and used as it stands, with no placeholder filled in.
  if (c == 0 && m == 0) return rt::clientMessageA(kMessageFile, 1000, 0, nullptr);
  // Code 0x20 alone, like 0, leaves the explanation to the module error. Any other bit in the low
  // 16, as in 0x21, selects the communication text.
  if ((c & ~0x20u & 0xFFFFu) != 0) return communicationErrorText(uint16_t(c));
  return moduleErrorText(uint16_t(m));
}

int32_t comErrProperty(uint32_t code, int32_t property, int32_t* error) {
  ensurePropertySets();
  if (error) *error = 0;
  if (property < 0 || property > 3) {
    if (error) *error = 1;
    return VEK_FALSE;
  }
  const uint16_t c = uint16_t(code);
  // The sets hold codes up to 255 only; larger ones have property 1 and no other.
  if (c >= 256) return property == 1 ? VEK_TRUE : VEK_FALSE;
  return clientObjects().errorPropertySets[property].Contains(c) ? VEK_TRUE : VEK_FALSE;
}

}  // namespace vek::com
