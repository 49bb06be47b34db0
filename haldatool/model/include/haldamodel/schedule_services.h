// What the time groups, holidays and run objects ask of the rest of HaldaTool beyond the model's
// services: the catalogue's parameters by number, the numbers of outputs of the current model,
// the main window's synchronisation commands and the holiday dialog. The program installs its
// own at start-up; tests script them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "haldamodel/model_if.h"
#include "haldamodel/value.h"

namespace vek::halda {

class TesParam;

/// The catalogue parameter of a number (`TesTool.GetParam`); null for none.
using ParamLookup = std::function<std::shared_ptr<TesParam>(int number)>;
/// Installs the look-up; an empty one finds nothing.
void SetParamLookup(ParamLookup lookup);
std::shared_ptr<TesParam> CatalogueParam(int number);

/// The numbers of outputs of the current model (`IoCfg.GetAoCount`, `IoCfg.GetDoCount`).
class OutputCountsIf {
 public:
  virtual ~OutputCountsIf() = default;
  virtual int16_t GetAoCount() = 0;
  virtual int16_t GetDoCount() = 0;
};

/// The holiday dialog: a month calendar over a range of days. Made per command and dropped after.
class HolidayPlanDlgIf {
 public:
  virtual ~HolidayPlanDlgIf() = default;
  virtual void Init(const std::string& title, DateSerial startDate, DateSerial endDate) = 0;
  /// Modal over the main window: true when the user confirmed.
  virtual bool ShowDlg() = 0;
  virtual DateSerial StartDate() const = 0;
  virtual DateSerial EndDate() const = 0;
};

/// The main window's commands on one object (`TesToolView`). The stand-in runs each as a
/// synchronisation job of its type with confirmation, and opens no dialog.
class ScheduleViewIf {
 public:
  virtual ~ScheduleViewIf() = default;
  /// A job of type 0 (load into the controller) over what the object adds with the filter.
  virtual void LoadAll(SynchableIf& object, const std::string& filter);
  /// Type 1: synchronise with the controller.
  virtual void SynchAll(SynchableIf& object, const std::string& filter);
  /// Type 2: reset to defaults.
  virtual void SetDefaults(SynchableIf& object, const std::string& filter);
  /// A new holiday dialog; null when there is none to show.
  virtual std::unique_ptr<HolidayPlanDlgIf> NewHolidayPlanDlg() { return nullptr; }
};

/// Installs them; the caller keeps them alive while the model is used. Null puts the stand-in
/// back: no outputs, and the view's stand-in above.
void SetScheduleServices(OutputCountsIf* outputs, ScheduleViewIf* view);
OutputCountsIf& OutputCounts();
ScheduleViewIf& ScheduleView();

/// Runs one synchronisation job of that type over the object, with confirmation.
void RunSynchJob(int16_t type, SynchableIf& object, const std::string& filter);

}  // namespace vek::halda
