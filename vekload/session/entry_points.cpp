// The four exports of libVEKload.so ("Prod:\System\VEKload.dll").
#include "vekglib/version.h"
#include "vekload/ui/default_handler.h"
#include "vekload_module.h"

VEK_FILE_VERSION(3, 0, 1, 1);

VEK_COMPONENT_ENTRY_POINTS(vek::load::module())

namespace {
// The component's sessions report through the default handler: its window where the host runs a
// Qt application, standard output and standard error elsewhere.
const bool g_defaultHandler = (vek::load::InstallDefaultHandler(), true);
}  // namespace
