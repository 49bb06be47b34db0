// Fakes of what the model asks of the rest of the tool: numbered texts with their placeholders
// visible, a message box that records, a name service of a few variables and a function manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// Values in test failures: the kind and the plain text.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kKinds[] = {"empty", "boolean", "integer", "long", "single", "double", "date", "text"};
  *os << kKinds[int(v.kind())] << " \"" << ordinaryText(v, Separator::Point) << "\"";
}

}  // namespace vek::halda

namespace halda_test {

using namespace vek::halda;

/// Texts whose placeholders stay visible, so a test sees what was filled in.
class FakeTexts : public ToolTexts {
 public:
  std::string GetText(int n) override {
    switch (n) {
      case 262: return "Default @Val";
      case 263: return "Expected @Expected";
      case 277: return "Configuration";
      case 330: return "unresolved";
      case 331: return "logic";
      case 332: return "byte";
      case 333: return "integer";
      case 334: return "real";
      case 335: return "text";
      case 340: return "Invalid value, expected @Expected";
      case 341: return "Out of range, expected @Expected";
      case 342: return "@Format @Min to @Max";
      case 344: return "a time @Start to @Stop";
      case 345: return "a date";
      case 346: return "at most @Max characters";
      default: return "text " + std::to_string(n);
    }
  }
  int16_t GetNoOfDecimals() override { return decimals; }
  int16_t decimals = 2;
};

class FakeMessages : public MessageShower {
 public:
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

class FakeNames : public NameResolver {
 public:
  bool NameToAddr(const std::string& name, VarAddress& out) override {
    const auto it = vars.find(name);
    if (it == vars.end()) return false;
    out = it->second;
    return true;
  }
  void add(const std::string& name, int16_t dataType, int16_t dataClass = 1) {
    VarAddress a;
    a.pla = 1;
    a.ela = 2;
    a.segment = 193;
    a.cell = int32_t(vars.size());
    a.dataType = dataType;
    a.dataClass = dataClass;
    vars[name] = a;
  }
  std::map<std::string, VarAddress> vars;
};

class FakeFunctions : public FunctionManager {
 public:
  bool IsFuncActive(int16_t fc) override { return !inactive.count(fc); }
  std::set<int16_t> inactive;
};

/// A synchronisation job that records what was added.
class RecordingSynch : public SynchCfgMgr {
 public:
  void Add(const std::shared_ptr<TesParam>& item) override { added.push_back(item); }
  int16_t SetReqAccessRights(int16_t reqAR) override {
    const int16_t before = rights;
    rights = reqAR;
    return before;
  }
  std::vector<std::shared_ptr<TesParam>> added;
  int16_t rights = 5;
};

/// A printout group that records its children as lines: "group <label>" and "<label> = <value>",
/// indented by depth.
class RecordingPrintGroup : public PrintGroup {
 public:
  explicit RecordingPrintGroup(std::vector<std::string>* lines = nullptr, int depth = 0)
      : lines_(lines ? lines : &own_), depth_(depth) {}
  std::shared_ptr<PrintGroup> AddGroup(const std::string& label) override {
    lines_->push_back(std::string(size_t(depth_) * 2, ' ') + "group " + label);
    return std::make_shared<RecordingPrintGroup>(lines_, depth_ + 1);
  }
  void AddItem(const std::string& label, const std::string& value) override {
    lines_->push_back(std::string(size_t(depth_) * 2, ' ') + label + " = " + value);
  }
  const std::vector<std::string>& lines() const { return *lines_; }

 private:
  std::vector<std::string> own_;
  std::vector<std::string>* lines_;
  int depth_;
};

/// Installs the fakes for one test, in an English (United States) locale unless the test sets
/// another, and loads the format names.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLocale("en_US.UTF-8");
    SetModelServices({&texts, &messages, &names, &functions});
    TesParamCls::LoadFormatTexts();
  }
  void TearDown() override { SetModelServices({}); }
  static void setLocale(const char* name) { setenv("LC_ALL", name, 1); }

  /// A supported parameter of a variable of that data type, opened.
  std::shared_ptr<TesParam> openParam(const std::string& name, int16_t dataType, const std::string& unit = "",
                                      std::shared_ptr<TesParamTypeIf> logType = nullptr) {
    names.add(name, dataType);
    auto p = std::make_shared<TesParam>();
    p->Init(name, unit, std::move(logType), name);
    EXPECT_TRUE(p->OpenParam());
    return p;
  }

  FakeTexts texts;
  FakeMessages messages;
  FakeNames names;
  FakeFunctions functions;
};

}  // namespace halda_test
