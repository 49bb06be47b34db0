// The application context of the command lines and the look-ups through VEKnam.
#include "vektest/app_context.h"

#include "toolcommon/wrappers.h"

namespace vek::vektest {

namespace {

// Provides the one context that command lines share, and the look-ups that turn names into
// addresses for them. Each look-up converts the name to ANSI, asks VEKnam through the client
// handle without prompting, and returns true for a non-zero answer, with details in status.
constexpr uint32_t kNoPrompt = VEKNAME_NO_PROMPT;

std::string narrow(const std::u16string& text) { return toolcommon::toAnsi(text); }

}  // namespace

// Created at the first call and shared from then on; cApp::SetNewModule fills in its address and
// folder.
AppContext& App() {
  static AppContext context;
  return context;
}

bool VEKnameService::ModNameToModAddr(const std::u16string& name, int16_t& pla, int16_t& ela, int32_t& status) {
  // Reset first, so that a code from an earlier look-up cannot be taken for this one's.
  status = 0;
  return VEKnameModNameToModAddr(client_, narrow(name).c_str(), &pla, &ela, kNoPrompt, &status) != 0;
}

bool VEKnameService::TaskNameToTaskAddr(int32_t pla, int32_t ela, const std::u16string& task, int16_t& number,
                                        int32_t& status) {
  status = 0;
  return VEKnameTaskNameToTaskAddr(client_, uint32_t(pla), uint32_t(ela), narrow(task).c_str(), &number, kNoPrompt,
                                   &status) != 0;
}

bool VEKnameService::DPacNameToDPacAddr(int32_t pla, int32_t ela, const std::u16string& dpac, uint16_t& number,
                                        int32_t& status) {
  status = 0;
  return VEKnameDPacNameToDPacAddr(client_, uint32_t(pla), uint32_t(ela), narrow(dpac).c_str(), &number, kNoPrompt,
                                   &status) != 0;
}

bool VEKnameService::ModObjNameToVarAddr(int32_t pla, int32_t ela, const std::u16string& object, VarAddress& address,
                                         int32_t& status) {
  status = 0;
  // The call below returns only the segment, cell, type and kind, so the controller part is copied
  // from the arguments.
  address.pla = int16_t(pla);
  address.ela = int16_t(ela);
  return VEKnameModObjNameToVarAddr(client_, uint32_t(pla), uint32_t(ela), narrow(object).c_str(), &address.segment,
                                    &address.cell, &address.type, &address.kind, kNoPrompt, &status) != 0;
}

// Here the name alone identifies the variable, so the service fills in pla and ela as well.
bool VEKnameService::ObjNameToVarAddr(const std::u16string& name, VarAddress& address, int32_t& status) {
  status = 0;
  return VEKnameObjNameToVarAddr(client_, narrow(name).c_str(), &address.pla, &address.ela, &address.segment,
                                 &address.cell, &address.type, &address.kind, kNoPrompt, &status) != 0;
}

}  // namespace vek::vektest
