// Where the library's registration puts its firewall and event-log entries.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/export.h"

namespace vek::component {

class RegistrationSink {
 public:
  virtual ~RegistrationSink() = default;
  /// Translates a virtual-drive path.
  virtual std::string translate(const std::string& path) = 0;
  virtual bool authoriseApplication(const std::string& path, const std::string& description) = 0;
  virtual bool writeDword(const std::string& registryPath, uint32_t value) = 0;
  virtual bool writeString(const std::string& registryPath, const std::string& value) = 0;
};

/// Replaces the sink DllRegisterServer uses (null: the registry store); returns the old.
RegistrationSink* setRegistrationSink(RegistrationSink* sink);
HRESULT registerServer(RegistrationSink& sink);
/// Registers through the sink set by setRegistrationSink, else through the registry store.
HRESULT registerWithCurrentSink();

}  // namespace vek::component
