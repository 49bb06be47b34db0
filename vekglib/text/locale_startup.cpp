// Start-up steps of the file layer.
#include "runtime/startup_steps.h"
#include "text/locale_engine.h"

namespace vek::startup {

void localeAndPipes() { locale::fillLibraryTable(); }
void localeAndPipesRelease() {}

}  // namespace vek::startup
