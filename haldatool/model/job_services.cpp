// The jobs' services and their stand-ins.
#include "haldamodel/job_services.h"

namespace vek::halda {

namespace {

JobViewIf* view_ = nullptr;
JobControllerIf* controller_ = nullptr;

}  // namespace

void SetJobServices(JobViewIf* view, JobControllerIf* controller) {
  view_ = view;
  controller_ = controller;
}

// Chosen anew at each call, so a reference kept by a caller misses a later SetJobServices.
JobViewIf& JobView() {
  static JobViewIf standIn;
  return view_ ? *view_ : standIn;
}

JobControllerIf& JobController() {
  static JobControllerIf standIn;
  return controller_ ? *controller_ : standIn;
}

}  // namespace vek::halda
