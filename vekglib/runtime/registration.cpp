// The library's registration entry points, run by the installer.
#include <cstdio>
#include <string>

#include "runtime/registration.h"
#include "vekglib/system.h"

namespace vek::rt {
namespace {

// Until the registry store and the virtual drives exist, registration writes what it would
// store to standard output; the paths keep their virtual-drive form.
class LoggingRegistrationSink : public RegistrationSink {
 public:
  std::string translate(const std::string& path) override { return path; }
  bool authoriseApplication(const std::string& path, const std::string& description) override {
    // This platform has no firewall list of authorised programs to change.
    std::printf("authorised application: %s (%s)\n", path.c_str(), description.c_str());
    return true;
  }
  bool writeDword(const std::string& path, uint32_t value) override {
    std::printf("%s = DWORD 0x%X\n", path.c_str(), value);
    return true;
  }
  bool writeString(const std::string& path, const std::string& value) override {
    std::printf("%s = \"%s\"\n", path.c_str(), value.c_str());
    return true;
  }
};

LoggingRegistrationSink g_loggingSink;
RegistrationSink* g_sink = nullptr;

}  // namespace

RegistrationSink* setRegistrationSink(RegistrationSink* sink) {
  RegistrationSink* old = g_sink;
  g_sink = sink;
  return old;
}

HRESULT registerServer(RegistrationSink& sink) {
  const bool server = sink.authoriseApplication(sink.translate("Prod:\\System\\VEKcom32.exe"), "VEKline driver application");
  sink.authoriseApplication(sink.translate("Prod:\\System\\VEKhap32.exe"), "VEKnet service application");
  const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Norrvik VEK\\";
  sink.writeDword(key + "MaxSize", 0x800000);
  sink.writeString(key + "File", sink.translate("WinSys64:\\config\\Norrvik VEK.evt"));
  sink.writeDword(key + "VEK Service\\TypesSupported", 7);
  sink.writeString(key + "VEK Service\\EventMessageFile", sink.translate("Prod:\\System\\VEKGLib.dll"));
  return server ? VEK_S_OK : VEK_E_FAIL;
}

}  // namespace vek::rt

VEK_API HRESULT DllRegisterServer(void) {
  using namespace vek::rt;
  return registerServer(g_sink ? *g_sink : static_cast<RegistrationSink&>(g_loggingSink));
}

VEK_API HRESULT DllUnregisterServer(void) { return VEK_S_OK; }
