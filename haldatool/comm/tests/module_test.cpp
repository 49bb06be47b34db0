// The controller object and the connection manager over the fixture's module project, sent
// through a fake of the communication client.
#include <gtest/gtest.h>

#include <fstream>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "module_fakes.h"
#include "test_support.h"
#include "vekglib/host_path.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::FixtureCore;
using Bytes = FakeClient::Bytes;

using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;

namespace {

/// The fixture's variables (segment 20): software id at cell 4, major 6, minor 8, branch 10,
/// revision 12.
class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::halda::testing::isolateTemp();
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    ASSERT_TRUE(ModProj::Open("Controller.rtc", 12, 7));
    // TheModule() hands out one object that outlives a test, and CommMgr keeps its state in
    // statics. Both are reset here, because a last result or a connection carried over from an
    // earlier test would change which failures are reported and which requests are sent.
    TheModule() = Module{};
    CommMgr::Reset();
    // The lambda forwards to the member, so a test can replace client.answer with one that handles
    // a single request itself and passes the rest on to answer().
    client.answer = [this](const Bytes& request, Bytes& reply) { return answer(request, reply); };
  }
  // The core is a member of the fixture and is destroyed after this method, so ModProj must let go
  // of its pointer here. The project is closed first, while the core is still set.
  void TearDown() override {
    ModProj::Close();
    ModProj::SetCore(nullptr);
    CommMgr::Reset();
  }

  /// A controller at 12:7 with software id `software`, version 1.4-1-0, serial 1234.
  bool answer(const Bytes& request, Bytes& reply) {
    // A request starts with the address it is meant for. It is compared with the fake's present
    // address, so after an address write the old address falls silent, as with a controller that
    // has moved.
    if (request[0] != pla || request[1] != ela || silent) return false;
    if (request.size() == 5 && request[2] == 8 && request[3] == 20) {
      const uint8_t cell = request[4];
      // Cell 4 gives the id the test chose, 6 the major, 8 the minor and 10 the branch. Other
      // cells, among them the revision in 12, read as 0.
      const int16_t v = cell == 4 ? software : cell == 6 ? 1 : cell == 8 ? 4 : cell == 10 ? 1 : 0;
      // Words travel low byte first: the minor version 4 goes out as {4, 0}.
      reply = {uint8_t(v & 0xFF), uint8_t(v >> 8)};
      return true;
    }
    if (request.size() == 5 && request[2] == 137) {  // the serial number, a real
      // The float 1234.0 is 0x449A4000, sent low byte first.
      reply = {0x00, 0x40, 0x9A, 0x44};
      return true;
    }
    if (request.size() == 5 && request[2] == 8 && request[3] == 241 && request[4] == 36) {
      reply = {0x9B, 0x1A};  // 6811
      return true;
    }
    // The new address holds from the next request on. Writing cell 0 at 12:7 with 13 therefore
    // means that cell 1 has to be written at 13:7.
    if (request.size() == 6 && request[2] == 2 && request[3] == 241) {  // an address write
      if (request[4] == 0) pla = request[5];
      if (request[4] == 1) ela = request[5];
    }
    // Other requests at the right address, such as a poll, succeed with the reply left as it came.
    return true;
  }

  FixtureCore core;
  NumberedTexts texts;
  FakeClient client;
  RecordingHost host{12, 7};
  // The address the fake answers at now, which is separate from the address in the project and in
  // the host's parameters.
  uint8_t pla = 12, ela = 7;
  int16_t software = 0;
  bool silent = false;
};

// Reads at most the first 256 bytes. The string is cut to the count really read, so a short file
// gives its own length and a file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(vek::files::toHostPath(path), std::ios::binary);
  std::string bytes(256, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

}  // namespace

TEST_F(Controller, ConnectIdentifiesTheControllerOnce) {
  ASSERT_TRUE(CommMgr::Connect(5, 0));
  // The software id comes first, then minor and major alone for the version check, then all four
  // version cells, the serial number and the model. The order is fixed by the comparison, so an
  // added or moved read fails here.
  const std::vector<Bytes> expected{{12, 7, 8, 20, 4},  {12, 7, 8, 20, 8},     {12, 7, 8, 20, 6},
                                    {12, 7, 8, 20, 8},  {12, 7, 8, 20, 6},     {12, 7, 8, 20, 10},
                                    {12, 7, 8, 20, 12}, {12, 7, 137, 241, 43}, {12, 7, 8, 241, 36}};
  EXPECT_EQ(client.sent, expected);
  // The software id in one attempt, without the client's message.
  EXPECT_EQ(client.attempts.front(), 1);
  EXPECT_NE(client.attempts.back(), 1);
  // The check ran on the two cells read before it: its branch is 0 although the branch cell holds
  // 1. The full version below has the 1.
  EXPECT_EQ(host.checked, (ModuleCls::Version{1, 4, 0, 0}));
  EXPECT_EQ(host.version, (ModuleCls::Version{1, 4, 1, 0}));
  EXPECT_EQ(CommMgr::ConnectedModel, 6811);
  EXPECT_EQ(CommMgr::SerialNumber, 1234.0f);
  EXPECT_EQ(CommMgr::GetStatusText(), "T276");
  EXPECT_EQ(CommMgr::GetSerialText(), "1234");
  EXPECT_EQ(host.hints, std::vector<int>{2});
  EXPECT_EQ(host.levels, std::vector<int>{5});

  // Connected: only the access rights are checked.
  EXPECT_TRUE(CommMgr::Connect(3, 0));
  // The second connect sent no request, but its level 3 still went to the host after the 5.
  EXPECT_EQ(client.sent.size(), expected.size());
  EXPECT_EQ(host.levels, (std::vector<int>{5, 3}));
  EXPECT_TRUE(texts.shown.empty());
}

TEST_F(Controller, ConnectRefusesAnotherSoftwareAndStaysQuietWhenAsked) {
  software = 2;
  EXPECT_FALSE(CommMgr::Connect(5, 0));
  // The wrong id ends the connect after its first request; neither version nor serial number is
  // read.
  EXPECT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T830"});
  EXPECT_FALSE(CommMgr::IsConnected());
  EXPECT_EQ(CommMgr::GetStatusText(), "T275");

  silent = true;
  texts.shown.clear();
  // The flag 0x80000000 asks for silence: the same refused connect that showed a text above shows
  // none here.
  EXPECT_FALSE(CommMgr::Connect(5, 0x80000000));
  EXPECT_TRUE(texts.shown.empty());

  // A version the version manager refuses ends the connect without text 830.
  silent = false;
  software = 0;
  host.versionFits = false;
  EXPECT_FALSE(CommMgr::Connect(5, 0));
  EXPECT_TRUE(texts.shown.empty());
}

TEST_F(Controller, AFailureIsReportedOncePerChangeOfResult) {
  Module& module = TheModule();
  Variant v;
  // The first failure after creation is not reported.
  silent = true;
  EXPECT_FALSE(module.ReadVarByName("QSystem.PLA", v, 0));
  EXPECT_FALSE(module.LastResult());
  silent = false;
  // A successful connect turns the last result to true, which makes the next failure a change that
  // is reported again.
  ASSERT_TRUE(CommMgr::Connect(5, 0));
  EXPECT_TRUE(module.LastResult());
  texts.shown.clear();
  host.hints.clear();

  // Polls change nothing.
  silent = true;
  // A failed poll returns false but leaves the last result and the connection alone, so the read
  // below is still the first change.
  EXPECT_FALSE(module.Poll());
  EXPECT_TRUE(module.LastResult());
  EXPECT_TRUE(CommMgr::IsConnected());

  // Two reads fail in a row. The first turns the result from true to false and gives text 831 and
  // one hint; the second finds it false already and adds nothing.
  EXPECT_FALSE(module.ReadVarByName("QSystem.PLA", v, 0));
  EXPECT_FALSE(module.ReadVarByName("QSystem.ELA", v, 0));
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T831"});
  EXPECT_EQ(host.hints, std::vector<int>{2});
  EXPECT_FALSE(CommMgr::IsConnected());
  EXPECT_EQ(CommMgr::ConnectedModel, 0);
  EXPECT_EQ(CommMgr::GetSerialText(), "");
}

TEST_F(Controller, AQuietFailureDisconnectsWithoutAMessage) {
  ASSERT_TRUE(CommMgr::Connect(5, 0));
  EXPECT_EQ(CommMgr::GetStatusText(), "T276");
  silent = true;
  Variant v;
  EXPECT_FALSE(TheModule().ReadVarByName("QSystem.PLA", v, 0x80000000));
  EXPECT_TRUE(texts.shown.empty());
  // The flag holds back only the message. The status text, the model and the serial text are still
  // reset as after a reported failure.
  EXPECT_EQ(CommMgr::GetStatusText(), "T275");
  EXPECT_EQ(CommMgr::ConnectedModel, 0);
  EXPECT_EQ(CommMgr::GetSerialText(), "");

  // Disconnect keeps the model that was read.
  silent = false;
  ASSERT_TRUE(CommMgr::Connect(5, 0));
  // Unlike a failed read, which sets the model to 0, an ordinary disconnect leaves 6811 in place.
  CommMgr::Disconnect();
  EXPECT_FALSE(CommMgr::IsConnected());
  EXPECT_EQ(CommMgr::ConnectedModel, 6811);
}

TEST_F(Controller, VersionsAreCopiedEvenWhenAReadFails) {
  client.answer = [this](const Bytes& request, Bytes& reply) {
    if (request.size() == 5 && request[3] == 20 && request[4] == 10) return false;  // the branch
    return answer(request, reply);
  };
  // Starting from -1 shows that each output is assigned: the branch whose read fails comes out as
  // 0, while major and minor keep what was read.
  int16_t major = -1, minor = -1, branch = -1, number = -1;
  EXPECT_FALSE(TheModule().GetTesVer(major, minor, branch, number));
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 4);
  EXPECT_EQ(branch, 0);
  EXPECT_EQ(number, 0);
}

TEST_F(Controller, ALiveValueTakesTheValueReadAndParametersAreWrittenByName) {
  // ReadVar is given a local type here, so what it needs of a live value is just a GetName and a
  // Value it can assign.
  struct Live {
    std::string GetName() const { return "QSystem.PLA"; }
    Variant Value;
  } live;
  client.answer = [](const Bytes&, Bytes& reply) {
    reply = {42};
    return true;
  };
  ASSERT_TRUE(TheModule().ReadVar(live));
  // The single byte 42 arrives as a 16-bit variant, the type the variable is given in, not as a
  // byte.
  EXPECT_EQ(live.Value, Variant(int16_t(42)));
  EXPECT_EQ(client.sent.back(), (Bytes{12, 7, 7, 241, 0}));
  // ReadVar passes the quiet flag of its own accord; the caller gave none.
  EXPECT_EQ(client.flags, 0x80000000u);

  TesParam p;
  p.Init("QSystem.ELA", "", nullptr, "");
  p.Value = Variant(int16_t(9));
  ASSERT_TRUE(TheModule().WriteParam(p));
  EXPECT_EQ(client.sent.back(), (Bytes{12, 7, 2, 241, 1, 9}));
}

TEST_F(Controller, TheCoresModuleObjectIsTheProgramsController) {
  const std::shared_ptr<ModelObject> object = CreateModuleObject();
  // The pointers are compared, not the contents: the object made for the core has to be the very
  // one TheModule() returns, or the two would hold separate results.
  EXPECT_EQ(dynamic_cast<Module*>(object.get()), &TheModule());
}

TEST_F(Controller, AddressesOutsideTheirRangesAreRefused) {
  const struct {
    int pla, ela;
    const char* text;
  } cases[] = {{0, 1, "T635"}, {255, 1, "T635"}, {1, 0, "T636"}, {1, 256, "T636"}, {254, 255, nullptr}};
  for (const auto& c : cases) {
    texts.shown.clear();
    EXPECT_EQ(TheModule().IsAddrValid(c.pla, c.ela), c.text == nullptr) << c.pla << ":" << c.ela;
    EXPECT_EQ(texts.shown, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  }
}

TEST_F(Controller, ChangeModuleAddrMovesTheControllerAndTheProject) {
  // The same address: nothing is sent.
  EXPECT_TRUE(TheModule().ChangeModuleAddr(254, 30, 254, 30));
  EXPECT_TRUE(client.sent.empty());

  ASSERT_TRUE(TheModule().ChangeModuleAddr(12, 7, 13, 9));
  // The target 13:9 is polled first and must stay silent. PLA is then written at 12:7, and ELA at
  // 13:7, since the controller has already moved halfway.
  const std::vector<Bytes> expected{{13, 9, 152}, {12, 7, 2, 241, 0, 13}, {13, 7, 2, 241, 1, 9}};
  EXPECT_EQ(client.sent, expected);
  EXPECT_EQ(host.levels, std::vector<int>{1});
  EXPECT_EQ(host.infos, std::vector<std::string>{"T638"});
  EXPECT_TRUE(host.modified);
  EXPECT_EQ(host.hints, std::vector<int>{0});
  EXPECT_EQ(host.value(kParamPla), 13);
  EXPECT_EQ(host.value(kParamEla), 9);
  EXPECT_EQ(TheModule().GetPla(), 13);
  const std::string dir = fileBytes(ModProj::ProjectDir + "\\Modules.Dir");
  // Offsets 75 and 76 are read below, so the file needs at least 77 bytes.
  ASSERT_GE(dir.size(), 77u);
  EXPECT_EQ(uint8_t(dir[75]), 13);
  EXPECT_EQ(uint8_t(dir[76]), 9);
}

TEST_F(Controller, ChangeModuleAddrWritesNothingWhereAControllerAnswers) {
  // Everything answers, the poll at 20:1 included. The target therefore counts as taken, and the
  // poll stays the only request.
  client.answer = [](const Bytes&, Bytes&) { return true; };
  EXPECT_FALSE(TheModule().ChangeModuleAddr(12, 7, 20, 1));
  EXPECT_EQ(client.sent, std::vector<Bytes>{(Bytes{20, 1, 152})});
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T637"});
  EXPECT_EQ(host.value(kParamPla), 12);
  EXPECT_EQ(host.value(kParamEla), 7);

  // Without the access rights nothing is written either.
  client.answer = [this](const Bytes& request, Bytes& reply) { return request[2] != 152 && answer(request, reply); };
  host.grant = false;
  client.sent.clear();
  EXPECT_FALSE(TheModule().ChangeModuleAddr(12, 7, 20, 1));
  EXPECT_EQ(client.sent.size(), 1u);
}

TEST_F(Controller, AFailedElaWriteLeavesTheNewPla) {
  client.answer = [this](const Bytes& request, Bytes& reply) {
    if (request[2] == 152) return false;
    // Six bytes with cell 1 is the ELA write; the PLA write before it still goes through answer()
    // and moves the fake to 13:7.
    if (request.size() == 6 && request[4] == 1) return false;
    return answer(request, reply);
  };
  EXPECT_FALSE(TheModule().ChangeModuleAddr(12, 7, 13, 9));
  // The document follows what the controller accepted, so it holds 13:7 and can still reach it.
  // The success text is not shown.
  EXPECT_EQ(host.value(kParamPla), 13);
  EXPECT_EQ(host.value(kParamEla), 7);
  EXPECT_TRUE(host.infos.empty());
}
