// The library's registration entry points, run by the installer.
#include "components/registration.h"
#include "vekglib/system.h"

VEK_API HRESULT DllRegisterServer(void) { return vek::component::registerWithCurrentSink(); }

VEK_API HRESULT DllUnregisterServer(void) { return VEK_S_OK; }
