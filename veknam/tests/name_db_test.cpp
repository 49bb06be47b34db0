// The project name database over the fixture project: the register's rules, the load list's
// rules, lazy numbers, I/O counts, the user QPacs shared between controllers, and one project
// object for every spelling of a folder.
#include <gtest/gtest.h>

#include <string>

#include "vekglib/shared_heap.h"
#include "vekglib/undefined_marker.h"
#include "veknam/name_db.h"

using namespace vek;
using namespace vek::nam;

namespace {

const std::string kProject = std::string(VEKNAM_TEST_DATA) + "/project";

class NameDb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(client_.SetProject(kProject.c_str()), -1); }
  CNameProject& project() { return *client_.Project(); }
  CNameController& controller(const char* name) {
    CNameController* c = project().FindControllerByName(name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
  }
  VEKnameClient client_{0x80000000u};
};

}  // namespace

TEST_F(NameDb, RegisterRules) {
  // Two entries with one address: the first by address, the second by name and the walk.
  CNameController* first = project().FindControllerByAddress(10, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name.c_str(), "Ahu1");
  CNameController* twin = project().FindControllerByName("TWIN");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(first->nextSameAddress, sharedOffset(twin));
  EXPECT_EQ(twin->nextSameAddress, 0u);

  EXPECT_EQ(project().FindControllerByName("Zero"), nullptr);  // PLA 0 ELA 0 is left out
  EXPECT_EQ(project().FindControllerByAddress(0, 0), nullptr);
  EXPECT_EQ(project().FindControllerByAddress(10, 256), nullptr);
  EXPECT_EQ(project().FindControllerByAddress(266, 1), nullptr);  // not (10, 1) by a wider key

  CNameController* dup = project().FindControllerByName("dup");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(project().FindControllerByAddress(3, 3), dup);
}

TEST_F(NameDb, ALaterEntryOfOneNameWinsByName) {
  // The register's profile form holds "Later" (6:1), "Later" (6:2) and "LATER" (6:1); the binary
  // form's second "Dup" (4:4) never reaches the database, as the register drops it.
  CNameController* later = project().FindControllerByName("later");
  ASSERT_NE(later, nullptr);
  EXPECT_STREQ(later->name.c_str(), "LATER");
  const struct {
    uint32_t pla, ela;
    const char* name;  // nullptr: no controller at that address
    const char* next;  // the next one with this address, nullptr: none
  } cases[] = {
      {6, 1, "Later", "LATER"},  // the first by address, the winner behind it
      {6, 2, "Later", nullptr},  // a hidden entry keeps its own address
      {3, 3, "Dup", nullptr},
      {4, 4, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    CNameController* found = project().FindControllerByAddress(c.pla, c.ela);
    if (!c.name) {
      EXPECT_EQ(found, nullptr) << c.pla << ":" << c.ela;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.pla << ":" << c.ela;
    EXPECT_STREQ(found->name.c_str(), c.name) << c.pla << ":" << c.ela;
    EXPECT_NE(found, later) << c.pla << ":" << c.ela;
    if (!c.next) {
      EXPECT_EQ(found->nextSameAddress, 0u) << c.pla << ":" << c.ela;
      continue;
    }
    ASSERT_NE(found->nextSameAddress, 0u) << c.pla << ":" << c.ela;
    EXPECT_EQ(found->nextSameAddress, sharedOffset(later)) << c.pla << ":" << c.ela;
    EXPECT_EQ(later->nextSameAddress, 0u);
  }
  // A fresh read keeps the rule, and the hidden entries are released with the others.
  project().Invalidate();
  CNameController* again = project().FindControllerByName("Later");
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->name.c_str(), "LATER");
  EXPECT_EQ(again->ela, 1);
}

TEST_F(NameDb, LoadListRules) {
  CNameController& ahu = controller("Ahu1");
  const struct {
    const char* asked;  // as a caller names it
    const char* known;  // nullptr: not in the database
    int32_t number;
  } cases[] = {
      {"Control", "Control.tse", 12},   // listed twice: the second's /LN=9 is not taken; the head's TLn
      {"Alarms.Tse", "Alarms.tse", 3},  // the number from the head's Ln
      {"Skip", nullptr, 0},             // /IGN
      {"Pump", "Pump.tse", 255},        // /LN=Proc
      {"Fan.tse", "Fan.tse", 7},        // /LN=7
      {"Main.TSC", "Main.TSC", -1},     // keeps its extension
      {"Main", nullptr, 0},             // ... so Main.tse is not there
      {"Other", "Other.tse", -1},       // Other.tsk is known as Other.tse
      {"Other.tsk", "Other.tse", -1},
  };
  for (const auto& c : cases) {
    CNameTask* t = ahu.FindTask(c.asked);
    if (!c.known) {
      EXPECT_EQ(t, nullptr) << c.asked;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.asked;
    EXPECT_STREQ(t->fileName.c_str(), c.known) << c.asked;
    EXPECT_EQ(t->Number(), c.number) << c.asked;
  }
  EXPECT_EQ(ahu.TaskByNumber(255), ahu.FindTask("Pump"));
  EXPECT_EQ(ahu.TaskByNumber(7), ahu.FindTask("Fan"));
  EXPECT_EQ(ahu.TaskByNumber(3), ahu.FindTask("Alarms"));
  EXPECT_EQ(ahu.TaskByNumber(12), ahu.FindTask("Control"));
  EXPECT_EQ(ahu.TaskByNumber(4), nullptr);
  EXPECT_EQ(ahu.TaskCount(), 256);
  EXPECT_EQ(ahu.TaskByNumber(256), nullptr);  // above the highest in use

  CNameDPac* table = ahu.FindDPac("Table");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Number(), 21);
  EXPECT_EQ(table->kind, kKindBPac);
  CNameDPac* scope = ahu.FindDPac("scope.dpe");
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->Number(), 30);
  EXPECT_EQ(scope->moduleScope, 1);
  EXPECT_EQ(ahu.DPacByNumber(30), scope);
  EXPECT_EQ(ahu.FindDPac("Values")->Number(), 20);  // from the head
  EXPECT_EQ(ahu.FindDPac("Values")->kind, kKindVPac);

  CNameText* text = ahu.FindText(nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->fileName.c_str(), "Texte.Txe");
  EXPECT_EQ(ahu.FindText("texte"), text);
  EXPECT_EQ(ahu.FindText("Second"), nullptr);  // only the first entry of the section
  ASSERT_NE(ahu.FilePath("Table.dpe"), nullptr);
  EXPECT_NE(std::string(ahu.FilePath("Table.dpe")).find("Ahu1"), std::string::npos);
  EXPECT_EQ(ahu.FilePath("Skip.tse"), nullptr);
}

TEST_F(NameDb, ControllerWithoutLoadListHasNothing) {
  CNameController& twin = controller("Twin");
  EXPECT_EQ(twin.FindTask("Control"), nullptr);
  EXPECT_EQ(twin.FindText(nullptr), nullptr);
  EXPECT_EQ(twin.TaskCount(), 0);
  EXPECT_EQ(twin.loaded, 1);
}

TEST_F(NameDb, NumbersOfInputsAndOutputs) {
  const struct {
    const char* controller;
    int32_t count;
  } cases[] = {
      {"Ahu1", 16},   // the model's count
      {"Props", 8},   // ControllerProperties overrides it
      {"Flex", 24},   // "VEKflex": the controller folder's VEKflex.dir
      {"Flex0", 40},  // ... 40 without one
      {"Twin", 40},   // model "0": no such .mdd, no _default.mdd: "_default" is no number
  };
  for (const auto& c : cases) EXPECT_EQ(controller(c.controller).NoOfIO(), c.count) << c.controller;
  EXPECT_STREQ(controller("Props").UserAreaTitle(), "Plant room");
  EXPECT_STREQ(controller("Ahu1").UserAreaTitle(), VEKintp_UndefinedAttr);
}

TEST_F(NameDb, ALibraryDPacNamedByTwoModelsIsOneObject) {
  CNameDPac* fromAhu = controller("Ahu1").FindDPac("Shared");
  CNameDPac* fromFlex = controller("Flex").FindDPac("Shared");
  ASSERT_NE(fromAhu, nullptr);
  EXPECT_EQ(fromAhu, fromFlex);
  EXPECT_EQ(fromAhu->library, 1);
  EXPECT_EQ(fromAhu->Number(), 200);
  EXPECT_EQ(fromAhu->kind, kKindQPac);
  EXPECT_EQ(fromAhu->size, 2);
  EXPECT_EQ(controller("Ahu1").FindDPac("None"), nullptr);
  EXPECT_EQ(LibraryDPacCount(), 1);
  controller("Ahu1").Unload();  // a controller's unload leaves the library's DPac
  EXPECT_EQ(controller("Flex").FindDPac("Shared"), fromFlex);
  EXPECT_EQ(controller("Ahu1").FindDPac("Shared"), fromFlex);
  client_.ReleaseProject();  // the last project goes: so do the library DPacs
  EXPECT_EQ(LibraryDPacCount(), 0);
  EXPECT_EQ(ProjectCount(), 0);
}

TEST_F(NameDb, SpellingsOfOneFolderShareOneProject) {
  const std::string spellings[] = {kProject + "/", kProject + "/../project", kProject + "/./", kProject + "//"};
  for (const std::string& s : spellings) {
    VEKnameClient other(0x80000000u);
    ASSERT_EQ(other.SetProject(s.c_str()), -1) << s;
    EXPECT_EQ(other.Project(), client_.Project()) << s;
    EXPECT_EQ(project().clientUseCount, 2);
  }
  EXPECT_EQ(ProjectCount(), 1);
  EXPECT_EQ(project().clientUseCount, 1);
}

TEST_F(NameDb, InvalidationReadsTheRegisterAgain) {
  CNameController* before = project().FindControllerByName("Ahu1");
  ASSERT_NE(before, nullptr);
  project().Invalidate();
  EXPECT_EQ(project().readState, 1);
  CNameController* after = project().FindControllerByName("Ahu1");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(project().readState, 0);
  EXPECT_EQ(after->FindTask("Pump")->Number(), 255);
}

TEST(NameDbFolders, AFolderWithoutRegisterGivesNoProject) {
  VEKnameClient client(0x80000000u);
  const std::string folder = std::string(VEKNAM_TEST_DATA) + "/SLib";
  EXPECT_EQ(client.SetProject(folder.c_str()), 0);
  EXPECT_EQ(client.Project(), nullptr);
  EXPECT_EQ(ProjectCount(), 0);
  EXPECT_EQ(client.SetProject(""), 0);
}
