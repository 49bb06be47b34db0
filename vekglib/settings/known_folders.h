// The known folders: the stand-ins of the Windows folders, the machine, user and all-local-users
// data folders, the product folder and the paths of their settings files, fixed while the
// library loads.
#pragma once

#include <string>

namespace vek::settings {

/// The data folders, found from the registry values MachineFolder and UserDataFolder of
/// "Software\Norrvik". Texts are in the library's path form (UTF-16).
struct DataFolders {
  /// The system folder ($VEK_MACHINE_FOLDER, else /var/lib/vek): the stand-in of the system
  /// Windows folder and of the Windows folder.
  std::u16string systemWindows;
  std::u16string windows;
  /// The system folder's "system" folder: the stand-in of the Windows system folder.
  std::u16string windowsSystem;
  std::u16string machine;
  std::u16string user;
  std::u16string allLocalUsers;
  /// Host path of the all-local-users folder.
  std::string allLocalUsersHost;
};

/// Finds the data folders now, as the library does at load: it creates the service settings
/// folder or the user's folder when it needs them and writes UserDataFolder back when it had to
/// find it anew.
DataFolders findDataFolders();

/// The product folder: `VEK_PRODUCT_DIR`, else ProductDir of section "Morvane" in Morvane.ini of
/// `machineFolder`, else "/opt/vek".
std::u16string findProductFolder(const std::u16string& machineFolder);

/// The folders fixed at load.
struct KnownFolders {
  DataFolders data;
  std::u16string product;
  /// "Morvane.ini" in the machine, user and all-local-users folders.
  std::u16string machineSettings;
  std::u16string userSettings;
  std::u16string allLocalUsersSettings;
  /// Set once the set-up is complete; the virtual drives use the folders only then.
  bool initialised = false;
};

/// The process's known folders; `initialised` is false until start-up has set them up.
const KnownFolders& knownFolders();

/// The data folders of this process, found once, on first use (the code page setting is read
/// from the all-local-users folder, before the rest of the known folders is set up).
const DataFolders& processDataFolders();

/// The user's local application data folder: `VEK_LOCAL_APPDATA`, else `$XDG_DATA_HOME`, else
/// ~/.local/share; "" when none can be named.
std::u16string localApplicationDataFolder();
/// The user's temporary folder: `$TMPDIR`, else /tmp, without a trailing separator.
std::u16string temporaryFolder();

/// `folder`, a separator unless it ends in one (or is empty, a bare drive or a drive root), and
/// `name`; the separator is `/` for a folder written with `/` only, else `\`.
std::u16string folderFile(const std::u16string& folder, std::u16string_view name);

}  // namespace vek::settings
