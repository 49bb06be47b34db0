// File watches inside one process: a changed load list, task file or register reaches the
// clients as notifications of their kinds; dropped objects' watches go without notifying; the
// last watch of a task gives its variables back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "name_db_internal.h"
#include "plant_project.h"
#include "vekglib/loops.h"
#include "veknam/veknam.h"

using namespace vek::nam;

namespace {

constexpr uint32_t kQuiet = 0x80000000u;

// Both lists grow together: record adds one entry to each per notification, so g_objects[i]
// belongs to g_kinds[i]. They are globals because a client is given the bare address of record,
// and clients that share record also share these lists.
std::vector<int32_t> g_kinds;
std::vector<std::string> g_objects;

// A notification without an item still adds an empty text, which keeps the two lists in step. The
// object's name is copied, so nothing here points into the item after the call.
void record(int32_t kind, void* item) {
  g_kinds.push_back(kind);
  g_objects.push_back(item ? static_cast<CNameChangeItem*>(item)->object : std::string());
}

// Runs the thread's loop until `count` notifications came or two seconds passed.
void pumpFor(size_t count) {
  // The count is the total in g_kinds, not the number of new arrivals, so a test that waits for a
  // further notification must clear the list first. Running out of time is not reported, which is
  // why callers check the list afterwards.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (g_kinds.size() < count && std::chrono::steady_clock::now() < end) {
    VEKlibDoMsgQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the loop a little while, for what must not come.
void pumpAWhile() {
  // Sleeps 40 times 5 ms, at least 200 ms in all, and does not stop early when something arrives,
  // so an unwanted notification stays in g_kinds for the caller to find.
  for (int i = 0; i < 40; ++i) {
    VEKlibDoMsgQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class Watches : public ::testing::Test {
 protected:
  void SetUp() override {
    g_kinds.clear();
    g_objects.clear();
    folder_ = fixture::writePlantProject(fixture::testRoot() + "/Plant");
    // The client asks for 0x2 and 0x4. A client with 0x2 alone is expected below to hear kind 1
    // but not kind 4.
    ASSERT_EQ(
        VEKnameRegClient(folder_.c_str(), &client_, reinterpret_cast<uintptr_t>(&record), nullptr, kQuiet | 0x2 | 0x4),
        -1);
  }
  // Also runs after tests that have already unregistered client_ themselves, or whose SetUp
  // failed.
  void TearDown() override { VEKnameUnRegClient(&client_); }
  // Gives -1 for a name that was found and 0 for one that was not; the address itself is dropped.
  // Tests call it before they edit a file, so that the controller or task is already in use when
  // the change comes.
  int32_t resolve(const char* name) {
    int16_t pla, ela, segment, cell;
    int32_t type, kind;
    return VEKnameObjNameToVarAddr(client_, name, &pla, &ela, &segment, &cell, &type, &kind, kQuiet, nullptr);
  }
  std::string folder_;
  VEKnameClient* client_ = nullptr;
};

}  // namespace

TEST_F(Watches, AnEditedLoadListUnloadsTheControllerAndNotifiesKind4) {
  ASSERT_EQ(resolve("Boiler1.Main.Level"), -1);
  // The counter is not reset between tests, so only its difference counts.
  const int32_t before = WatchReloadCount();
  fixture::writeFile(folder_ + "/Boiler1/Load.Mdl", "{ Task\r\n  Main /LN=4\r\n}\r\n");
  pumpFor(1);
  ASSERT_FALSE(g_kinds.empty());
  EXPECT_EQ(g_kinds[0], 4);
  EXPECT_EQ(WatchReloadCount(), before + 1);
  // Read again: the new number, and the DPacs are gone.
  uint16_t number = 0xFFFF;
  const char* name = nullptr;
  // 5 and 1 are Boiler1's address. The rewritten list holds Main alone, now with /LN=4, so 4 is
  // the number expected here.
  ASSERT_EQ(VEKnameGetNextTask(client_, 5, 1, &number, &name, kQuiet, nullptr), -1);
  EXPECT_EQ(number, 4);
  // Setp is not in the rewritten list, so a name that depends on it no longer resolves.
  EXPECT_EQ(resolve("Boiler1.Setp.Five"), 0);
}

TEST_F(Watches, AnEditedTaskFileNotifiesKind8WithTheTask) {
  ASSERT_EQ(resolve("Boiler1.Main.Level"), -1);
  // The new table has two variables, with Level in second place, so its cell tells whether the new
  // file was read.
  fixture::writeFile(folder_ + "/Boiler1/Main.Tse", "{ Task\r\n}\r\n{ Local\r\n  I Other\r\n  I Level\r\n}\r\n");
  pumpFor(1);
  ASSERT_FALSE(g_kinds.empty());
  EXPECT_EQ(g_kinds[0], 8);
  // The item spells the extension "tse", although the file was written as "Main.Tse".
  EXPECT_EQ(g_objects[0], "Main.tse");
  int16_t pla, ela, segment, cell = 0;
  int32_t type, kind;
  ASSERT_EQ(VEKnameObjNameToVarAddr(client_, "Boiler1.Main.Level", &pla, &ela, &segment, &cell, &type, &kind, kQuiet,
                                    nullptr),
            -1);
  EXPECT_EQ(cell, 2);  // read again from the new file: after Other
}

TEST_F(Watches, ATableTooLargeForThePoolIsReadAgainOnlyWhenItsFileChanges) {
  // The limit is set for the process, not for the client, so it has to be put back at the end or
  // later tests would run with 3.
  SetVariablePoolLimit(3);
  ASSERT_EQ(resolve("Boiler1.Main.Level"), -1);  // three variables: they fit
  // Four variables against a limit of 3: this table cannot be held.
  fixture::writeFile(folder_ + "/Boiler1/Alarms.Tse",
                     "{ Task\r\n}\r\n{ Local\r\n  X A\r\n  X B\r\n  X C\r\n  X D\r\n}\r\n");
  pumpFor(1);
  // Drops whatever the first write brought, so that the later pumpFor(1) waits for the second
  // write and does not return at once.
  g_kinds.clear();
  const int32_t reads = VariableTableReads();
  EXPECT_EQ(resolve("Boiler1.Alarms.A"), 0);
  EXPECT_EQ(resolve("Boiler1.Alarms.A"), 0);
  // Two failed lookups cost one read: the refusal is remembered, and the second lookup does not
  // open the file again.
  EXPECT_EQ(VariableTableReads(), reads + 1);
  // With one variable the table is below the limit, but the lookup can succeed only if the change
  // also cancels the remembered refusal.
  fixture::writeFile(folder_ + "/Boiler1/Alarms.Tse", "{ Task\r\n}\r\n{ Local\r\n  X A\r\n}\r\n");
  pumpFor(1);
  ASSERT_FALSE(g_kinds.empty());
  EXPECT_EQ(resolve("Boiler1.Alarms.A"), -1);
  SetVariablePoolLimit(100000);
}

TEST_F(Watches, ARemovedControllersWatchesGoWithoutNotifying) {
  ASSERT_EQ(resolve("Boiler1.Main.Level"), -1);
  ASSERT_EQ(resolve("Boiler1.Setp.Five"), -1);
  fixture::writeFile(folder_ + "/Modules.Vek", fixture::registerEntry("Plain", 8, 2));
  // Both register files are replaced before the loop runs again, and a single notification is
  // expected for the two.
  fixture::writeFile(folder_ + "/Modules.Dir", fixture::emptyBinaryRegister());
  pumpFor(1);
  // pumpFor returns at the first notification, so this extra time lets a late one from the
  // controller's watches show up.
  pumpAWhile();
  ASSERT_FALSE(g_kinds.empty());
  EXPECT_EQ(g_kinds, std::vector<int32_t>{1});  // the register only: the controller's watches said nothing
  EXPECT_EQ(resolve("Boiler1.Main.Level"), 0);
  int16_t pla = 0, ela = 0;
  // Finding Plain shows that the new register is in use, not merely that the old one was dropped.
  EXPECT_EQ(VEKnameModNameToModAddr(client_, "Plain", &pla, &ela, kQuiet, nullptr), -1);
}

TEST_F(Watches, WithoutObjectChangesOnlyTheProjectIsNotified) {
  VEKnameClient* projectOnly = nullptr;
  ASSERT_EQ(
      VEKnameRegClient(folder_.c_str(), &projectOnly, reinterpret_cast<uintptr_t>(&record), nullptr, kQuiet | 0x2), -1);
  int16_t pla, ela, segment, cell;
  int32_t type, kind;
  ASSERT_EQ(VEKnameObjNameToVarAddr(projectOnly, "Boiler1.Main.Level", &pla, &ela, &segment, &cell, &type, &kind,
                                    kQuiet, nullptr),
            -1);
  // client_ reports to the same record function and did ask for 0x4, so it must leave before the
  // edit or its kind 4 would land in g_kinds. projectOnly is registered by then and keeps the
  // project open.
  VEKnameUnRegClient(&client_);
  fixture::writeFile(folder_ + "/Boiler1/Load.Mdl", "{ Task\r\n  Main\r\n}\r\n");
  pumpAWhile();
  EXPECT_TRUE(g_kinds.empty());
  // Proves that the client can be reached at all, so the silence before came from its flags and
  // not from a dead registration.
  VEKnameInvalidateAll(projectOnly, kQuiet, nullptr);
  pumpFor(1);
  EXPECT_EQ(g_kinds, std::vector<int32_t>{1});
  VEKnameUnRegClient(&projectOnly);
}

TEST_F(Watches, TheLastWatchOfATaskGivesItsVariablesBack) {
  VEKnameClient* second = nullptr;
  ASSERT_EQ(VEKnameRegClient(folder_.c_str(), &second, 0, nullptr, kQuiet), -1);
  VEKnameClient* keeper = nullptr;  // holds the project, never looks at the task
  // Without this client the project itself would go with the last of the other two, and the drop
  // in the count would not show that the task's last watch caused it.
  ASSERT_EQ(VEKnameRegClient(folder_.c_str(), &keeper, 0, nullptr, kQuiet), -1);
  int16_t pla, ela, segment, cell;
  int32_t type, kind;
  ASSERT_EQ(resolve("Boiler1.Main.Level"), -1);
  ASSERT_EQ(
      VEKnameObjNameToVarAddr(second, "Boiler1.Main.Level", &pla, &ela, &segment, &cell, &type, &kind, kQuiet, nullptr),
      -1);
  // Taken after both clients have resolved the name. They share one table, so the count stays the
  // same when the first leaves and falls by one when the second does.
  const int32_t held = VariableTablesHeld();
  VEKnameUnRegClient(&client_);
  EXPECT_EQ(VariableTablesHeld(), held);  // the second client still watches it
  VEKnameUnRegClient(&second);
  EXPECT_EQ(VariableTablesHeld(), held - 1);
  VEKnameUnRegClient(&keeper);
}

TEST(WatchWindows, NotificationsArriveAsTheVEKnameMessage) {
  // Static, so that the lambda below can use it without a capture; a lambda with captures would
  // not convert to a plain function pointer.
  static std::vector<std::pair<uintptr_t, intptr_t>> received;
  static uint32_t message = VEKlibRegisterWindowMessage("VEKname");
  uint32_t window = 0;
  // Fills in window, which is then passed to VEKnameRegClient in the place where the other tests
  // pass a function's address.
  ASSERT_EQ(VEKlibCallbackForMsg(&window, message,
                                 [](uint32_t, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                                   received.push_back({wParam, lParam});
                                   return 0;
                                 }),
            -1);
  const std::string folder = fixture::writePlantProject(fixture::testRoot() + "/Plant");
  VEKnameClient* client = nullptr;
  int32_t number = 0;
  ASSERT_EQ(VEKnameRegClient(folder.c_str(), &client, window, &number, kQuiet | 0x4), -1);
  EXPECT_EQ(uint32_t(number), message);
  int16_t pla, ela, segment, cell;
  int32_t type, kind;
  ASSERT_EQ(
      VEKnameObjNameToVarAddr(client, "Boiler1.Main.Level", &pla, &ela, &segment, &cell, &type, &kind, kQuiet, nullptr),
      -1);
  fixture::writeFile(folder + "/Boiler1/Load.Mdl", "{ Task\r\n  Main\r\n}\r\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (received.empty() && std::chrono::steady_clock::now() < end) {
    VEKlibDoMsgQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(received.size(), 1u);
  // wParam carries the kind and lParam the item.
  EXPECT_EQ(received[0].first, 4u);
  const char* controller = nullptr;
  int16_t itemPla = 0, itemEla = 0;
  // Reading the item also frees it, so the pointer in received must not be used again after this
  // call.
  VEKnameGetModuleInfo(client, reinterpret_cast<void*>(received[0].second), &controller, &itemPla, &itemEla);
  EXPECT_STREQ(controller, "Boiler1");
  EXPECT_EQ(itemPla, 5);
  EXPECT_EQ(itemEla, 1);
  EXPECT_EQ(client->PendingCount(), 0u);  // read once, freed
  // The client goes before the callback, so no notification can be sent to a window that is
  // already gone.
  VEKnameUnRegClient(&client);
  VEKlibUnRegCallbackForMsg(message);
}
