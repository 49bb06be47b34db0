// Cross-process locks between real processes: waiting with time-outs, hand-over, holders and
// header-lock owners that die, and many processes counting under one lock.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

namespace {

struct Taken {
  int result = -1;
  long ms = -1;
};

Taken taken(const std::string& reply) {
  Taken t;
  std::istringstream(reply) >> t.result >> t.ms;
  return t;
}

const std::string kLock = "5000008";

}  // namespace

TEST(LocksProcesses, LockHeldByAnotherProcessTimesOutThenPasses) {
  IsolatedMachine machine;
  HostProcess holder(machine), waiter(machine);
  EXPECT_EQ(taken(holder.command("lock " + kLock + " -1")).result, 1);

  Taken now = taken(waiter.command("lock " + kLock + " 0"));
  EXPECT_EQ(now.result, 0);
  EXPECT_LT(now.ms, 500);

  Taken later = taken(waiter.command("lock " + kLock + " 2300"));
  EXPECT_EQ(later.result, 0);
  EXPECT_GE(later.ms, 2200);
  EXPECT_LT(later.ms, 10000);
  EXPECT_EQ(waiter.command("lockentry " + kLock).substr(0, 2), "1 ");  // its claim is withdrawn

  waiter.send("lock " + kLock + " 20000");
  EXPECT_EQ(holder.command("unlock " + kLock), "1");
  EXPECT_EQ(taken(waiter.readLine(25000).substr(3)).result, 1);
  EXPECT_EQ(taken(holder.command("lock " + kLock + " 0")).result, 0);
  EXPECT_EQ(waiter.command("unlock " + kLock), "1");
  EXPECT_EQ(taken(holder.command("lock " + kLock + " 0")).result, 1);
}

TEST(LocksProcesses, LockOfAProcessThatDiedIsTakenOverWithACriticalMessage) {
  IsolatedMachine machine;
  HostProcess holder(machine), waiter(machine);
  waiter.command("watchboxes");
  EXPECT_EQ(taken(holder.command("lock " + kLock + " -1")).result, 1);
  waiter.send("lock " + kLock + " 20000");
  holder.command("sleep 200");
  holder.command("crash");
  holder.waitExit();
  const std::string reply = waiter.readLine(25000);
  ASSERT_EQ(reply.substr(0, 3), "ok ");
  Taken t = taken(reply.substr(3));
  EXPECT_EQ(t.result, 1);
  EXPECT_LT(t.ms, 15000);
  EXPECT_NE(waiter.command("boxes").find("which has ended; the lock has been taken over"), std::string::npos);
  std::istringstream entry(waiter.command("lockentry " + kLock));
  int claims = 0, owner = 0, recursion = 0, semaphore = -1;
  entry >> claims >> owner >> recursion >> semaphore;
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(recursion, 1);
  EXPECT_EQ(semaphore, 0);
  EXPECT_EQ(waiter.command("unlock " + kLock), "1");
  EXPECT_EQ(waiter.command("lockentry " + kLock), "none");
}

TEST(LocksProcesses, HeaderLockOfAProcessThatDiedIsTakenOver) {
  IsolatedMachine machine;
  HostProcess owner(machine), other(machine);
  other.command("watchboxes");
  owner.command("headerlock");
  owner.command("crash");
  owner.waitExit();
  Taken t = taken(other.command("lock " + kLock + " -1", 30000));
  EXPECT_EQ(t.result, 1);
  EXPECT_NE(other.command("boxes").find("header lock"), std::string::npos);
  EXPECT_EQ(other.command("unlock " + kLock), "1");
  HostProcess third(machine);  // the heap is usable by a newcomer
  EXPECT_EQ(taken(third.command("lock " + kLock + " 0")).result, 1);
}

TEST(LocksProcesses, ProcessesCountingUnderOneLockLoseNothing) {
  IsolatedMachine machine;
  HostProcess a(machine), b(machine), c(machine);
  const std::string word = a.command("alloc 4");
  a.command("write " + word + " 00000000");
  for (HostProcess* h : {&a, &b, &c}) h->send("count " + kLock + " " + word + " 5000");
  for (HostProcess* h : {&a, &b, &c}) EXPECT_EQ(h->readLine(60000), "ok");
  EXPECT_EQ(a.command("read " + word + " 4"), "983a0000");  // 15000
  EXPECT_EQ(a.command("lockentry " + kLock), "none");
}

// Waiters on 70 different locks are killed while they wait, in two processes of 35: the claims
// they leave are taken back when the pool runs short and when a slice of a later waiter ends, so
// a waiter on a 71st lock gets it and no pool semaphore stays with an ended process.
TEST(LocksProcesses, ClaimsOfKilledWaitersAreTakenBack) {
  IsolatedMachine machine;
  HostProcess holder(machine);
  const uint32_t first = 7000000;
  const auto lockAt = [&](int i) { return std::to_string(first + 8 * uint32_t(i)); };
  holder.command("lockmany " + lockAt(0) + " 71");
  for (int batch : {0, 35}) {
    HostProcess waiters(machine);
    // The second batch needs more semaphores than the first left free.
    waiters.command("waitmany " + lockAt(batch) + " 35 60000");
    waiters.kill(9);
    EXPECT_EQ(waiters.waitExit(), 128 + 9);
  }
  HostProcess last(machine);
  last.send("lock " + lockAt(70) + " 20000");
  holder.command("sleep 2500");  // longer than a slice of the waiter
  EXPECT_EQ(holder.command("unlock " + lockAt(70)), "1");
  const std::string reply = last.readLine(25000);
  ASSERT_EQ(reply.substr(0, 3), "ok ");
  EXPECT_EQ(taken(reply.substr(3)).result, 1);
  EXPECT_EQ(last.command("waiterclaims"), "0 0");
  EXPECT_EQ(last.command("unlock " + lockAt(70)), "1");
  holder.command("unlockmany " + lockAt(0) + " 70");
  for (int i : {0, 34, 35, 69, 70}) EXPECT_EQ(last.command("lockentry " + lockAt(i)), "none") << i;
}

TEST(LocksProcesses, ProcessEndsWhenNoPoolSemaphoreIsLeft) {
  IsolatedMachine machine;
  HostProcess host(machine);
  host.send("exhaust 6000000");
  EXPECT_EQ(host.waitExit(60000), 999 & 0xFF);
}
