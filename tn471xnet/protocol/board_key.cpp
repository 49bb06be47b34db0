// The board key text: a setting of the machine, with the component's built-in text as default.
#include <mutex>

#include "tn471xnet/port_frame.h"
#include "vekglib/intp_api.h"
#include "vekglib/messages.h"

namespace vek::tn471x {

namespace {

constexpr char kBuiltInBoardKey[] = "Tn471xBoardLink2004!";
static_assert(sizeof kBuiltInBoardKey - 1 == kBoardKeyLength);

bool isBoardKey(const std::string& text) {
  if (text.size() != kBoardKeyLength) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

}  // namespace

const std::string& BoardKeyText() {
  static std::string key;
  static std::once_flag read;
  std::call_once(read, [] {
    // A value of one control character cannot be a key: it marks "no setting".
    static const char kMissing[] = "\x01";
    const char* v = VEKintpGetProfileString("AllLocalUsers:\\Morvane.ini", "TN471xNet", "BoardKey", kMissing);
    const std::string value = v ? v : kMissing;
    if (value == kMissing) {
      key = kBuiltInBoardKey;
    } else if (isBoardKey(value)) {
      key = value;
    } else {
      // The value itself stays out of the message: it may be most of a key.
      VEKmsgPutAny(0,
                   "The setting BoardKey of [TN471xNet] in Morvane.ini is not 20 ASCII characters; "
                   "the built-in board key is used.",
                   1 | MsgAttrRoute, nullptr, 0);
      key = kBuiltInBoardKey;
    }
  });
  return key;
}

}  // namespace vek::tn471x
