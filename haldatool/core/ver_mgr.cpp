// The version manager: versions as texts and numbers, their comparison, and the check that the
// controller's program and the open configuration agree.
#include "haldacore/ver_mgr.h"

#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"

namespace vek::halda::VerMgr {

namespace {

constexpr int kTextNoLibrary = 820;
constexpr int kTextConfigOlder = 821;

VersionRecord configVersion{1, 4, 0, 0};
VersionRecord latestVersion{1, 4, 0, 0};
VersionRecord programVersion{1, 4, 0, 0};

void showNoLibrary(const VersionRecord& program) {
  Messages().ShowMessage(
      TextWith(kTextNoLibrary, {"@PMAJ", std::to_string(program.major), "@PMIN", std::to_string(program.minor)}));
}

/// The configuration takes the program's major and minor; branch and number stay.
void takeMajorMinor(const VersionRecord& program) {
  configVersion.major = program.major;
  configVersion.minor = program.minor;
}

/// A titled, writable document is written and opened again, so the model follows its version.
void saveAndReopen(VersionHost& host) {
  const std::string path = host.DocumentPath();
  if (path == "..." || host.DocumentReadOnly()) return;
  if (host.SaveDocument(path)) host.ReopenDocument(path, false);
}

}  // namespace

void InitLatestVersion() { latestVersion = VersionRecord{1, 4, 0, 0}; }

void SetVersion(const VersionRecord& version) {
  configVersion = version;
  programVersion = version;
}

const VersionRecord& GetVersion() { return configVersion; }
void SetConfigVersion(const VersionRecord& version) { configVersion = version; }
const VersionRecord& GetLatestVersion() { return latestVersion; }
const VersionRecord& GetProgramVersion() { return programVersion; }
void SetProgramVersion(const VersionRecord& version) { programVersion = version; }

std::string GetVersionText(const VersionRecord& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "-" + std::to_string(v.branch) + "-" +
         std::to_string(v.number);
}

int32_t GetVersionNumber(const VersionRecord& v) {
  return int32_t(v.major) * 1000 + int32_t(v.minor) * 100 + int32_t(v.branch) * 50 + int32_t(v.number);
}

int32_t GetMajorMinor(const VersionRecord& v) { return int32_t(v.major) * 10 + int32_t(v.minor); }

int32_t CompareMajorMinor(const VersionRecord& a, const VersionRecord& b) {
  return GetMajorMinor(a) - GetMajorMinor(b);
}

int32_t CompareWithNumber(const VersionRecord& a, const VersionRecord& b) {
  const int32_t d = CompareMajorMinor(a, b);
  if (d < 0) return d;
  return int32_t(a.number) - int32_t(b.number);
}

bool CheckModuleVersion(const VersionRecord& program, bool quiet, VersionHost& host) {
  const int32_t p = GetMajorMinor(program), c = GetMajorMinor(configVersion);
  if (p == c) return true;
  if (quiet) return false;

  if (p < c) {
    bool downgrade = true;
    if (!host.ShowModuleOlder(program.major, program.minor, downgrade)) return false;
    if (!downgrade) {
      host.LoadModuleProgram();
      return false;
    }
    if (!TesSub::ProgramLibExists()) {
      showNoLibrary(program);
      return false;
    }
    takeMajorMinor(program);
    const std::string path = host.DocumentPath();
    if (path == "...") {
      // An untitled document goes through a scratch file of its own, removed afterwards, so the
      // model is rebuilt for the new version and no user's file is touched.
      const std::string scratch = host.NewScratchFile();
      if (scratch.empty()) return false;
      const bool saved = host.SaveDocument(scratch);
      if (saved) host.ReopenDocument(scratch, true);
      host.RemoveFile(scratch);
      host.MakeUntitledWritable();
      return saved;
    }
    saveAndReopen(host);
    return false;
  }

  if (!TesSub::ProgramLibExists()) {
    showNoLibrary(program);
    return false;
  }
  const std::string question = TextWith(
      kTextConfigOlder, {"@PMAJ", std::to_string(program.major), "@PMIN", std::to_string(program.minor), "@CMAJ",
                         std::to_string(configVersion.major), "@CMIN", std::to_string(configVersion.minor)});
  if (host.AskYesNoDefaultNo(question)) {
    takeMajorMinor(program);
    saveAndReopen(host);
  }
  return false;
}

}  // namespace vek::halda::VerMgr
