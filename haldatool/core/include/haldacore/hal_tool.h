// The definition tables of HaldaTool: the parameter catalogue built in its fixed order, and the
// interface through which the start-up reaches the builders of the rest of the model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "haldacore/ver_mgr.h"
#include "haldamodel/param_types.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

class TesTool;

/// The builders of the model beside the catalogue, and the label and policy steps over it. Each is
/// run once at start-up, in the order of `TesTool::LoadToolSettings`; what is not filled in does
/// nothing.
class DefinitionTables {
 public:
  virtual ~DefinitionTables() = default;
  virtual void SetParamLabels(TesTool&) {}
  virtual void SetApplicPolicies(TesTool&) {}
  virtual void BuildMetrics(TesTool&) {}
  virtual void BuildControllers(TesTool&) {}
  virtual void BuildTimegroups(TesTool&) {}
  virtual void BuildHolidays(TesTool&) {}
  virtual void BuildCategories(TesTool&) {}
  virtual void BuildIoMetrics(TesTool&) {}
  virtual void BuildAlarms(TesTool&) {}
  virtual void BuildRunObjects(TesTool&) {}

  // Steps of every new and opened document.
  /// Which parameters the current model and configuration version support.
  virtual void SetSupport(TesTool&) {}
  /// The defaults of the catalogue from the program library.
  virtual void LoadDefaults(TesTool&) {}
  /// The labels and enumerations of the configuration version.
  virtual void ApplyVersionLabels(TesTool&) {}
};

namespace HalTool {

/// The 39 model codes of the model enumeration, in the order of the entries of its text.
extern const char* const kModelCodes;

/// Fills the tool's catalogue: the 713 parameters with their numbers, the counted blocks, the
/// single definitions, the alarms, then the labels, the validators and the policies.
void BuildCatalogue(TesTool& tool, DefinitionTables& tables);

/// Gives each parameter with limits its shared range validator, the alarm delays last.
void SetValidators(TesTool& tool);

/// `Init` of that catalogue parameter with an empty label, then its function code.
void DefineParam(TesTool& tool, int16_t number, const std::string& name, const std::string& unit,
                 std::shared_ptr<TesParamTypeIf> logType, int16_t function);

/// The document's section "General": true for a HaldaTool document, with its address and
/// version and parameter 340 set; false (nothing changed) otherwise.
bool ReadGeneral(TesTool& tool, VEKINTPHANDLE document, int16_t& pla, int16_t& ela, VersionRecord& version);
/// The section "Controller" of a module folder's controller properties: the module-mode values.
void ReadControllerProps(TesTool& tool, VEKINTPHANDLE properties);
/// Appends the section "General" to the document.
void WriteGeneral(TesTool& tool, VEKINTPHANDLE document);
/// Tab 7 and the TOOLS items that change the configuration follow the configuration lock.
void UpdateLockCfg(TesTool& tool);

}  // namespace HalTool

}  // namespace vek::halda
