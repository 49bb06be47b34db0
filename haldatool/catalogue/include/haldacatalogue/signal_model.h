// What the chart's signal browser shows of the model the tables built: the controller set's
// metrics and parameters, its controllers, the positions of the I/O configuration and the
// measurement and I/O metrics their values pick.
#pragma once

#include <memory>

#include "haldacatalogue/hal_tables.h"
#include "haldacore/tool_commands.h"

namespace vek::halda {

class TesTool;

/// The tool's model as the signal tree reads it, looked up anew at each call; what the tool has
/// not built gives nothing. The program installs it as the commands' signal model, so that
/// `TesTool.BuildSignalTree` fills the browser's tree from it.
class ToolSignalModel : public SignalModelIf {
 public:
  ToolSignalModel(TesTool& tool, const HalTables& tables) : tool_(tool), tables_(tables) {}

  std::vector<std::shared_ptr<TesVar>> GetControllerSetMetrics() override;
  std::vector<std::shared_ptr<TesParam>> GetControllerSetParams() override;
  std::vector<Controller> GetControllers() override;
  std::vector<std::shared_ptr<TesParam>> GetIo(IoKind kind) override;
  std::shared_ptr<TesVar> GetMetric(int n) override;
  std::shared_ptr<TesVar> GetIoMetric(const std::string& key) override;

 private:
  TesTool& tool_;
  const HalTables& tables_;
};

}  // namespace vek::halda
