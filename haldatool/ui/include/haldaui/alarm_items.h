// The alarm points and groups as the alarm view and the alarm settings dialog reach them: the
// model's alarm objects seen through the members those windows use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::halda {

class TesParam;

/// An alarm point.
class AlarmItem {
 public:
  virtual ~AlarmItem() = default;
  virtual std::string GetLabel() = 0;
  virtual bool IsActive() = 0;
  /// 0 to 2 classes A to C, 3 an event point, 4 not listed.
  virtual int16_t GetClass() = 0;
  virtual std::string GetClassAsStr() = 0;
  virtual std::string GetDelayAsStr() = 0;
  /// The status the last refresh read (0 none).
  virtual int16_t GetStatus() = 0;
  virtual std::vector<std::shared_ptr<TesParam>> GetParams() = 0;
  /// The controller commands; true when the controller confirmed.
  virtual bool Ack() = 0;
  virtual bool Block() = 0;
  virtual bool Unblock() = 0;
};

/// A group of alarm points.
class AlarmGroupItem {
 public:
  virtual ~AlarmGroupItem() = default;
  virtual std::string GetLabel() = 0;
  virtual bool IsActive() = 0;
  virtual std::vector<std::shared_ptr<AlarmItem>> GetAlarms() = 0;
};

}  // namespace vek::halda
