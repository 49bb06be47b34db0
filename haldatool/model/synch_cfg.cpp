// The synchronisation manager.
#include "haldamodel/synch_cfg.h"

#include "haldamodel/job_services.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"
#include "toolcommon/gensub1.h"

namespace vek::halda {

namespace {

enum : int { kTextLoadProgress = 740, kTextResetProgress = 741 };
/// The controller model, which a reset never touches.
constexpr int16_t kModelParam = 340;
/// The level that asks for no rights.
constexpr int16_t kNoRights = 5;

}  // namespace

// Must run before Add, because the operation set here decides what Add does with an item. The list
// and the rights start afresh, so a manager can be used again.
void SynchCfgMgr::Init(int16_t op, bool UiFlg) {
  op_ = op;
  ui_ = UiFlg;
  rights_ = leastRights_ = 3;
  params_.clear();
  if (op_ == kSynch) JobController().ClearParams();
}

// A load or reset collects the items in params_ for Synch to work through. A synchronisation hands
// them to the job controller at once and leaves params_ empty.
void SynchCfgMgr::Add(const std::shared_ptr<TesParam>& item) {
  if (!item) return;
  switch (op_) {
    case kLoad: params_.push_back(item); break;
    case kReset:
      // Parameters already at their default are left out, so a reset lists the changed ones and is
      // empty when nothing differs.
      if (compareAsVariants(item->Value, item->DefValue) != 0) params_.push_back(item);
      break;
    case kSynch: {
      std::string stored;
      // A logic value is stored as one digit rather than as formatted text: any number but 0 gives
      // "1", and 0 or a value without a number gives "0".
      if (item->GetDataType() == kTypeLogic) {
        const std::optional<double> n = item->Value.number();
        stored.assign(1, n && *n != 0 ? '1' : '0');
      } else {
        stored = item->GetValAsStr(kFmtPlain);
      }
      // The variable is named by module and parameter, joined by a dot, such as "MODULE.NAME".
      std::string varName = JobController().GetModuleName();
      varName.append(1, '.').append(item->GetName());
      JobController().AddParam(item->GetId(), rights_, item->GetLabel(1), stored, item->GetValAsStr(kFmtDisplay), {},
                               varName, 0);
      break;
    }
    default: break;
  }
}

// Returns the former level so that the caller can put it back after its items. The lowest level
// asked for is kept: starting at 3, a request for 2 and a return to 3 leave leastRights_ at 2, and
// load connects with that.
int16_t SynchCfgMgr::SetReqAccessRights(int16_t reqAR) {
  const int16_t before = rights_;
  rights_ = reqAR;
  if (reqAR < leastRights_) leastRights_ = reqAR;
  return before;
}

// The job routines return early in several places, so the busy state is set and cleared here
// around all of them.
bool SynchCfgMgr::Synch() {
  JobView().SetBusy(true);
  bool result = false;
  switch (op_) {
    case kLoad: result = load(); break;
    case kSynch: result = synchronise(); break;
    case kReset: result = reset(); break;
    default: break;
  }
  JobView().SetBusy(false);
  return result;
}

bool SynchCfgMgr::load() {
  // The dialog comes before the test for an empty list, so the user sees it even when there is
  // nothing to load. Without the user interface, agreement is taken as given.
  const bool agreed = !ui_ || JobView().ShowLoadConfig(*this);
  if (params_.empty() || !agreed) return false;
  if (!JobController().Connect(leastRights_, 0)) return false;
  toolcommon::GenSub1::showWaitPointer(true);
  JobView().StartProgress(Texts().GetText(kTextLoadProgress), int32_t(params_.size()));
  bool written = true;
  for (const std::shared_ptr<TesParam>& param : params_) {
    JobView().StepProgress();
    // After the first failed write nothing more is written, but the loop runs on so that the
    // progress reaches its announced count.
    if (written) written = JobController().WriteParam(*param);
  }
  JobView().EndProgress();
  toolcommon::GenSub1::showWaitPointer(false);
  return written;
}

// The items already went to the controller in Add, so the dialog works without params_. The result
// is false on both paths and does not tell whether the dialog ran.
bool SynchCfgMgr::synchronise() {
  if (!JobController().Connect(kNoRights, 0)) return false;
  JobController().ShowDlg(JobController().GetProjectDir());
  JobController().WaitClosed();
  JobController().SetVersionLabels();
  return false;
}

bool SynchCfgMgr::reset() {
  const bool agreed = !ui_ || JobView().ShowClearConfig(*this);
  // Unlike load, a reset that is declined or has nothing to do returns true.
  if (params_.empty() || !agreed) return true;
  toolcommon::GenSub1::showWaitPointer(true);
  JobView().StartProgress(Texts().GetText(kTextResetProgress), int32_t(params_.size()));
  for (const std::shared_ptr<TesParam>& param : params_) {
    JobView().StepProgress();
    if (param->GetId() != kModelParam) param->ClearConfig(true);
  }
  JobView().SetModified();
  JobView().UpdateView(0, {});
  JobView().EndProgress();
  toolcommon::GenSub1::showWaitPointer(false);
  return true;
}

}  // namespace vek::halda
