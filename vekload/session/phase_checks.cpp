// The session's checks around every phase of DoJobs. Each phase starts at the weight of the
// phases before it (skipped phases included) and carries its own weight; the checks of the load
// procedure (compile totals, the memory check, the task-stop retries) come with the loading.
#include "session.h"

namespace vek::load {

void CVEKload::PreCheck(int& n) {
  float before = 0;
  for (int i = 0; i < n && i < kWeightedPhases; ++i) before += PhaseWeights[size_t(i)];
  Progress = before;
  CurrentPhaseWeight = n < kWeightedPhases ? PhaseWeights[size_t(n)] : 0.0f;
}

void CVEKload::PostCheck(int) {}

void CVEKload::ReportStillRunning(int, int, int) {}

}  // namespace vek::load
