// The converter's resolution of the variable names that the address functions and ModVar take:
// the name service gives the address of one written name; indexes are measured by asking again
// with each index at 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekl/compile_context.h"

namespace vek::vekl {

/// What the resolution asks of the name service: the address of one variable name (with every
/// index written as a number). False, its reasons reported by the service, when it has none.
class IVariableAddressLookup {
 public:
  virtual ~IVariableAddressLookup() = default;
  /// `area` is the service's area code 0 to 5; `segment` the load number (or text number).
  virtual bool ObjNameToVarAddr(const std::string& name, int32_t& pla, int32_t& ela, int32_t& segment, int32_t& cell,
                                int32_t& type, int32_t& area) = 0;
};

/// The address kind of a name-service area code: 0 to 5 give 0, 2, 2, 3, 4, 1 (others 0).
int32_t AddressKindOfArea(int32_t area);

/// Fills `out` for `name`, whose indexes stand as "0" at `indexPositions`: the address with
/// every index 0, and for each index the change of load number, cell, PLA and ELA when that
/// index alone is 1. False when any of the names cannot be resolved.
bool ResolveVariableAddress(IVariableAddressLookup& lookup, const std::string& name,
                            const std::vector<int32_t>& indexPositions, CVariableResolution& out);

}  // namespace vek::vekl
