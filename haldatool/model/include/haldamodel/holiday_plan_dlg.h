// The holiday dialog the holiday category opens: a month calendar over a range of days. The
// program installs the maker of its window; tests install a scripted one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "haldamodel/value.h"

namespace vek::halda {

/// One dialog, made per command and dropped after it.
class HolidayPlanDlgIf {
 public:
  virtual ~HolidayPlanDlgIf() = default;
  /// The caption and the range proposed.
  virtual void Init(const std::string& title, DateSerial startDate, DateSerial endDate) = 0;
  /// Modal over the main window: true when the user confirmed.
  virtual bool ShowDlg() = 0;
  /// The range chosen.
  virtual DateSerial StartDate() const = 0;
  virtual DateSerial EndDate() const = 0;
};

using HolidayPlanDlgMaker = std::function<std::unique_ptr<HolidayPlanDlgIf>()>;

/// Installs the maker; an empty one puts back the stand-in, which makes none.
void SetHolidayPlanDlgMaker(HolidayPlanDlgMaker maker);
/// A new dialog; null when there is none to show.
std::unique_ptr<HolidayPlanDlgIf> NewHolidayPlanDlg();

}  // namespace vek::halda
