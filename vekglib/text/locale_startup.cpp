// Start-up steps of the text layer.
#include "runtime/message_box_text.h"
#include "runtime/name_compare.h"
#include "runtime/startup_steps.h"
#include "text/locale_engine.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"

namespace vek::startup {

// Hands the runtime its name comparison and message-box conversion; equality and hash go in
// together because names that compare equal must hash alike.
void textHooks() {
  rt::installNameCompare({&locale::equal, &locale::hash});
  rt::installMessageBoxText(&cp::ansiToUtf8);
}

void localeAndPipes() { locale::fillLibraryTable(); }
void localeAndPipesRelease() {}

}  // namespace vek::startup
