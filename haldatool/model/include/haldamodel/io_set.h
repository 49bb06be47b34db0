// The live values of the controller's physical inputs and outputs: the keyed set of their metrics,
// which adds those of the configured model to a refresh.
#pragma once

#include <memory>
#include <string>

#include "haldamodel/model_if.h"
#include "haldamodel/tes_var.h"

namespace vek::halda {

class IoSet : public RefreshableIf {
 public:
  /// Text 730: the progress text of a refresh.
  enum : int { kTextRefreshProgress = 730 };

  void Init() {}
  /// False, and nothing added, when the key is already there.
  bool AddMetric(const std::shared_ptr<TesVar>& m, const std::string& key);
  /// The metric of the key; null (and an assertion message) for a key that is not there.
  std::shared_ptr<TesVar> GetMetric(const std::string& key) const;
  const KeyedCollection<TesVar>& GetMetrics() const { return metrics_; }

  /// In order: "AI", "UAI", "DI", "UDI", "AO", "UAO", "DO", "UDO", numbered from 1 up to the
  /// model's count of each kind. The counter input and the raw universal input are not added.
  void Refresh(RefreshMgr& mgr) override;

 private:
  KeyedCollection<TesVar> metrics_;
};

}  // namespace vek::halda
