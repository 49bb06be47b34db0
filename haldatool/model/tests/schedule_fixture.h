// A small catalogue of the schedule parameters (times of day 550 to 645, holiday dates 646 to 665
// and hours 666 to 685, universal outputs 16 to 18, the model 340) with the I/O configuration, a
// main window and controller that record the jobs, and a holiday dialog that answers as the test
// tells it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "haldamodel/holiday_plan_dlg.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/model_access.h"
#include "haldamodel/user_locale.h"
#include "job_fakes.h"
#include "model_fakes.h"
#include "vekglib/intp_api.h"

namespace halda_test {

using namespace vek::halda;

/// A dialog that records how it was prepared and confirms the range it is given.
class ScriptedHolidayDlg : public HolidayPlanDlgIf {
 public:
  struct Script {
    bool confirm = true;
    DateSerial start, end;
    std::vector<std::string> asked;
    DateSerial proposedStart, proposedEnd;
  };
  explicit ScriptedHolidayDlg(Script& s) : s_(s) {}
  void Init(const std::string& title, DateSerial startDate, DateSerial endDate) override {
    s_.asked.push_back(title);
    s_.proposedStart = startDate;
    s_.proposedEnd = endDate;
  }
  bool ShowDlg() override { return s_.confirm; }
  DateSerial StartDate() const override { return s_.start; }
  DateSerial EndDate() const override { return s_.end; }

 private:
  Script& s_;
};

/// The catalogue of the schedules and the I/O configuration, as the tool's catalogue answers.
class ScheduleCatalogue : public ModelAccess {
 public:
  std::shared_ptr<TesParam> GetParam(int n) override {
    const auto it = params.find(n);
    return it == params.end() ? nullptr : it->second;
  }
  std::shared_ptr<IoCfg> GetIoCfg() override { return io; }
  std::map<int, std::shared_ptr<TesParam>> params;
  std::shared_ptr<IoCfg> io;
};

inline DateSerial dayOf(int year, int month, int day) { return DateSerial{dateSerial(year, month, day)}; }

class ScheduleTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    for (int t = 0; t < 3; ++t)
      for (int d = 0; d < 8; ++d)
        for (int i = 0; i < 4; ++i)
          define(550 + 32 * t + 4 * d + i, "timedp.posts(" + std::to_string(8 * t + d) + ").T" + std::to_string(i + 1),
                 time);
    for (int n = 0; n < 10; ++n) {
      const std::string v = "timehp.posts(" + std::to_string(n) + ").";
      define(646 + 2 * n, v + "FromDate", date);
      define(647 + 2 * n, v + "ToDate", date);
      define(666 + 2 * n, v + "FromTime", nullptr);
      define(667 + 2 * n, v + "ToTime", nullptr);
    }
    for (int n = 1; n <= 3; ++n) define(15 + n, "HaldaUo" + std::to_string(n), nullptr, kTypeInteger);
    define(340, "HaldaModel", nullptr, kTypeInteger);
    model.io = std::make_shared<IoCfg>();
    model.io->Init(3);
    SetModelAccess(&model);
    SetHolidayPlanDlgMaker([this] { return std::make_unique<ScriptedHolidayDlg>(dialog); });
    SetJobServices(&jobView, &controller);
  }
  void TearDown() override {
    VEKintpDeleteIntpHandle(&doc_);
    SetJobServices(nullptr, nullptr);
    SetHolidayPlanDlgMaker({});
    SetModelAccess(nullptr);
    ModelTest::TearDown();
  }
  void define(int n, const std::string& name, std::shared_ptr<TesParamTypeIf> type, int16_t dataType = kTypeReal) {
    model.params[n] = openParam(name, dataType, "", std::move(type));
  }
  std::shared_ptr<TesParam> param(int n) { return model.params.at(n); }

  /// Saves the object into a new document file; the file's text.
  std::string save(StorableIf& object) {
    VEKINTPHANDLE out = VEKintpNewProfileIntpHandle("document", 0, 0, "");
    object.SaveConfig(out);
    uint32_t status = 0;
    EXPECT_EQ(VEKintpWriteToFile(out, path().c_str(), 0, &status, ""), -1);
    VEKintpDeleteIntpHandle(&out);
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// Reads the object from a document of that text.
  void read(StorableIf& object, const std::string& text) {
    std::ofstream(path(), std::ios::binary) << text;
    VEKintpDeleteIntpHandle(&doc_);
    uint32_t status = 0;
    VEKintpOpenReadProfileFile(path().c_str(), &doc_, nullptr, 0, &status, "");
    ASSERT_NE(doc_, nullptr);
    object.ReadConfig(doc_);
  }
  static std::string path() { return std::string(std::getenv("VEK_TEST_ROOT")) + "/document.rtc"; }

  std::shared_ptr<TesTimeType> time = std::make_shared<TesTimeType>();
  std::shared_ptr<TesDateType> date = std::make_shared<TesDateType>();
  ScheduleCatalogue model;
  ScriptedHolidayDlg::Script dialog;
  RecordingView jobView;
  ScriptedController controller;

 private:
  VEKINTPHANDLE doc_ = nullptr;
};

}  // namespace halda_test
