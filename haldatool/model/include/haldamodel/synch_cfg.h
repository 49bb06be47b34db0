// The synchronisation manager: one job that loads parameter values into the controller, hands
// them to the Read Module Configuration dialog, or resets them to their defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::halda {

class TesParam;

class SynchCfgMgr {
 public:
  /// Job types.
  enum : int16_t { kLoad = 0, kSynch = 1, kReset = 2 };

  virtual ~SynchCfgMgr() = default;

  /// The job type and whether a load or reset job asks for confirmation first; both rights
  /// levels become 3. A synchronisation job empties the dialog's list.
  void Init(int16_t op, bool UiFlg);
  int16_t GetOp() const { return op_; }
  /// Load: every parameter; reset: those whose value differs from the default; synchronise: an
  /// entry of the dialog's list.
  virtual void Add(const std::shared_ptr<TesParam>& item);
  /// The rights required for what is added next; the least required level only ever drops.
  /// Returns the level that held before.
  virtual int16_t SetReqAccessRights(int16_t reqAR);
  const std::vector<std::shared_ptr<TesParam>>& GetParams() const { return params_; }
  /// The lowest level any part of the job required.
  int16_t GetLeastReqAccessRights() const { return leastRights_; }
  /// Runs the job with the tool busy: its result, false for an unknown type.
  bool Synch();

 private:
  bool load();
  bool synchronise();
  bool reset();

  int16_t op_ = kLoad;
  int16_t rights_ = 3;
  int16_t leastRights_ = 3;
  bool ui_ = false;
  std::vector<std::shared_ptr<TesParam>> params_;
};

}  // namespace vek::halda
