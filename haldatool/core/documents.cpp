// The configuration document: new, open, save and close, the note, and the frame of sections in
// which the model writes itself.
#include <cmath>

#include "haldacore/tes_tool.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/value.h"

namespace vek::halda {

namespace {

// Takes the tool from one document to the next. New and open both begin by closing the current
// document, then set the version, open the project and parameters, load defaults and put address
// and model on top of them. Opening then lets each storable model read its own part of the
// profile, and saving writes General, the note and those models in the same order. The profile
// handle stays the caller's; nothing here deletes it.
constexpr int kParamModel = 340, kParamPla = 343, kParamEla = 344;
constexpr int kParamModbusAddress = 346, kParamBacnetAddress = 511;
constexpr int kTextNotHaldaDocument = 348;
constexpr int kTextNoProgramLibrary = 826;
constexpr const char* kLibraryRoot = "Alib:\\Halda";

void run(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

void TesTool::OpenParams() {
  if (tables_) tables_->SetSupport(*this);
  for (int n = 0; n < kParamCount; ++n) catalogue_[size_t(n)]->OpenParam();
}

void TesTool::CloseParams() {
  for (int n = 0; n < kParamCount; ++n) catalogue_[size_t(n)]->CloseParam();
}

void TesTool::CloseDocument() {
  // Charts close while the parameters are still open, and the project closes only after them.
  run(documents_.CloseAllCharts);
  CloseParams();
  run(documents_.CloseProject);
  // The note belongs to the document: the next one must not inherit it.
  note_.clear();
}

void TesTool::NewDocument() {
  CloseDocument();
  run(documents_.Disconnect);
  VerMgr::SetVersion(VerMgr::GetLatestVersion());
  libRoot_ = kLibraryRoot;
  // Set before the project opens, and again after the defaults and after ClearConfig, so that none
  // of those steps can leave another model in place.
  GetParam(kParamModel)->Value = Variant(int16_t(currentModel_));
  if (documents_.OpenProject) documents_.OpenProject("...", 254, 30);
  note_.clear();
  OpenParams();
  if (tables_) tables_->LoadDefaults(*this);
  // Follows LoadDefaults, so that a default cannot replace the address; 254 and 30 are the numbers
  // OpenProject was given.
  GetParam(kParamPla)->Value = Variant(int16_t(254));
  GetParam(kParamEla)->Value = Variant(int16_t(30));
  GetParam(kParamModbusAddress)->DefValue = Variant(int16_t(30));
  GetParam(kParamBacnetAddress)->DefValue = Variant(int16_t(30));
  GetParam(kParamModel)->Value = Variant(int16_t(currentModel_));
  if (tables_) tables_->ApplyVersionLabels(*this);
  for (const auto& entry : models_)
    if (auto* c = dynamic_cast<ConfigurableIf*>(entry.item.get())) c->ClearConfig(true);
  GetParam(kParamModel)->Value = Variant(int16_t(currentModel_));
  run(documents_.EnterDocumentsFolder);
}

bool TesTool::OpenDocument(const std::string& path, VEKINTPHANDLE document) {
  // From here on the previous document is gone: a refusal below leaves no document open.
  CloseDocument();
  int16_t pla = 254, ela = 30;
  VersionRecord version;
  if (!HalTool::ReadGeneral(*this, document, pla, ela, version)) {
    Messages().ShowMessage(TextWith(kTextNotHaldaDocument, {"@FILE", path}));
    return false;
  }
  if (!TesSub::ProgramLibExists()) {
    Messages().ShowMessage(TextWith(kTextNoProgramLibrary,
                                    {"@PMAJ", std::to_string(version.major), "@PMIN", std::to_string(version.minor)}));
    return false;
  }
  VerMgr::SetVersion(version);
  libRoot_ = kLibraryRoot;
  // ReadGeneral left the model text in parameter 340. It is taken over before OpenParams and
  // LoadDefaults can touch that parameter; text without a finite number keeps the previous
  // currentModel_.
  const double model = leadingNumber(GetParam(kParamModel)->GetValAsStr(kFmtPlain));
  if (std::isfinite(model)) currentModel_ = int32_t(model);
  if (documents_.OpenProject) documents_.OpenProject(path, pla, ela);
  ReadNote(document);
  OpenParams();
  if (tables_) tables_->LoadDefaults(*this);
  GetParam(kParamPla)->Value = Variant(pla);
  GetParam(kParamEla)->Value = Variant(ela);
  GetParam(kParamModel)->Value = Variant(int16_t(currentModel_));
  GetParam(kParamModbusAddress)->DefValue = Variant(ela);
  GetParam(kParamBacnetAddress)->DefValue = Variant(ela);
  // Set once more directly before the models read, so that they read under the document's own
  // version whatever the steps above did.
  VerMgr::SetVersion(version);
  for (const auto& entry : models_)
    if (auto* s = dynamic_cast<StorableIf*>(entry.item.get())) s->ReadConfig(document);
  if (tables_) tables_->ApplyVersionLabels(*this);
  if (documents_.ReadTcpCfg) documents_.ReadTcpCfg(path, document);
  return true;
}

void TesTool::SaveDocument(VEKINTPHANDLE document) {
  HalTool::WriteGeneral(*this, document);
  SaveNote(document);
  for (const auto& entry : models_)
    if (auto* s = dynamic_cast<StorableIf*>(entry.item.get())) s->SaveConfig(document);
  if (documents_.SaveTcpCfg) documents_.SaveTcpCfg(document);
}

void TesTool::SaveNote(VEKINTPHANDLE document) {
  const char* none = VEKintpGetUndefinedAttr();
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle("Note", none, 0, 0, nullptr);
  if (!section) return;
  // An empty note is written too, as an empty NoteText.
  VEKintpInsertIntpObjectLast(section, VEKintpNewProfileParam("NoteText", note_.c_str(), none));
  VEKintpInsertIntpHandleLast(document, section);
}

void TesTool::ReadNote(VEKINTPHANDLE document) {
  const char* comment = nullptr;
  VEKINTPPOS pos = nullptr;
  const VEKINTPHANDLE section = VEKintpGetProfileSectionByName(document, "Note", &comment, &pos, 0);
  // Without the section the note stays empty, as CloseDocument left it.
  if (!section) return;
  const char* value = nullptr;
  VEKINTPPOS at = nullptr;
  VEKintpGetProfileParamByName(section, "NoteText", &value, &comment, "", &at, 0);
  note_ = value ? std::string(value) : std::string();
}

}  // namespace vek::halda
