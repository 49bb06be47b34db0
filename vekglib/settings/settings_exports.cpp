// The exports of the settings family beside the registry's: the OPC servers installed.
#include "runtime/tls_manager.h"
#include "settings/opc_servers.h"
#include "vekglib/opc_servers.h"
#include "vekglib/system.h"
#include "vekglib/tls.h"

VEK_API int32_t VEKlibIsKEPServerEx4Installed(void) {
  vek::rt::syncThread();
  return vek::settings::kepServerFolder(4) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibIsKEPServerEx5Installed(void) {
  vek::rt::syncThread();
  return vek::settings::kepServerFolder(5) ? VEK_TRUE : VEK_FALSE;
}
