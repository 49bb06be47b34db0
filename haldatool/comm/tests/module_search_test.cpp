// The search for controllers on the communication port, over a communication client that
// answers for the controllers the test places.
#include <gtest/gtest.h>

#include <map>

#include "haldacomm/com_sub.h"
#include "haldacomm/model_codes.h"
#include "haldacomm/module_cls.h"
#include "haldacomm/module_search.h"
#include "module_fakes.h"
#include "test_support.h"
#include "toolcommon/wrappers.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::NumberedTexts;
using Bytes = FakeClient::Bytes;

namespace {

/// The controller's identity variables as integer cells of segment 20.
class IdentityNames : public NameResolver {
 public:
  IdentityNames() { ModuleCls::SetNameResolver(this); }
  ~IdentityNames() override { ModuleCls::SetNameResolver(nullptr); }
  // The search gets its names from here and needs no open project. An unlisted name is refused.
  bool NameToAddr(const std::string& name, VarAddress& out) override {
    static const std::map<std::string, int> cells{{"HaldaSoftware", 1}, {"HaldaHardware", 2},  {"HaldaVerMajor", 3},
                                                  {"HaldaVerMinor", 4}, {"HaldaVerBranch", 5}, {"HaldaRevision", 6}};
    auto it = cells.find(name);
    if (it == cells.end()) return false;
    // The address is reset first, so fields not set below do not keep values from an earlier
    // lookup.
    out = VarAddress{};
    out.segment = 20;
    out.cell = it->second;
    out.dataType = 3;
    out.dataClass = 1;
    return true;
  }
};

/// A controller at an address: its model, its own address in the system segment and the
/// identity cells of segment 20.
struct Controller {
  int16_t model = 6811, ownPla = 0, ownEla = 0;
  std::map<int, int16_t> identity;
};

// The fake client answers from the controllers map at the time of each request, so a test can
// change the map between two searches on the same object.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    client.answer = [this](const Bytes& request, Bytes& reply) { return answer(request, reply); };
    // The search calls Pump while it runs. The hook lets a test act in the middle of a search,
    // which is how the stop test gets in.
    search.Pump = [this] {
      ++pumps;
      if (onPump) onPump();
    };
    search.OnLabel = [this](const std::string& t) { labels.push_back(t); };
  }

  bool answer(const Bytes& request, Bytes& reply) {
    auto it = controllers.find({request.at(0), request.at(1)});
    // An address without a controller gives no answer, as on an empty line.
    if (it == controllers.end()) return false;
    const Controller& c = it->second;
    const uint8_t code = request.at(2);
    // A poll has only three bytes, so it has to be dealt with before the segment and cell are read
    // with at, which would throw.
    if (code == 152) return true;
    // Cells: segment and cell follow the request code.
    const int segment = request.at(3), cell = request.at(4);
    if (segment == 241 && cell == 36) {
      // The model takes two bytes, low byte first, while the controller's own address below takes
      // one byte for each number.
      reply = {uint8_t(c.model & 0xFF), uint8_t(c.model >> 8)};
      return true;
    }
    if (segment == 241) {
      reply = {uint8_t(cell == 0 ? c.ownPla : c.ownEla)};
      return true;
    }
    auto id = c.identity.find(cell);
    // An identity value the test left out counts as an unanswered read, not as 0.
    if (segment != 20 || id == c.identity.end()) return false;
    reply = {uint8_t(id->second & 0xFF), uint8_t(id->second >> 8)};
    return true;
  }

  size_t polls() const {
    size_t n = 0;
    for (const Bytes& b : client.sent) n += b.size() >= 3 && b[2] == 152;
    return n;
  }

  /// Text 205 names the models in the enumeration's order.
  struct ModelTexts : NumberedTexts {
    // Other numbers keep the "T<n>" form, which the label checks rely on. The names are joined
    // with a backslash between them and none in front of the first.
    std::string GetText(int number) override {
      if (number != 205) return NumberedTexts::GetText(number);
      std::string names;
      for (int32_t code : ModelCodes::kAll) names += (names.empty() ? "Halda " : "\\Halda ") + std::to_string(code);
      return names;
    }
  } texts;
  FakeClient client;
  IdentityNames names;
  ModuleSearch search;
  std::map<std::pair<int, int>, Controller> controllers;
  std::vector<std::string> labels;
  std::function<void()> onPump;
  int pumps = 0;
};

// Taking the expected name from the library function keeps these tests independent of how it
// writes a name.
std::string modelName(int model) {
  return vek::toolcommon::toAnsi(
      vek::toolcommon::VEKlibDLL::ModelNumberToName(vek::toolcommon::fromAnsi(std::to_string(model))));
}

TEST_F(Search, AControllerAt25430IsFoundByTheFirstProbeAndNothingElseIsProbed) {
  controllers[{254, 30}] = Controller{};
  // The second controller would answer too if it were polled. The list of sent requests below
  // shows that the search ended after the first hit and the model read.
  controllers[{254, 254}] = Controller{};
  search.Search();
  ASSERT_EQ(search.Rows.size(), 1u);
  EXPECT_EQ(search.Rows[0].pla, 254);
  EXPECT_EQ(search.Rows[0].ela, 30);
  EXPECT_EQ(search.Rows[0].model, modelName(6811));
  EXPECT_EQ(search.Rows[0].version, "-");
  EXPECT_EQ(client.sent, (std::vector<Bytes>{{254, 30, 152}, {254, 30, 8, 241, 36}}));
  EXPECT_EQ(labels, (std::vector<std::string>{"T644", "T645"}));
}

TEST_F(Search, AControllerAtTheCollectiveAddressIsListedUnderItsOwnAddress) {
  controllers[{255, 31}] = Controller{6811, 12, 7};
  // The same controller has to answer at 12, 7 as well, because its model is read there and not at
  // the collective address.
  controllers[{12, 7}] = Controller{6811, 12, 7};
  search.Search();
  ASSERT_EQ(search.Rows.size(), 1u);
  EXPECT_EQ(search.Rows[0].pla, 12);
  EXPECT_EQ(search.Rows[0].ela, 7);
  // Cell 1 is read before cell 0, then the model at the controller's own address.
  const std::vector<Bytes> tail(client.sent.end() - 3, client.sent.end());
  EXPECT_EQ(tail, (std::vector<Bytes>{{255, 31, 7, 241, 1}, {255, 31, 7, 241, 0}, {12, 7, 8, 241, 36}}));
  // The first two probes go unanswered and the third one, at 255, 31, hits. Its own address is
  // read and not polled again.
  EXPECT_EQ(polls(), 3u);
}

TEST_F(Search, OnlyTheThreeModelsOfTheWantedSoftwareShowTheirVersion) {
  const struct {
    int16_t model, software;
    bool withVersion;
  } cases[] = {{6822, 0, true}, {6824, 0, true}, {6811, 0, false}, {6822, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    controllers.clear();
    // The hardware cell says 6823, unlike any model in the cases. The name "Halda 6823" can
    // therefore only come from that cell, and the other rows show the name of the model.
    controllers[{254, 30}] = Controller{c.model, 0, 0, {{1, c.software}, {2, 6823}, {3, 2}, {4, 1}, {5, 0}, {6, 15}}};
    search.ReqTesSw = 0;
    search.Search();
    ASSERT_EQ(search.Rows.size(), 1u);
    EXPECT_EQ(search.Rows[0].model, c.withVersion ? "Halda 6823" : modelName(c.model));
    EXPECT_EQ(search.Rows[0].version, c.withVersion ? "2.1-0-15" : "-");
  }
}

TEST_F(Search, AHardwareIdTheEnumerationLacksShowsAsItsNumberAndAnUnreadVersionStays) {
  // This object is constructed after the fixture's texts and registers itself as the text service,
  // so its list replaces the full one for this test.
  struct ModelNames : NumberedTexts {
    std::string GetText(int number) override {
      return number == 205 ? "Halda 6801\\Halda 6802" : NumberedTexts::GetText(number);
    }
  } named;
  // The software matches and the hardware can be read, but the version cells are left out, so the
  // version stays "-".
  controllers[{254, 30}] = Controller{6823, 0, 0, {{1, 0}, {2, 4711}}};
  search.Search();
  ASSERT_EQ(search.Rows.size(), 1u);
  EXPECT_EQ(search.Rows[0].model, "4711");
  EXPECT_EQ(search.Rows[0].version, "-");
  // The second name in the list belongs to 6802, which shows that the replaced text is the one in
  // use.
  EXPECT_EQ(search.ModelName(6802), "Halda 6802");
}

TEST_F(Search, AStopDuringTheFirstProbesIsSeenAfterTheFirstScanProbe) {
  onPump = [this] {
    if (pumps == 2) search.Stop();
  };
  search.Search();
  // The stop comes at the second pump, yet all four fixed probes are made, and the scan sends its
  // first at 1, 1 before ending: 4 + 1 = 5.
  EXPECT_EQ(polls(), 5u);
  EXPECT_EQ(client.sent.back(), (Bytes{1, 1, 152}));
  EXPECT_EQ(labels.back(), "T645");
  EXPECT_TRUE(search.Rows.empty());
}

TEST_F(Search, WithNothingAnsweringTheScanProbesEveryAddressAndEndsEmpty) {
  // This controller lies within the scanned range and away from the fixed probes. It is listed,
  // but the scan goes on to the last address.
  controllers[{200, 9}] = Controller{6811, 0, 0};
  search.Search();
  // The scan takes 254 first numbers with 255 second numbers each, 64770 polls, on top of the four
  // fixed probes.
  EXPECT_EQ(polls(), 4u + 254u * 255u);
  ASSERT_EQ(search.Rows.size(), 1u);
  EXPECT_EQ(search.Rows[0].pla, 200);
  EXPECT_EQ(client.sent.back(), (Bytes{254, 255, 152}));
  EXPECT_EQ(labels.back(), "T645");

  controllers.clear();
  // polls counts over everything sent, so the list is emptied before the second search.
  client.sent.clear();
  search.Search();
  EXPECT_EQ(polls(), 4u + 64770u);
  // The row of the first search is gone, so each search starts with an empty list.
  EXPECT_TRUE(search.Rows.empty());
}

}  // namespace
