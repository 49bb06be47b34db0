// Starting, clocking and loading a controller, through a fake of the communication client, the
// server's ports and the loader component.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacomm/vekapt_sub.h"
#include "module_fakes.h"
#include "test_support.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using Bytes = FakeClient::Bytes;

namespace {

// Drives the start, clock and load routines against fakes and compares the exact byte requests,
// port use, questions and messages they leave behind. The fixture's client passes each request to
// a small simulated controller whose address changes as it is cold started and written to, so a
// later request succeeds only if it goes to where the earlier ones moved the controller. Port,
// wait and loader calls arrive at a recorder that is installed through a static hook for as long
// as the fixture lives. Several settings are static as well, so tests that change them put them
// back.
std::tm date(int year, int month, int day, int hour = 10, int minute = 20, int second = 45) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  std::mktime(&t);  // fills the weekday
  return t;
}

/// The ports of the server, the wait and the loader, recorded.
class RecordingCalls : public StartCalls {
 public:
  // The hook holds a plain pointer to this object, so the destructor has to clear it. A second
  // recorder alive at the same time would replace this one, and whichever died first would unhook
  // both.
  RecordingCalls() { VEKaptSub::SetStartCalls(this); }
  ~RecordingCalls() override { VEKaptSub::SetStartCalls(nullptr); }
  uint32_t GetPort(int16_t, int16_t) override {
    ++got;
    // A fixed, recognisable number: the tests look for 77 in the requests and in the released list
    // to show that the port taken here is the one used and given back.
    return 77;
  }
  void ReleasePort(uint32_t port) override { released.push_back(port); }
  void WaitAfterStart() override { ++waits; }
  // Defined after RecordedSession, because the body needs that class to be complete.
  std::unique_ptr<LoadSession> CreateSession() override;
  bool StartProdProgram(const std::string& program, const std::string& argument) override {
    // Program and argument are joined with a bar, so one string comparison covers both, and an
    // empty argument still shows as a trailing bar.
    started.push_back(program + "|" + argument);
    return true;
  }
  int got = 0, waits = 0;
  std::vector<uint32_t> released;
  std::vector<std::string> started, loadCalls;
  // Set to false to make CreateSession return null, as if the loader component were unavailable.
  bool makeSession = true;
};

// Writes its calls into the recorder's own list, so creation, settings, jobs and destruction end
// up in one sequence. The destructor's entry shows at which point the code under test let go of
// the session.
class RecordedSession : public LoadSession {
 public:
  explicit RecordedSession(std::vector<std::string>& calls) : calls_(calls) {}
  ~RecordedSession() override { calls_.push_back("released"); }
  bool SetCleanLoad(bool clean) override { return note(std::string("CleanLoad ") + (clean ? "1" : "0")); }
  bool SetGlobalErrorFile(const std::string& p) override { return note("GlobalErrorFile " + p); }
  bool SetGlobalListFile(const std::string& p) override { return note("GlobalListFile " + p); }
  bool SetRoute(uint32_t port) override { return note("Route " + std::to_string(port)); }
  bool AddJob(const std::string& file) override { return note("AddJob " + file); }
  bool DoJobs() override { return note("DoJobs"); }

 private:
  // Returns true for each call, so the load runs through to the end and the full order can be
  // compared.
  bool note(const std::string& call) {
    calls_.push_back(call);
    return true;
  }
  // A reference, not a copy: the entries must outlive the session, and the list's owner must
  // outlive it too.
  std::vector<std::string>& calls_;
};

std::unique_ptr<LoadSession> RecordingCalls::CreateSession() {
  // Noted before the null check, so a refused creation leaves a trace as well.
  loadCalls.push_back("create");
  if (!makeSession) return nullptr;
  return std::make_unique<RecordedSession>(loadCalls);
}

class ClockHost : public RecordingHost {
 public:
  ClockHost() : RecordingHost(12, 7) {}
  std::tm LocalTime() override { return now; }
  void EnableMainWindow(bool enabled) override { window.push_back(enabled); }
  std::tm now = date(2026, 12, 27, 10, 20, 45);  // a Sunday
  // One entry per call, in order; {false, true} means the window was disabled and then enabled
  // again.
  std::vector<bool> window;
};

/// A controller that moves: it answers at `at`, at the public addresses 255:30 and 255:31
/// when `publicAnswers` says so, and takes its new address from writes of 241:0 and 241:1.
class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::halda::testing::isolateTemp();
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    // Opened with the same 12:7 that the simulated controller starts at. A fatal failure here
    // makes the test framework skip the test body, while TearDown still runs.
    ASSERT_TRUE(ModProj::Open("Start.rtc", 12, 7));
    // Zero makes StartModule take a port of its own through GetPort; a nonzero value is used as it
    // is and not released.
    ComSub::VEKcomPort = 0;
    TcpSettings = TcpSettingsRecord{};
    client.failComErr = 4;  // nobody answered
    client.answer = [this](const Bytes& request, Bytes& reply) { return answer(request, reply); };
  }
  void TearDown() override {
    ModProj::Close();
    ModProj::SetCore(nullptr);
    TcpSettings = TcpSettingsRecord{};
  }

  // Plays the controller for one request. Bytes 0 and 1 are the address, byte 2 selects the
  // operation, and the size check keeps byte 3 or 4 from being read in a shorter request. Requests
  // that match none of the cases, such as the poll or the clock writes, are accepted with the
  // reply left alone.
  bool answer(const Bytes& request, Bytes& reply) {
    const std::pair<int, int> to{request[0], request[1]};
    const bool isPublic = request[0] == 255 && (request[1] == 30 || request[1] == 31);
    // Returning false stands for silence, which the client reports with failComErr. A public
    // address answers only if its second number is in publicAnswers.
    if (to != at && !(isPublic && publicAnswers.count(request[1]))) return false;
    // A cold start throws the controller back to its default address: one at 40:5 answers at
    // 254:30 from the next request on.
    if (request.size() == 4 && request[2] == 28) at = defaultAt;
    if (request.size() == 5 && request[2] == 7 && request[3] == 241)
      reply = {uint8_t(request[4] == 0 ? at.first : at.second)};
    // The move takes effect at once and by halves. After 12 is written to 241:0 at 254:30 the
    // controller sits at 12:30, so the write of 7 to 241:1 must be sent to 12:30 and not to
    // 254:30.
    if (request.size() == 6 && request[2] == 2 && request[3] == 241 && request[4] == 0) at.first = request[5];
    if (request.size() == 6 && request[2] == 2 && request[3] == 241 && request[4] == 1) at.second = request[5];
    return true;
  }

  std::string moduleFolder() const { return "\\" + ModProj::ModuleDir; }

  FixtureCore core;
  NumberedTexts texts;
  FakeClient client;
  ClockHost host;
  // Declared after the other fakes and so destroyed before them, which removes the static hook
  // while they still exist.
  RecordingCalls calls;
  std::pair<int, int> at{12, 7};
  std::pair<int, int> defaultAt{254, 30};
  std::set<int> publicAnswers;
};

}  // namespace

TEST_F(Start, AControllerAtItsAddressIsCoolStartedAndClocked) {
  ASSERT_TRUE(VEKaptSub::StartModule(moduleFolder(), true));
  // The poll, the cool start, then seven clock writes taken from ClockHost's time, 10:20:45 on 27
  // December 2026: second 45, minute 20, hour 10, weekday 7, day 27, month 12, year 26. Cell 8 is
  // not written.
  const std::vector<Bytes> expected{{12, 7, 152},           {12, 7, 69, 186},        {12, 7, 2, 241, 4, 45},
                                    {12, 7, 2, 241, 5, 20}, {12, 7, 2, 241, 6, 10},  {12, 7, 2, 241, 7, 7},
                                    {12, 7, 2, 241, 9, 27}, {12, 7, 2, 241, 10, 12}, {12, 7, 2, 241, 11, 26}};
  EXPECT_EQ(client.sent, expected);
  EXPECT_EQ(client.descriptions[0], "Poll 12:7");
  EXPECT_EQ(client.descriptions[1], "Cool start");
  EXPECT_EQ(client.descriptions[2], "QSystem.Sec");
  EXPECT_EQ(calls.waits, 1);
  EXPECT_TRUE(host.questions.empty());
  // The port it took itself goes back, and every request went through it.
  EXPECT_EQ(calls.got, 1);
  EXPECT_EQ(calls.released, std::vector<uint32_t>{77});
  EXPECT_EQ(VEKaptSub::StartPort, 0u);
  for (uint32_t port : client.ports) EXPECT_EQ(port, 77u);
}

TEST_F(Start, AControllerAtTheDefaultAddressIsColdStartedAndMoved) {
  at = {254, 30};
  // Adds the write to 250:32 between the cold start and the address change; the next test leaves
  // this off and expects no such request.
  TcpSettings.TcpEnabled = true;
  ASSERT_TRUE(VEKaptSub::StartModule(moduleFolder(), false));
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0],
            "Can not cool start the module. There is no module responding on the address 12:7.\r\n\r\nThere is "
            "however a module responding on the adress 254:30. Do you wish to cold start that module, and set it's "
            "address to 12:7 ?");
  // The silent 12:7 is polled first, then the default address. The last request goes to 12:30
  // because the one before it has already changed the first half of the address.
  const std::vector<Bytes> expected{
      {12, 7, 152},          {254, 30, 152}, {254, 30, 28, 227}, {254, 30, 2, 250, 32, 1}, {254, 30, 2, 241, 0, 12},
      {12, 30, 2, 241, 1, 7}};
  EXPECT_EQ(client.sent, expected);
  EXPECT_EQ(client.descriptions[1], "Poll 254:30");
  EXPECT_EQ(client.descriptions[2], "Cold Start");
  EXPECT_EQ(client.descriptions[3], "ColdSFlagForTcpIp=1");
  EXPECT_EQ(at, (std::pair<int, int>{12, 7}));
  EXPECT_EQ(calls.released, std::vector<uint32_t>{77});
}

TEST_F(Start, AControllerFoundAtAPublicAddressNamesItsOwnAddress) {
  at = {40, 5};
  publicAnswers = {31};
  ASSERT_TRUE(VEKaptSub::StartModule(moduleFolder(), false));
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_NE(host.questions[0].find("responding on the adress 40:5."), std::string::npos);
  // With 12:7 and 254:30 silent, the search reads 241:0 through 255:30 and then 255:31. The latter
  // answers, so both halves are read there, giving 40 and 5. The cold start goes to 40:5, and the
  // address is then written at 254:30, where the cold start has put the controller.
  const std::vector<Bytes> expected{{12, 7, 152},         {254, 30, 152},           {255, 30, 7, 241, 0},
                                    {255, 31, 7, 241, 0}, {255, 31, 7, 241, 0},     {255, 31, 7, 241, 1},
                                    {40, 5, 28, 227},     {254, 30, 2, 241, 0, 12}, {12, 30, 2, 241, 1, 7}};
  EXPECT_EQ(client.sent, expected);
  EXPECT_EQ(VEKaptSub::FoundPla, 40);
  EXPECT_EQ(VEKaptSub::FoundEla, 5);
  EXPECT_EQ(at, (std::pair<int, int>{12, 7}));
}

TEST_F(Start, FailuresEndTheStartAndReleaseThePort) {
  // Nobody anywhere.
  at = {0, 0};
  EXPECT_FALSE(VEKaptSub::StartModule(moduleFolder(), true));
  EXPECT_EQ(texts.shown, std::vector<std::string>{
                             "Can not cool start the module. There is no module responding on the address 12:7."});
  // The user says No.
  at = {254, 30};
  host.yes = false;
  client.sent.clear();
  EXPECT_FALSE(VEKaptSub::StartModule(moduleFolder(), true));
  // Just the polls of 12:7 and 254:30: after a No, neither a cold start nor an address write may
  // go out.
  EXPECT_EQ(client.sent.size(), 2u);
  // Another error than no answer.
  client.failComErr = 32;
  texts.shown.clear();
  EXPECT_FALSE(VEKaptSub::StartModule(moduleFolder(), true));
  ASSERT_EQ(texts.shown.size(), 1u);
  // rfind with position 0 matches only at the start of the string, so this is a prefix test that
  // leaves the error text after it open.
  EXPECT_EQ(texts.shown[0].rfind("Can not cool start the module. ", 0), 0u);
  EXPECT_EQ(texts.shown[0].find("no module responding"), std::string::npos);
  // Three failed starts, three releases: each way out has to give its port back.
  EXPECT_EQ(calls.released, (std::vector<uint32_t>{77, 77, 77}));

  // A module folder without Exists.Mod takes no port.
  texts.shown.clear();
  EXPECT_FALSE(VEKaptSub::StartModule(ModProj::ProjectDir, true));
  ASSERT_EQ(texts.shown.size(), 1u);
  EXPECT_EQ(texts.shown[0].rfind("Can not open the file " + ModProj::ProjectDir + "\\Exists.Mod: ", 0), 0u);
  EXPECT_EQ(calls.got, 3);

  // The request port of the program is used and not released.
  ComSub::VEKcomPort = 5;
  at = {12, 7};
  // host.yes is still false here, which does no harm because a controller that answers at 12:7
  // leads to no question.
  EXPECT_TRUE(VEKaptSub::StartModule(moduleFolder(), false));
  EXPECT_EQ(calls.got, 3);
  EXPECT_EQ(calls.released.size(), 3u);
  EXPECT_EQ(client.ports.back(), 5u);
  ComSub::VEKcomPort = 0;
}

TEST_F(Start, ModelKey6150ColdStartsToItsOwnDefaultAddress) {
  const std::string folder = ModProj::ProjectDir + "\\module6150";
  std::filesystem::create_directories(vek::files::toHostPath(folder));
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // written out and closed before StartModule reads it.
  std::ofstream(vek::files::toHostPath(folder + "\\Exists.Mod"), std::ios::binary)
      << "Room controller\r\n12             7\r\nmodule6150\r\n[Module]\r\nModel=\"6150\"\r\n";
  at = {255, 1};
  // Both addresses are changed: at is where the second poll finds the controller, defaultAt where
  // the cold start leaves it. With 254:30 left in defaultAt, the writes to 255:1 would go
  // unanswered.
  defaultAt = {255, 1};
  ASSERT_TRUE(VEKaptSub::StartModule("\\" + folder, false));
  EXPECT_EQ(client.sent[1], (Bytes{255, 1, 152}));
  EXPECT_EQ(client.sent[3], (Bytes{255, 1, 2, 241, 0, 12}));
  EXPECT_EQ(client.sent[4], (Bytes{12, 1, 2, 241, 1, 7}));
}

TEST_F(Start, TheClockCellsCodeYearAndWeekday) {
  const struct {
    std::tm when;
    uint8_t weekday, year;
  } cases[] = {
      {date(1999, 12, 31), 5, 99}, {date(2000, 1, 1), 6, 0}, {date(2026, 12, 27), 7, 26}, {date(2026, 12, 28), 1, 26}};
  for (const auto& c : cases) {
    client.sent.clear();
    ASSERT_TRUE(PropList::WriteDateTime(12, 7, c.when, c.when, 0));
    ASSERT_EQ(client.sent.size(), 7u);
    EXPECT_EQ(client.sent[3], (Bytes{12, 7, 2, 241, 7, c.weekday}));
    EXPECT_EQ(client.sent[6], (Bytes{12, 7, 2, 241, 11, c.year}));
  }
  EXPECT_EQ(client.flags, 0u);
  // A failed write stops the rest.
  client.answer = [](const Bytes& request, Bytes&) { return request[4] != 6; };
  client.sent.clear();
  EXPECT_FALSE(PropList::WriteDateTime(12, 7, date(2000, 1, 1), date(2000, 1, 1), 0));
  EXPECT_EQ(client.sent.size(), 3u);
}

TEST_F(Start, TheSerialNumberIsReadAsTheControllersReal) {
  client.answer = [](const Bytes&, Bytes& reply) {
    // Least significant byte first this is 0x449A4000, a single-precision float with exponent 10
    // and fraction 1.205078125, and 1.205078125 times 1024 is 1234.
    reply = {0x00, 0x40, 0x9A, 0x44};
    return true;
  };
  float serial = 0;
  ASSERT_TRUE(PropList::ReadSerialNumber(12, 7, serial));
  EXPECT_EQ(serial, 1234.0f);
  EXPECT_EQ(client.sent.back(), (Bytes{12, 7, 137, 241, 43}));
  EXPECT_EQ(client.flags, 0x80000000u);
  EXPECT_EQ(client.descriptions.back(), "");
}

TEST_F(Start, LoadSetsTheSessionInOrderAndEnablesTheWindowAgain) {
  ComSub::VEKcomPort = 9;
  VEKaptSub::LoadModule(moduleFolder(), "Load.Mdl", true);
  const std::string mod = ModProj::ModuleDir;
  // The settings and the route must be in place before DoJobs, and the session is released only
  // after it. Route 9 is the port set above, passed on unchanged.
  const std::vector<std::string> expected{"create",
                                          "CleanLoad 1",
                                          "GlobalErrorFile " + mod + "\\VEKload.Err",
                                          "GlobalListFile " + mod + "\\VEKload.Gll",
                                          "Route 9",
                                          "AddJob Load.Mdl",
                                          "DoJobs",
                                          "released"};
  EXPECT_EQ(calls.loadCalls, expected);
  EXPECT_EQ(host.window, (std::vector<bool>{false, true}));
  ComSub::VEKcomPort = 0;

  // No session: the window is enabled again all the same.
  calls.makeSession = false;
  host.window.clear();
  VEKaptSub::LoadModule(moduleFolder(), "Load.Mdl", true);
  EXPECT_EQ(host.window, (std::vector<bool>{false, true}));
  EXPECT_EQ(texts.shown.size(), 1u);

  // An empty load file starts the loader program.
  VEKaptSub::LoadModule(moduleFolder(), "", true);
  EXPECT_EQ(calls.started, std::vector<std::string>{"VEKload.Exe|"});
}

TEST_F(Start, LoadRefusesAMissingFolderAndTheOlderLoader) {
  VEKaptSub::LoadModule("\\" + ModProj::ProjectDir + "\\nothing", "Load.Mdl", true);
  EXPECT_EQ(texts.shown,
            std::vector<std::string>{"The module directory '" + ModProj::ProjectDir + "\\nothing' does not exist."});
  EXPECT_TRUE(calls.loadCalls.empty());

  texts.shown.clear();
  // The version is kept in an ini setting outside the fixture's members, so the test has to clear
  // it itself or later loads could be refused as well.
  ASSERT_NE(VEKintpSetProfileString("VEKapt.Ini", "VEKload", "CurrentVersion", "2", VEKINTP_SET_CREATE), 0);
  VEKaptSub::LoadModule(moduleFolder(), "Load.Mdl", true);
  VEKintpSetProfileString("VEKapt.Ini", "VEKload", "CurrentVersion", nullptr, 0);
  EXPECT_EQ(texts.shown.size(), 1u);
  // An empty list, without even "create", shows that the version is checked before a session is
  // asked for.
  EXPECT_TRUE(calls.loadCalls.empty());
  EXPECT_TRUE(calls.started.empty());
}
