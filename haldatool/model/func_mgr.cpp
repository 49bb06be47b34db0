// Whether a function code is in use: the I/O functions through the I/O configuration, the derived
// functions from the model and the controller's operating settings.
#include "haldamodel/func_mgr.h"

#include <memory>

#include "haldamodel/io_cfg.h"
#include "haldamodel/model_access.h"

namespace vek::halda {

namespace {

bool between(int value, int low, int high) { return value >= low && value <= high; }

// Without an I/O configuration the answer is false, so no I/O function then counts as connected.
template <class Test>
bool connected(Test test) {
  const std::shared_ptr<IoCfg> io = TheModel().GetIoCfg();
  return io && test(*io);
}

}  // namespace

// The code's range picks the question, and the offset in the range is the channel: 101 to 199 ask
// for digital inputs 1 to 99, so 112 asks for input 12. Codes outside the ranges, such as 0, 100
// or 500, count as in use.
bool FuncMgr::IsFuncActive(int16_t f) {
  if (viewAll_) return true;
  if (between(f, 1, 99)) return connected([&](IoCfg& io) { return io.IsConnectedToAnyAi(f); });
  if (between(f, 101, 199)) return connected([&](IoCfg& io) { return io.IsConnectedToAnyDi(int16_t(f - 100)); });
  if (between(f, 201, 299)) {
    auto anyDo = [](int code) { return connected([&](IoCfg& io) { return io.IsConnectedToAnyDo(int16_t(code)); }); };
    // Code 207 is met by output 7 or, through f - 199, by output 8; code 209 by 9 or 10.
    bool r = anyDo(f - 200);
    // Some digital-output functions also accept their neighbour.
    if ((f == 207 || f == 209) && !r) r = anyDo(f - 199);
    if (f == 204 && !r) r = anyDo(5);
    const int m = ParamAsInt(kParamModelCode);
    // For these two models the thermo setting replaces the connection result for the four codes,
    // so 205 can be active with no output connected.
    if (m == 6201 || m == 6202) {
      const int thermo = ParamAsInt(kParamThermoFunc);
      if (f == 205 || f == 206) r = thermo == 0;
      if (f == 207 || f == 209) r = thermo == -1;
    }
    return r;
  }
  if (between(f, 300, 311)) return derived(f);
  if (between(f, 401, 499)) {
    bool r = connected([&](IoCfg& io) { return io.IsConnectedToAnyAo(int16_t(f - 400)); });
    const int mode = ParamAsInt(kParamControllerMode);
    // The mode can only switch a connected output's function off; it never makes an unconnected
    // one active.
    if (f == 401 && r) r = mode != 6;
    if (f == 402 && r) r = mode != 0;
    return r;
  }
  return true;
}

// Answers from settings alone, except 303, which needs one of the digital outputs 7 to 10.
bool FuncMgr::derived(int16_t f) {
  const int m = ParamAsInt(kParamModelCode);
  const int mode = ParamAsInt(kParamControllerMode);
  const int roomUnit = ParamAsInt(kParamRoomUnit);
  switch (f) {
    case 300: return m >= 6800;
    case 301:
    case 306: return mode < 6 || mode == 8 || mode == 21;
    case 302:
    case 307: return mode > 1;
    case 303:
      return connected([](IoCfg& io) {
        return io.IsConnectedToAnyDo(7) || io.IsConnectedToAnyDo(8) || io.IsConnectedToAnyDo(9) ||
               io.IsConnectedToAnyDo(10);
      });
    case 304: return mode == 5;
    case 305: return mode == 2 || mode == 9;
    case 308: return false;
    case 309:
      // Room unit 4 gives function 309 but not 310, and room unit 3 gives neither.
      if (m >= 6800) return roomUnit == 2 || roomUnit > 3;
      return m == 6303 || between(m, 6306, 6310) || between(m, 6312, 6317) || m == 6323 || m == 6331 || m <= 6205;
    case 310:
      if (m >= 6800) return roomUnit > 4;
      return m == 6308 || m == 6309 || m == 6310 || between(m, 6312, 6317) || m == 6331 || m <= 6205;
    case 311: return mode == 4 || mode == 5;
    default: return true;
  }
}

}  // namespace vek::halda
