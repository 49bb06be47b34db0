// The function manager: whether a function code is in use with the present configuration, from the
// I/O functions, the model, the controller mode, the room unit and the thermo function.
#pragma once

#include <cstdint>

#include "haldamodel/services.h"

namespace vek::halda {

class FuncMgr : public FunctionManager {
 public:
  /// Computed anew from the catalogue and the I/O configuration at every call.
  bool IsFuncActive(int16_t f) override;

  /// "View all functions": every function counts as in use. Held in memory only, off at start.
  void SetViewAllFunctions(bool on) { viewAll_ = on; }
  bool GetViewAllFunctions() const { return viewAll_; }

  /// Catalogue numbers the derived functions read.
  enum : int { kParamControllerMode = 85, kParamModelCode = 340, kParamRoomUnit = 341, kParamThermoFunc = 487 };

 private:
  bool derived(int16_t f);
  bool viewAll_ = false;
};

}  // namespace vek::halda
