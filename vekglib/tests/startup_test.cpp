// Library start-up: capabilities, the kernel-object prefix, registration and the communication
// client's start-up objects.
#include <gtest/gtest.h>

#include <map>

#include "comclient/client_startup.h"
#include "components/registration.h"
#include "runtime/system_caps.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

// Checks what start-up leaves behind: detected capabilities, names of kernel objects, registration
// entries and the communication client's ready-made objects. Most of it is examined inside the
// test process, which must not be running as a service. Registration is driven through a recording
// sink that stands in for the registry and firewall and can be told to fail. The service prefix is
// checked in separate host processes, where the environment can differ for each process.
TEST(SystemCapabilities, DescribeThisMachine) {
  SystemCapabilities* c = DetectSystemCapabilities();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->flags & kSysHardwareFloat);
  EXPECT_FALSE(c->flags & kSysService);
  EXPECT_GE(c->processorCount, 1u);
  EXPECT_EQ(c->version & 0x80000000u, 0u);
  EXPECT_EQ(IsWindowsMe(), 0);
  EXPECT_EQ(GetSystemFlags(), c->flags);
#if defined(__x86_64__)
  EXPECT_TRUE(c->features & (1u << 26));  // SSE2 is part of x86-64
#endif
  EXPECT_EQ(vek::kernelObjectPrefix(), "Local\\VEKlib");
  EXPECT_EQ(vek::kernelObjectName("SharedArea"), "Local\\VEKlibSharedArea");
}

namespace {

// Captures registration output in one map, whichever method delivered it, so a test can look up
// any entry by its path.
struct RecordingSink : vek::component::RegistrationSink {
  std::map<std::string, std::string> values;
  // Refuses only the path containing VEKcom32, so the other program is still accepted and a single
  // refusal has to be enough to fail registration.
  bool failFirewall = false;
  bool failRegistry = false;
  // The brackets mark text that went through translation: "Prod:\\System\\VEKcom32.exe" is
  // recorded with brackets around it, and an untranslated path would miss the expected key.
  std::string translate(const std::string& path) override { return "[" + path + "]"; }
  bool authoriseApplication(const std::string& path, const std::string& description) override {
    // Recorded before the outcome is decided, so refused entries appear in the map too.
    values[path] = description;
    return !failFirewall || path.find("VEKcom32") == std::string::npos;
  }
  bool writeDword(const std::string& path, uint32_t value) override {
    // Stored as decimal text so that numbers and strings fit the same map; 7 is looked up as "7".
    values[path] = std::to_string(value);
    return !failRegistry;
  }
  bool writeString(const std::string& path, const std::string& value) override {
    values[path] = value;
    return !failRegistry;
  }
};

// Ends in a backslash so that value names and subkeys can be appended directly.
const std::string kLog = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Norrvik VEK\\";

}  // namespace

TEST(Registration, WritesTheEventLogSourceAndAuthorisesBothPrograms) {
  RecordingSink sink;
  sink.failRegistry = true;  // registry failures do not change the result
  EXPECT_EQ(vek::component::registerServer(sink), VEK_S_OK);
  EXPECT_EQ(sink.values["[Prod:\\System\\VEKcom32.exe]"], "VEKline driver application");
  EXPECT_EQ(sink.values["[Prod:\\System\\VEKhap32.exe]"], "VEKnet service application");
  EXPECT_EQ(sink.values[kLog + "MaxSize"], "8388608");
  EXPECT_EQ(sink.values[kLog + "File"], "[WinSys64:\\config\\Norrvik VEK.evt]");
  EXPECT_EQ(sink.values[kLog + "VEK Service\\TypesSupported"], "7");
  EXPECT_EQ(sink.values[kLog + "VEK Service\\EventMessageFile"], "[Prod:\\System\\VEKGLib.dll]");
  // The registry failures stay switched on, so the changed result can only come from the refused
  // program.
  sink.failFirewall = true;
  EXPECT_EQ(vek::component::registerServer(sink), VEK_E_FAIL);
  EXPECT_EQ(DllUnregisterServer(), VEK_S_OK);
}

TEST(CommunicationClientStartup, ErrorCodeMapHoldsItsSeventyOnePairs) {
  auto& map = vek::com::clientObjects().errorCodeGroups;
  EXPECT_EQ(map.GetCount(), 71);
  // A sample of the 71 pairs, including codes that share a group: 300, 329 and 369 all give 450.
  struct Case {
    uint16_t code, group;
  } cases[] = {{300, 450}, {304, 451}, {305, 452}, {313, 453}, {321, 454}, {329, 450},
               {335, 456}, {346, 455}, {354, 457}, {363, 458}, {369, 450}, {370, 456}};
  for (const Case& c : cases) {
    uint16_t group = 0;
    EXPECT_TRUE(map.Lookup(c.code, group)) << c.code;
    EXPECT_EQ(group, c.group) << c.code;
  }
  uint16_t none = 0;
  // 299 and 371 lie just outside the lowest and highest sampled codes, 300 and 370.
  EXPECT_FALSE(map.Lookup(299, none));
  EXPECT_FALSE(map.Lookup(371, none));
}

TEST(CommunicationClientStartup, CounterStepsDownAndEscapesAreTheLineBytes) {
  const uint32_t a = vek::com::takeCounterValue();
  const uint32_t b = vek::com::takeCounterValue();
  // Unsigned subtraction wraps modulo 2^32, so the step holds even when the counter passes zero: a
  // = 5 gives b = 4000000008.
  EXPECT_EQ(a - b, 294967293u);
  const auto& esc = vek::com::clientObjects().lineEscapes;
  for (int c : {int('<'), int('>'), int('='), 0x1B}) EXPECT_TRUE(esc.Contains(unsigned(c))) << c;
  EXPECT_FALSE(esc.Contains('a'));
  EXPECT_TRUE(vek::com::clientObjects().itemInQueue.isOpen());
}

TEST(LibraryStartup, ServiceProcessUsesTheServicePrefix) {
  vek::testkit::IsolatedMachine machine;
  // Both hosts share one machine, declared first so that it outlives them; only this one gets
  // VEK_SERVICE.
  vek::testkit::HostProcess service(machine, {{"VEK_SERVICE", "1"}});
  EXPECT_EQ(service.command("prefix"), "Service_VEKlib");
  vek::testkit::HostProcess user(machine);
  EXPECT_EQ(user.command("prefix"), "Local\\VEKlib");
}
