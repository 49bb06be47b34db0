// A scripted host of the categories (a catalogue of parameters by number, VEKMode, the address
// change, the dialogs and the views' commands, all recorded) and a fixture that installs it with
// the model's fakes and writes and reads documents through real profile files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "haldamodel/category_host.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/synch_cfg.h"
#include "haldamodel/tes_var.h"
#include "model_fakes.h"
#include "vekglib/intp_api.h"

namespace halda_test {

using namespace vek::halda;

/// The host, and the catalogue and I/O configuration the model reaches.
class FakeHost : public CategoryHostIf, public ModelAccess {
 public:
  std::shared_ptr<TesParam> GetParam(int number) override {
    const auto it = catalogue.find(number);
    return it == catalogue.end() ? nullptr : it->second;
  }
  std::shared_ptr<IoCfg> GetIoCfg() override { return io; }
  bool IsVEKMode() override { return vekMode; }
  bool SetAddress(int16_t pla, int16_t ela) override {
    log.push_back("address " + std::to_string(pla) + ":" + std::to_string(ela));
    return true;
  }
  void Disconnect() override { log.push_back("disconnect"); }
  void ShowComSettings() override { log.push_back("com settings"); }
  void SetupRunDigObjs() override {
    log.push_back("run objects");
    if (onRunObjects) onRunObjects();
  }
  bool SelectPicture(std::string& path) override {
    log.push_back("select picture " + path);
    if (!pickPicture) return false;
    path = picked;
    return true;
  }
  void Refresh(RefreshableIf& object) override {
    log.push_back("refresh");
    if (onRefresh) onRefresh(object);
  }
  /// True when the log holds the entry.
  bool saw(const std::string& entry) const {
    for (const std::string& e : log)
      if (e == entry) return true;
    return false;
  }

  std::map<int, std::shared_ptr<TesParam>> catalogue;
  std::vector<std::string> log;
  bool vekMode = false;
  bool pickPicture = false;
  std::string picked;
  std::function<void(RefreshableIf&)> onRefresh;
  std::function<void()> onRunObjects;
  std::shared_ptr<IoCfg> io;
};

/// The main window's part of the jobs: records the parameters of every job it is asked to
/// confirm, and declines, so nothing reaches a controller.
class JobCapture : public JobViewIf, public JobControllerIf {
 public:
  bool ShowLoadConfig(SynchCfgMgr& mgr) override { return record("load", mgr); }
  bool ShowClearConfig(SynchCfgMgr& mgr) override { return record("reset", mgr); }
  void SetModified() override { log.push_back("modified"); }
  void SetVersionLabels() override { log.push_back("labels"); }

  /// "load QA QB" per job.
  std::vector<std::string> jobs;
  std::vector<std::string> log;

 private:
  bool record(const std::string& what, SynchCfgMgr& mgr) {
    std::string entry = what;
    for (const auto& p : mgr.GetParams()) entry += " " + p->GetName();
    jobs.push_back(entry);
    return false;
  }
};

/// A refresh manager that records the keys of the metrics it is given.
class RecordingRefresh : public RefreshMgr {
 public:
  void AddMetric(const std::shared_ptr<TesVar>& m) override { names.push_back(m->GetName()); }
  void AddMetrics(const std::vector<std::shared_ptr<TesVar>>& metrics) override {
    for (const auto& m : metrics) AddMetric(m);
  }
  std::vector<std::string> names;
};

class CategoryTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    SetCategoryHost(&host);
    SetModelAccess(&host);
    SetJobServices(&jobs, &jobs);
    path_ = std::string(std::getenv("VEK_TEST_ROOT")) + "/document.rtc";
  }
  void TearDown() override {
    VEKintpDeleteIntpHandle(&read_);
    SetCategoryHost(nullptr);
    SetModelAccess(nullptr);
    SetJobServices(nullptr, nullptr);
    ModelTest::TearDown();
  }

  /// Catalogue parameter `number`: an opened, supported parameter of variable `name`.
  std::shared_ptr<TesParam> catalogueParam(int number, const std::string& name, int16_t dataType = kTypeInteger,
                                           const std::string& unit = "",
                                           std::shared_ptr<TesParamTypeIf> logType = nullptr) {
    auto p = openParam(name, dataType, unit, std::move(logType));
    p->SetId(int16_t(number));
    p->SetSupported(true);
    host.catalogue[number] = p;
    return p;
  }
  std::shared_ptr<TesVar> metric(const std::string& name, const std::string& label, int16_t fc = 0) {
    auto m = std::make_shared<TesVar>();
    m->Init(name, label, "", fc);
    return m;
  }

  /// Saves through `save` into a new document, writes it and gives the file's text.
  template <class Save>
  std::string saved(Save save) {
    VEKINTPHANDLE doc = VEKintpNewProfileIntpHandle("document", 0, 0, "");
    save(doc);
    uint32_t status = 0;
    EXPECT_EQ(VEKintpWriteToFile(doc, path_.c_str(), 0, &status, ""), -1);
    VEKintpDeleteIntpHandle(&doc);
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// A document read from text (kept until the next one).
  VEKINTPHANDLE document(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    VEKintpDeleteIntpHandle(&read_);
    uint32_t status = 0;
    VEKintpOpenReadProfileFile(path_.c_str(), &read_, nullptr, 0, &status, "");
    EXPECT_NE(read_, nullptr);
    return read_;
  }
  /// The keys of the list's rows, "-" for a row without key, "(hidden)" after a hidden one.
  static std::vector<std::string> rows(MemPropList& list) {
    std::vector<std::string> keys;
    for (int32_t i = 1; i <= list.Items().Count(); ++i) {
      const MemPropItem* item = list.At(i);
      std::string k = item->Key().empty() ? (item->Tag() ? caption(item) : "-") : item->Key();
      if (!item->Visible()) k += " (hidden)";
      keys.push_back(k);
    }
    return keys;
  }
  static std::string caption(const MemPropItem* item) { return item->Caption(); }

  FakeHost host;
  JobCapture jobs;
  std::string path_;
  VEKINTPHANDLE read_ = nullptr;
};

}  // namespace halda_test
