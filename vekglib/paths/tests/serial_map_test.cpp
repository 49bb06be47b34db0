// Port names of the settings through the serial map: environment, then the machine's registry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "paths/serial_map.h"
#include "settings/registry_paths.h"
#include "vekglib/registry.h"

using vek::paths::serialPortDevice;

// Looks up one port in several spellings, first with only a registry value for it and then with an
// environment entry as well, so that each source shows its rank.
TEST(SerialMap, EnvironmentThenRegistryThenTheNumberedDevice) {
  ASSERT_TRUE(vek::reg::writeString(u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\SerialPorts\\COM7", u"/dev/ttyUSB3"));
  ::setenv("VEK_SERIAL_MAP", "", 1);
  EXPECT_EQ(serialPortDevice("\\\\.\\COM7"), "/dev/ttyUSB3");
  EXPECT_EQ(serialPortDevice("com7:"), "/dev/ttyUSB3");
  // COM8 has no entry, so its number less one gives the device.
  EXPECT_EQ(serialPortDevice("COM8"), "/dev/ttyS7");
  ::setenv("VEK_SERIAL_MAP", "COM7=/dev/pts/9", 1);
  // Both sources name COM7 now, and the environment wins.
  EXPECT_EQ(serialPortDevice("COM7"), "/dev/pts/9");
  EXPECT_EQ(serialPortDevice("/dev/ttyACM1"), "/dev/ttyACM1");
  EXPECT_EQ(serialPortDevice("None"), "");
  ::unsetenv("VEK_SERIAL_MAP");
}
