// Controller models through the definition files of a product folder, product descriptions, and
// serial numbers in their text and floating-point forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "vekglib/models.h"

using namespace vek;

namespace {

// Checks the model and serial-number exports in two ways. The serial conversions are called
// directly in the test process. The name lookups run in a host process started with
// VEK_PRODUCT_DIR set to the fixture folder, and their replies are compared as text. Names travel
// to the host as hex digits, so blanks, tabs and backslashes do not disturb the command line.
std::string fixtureProduct() { return vek::testkit::sourceFolder(__FILE__) + "/data/product"; }

std::string hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a negative char shifted right would give an index outside the
  // digits.
  for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

}  // namespace

// The export answers -1 for success and 0 for failure. Since the value starts at -1, the second
// check also shows that a failed call writes 0. All the numbers are below 2^24, so a float holds
// them exactly.
TEST(SerialNumbers, TextsToFloatingPointForm) {
  // The long form ends in ten digits, and the one or two characters before them do not affect the
  // result. The expected number for 09 12 31 0001 agrees with 9 * 1000 + 11 * 32 + 31 = 9383,
  // times 1000, plus 1.
  const struct {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"A0012345", true, 12345},
      {"12", false, 0},
      {"123456789", false, 0},
      {"12A45", false, 0},
      {"A000", false, 0},
      {"12345678", true, 12345678},
      {"990912310001", true, 9383001},
      {"x0912310001", true, 9383001},
      {"xx0912310001", true, 9383001},
      {"xx09123100a1", false, 0},
      {"A-12", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    float value = -1;
    EXPECT_EQ(VEKlibSerialToFloat(c.text, &value), c.ok ? -1 : 0) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SerialNumbers, FloatingPointFormToText) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {999999.0f, "999999"},         {1234.0f, "1234"}, {9383001.0f, "xx0912310001"}, {1234567.0f, "xx0108100567"},
      {16383999.0f, "xx1612310999"}, {-5.0f, "-5"},
  };
  for (const auto& c : cases) EXPECT_STREQ(VEKlibFloatToSerial(c.value), c.text) << c.value;
  // For a value that is not a number just the prefix is fixed; the digits after it are left open.
  EXPECT_EQ(std::string(VEKlibFloatToSerial(std::nanf(""))).substr(0, 2), "xx");
  float value = 0;
  // The round trip starts from an "xx" text because that is the prefix written back;
  // "990912310001" would not return unchanged.
  ASSERT_EQ(VEKlibSerialToFloat("xx0912310001", &value), -1);
  EXPECT_STREQ(VEKlibFloatToSerial(value), "xx0912310001");
  VEKlibSelfTest();
}

TEST(ControllerModels, NamesAndNumbersThroughTheDefinitionFiles) {
  testkit::IsolatedMachine machine;
  testkit::HostProcess host(machine, {{"VEK_PRODUCT_DIR", fixtureProduct()}});
  const struct {
    const char* name;
    const char* number;
  } byName[] = {
      {"roomcontroller RC12", "1234"},
      {"Plant\tController  PC 5", "5678"},
      {"1234", "1234"},
      {"Unknown", "0"},
  };
  for (const auto& c : byName)
    EXPECT_EQ(host.command(std::string("modelname2number ") + hex(c.name)), c.number) << c.name;
  // A reply holds the success flag, the model number and the sub-model number. "77" succeeds as a
  // plain number, while "Unknown" gives three zeros.
  const struct {
    const char* name;
    const char* reply;
  } byNames[] = {
      {"RC 12 Plus", "-1 1234 3"}, {"rc12basic", "-1 1234 1"}, {"Room Controller RC 12", "-1 1234 0"},
      {"Unknown", "0 0 0"},        {"77", "-1 77 0"},
  };
  for (const auto& c : byNames)
    EXPECT_EQ(host.command(std::string("modelname2numbers ") + hex(c.name)), c.reply) << c.name;
  EXPECT_EQ(host.command("modelnumber2name " + hex("1234")), "Room Controller RC 12");
  EXPECT_EQ(host.command("modelnumber2name " + hex("9999")), "9999");
  // A number text that leaves the system library names no definition file.
  EXPECT_EQ(host.command("modelnumber2name " + hex("..\\Outside")), "..\\Outside");
  EXPECT_EQ(host.command("modelnumbers2name 1234 3"), "-1 [RC 12 Plus]");
  // Sub-model 2 gets the name of the model itself, unlike sub-model 3 above.
  EXPECT_EQ(host.command("modelnumbers2name 1234 2"), "-1 [Room Controller RC 12]");
  EXPECT_EQ(host.command("modelnumbers2name 0 0"), "-1 []");
  EXPECT_EQ(host.command("modelnumbers2name 9999 0"), "-1 [9999]");
}

TEST(ControllerModels, ProductDescriptions) {
  testkit::IsolatedMachine machine;
  testkit::HostProcess host(machine, {{"VEK_PRODUCT_DIR", fixtureProduct()}});
  EXPECT_EQ(host.command("productdescription VEK4"), "VEK 4 engineering tools 4.3");
  EXPECT_EQ(host.command("productdescription halda"), "halda HaldaTool");
  EXPECT_EQ(host.command("productdescription NONE"), "NONE ~U~F");
}
