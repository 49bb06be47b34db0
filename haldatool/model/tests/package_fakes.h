// Fakes for the default values of the packages: a module project that knows a few names, and a
// message box that records what it shows and answers OK.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "haldamodel/def_val_mgr.h"
#include "vekglib/message_box.h"

namespace halda_test {

/// Each known name to its package and the package's controller-language file.
class FakePackageSource : public vek::halda::PackageSource {
 public:
  bool NameToSource(const std::string& name, std::string& dpacName, std::string& filePath) override {
    asked.push_back(name);
    const auto it = names.find(name);
    if (it == names.end()) return false;
    dpacName = it->second.first;
    filePath = it->second.second;
    return true;
  }
  std::map<std::string, std::pair<std::string, std::string>> names;
  std::vector<std::string> asked;
};

/// Installed for its lifetime; every box is answered OK.
class RecordingBoxes : public vek::MessageBoxProvider {
 public:
  RecordingBoxes() : previous_(vek::setMessageBoxProvider(this)) {}
  ~RecordingBoxes() override { vek::setMessageBoxProvider(previous_); }
  int show(const vek::MessageBoxRequest& request) override {
    shown.push_back(request);
    return vek::kIdOk;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const vek::MessageBoxRequest& r : shown) out.push_back(r.text);
    return out;
  }
  std::vector<vek::MessageBoxRequest> shown;

 private:
  vek::MessageBoxProvider* previous_;
};

}  // namespace halda_test
