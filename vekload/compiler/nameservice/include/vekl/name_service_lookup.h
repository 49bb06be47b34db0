// The name service as the resolution of the address functions' variable names: a registered
// client of the project turns each written name into its address.
#pragma once

#include <cstdint>
#include <string>

#include "vekl/name_resolution.h"
#include "veknam/veknam.h"

namespace vek::vekl {

/// Looks names up with VEKnameObjNameToVarAddr of `client` (which stays the caller's); the
/// service reports why a name does not resolve, without prompting.
class CNameServiceLookup final : public IVariableAddressLookup {
 public:
  explicit CNameServiceLookup(VEKnameClient* client) : client_(client) {}
  bool ObjNameToVarAddr(const std::string& name, int32_t& pla, int32_t& ela, int32_t& segment, int32_t& cell,
                        int32_t& type, int32_t& area) override;
  /// The status word of the last look-up (bits of the name service's status).
  int32_t LastStatus() const { return status_; }

 private:
  VEKnameClient* client_;
  int32_t status_ = 0;
};

}  // namespace vek::vekl
