// A tool built as the start-up builds it, over the product's message file, with fakes for the
// message box, the module project's names and the builders that other parts of the tool fill.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "haldacore/hal_tool_sub.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/validators.h"
#include "model_fakes.h"

namespace halda_test {

/// Definition tables of a test: they record the steps in order, label every supported parameter
/// of 0 to 549 and make 341 depend on the model, as the real tables do.
class RecordingTables : public DefinitionTables {
 public:
  void SetParamLabels(TesTool& tool) override {
    steps.push_back("labels");
    for (int n = 0; n < 550; ++n)
      if (tool.GetParam(n)->IsSupported()) tool.GetParam(n)->SetLabel("label " + std::to_string(n));
  }
  void SetApplicPolicies(TesTool& tool) override {
    steps.push_back("policies");
    auto policy = std::make_shared<StdApplicPolicy>();
    policy->Init(tool.GetParam(340), kOpGreaterOrEqual, Variant(int16_t(6800)));
    tool.GetParam(341)->SetApplicPolicy(policy);
  }
  void BuildMetrics(TesTool&) override { steps.push_back("metrics"); }
  void BuildControllers(TesTool& t) override { add(t, "ControllerSet"); }
  void BuildTimegroups(TesTool& t) override { add(t, "TimegroupSet"); }
  void BuildHolidays(TesTool& t) override { add(t, "HolidaySet"); }
  void BuildCategories(TesTool& t) override {
    steps.push_back("CfgCatSet");
    t.GetModelCollection().Add(std::make_shared<CfgCatSet>(), "CfgCatSet");
  }
  void BuildIoMetrics(TesTool& t) override {
    steps.push_back("IoSet");
    t.SetIoSet(std::make_shared<TesContainer>());
  }
  void BuildAlarms(TesTool& t) override { add(t, "AlarmSet"); }
  void BuildRunObjects(TesTool& t) override { add(t, "RunObjSet"); }

  std::vector<std::string> steps;

 private:
  void add(TesTool& t, const std::string& key) {
    steps.push_back(key);
    t.GetModelCollection().Add(std::make_shared<TesContainer>(), key);
  }
};

/// The editor module's document state of a writable document.
class FakeDocument : public SharedDocumentIf {
 public:
  std::string GetDocumentPath() override { return path; }
  void SetDocumentPath(const std::string& p) override { path = p; }
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool, const std::string& p) override { path = p.empty() ? "..." : p; }
  std::string path = "...";
};

/// A folder of that name in the test's own folder, made when missing.
inline std::filesystem::path testFolder(const std::string& name) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::filesystem::path dir = std::filesystem::path(root ? root : ::testing::TempDir()) / name;
  std::filesystem::create_directories(dir);
  return dir;
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    SetModelServices({&tool, &messages, &names, nullptr});
    tool.LoadToolSettings(tables);
  }
  void TearDown() override { SetModelServices({}); }

  /// Resolves the variable of parameter `n` as that data type and opens it.
  std::shared_ptr<TesParam> opened(int n, int16_t dataType) {
    const std::shared_ptr<TesParam> p = tool.GetParam(n);
    names.add(p->GetName(), dataType);
    EXPECT_TRUE(p->OpenParam()) << n;
    return p;
  }

  /// The entries of an enumeration parameter's type.
  static std::vector<std::string> entries(const TesParam& p) {
    std::vector<std::string> out;
    auto* list = dynamic_cast<EnumIf*>(p.GetLogType());
    if (!list) return out;
    for (int i = 0; i < list->GetIdCount(); ++i) out.push_back(list->GetIdByIndex(int16_t(i)).text());
    return out;
  }

  TesTool tool;
  FakeMessages messages;
  FakeNames names;
  RecordingTables tables;
};

}  // namespace halda_test
