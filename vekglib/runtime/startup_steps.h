// The library's start-up steps, run in this order at load and undone in reverse at unload.
// Each subsystem defines the steps it owns; steps not built yet are empty.
#pragma once

namespace vek::startup {

// Before every step, each layer above the core runtime installs what the layers below it call of
// it (the only calls that go up the layers).
void textHooks();
void messageSystemHooks();
void settingsHooks();
void messageBufferHooks();
void messageTextHooks();

void capabilities();     // 1
void settingsReaders();  // 2
void settingsReadersFlush();
void undefinedAttributeText();  // 3
void knownFolders();            // 4
void sharedHeap();              // 6
void sharedHeapRelease();
void libSharedBlock();  // 7
void libSharedBlockRelease();
void messageClientLock();  // 8
void messageClientLockRelease();
void pathCharacterSet();  // 9
void resultSlots();       // 10
void resultSlotsRelease();
void applicationObjects();  // 11
void vekNet();              // 12
void vekNetRelease();
void fileWatch();  // 13
void fileWatchRelease();
void networkNames();  // 14
void networkNamesRelease();
void threadLocalStorage();  // 15
void threadLocalStorageRelease();
void helpWindow();  // 16
void helpWindowRelease();
void stationProcessTable();  // 17
void stationProcessTableRelease();
void helperProcess();  // 18
void helperProcessRelease();
void localeAndPipes();  // 19
void localeAndPipesRelease();
void virtualDrives();  // 20
void virtualDrivesRelease();
void messageSystem();  // 21
void messageSystemRelease();
void crashReport();          // 21a: the crash report's writer and fatal signals
void profileWriter();        // 22
void communicationClient();  // 23
void communicationClientRelease();

}  // namespace vek::startup
