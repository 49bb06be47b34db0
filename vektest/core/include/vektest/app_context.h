// What the command lines need of the application: the current controller, the current module
// folder and the name service of its project. The application object fills it; tests set it.
#pragma once

#include <cstdint>
#include <string>

#include "veknam/veknam.h"

namespace vek::vektest {

/// A variable's address as the name service gives it.
struct VarAddress {
  int16_t pla = -1;
  int16_t ela = -1;
  int16_t segment = 0;
  int16_t cell = 0;
  int32_t type = 0;  ///< 1 L, 2 X, 3 I, 4 R, 5 text
  int32_t kind = 0;  ///< 1, 2 DPac, 3 DPac by 16-bit cell, 4 text, 5 task
};

/// The name-service look-ups of the command lines. Each gives True when found; `status` gets the
/// service's status bits. None of them prompts.
class NameService {
 public:
  virtual ~NameService() = default;
  virtual bool ModNameToModAddr(const std::u16string& name, int16_t& pla, int16_t& ela, int32_t& status) = 0;
  virtual bool TaskNameToTaskAddr(int32_t pla, int32_t ela, const std::u16string& task, int16_t& number,
                                  int32_t& status) = 0;
  virtual bool DPacNameToDPacAddr(int32_t pla, int32_t ela, const std::u16string& dpac, uint16_t& number,
                                  int32_t& status) = 0;
  /// `object` inside the controller PLA:ELA (".Text.<name>" for a text): segment, cell, type, kind.
  virtual bool ModObjNameToVarAddr(int32_t pla, int32_t ela, const std::u16string& object, VarAddress& address,
                                   int32_t& status) = 0;
  /// A whole name (controller, object and variable joined by dots; "." first for the default
  /// controller): the controller's address too.
  virtual bool ObjNameToVarAddr(const std::u16string& name, VarAddress& address, int32_t& status) = 0;
};

/// The look-ups through a client of VEKnam, with flag bit 31 (no prompts).
class VEKnameService : public NameService {
 public:
  explicit VEKnameService(VEKnameClient* client) : client_(client) {}
  VEKnameClient* client() const { return client_; }

  bool ModNameToModAddr(const std::u16string& name, int16_t& pla, int16_t& ela, int32_t& status) override;
  bool TaskNameToTaskAddr(int32_t pla, int32_t ela, const std::u16string& task, int16_t& number,
                          int32_t& status) override;
  bool DPacNameToDPacAddr(int32_t pla, int32_t ela, const std::u16string& dpac, uint16_t& number,
                          int32_t& status) override;
  bool ModObjNameToVarAddr(int32_t pla, int32_t ela, const std::u16string& object, VarAddress& address,
                           int32_t& status) override;
  bool ObjNameToVarAddr(const std::u16string& name, VarAddress& address, int32_t& status) override;

 private:
  VEKnameClient* client_;
};

/// The application's current controller as the command lines see it.
struct AppContext {
  /// The address that the controller "*" stands for; 254:30 when nothing better is known.
  int32_t PLA = 254;
  int32_t ELA = 30;
  /// The current controller folder ("Mod:"), where code files without a folder lie.
  std::u16string moduleFolder;
  /// The name-service client of the current project; null when no module is selected.
  NameService* nameService = nullptr;
};

/// The process's one application context.
AppContext& App();

}  // namespace vek::vektest
