// How the model's objects reach one another: the catalogue parameters by number and the single
// objects other objects consult (the I/O configuration, the alarm set). The application answers
// from the catalogue and the model collection it built at start-up; tests answer with their own.
#pragma once

#include <cstdint>
#include <memory>

namespace vek::halda {

class AlarmSet;
class IoCfg;
class TesParam;

class ModelAccess {
 public:
  virtual ~ModelAccess() = default;
  /// Catalogue parameter `number` (0 to 712); null when there is none.
  virtual std::shared_ptr<TesParam> GetParam(int number) { return nullptr; }
  /// The I/O configuration category; null before it is built.
  virtual std::shared_ptr<IoCfg> GetIoCfg() { return nullptr; }
  /// The alarm set; null before it is built.
  virtual std::shared_ptr<AlarmSet> GetAlarmSet() { return nullptr; }
};

/// Installs the access (null: the stand-in, which knows no object); the caller keeps it alive.
void SetModelAccess(ModelAccess* access);
ModelAccess& TheModel();

/// The value of catalogue parameter `number` as a 16-bit integer: 0 when the parameter is missing
/// or its value is no 16-bit number.
int16_t ParamAsInt(int number);

}  // namespace vek::halda
