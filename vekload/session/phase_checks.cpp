// The session's checks around every phase of DoJobs: the phase checks of the running DoJobs,
// which also set the progress of each phase (each phase starts at the weight of the phases
// before it, skipped phases included, and carries its own weight).
#include "session.h"

#include "vekload/phase_checks.h"

namespace vek::load {

void CVEKload::PreCheck(int& n) {
  if (checks_) {
    checks_->PreCheck(n);
    return;
  }
  float before = 0;
  for (int i = 0; i < n && i < kWeightedPhases; ++i) before += PhaseWeights[size_t(i)];
  Progress = before;
  CurrentPhaseWeight = n < kWeightedPhases ? PhaseWeights[size_t(n)] : 0.0f;
}

void CVEKload::PostCheck(int n) {
  if (checks_) checks_->PostCheck(n);
}

void CVEKload::ReportStillRunning(int pla, int ela, int n) {
  if (checks_) checks_->ReportStillRunning(uint8_t(pla), uint8_t(ela), n);
}

}  // namespace vek::load
