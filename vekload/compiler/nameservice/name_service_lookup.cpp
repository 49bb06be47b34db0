// Variable names resolved by the name service for the address functions.
#include "vekl/name_service_lookup.h"

namespace vek::vekl {

// Adapts the name service's look-up to the resolver's interface: results reach the caller only on
// success, which is -1, and the 16-bit address parts widen through uint16_t, so 0xFFFF becomes
// 65535, not -1.
bool CNameServiceLookup::ObjNameToVarAddr(const std::string& name, int32_t& pla, int32_t& ela, int32_t& segment,
                                          int32_t& cell, int32_t& type, int32_t& area) {
  int16_t p = -1, e = -1, s = -1, c = -1;
  int32_t t = 0, k = 0;
  status_ = 0;
  if (VEKnameObjNameToVarAddr(client_, name.c_str(), &p, &e, &s, &c, &t, &k, VEKNAME_NO_PROMPT, &status_) != -1)
    return false;
  pla = static_cast<uint16_t>(p);
  ela = static_cast<uint16_t>(e);
  segment = static_cast<uint16_t>(s);
  cell = static_cast<uint16_t>(c);
  type = t;
  area = k;
  return true;
}

}  // namespace vek::vekl
