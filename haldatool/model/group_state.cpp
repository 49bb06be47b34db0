// The remembered state of group rows.
#include "haldamodel/group_state.h"

#include "vekglib/intp_api.h"

namespace vek::halda {

namespace {

// Reading and saving both build the entry name here, so they agree: group "Fan" is kept as
// "Fan_Expanded".
std::string expandedKey(const std::string& groupKey) { return groupKey + "_Expanded"; }

}  // namespace

bool ReadGroupExpanded(const std::string& section, const std::string& groupKey) {
  // A group with no remembered state starts expanded.
  return VEKintpGetProfileLogic(kToolSettingsFile, section.c_str(), expandedKey(groupKey).c_str(), VEK_TRUE) != 0;
}

void SaveGroupsExpanded(const std::string& section, PropCtrl& list) {
  PropItems& items = list.Items();
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    // Only group rows have an open state to remember; parameter rows are passed over.
    if (!item || item->Kind() != kItemGroup) continue;
    VEKintpSetProfileLogic(kToolSettingsFile, section.c_str(), expandedKey(item->Key()).c_str(),
                           item->Expanded() ? VEK_TRUE : VEK_FALSE, VEKINTP_SET_NO_TEST);
  }
}

}  // namespace vek::halda
