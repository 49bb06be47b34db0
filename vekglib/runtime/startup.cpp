// Library start-up: the process-wide objects are made in one fixed order when the library is
// loaded, each registering its undoing, so that unload runs them in reverse. This table is the one
// place that names every layer (vekglib/layers.txt gives it a layer of its own, above all others).
#include <cstdlib>

#include "runtime/startup_steps.h"

namespace vek::startup {
namespace {

struct Step {
  void (*init)();
  void (*fini)();
};

constexpr Step kSteps[] = {
    {textHooks, nullptr},
    {messageSystemHooks, nullptr},
    {settingsHooks, nullptr},
    {messageBufferHooks, nullptr},
    {messageTextHooks, nullptr},
    {capabilities, nullptr},
    {settingsReaders, settingsReadersFlush},
    {undefinedAttributeText, nullptr},
    {knownFolders, nullptr},
    {sharedHeap, sharedHeapRelease},
    {libSharedBlock, libSharedBlockRelease},
    {messageClientLock, messageClientLockRelease},
    {pathCharacterSet, nullptr},
    {resultSlots, resultSlotsRelease},
    {applicationObjects, nullptr},
    {vekNet, vekNetRelease},
    {fileWatch, fileWatchRelease},
    {networkNames, networkNamesRelease},
    {threadLocalStorage, threadLocalStorageRelease},
    {helpWindow, helpWindowRelease},
    {stationProcessTable, stationProcessTableRelease},
    {helperProcess, helperProcessRelease},
    {localeAndPipes, localeAndPipesRelease},
    {virtualDrives, virtualDrivesRelease},
    {messageSystem, messageSystemRelease},
    {crashReport, nullptr},
    {profileWriter, nullptr},
    {communicationClient, communicationClientRelease},
};

__attribute__((constructor)) void loadLibrary() {
  for (const Step& step : kSteps) {
    step.init();
    if (step.fini) std::atexit(step.fini);
  }
}

}  // namespace
}  // namespace vek::startup
