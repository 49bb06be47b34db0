// The signal browser's view of the model: the controller set, the I/O configuration's positions
// and the metrics of the tables and the I/O set.
#include "haldacatalogue/signal_model.h"

#include "haldacatalogue/model_parts.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/controllers.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/io_set.h"
#include "haldamodel/model_access.h"

namespace vek::halda {

namespace {

// Null when the tool has no controller set or one of another class, so callers test the result
// before using it.
std::shared_ptr<ControllerSet> controllerSet(TesTool& tool) {
  return std::dynamic_pointer_cast<ControllerSet>(tool.GetControllerSet());
}

}  // namespace

std::vector<std::shared_ptr<TesVar>> ToolSignalModel::GetControllerSetMetrics() {
  const auto set = controllerSet(tool_);
  return set ? set->GetMetrics() : MetricVector{};
}

std::vector<std::shared_ptr<TesParam>> ToolSignalModel::GetControllerSetParams() {
  const auto set = controllerSet(tool_);
  return set ? set->GetParams() : ParamVector{};
}

// Flattens each controller into a record of label, object, metrics and user parameters, in the
// order of the set. Without a set the list is empty.
std::vector<SignalModelIf::Controller> ToolSignalModel::GetControllers() {
  std::vector<Controller> out;
  const auto set = controllerSet(tool_);
  if (!set) return out;
  for (const auto& entry : set->GetControllers()) {
    // The qualifier is needed: inside this class plain Controller means the view's record, not the
    // model's class.
    const std::shared_ptr<halda::Controller>& c = entry.item;
    out.push_back({c->Label, c, c->GetMetrics(), c->GetUserParams()});
  }
  return out;
}

// The switch picks a count and the matching getter, and one loop then reads positions 0 to count -
// 1 for whichever kind was asked.
std::vector<std::shared_ptr<TesParam>> ToolSignalModel::GetIo(IoKind kind) {
  std::vector<std::shared_ptr<TesParam>> out;
  const std::shared_ptr<IoCfg> io = NewToolModelAccess(tool_)->GetIoCfg();
  if (!io) return out;
  int16_t count = 0;
  // Stays null for a kind the switch does not list; count is then still 0, so the loop never calls
  // through it.
  std::shared_ptr<TesParam> (IoCfg::*position)(int16_t) = nullptr;
  switch (kind) {
    case IoKind::Ai: count = io->GetAiCount(), position = &IoCfg::GetAi; break;
    case IoKind::Di: count = io->GetDiCount(), position = &IoCfg::GetDi; break;
    case IoKind::Ui: count = io->GetUiCount(), position = &IoCfg::GetUi; break;
    case IoKind::Ao: count = io->GetAoCount(), position = &IoCfg::GetAo; break;
    case IoKind::Do: count = io->GetDoCount(), position = &IoCfg::GetDo; break;
    case IoKind::Uo: count = io->GetUoCount(), position = &IoCfg::GetUo; break;
  }
  for (int16_t i = 0; i < count; ++i) out.push_back(((*io).*position)(i));
  return out;
}

std::shared_ptr<TesVar> ToolSignalModel::GetMetric(int n) {
  // Reaches the measurement table only; -1 or kMetrics gives null instead of a lookup.
  return n >= 0 && n < HalTables::kMetrics ? tables_.GetMetric(n) : nullptr;
}

std::shared_ptr<TesVar> ToolSignalModel::GetIoMetric(const std::string& key) {
  const auto io = std::dynamic_pointer_cast<IoSet>(tool_.GetIoSet());
  if (!io) return nullptr;
  // The tree names a position number first ("2DI"); the I/O set keys it kind first ("DI2").
  const size_t digits = key.find_first_not_of("0123456789");
  // Nothing to swap when the key starts with a non-digit ("DI2"), is all digits or is empty; it is
  // then looked up as it stands.
  if (digits == 0 || digits == std::string::npos) return io->GetMetric(key);
  // For "2DI" digits is 1, so "DI" and "2" are joined to "DI2".
  return io->GetMetric(key.substr(digits) + key.substr(0, digits));
}

}  // namespace vek::halda
