// Fuzzing what a modem says: any bytes as its answers to AT commands, arriving in pieces of
// varying sizes and read as the modem line reads them, and as a modem's properties file. An
// answer is taken whole only at a line feed with a keyword before it; its message is one the
// line knows, and CONNECT, OK and RING leave the detail as it was. Whatever a properties file
// holds, its stop bits and parity stay in range.
#include "fuzz_file.h"
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lines/modem_lines.h"

using namespace vek::server;

namespace {

bool known(int32_t message) {
  switch (message) {
    case 0:
    case modem_msg::kNoDialTone:
    case modem_msg::kNoAnswer:
    case modem_msg::kNoCarrier:
    case modem_msg::kBusy:
    case modem_msg::kConnect:
    case modem_msg::kOk:
    case modem_msg::kRing:
    case modem_msg::kError: return true;
    default: return false;
  }
}

void answers(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t piece = size_t(data[0] % 16) + 1;
  std::string answer;
  for (size_t at = 1; at < size; at += piece) {
    answer.append(reinterpret_cast<const char*>(data + at), piece < size - at ? piece : size - at);
    int32_t detail = -7;
    const int32_t message = parseModemAnswer(answer, detail);
    if (!known(message)) std::abort();
    if (detail != -7 && (message == modem_msg::kConnect || message == modem_msg::kOk || message == modem_msg::kRing))
      std::abort();
    if (answer.size() <= 2 && message != 0) std::abort();
    if (modemAnswerComplete(answer)) {
      if (answer.back() != '\n' || message == 0) std::abort();
      break;
    }
  }
}

void properties(const uint8_t* data, size_t size) {
  static const std::string path = fuzzFilePath("modem_answer_fuzz", ".VekModemProperties");
  writeFuzzFile(path, std::string(reinterpret_cast<const char*>(data), size));
  const ModemProperties p = readModemProperties(path);
  if (modemStopBits(p.stopBits, 0) > 2) std::abort();
  if (p.parity < -1 || p.parity > 2) std::abort();
  (void)modemPropertiesPath(p.title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 1) return 0;
  if (data[0] & 0x80)
    properties(data + 1, size - 1);
  else
    answers(data, size);
  return 0;
}
