// The progress of a large transfer message.
#include "port/firmware_progress.h"

namespace vek::tn471x {

int32_t ProgressPosition(double elapsedMs, double estimateMs) {
  if (estimateMs <= 0) return kProgressRange / 2;
  const double half = kProgressRange / 2.0;
  if (elapsedMs <= estimateMs) return int32_t(elapsedMs / estimateMs * half);
  return int32_t((2.0 - estimateMs / elapsedMs) * half);
}

void CFirmwareProgress::Begin(uint32_t totalBytes) {
  ++begun_;
  active_ = true;
  estimateMs_ = double(totalBytes) / 5000.0 * 500.0;
  startTick_ = boardTicks();
  position_ = 0;
}

void CFirmwareProgress::Step() {
  if (active_) position_ = ProgressPosition(double(uint32_t(boardTicks() - startTick_)), estimateMs_);
}

void CFirmwareProgress::End() {
  position_ = kProgressRange;
  active_ = false;
}

}  // namespace vek::tn471x
