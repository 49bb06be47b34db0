// Dial-up modems and groups: the modem's answers, its properties, its section, and how the
// group hands its modems out, shares connections and releases them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modem_lines.h"
#include "testkit/isolation.h"

using namespace vek::server;

namespace {

SectionKeys keysOf(std::map<std::string, std::string> keys) {
  return [keys](const char* key, const char* def) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string(def) : it->second;
  };
}

TEST(ModemAnswer, FirstKeywordInTableOrderDecides) {
  struct Case {
    const char* answer;
    int32_t message;
    int32_t detail;  ///< the detail afterwards, starting from 77
  };
  const Case cases[] = {
      {"\r\nBUSY\r\nCONNECT 9600\r\n", 10029, 6},
      {"\r\nOK\r\n", 10056, 77},
      {"\r\nCONNECT 2400\r\n", 10057, 77},
      {"\r\nNO CARRIER\r\n", 10030, 0},
      {"NO ANSWER", 10037, 5},
      {"NO DIALTONE NO CARRIER", 10028, 0},
      {"\r\nRING\r\n", 10049, 77},
      {"\r\nERROR\r\n", 10033, 0},
      {"OK", 0, 77},
      {"\r\n", 0, 77},
      {"", 0, 77},
      {"\r\nHELLO\r\n", 0, 77},
  };
  for (const Case& c : cases) {
    int32_t detail = 77;
    EXPECT_EQ(parseModemAnswer(c.answer, detail), c.message) << c.answer;
    EXPECT_EQ(detail, c.detail) << c.answer;
  }
}

TEST(ModemProperties, StopBitsKeywordIgnoresCase) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"one5stopbits", 1}, {"ONESTOPBIT", 0}, {"TwoStopBits", 2}, {"AUTO", 9}, {"", 9}, {"x", 9},
  };
  for (const auto& [keyword, bits] : cases) EXPECT_EQ(modemStopBits(keyword, 9), bits) << keyword;
}

TEST(ModemProperties, MissingFileOrSectionGivesEmptyTextsAndNoRing) {
  vek::testkit::IsolatedMachine machine;
  const std::string other = machine.root() + "/other.VekModemProperties";
  std::ofstream(other) << "[Something Else]\nInitString=ATZ\n";
  for (const std::string& path : {std::string(), machine.root() + "/missing.VekModemProperties", other}) {
    const ModemProperties p = readModemProperties(path);
    EXPECT_EQ(p.dialPrefix, "") << path;
    EXPECT_EQ(p.initString, "") << path;
    EXPECT_EQ(p.answerString, "") << path;
    EXPECT_EQ(p.extraMessageTimeout, 0) << path;
    EXPECT_EQ(p.extraCharacterTimeout, 0) << path;
    EXPECT_FALSE(p.useRISignal) << path;
    EXPECT_EQ(p.parity, -1) << path;
  }
}

TEST(ModemProperties, FileGivesItsValuesAndTheDefaults) {
  vek::testkit::IsolatedMachine machine;
  const std::string path = machine.root() + "/fast.VekModemProperties";
  std::ofstream(path) << "[VEK Modem Properties]\nInitString=ATE0V1\nStopBits=one5stopbits\nParity=none\n"
                         "ExtraMessageTimeout=250\n";
  const ModemProperties p = readModemProperties(path);
  EXPECT_EQ(p.title, "PropFile Title");
  EXPECT_EQ(p.dialPrefix, "ATDT");
  EXPECT_EQ(p.initString, "ATE0V1");
  EXPECT_EQ(p.firstInitString, "ATE0V1");
  EXPECT_EQ(p.answerString, "ATA");
  EXPECT_EQ(modemStopBits(p.stopBits, 0), 1);
  EXPECT_EQ(p.parity, 0);
  EXPECT_EQ(p.extraMessageTimeout, 250);
  EXPECT_EQ(p.extraCharacterTimeout, 10);
  EXPECT_TRUE(p.useRISignal);
}

TEST(ModemProperties, PathLiesInTheSystemLibraryWithItsExtension) {
  EXPECT_EQ(modemPropertiesPath("(Empty)"), "");
  EXPECT_EQ(modemPropertiesPath(""), "");
  EXPECT_EQ(modemPropertiesPath("Hayes"), "SLib:\\modems\\Hayes.VekModemProperties");
  EXPECT_EQ(modemPropertiesPath("Hayes.ini"), "SLib:\\modems\\Hayes.VekModemProperties");
}

TEST(ModemConfig, SectionGivesTimeOutsAndReportsIllegalValues) {
  std::vector<std::string> reports;
  const ConfigReport report = [&](const std::string& text, int) { reports.push_back(text); };
  ModemConfig m;
  ASSERT_TRUE(modemConfig(keysOf({{"Name", "m1"}, {"Port", "com4:"}, {"DialUpGroup", "g"}}), report, m));
  // c = 1000 / 9600 * 12 + 1 = 2.25
  EXPECT_EQ(m.portText, "\\\\.\\COM4");
  EXPECT_EQ(m.messageTimeout, 409);
  EXPECT_EQ(m.characterTimeout, 22);
  EXPECT_EQ(m.dialUpTimeout, 45);
  EXPECT_EQ(m.propertiesFile, "");
  EXPECT_TRUE(reports.empty());

  ASSERT_TRUE(modemConfig(keysOf({{"BitRate", "x"}, {"DialUpTimeout", "0"}, {"MessageTimeOut", "q"},
                                  {"CharTimeOut", "q"}, {"DialUpGroup", "g"}}),
                          report, m));
  EXPECT_EQ(m.bitRate, 9600);
  EXPECT_EQ(m.messageTimeout, 109);
  EXPECT_EQ(m.characterTimeout, 2);
  EXPECT_EQ(m.portText, "(NONE)");
  EXPECT_EQ(reports, (std::vector<std::string>{kIllegalBitRateText, kIllegalDialUpTimeoutText}));

  reports.clear();
  EXPECT_FALSE(modemConfig(keysOf({{"Name", "m2"}}), report, m));
  EXPECT_EQ(reports, std::vector<std::string>{kNoModemGroupText});
}

TEST(ModemGroupConfig, PasswordDefaultComesFromTheSetting) {
  ::unsetenv("VEK_DIALUP_PASSWORD");
  EXPECT_EQ(defaultGroupPassword(), "qzw");
  ::setenv("VEK_DIALUP_PASSWORD", "other", 1);
  EXPECT_EQ(defaultGroupPassword(), "other");
  ::unsetenv("VEK_DIALUP_PASSWORD");

  const ModemGroupConfig g = modemGroupConfig(keysOf({{"Name", "g"}, {"BreakDelay", "0"}}), {}, "qzw");
  EXPECT_EQ(g.password, "qzw");
  EXPECT_EQ(g.breakDelay, 6);
  EXPECT_EQ(g.maxNoOfOut, 0);
  EXPECT_EQ(modemGroupConfig(keysOf({{"Password", "pw"}}), {}, "qzw").password, "pw");
}

/// A modem that records what the group posts to it.
struct FakeModem : GroupModem {
  explicit FakeModem(std::string n) { name = std::move(n); }
  void postDial() override { dials += 1; }
  void postBreak(uint16_t address) override { breaks.push_back(address); }
  int dials = 0;
  std::vector<uint16_t> breaks;
};

struct Group {
  explicit Group(int modems, ModemGroupConfig config = {}) : group(std::move(config), [](uint8_t, uint8_t) {
    return std::string("555-0100");
  }) {
    for (int i = 0; i < modems; ++i) fakes.emplace_back(new FakeModem("m" + std::to_string(i)));
    for (auto& f : fakes) group.AddModem(f.get());
    group.Complete();
  }
  std::vector<std::unique_ptr<FakeModem>> fakes;
  CModemGroupChannel group;
};

TEST(ModemGroup, SecondCallSharesTheConnectionAndOnlyTheSecondBreakHangsUp) {
  ModemGroupConfig config;
  config.password = "grouppw";
  Group g(2, config);
  int32_t message = 0, result = 0;
  GroupModem* first = g.group.Call(3, 1, "", "", message, result);
  ASSERT_EQ(first, g.fakes[0].get());
  EXPECT_EQ(message, 10021);
  EXPECT_EQ(result, CModemGroupChannel::kDialling);
  EXPECT_EQ(g.fakes[0]->dials, 1);
  EXPECT_EQ(first->telNo, "555-0100");
  EXPECT_EQ(first->password, "grouppw");
  EXPECT_EQ(first->target, 3 | (1 << 8));

  GroupModem* again = g.group.Call(3, 1, "", "", message, result);
  EXPECT_EQ(again, first);
  EXPECT_EQ(message, 10023);
  EXPECT_EQ(result, CModemGroupChannel::kAlreadyConnected);
  EXPECT_EQ(first->count, 2);
  EXPECT_EQ(g.fakes[0]->dials, 1);
  EXPECT_EQ(g.fakes[1]->dials, 0);
  EXPECT_EQ(g.group.noOfOut(), 1);

  g.group.Break(3, 1);
  EXPECT_TRUE(g.fakes[0]->breaks.empty());
  g.group.Break(3, 1);
  EXPECT_EQ(g.fakes[0]->breaks, std::vector<uint16_t>{uint16_t(3 | (1 << 8))});
  EXPECT_EQ(first->target, 0);
  EXPECT_EQ(g.group.noOfOut(), 0);
  EXPECT_EQ(g.group.modemFor(3 | (1 << 8)), nullptr);

  // A break for an address without a connection changes nothing.
  g.group.Break(3, 1);
  EXPECT_EQ(g.fakes[0]->breaks.size(), 1u);
  EXPECT_EQ(g.group.noOfOut(), 0);
}

TEST(ModemGroup, LimitOfZeroMeansEveryModemAndTheNextCallFails) {
  Group g(3);
  EXPECT_EQ(g.group.config().maxNoOfOut, 3);
  EXPECT_EQ(g.group.config().maxNoOfIn, 3);
  int32_t message = 0, result = 0;
  for (uint8_t pla = 1; pla <= 3; ++pla) {
    ASSERT_NE(g.group.Call(pla, 1, "1", "", message, result), nullptr) << int(pla);
    EXPECT_EQ(result, CModemGroupChannel::kDialling);
  }
  for (auto& f : g.fakes) EXPECT_EQ(f->dials, 1);
  EXPECT_EQ(g.group.Call(4, 1, "1", "", message, result), nullptr);
  EXPECT_EQ(message, 10034);
  EXPECT_EQ(result, CModemGroupChannel::kFailed);
}

TEST(ModemGroup, NoModemsOrNoneFreeFails) {
  Group none(0);
  ModemGroupConfig config;
  config.maxNoOfOut = 5;
  Group busy(1, config);
  busy.fakes[0]->state = ModemState::Incomming;
  busy.fakes[0]->target = 9;
  int32_t message = 0, result = 0;
  EXPECT_EQ(none.group.Call(1, 1, "1", "", message, result), nullptr);
  EXPECT_EQ(message, 10034);  // the limit of a group without modems is 0
  EXPECT_EQ(busy.group.Call(1, 1, "1", "", message, result), nullptr);
  EXPECT_EQ(message, 10036);
  EXPECT_EQ(result, CModemGroupChannel::kFailed);
}

TEST(ModemGroup, CallsRotateOverTheModems) {
  Group g(3);
  int32_t message = 0, result = 0;
  std::vector<GroupModem*> taken;
  for (int round = 0; round < 4; ++round) {
    GroupModem* m = g.group.Call(7, 1, "1", "", message, result);
    ASSERT_NE(m, nullptr);
    taken.push_back(m);
    g.group.Break(7, 1);
    m->queueCount = 0;  // the modem took its items
  }
  EXPECT_EQ(taken[0], g.fakes[0].get());
  EXPECT_EQ(taken[1], g.fakes[1].get());
  EXPECT_EQ(taken[2], g.fakes[2].get());
  EXPECT_EQ(taken[3], g.fakes[0].get());
}

TEST(ModemGroup, AddReferenceMovesTheAddressToTheModemThatHasIt) {
  Group g(2);
  int32_t message = 0, result = 0;
  const uint16_t address = 5 | (2 << 8);
  GroupModem* dialling = g.group.Call(5, 2, "1", "", message, result);
  ASSERT_EQ(dialling, g.fakes[0].get());
  GroupModem* other = g.fakes[1].get();
  EXPECT_FALSE(g.group.AddReference(other, address));  // not its target
  g.group.SetTarget(*other, 5, 2, "1", "");
  other->incoming = true;
  ASSERT_TRUE(g.group.AddReference(other, address));
  EXPECT_EQ(g.group.modemFor(address), other);
  EXPECT_EQ(other->count, 2);  // its own and the caller's
  EXPECT_EQ(g.fakes[0]->breaks, std::vector<uint16_t>{address});
}

}  // namespace
