// Start-up steps of the file layer.
#include "text/locale_engine.h"
#include "runtime/startup_steps.h"

namespace vek::startup {

void localeAndPipes() { locale::fillLibraryTable(); }
void localeAndPipesRelease() {}

}  // namespace vek::startup
