// Resolution records of variable names: the base address and the stride of every index.
#include "vekl/name_resolution.h"

namespace vek::vekl {

// Resolves a name to its base address and finds the stride of each index by looking the name up
// again with that index set to 1 and subtracting. AddressKindOfArea turns the area code into the
// record's kind, with 0 for codes out of range.
int32_t AddressKindOfArea(int32_t area) {
  static constexpr int32_t kKinds[] = {0, 2, 2, 3, 4, 1};
  return area >= 0 && area <= 5 ? kKinds[area] : 0;
}

bool ResolveVariableAddress(IVariableAddressLookup& lookup, const std::string& name,
                            const std::vector<int32_t>& indexPositions, CVariableResolution& out) {
  struct Address {
    int32_t pla = -1, ela = -1, segment = -1, cell = -1, type = 0, area = 0;
  };
  auto look = [&](const std::string& text, Address& a) {
    return lookup.ObjNameToVarAddr(text, a.pla, a.ela, a.segment, a.cell, a.type, a.area);
  };
  Address base;
  if (!look(name, base)) return false;
  out = CVariableResolution{};
  out.type = base.type;
  out.kind = AddressKindOfArea(base.area);
  out.loadNumber = static_cast<uint8_t>(base.segment);
  out.pla = static_cast<uint8_t>(base.pla);
  out.ela = static_cast<uint8_t>(base.ela);
  out.cell = static_cast<uint16_t>(base.cell);
  for (int32_t p : indexPositions) {
    // Each position must point at a '0' in the name, the digit replaced below.
    if (p < 0 || static_cast<size_t>(p) >= name.size() || name[static_cast<size_t>(p)] != '0') return false;
    std::string one = name;
    one[static_cast<size_t>(p)] = '1';
    Address next;
    if (!look(one, next)) return false;
    // With Temp(0) at cell 1 and Temp(1) at cell 3, the cell stride is 2.
    out.strides.push_back(
        {next.segment - base.segment, next.cell - base.cell, next.pla - base.pla, next.ela - base.ela});
  }
  return true;
}

}  // namespace vek::vekl
