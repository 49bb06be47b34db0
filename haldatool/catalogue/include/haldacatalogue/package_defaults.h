// The defaults of the definition tables taken from the controller program's packages through
// the default-value manager.
#pragma once

#include "haldacatalogue/hal_tables.h"
#include "haldamodel/def_val_mgr.h"

namespace vek::halda {

/// `DefValMgr` as the tables' source of defaults, over the packages of `source`.
class PackageDefaults : public DefaultSource {
 public:
  explicit PackageDefaults(PackageSource* source) : source_(source) {}
  void Open(const std::string& folder) override {
    DefValMgr::SetPackageSource(source_);
    DefValMgr::Open(folder);
  }
  std::string GetDefaultValue(const std::string& name, int16_t dataClass) override {
    return DefValMgr::GetDefaultValue(name, dataClass);
  }
  void Close() override { DefValMgr::Close(); }

 private:
  PackageSource* source_;
};

}  // namespace vek::halda
