// The progress of a port's operating-system or site transfer while one large message travels:
// its estimated duration and the bar position, which a window of the host shows where it has one.
#pragma once

#include <cstdint>

#include "tn471xnet/tcp_stream.h"

namespace vek::tn471x {

/// The bar's range ends here.
constexpr int32_t kProgressRange = 2000000;
/// What a transfer sends: a new operating system, or a site.
enum class TransferMode { OperatingSystem = 0, Site = 1 };

/// The bar at `elapsedMs` of an estimated `estimateMs`: half way at the estimate, then creeping
/// towards the end without reaching it.
int32_t ProgressPosition(double elapsedMs, double estimateMs);

class CFirmwareProgress : public FirmwareProgress {
 public:
  explicit CFirmwareProgress(TransferMode mode) : mode_(mode) {}
  /// One millisecond per 10 bytes.
  void Begin(uint32_t totalBytes) override;
  void Step() override;
  void End() override;

  TransferMode mode() const { return mode_; }
  /// How many large messages began, the estimate of the last one, and where its bar stands.
  int begun() const { return begun_; }
  double estimateMs() const { return estimateMs_; }
  int32_t position() const { return position_; }
  bool active() const { return active_; }

 private:
  TransferMode mode_;
  int begun_ = 0;
  bool active_ = false;
  double estimateMs_ = 0;
  uint32_t startTick_ = 0;
  int32_t position_ = 0;
};

}  // namespace vek::tn471x
