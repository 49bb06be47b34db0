// A catalogue in memory for the I/O configuration, the function manager, the live values and the
// alarms: every parameter made on first use, opened as a 16-bit variable, the function parameters
// with an enumeration of function names, and a record of the numbers read.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/io_cfg.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_types.h"
#include "haldamodel/tes_param.h"
#include "model_fakes.h"

namespace halda_test {

class FakeCatalogue : public ModelAccess {
 public:
  explicit FakeCatalogue(FakeNames& names) : names_(names) {
    functions_ = std::make_shared<TesEnumType>();
    functions_->Init("Unused\\F1\\F2\\F3\\F4\\F5\\F6\\F7\\F8\\F9\\F10", 0);
  }
  std::shared_ptr<TesParam> GetParam(int n) override {
    reads.push_back(n);
    return param(n);
  }
  std::shared_ptr<IoCfg> GetIoCfg() override { return io; }
  std::shared_ptr<AlarmSet> GetAlarmSet() override { return alarms; }

  /// The parameter without recording a read.
  std::shared_ptr<TesParam> param(int n) {
    std::shared_ptr<TesParam>& p = params_[n];
    if (!p) {
      const std::string name = "HaldaP" + std::to_string(n);
      names_.add(name, kTypeInteger);
      p = std::make_shared<TesParam>();
      p->Init(name, "", n <= 30 ? functions_ : nullptr, "Io\\Label " + std::to_string(n));
      p->OpenParam();
    }
    return p;
  }
  void set(int n, int v) { param(n)->Value = Variant(int16_t(v)); }
  void setModel(int model) { set(340, model); }

  std::vector<int> reads;
  std::shared_ptr<IoCfg> io;
  std::shared_ptr<AlarmSet> alarms;

 private:
  FakeNames& names_;
  std::shared_ptr<TesEnumType> functions_;
  std::map<int, std::shared_ptr<TesParam>> params_;
};

/// A controller whose variables are a map; reads and writes are logged, and the read numbered
/// `failAt` (from 1) fails.
class VariableController : public JobControllerIf {
 public:
  bool Connect(int16_t rights, int32_t flags) override {
    log.push_back("connect " + std::to_string(rights) + " " + std::to_string(uint32_t(flags)));
    return connects;
  }
  bool ReadVarByName(const std::string& name, Variant& value) override {
    log.push_back("read " + name);
    ++reads;
    if (reads == failAt) return false;
    if (answer) {
      value = answer(reads);
      return true;
    }
    const auto it = vars.find(name);
    if (it == vars.end()) return false;
    value = it->second;
    return true;
  }
  bool WriteVarByName(const std::string& name, const Variant& value) override {
    log.push_back("write " + name + " " + ordinaryText(value, Separator::Point));
    return writable;
  }
  int count(const std::string& entry) const {
    int n = 0;
    for (const std::string& e : log) n += e == entry;
    return n;
  }

  std::map<std::string, Variant> vars;
  /// When set, the value of each read by its number.
  std::function<Variant(int)> answer;
  std::vector<std::string> log;
  bool connects = true;
  bool writable = true;
  int reads = 0;
  int failAt = 0;
};

/// The texts with the placeholders of the I/O configuration and the alarms visible.
class IoTexts : public FakeTexts {
 public:
  std::string GetText(int n) override {
    switch (n) {
      case 212: return "None\\Info\\Warning\\Blocked\\Alarm";
      case 272: return "###";
      case 725: return "Two with @Sig";
      default: return FakeTexts::GetText(n);
    }
  }
};

/// The fakes of `ModelTest` and the catalogue, with the I/O configuration built.
class IoTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    SetModelServices({&ioTexts, &messages, &names, &functions});
    SetModelAccess(&model);
    model.io = std::make_shared<IoCfg>();
    model.io->Init(3);
  }
  void TearDown() override {
    SetModelAccess(nullptr);
    ModelTest::TearDown();
  }

  IoTexts ioTexts;
  FakeCatalogue model{names};
};

}  // namespace halda_test
