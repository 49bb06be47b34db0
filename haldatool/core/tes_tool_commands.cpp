// The commands on the connected controller and on the document as a whole: the whole-model
// jobs, the controller's clock, reloading its program with the upgrade offer, the search, the
// address change and the change of model.
#include <chrono>
#include <cmath>
#include <thread>

#include "haldacore/access_mgr.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/job_services.h"
#include "haldamodel/services.h"
#include "haldamodel/synch_cfg.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/virtual_drives.h"

namespace vek::halda {

namespace {

namespace GenSub1 = toolcommon::GenSub1;
using toolcommon::fromAnsi;

// Carries out the commands that act on the connected controller or on the whole document. Dialogs,
// module, document and some services come from the command services, with fallbacks where one is
// not supplied. Most of the logic lies in LoadModuleProgram, which compares program and
// configuration versions, asks the user, and then runs the load with the OS upgrade offer inside
// it. The model change works in two steps, SelectModel reporting through its result and
// modelChanged_, and ChangeModel acting on them.
enum : int {
  kTextProgramNewer = 351,
  kTextNoProgram = 352,
  kTextConfigOlder = 827,
  kTextNoAnswer = 830,
};

constexpr uint32_t kQuiet = 0x80000000u;
constexpr int16_t kSerialLine = 1;
constexpr int32_t kModuleDomain = 2;
constexpr int kParamModel = 340;
/// Readings of the clock while it shows second 59: well over the one second it takes.
constexpr int kClockReadings = 300;

std::tm systemTime() {
  // The commands run on the user-interface thread alone.
  const std::time_t now = std::time(nullptr);
  // The C library hands out a shared static buffer, so its content is copied on return; a null
  // becomes a time with zero fields.
  const std::tm* local = std::localtime(&now);
  return local ? *local : std::tm{};
}

std::string majorMinorText(const VersionRecord& v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

}  // namespace

// Returns a shared plain instance of the interface when no module is supplied, so the commands can
// call it without a null test. commandDialogs does the same.
ControllerModuleIf& TesTool::commandModule() {
  static ControllerModuleIf none;
  return commands_.module ? *commands_.module : none;
}

CommandDialogsIf& TesTool::commandDialogs() {
  static CommandDialogsIf none;
  return commands_.dialogs ? *commands_.dialogs : none;
}

// ---- revisions

bool Revision::Parse(const std::string& text, Revision& out) {
  // major "." minor "-" branch "-" number, each a decimal number; the minor may have a point.
  const size_t point = text.find('.');
  // The dashes are sought from the point onwards. In "3.10-0-0" the point is at 1 and the dashes
  // at 4 and 6, which cuts the text into 3, 10, 0 and 0.
  const size_t dash1 = text.find('-', point == std::string::npos ? 0 : point);
  const size_t dash2 = dash1 == std::string::npos ? dash1 : text.find('-', dash1 + 1);
  if (point == std::string::npos || dash1 == std::string::npos || dash2 == std::string::npos) return false;
  // Nine digits at most keep std::stoi from overflowing, as 999999999 still fits 32 bits. The
  // digit test refuses signs and blanks, on which the conversion would otherwise be lenient.
  auto whole = [](const std::string& part, int32_t& value) {
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(part);
    return true;
  };
  const std::string minor = text.substr(point + 1, dash1 - point - 1);
  const size_t minorPoint = minor.find('.');
  int32_t minorWhole = 0, minorTenths = 0;
  if (!whole(minor.substr(0, minorPoint), minorWhole)) return false;
  if (minorPoint != std::string::npos && !whole(minor.substr(minorPoint + 1), minorTenths)) return false;
  Revision r;
  if (!whole(text.substr(0, point), r.major) || !whole(text.substr(dash1 + 1, dash2 - dash1 - 1), r.branch) ||
      !whole(text.substr(dash2 + 1), r.number))
    return false;
  // For "1.4.5-0-0" the minor is 4.5. The two halves were checked as digits above, so std::stod
  // gets a plain number, and a second point in the minor has already been refused. The caller's
  // revision is written only after everything has parsed.
  r.minor = minorPoint == std::string::npos ? double(minorWhole) : std::stod(minor);
  out = r;
  return true;
}

// The first part that differs decides, from major down to number. Equal revisions are not older,
// so an image equal to the controller's is not installed.
bool Revision::Older(const Revision& a, const Revision& b) {
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  if (a.branch != b.branch) return a.branch < b.branch;
  return a.number < b.number;
}

// ---- whole-model jobs

namespace {

// A supplied service replaces the whole job. Otherwise the manager must be initialised with the
// operation first, then passed to the model objects that can synchronise, and run last.
bool runModelJob(TesTool& tool, int16_t op, bool ui) {
  if (tool.GetCommandServices().RunModelJob) return tool.GetCommandServices().RunModelJob(op, ui);
  SynchCfgMgr mgr;
  mgr.Init(op, ui);
  for (const auto& entry : tool.GetModelCollection())
    if (auto* synchable = dynamic_cast<SynchableIf*>(entry.item.get())) synchable->SynchCfg(mgr, "");
  return mgr.Synch();
}

}  // namespace

bool TesTool::LoadAllParams(bool confirm) { return runModelJob(*this, SynchCfgMgr::kLoad, confirm); }
bool TesTool::SynchAllParams() { return runModelJob(*this, SynchCfgMgr::kSynch, true); }
bool TesTool::SetAllDefaults() { return runModelJob(*this, SynchCfgMgr::kReset, true); }

// ---- the controller's clock

void TesTool::SetModuleDateTime() {
  CommandDialogsIf& dialogs = commandDialogs();
  ControllerModuleIf& module = commandModule();
  // The dialog comes before the connection, so a cancel leaves the controller alone.
  if (!dialogs.ShowSetModuleDateTime()) return;
  if (!JobController().Connect(AccessMgr::kLevelService, 0)) return;
  const auto clock = commands_.LocalTime ? commands_.LocalTime : std::function<std::tm()>(systemTime);
  // Date and time are read at once, past a second 59, so that both belong to one minute and day.
  std::tm now = clock();
  // With the system clock the readings are 10 ms apart, so the wait ends after about three seconds
  // at worst; a supplied clock is read again without sleeping. If second 59 never passes, the last
  // reading is used.
  for (int i = 0; now.tm_sec == 59 && i < kClockReadings; ++i) {
    if (!commands_.LocalTime) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = clock();
  }
  module.SetDateTime(now, now);
}

// ---- the controller's program

void TesTool::ReloadModule() {
  CommandDialogsIf& dialogs = commandDialogs();
  bool synchBefore = false, loadAfter = false;
  if (dialogs.ShowReloadModule(synchBefore, loadAfter)) LoadModuleProgram(synchBefore, loadAfter);
}

std::string TesTool::GetLoadFileName() {
  ControllerModuleIf& module = commandModule();
  // A missing file entry counts as "Yes". The comparison is exact: "No" selects the plain file,
  // while "no" still selects the one with the "Mlib:" prefix.
  const std::u16string registers = GenSub1::GetProfileSetting(fromAnsi(module.GetModuleDir() + "\\Exists.Mod"),
                                                              u"Module", u"RegistersInLibrary", u"Yes");
  return registers == u"No" ? "Load.Mdl" : "Mlib:Load.Mdl";
}

void TesTool::LoadModuleProgram(bool synchBefore, bool loadAfter) {
  ControllerModuleIf& module = commandModule();
  const std::string loadFile = GetLoadFileName();
  const std::string folder = module.GetModuleDir() + "\\";

  // Steps of every load: the upgrade offer on the serial line, the module domain, the cool
  // start and the load itself; false when the cool start fails.
  auto load = [&]() {
    if (module.GetCommPath() == kSerialLine) OfferOsUpgrade();
    int32_t error = 0;
    VEKSetVirtDomain(kModuleDomain, folder.c_str(), kQuiet, &error);
    if (!module.StartModule(folder, true)) return false;
    module.LoadModule(folder, loadFile, true);
    return true;
  };

  int16_t tesSw = 0;
  VersionRecord program;
  // The three tests stop at the first failure, and GetTesVer fills the program version used
  // further down. Past this block the version can therefore be relied on.
  const bool running = module.GetTesSw(tesSw, kQuiet) && module.GetTesVer(program) && AccessMgr::PasswordVarsPresent();
  if (!running) {
    // Polling tells a controller that does not answer from one that answers but has no usable
    // program; only the latter is offered a load.
    if (!module.Poll()) {
      GenSub1::ShowMessage(fromAnsi(GetText(kTextNoAnswer)));
      return;
    }
    if (GenSub1::AskYesNo(fromAnsi(GetText(kTextNoProgram)))) load();
    return;
  }

  const VersionRecord config = VerMgr::GetVersion();
  // With program 1.5-0-0 and configuration 1.4-0-0 the numbers are 1500 and 1400, so the user must
  // agree to replace the newer program.
  if (VerMgr::GetVersionNumber(program) > VerMgr::GetVersionNumber(config)) {
    const std::string question = ReplaceTags(GetText(kTextProgramNewer), {"@MREV", VerMgr::GetVersionText(program),
                                                                          "@NREV", VerMgr::GetVersionText(config)});
    if (!GenSub1::AskYesNo(fromAnsi(question))) return;
  }
  if (!AccessMgr::CheckAccessRights(AccessMgr::kLevelCommissioning)) return;
  // Synchronising must come before the load, while the controller still runs its present program.
  if (synchBefore) SynchAllParams();
  const VersionRecord& latest = VerMgr::GetLatestVersion();
  if (VerMgr::GetVersionNumber(VerMgr::GetVersion()) < VerMgr::GetVersionNumber(latest)) {
    // The tags change roles: here @NREV is the newest version and @MREV the configuration's, while
    // in the question above @MREV is the program's and @NREV the configuration's.
    const std::string question = ReplaceTags(
        GetText(kTextConfigOlder), {"@NREV", majorMinorText(latest), "@MREV", majorMinorText(VerMgr::GetVersion())});
    // Yes raises the configuration before the load, No loads with it as it is, and Cancel stops
    // before the load but does not undo a synchronisation already done.
    switch (GenSub1::AskYesNoCancel(fromAnsi(question))) {
      case GenSub1::kYes: AdoptNewestVersion(); break;
      case GenSub1::kCancel: return;
      default: break;
    }
  }
  if (!load()) return;
  if (loadAfter) LoadAllParams(false);
}

// Takes over major and minor only: 1.3-2-5 with a newest version of 1.4-0-0 becomes 1.4-2-5. The
// program version is left alone, because the controller has not been loaded yet.
void TesTool::AdoptNewestVersion() {
  VersionRecord version = VerMgr::GetVersion();
  version.major = VerMgr::GetLatestVersion().major;
  version.minor = VerMgr::GetLatestVersion().minor;
  VerMgr::SetConfigVersion(version);
  VersionHost* document = commands_.document;
  const std::string path = document ? document->DocumentPath() : std::string("...");
  if (document && path != "..." && !document->DocumentReadOnly()) {
    // Reopening depends on the save, because the file would otherwise bring back the old version.
    // An untitled or read-only document cannot take this way and is replaced by a new one.
    if (document->SaveDocument(path)) document->ReopenDocument(path, false);
  } else {
    NewDocument();
  }
}

void TesTool::OfferOsUpgrade() {
  ControllerModuleIf& module = commandModule();
  std::unique_ptr<OsUpgradeIf> upgrade =
      commands_.NewOsUpgrade ? commands_.NewOsUpgrade() : NewComponentOsUpgrade(commands_.mainWindow);
  if (!upgrade) return;
  // The component needs the module folder before it is asked for information, and the revisions
  // are read only after GetInfo has succeeded.
  upgrade->SetModule(module.GetModuleDir());
  if (!upgrade->GetInfo(false, 0)) return;
  // The revisions are compared as numbers: "3.10-0-0" is newer than "3.9-0-0". A revision that
  // does not read as one is never upgraded.
  Revision inController, inImage;
  if (!Revision::Parse(upgrade->GetModuleRevision(), inController) ||
      !Revision::Parse(upgrade->GetUpgradeRevision(), inImage))
    return;
  if (Revision::Older(inController, inImage)) upgrade->UpgradeNow(true, 0);
}

// ---- search, address and model

void TesTool::SearchModules() {
  CommandDialogsIf& dialogs = commandDialogs();
  ControllerModuleIf& module = commandModule();
  dialogs.ShowSearchModules(module.GetReqTesSw());
}

void TesTool::ChangeModuleAddress() {
  CommandDialogsIf& dialogs = commandDialogs();
  ControllerModuleIf& module = commandModule();
  int16_t curPla = module.GetPla(), curEla = module.GetEla();
  // The new address starts as the current one, so a part the dialog leaves untouched keeps its
  // value.
  int16_t newPla = curPla, newEla = curEla;
  if (dialogs.ShowChangeAddr(curPla, curEla, newPla, newEla)) module.ChangeModuleAddr(curPla, curEla, newPla, newEla);
}

// Returns the model number without storing it; modelChanged_ tells whether the user chose one. If
// parameter 340 is missing or its type is no enumeration, there is nothing to choose from and the
// current model is returned.
int32_t TesTool::SelectModel() {
  CommandDialogsIf& dialogs = commandDialogs();
  ControllerModuleIf& module = commandModule();
  const std::shared_ptr<TesParam> model = GetParam(kParamModel);
  auto* type = model ? model->GetLogType() : nullptr;
  auto* models = dynamic_cast<EnumIf*>(type);
  if (!models) {
    modelChanged_ = false;
    return currentModel_;
  }
  std::string selected = type->GetValAsStr(Variant(int32_t(currentModel_)), 1);
  Variant chosen;
  // The dialog hands back a text, which must convert to a value of the type before anything
  // changes. The connected model and module mode are then dropped, since they belong to the
  // earlier choice.
  if (dialogs.ShowSelModel(*models, selected) && type->SetValAsStr(chosen, selected, 1)) {
    const std::optional<double> number = toDouble(chosen);
    modelChanged_ = true;
    module.ClearConnectedModel();
    moduleMode_ = false;
    return number ? int32_t(std::nearbyint(*number)) : currentModel_;
  }
  modelChanged_ = false;
  return currentModel_;
}

void TesTool::ChangeModel() {
  ControllerModuleIf& module = commandModule();
  currentModel_ = SelectModel();
  // The sequence is closed and the finder renewed only if a model was chosen and the active view,
  // if there are views, validates.
  if (modelChanged_ && (!views_ || views_->ValidateActiveView())) {
    if (commands_.CloseSequence) commands_.CloseSequence();
    module.RenewFinder();
  }
  // Parameter 340 has the last word: when its value reads as a number it replaces what SelectModel
  // returned, so the tool and the parameter agree even after a cancel or a failed validation.
  const std::shared_ptr<TesParam> model = GetParam(kParamModel);
  if (model) {
    const std::optional<double> number = toDouble(model->Value);
    if (number) currentModel_ = int32_t(std::nearbyint(*number));
  }
}

}  // namespace vek::halda
