// The open or closed state of a property list's group rows, kept in the tool's settings file
// under a section per category or view and the key of the group followed by "_Expanded".
#pragma once

#include <string>

#include "haldamodel/prop_list.h"

namespace vek::halda {

/// The tool's settings file.
inline constexpr const char* kToolSettingsFile = "Halda tool.Ini";

/// The remembered state of a group; open when nothing is remembered.
bool ReadGroupExpanded(const std::string& section, const std::string& groupKey);
/// Writes the state of every group row of the list.
void SaveGroupsExpanded(const std::string& section, PropCtrl& list);

}  // namespace vek::halda
