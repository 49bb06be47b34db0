// The workstation's binding check before a run, its communication settings from the bound
// logical computer, and detaching it.
#include "toolcommon/check_host_bind.h"

#include <cstdint>

#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/tsa.h"

namespace vek::toolcommon::CheckHostBindSub {

namespace {

// Decides whether a project may run on this workstation, which can be bound to one logical
// computer of one project. CheckBinding reads the binding from the settings file and compares its
// project with the one about to run. For the same project it can refresh the communication files
// through UpdateCommSettings; for another it offers to detach the workstation through Detach. The
// binding entries, BoundMode, ThisProject and HostBind, are the state these functions share.
constexpr const char16_t* kMorvane = u"AllLocalUsers:\\Morvane.Ini";
constexpr const char16_t* kHostBindProgram = u"Prod:\\Program\\HostBind.Exe";
constexpr uint32_t kWarning = 0x20000001u;  ///< category 1, a warning
constexpr uint32_t kTranslate = 0x80000000u;

/// The copy options. The workstation's files are replaced by the library's copy, which writes a
/// new file beside the target and renames it over the target only when all of it is there, so a
/// failed copy leaves the old file in place instead of deleting it first.
constexpr int32_t kChannelCopy = GenSub1::kCopyOverwrite | GenSub1::kCopyNoNotify;
// The routing file is copied last and without kCopyNoNotify, so the notification is held back for
// the channel file and left on for the second copy.
constexpr int32_t kRoutingCopy = GenSub1::kCopyOverwrite;
constexpr int32_t kManualChannelCopy = GenSub1::kCopyOverwrite | GenSub1::kCopyMissingSourceOk | GenSub1::kCopyNoNotify;
constexpr int32_t kManualRoutingCopy = GenSub1::kCopyOverwrite | GenSub1::kCopyMissingSourceOk;

int prompt(const std::u16string& text, uint32_t buttons) {
  return VEKmsgPutWithPrompt(toAnsi(text).c_str(), kWarning, "", buttons);
}

void writeMorvane(const char* section, const char* key, const std::u16string& value) {
  VEKintpSetProfileString(toAnsi(kMorvane).c_str(), section, key, toAnsi(value).c_str(), VEKINTP_SET_NO_TEST);
}

std::u16string translated(const std::u16string& path) { return VEKlibDLL::TransVirtDrive(path, kTranslate); }

uint32_t fileTime(const std::u16string& path) {
  // Starting from 0 gives a defined result even if the call does not set the time.
  uint32_t tsa = 0;
  VEKGetFileTime(toAnsi(path).c_str(), &tsa);
  return tsa;
}

bool copy(const std::u16string& source, const std::u16string& target, int32_t options) {
  std::u16string errorText;
  // CopyFileWithPrompt writes its outcome into the flags it is given, so it gets a copy and the
  // constants stay usable as options.
  int32_t flags = options;
  return GenSub1::CopyFileWithPrompt(source, target, flags, errorText);
}

bool startHostBind() { return GenSub1::StartApplication(kHostBindProgram, {}); }

std::u16string warningText(const std::u16string& boundProject, const std::u16string& computer,
                           const std::u16string& runningProject) {
  const std::u16string crlf = u"\r\n";
  return u"This (physical) computer is attached to the following (logical) computer:" + crlf + u"* Project: " +
         GenSub1::ProjectRelativeName(boundProject) + crlf + u"* Computer: " + computer + crlf + crlf +
         u"You are however running the following project now: " + GenSub1::ProjectRelativeName(runningProject) + crlf +
         crlf + u"Computers used for designing (and testing) " +
         u"several projects, should NOT be attached to any (logical) computer and " +
         u"you should configure the communication settings manually." + crlf + crlf +
         u"Hit 'Ok' to detach this computer (and be able to configure the communication settings).";
}

}  // namespace

// True lets the run go on; false stops it, also when the user has just detached the workstation or
// the binding program was started. A missing ThisProject entry defaults to the folder being
// checked and so counts as the same project.
bool CheckBinding(const std::u16string& projectFolder) {
  const std::u16string thisProject = GenSub1::GetProfileSetting(kMorvane, u"Morvane", u"ThisProject", projectFolder);
  const std::u16string hostBind = GenSub1::GetProfileSetting(kMorvane, u"Morvane", u"HostBind", u"");
  const std::u16string boundMode = GenSub1::GetProfileSetting(kMorvane, u"VEKcom", u"BoundMode", u"");

  if (boundMode.empty()) {
    const std::u16string inProject = GenSub1::GetProfileSetting(
        GenSub1::PathJoin(projectFolder, u"ProjectProperties.Vek"), u"Project", u"CommSettingsInProject", u"");
    if (!GenSub1::IsYes(inProject)) return true;
    // The project keeps its settings per logical computer: the workstation must be bound first.
    startHostBind();
    return false;
  }
  // This is the state after a detach: BoundMode is No and HostBind is empty, so the next check
  // passes here without a question.
  if (hostBind.empty()) return true;

  if (locale::equal(toAnsi(thisProject).c_str(), toAnsi(projectFolder).c_str())) {
    // A failed update does not stop the run; the result is dropped on purpose and the settings
    // already in place stay in use.
    if (GenSub1::IsYes(boundMode)) (void)UpdateCommSettings(thisProject + u"\\" + hostBind);
    return true;
  }

  // Detach runs only after Ok, and the entries are cleared only when it succeeds, so a cancelled
  // or failed detach keeps the binding.
  if (prompt(warningText(thisProject, hostBind, projectFolder), GenSub1::kStyleOkCancel) == GenSub1::kOk && Detach()) {
    writeMorvane("Morvane", "ThisProject", u"");
    writeMorvane("Morvane", "HostBind", u"");
    startHostBind();
  }
  return false;
}

bool UpdateCommSettings(const std::u16string& computerFolder) {
  const std::u16string channelFile = translated(u"AllLocalUsers:\\VEKcom.Ini");
  const std::u16string routingFile = translated(u"AllLocalUsers:\\VEKcomRouting.Ini");
  const std::u16string channelCopy = GenSub1::PathJoin(computerFolder, u"VEKcom.Vek");
  const std::u16string routingCopy = GenSub1::PathJoin(computerFolder, u"VEKcomRouting.Vek");
  // Equal times are the same version, whichever side is newer.
  if (fileTime(channelFile) == fileTime(channelCopy) && fileTime(routingFile) == fileTime(routingCopy)) return true;
  if (!copy(channelCopy, channelFile, kChannelCopy)) return false;
  return copy(routingCopy, routingFile, kRoutingCopy);
}

bool Detach() {
  const int answer = prompt(
      u"Do you wish to go back to the previous communication settings (you had when this computer was detached) ?",
      GenSub1::kStyleYesNoCancel);
  if (answer == GenSub1::kYes) {
    // A missing manual file is accepted by the copy options: the copy then reports success and the
    // present file stays.
    if (!copy(translated(u"AllLocalUsers:\\VEKcom.Manual.Ini"), translated(u"AllLocalUsers:\\VEKcom.Ini"),
              kManualChannelCopy))
      return false;
    if (!copy(translated(u"AllLocalUsers:\\VEKcomRouting.Manual.Ini"), translated(u"AllLocalUsers:\\VEKcomRouting.Ini"),
              kManualRoutingCopy))
      return false;
  } else if (answer != GenSub1::kNo) {
    return false;
  }
  // The mode is written last, after No or after both copies have succeeded, so leaving early keeps
  // the old BoundMode.
  writeMorvane("VEKcom", "BoundMode", u"No");
  return true;
}

}  // namespace vek::toolcommon::CheckHostBindSub
