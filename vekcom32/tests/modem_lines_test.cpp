// Dial-up modems and groups: the modem's answers, its properties, its section, and how the
// group hands its modems out, shares connections and releases them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lines/modem_lines.h"
#include "routing/channel_lines.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using namespace vek::server;

namespace {

// The map is captured by value, so the returned reader stays usable after the caller's temporary
// map is gone. A key that isn't in the map gives back the default the reading code passed in, so a
// test names just the keys it cares about and sees the real defaults for the rest.
SectionKeys keysOf(std::map<std::string, std::string> keys) {
  return [keys](const char* key, const char* def) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string(def) : it->second;
  };
}

// The detail is an in/out argument: failures overwrite it, while OK, CONNECT, RING and
// unrecognised answers leave it alone. The start value 77 is no detail in the table, so a 77
// afterwards proves that nothing was written.
TEST(ModemAnswer, FirstKeywordInTableOrderDecides) {
  struct Case {
    const char* answer;
    int32_t message;
    int32_t detail;  ///< the detail afterwards, starting from 77
  };
  // Two rows hold two keywords and must still give one message: BUSY with CONNECT gives 10029, NO
  // DIALTONE with NO CARRIER gives 10028. "OK" without its line ends isn't recognised, whereas "NO
  // ANSWER" is, so the line ends count for some keywords and not for others.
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
    // Reset for each row, since a detail written by one row would otherwise be carried into the
    // next and hide a missing or unwanted write.
    int32_t detail = 77;
    EXPECT_EQ(parseModemAnswer(c.answer, detail), c.message) << c.answer;
    EXPECT_EQ(detail, c.detail) << c.answer;
  }
}

// The second argument is what comes back when the keyword is unknown, empty or AUTO. 9 is no code
// of a real keyword, so it can't be mistaken for a match; the codes are 0 for one, 1 for one and a
// half and 2 for two stop bits.
TEST(ModemProperties, StopBitsKeywordIgnoresCase) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"one5stopbits", 1}, {"ONESTOPBIT", 0}, {"TwoStopBits", 2}, {"AUTO", 9}, {"", 9}, {"x", 9},
  };
  for (const auto& [keyword, bits] : cases) EXPECT_EQ(modemStopBits(keyword, 9), bits) << keyword;
}

// A named file that can't supply the section is a different case from no file named at all: here
// the texts stay empty and parity is -1, whereas the next test gets a full set of defaults.
TEST(ModemProperties, MissingFileOrSectionGivesEmptyTextsAndNoRing) {
  vek::testkit::IsolatedMachine machine;
  const std::string other = machine.root() + "/other.VekModemProperties";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before it is read. Its InitString stands in a foreign section and must not be picked up.
  std::ofstream(other) << "[Something Else]\nInitString=ATZ\n";
  for (const std::string& path : {machine.root() + "/missing.VekModemProperties", other}) {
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

// "(empty)" turns into an empty path, and an empty path selects the built-in defaults instead of a
// failed read.
TEST(ModemProperties, NoFileNamedGivesTheDefaultsSoTheModemDialsWithTheUsualPrefix) {
  const ModemProperties p = readModemProperties(modemPropertiesPath("(empty)"));
  EXPECT_EQ(p.dialPrefix, "ATDT");
  EXPECT_EQ(p.initString, "ATE0");
  EXPECT_EQ(p.firstInitString, "ATE0");
  EXPECT_EQ(p.answerString, "ATA");
  // With 0 as the fallback, a result of 2 can come only from a keyword that was recognised in the
  // defaults.
  EXPECT_EQ(modemStopBits(p.stopBits, 0), 2);
  EXPECT_EQ(p.parity, 1);
  EXPECT_EQ(p.extraMessageTimeout, 100);
  EXPECT_EQ(p.extraCharacterTimeout, 10);
  EXPECT_TRUE(p.useRISignal);
}

// Once the section exists, each key it lacks takes its default: the prefix, the answer string and
// the character time-out here are the same as with no file named. The four values that differ come
// from the file.
TEST(ModemProperties, FileGivesItsValuesAndTheDefaults) {
  vek::testkit::IsolatedMachine machine;
  const std::string path = machine.root() + "/fast.VekModemProperties";
  std::ofstream(path) << "[VEK Modem Properties]\nInitString=ATE0V1\nStopBits=one5stopbits\nParity=none\n"
                         "ExtraMessageTimeout=250\n";
  const ModemProperties p = readModemProperties(path);
  EXPECT_EQ(p.title, "PropFile Title");
  EXPECT_EQ(p.dialPrefix, "ATDT");
  EXPECT_EQ(p.initString, "ATE0V1");
  // The file sets no first init string of its own; it follows InitString, so changing that one key
  // changes both.
  EXPECT_EQ(p.firstInitString, "ATE0V1");
  EXPECT_EQ(p.answerString, "ATA");
  EXPECT_EQ(modemStopBits(p.stopBits, 0), 1);
  EXPECT_EQ(p.parity, 0);
  EXPECT_EQ(p.extraMessageTimeout, 250);
  EXPECT_EQ(p.extraCharacterTimeout, 10);
  EXPECT_TRUE(p.useRISignal);
}

// The empty marker is matched without regard to case, as "(Empty)" here and "(empty)" above show.
// An extension already on the name is replaced rather than added to, so Hayes and Hayes.ini lead
// to the same file.
TEST(ModemProperties, PathLiesInTheSystemLibraryWithItsExtension) {
  EXPECT_EQ(modemPropertiesPath("(Empty)"), "");
  EXPECT_EQ(modemPropertiesPath(""), "");
  EXPECT_EQ(modemPropertiesPath("Hayes"), "SLib:\\modems\\Hayes.VekModemProperties");
  EXPECT_EQ(modemPropertiesPath("Hayes.ini"), "SLib:\\modems\\Hayes.VekModemProperties");
}

TEST(ModemConfig, SectionGivesTimeOutsAndReportsIllegalValues) {
  std::vector<std::string> reports;
  // The callback appends to a vector shared by all calls below, which is why it is cleared between
  // the later cases. The comparisons of the whole vector check the order of the reports and that
  // there are no others.
  const ConfigReport report = [&](const std::string& text, int) { reports.push_back(text); };
  ModemConfig m;
  ASSERT_TRUE(modemConfig(keysOf({{"Name", "m1"}, {"Port", "com4:"}, {"DialUpGroup", "g"}}), report, m));
  // c = 1000 / 9600 * 12 + 1 = 2.25
  EXPECT_EQ(m.portText, "\\\\.\\COM4");
  // Both times include an allowance for the line speed, c = 2.25 at 9600 bps: 409 is 400 plus 9,
  // which is 4 * c, and 22 is 20 plus c with the fraction cut off.
  EXPECT_EQ(m.messageTimeout, 409);
  EXPECT_EQ(m.characterTimeout, 22);
  EXPECT_EQ(m.dialUpTimeout, 45);
  EXPECT_EQ(m.propertiesFile, "");
  EXPECT_TRUE(reports.empty());

  // The same m is filled again, so the port going from COM4 to (NONE) shows that a missing key
  // resets its field instead of keeping the value of the previous call.
  ASSERT_TRUE(modemConfig(keysOf({{"BitRate", "x"},
                                  {"DialUpTimeout", "0"},
                                  {"MessageTimeOut", "q"},
                                  {"CharTimeOut", "q"},
                                  {"DialUpGroup", "g"}}),
                          report, m));
  EXPECT_EQ(m.bitRate, 9600);
  // An unreadable time isn't reported, unlike the bit rate and the dial-up time-out. The result is
  // just smaller than the default: 100 + 9 = 109 here, and 0 + 2 = 2 for the characters.
  EXPECT_EQ(m.messageTimeout, 109);
  EXPECT_EQ(m.characterTimeout, 2);
  EXPECT_EQ(m.portText, "(NONE)");
  EXPECT_EQ(reports, (std::vector<std::string>{kIllegalBitRateText, kIllegalDialUpTimeoutText}));

  // Numbers beyond 32 bits: a bit rate that would wrap negative is out of range, times stay
  // positive and are held to their ranges; each is named.
  reports.clear();
  ASSERT_TRUE(modemConfig(keysOf({{"BitRate", "4294967295"},
                                  {"MessageTimeOut", "99999999999"},
                                  {"CharTimeOut", "99999999999"},
                                  {"DialUpGroup", "g"}}),
                          report, m));
  // 4294967295 is 2^32 - 1 and would be -1 in a signed 32-bit field. An illegal bit rate falls
  // back to 9600 and isn't moved to the nearest limit, unlike the times.
  EXPECT_EQ(m.bitRate, 9600);
  EXPECT_GT(m.messageTimeout, 0);
  EXPECT_GT(m.characterTimeout, 0);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"VEKcom.ini: BitRate=4294967295 is out of range (50..4000000); using 9600",
                                      "VEKcom.ini: MessageTimeOut=99999999999 is out of range (0..45000); using 45000",
                                      "VEKcom.ini: CharTimeOut=99999999999 is out of range (0..5000); using 5000"}));

  reports.clear();
  // The group is the one key a modem can't do without: a section lacking it is rejected as a
  // whole, with a report that says why.
  EXPECT_FALSE(modemConfig(keysOf({{"Name", "m2"}}), report, m));
  EXPECT_EQ(reports, std::vector<std::string>{kNoModemGroupText});
}

// The path passed as the last argument heads each report, so a reader knows which file to correct;
// the test above leaves it out and gets plain VEKcom.ini.
TEST(ModemConfig, TimesAndCountsBeyondTheirRangesAreHeldToThemAndNamed) {
  std::vector<std::string> reports;
  const ConfigReport report = [&](const std::string& text, int) { reports.push_back(text); };
  ModemConfig m;
  ASSERT_TRUE(modemConfig(keysOf({{"BitRate", "99999999999"},
                                  {"MessageTimeOut", "99999999999"},
                                  {"CharTimeOut", "2147483000"},
                                  {"DialUpTimeout", "86400"},
                                  {"DialUpGroup", "g"}}),
                          report, m, "/etc/VEKcom.ini"));
  EXPECT_EQ(m.bitRate, 9600);
  EXPECT_EQ(m.messageTimeout, 45009);  // c = 2.25 ms at 9600 bps
  // 2147483000 still fits into 32 bits, so it is the range and not the width of the number that
  // stops it. The limit applies to the configured value before the line allowance is added: 5000 +
  // 2 = 5002.
  EXPECT_EQ(m.characterTimeout, 5002);
  EXPECT_EQ(m.dialUpTimeout, 600);
  // Values are held to the nearer limit, so -2 becomes 0 and 99999999999 becomes 1000. MaxNoOfSync
  // isn't set, yet it ends at the same 1000 as MaxNoOfOut, without a report of its own.
  const ModemGroupConfig g = modemGroupConfig(
      keysOf({{"DialUpRetries", "5000"}, {"MaxNoOfIn", "-2"}, {"MaxNoOfOut", "99999999999"}, {"BreakDelay", "4"}}),
      report, "qzw", "/etc/VEKcom.ini");
  EXPECT_EQ(g.dialUpRetries, 100);
  EXPECT_EQ(g.maxNoOfIn, 0);
  EXPECT_EQ(g.maxNoOfOut, 1000);
  EXPECT_EQ(g.maxNoOfSync, 1000);
  EXPECT_EQ(g.breakDelay, 4);
  const SectionKeys properties = keysOf({{"ExtraMessageTimeout", "-1"}});
  // Takes the section by pointer, so the reader must be a named object that lives through the
  // call.
  const ModemProperties p = modemProperties(&properties, report, "/etc/m.VekModemProperties");
  EXPECT_EQ(p.extraMessageTimeout, 0);
  // One list collects the reports of all three calls in the order they were made. BreakDelay=4 is
  // within its range and the missing keys are no errors, so neither shows up.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "/etc/VEKcom.ini: BitRate=99999999999 is out of range (50..4000000); using 9600",
                         "/etc/VEKcom.ini: MessageTimeOut=99999999999 is out of range (0..45000); using 45000",
                         "/etc/VEKcom.ini: CharTimeOut=2147483000 is out of range (0..5000); using 5000",
                         "/etc/VEKcom.ini: DialUpTimeout=86400 is out of range (1..600); using 600",
                         "/etc/VEKcom.ini: DialUpRetries=5000 is out of range (1..100); using 100",
                         "/etc/VEKcom.ini: MaxNoOfIn=-2 is out of range (0..1000); using 0",
                         "/etc/VEKcom.ini: MaxNoOfOut=99999999999 is out of range (0..1000); using 1000",
                         "/etc/m.VekModemProperties: ExtraMessageTimeout=-1 is out of range (0..45000); using 0",
                     }));
}

// The setting is looked up at each call and not remembered, as the different result after the
// change shows. It is removed again afterwards because later tests in the same process would
// otherwise inherit it.
TEST(ModemGroupConfig, PasswordDefaultComesFromTheSetting) {
  ::unsetenv("VEK_DIALUP_PASSWORD");
  EXPECT_EQ(defaultGroupPassword(), "qzw");
  ::setenv("VEK_DIALUP_PASSWORD", "other", 1);
  EXPECT_EQ(defaultGroupPassword(), "other");
  ::unsetenv("VEK_DIALUP_PASSWORD");

  const ModemGroupConfig g = modemGroupConfig(keysOf({{"Name", "g"}, {"BreakDelay", "0"}}), {}, "qzw");
  EXPECT_EQ(g.password, "qzw");
  // A break delay of 0 is replaced by 6 instead of being kept, while the 4 in the test above is
  // taken as it stands.
  EXPECT_EQ(g.breakDelay, 6);
  EXPECT_EQ(g.maxNoOfOut, 0);
  EXPECT_EQ(modemGroupConfig(keysOf({{"Password", "pw"}}), {}, "qzw").password, "pw");
}

/// A modem that records what the group posts to it.
struct FakeModem : GroupModem {
  explicit FakeModem(std::string n) { name = std::move(n); }
  // Posting only counts. Nothing works off the queue of a fake modem and no connection is ever
  // reported, so a test that needs the modem to move on must change its fields itself.
  void postDial() override { dials += 1; }
  void postBreak(uint16_t address) override { breaks.push_back(address); }
  int dials = 0;
  std::vector<uint16_t> breaks;
};

// A group with its fake modems, set up in the order the group needs: all modems are added first,
// then Complete is called. The lookup passed to the group returns the same telephone number for
// any address.
struct Group {
  explicit Group(int modems, ModemGroupConfig config = {})
      : group(std::move(config), [](uint8_t, uint8_t) { return std::string("555-0100"); }) {
    for (int i = 0; i < modems; ++i) fakes.emplace_back(new FakeModem("m" + std::to_string(i)));
    for (auto& f : fakes) group.AddModem(f.get());
    group.Complete();
  }
  // Declared before the group so that it is destroyed after it: the group holds plain pointers to
  // these modems. Each modem has its own allocation, so its address stays the same while the
  // vector grows.
  std::vector<std::unique_ptr<FakeModem>> fakes;
  CModemGroupChannel group;
};

// Callers of one address share a modem through its count: 1 after the first call, 2 after the
// second, back to 1 with the first break, and 0 with the second, which alone posts the hang-up.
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
  // Call was given neither a number nor a password, so the number comes from the lookup by address
  // and the password from the group's configuration.
  EXPECT_EQ(first->telNo, "555-0100");
  EXPECT_EQ(first->password, "grouppw");
  // An address packs pla into the low byte and ela into the high byte: 3 and 1 give 3 + 256 = 259.
  // The same value is the key for modemFor and the argument of postBreak.
  EXPECT_EQ(first->target, 3 | (1 << 8));

  GroupModem* again = g.group.Call(3, 1, "", "", message, result);
  EXPECT_EQ(again, first);
  EXPECT_EQ(message, 10023);
  // The fake has never reported a connection, so it is the modem's hold on the address that makes
  // a second call share it, not a finished log-on.
  EXPECT_EQ(result, CModemGroupChannel::kAlreadyConnected);
  EXPECT_EQ(first->count, 2);
  EXPECT_EQ(g.fakes[0]->dials, 1);
  EXPECT_EQ(g.fakes[1]->dials, 0);
  // Connections are counted here, not callers: two calls over one modem are one outgoing
  // connection.
  EXPECT_EQ(g.group.noOfOut(), 1);

  g.group.Break(3, 1);
  EXPECT_TRUE(g.fakes[0]->breaks.empty());
  g.group.Break(3, 1);
  EXPECT_EQ(g.fakes[0]->breaks, std::vector<uint16_t>{uint16_t(3 | (1 << 8))});
  // The group frees the modem and lowers its count as soon as it posts the hang-up; it doesn't
  // wait for the modem to confirm it.
  EXPECT_EQ(first->target, 0);
  EXPECT_EQ(g.group.noOfOut(), 0);
  EXPECT_EQ(g.group.modemFor(3 | (1 << 8)), nullptr);

  // A break for an address without a connection changes nothing.
  g.group.Break(3, 1);
  EXPECT_EQ(g.fakes[0]->breaks.size(), 1u);
  EXPECT_EQ(g.group.noOfOut(), 0);
}

// Complete turns a limit of 0 into the number of modems, here 3, for both directions.
TEST(ModemGroup, LimitOfZeroMeansEveryModemAndTheNextCallFails) {
  Group g(3);
  EXPECT_EQ(g.group.config().maxNoOfOut, 3);
  EXPECT_EQ(g.group.config().maxNoOfIn, 3);
  int32_t message = 0, result = 0;
  // Each call needs an address of its own, since a repeated one would share the existing
  // connection and leave modems unused.
  for (uint8_t pla = 1; pla <= 3; ++pla) {
    ASSERT_NE(g.group.Call(pla, 1, "1", "", message, result), nullptr) << int(pla);
    EXPECT_EQ(result, CModemGroupChannel::kDialling);
  }
  for (auto& f : g.fakes) EXPECT_EQ(f->dials, 1);
  EXPECT_EQ(g.group.Call(4, 1, "1", "", message, result), nullptr);
  // At this point the limit is reached and no modem is free either. 10034 shows that the limit is
  // what gets reported; with room below the limit, the next test gets 10036 for the lack of a free
  // modem.
  EXPECT_EQ(message, 10034);
  EXPECT_EQ(result, CModemGroupChannel::kFailed);
}

TEST(ModemGroup, NoModemsOrNoneFreeFails) {
  Group none(0);
  ModemGroupConfig config;
  config.maxNoOfOut = 5;
  Group busy(1, config);
  // Occupied by hand as if a call had come in. No outgoing call is counted, so the limit of 5
  // isn't what makes the call below fail.
  busy.fakes[0]->state = ModemState::Incomming;
  busy.fakes[0]->target = 9;
  int32_t message = 0, result = 0;
  EXPECT_EQ(none.group.Call(1, 1, "1", "", message, result), nullptr);
  EXPECT_EQ(message, 10034);  // the limit of a group without modems is 0
  EXPECT_EQ(busy.group.Call(1, 1, "1", "", message, result), nullptr);
  EXPECT_EQ(message, 10036);
  EXPECT_EQ(result, CModemGroupChannel::kFailed);
}

// The search for a free modem goes on behind the one used last and wraps around, so the fourth
// call is back at the first modem. The address is the same in each round, which shows that it
// doesn't tie a caller to a modem once the connection is released.
TEST(ModemGroup, CallsRotateOverTheModems) {
  Group g(3);
  int32_t message = 0, result = 0;
  std::vector<GroupModem*> taken;
  for (int round = 0; round < 4; ++round) {
    GroupModem* m = g.group.Call(7, 1, "1", "", message, result);
    ASSERT_NE(m, nullptr);
    taken.push_back(m);
    // Without this break the next call would find the address still connected and return the same
    // modem again.
    g.group.Break(7, 1);
    m->queueCount = 0;  // the modem took its items
  }
  EXPECT_EQ(taken[0], g.fakes[0].get());
  EXPECT_EQ(taken[1], g.fakes[1].get());
  EXPECT_EQ(taken[2], g.fakes[2].get());
  EXPECT_EQ(taken[3], g.fakes[0].get());
}

// Covers an address that is being dialled while it turns up on another modem. The reference is
// granted only if that modem's target is the address; the group then maps the address to it and
// hangs up the modem that was still dialling.
TEST(ModemGroup, AddReferenceMovesTheAddressToTheModemThatHasIt) {
  Group g(2);
  int32_t message = 0, result = 0;
  const uint16_t address = 5 | (2 << 8);
  GroupModem* dialling = g.group.Call(5, 2, "1", "", message, result);
  ASSERT_EQ(dialling, g.fakes[0].get());
  GroupModem* other = g.fakes[1].get();
  EXPECT_FALSE(g.group.AddReference(other, address));  // not its target
  // Gives the second modem the target that the refused attempt above lacked. For address 5:2 that
  // is 5 + 2 * 256 = 517.
  g.group.SetTarget(*other, 5, 2, "1", "");
  other->incoming = true;
  ASSERT_TRUE(g.group.AddReference(other, address));
  EXPECT_EQ(g.group.modemFor(address), other);
  EXPECT_EQ(other->count, 2);  // its own and the caller's
  EXPECT_EQ(g.fakes[0]->breaks, std::vector<uint16_t>{address});
}

/// What a modem line reports and completes, in order.
struct ModemRecord {
  // Guards both lists, which the modem's own thread fills while the test thread reads them. The
  // sinks hold a plain pointer to this record, so it must outlive the modem that calls them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ModemEvent> events;
  std::vector<GLibComReq> done;

  ModemEvents eventSink() {
    return [this](const ModemEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back(e);
      changed.notify_all();
    };
  }
  LineCompletion doneSink() {
    return [this](GLibComReq& item) {
      // Other kinds of items complete through the same sink and carry no tag of a test, so they
      // are left out.
      if (item.code != kItemRequest) return;
      std::lock_guard lock(mutex);
      done.push_back(item);
      changed.notify_all();
    };
  }
  /// "kind/detail/message" of every event so far, for failure messages.
  std::string summary() {
    std::lock_guard lock(mutex);
    std::string text;
    for (const ModemEvent& e : events)
      text += std::to_string(e.kind) + "/" + std::to_string(e.detail) + "/" + std::to_string(e.message) + " ";
    return text;
  }
  /// The first event with `message` (waiting at most 30 s); kind -1 when none came.
  ModemEvent waitEvent(int32_t message) {
    std::unique_lock lock(mutex);
    ModemEvent found;
    found.kind = -1;
    // The condition is tested before the first wait, so an event that is already there returns at
    // once. Events are never removed: a second wait for the same message finds the same first
    // event again, not a later one.
    changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const ModemEvent& e : events) {
        if (e.message == message) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  /// The request block of the completed item tagged `tag` (waiting at most 30 s).
  VEKcrtb waitDone(uint32_t tag) {
    std::unique_lock lock(mutex);
    VEKcrtb block{};
    // Stays in place when the item never completes, so a test that expects ComErr 0 fails instead
    // of reading a cleared block as success.
    block.ComErr = 0xFFFF;
    changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (GLibComReq& item : done) {
        // The first match wins and completed items are kept, so each item within a test needs a
        // tag of its own.
        if (item.lParam == tag) {
          block = loadBlock(item);
          return true;
        }
      }
      return false;
    });
    return block;
  }
};

// Builds a three-byte request whose first two bytes are the address, by which the modem line
// decides whether it has a connection for it. The tag travels in lParam and is how waitDone
// recognises the item when it comes back.
GLibComReq pollItem(uint8_t pla, uint8_t ela, uint32_t tag) {
  VEKcrtb block{};
  block.Kind = 4;
  block.State = 1;
  block.Tries = 1;
  block.ReqLen = 3;
  block.Data[0] = pla;
  block.Data[1] = ela;
  block.Data[2] = 152;
  GLibComReq item{};
  item.code = kItemRequest;
  item.lParam = tag;
  storeBlock(item, block);
  return item;
}

/// A modem line on the simulated modem, at a twentieth of its times (guard times of some 50 ms
/// still tell the escape from data on a busy machine).
class SimulatedModem : public ::testing::Test {
 protected:
  void open(const std::vector<std::string>& extra, const std::string& password = "qzw") {
    // The skip returns from this helper only, not from the test that called it. That is why each
    // test asks IsSkipped right after open, before it touches objects that were never made.
    if (!vek::testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
    ::setenv("VEK_MODEM_TIME_SCALE", "0.05", 1);
    socket_ = machine_.root() + "/modem.sock";
    std::vector<std::string> args = {"modem",
                                     "--socket",
                                     socket_,
                                     "--address",
                                     "3:1",
                                     "--time-scale",
                                     "0.05",
                                     "--sessions",
                                     "1",
                                     "--log",
                                     machine_.root() + "/modem.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The simulator has to be up before the modem is opened on its socket. Its time scale matches
    // the one set in the environment, so that both sides agree on how long a pause lasts.
    sim_ = std::make_unique<vek::testkit::LineSimulator>(args);
    ModemGroupConfig config;
    config.name = "mGroup1";
    config.password = password;
    group_ = std::make_unique<CModemGroupChannel>(config);
    // Asked through a callback each time, so the answer follows scanner_; the flag is atomic
    // because the modem's side may read it from another thread.
    group_->setScanClientActive([this] { return scanner_.load(); });
    ModemConfig m;
    ASSERT_TRUE(modemConfig(keysOf({{"Name", "m1"}, {"Port", "COM9"}, {"DialUpGroup", "mGroup1"}}), {}, m));
    const SectionKeys none = keysOf({});
    // Starts at a value other than 0, so the check below passes only if open really wrote its
    // result.
    uint16_t error = 99;
    modem_ = CModem::open(m, modemProperties(&none), *group_, socket_, record_.doneSink(), record_.eventSink(), error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(modem_, nullptr);
    // The same order as in Group: the modem is opened for the group first, then the group is
    // completed, and only then does the modem start to work.
    group_->Complete();
    modem_->start();
  }
  void TearDown() override {
    // The order matters: the modem uses the group by reference and calls into record_, which is
    // declared later and would be destroyed before it. Ending the simulator last lets the modem
    // close its side first, and the log is read after the simulator is gone.
    modem_.reset();
    group_.reset();
    sim_.reset();
    if (HasFailure()) {
      // What the simulator saw, for the failure's reader.
      std::ifstream log(machine_.root() + "/modem.log");
      std::cerr << log.rdbuf();
    }
    ::unsetenv("VEK_MODEM_TIME_SCALE");
  }
  /// The call fails with `message` and `detail`, the modem hangs up and is idle again.
  void expectFailureThenIdle(int32_t message, int32_t detail) {
    const ModemEvent failed = record_.waitEvent(message);
    EXPECT_EQ(failed.kind, 2) << message;
    EXPECT_EQ(failed.detail, detail) << message;
    // 10048 marks the end of the hang-up. State and error count are read only after it, since they
    // may still change before.
    EXPECT_EQ(record_.waitEvent(10048).kind, 1);
    EXPECT_EQ(modem_->currentState(), ModemState::Idle);
    // Exactly 1, so this helper suits a test whose modem has failed once and not before.
    EXPECT_EQ(modem_->errors(), 1);
  }
  /// The simulator's EVENT lines until one equals `line` (at most 30 s); false when it never came.
  bool simSays(const std::string& line) {
    for (int i = 0; i < 400; ++i) {
      const std::string got = sim_->readLine(100);
      // Lines passed over are gone from the simulator's output, so calls in a row must ask for
      // lines in the order they appear. Keeping them here lets a test check afterwards that a
      // certain line did not come.
      seen_.push_back(got);
      if (got == line) return true;
    }
    return false;
  }

  vek::testkit::IsolatedMachine machine_;
  std::string socket_;
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  std::unique_ptr<CModemGroupChannel> group_;
  std::shared_ptr<CModem> modem_;
  ModemRecord record_;
  std::vector<std::string> seen_;
  std::atomic<bool> scanner_{true};
};

TEST_F(SimulatedModem, DialsLogsOnCarriesRequestsAndHangsUpAfterTheLastBreak) {
  open({});
  if (IsSkipped()) return;
  // Before a connection: requests to other addresses end with error 13, the station master's go out.
  modem_->post(pollItem(3, 1, 1));
  modem_->post(pollItem(254, 30, 2));
  EXPECT_EQ(record_.waitDone(1).ComErr, kComErrNoConnection);
  EXPECT_NE(record_.waitDone(2).ComErr, kComErrNoConnection);

  int32_t message = 0, result = 0;
  ASSERT_EQ(group_->Call(3, 1, "0123", "", message, result), modem_.get());
  EXPECT_EQ(message, 10021);
  EXPECT_EQ(result, CModemGroupChannel::kDialling);
  EXPECT_TRUE(simSays("EVENT DIAL 0123"));
  const ModemEvent connected = record_.waitEvent(10023);
  ASSERT_EQ(connected.kind, 0);
  EXPECT_EQ(connected.detail, 1);
  EXPECT_EQ(connected.pla, 3);
  EXPECT_EQ(connected.ela, 1);
  EXPECT_EQ(modem_->currentState(), ModemState::Established);
  // The modem gives its port without the device prefix that ModemConfig puts in front of it.
  EXPECT_EQ(modem_->portText(), "COM9");
  // The router lets go of the log-on's reference once it passed the event on.
  group_->Break(3, 1);

  modem_->post(pollItem(3, 1, 3));
  EXPECT_EQ(record_.waitDone(3).ComErr, 0);

  ASSERT_EQ(group_->Call(3, 1, "", "", message, result), modem_.get());
  EXPECT_EQ(result, CModemGroupChannel::kAlreadyConnected);
  // The first call and the log-on made 2, the break above left 1, and this call makes it 2 again.
  // The next break therefore keeps the connection, and the one after it ends it.
  EXPECT_EQ(modem_->count, 2);
  group_->Break(3, 1);
  modem_->post(pollItem(3, 1, 4));
  EXPECT_EQ(record_.waitDone(4).ComErr, 0);  // still connected after one break
  group_->Break(3, 1);
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
  // The escape comes first because a connected modem passes everything on as data; only in command
  // mode does it obey the hang-up command. DTR is dropped after that.
  EXPECT_TRUE(simSays("EVENT ESCAPE"));
  EXPECT_TRUE(simSays("EVENT COMMAND ATH0Z"));
  EXPECT_TRUE(simSays("EVENT DTR off"));
  EXPECT_EQ(modem_->currentState(), ModemState::Idle);
  EXPECT_EQ(modem_->successes(), 1);
}

TEST_F(SimulatedModem, BusyNumberFailsAndTheModemIsIdleAgain) {
  open({"--busy", "555"});
  if (IsSkipped()) return;
  int32_t message = 0, result = 0;
  ASSERT_NE(group_->Call(3, 1, "555", "", message, result), nullptr);
  // The same pair, 10029 and 6, that parseModemAnswer gives for BUSY. No break is posted: a failed
  // call hangs up by itself.
  expectFailureThenIdle(10029, 6);
}

TEST_F(SimulatedModem, RefusedPasswordFailsTheLogOn) {
  // The simulated station expects a different password from the group's, so dialling works and the
  // call fails only at the log-on.
  open({"--station-password", "other"}, "qzw");
  if (IsSkipped()) return;
  int32_t message = 0, result = 0;
  ASSERT_NE(group_->Call(3, 1, "1", "", message, result), nullptr);
  const ModemEvent refused = record_.waitEvent(10026);
  EXPECT_EQ(refused.kind, 2);
  EXPECT_EQ(refused.detail, 4);
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
  EXPECT_EQ(modem_->currentState(), ModemState::Idle);
}

// The incoming calls of these tests: the caller 3:1 rings once the modem is initialised.
const std::vector<std::string> kCaller = {"--ring-after", "20", "--cell", "241:0=3", "--cell", "241:1=1"};

TEST_F(SimulatedModem, AnIncomingCallWithTheGroupPasswordIsAnsweredAndCarriesRequests) {
  // The group password is given in upper case here, while the dialling tests log on to the same
  // simulator in lower case: case makes no difference.
  open(kCaller, "QZW");
  if (IsSkipped()) return;
  const ModemEvent ring = record_.waitEvent(10049);
  EXPECT_EQ(ring.kind, 1);
  EXPECT_EQ(ring.detail, 2);
  EXPECT_TRUE(simSays("EVENT COMMAND ATA"));
  const ModemEvent connected = record_.waitEvent(10023);
  ASSERT_EQ(connected.kind, 0) << record_.summary();
  EXPECT_EQ(connected.detail, 1);
  EXPECT_EQ(connected.pla, 3);
  EXPECT_EQ(connected.ela, 1);
  EXPECT_EQ(modem_->currentState(), ModemState::Established);
  // Incoming connections have a counter of their own and don't use up the limit for outgoing
  // calls.
  EXPECT_EQ(group_->noOfIncomming(), 1);
  modem_->post(pollItem(3, 1, 5));
  EXPECT_EQ(record_.waitDone(5).ComErr, 0);
  // The scanner takes the call; its end and the connected event's release hang up.
  const uint16_t address = 3 | (1 << 8);
  // The connected event already holds one reference, so this makes two. The first break below must
  // leave the call standing and the second one ends it.
  ASSERT_TRUE(group_->AddReference(modem_.get(), address));
  group_->Break(3, 1);
  EXPECT_EQ(modem_->currentState(), ModemState::Established);
  group_->Break(3, 1);
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
  EXPECT_TRUE(simSays("EVENT COMMAND ATH0Z"));
  EXPECT_EQ(group_->noOfIncomming(), 0);
  EXPECT_EQ(group_->noOfOut(), 0);
}

TEST_F(SimulatedModem, AnIncomingCallWithAWrongPasswordIsRefusedAndTheModemIsIdleAgain) {
  std::vector<std::string> args = kCaller;
  args.insert(args.end(), {"--station-password", "other"});
  open(args, "qzw");
  if (IsSkipped()) return;
  const ModemEvent refused = record_.waitEvent(10026);
  EXPECT_EQ(refused.kind, 2);
  EXPECT_EQ(refused.detail, 4);
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
  EXPECT_TRUE(simSays("EVENT COMMAND ATH0Z"));
  EXPECT_EQ(modem_->currentState(), ModemState::Idle);
  EXPECT_EQ(modem_->errors(), 1);
  EXPECT_EQ(group_->noOfIncomming(), 0);
  // A refused caller leaves no reference behind, so nobody has to release the modem before it can
  // take the next call.
  EXPECT_EQ(modem_->count, 0);
}

TEST_F(SimulatedModem, WithoutAnActiveScannerAnIncomingCallIsHungUpAtOnce) {
  // Must be set before open, because the simulator rings soon after the modem is initialised.
  scanner_ = false;
  open(kCaller);
  if (IsSkipped()) return;
  EXPECT_TRUE(simSays("EVENT RING 1"));
  EXPECT_TRUE(simSays("EVENT COMMAND ATH0Z"));
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
  // Taken after the last waitEvent, which locks the same mutex and would block for good. It is
  // needed because the modem is still running and may add events during the loop.
  std::lock_guard lock(record_.mutex);
  for (const ModemEvent& e : record_.events) EXPECT_NE(e.message, 10049);
  // seen_ holds the simulator's lines up to the hang-up command, so this shows that the modem did
  // not answer before hanging up.
  for (const std::string& line : seen_) EXPECT_NE(line, "EVENT COMMAND ATA");
}

TEST_F(SimulatedModem, AnAnsweredCallThatNeverConnectsEndsWithTheDialUpTimeOut) {
  std::vector<std::string> args = kCaller;
  // The simulator accepts the answer command but never connects. The default time-out of 45 s
  // shrinks to 45 * 0.05 = 2.25 s, well within the wait for the event.
  args.push_back("--ignore-answer");
  open(args);
  if (IsSkipped()) return;
  EXPECT_EQ(record_.waitEvent(10049).kind, 1);
  EXPECT_TRUE(simSays("EVENT COMMAND ATA"));
  // 45 s at this scale: the timer's tick finds the call still waiting and ends it.
  expectFailureThenIdle(10033, 0);
}

TEST_F(SimulatedModem, ALostCarrierEndsTheCallWithItsEvent) {
  open({"--drop-carrier-after", "40"});
  if (IsSkipped()) return;
  int32_t message = 0, result = 0;
  ASSERT_NE(group_->Call(3, 1, "1", "", message, result), nullptr);
  ASSERT_EQ(record_.waitEvent(10023).kind, 0);
  // Losing an established connection has its own message, 10032, as opposed to the 10030 for a NO
  // CARRIER answer in the table at the top.
  const ModemEvent lost = record_.waitEvent(10032);
  EXPECT_EQ(lost.kind, 2);
  EXPECT_EQ(lost.detail, 0);
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
  EXPECT_EQ(modem_->currentState(), ModemState::Idle);
  // The callers' releases find the connection gone and hang up nothing more.
  group_->Break(3, 1);
  group_->Break(3, 1);
  // Two releases were still due, the caller's and the log-on's. They must not take the counter
  // below 0 now that the lost call has already been deducted.
  EXPECT_EQ(group_->noOfOut(), 0);
  EXPECT_EQ(group_->modemFor(3 | (1 << 8)), nullptr);
}

TEST_F(SimulatedModem, ASilentConnectionIsKeptAlive) {
  open({});
  if (IsSkipped()) return;
  int32_t message = 0, result = 0;
  ASSERT_NE(group_->Call(3, 1, "1", "", message, result), nullptr);
  ASSERT_EQ(record_.waitEvent(10023).kind, 0);
  // Ticks every 500 ms at this scale: once the connection is silent for a tick, polls go out.
  for (int i = 0; i < 500 && modem_->keepAlives() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Three polls need at least three ticks, about 1.5 s; the loop above gives up after 500 * 20 ms
  // = 10 s.
  EXPECT_GE(modem_->keepAlives(), 3);
  EXPECT_EQ(modem_->currentState(), ModemState::Established);
  // Two breaks for one call, since the log-on's reference has to be released as well as the
  // caller's.
  group_->Break(3, 1);
  group_->Break(3, 1);
  EXPECT_EQ(record_.waitEvent(10048).kind, 1);
}

}  // namespace

TEST(ChannelModems, TheChannelFileMakesTheGroupAndItsModemWhichStartsDialling) {
  if (!vek::testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  vek::testkit::IsolatedMachine machine;
  ::setenv("VEK_MODEM_TIME_SCALE", "0.05", 1);
  const std::string socket = machine.root() + "/modem.sock";
  vek::testkit::LineSimulator sim(
      {"modem", "--socket", socket, "--address", "3:1", "--time-scale", "0.05", "--sessions", "1"});
  const std::vector<SettingsSection> file = {
      {"Device", keysOf({{"Name", "Lines"}, {"Port", "COM1"}})},
      {"Device", keysOf({{"Name", "mGroup1"}, {"Type", "*DialUpGroup"}})},
      {"Device", keysOf({{"Name", "m1"}, {"Type", "*DialUpModem"}, {"Port", "COM9"}, {"DialUpGroup", "mGroup1"}})},
      {"Device", keysOf({{"Name", "lonely"}, {"Type", "*DialUpGroup"}})}};
  ChannelTable channels;
  channels.loadChannels(&file, "Lines", {});
  ASSERT_NE(channels.channel("mGroup1"), nullptr);
  EXPECT_EQ(channels.channel("mGroup1")->kind, ChannelKind::ModemGroup);
  // A group without modems is a null channel.
  EXPECT_EQ(channels.channel("lonely")->kind, ChannelKind::Null);

  // The record, the table, the mutex and the list are declared outside the inner block because the
  // modem's callbacks refer to them; routed is destroyed at the end of that block, while they
  // still exist.
  ModemRecord record;
  LineTable table;
  std::mutex mutex;
  std::vector<uint32_t> lines;
  {
    ChannelLines routed(table, record.doneSink(), [&](const std::string& port) {
      // Only the port of the modem leads to the simulator. Any other port, such as COM1 of the
      // ordinary line, gets a path that can't be opened, so the test never touches a real device.
      return port == "\\\\.\\COM9" ? socket : std::string("/nonexistent");
    });
    routed.startModems(channels,
                       [&](CModemGroupChannel&, uint32_t line, const ModemEvent& e) {
                         {
                           std::lock_guard lock(mutex);
                           lines.push_back(line);
                         }
                         // Passed on only after the line number is stored. A test woken by the
                         // event therefore finds at least that number in the list, and the final
                         // loop has something to check.
                         record.eventSink()(e);
                       },
                       {});
    // Groups are found without regard to case. A group that has no modems became a null channel
    // and has no group object, so the lookup for it gives nullptr.
    std::shared_ptr<CModemGroupChannel> group = routed.modemGroup("MGROUP1");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(routed.modemGroup("lonely"), nullptr);
    ASSERT_EQ(group->modems().size(), 1u);
    // The modem is registered in the line table like any other line; the number found here is the
    // one that its events must carry.
    const uint32_t line = routed.modemLine(group->modems()[0]);
    EXPECT_NE(line, 0u);
    EXPECT_NE(table.find(line), nullptr);
    int32_t message = 0, result = 0;
    ASSERT_EQ(group->Call(3, 1, "0123", "", message, result), group->modems()[0]);
    EXPECT_EQ(message, 10021);
    EXPECT_EQ(result, CModemGroupChannel::kDialling);
    // A modem whose section names no properties file dials with the usual prefix and connects.
    bool dialled = false;
    for (int i = 0; i < 400 && !dialled; ++i) dialled = sim.readLine(100) == "EVENT DIAL 0123";
    EXPECT_TRUE(dialled);
    EXPECT_EQ(record.waitEvent(10023).kind, 0);
    // Every event of the modem names its line.
    std::lock_guard lock(mutex);
    // The lock was declared after routed, so it is released before routed shuts the modem down,
    // and a last event can still take it.
    for (uint32_t named : lines) EXPECT_EQ(named, line);
  }
  ::unsetenv("VEK_MODEM_TIME_SCALE");
}

// The same route as above but from text: sections that share the name Device stay separate, and a
// modem's section is filed under the group it names. The group keeps the raw keys, which
// modemConfig and modemGroupConfig interpret later.
TEST(ChannelModems, AModemSectionOfTheChannelFileKeepsItsKeysForTheModem) {
  vek::testkit::IsolatedMachine machine;
  const std::string path = machine.root() + "/VEKcom.ini";
  std::ofstream(path) << "[VEKcom]\nDefault=Lines\n[Device]\nName=Lines\nPort=COM1\n"
                         "[Device]\nName=mGroup1\nType=*DialUpGroup\nPassword=pw\n"
                         "[Device]\nName=m1\nType=*DialUpModem\nPort=COM9\nDialUpGroup=mGroup1\nBitRate=2400\n";
  std::vector<SettingsSection> file;
  ASSERT_TRUE(readSettingsFile(path, file));
  ChannelTable channels;
  channels.loadChannels(&file, "Lines", {});
  const ChannelConfig* group = channels.channel("mGroup1");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->modems.size(), 1u);
  std::vector<std::string> reports;
  ModemConfig m;
  // The report callback isn't needed for success, but if the section is refused its first text
  // becomes the failure message.
  ASSERT_TRUE(modemConfig(
      group->modems[0], [&](const std::string& text, int) { reports.push_back(text); }, m))
      << (reports.empty() ? "" : reports[0]);
  EXPECT_EQ(m.name, "m1");
  EXPECT_EQ(m.group, "mGroup1");
  // BitRate isn't a key the channel needs for finding the group; that it arrives here shows that
  // the whole section was kept.
  EXPECT_EQ(m.bitRate, 2400);
  EXPECT_EQ(m.portText, "\\\\.\\COM9");
  EXPECT_EQ(modemGroupConfig(group->keys, {}, "qzw").password, "pw");
}
