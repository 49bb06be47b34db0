// Fakes of what the controller object asks of the tool: numbered texts "T<n>" with a box that
// records, and a host with the catalogue's address and model parameters that records the rest.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "haldacomm/module.h"
#include "haldamodel/services.h"

namespace vek::halda::testing {

/// Texts "T<n>" and a box that records.
class NumberedTexts : public ToolTexts, public MessageShower {
 public:
  NumberedTexts() { SetModelServices({this, this, nullptr, nullptr}); }
  ~NumberedTexts() override { SetModelServices({}); }
  std::string GetText(int number) override { return "T" + std::to_string(number); }
  int16_t GetNoOfDecimals() override { return 2; }
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

/// The catalogue's address and model parameters and a record of what the tool was asked.
class RecordingHost : public CommHost {
 public:
  RecordingHost(int16_t pla, int16_t ela) {
    for (int n : {kParamModel, kParamPla, kParamEla}) params[n] = std::make_shared<TesParam>();
    params[kParamPla]->Value = Variant(pla);
    params[kParamEla]->Value = Variant(ela);
    SetCommHost(this);
  }
  ~RecordingHost() override { SetCommHost(nullptr); }
  TesParam* GetParam(int number) override {
    auto it = params.find(number);
    return it == params.end() ? nullptr : it->second.get();
  }
  bool CheckAccessRights(int level) override {
    levels.push_back(level);
    return grant;
  }
  bool CheckModuleVersion(int16_t major, int16_t minor, uint32_t) override {
    checked = {major, minor, 0, 0};
    return versionFits;
  }
  void SetModuleVersion(const ModuleCls::Version& v) override { version = v; }
  void UpdateView(int hint) override { hints.push_back(hint); }
  void SetModified() override { modified = true; }
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool AskYesNoDefaultNo(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  int16_t value(int number) { return int16_t(*params[number]->Value.number()); }

  std::map<int, std::shared_ptr<TesParam>> params;
  bool grant = true, versionFits = true, modified = false, yes = true;
  std::vector<int> levels, hints;
  std::vector<std::string> infos, questions;
  ModuleCls::Version checked{}, version{};
};

}  // namespace vek::halda::testing
