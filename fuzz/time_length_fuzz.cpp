// Fuzzing the text of time lengths (settings such as SaveDeleteTime): any text is read into a
// length; a valid length's short text reads back to the same length, and the arithmetic on it
// either gives a result or a time error, never a crash.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vekglib/tsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int32_t minutes : {0, 1}) {
    int32_t len = 0;
    const int32_t ok = VEKIntTextToTimeLen(text.c_str(), &len, minutes, 0, nullptr);
    if ((ok != 0) == (len == VEK_TIMELEN_INVALID)) std::abort();
    if (!ok) continue;
    const char* shortText = nullptr;
    if (!VEKTimeLenToIntText(&shortText, len, 0, nullptr)) std::abort();
    int32_t again = 0;
    if (!VEKIntTextToTimeLen(shortText, &again, 0, 0, nullptr)) std::abort();
    if (again != len && !(VEKTimeLenZero(again) && VEKTimeLenZero(len))) std::abort();
    uint32_t t = 0;
    int32_t out = 0, answer = 0;
    VEKAddTimeLen(123456789u, len, &t);
    VEKSubTimeLen(123456789u, len, &t);
    VEKTimeLengthRoundUp(len, 3600, &out);
    VEKTimeLenMulNum(len, 7, &out);
    VEKDivTimeLen(len, 86400, &out);
    VEKTimeLenIsLess(len, 2592000, &answer);
    uint32_t aligned = 0;
    VEKAlignTime(987654321u, 1000u, len, &aligned, &out);
  }
  return 0;
}
