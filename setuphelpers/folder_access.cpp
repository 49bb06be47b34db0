// A data folder opened to the product group.
#include <cerrno>

#include "paths/host_path.h"
#include "platform/accounts.h"
#include "platform/filesystem.h"
#include "platform/setup_access.h"
#include "platform/system_info.h"
#include "settings/known_folders.h"
#include "settings/registry_paths.h"
#include "setup_core.h"

namespace vek::setup {
namespace {

// Whether `folder` is `root` or lies in it (both resolved).
bool within(const std::string& folder, const std::string& root) {
  // resolved() gives "" for a path it cannot resolve; such a root contains nothing, and back()
  // below needs a non-empty string.
  if (root.empty()) return false;
  if (folder == root) return true;
  // The closing slash keeps a sibling from matching: with root /opt/vek, /opt/vek/bin lies inside
  // but /opt/vekdata does not. A root of "/" already ends in one.
  const std::string prefix = root.back() == '/' ? root : root + "/";
  return folder.compare(0, prefix.size(), prefix) == 0;
}

std::string resolved(const std::string& path) {
  std::string out;
  return platform::realPath(path, out) ? std::string() : out;
}

}  // namespace

bool isProductFolder(const std::string& hostFolder) {
  const std::string folder = resolved(hostFolder);
  if (folder.empty()) return false;
  // Both sides are compared in resolved form, so a product folder reached through a link is still
  // recognised. Empty entries are skipped in the loop.
  std::vector<std::string> products = {platform::environmentVariable("VEK_PRODUCT_DIR"), "/opt/vek"};
  std::u16string machine;
  if (reg::readString(u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder", machine) && !machine.empty())
    products.push_back(paths::toHostPathW(settings::findProductFolder(machine)));
  // Checked even when MachineFolder is recorded, so a product named from the system folder is
  // covered as well.
  products.push_back(paths::toHostPathW(settings::findProductFolder(systemFolder())));
  for (const std::string& product : products)
    if (!product.empty() && within(folder, resolved(product))) return true;
  return false;
}

uint32_t openUpFolder(const std::u16string& folder, unsigned gid) {
  const std::string path = paths::toHostPathW(folder);
  // An empty name counts as missing without asking the file system about its converted path.
  const platform::FileKind kind = folder.empty() ? platform::FileKind::None : platform::fileKind(path);
  if (kind == platform::FileKind::None) return kErrorFileNotFound;
  if (kind != platform::FileKind::Directory) return kErrorDirectory;
  // The programs and libraries stay writable by their owner only.
  if (isProductFolder(path)) return kErrorAccessDenied;
  // The grant goes to the folder the checks saw, not through a link in its name.
  const std::error_code ec = platform::grantGroupFolderAccess(resolved(path), gid);
  if (!ec) return kErrorSuccess;
  // Errors with a matching Win32 code keep their meaning; the rest are reported as access denied.
  if (ec == std::errc::no_such_file_or_directory) return kErrorFileNotFound;
  if (ec == std::errc::not_a_directory) return kErrorDirectory;
  if (ec == std::errc::operation_not_supported) return kErrorNotSupported;
  return kErrorAccessDenied;
}

uint32_t openUpFolderToProductGroup(const std::u16string& folder) {
  unsigned gid = 0;
  // Without the group there is nothing to grant, yet a missing folder still gives 2 and a product
  // folder 5, so 1332 is returned only after both checks.
  if (!platform::productGroup(gid)) {
    const std::string path = paths::toHostPathW(folder);
    if (folder.empty() || !platform::pathExists(path)) return kErrorFileNotFound;
    if (isProductFolder(path)) return kErrorAccessDenied;
    return kErrorNoneMapped;
  }
  return openUpFolder(folder, gid);
}

}  // namespace vek::setup
