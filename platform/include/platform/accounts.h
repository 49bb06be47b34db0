// Users and groups: the product group, group membership, modes of files and folders.
#pragma once

#include "platform/export.h"

#include <string>
#include <system_error>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// The id of the product group "vek"; false when the machine has no such group.
bool productGroup(unsigned& gid);

unsigned currentUserId();

/// Whether user `uid` belongs to group `gid`, as primary or supplementary group.
bool userInGroup(unsigned uid, unsigned gid);

/// Sets the mode of a file or folder, and its group unless `gid` is negative.
std::error_code setAccess(const std::string& path, unsigned mode, long gid);

/// The user's home folder: $HOME, else the account's.
std::string homeFolder();

}  // namespace vek::platform
VEK_PLATFORM_API_END
