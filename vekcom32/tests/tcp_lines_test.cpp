// TCP/IP lines and incoming sessions with the router in the test's process and the simulator as
// slave, back-connecting slave and master on 127.0.0.1: probe, options, log-on and cipher,
// NoAnswPenalty, the hand-over of back-connected slaves, and what masters get back.
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lines/tcp_lines.h"
#include "routing/router.h"
#include "routing/settings_model.h"
#include "server_test_support.h"
#include "sessions/incoming_sessions.h"
#include "testkit/line_simulator.h"
#include "vekglib/comsynch.h"
#include "vekglib/line_escapes.h"
#include "vekglib/sapphire.h"

using namespace vek::server;
using vek::testkit::LineSimulator;

namespace {

using Keys = std::map<std::string, std::string>;

using test_support::section;

// The outcome of one call of VEKcomSynch. The tests tell success by `com` being 0; `mod` matters
// where `com` is kComErrModule, and `data` is empty whenever `result` is 0.
struct Answer {
  int32_t result = 0;
  uint16_t com = 0;
  uint16_t mod = 0;
  std::string data;
};

// Sends one request through the router as a tool would and blocks until it has ended. The bytes
// are PLA, ELA and the request code, with no check byte: {1, 2, 25} asks controller 1:2 to
// identify itself.
Answer synch(std::vector<uint8_t> request) {
  Answer a;
  uint8_t answer[128] = {};
  // Goes in as the room in `answer` and is read afterwards as the length of what came, so it must
  // start at the full 128.
  uint16_t length = sizeof answer;
  int32_t combined = 0;
  a.result = VEKcomSynch(request.data(), int32_t(request.size()), 1, answer, &length, &a.com, &a.mod, 0x80000000u,
                         &combined, "");
  // `length` still holds the buffer's size if nothing set it, so it is trusted only with a nonzero
  // result; otherwise 128 zero bytes could pass for an answer.
  a.data.assign(reinterpret_cast<char*>(answer), a.result ? length : 0);
  return a;
}

// The request code that the simulators' `--fault 25:...` options name, and the 0x19 in the raw
// frames below.
constexpr uint8_t kIdentify = 25;
constexpr char kIdent[] = "SIMT 43-2  ";
constexpr char kPassword[] = "Tr0ub4dor";

// A file that cannot be opened reads as an empty string. An expected count of 0 in a log therefore
// proves little by itself; the tests pair it with a line that must be there.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, not after its end, so overlapping hits count
  // separately: "aa" stands twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// Bytes in hex with their check byte, as the master prints an answer.
std::string hexWithCheck(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  unsigned check = 0;
  // The bytes are taken as unsigned because a plain char above 0x7F could be negative, and `b >>
  // 4` would then index before the start of `digits`.
  for (unsigned char b : bytes) {
    out += {digits[b >> 4], digits[b & 15]};
    check ^= b;
  }
  // The check byte is the XOR of the bytes, so it stays below 256 and gives two digits. For 01 02
  // 19 it is 1a, and the text is "0102191a".
  return out + digits[check >> 4] + digits[check & 15];
}

/// A fresh path for a simulator's frame log (it appends to what it finds).
std::string logPath(const std::string& name) {
  // In the test's own folder: runs of the suite under several builds at once must not share it.
  const char* root = std::getenv("VEK_TEST_ROOT");
  // Without VEK_TEST_ROOT the folder is GoogleTest's temporary one. Its c_str() stays valid just
  // long enough, since the std::string around it copies the text within the same expression.
  const std::string path = std::string(root ? root : ::testing::TempDir().c_str()) + "/tcp_" + name + ".log";
  std::remove(path.c_str());
  return path;
}

/// The router as the running server of the test's process, with a TCP/IP channel "Net".
class TcpLineTest : public ::testing::Test {
 protected:
  // Takes a reference on the server's existence and starts the sockets; TearDown gives both back.
  // A test that needs the router but not this fixture has to do the same for itself.
  void SetUp() override {
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    VEKcom32_AddRefExistence();
    vek::platform::startSockets();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped the test. Without the same condition here,
    // a reference and a socket start that were never taken would be given back.
    if (!LineSimulator::available()) return;
    // The router stops first, while the sockets its lines and sessions use are still up.
    router.stop();
    VEKcom32_ReleaseExistence();
    vek::platform::endSockets();
  }
  /// Applies a channel file with the "Net" device `net` and [VEKcom] `vekcom`, routes
  /// "min-max" -> address on "Net".
  void apply(Keys net, Keys vekcom, const std::vector<std::pair<std::string, std::string>>& routes) {
    // `net` is the function's own copy, so the fixed name and type overrule whatever a caller put
    // there, and the routes below can rely on a device called "Net".
    net["Name"] = "Net";
    net["Type"] = "*TCP/IP";
    std::vector<SettingsSection> channels = {section("Device", net)};
    if (!vekcom.empty()) channels.push_back(section("VEKcom", vekcom));
    std::vector<SettingsSection> routing;
    for (const auto& [range, address] : routes) {
      // "1-9" gives MinPLA 1 and MaxPLA 9. A range without a dash would also work: `npos + 1`
      // wraps to 0, so "7" becomes both ends.
      const size_t dash = range.find('-');
      routing.push_back(section("Routing Entry", {{"Device", "Net"},
                                                  {"MinPLA", range.substr(0, dash)},
                                                  {"MaxPLA", range.substr(dash + 1)},
                                                  {"Address", address}}));
    }
    router.applySettings(serverSettings(&channels, &routing));
  }
  // Joins the log lines into a copy made under the lock, so a test can search it while the router
  // goes on logging.
  std::string logged() {
    std::lock_guard lock(logMutex);
    std::string all;
    for (const std::string& l : logs) all += l + "\n";
    return all;
  }
  // Null unless the router has exactly one line, so a test that expects its requests to share a
  // line notices a second one as well as a missing one. Check the result before using it.
  std::shared_ptr<CPortPump> onlyLine() {
    const auto ids = router.lines().ids();
    return ids.size() == 1 ? router.lines().find(ids[0]) : nullptr;
  }

  // The mutex and the list stand before the router on purpose: members are destroyed in reverse
  // order, so the router's callback can still use both while the router itself is being destroyed.
  std::mutex logMutex;
  std::vector<std::string> logs;
  CRouter router{[this](const std::string& text) {
    std::lock_guard lock(logMutex);
    logs.push_back(text);
  }};
};

// The port is asked of the running simulator, so the address is good only for that instance; a new
// simulator needs its settings applied anew.
std::string slaveAt(const LineSimulator& sim) { return "127.0.0.1:" + std::to_string(sim.port()); }

/// Sends bytes to a port of 127.0.0.1 and collects what comes back until the peer closes or
/// `ms` pass; `closed` tells which.
std::string exchangeRaw(uint16_t port, const std::string& bytes, bool& closed, int ms = 3000) {
  vek::platform::TcpSocket s;
  closed = false;
  // The calls return an error code, so true means failure, and connect is tried only after create
  // succeeded. The text returned matches no expected answer, which makes the caller's comparison
  // fail visibly.
  if (vek::platform::TcpSocket::create(s) || s.connect({vek::platform::kLoopback, port}, 2000)) return "connect failed";
  size_t sent = 0;
  (void)s.send(bytes, sent);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Each receive waits at most 100 ms, so the total runs over `ms` by little. A peer that keeps
  // the connection open costs the caller the whole time, which is why some tests pass 500.
  while (std::chrono::steady_clock::now() < end) {
    char buffer[256];
    size_t n = 0;
    const std::error_code ec = s.receive(buffer, sizeof buffer, n, 100);
    // A time-out means only that nothing has come yet. It has to be told apart before the next
    // check, which takes every other error for the end of the connection.
    if (ec == std::error_code(vek::platform::socket_error::TimedOut, vek::platform::socketErrorCategory())) continue;
    // Zero bytes without an error is the peer's orderly close; a reset arrives as an error. Both
    // count as closed.
    if (ec || n == 0) {
      closed = true;
      break;
    }
    got.append(buffer, n);
  }
  return got;
}

/// A connection of the test to a port of 127.0.0.1.
struct Peer {
  // Unlike exchangeRaw, which connects afresh for each call, this keeps its socket between calls,
  // so a test can hold several sessions open and look at them in turn.
  vek::platform::TcpSocket socket;
  bool connect(uint16_t port) {
    return !vek::platform::TcpSocket::create(socket) && !socket.connect({vek::platform::kLoopback, port}, 5000);
  }
  bool send(const std::string& bytes) {
    size_t sent = 0;
    // A partly sent message counts as a failure, since the server would otherwise wait for the end
    // of a frame that never comes.
    return !socket.send(bytes, sent) && sent == bytes.size();
  }
  /// What came up to and with the `frames`-th ">" within `ms`; less when the peer closed.
  std::string frames(int frames = 1, int ms = 10000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Frames are counted by their closing ">", for answers ("=...>") and messages ("<...>") alike.
    // Whatever arrived together with the last wanted frame is returned too, so comparing the whole
    // text also catches surplus bytes.
    while (count(got, ">") < size_t(frames) && std::chrono::steady_clock::now() < end) {
      char buffer[256];
      size_t n = 0;
      const std::error_code ec = socket.receive(buffer, sizeof buffer, n, 100);
      if (ec == std::error_code(vek::platform::socket_error::TimedOut, vek::platform::socketErrorCategory())) continue;
      if (ec || n == 0) break;
      got.append(buffer, n);
    }
    return got;
  }
  /// Whether the peer closed (or reset) the connection, looking without waiting.
  bool closed() {
    // Looking means reading: a byte that was waiting is taken from the stream and lost, and the
    // result is false. Call it only when no answer is still to be read.
    char byte = 0;
    size_t n = 0;
    const std::error_code ec = socket.receive(&byte, 1, n, 0);
    if (ec == std::error_code(vek::platform::socket_error::TimedOut, vek::platform::socketErrorCategory()))
      return false;
    return ec || n == 0;
  }
};

/// Waits until `done` holds, at most `ms`.
bool waitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock, so it gets at least one try even with `ms` at 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// The log-on frame of a master that knows `password`.
std::string logonFrame(const std::string& password) {
  // The cipher is keyed with the password alone, so the same password gives the same frame on
  // every call.
  vek::CSapphire state;
  state.Initialize(reinterpret_cast<const uint8_t*>(password.data()), uint32_t(password.size()));
  // Thirteen bytes: the five of the log-on message's head, four chosen by the sender, and four
  // zeros that the next two calls fill with the proof.
  uint8_t body[13] = {0, 0, 255, 3, 0, 0x31, 0x32, 0x33, 0x34};
  // The proof is the four chosen bytes enciphered twice in a row. Both passes use the same
  // `state`, which moves on with each byte, so neither their order nor their number may change.
  state.EncryptBuffer(body + 9, body + 5, 4);
  state.EncryptBuffer(body + 9, body + 9, 4);
  // An escaped byte takes two, so the buffer has room for the case that all thirteen need it.
  uint8_t escaped[2 * sizeof body];
  // Escaping comes after enciphering, because the cipher can yield any byte, also one that marks a
  // frame. The brackets are added last and stay as they are.
  const size_t n = vek::com::insertEscapes(escaped, body, sizeof body);
  return "<" + std::string(reinterpret_cast<char*>(escaped), n) + ">";
}

// The lengths are given because the frames contain zero bytes, at the first of which a string
// built from the bare literal would end. Count again when changing one. This frame is an options
// message with the value 2, low byte first.
const std::string kReverse("<\0\0\xff\x01\0\x02\0>", 9);
const std::string kProbeFrame("<\0\0\xff\0\0>", 7);
// PLA 1, ELA 2, code 0x19 and the check byte: 1 ^ 2 ^ 0x19 = 0x1a.
const std::string kIdentifyRequest("<\x01\x02\x19\x1a>", 6);

}  // namespace

// ---- names, addresses and texts of the lines

TEST(TcpLineAddress, BackConnectAddressesAndStationNames) {
  RoutingEntry entry;
  entry.minPla = 3;
  entry.minEla = 1;
  // The line is named after the route's lowest address, 3:1, and not after the controller asked
  // for, 3:5. With no entry the name says so instead.
  EXPECT_EQ(tcpLineAddress("Auto", 3, 5, &entry), "Auto - 3:1");
  EXPECT_EQ(tcpLineAddress("auto", 3, 5, nullptr), "Auto - Default route");
  // The placeholders take the address of the request, so one route can lead to a different host or
  // port for each controller.
  EXPECT_EQ(tcpLineAddress("10.0.0.%PLA%:%ELA%", 7, 2, nullptr), "10.0.0.7:2");
  // Spaces are dropped from the station's name, and "Auto" counts in any case, but only when a
  // comma follows it directly.
  EXPECT_EQ(stationNameOf("Auto, Station 1"), "Station1");
  EXPECT_EQ(stationNameOf("AUTO,x"), "x");
  EXPECT_EQ(stationNameOf("Autox,y"), "");
  EXPECT_TRUE(isBackConnectAddress("Auto"));
  EXPECT_TRUE(isBackConnectAddress("Auto, a"));
  EXPECT_FALSE(isBackConnectAddress("Automat"));
}

TEST(TcpLineAddress, ExplicitPortWinsAndDottedAddressesNeedNoLookUp) {
  vek::platform::startSockets();
  // The blanks around the address are ignored and its port 1000 beats the default 26486 given as
  // second argument. A port may also be written in hex, as 0x10 for 16 below.
  const ResolvedHost a = resolveHost(" 127.0.0.1:1000 ", 26486);
  EXPECT_TRUE(a.haveAddress);
  EXPECT_FALSE(a.dns);
  EXPECT_EQ(a.endpoint.address, vek::platform::kLoopback);
  EXPECT_EQ(a.endpoint.port, 1000);
  EXPECT_EQ(resolveHost("127.0.0.1:0x10", 5).endpoint.port, 16);
  EXPECT_EQ(resolveHost("127.0.0.1", 5).endpoint.port, 5);
  // A name of the local machine gives no address.
  const ResolvedHost local = resolveHost("localhost", 5);
  EXPECT_TRUE(local.dns);
  EXPECT_FALSE(local.haveAddress);
  EXPECT_FALSE(resolveHost("", 5).haveAddress);
  vek::platform::endSockets();
}

TEST(TcpLineAddress, CapabilityTexts) {
  EXPECT_EQ(capsDescription(0x07), "Caps: +Multiple sessions +No 6 ms delay needed");
  // 0x21C is 0x200 + 0x10 + 8 + 4. The bit 4 adds no text, as 0x07 shows as well; bits without a
  // name are printed together in hex, as in the last case.
  EXPECT_EQ(capsDescription(0x21C), "Caps: +ComErr w/o sessbreak+Encryption support+Encryption required");
  EXPECT_EQ(capsDescription(0x1400), "Caps: +1400");
}

TEST(TcpChannel, RequiringAnEmptyPasswordIsReportedAndCleared) {
  ChannelTable table;
  std::vector<SettingsSection> file = {
      section("Device", {{"Name", "Net"}, {"Type", "*TCP/IP"}, {"RequirePassword", "Yes"}, {"Port", "1234"}}),
      section("Device", {{"Name", "Own"}, {"Type", "*TCP/IP"}, {"RequirePassword", "Yes"}, {"Password", "x"}})};
  std::vector<std::string> reports;
  const ConfigReport report = [&](const std::string& text, int) { reports.push_back(text); };
  // A channel can be judged only after both calls, in this order: the server's password may still
  // fill in a channel that has none of its own.
  table.loadChannels(&file, "", report);
  table.setServerPassword("", report);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "No point in requiring password for network channel Net if the password is empty");
  EXPECT_FALSE(table.channel("Net")->tcp.requirePassword);
  EXPECT_EQ(table.channel("Net")->tcp.port, 1234);
  EXPECT_TRUE(table.channel("Own")->tcp.requirePassword);
  // The server's password fills in a channel without one.
  table.loadChannels(&file, "", report);
  table.setServerPassword("server", report);
  EXPECT_EQ(table.channel("Net")->tcp.password, "server");
  // The requirement that the first round cleared is back because the file was loaded again; this
  // time there is a password to go with it.
  EXPECT_TRUE(table.channel("Net")->tcp.requirePassword);
  EXPECT_EQ(table.channel("Own")->tcp.password, "x");
}

// ---- forward lines

TEST_F(TcpLineTest, ProbeAndOptionsByTheSlavesCapabilities) {
  const struct {
    const char* caps;
    // Whether the line should send its options after the probe. That depends on the bit 8 of the
    // capabilities: 0x0C (8 + 4) has it, 0x07 (4 + 2 + 1) does not.
    bool options;
    const char* description;
  } cases[] = {
      {"0x07", false, "Caps: +Multiple sessions +No 6 ms delay needed"},
      {"0x0C", true, "Caps: +ComErr w/o sessbreak"},
  };
  for (const auto& c : cases) {
    const std::string log = logPath(std::string("caps") + c.caps);
    LineSimulator sim(
        {"slave", "--address", "1:2", "--ident", kIdent, "--caps", c.caps, "--log", log, "--time-limit", "30"});
    // The explicit port of the address wins over the channel's Port.
    apply({{"Port", "1"}}, {}, {{"1-9", slaveAt(sim)}});
    // The second request must travel over the connection of the first. The log proves it: one
    // probe and no second session.
    for (int i = 0; i < 2; ++i) {
      const Answer a = synch({1, 2, kIdentify});
      EXPECT_EQ(a.com, 0) << c.caps;
      EXPECT_EQ(a.data, kIdent) << c.caps;
    }
    auto line = onlyLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->description(), c.description);
    EXPECT_EQ(line->portText(), "127.0.0.1");
    router.applySettings(ServerSettings{});  // the line closes; the slave's session ends
    // The log is read only after the line has closed, so that it covers the whole session.
    const std::string text = fileText(log);
    EXPECT_EQ(count(text, "control 00 00 ff 00 00"), 1u) << text;
    EXPECT_EQ(count(text, "control 00 00 ff 01 00 01 00"), c.options ? 1u : 0u) << text;
    EXPECT_EQ(count(text, "session 2"), 0u) << text;
  }
}

TEST_F(TcpLineTest, AProbeAnswerLongerThanFourBytesReopensAndGoesOnWithoutProbe) {
  // 0x3C needs an escape, so the answer has five bytes.
  const std::string log = logPath("longprobe");
  LineSimulator sim(
      {"slave", "--address", "1:2", "--ident", kIdent, "--caps", "0x3C", "--log", log, "--time-limit", "30"});
  apply({}, {}, {{"1-9", slaveAt(sim)}});
  for (int i = 0; i < 2; ++i) {
    const Answer a = synch({1, 2, kIdentify});
    EXPECT_EQ(a.com, 0);
    EXPECT_EQ(a.data, kIdent);
  }
  router.applySettings(ServerSettings{});
  const std::string text = fileText(log);
  // One probe but two sessions: the first connection is dropped over the odd answer, and the
  // second is used without asking again.
  EXPECT_EQ(count(text, "control 00 00 ff 00 00"), 1u) << text;
  // The blank after the number keeps "session 2" from matching "session 20" and the like.
  EXPECT_EQ(count(text, "session 2 "), 1u) << text;
  EXPECT_EQ(count(text, "session 3 "), 0u) << text;
}

TEST_F(TcpLineTest, APasswordLogsOnAndEnciphersEveryNewConnection) {
  const std::string log = logPath("logon");
  LineSimulator sim({"slave", "--address", "1:2", "--ident", kIdent, "--password-env", "VEKT_PW", "--require-password",
                     "--fault", "25:close@1", "--log", log, "--time-limit", "30"},
                    {{"VEKT_PW", kPassword}});
  apply({{"Password", kPassword}, {"RequirePassword", "Yes"}}, {}, {{"1-9", slaveAt(sim)}});
  // The first answer is a close: the next request connects and logs on again with the
  // channel's unchanged keyed state.
  EXPECT_EQ(synch({1, 2, kIdentify}).com, kComErrNoAnswer);
  for (int i = 0; i < 2; ++i) {
    const Answer a = synch({1, 2, kIdentify});
    EXPECT_EQ(a.com, 0);
    EXPECT_EQ(a.data, kIdent);
  }
  router.applySettings(ServerSettings{});
  const std::string text = fileText(log);
  // One log-on for each of the two connections. A cipher state that had been moved on by the first
  // would make the second fail, which the count of "refused" would show.
  EXPECT_EQ(count(text, "log-on accepted, cipher on"), 2u) << text;
  EXPECT_EQ(count(text, "refused"), 0u) << text;
  EXPECT_EQ(logged().find(kPassword), std::string::npos);
}

TEST_F(TcpLineTest, ASlaveWithoutTheCipherWhereOneIsRequiredGetsAnswerCode28) {
  // Neither set of capabilities contains 0x10, encryption support. 0x20C has 0x200, so the slave
  // insists on a cipher it does not offer; with 0x0C it is the channel that insists.
  const struct {
    const char* caps;
    Keys channel;
  } cases[] = {
      {"0x20C", {{"Password", kPassword}}},                             // the slave requires it
      {"0x0C", {{"Password", kPassword}, {"RequirePassword", "Yes"}}},  // the channel requires it
  };
  for (const auto& c : cases) {
    LineSimulator sim({"slave", "--address", "1:2", "--caps", c.caps, "--time-limit", "30"});
    apply(c.channel, {}, {{"1-9", slaveAt(sim)}});
    const Answer a = synch({1, 2, kIdentify});
    // The refusal is reported as a module error with its own code, not as a communication error,
    // so a caller has to look at `mod` to learn the reason.
    EXPECT_EQ(a.com, kComErrModule) << c.caps;
    EXPECT_EQ(a.mod, kModErrRefused) << c.caps;
    router.applySettings(ServerSettings{});
  }
}

TEST_F(TcpLineTest, ASlaveThatNeverAnswersTheProbeEndsTheRequestWithError11) {
  // A channel that requires a password probes each new connection, and a probe answer that is
  // not four bytes closes it: three rounds, then the request ends.
  LineSimulator mute({"slave", "--address", "1:2", "--caps", "0x3C", "--time-limit", "30"});
  apply({{"Password", kPassword}, {"RequirePassword", "Yes"}}, {}, {{"1-9", slaveAt(mute)}});
  const Answer a = synch({1, 2, kIdentify});
  // The same capabilities without a password let the line go on unprobed. Where a password is
  // required there is no such way out, and the request fails instead.
  EXPECT_EQ(a.com, kComErrProbeFailed);
  router.applySettings(ServerSettings{});
}

TEST_F(TcpLineTest, NoAnswPenaltyDelaysTheRequestWhoseSlaveClosed) {
  // The penalty is in milliseconds. The lower bound leaves 100 ms of tolerance, and the upper one
  // shows that nothing else held the request up, above all with the penalty at 0.
  const struct {
    const char* penalty;
    int atLeastMs;
    int belowMs;
  } cases[] = {{"2000", 1900, 9000}, {"0", 0, 1500}};
  for (const auto& c : cases) {
    LineSimulator sim({"slave", "--address", "1:2", "--fault", "25:close@1", "--time-limit", "30"});
    apply({{"NoAnswPenalty", c.penalty}}, {}, {{"1-9", slaveAt(sim)}});
    // Connecting and probing must be over before the clock starts, or their time would count as
    // penalty. The code 0x98 is used because the fault applies to code 25 alone.
    EXPECT_EQ(synch({1, 2, 0x98}).com, 0);  // connected and probed
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(synch({1, 2, kIdentify}).com, kComErrNoAnswer);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, c.atLeastMs) << c.penalty;
    EXPECT_LT(ms, c.belowMs) << c.penalty;
    router.applySettings(ServerSettings{});
  }
}

// ---- incoming sessions

TEST_F(TcpLineTest, MastersSeeTheProbeLogOnAndRefusals) {
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--linger", "5", "--time-limit", "40"});
  // Port 0 lets the system pick a free one, so parallel runs do not collide. The number has to be
  // read from incomingPort() after each apply that opens the listener.
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}, {"Password", kPassword}, {"RequirePassword", "Yes"}},
        {{"1-9", slaveAt(slave)}});
  const std::string port = std::to_string(router.incomingPort());
  ASSERT_NE(port, "0");
  {
    // Requests before the log-on get the one byte 28, and the session stays for the next.
    LineSimulator master(
        {"master", "--port", port, "--request", "010219", "--request", "010219", "--time-limit", "20"});
    // 0x023f has the bits 0x200 and 0x10, encryption required and supported, because a password is
    // set. Without one the server offers 0x002f, as a later test sees.
    EXPECT_EQ(master.readLine(10000), "CAPS 0x023f");
    EXPECT_EQ(master.readLine(10000), "ANSWER 1c");
    EXPECT_EQ(master.readLine(10000), "ANSWER 1c");
    master.waitExit(10000);
  }
  {
    LineSimulator master({"master", "--port", port, "--no-probe", "--password-env", "VEKT_PW", "--request", "010219",
                          "--time-limit", "20"},
                         {{"VEKT_PW", "wrong"}});
    // 1a answers a failed log-on and 1c a request made without one. The wrong password does not
    // end the session, so the request after it still gets its answer.
    EXPECT_EQ(master.readLine(10000), "LOGON refused 1a");
    EXPECT_EQ(master.readLine(10000), "ANSWER 1c");
    master.waitExit(10000);
  }
  {
    // Logged on: the controller's answers, the cipher query, and an empty answer as "=>".
    LineSimulator master({"master", "--port", port, "--no-probe", "--password-env", "VEKT_PW", "--ask-cipher",
                          "--request", "010219", "--request", "010298", "--time-limit", "20"},
                         {{"VEKT_PW", kPassword}});
    EXPECT_EQ(master.readLine(10000), "LOGON ok");
    EXPECT_EQ(master.readLine(10000), "CIPHER 0500");
    EXPECT_EQ(master.readLine(10000), "ANSWER " + hexWithCheck(kIdent));
    // The code 0x98 is answered without data, which is still an answer and distinct from NOANSWER.
    EXPECT_EQ(master.readLine(10000), "ANSWER");
    master.waitExit(10000);
  }
  router.applySettings(ServerSettings{});
  EXPECT_EQ(logged().find(kPassword), std::string::npos);
}

TEST_F(TcpLineTest, BrokenMastersLoseTheirSession) {
  // The late answer to code 25 keeps the first request open long enough for the second to arrive
  // before it.
  LineSimulator slave({"slave", "--address", "1:2", "--fault", "25:late:800", "--linger", "5", "--time-limit", "40"});
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}}, {{"1-9", slaveAt(slave)}});
  const uint16_t port = router.incomingPort();
  ASSERT_NE(port, 0);
  const std::string identify = std::string("<\x01\x02\x19\x1a>", 6);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a second request before the first is answered", identify + identify},
      {"a probe with a sixth body byte", std::string("<\0\0\xff\0\0\0>", 8)},
      {"a bad check byte", std::string("<\x01\x02\x19\x1b>", 6)},
      {"garbage before the frame", std::string("x<\0\0\xff\0\0>", 8)},
      {"301 bytes without an end", "<" + std::string(300, 'a')},
  };
  // Each case has a connection of its own. The session must end without a single byte in reply, so
  // `got` is compared as well as `closed`.
  for (const auto& c : cases) {
    bool closed = false;
    const std::string got = exchangeRaw(port, c.bytes, closed);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_EQ(got, "") << c.what;
  }
  // Two control messages in one segment are both served.
  bool closed = false;
  // Both answers carry a 16-bit value, low byte first: "/" and 0 are the capabilities 0x002f, and
  // the two zeros answer the cipher query. The wait is cut to 500 ms because this session stays
  // open and would use up the full time.
  EXPECT_EQ(exchangeRaw(port, std::string("<\0\0\xff\0\0><\0\0\xff\x04\0>", 14), closed, 500),
            std::string("=/\0>=\0\0>", 8));
  EXPECT_FALSE(closed);
  router.applySettings(ServerSettings{});
}

TEST_F(TcpLineTest, ExtendedErrorAnswersForControllersThatCannotBeReached) {
  LineSimulator slave({"slave", "--address", "1:2", "--fault", "25:close", "--linger", "5", "--time-limit", "40"});
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}}, {{"1-9", slaveAt(slave)}});
  const std::string port = std::to_string(router.incomingPort());
  {
    // The options message asks for extended error answers. With them a failed request costs only
    // itself: the second one is answered in the same session.
    LineSimulator master({"master", "--port", port, "--options", "1", "--request", "010219", "--request", "010298",
                          "--time-limit", "20"});
    EXPECT_EQ(master.readLine(10000), "CAPS 0x002f");
    EXPECT_EQ(master.readLine(10000), "OPTIONS ok");
    EXPECT_EQ(master.readLine(20000), "ANSWER c1");  // communication error 1
    EXPECT_EQ(master.readLine(20000), "ANSWER");
    master.waitExit(10000);
  }
  {
    // Without extended error answers the session ends.
    LineSimulator master({"master", "--port", port, "--no-probe", "--request", "010219", "--time-limit", "20"});
    // The server has no way to tell this master about the error, so the master sees the connection
    // end without an answer.
    EXPECT_EQ(master.readLine(20000), "NOANSWER");
    master.waitExit(10000);
  }
  router.applySettings(ServerSettings{});
  EXPECT_NE(logged().find("are not authenticated"), std::string::npos);
}

TEST_F(TcpLineTest, ABackConnectedSlaveIsHandedToTheLineOfItsName) {
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}}, {{"7-7", "Auto, Station 1"}});
  const std::string port = std::to_string(router.incomingPort());
  // No slave yet: the line waits a second for one.
  EXPECT_EQ(synch({7, 1, kIdentify}).com, 9);
  {
    LineSimulator station({"backconnect", "--port", port, "--station-name", "Station 1", "--address", "7:1", "--ident",
                           kIdent, "--time-limit", "20"});
    Answer a;
    // The hand-over happens at some time after the station connects. No sleep is needed between
    // the tries, since a request without a station waits for one by itself.
    for (int i = 0; i < 50 && a.data != kIdent; ++i) a = synch({7, 1, kIdentify});
    EXPECT_EQ(a.com, 0);
    EXPECT_EQ(a.data, kIdent);
    EXPECT_NE(logged().find("Station Station 1 handed to its line"), std::string::npos) << logged();
    // Removing the settings closes the line and so the station's connection, which lets the
    // simulator exit.
    router.applySettings(ServerSettings{});
    station.waitExit(10000);
  }
  // The settings were just emptied, so listener and route are set up again, and the port must be
  // read anew.
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}}, {{"7-7", "Auto, Station 1"}});
  LineSimulator stranger({"backconnect", "--port", std::to_string(router.incomingPort()), "--station-name", "Nobody",
                          "--time-limit", "20"});
  EXPECT_EQ(stranger.waitExit(15000), 0);  // the server closed its connection
  EXPECT_NE(logged().find("identifies itself by the name Nobody, which is not found in the routing table. The "
                          "connection is closed."),
            std::string::npos)
      << logged();
}

TEST_F(TcpLineTest, WithAPasswordNoStationIsHandedOverBeforeItsLogOn) {
  // The channel requires a password but names none; it takes over the server's, so the requirement
  // stands.
  apply({{"RequirePassword", "Yes"}},
        {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}, {"Password", kPassword}, {"RequirePassword", "Yes"}},
        {{"7-7", "Auto, Station 1"}});
  const std::string port = std::to_string(router.incomingPort());
  ASSERT_NE(port, "0");
  const char kImpostor[] = "EVIL 66-6  ";
  {
    // Named as the station, by id and by name, without the log-on: refused, and the tool's
    // request is never answered by it.
    const std::vector<std::vector<std::string>> claims = {{"--station-name", "Station 1"}, {"--station-id", "7:1"}};
    for (const auto& claim : claims) {
      std::vector<std::string> args = {"backconnect", "--port",     port,           "--address",
                                       "7:1",         "--ident",    kImpostor,      "--password-env",
                                       "VEKT_PW",     "--no-logon", "--time-limit", "20"};
      args.insert(args.end(), claim.begin(), claim.end());
      LineSimulator impostor(args, {{"VEKT_PW", "not the password"}});
      EXPECT_EQ(impostor.readLine(10000), "OPTIONS refused") << claim[0];
      EXPECT_EQ(impostor.waitExit(10000), 1) << claim[0];
      const Answer a = synch({7, 1, kIdentify});
      // The same error as with no station connected at all: the refused caller leaves no trace on
      // the line.
      EXPECT_EQ(a.com, 9) << claim[0];
      EXPECT_NE(a.data, kImpostor) << claim[0];
    }
    // A wrong password does not pass either.
    LineSimulator guesser({"backconnect", "--port", port, "--station-name", "Station 1", "--address", "7:1", "--ident",
                           kImpostor, "--password-env", "VEKT_PW", "--time-limit", "20"},
                          {{"VEKT_PW", "not the password"}});
    EXPECT_EQ(guesser.readLine(10000), "LOGON refused");
    EXPECT_EQ(guesser.waitExit(10000), 1);
    EXPECT_EQ(synch({7, 1, kIdentify}).com, 9);
  }
  // Checked before the real station connects, because its own hand-over writes this very text.
  EXPECT_EQ(logged().find("handed to its line"), std::string::npos) << logged();
  // The station that knows the password logs on, is handed over and answers.
  LineSimulator station({"backconnect", "--port", port, "--station-name", "Station 1", "--address", "7:1", "--ident",
                         kIdent, "--password-env", "VEKT_PW", "--time-limit", "20"},
                        {{"VEKT_PW", kPassword}});
  // The order matters: the log-on comes first, and only then are the options that name the station
  // accepted.
  EXPECT_EQ(station.readLine(10000), "LOGON ok");
  EXPECT_EQ(station.readLine(10000), "OPTIONS ok");
  Answer a;
  for (int i = 0; i < 50 && a.data != kIdent; ++i) a = synch({7, 1, kIdentify});
  EXPECT_EQ(a.com, 0);
  EXPECT_EQ(a.data, kIdent);
  router.applySettings(ServerSettings{});
  station.waitExit(10000);
  EXPECT_EQ(logged().find(kPassword), std::string::npos);
}

TEST_F(TcpLineTest, AStationIdNeverTakesOverALineThatConnectsOut) {
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--linger", "5", "--time-limit", "40"});
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}}, {{"1-9", slaveAt(slave)}});
  // The line must exist and be connected before the other station claims its address.
  EXPECT_EQ(synch({1, 2, kIdentify}).data, kIdent);
  const char kImpostor[] = "EVIL 66-6  ";
  LineSimulator impostor({"backconnect", "--port", std::to_string(router.incomingPort()), "--station-id", "1:2",
                          "--address", "1:2", "--ident", kImpostor, "--time-limit", "20"});
  // Without a password the options are accepted, so this is no refusal. The connection is closed
  // later, when the address turns out to belong to a line that connects out itself.
  EXPECT_EQ(impostor.readLine(10000), "OPTIONS ok");
  EXPECT_EQ(impostor.waitExit(15000), 0);  // the server closed its connection
  EXPECT_EQ(synch({1, 2, kIdentify}).data, kIdent);
  router.applySettings(ServerSettings{});
}

TEST_F(TcpLineTest, ASilentReversingSlaveHoldsUpNoOtherSession) {
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--linger", "5", "--time-limit", "40"});
  apply({}, {{"IncomingTCPIP", "Yes"}, {"IncomingTcpIpPort", "0"}}, {{"1-9", slaveAt(slave)}});
  const uint16_t port = router.incomingPort();
  ASSERT_NE(port, 0);
  ASSERT_EQ(synch({1, 2, kIdentify}).data, kIdent);  // the line is connected
  // Ten slaves reverse their connections and never answer the server's probe.
  std::vector<Peer> silent(10);
  for (Peer& p : silent) {
    ASSERT_TRUE(p.connect(port));
    ASSERT_TRUE(p.send(kReverse));
    // "=>" accepts the reversal, and the probe shows that the server now speaks as the master.
    // Waiting for both makes sure that each of the ten has reached its identification.
    EXPECT_EQ(p.frames(2), "=>" + kProbeFrame);
  }
  // While they wait in their identification, a master and a tool are answered.
  Peer master;
  ASSERT_TRUE(master.connect(port));
  ASSERT_TRUE(master.send(kIdentifyRequest));
  // Only the beginning is compared; the check byte and the closing bracket follow the text.
  EXPECT_EQ(master.frames().rfind("=" + std::string(kIdent), 0), 0u);
  EXPECT_EQ(synch({1, 2, kIdentify}).data, kIdent);
  // Proves that the two answers came while all ten were still waiting, and not after they had been
  // given up.
  for (Peer& p : silent) EXPECT_FALSE(p.closed());
  // Then their identification gives up on them.
  for (Peer& p : silent) EXPECT_TRUE(waitFor([&] { return p.closed(); }, 15000));
  router.applySettings(ServerSettings{});
}

TEST(IncomingLimits, OverTheLimitTheSessionSilentLongestGivesWayOrTheNewcomerIsClosed) {
  vek::platform::startSockets();
  // Room for three sessions, and an idle limit of 120 s that is far too long to interfere. The
  // callbacks do nothing, because the listener answers probes itself.
  CTEL listener([](const GLibComReq&, std::function<void(const GLibComReq&)>) {},
                [](vek::platform::TcpSocket, uint16_t, uint16_t, const std::string&) {},
                [](const std::string&, uint32_t) {}, IncomingLimits{3, 120});
  ASSERT_FALSE(listener.Start(0, "127.0.0.1", "", false));
  std::vector<Peer> peers(3);
  for (size_t i = 0; i < peers.size(); ++i) {
    ASSERT_TRUE(peers[i].connect(listener.port()));
    // Waiting for each session to be counted before the next connects fixes their order of age, on
    // which the choice of the one to close depends.
    ASSERT_TRUE(waitFor([&] { return listener.sessionCount() == int(i + 1); }, 10000));
  }
  ASSERT_TRUE(peers[1].send(kProbeFrame));  // heard from again: the first is now silent longest
  EXPECT_EQ(peers[1].frames(), std::string("=/\0>", 4));
  Peer newcomer;
  ASSERT_TRUE(newcomer.connect(listener.port()));
  EXPECT_TRUE(waitFor([&] { return peers[0].closed(); }, 10000));
  ASSERT_TRUE(newcomer.send(kProbeFrame));
  EXPECT_EQ(newcomer.frames(), std::string("=/\0>", 4));
  EXPECT_FALSE(peers[1].closed());
  EXPECT_FALSE(peers[2].closed());
  // The newcomer took the place of the first session, so the limit holds.
  EXPECT_EQ(listener.sessionCount(), 3);
  listener.Stop();

  // With a password, sessions that logged on keep their place: a newcomer is closed at once.
  ASSERT_FALSE(listener.Start(0, "127.0.0.1", kPassword, true));
  std::vector<Peer> masters(3);
  for (Peer& m : masters) {
    ASSERT_TRUE(m.connect(listener.port()));
    ASSERT_TRUE(m.send(logonFrame(kPassword)));
    const std::string proof = m.frames();
    EXPECT_EQ(proof.front(), '=');
    // "=\x1a>" is the refusal of a log-on; any other answer here is the server's proof.
    EXPECT_NE(proof, "=\x1a>");
  }
  Peer late;
  // The reset may come so soon that the connect itself sees it.
  if (late.connect(listener.port())) {
    EXPECT_TRUE(waitFor([&] { return late.closed(); }, 10000));
  }
  for (Peer& m : masters) EXPECT_FALSE(m.closed());
  listener.Stop();
  vek::platform::endSockets();
}

TEST(IncomingLimits, SilentSessionsAreClosedAfterTheIdleLimit) {
  vek::platform::startSockets();
  // The idle limit is one second here, and sixteen places are more than the four peers need, so a
  // session can end only by its silence.
  CTEL listener([](const GLibComReq&, std::function<void(const GLibComReq&)>) {},
                [](vek::platform::TcpSocket, uint16_t, uint16_t, const std::string&) {},
                [](const std::string&, uint32_t) {}, IncomingLimits{16, 1});
  ASSERT_FALSE(listener.Start(0, "127.0.0.1", "", false));
  std::vector<Peer> peers(4);
  for (Peer& p : peers) {
    ASSERT_TRUE(p.connect(listener.port()));
    ASSERT_TRUE(p.send("<\0\0"));  // half a frame
  }
  for (Peer& p : peers) EXPECT_TRUE(waitFor([&] { return p.closed(); }, 15000));
  // The peer sees the close on its side of the connection; the listener may still count the
  // session for a moment, hence the second wait.
  EXPECT_TRUE(waitFor([&] { return listener.sessionCount() == 0; }, 5000));
  listener.Stop();
  vek::platform::endSockets();
}

TEST(IncomingLimits, DefaultsAndSettings) {
  ::unsetenv("VEK_INCOMING_MAX_SESSIONS");
  ::unsetenv("VEK_INCOMING_IDLE_TIMEOUT");
  // The variables are read at each call, which is why the test can change them between calls, and
  // why it removes them again for the tests that follow.
  EXPECT_EQ(incomingLimits().maxSessions, 256);
  EXPECT_EQ(incomingLimits().idleSeconds, 120);
  // Zero, negative, unreadable and too large values fall back to the default of 256. They are not
  // moved to the nearest allowed value: 100001 does not become some maximum.
  const struct {
    const char* text;
    int sessions;
  } cases[] = {{"10", 10}, {"0", 256}, {"-3", 256}, {"many", 256}, {"100001", 256}};
  for (const auto& c : cases) {
    ::setenv("VEK_INCOMING_MAX_SESSIONS", c.text, 1);
    EXPECT_EQ(incomingLimits().maxSessions, c.sessions) << c.text;
  }
  ::unsetenv("VEK_INCOMING_MAX_SESSIONS");
  ::setenv("VEK_INCOMING_IDLE_TIMEOUT", "7", 1);
  EXPECT_EQ(incomingLimits().idleSeconds, 7);
  ::unsetenv("VEK_INCOMING_IDLE_TIMEOUT");
}

TEST(IncomingRecords, FramesAreGatheredUntilTheirEnd) {
  std::vector<uint8_t> buffer = {'<', 0, 0};
  std::vector<uint8_t> frame;
  bool bad = false;
  // An unfinished frame is no error. The bytes stay in the buffer, and the same call succeeds once
  // the rest has been added.
  EXPECT_FALSE(takeIncomingFrame(buffer, frame, bad));
  EXPECT_FALSE(bad);
  buffer.insert(buffer.end(), {255, 0, 0, '>', '<', 1});
  ASSERT_TRUE(takeIncomingFrame(buffer, frame, bad));
  EXPECT_EQ(parseIncomingFrame(frame, nullptr).kind, SessionRecord::Probe);
  // Only the finished frame is taken out; the start of the next one is kept for later bytes.
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'<', 1}));
  std::vector<uint8_t> junk = {'x', '<', '>'};
  // Both cases return false, so a caller must look at `bad` to tell "wait for more" from "give
  // up": here the data does not begin with "<".
  EXPECT_FALSE(takeIncomingFrame(junk, frame, bad));
  EXPECT_TRUE(bad);
}

TEST(IncomingRecords, ControlMessagesNeedTheirExactLength) {
  // The head 0 0 255 and a number select the message, and one byte too many or too few makes it
  // garbage. In the requests 26 is right, as 1 ^ 2 ^ 25, and 27 is not.
  const struct {
    std::vector<uint8_t> frame;
    SessionRecord kind;
  } cases[] = {
      {{'<', 0, 0, 255, 0, 0, '>'}, SessionRecord::Probe},
      {{'<', 0, 0, 255, 0, 0, 0, '>'}, SessionRecord::Garbage},
      {{'<', 0, 0, 255, 1, 0, 3, 0, '>'}, SessionRecord::Options},
      {{'<', 0, 0, 255, 1, 0, 3, '>'}, SessionRecord::Garbage},
      {{'<', 0, 0, 255, 4, 0, '>'}, SessionRecord::CipherQuery},
      {{'<', 0, 0, 255, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, '>'}, SessionRecord::Logon},
      {{'<', 0, 0, 255, 9, 0, '>'}, SessionRecord::Garbage},
      {{'<', 1, 2, 25, 26, '>'}, SessionRecord::Request},
      {{'<', 1, 2, 25, 27, '>'}, SessionRecord::Garbage},
      {{'<', 0x1B, '>'}, SessionRecord::Garbage},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIncomingFrame(c.frame, nullptr).kind, c.kind) << c.frame.size();
}

TEST(IncomingSettings, TheListenerBindsLoopbackUnlessASettingWidensIt) {
  const std::vector<SettingsSection> plain = {section("VEKcom", {{"IncomingTCPIP", "Yes"}})};
  EXPECT_EQ(serverSettings(&plain, nullptr).incomingTcpIpAddress, "127.0.0.1");
  const std::vector<SettingsSection> wide = {section("VEKcom", {{"IncomingTcpIpAddress", "0.0.0.0"}})};
  EXPECT_EQ(serverSettings(&wide, nullptr).incomingTcpIpAddress, "0.0.0.0");

  std::vector<std::string> reports;
  CTEL listener([](const GLibComReq&, std::function<void(const GLibComReq&)>) {},
                [](vek::platform::TcpSocket, uint16_t, uint16_t, const std::string&) {},
                [&](const std::string& text, uint32_t) { reports.push_back(text); });
  // Start returns an error code, so true means that it failed. An address that cannot be used
  // leaves the listener closed; it does not fall back to loopback.
  EXPECT_TRUE(listener.Start(0, "somewhere", "", false));
  EXPECT_FALSE(listener.listening());
  ASSERT_FALSE(listener.Start(0, "127.0.0.1", "", true));
  EXPECT_TRUE(listener.listening());
  // Both reports come from the second Start: the requirement without a password is pointless, and
  // sessions are therefore not authenticated. The failed Start added none.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "No point in requiring password for incomming TCP/IP VEKline sessions if the password is empty");
  EXPECT_NE(reports[1].find("are not authenticated"), std::string::npos);
  // A set password is required even when the setting does not ask for it.
  ASSERT_FALSE(listener.Start(0, "127.0.0.1", kPassword, false));
  vek::platform::startSockets();
  bool closed = false;
  // "?" and 2 are 0x023f, low byte first; its bit 0x200 says that encryption is required, although
  // Start was called with false.
  EXPECT_EQ(exchangeRaw(listener.port(), std::string("<\0\0\xff\0\0>", 7), closed, 500), "=?\x02>");
  EXPECT_EQ(exchangeRaw(listener.port(), std::string("<\x01\x02\x19\x1a>", 6), closed, 500), "=\x1c>");
  EXPECT_FALSE(closed);
  listener.Stop();
  vek::platform::endSockets();
  for (const std::string& r : reports) EXPECT_EQ(r.find(kPassword), std::string::npos);
}

TEST(TcpLineIdle, AnIdleConnectionIsClosedAndTheNextOneProbedAgain) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  const std::string log = logPath("idle");
  LineSimulator sim({"slave", "--address", "1:2", "--ident", kIdent, "--log", log, "--time-limit", "30"});
  vek::platform::startSockets();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VEKcrtb> done;
  {
    // The line works without a router here and hands finished items to this callback. Mutex,
    // condition and list are declared outside the block so that they outlive the line.
    CTCPline line(TcpChannelSettings{}, slaveAt(sim), [&](GLibComReq& item) {
      if (item.code != kItemRequest) return;
      std::lock_guard lock(mutex);
      done.push_back(loadBlock(item));
      changed.notify_all();
    });
    // The pause of 400 ms after each request is twice this limit, so the connection is gone before
    // the next request is posted.
    line.setIdleLimit(std::chrono::milliseconds(200));
    line.start();
    VEKcrtb block{};
    block.Kind = 4;
    block.Tries = 1;
    // Must match the number of bytes copied into `Data` below; the check byte is not part of it.
    block.ReqLen = 3;
    const uint8_t message[] = {1, 2, kIdentify};
    std::memcpy(block.Data, message, 3);
    GLibComReq item{};
    item.code = kItemRequest;
    storeBlock(item, block);
    for (size_t i = 1; i <= 2; ++i) {
      line.post(item);
      std::unique_lock lock(mutex);
      // One request at a time: the next is posted only after this one came back, or both might
      // share a connection.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return done.size() == i; }));
      EXPECT_EQ(done.back().ComErr, 0);
      // Released before the pause, so that the callback is not kept waiting for the lock.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    line.stop();
  }
  vek::platform::endSockets();
  const std::string text = fileText(log);
  EXPECT_EQ(count(text, "session 2 "), 1u) << text;
  // One probe for each connection: what the line learned about the slave is not carried over to
  // the next one.
  EXPECT_EQ(count(text, "control 00 00 ff 00 00"), 2u) << text;
}
