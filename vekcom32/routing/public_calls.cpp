// The policy for public calls.
#include "routing/public_calls.h"

#include "routing/settings_model.h"

namespace vek::server {

namespace {

bool readOnlyCode(uint8_t code) {
  code &= 0x7F;
  if (code == 0 || code == 13 || code == 16 || code == 22 || code == 24 || code == 25) return true;
  return (code >= 6 && code <= 10) || (code >= 32 && code <= 35) || (code >= 43 && code <= 46) ||
         (code >= 51 && code <= 55) || (code >= 60 && code <= 67) || code >= 70;
}

bool clockCell(uint8_t segment, uint8_t cell) { return (segment == 1 || segment == 241) && cell >= 4 && cell <= 11; }

/// A sub-command of command 72 (its bytes from the code on, `n` of them) that writes a clock cell.
bool clockWriteSubCommand(const uint8_t* s, int n) {
  if (n >= 3 && (s[0] & 0x7F) == 2) return clockCell(s[1], s[2]);
  if (n >= 4 && (s[0] & 0x7F) == 48) return (s[1] == 1 || s[1] == 241) && s[2] == 0 && s[3] >= 4 && s[3] <= 11;
  return false;
}

/// Walks the sub-commands of command 72; `each` gets the bytes and length of each. False when
/// a sub-command runs past the message (it is judged as not allowed).
template <class Each>
bool walkSubCommands(const VEKcrtb& b, Each each) {
  const int length = b.ReqLen < 128 ? int(b.ReqLen) : 128;
  int at = 3;
  while (at < length) {
    const int n = b.Data[at];
    if (n == 0 || at + 1 + n > length) return false;
    if (!each(b.Data + at + 1, n)) return false;
    at += 1 + n;
  }
  return true;
}

}  // namespace

bool publicCallAllowed(int32_t mode, const VEKcrtb& b) {
  if (b.ReqLen < 3 || b.Data[0] != 255 || (b.Data[1] != 30 && b.Data[1] != 31)) return true;
  const uint8_t m = b.Data[2] & 0x7F;
  switch (mode) {
    case kPublicAllowAll: return true;
    case kPublicRefuseAll: return false;
    case kPublicReadOnlyAndSetClock:
      if (b.Kind == 6 || b.Kind == 7) return true;
      if (m == 2 && b.ReqLen >= 5 && clockCell(b.Data[3], b.Data[4])) return true;
      if (m == 72 && b.ReqLen > 3 && walkSubCommands(b, clockWriteSubCommand)) return true;
      [[fallthrough]];
    case kPublicReadOnly:
      if (m == 72) return walkSubCommands(b, [](const uint8_t* s, int) { return readOnlyCode(s[0]); });
      return readOnlyCode(m);
    default: return false;
  }
}

void refusePublicCall(VEKcrtb& block) {
  block.ModErr = kModErrPublicRefused;
  block.ComErr = kComErrPublicRefused;
  block.Data[0] = kModErrPublicRefused;
  block.AnswLen = 1;
}

}  // namespace vek::server
