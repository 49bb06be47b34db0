// The name-service wrappers of HaldaTool.
#include "haldacomm/vek_name.h"

namespace vek::halda::VEKname {

// Wraps two C calls of the name library so that they return std::string: the status is zeroed
// first, and the text is empty unless the call succeeds and yields a pointer.
int16_t DPacAddrToDPacName(VEKnameClient* client, int16_t pla, int16_t ela, int16_t number, std::string& name,
                           uint32_t flags, int32_t& status) {
  const char* found = nullptr;
  status = 0;
  const int32_t result = VEKnameDPacAddrToDPacName(client, uint32_t(uint16_t(pla)), uint32_t(uint16_t(ela)),
                                                   uint32_t(uint16_t(number)), &found, flags, &status);
  name = result && found ? std::string(found) : std::string();
  return int16_t(result);
}

int16_t GetVEKLFilePath(VEKnameClient* client, int16_t pla, int16_t ela, std::string& fileName, std::string& path,
                        uint32_t flags, int32_t& status) {
  const char* found = nullptr;
  status = 0;
  // Going through uint16_t prevents sign extension: -1 is passed as 65535, not 4294967295.
  const int32_t result = VEKnameGetVEKLFilePath(client, uint32_t(uint16_t(pla)), uint32_t(uint16_t(ela)),
                                                fileName.c_str(), &found, flags, &status);
  // The null check is needed because a std::string can not be built from null.
  path = result && found ? std::string(found) : std::string();
  return int16_t(result);
}

}  // namespace vek::halda::VEKname
