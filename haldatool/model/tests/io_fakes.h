// A catalogue in memory for the I/O configuration, the function manager, the live values and the
// alarms: every parameter made on first use, opened as a 16-bit variable, the function parameters
// with an enumeration of function names, and a record of the numbers read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/io_cfg.h"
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
