// CheckAndSetStoredRandomRights: the first stored seed of the random generator.
#include <gtest/gtest.h>

#include "product/random_generator.h"
#include "settings/registry_paths.h"
#include "setup_core.h"
#include "setup_test_support.h"
#include "setuphelpers/setup_helpers.h"

using namespace setup_test;

namespace {

// Runs the set-up step that stores the first random seed and checks it from two sides: the value
// read back through the registry functions and the bytes of the hive file behind it. Some tests
// write or delete that file first, because its content decides whether a seed gets written.
constexpr char16_t kStoredRandom[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\VEK System\\StoredRandom";

std::string storedRandom() {
  std::u16string value;
  return vek::reg::readString(kStoredRandom, value) ? vek::cp::utf16ToUtf8(value) : "<missing>";
}

std::string hive() { return system() + "/registry/machine.hive"; }

}  // namespace

TEST(SetupHelpers, TheFirstSeedIs32BytesInBase64) {
  CheckAndSetStoredRandomRights();
  const std::string text = storedRandom();
  // 32 bytes make 11 groups of three, the last one padded, and 11 * 4 characters are 44.
  ASSERT_EQ(text.size(), 44u) << text;
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  uint8_t bytes[32] = {};
  EXPECT_EQ(vek::product::decodeStoredValue(text, bytes), 32u);
  // A second call changes nothing, not even the file.
  const std::string before = read(hive());
  EXPECT_FALSE(vek::setup::checkAndSetStoredRandom());
  EXPECT_EQ(read(hive()), before);
}

TEST(SetupHelpers, ASeedWithoutTextIsWrittenAgain) {
  // Both spellings give a value that is present but has no text; it counts as no seed, so the call
  // writes one and returns true.
  for (const char* empty : {"hex(1):", "\"\""}) {
    write(hive(),
          std::string("VEK registry hive 1\n[Software\\Norrvik\\VEK System]\n\"StoredRandom\"=") + empty + "\n");
    EXPECT_TRUE(vek::setup::checkAndSetStoredRandom()) << empty;
    EXPECT_EQ(storedRandom().size(), 44u) << empty;
  }
}

TEST(SetupHelpers, TwoFreshMachinesGetDifferentSeeds) {
  CheckAndSetStoredRandomRights();
  const std::string first = storedRandom();
  vek::platform::removeFile(hive());
  CheckAndSetStoredRandomRights();
  const std::string second = storedRandom();
  // A missing second seed would also differ from the first, so its length is checked as well.
  EXPECT_EQ(second.size(), 44u);
  EXPECT_NE(first, second);
}

TEST(SetupHelpers, AnUnreadableHiveGetsNoSeed) {
  const std::string broken = "VEK registry hive 1\n[Software\\Norrvik\\VEK System]\nnot a value\n";
  write(hive(), broken);
  // False means that no seed was written; the hive must keep its bytes, the bad line included.
  EXPECT_FALSE(vek::setup::checkAndSetStoredRandom());
  EXPECT_EQ(read(hive()), broken);
}
