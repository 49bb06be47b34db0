// How the library registers itself, and the sink that takes its entries.
#include <cstdio>
#include <string>

#include "components/registration.h"
#include "paths/virtual_drives.h"
#include "settings/registry_paths.h"
#include "vekglib/codepages.h"
#include "vekglib/registry.h"
#include "vekglib/system.h"
#include "vekglib/virtual_drives.h"

namespace vek::component {
namespace {

// Registration writes its registry values into the registry store and translates its paths
// through the virtual drives of the process domain. This platform has no firewall list of
// authorised programs, so those entries are logged to standard output.
class StoreRegistrationSink : public RegistrationSink {
 public:
  std::string translate(const std::string& path) override {
    int32_t error = 0;
    return vek::paths::TransVirtDriveA(path, 0, error);
  }
  bool authoriseApplication(const std::string& path, const std::string& description) override {
    std::printf("authorised application: %s (%s)\n", path.c_str(), description.c_str());
    return true;
  }
  bool writeDword(const std::string& path, uint32_t value) override {
    return reg::writeDword(cp::ansiToWide(path), value);
  }
  bool writeString(const std::string& path, const std::string& value) override {
    return reg::writeString(cp::ansiToWide(path), cp::ansiToWide(value));
  }
};

RegistrationSink* g_sink = nullptr;

}  // namespace

RegistrationSink* setRegistrationSink(RegistrationSink* sink) {
  RegistrationSink* old = g_sink;
  g_sink = sink;
  return old;
}

HRESULT registerServer(RegistrationSink& sink) {
  const bool server =
      sink.authoriseApplication(sink.translate("Prod:\\System\\VEKcom32.exe"), "VEKline driver application");
  sink.authoriseApplication(sink.translate("Prod:\\System\\VEKhap32.exe"), "VEKnet service application");
  const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Norrvik VEK\\";
  sink.writeDword(key + "MaxSize", 0x800000);
  sink.writeString(key + "File", sink.translate("WinSys64:\\config\\Norrvik VEK.evt"));
  sink.writeDword(key + "VEK Service\\TypesSupported", 7);
  sink.writeString(key + "VEK Service\\EventMessageFile", sink.translate("Prod:\\System\\VEKGLib.dll"));
  return server ? VEK_S_OK : VEK_E_FAIL;
}

HRESULT registerWithCurrentSink() {
  static auto* storeSink = new StoreRegistrationSink();  // never destroyed
  return registerServer(g_sink ? *g_sink : static_cast<RegistrationSink&>(*storeSink));
}

}  // namespace vek::component
