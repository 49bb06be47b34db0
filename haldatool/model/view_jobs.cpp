// The view's jobs on an object or a row.
#include "haldamodel/view_jobs.h"

#include "haldamodel/prop_list.h"
#include "haldamodel/synch_cfg.h"

namespace vek::halda {

// The manager must have its operation before the object receives it; Synch then gives the job's
// result.
bool RunViewJob(int16_t op, SynchableIf& object, const std::string& filter) {
  SynchCfgMgr mgr;
  mgr.Init(op, true);
  object.SynchCfg(mgr, filter);
  return mgr.Synch();
}

void RunRowCommand(int16_t cmd, PropItem* row, const std::string& filter) {
  // A missing row or another command is ignored silently.
  if (!row || (cmd != kCmdLoad && cmd != kCmdSynch && cmd != kCmdDefaults)) return;
  // The shared pointer keeps the object alive throughout the job.
  if (const std::shared_ptr<SynchableIf> object = row->TagAs<SynchableIf>()) RunViewJob(cmd, *object, filter);
}

}  // namespace vek::halda
