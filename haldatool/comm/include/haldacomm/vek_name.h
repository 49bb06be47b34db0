// HaldaTool's two wrappers of the name service: a data package's name by its number, and the
// path of a controller-language file of the module, each copied out of the service's result.
#pragma once

#include <cstdint>
#include <string>

#include "veknam/veknam.h"

namespace vek::halda::VEKname {

/// The name of data package `number` of the controller PLA:ELA; `name` empty on failure.
int16_t DPacAddrToDPacName(VEKnameClient* client, int16_t pla, int16_t ela, int16_t number, std::string& name,
                           uint32_t flags, int32_t& status);
/// The full path of that controller-language file in the module's folder; `path` empty on failure.
int16_t GetVEKLFilePath(VEKnameClient* client, int16_t pla, int16_t ela, std::string& fileName, std::string& path,
                        uint32_t flags, int32_t& status);

}  // namespace vek::halda::VEKname
