// Command lines that name controllers, tasks, DPacs, texts and variables of a plant project,
// resolved by the real name service.
#include <gtest/gtest.h>

#include <string>

#include "evaluation_fixture.h"
#include "plant_project.h"
#include "veknam/veknam.h"

namespace vek::vektest::testing {
namespace {

// Evaluates command lines against a plant project written to disk and registered with the name
// service, which the application reaches through a plain pointer set for the length of each test.
class ProjectLines : public EvaluationTest {
 protected:
  void SetUp() override {
    EvaluationTest::SetUp();
    // The project must be on disk before the client registers with its folder. Both name service
    // calls below report success as -1, not 0.
    folder_ = nam::fixture::writePlantProject(nam::fixture::testRoot() + "/Plant");
    ASSERT_EQ(VEKnameRegClient(folder_.c_str(), &client_, 0, nullptr, VEKNAME_NO_PROMPT), -1);
    ASSERT_EQ(VEKnameSetDefModule(client_, "Boiler1", VEKNAME_NO_PROMPT), -1);
    service_ = std::make_unique<VEKnameService>(client_);
    App().nameService = service_.get();
    App().PLA = 5;
    App().ELA = 1;
  }
  // Taken down in reverse order: the application lets go of the pointer before the service is
  // destroyed, and the client is unregistered only after the service built on it is gone.
  void TearDown() override {
    App().nameService = nullptr;
    service_.reset();
    VEKnameUnRegClient(&client_);
    EvaluationTest::TearDown();
  }
  std::string folder_;
  VEKnameClient* client_ = nullptr;
  std::unique_ptr<VEKnameService> service_;
};

// A line that resolves has request bytes, an empty result and a nonzero answer type; one that
// fails has no bytes, a message and answer type 0. An empty module cell gives the same bytes as
// Boiler1, and the value "ab" is sent as its character codes 61 62.
TEST_F(ProjectLines, NamesBecomeRequestBytes) {
  const struct {
    LineCells cells;
    std::string send;
    std::string result;
    int32_t answer;
  } cases[] = {
      {{u"RV", u"Boiler1", u"Setp", u"Five"}, "05 01 07 0C 05", "", 2},
      {{u"RV", u"Boiler1", u"Setp(2)", u"Temp"}, "05 01 89 0C 78", "", 4},
      {{u"RV", u"Boiler1", u"Main", u"Level"}, "05 01 AD 02 03", "", 3},
      {{u"RV", u"Boiler1", u"Lookup", u"Pump2.Flow"}, "05 01 3E 0E 28 00", "", 3},
      {{u"RV", u"", u"Setp", u"Five"}, "05 01 07 0C 05", "", 2},
      {{u"SV", u"Boiler1", u"Texts", u"Bye", u"ab"}, "05 01 85 04 61 62", "", 6},
      {{u"RXV", u"Boiler1", u"Setp", u"Five"}, "05 01 07 0C 05", "", 2},
      {{u"RIL", u"Boiler1", u"Main", u"Level"}, "05 01 AD 02 03", "", 3},
      {{u"RUNT", u"Boiler1", u"Main"}, "05 01 92 02", "", 6},
      {{u"KILLV", u"Boiler1", u"Setp"}, "05 01 15 0C", "", 6},
      {{u"R$V", u"Boiler1", u"Bye"}, "05 01 8A 04", "", 5},
      {{u"POLL", u"Plain"}, "08 02 98", "", 6},
      {{u"POLL", u"Nobody"}, "", "Can not resolve the controller address", 0},
      {{u"RV", u"Boiler1", u"Setp", u"Nope"}, "", "The variable does not exist", 0},
      {{u"RUNT", u"Boiler1", u"Nope"}, "", "The Task does not exist.", 0},
      {{u"KILLV", u"Boiler1", u"Nope"}, "", "The DPac does not exist.", 0},
      {{u"RUNT", u"9:9", u"Main"}, "", "Unknown VEKname error.", 0},
      {{u"RIV", u"Boiler1", u"Setp", u"Five"}, "", "Command and variable mismatch", 0},
  };
  for (const auto& c : cases) {
    // send() and result() take no argument and report on the line evaluated last, so they must be
    // read before the next case is evaluated.
    const cLine& line = evaluate(c.cells);
    // The cases share one loop, so each failure message names the command and cells it belongs to.
    const std::string what = Ascii(c.cells.command) + " " + Ascii(c.cells.module) + "/" + Ascii(c.cells.file) + "/" +
                             Ascii(c.cells.variable);
    EXPECT_EQ(send(), c.send) << what;
    EXPECT_EQ(result(), c.result) << what;
    EXPECT_EQ(line.TypeOfAnswer, c.answer) << what;
  }
}

}  // namespace
}  // namespace vek::vektest::testing
