// Test-host commands on the known folders and the virtual drives. Paths are single words.
#include <string>

#include "settings/bootstrap_settings.h"
#include "testkit/host_commands.h"
#include "vekglib/host_path.h"
#include "vekglib/known_folders.h"
#include "vekglib/virtual_drives.h"

// folders: "<machine>|<user>|<all local users>|<host path of all local users>"
VEK_HOST_COMMAND("folders") {
  return std::string(VEKlibMachineDataPath) + "|" + VEKlibUserAppDataPath + "|" + VEKlibALUDataPath + "|" +
         vek::settings::allLocalUsersFolderHost();
}

// trans <path>: "<error> <translation in the process domain>"
VEK_HOST_COMMAND("trans") {
  int32_t error = 0;
  const std::string result = VEKTransVirtDrive(args.at(0).c_str(), 0, &error);
  return std::to_string(error) + " " + result;
}

// hostpath <path>: the host path that the translation of the path in the process domain names.
VEK_HOST_COMMAND("hostpath") {
  int32_t error = 0;
  return vek::files::toHostPath(VEKTransVirtDrive(args.at(0).c_str(), 0, &error));
}
