// A tool whose start-up runs the definition tables, with texts faked as "T<n>", a name service
// that knows every catalogue variable, a recording message box and program packages in memory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_parts.h"
#include "haldacatalogue/hal_tables.h"
#include "haldacomm/model_codes.h"
#include "haldamodel/model_access.h"
#include "model_fakes.h"

namespace halda_test {

using namespace vek::halda;
using ModelCodes::ModelA;
using ModelCodes::ModelB;
using ModelCodes::ModelC;

/// Texts whose wording does not matter: text n is "T<n>".
class TextTool : public TesTool {
 public:
  std::string GetText(int number) override { return "T" + std::to_string(number); }
};

/// Program packages: a default per variable name, "0" for any other, and what was asked.
class FakePackages : public DefaultSource {
 public:
  void Open(const std::string& folder) override { opened.push_back(folder); }
  std::string GetDefaultValue(const std::string& name, int16_t dataClass) override {
    asked.push_back(name + "/" + std::to_string(dataClass));
    const auto it = values.find(name);
    return it == values.end() ? "0" : it->second;
  }
  void Close() override { ++closed; }

  std::map<std::string, std::string> values;
  std::vector<std::string> opened, asked;
  int closed = 0;
};

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    SetModelServices({&tool, &messages, resolver ? resolver : &names, &functions});
    SetModelAccess(&access);
    TablesHost host;
    host.GetCfgVersion = [this] { return version; };
    host.SetCfgVersion = [this](const CfgVersion& v) { version = v; };
    host.GetModuleLibrary = [] { return std::string("/lib/ModLib"); };
    host.defaults = &packages;
    host.parts = realModel ? &ModelClasses() : &parts;
    host.EnableMenuItem = [this](const std::string& m, const std::string& i, bool f) { enabled[m + "/" + i] = f; };
    host.ShowMenuItem = [this](const std::string& m, const std::string& i, bool f) { shown[m + "/" + i] = f; };
    host.IsVEKMode = [this] { return vekMode; };
    host.SetTabVisible = [this](int tab, bool f) { tabs[tab] = f; };
    if (adjustHost) adjustHost(host);
    tables.SetHost(host);
    tool.LoadToolSettings(tables);
    for (int n = 0; n < TesTool::kParamCount; ++n) {
      const std::shared_ptr<TesParam> p = tool.GetParam(n);
      if (!p->GetName().empty() && !names.vars.count(p->GetName())) names.add(p->GetName(), 3);
    }
  }
  void TearDown() override {
    SetModelAccess(nullptr);
    SetModelServices({});
  }

  /// A new document of that model and version: support, parameters opened, defaults, labels.
  void document(int32_t model, CfgVersion v) {
    version = v;
    tool.GetParam(340)->Value = Variant(int16_t(model));
    tables.SetSupport(tool);
    for (int n = 0; n < TesTool::kParamCount; ++n)
      if (n != 340 && tool.GetParam(n)->IsSupported()) tool.GetParam(n)->OpenParam();
    tool.GetParam(340)->Value = Variant(int16_t(model));
    version = v;
  }
  /// The text of the entries of the parameter's enumeration, as "T<n>" texts give it: the first.
  static std::string listOf(const TesParam& p) {
    auto* list = dynamic_cast<EnumIf*>(p.GetLogType());
    if (!list || list->GetIdCount() == 0) return "";
    return list->GetIdByIndex(0).text();
  }
  static std::string listOf(const TesVar& v) {
    auto* list = dynamic_cast<EnumIf*>(v.GetLogType());
    if (!list || list->GetIdCount() == 0) return "";
    return list->GetIdByIndex(0).text();
  }
  std::shared_ptr<TesParam> p(int n) { return tool.GetParam(n); }
  /// Every controller variable the catalogue and the tables name, as the recording parts hold
  /// them; with `elements` also the names of array elements and record fields.
  std::set<std::string> usedNames(bool elements) {
    std::set<std::string> used;
    for (int n = 0; n < TesTool::kParamCount; ++n) {
      const std::string& name = p(n)->GetName();
      if (!name.empty() && (elements || name.find('(') == std::string::npos)) used.insert(name);
    }
    for (int n = 0; n < HalTables::kMetrics; ++n) used.insert(tables.GetMetric(n)->GetName());
    for (int n = 0; n < HalTables::kStateMetrics; ++n) used.insert(tables.GetStateMetric(n)->GetName());
    for (int n = 0; n < HalTables::kPidMetrics; ++n) used.insert(tables.GetPidMetric(n)->GetName());
    const auto io = std::dynamic_pointer_cast<FakeIoSet>(tool.GetIoSet());
    EXPECT_TRUE(io);
    if (io)
      for (const auto& e : io->metrics) used.insert(e.item->GetName());
    for (const auto& set : tool.GetRunObjSet()->GetChildren()) {
      const auto objects = std::dynamic_pointer_cast<TesContainer>(set.item);
      EXPECT_TRUE(objects);
      if (!objects) continue;
      for (const auto& r : objects->GetChildren()) {
        const auto run = std::dynamic_pointer_cast<FakeRunObj>(r.item);
        EXPECT_TRUE(run);
        if (!run) continue;
        for (const auto& v : {run->mode, run->output, run->setpoint})
          if (v) used.insert(v->GetName());
      }
    }
    for (const char* field : {"HaldaVerMajor", "HaldaVerMinor", "HaldaVerBranch", "HaldaRevision"}) used.insert(field);
    if (elements)
      for (int point = 1; point <= 9; ++point) used.insert("AlaList.Posts(" + std::to_string(point) + ").FN1");
    return used;
  }

  TextTool tool;
  FakeMessages messages;
  FakeNames names;
  FakeFunctions functions;
  FakePackages packages;
  FakeParts parts;
  /// The model objects reach the catalogue as the program's do.
  struct ToolAccess : ModelAccess {
    explicit ToolAccess(TesTool& t) : tool(t) {}
    std::shared_ptr<TesParam> GetParam(int number) override { return tool.GetParam(number); }
    TesTool& tool;
  } access{tool};
  HalTables tables;
  CfgVersion version{1, 4, 0, 0};
  bool vekMode = false;
  /// The model's own classes in place of the recording parts.
  bool realModel = false;
  /// Set before the start-up: the name resolution in place of the fake one, and the host's last
  /// changes.
  NameResolver* resolver = nullptr;
  std::function<void(TablesHost&)> adjustHost;
  std::map<std::string, bool> enabled, shown;
  std::map<int, bool> tabs;
};

inline CfgVersion V(int16_t major, int16_t minor, int16_t number = 0) { return {major, minor, 0, number}; }

}  // namespace halda_test
