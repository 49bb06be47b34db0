// The shared heap across real processes: sharing, lifetime, settings, scopes and a stress run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

namespace {

bool hasHeapFiles(const IsolatedMachine& m) {
  auto files = m.runtimeFiles();
  return std::any_of(files.begin(), files.end(),
                     [](const std::string& f) { return f.find("SharedArea") != std::string::npos; });
}

// Whether the first process has made the heap's area and is now initialising it.
bool hasAreaFile(const IsolatedMachine& m) {
  auto files = m.runtimeFiles();
  return std::any_of(files.begin(), files.end(), [](const std::string& f) {
    return f.size() >= 10 && f.compare(f.size() - 10, 10, "SharedArea") == 0;
  });
}

}  // namespace

TEST(SharedHeapProcesses, SecondProcessSeesTheFirstProcessBytes) {
  IsolatedMachine machine;
  HostProcess first(machine);
  const std::string offset = first.command("alloc 64");
  first.command("write " + offset + " 48656c6c6f2c20776f726c6400");
  EXPECT_EQ(first.command("proccount"), "1");
  {
    HostProcess second(machine);
    EXPECT_EQ(second.command("read " + offset + " 13"), "48656c6c6f2c20776f726c6400");
    EXPECT_EQ(first.command("proccount"), "2");
    second.command("exit");
    EXPECT_EQ(second.waitExit(), 0);
  }
  EXPECT_EQ(first.command("proccount"), "1");
}

TEST(SharedHeapProcesses, ProcessStartedDuringInitialisationOpensTheFinishedHeap) {
  IsolatedMachine machine;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<HostProcess> first;
  std::thread starter([&] {
    first = std::make_unique<HostProcess>(machine, HostProcess::Environment{{"VEK_TEST_HEAP_INIT_DELAY_MS", "1500"}});
  });
  // The first makes the area's file under the set-up mutex, then initialises slowly: the
  // second starts once the file is there.
  const auto deadline = start + std::chrono::seconds(20);
  while (!hasAreaFile(machine) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(hasAreaFile(machine)) << "the first process did not begin the set-up";
  HostProcess second(machine);
  starter.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  const std::string offset = second.command("alloc 16");
  second.command("write " + offset + " 0102030405");
  EXPECT_EQ(first->command("read " + offset + " 5"), "0102030405");
  EXPECT_EQ(first->command("proccount"), "2");
}

// The first process of a machine is killed in the middle of initialising the heap while a second
// one waits for the set-up: the second makes the heap afresh and works with it. Twenty machines
// at once, each with its own pair of processes.
TEST(SharedHeapProcesses, ProcessWaitingWhileTheInitialiserIsKilledMakesAFreshHeap) {
  constexpr int kRounds = 20;
  struct Round {
    IsolatedMachine machine;
    vek::platform::ChildProcess first;
    std::unique_ptr<HostProcess> second;
    std::string failure;
  };
  std::vector<std::unique_ptr<Round>> rounds;
  for (int i = 0; i < kRounds; ++i) {
    auto r = std::make_unique<Round>();
    vek::platform::ChildProcess::Options options;
    options.setEnvironment = r->machine.environment();
    options.setEnvironment.push_back({"VEK_TEST_HEAP_INIT_DELAY_MS", "30000"});
    options.pipeStdin = options.pipeStdout = true;
    ASSERT_FALSE(vek::platform::ChildProcess::start({testHostPath()}, options, r->first));
    rounds.push_back(std::move(r));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (auto& r : rounds)
    while (!hasAreaFile(r->machine) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto& r : rounds) ASSERT_TRUE(hasAreaFile(r->machine)) << "the first process did not begin the set-up";

  std::vector<std::thread> starters;
  for (auto& r : rounds)
    starters.emplace_back([&r] {
      try {
        r->second = std::make_unique<HostProcess>(r->machine);
      } catch (const std::exception& e) {
        r->failure = e.what();
      }
    });
  // Once a second process holds both set-up tokens it has nothing left to do before it waits
  // for the set-up mutex; then the initialisers end.
  // (Before the two tokens exist nobody holds them: that is not yet the moment.)
  const auto reached = [](const Round& r) {
    int tokens = 0;
    for (const std::string& f : r.machine.runtimeFiles()) {
      if (f.find("VEKlibResourceToken") == std::string::npos) continue;
      if (r.machine.runtimeFileHolders(f) < 2) return false;
      ++tokens;
    }
    return tokens >= 2;  // both set-up tokens
  };
  const auto waiting = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (auto& r : rounds) {
    bool seen = false;
    while (!(seen = reached(*r)) && std::chrono::steady_clock::now() < waiting)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(seen) << "a second process did not come to the set-up";
  }
  for (auto& r : rounds) {
    r->first.kill(9);
    int code = 0;
    EXPECT_TRUE(r->first.wait(10000, code));
  }
  for (auto& t : starters) t.join();
  for (auto& r : rounds) {
    ASSERT_TRUE(r->second) << r->failure;
    HostProcess& second = *r->second;
    EXPECT_EQ(second.command("proccount"), "1");
    const std::string offset = second.command("alloc 40000");
    second.command("write " + offset + " 0a0b0c0d");
    EXPECT_EQ(second.command("read " + offset + " 4"), "0a0b0c0d");
    EXPECT_EQ(second.command("heapcheck"), "");
    const std::string block = second.command("libblock");  // the library's own block was made too
    EXPECT_NE(block.substr(0, block.find(' ')), "0");
  }
}

TEST(SharedHeapProcesses, MaximumSizeComesFromTheFirstProcessSetting) {
  struct Case {
    const char* ini;
    const char* expected;
  } cases[] = {
      {"[VEKlib]\r\nSharedMemorySize=1000\r\n", "805306368"},
      {"[VEKlib]\r\nSharedMemorySize=10\r\n", "33554432"},
      {"[Other]\r\nSharedMemorySize=40\r\n", "157286400"},
      {nullptr, "157286400"},
  };
  for (const Case& c : cases) {
    IsolatedMachine machine;
    if (c.ini) machine.writeFile("machine/Morvane.ini", c.ini);
    HostProcess host(machine);
    EXPECT_EQ(host.command("maxsize"), c.expected) << (c.ini ? c.ini : "no file");
  }
}

TEST(SharedHeapProcesses, LaterProcessKeepsTheExistingMaximum) {
  IsolatedMachine machine;
  machine.writeFile("machine/Morvane.ini", "[VEKlib]\nSharedMemorySize=40\n");
  HostProcess first(machine);
  machine.writeFile("machine/Morvane.ini", "[VEKlib]\nSharedMemorySize=600\n");
  HostProcess second(machine);
  EXPECT_EQ(second.command("maxsize"), std::to_string(40u << 20));
}

TEST(SharedHeapProcesses, HeapIsMadeAfreshOnlyWhenNoHolderLives) {
  IsolatedMachine machine;
  HostProcess keeper(machine);
  // A marker deep inside a large block: no allocation of a fresh heap writes there.
  const std::string offset = std::to_string(std::stoul(keeper.command("alloc 60000")) + 30000);
  keeper.command("write " + offset + " aabbccdd");
  {
    HostProcess crashed(machine);
    crashed.command("crash");
    crashed.waitExit();
  }
  {
    HostProcess visitor(machine);  // the keeper still lives: the heap is not re-initialised
    EXPECT_EQ(visitor.command("read " + offset + " 4"), "aabbccdd");
    visitor.command("exit");
  }
  keeper.command("crash");
  keeper.waitExit();
  EXPECT_TRUE(hasHeapFiles(machine));  // a killed holder leaves its files
  HostProcess fresh(machine);
  EXPECT_EQ(fresh.command("proccount"), "1");
  EXPECT_EQ(fresh.command("read " + offset + " 4"), "00000000");
}

TEST(SharedHeapProcesses, LastOrderlyExitLeavesNothingBehind) {
  IsolatedMachine machine;
  {
    HostProcess a(machine);
    HostProcess b(machine);
    EXPECT_TRUE(hasHeapFiles(machine));
    a.command("exit");
    EXPECT_EQ(a.waitExit(), 0);
    EXPECT_TRUE(hasHeapFiles(machine));
    b.command("exit");
    EXPECT_EQ(b.waitExit(), 0);
  }
  auto files = machine.runtimeFiles();
  EXPECT_TRUE(files.empty()) << files.size() << " files left, the first: " << (files.empty() ? "" : files[0]);
}

TEST(SharedHeapProcesses, ServiceAndUserScopesHaveTheirOwnHeaps) {
  IsolatedMachine machine;
  HostProcess user(machine);
  HostProcess service(machine, {{"VEK_SERVICE", "1"}});
  const std::string offset = user.command("alloc 8");
  user.command("write " + offset + " 11223344");
  service.command("write " + offset + " 55667788");
  EXPECT_EQ(user.command("read " + offset + " 4"), "11223344");
  EXPECT_EQ(user.command("proccount"), "1");
  EXPECT_EQ(service.command("proccount"), "1");
}

TEST(SharedHeapProcesses, StressInSeveralProcessesKeepsEveryBlockApart) {
  IsolatedMachine machine;
  std::vector<std::unique_ptr<HostProcess>> hosts;
  for (int i = 0; i < 4; ++i) hosts.push_back(std::make_unique<HostProcess>(machine));
  for (size_t i = 0; i < hosts.size(); ++i) hosts[i]->send("stress 4 20000 " + std::to_string(i + 1));
  for (auto& h : hosts) EXPECT_EQ(h->readLine(100000), "ok");
  EXPECT_EQ(hosts[0]->command("heapcheck"), "");
}

// Processes that allocate and free large and small blocks in several threads are killed in the
// middle of it, again and again, while another process holds blocks of its own: the heap stays
// consistent (its large blocks' lists included), the holder's bytes stay as they were, and a
// later process allocates and frees as before.
TEST(SharedHeapProcesses, KilledAllocatorsLeaveTheHeapWhole) {
  IsolatedMachine machine;
  HostProcess holder(machine);
  std::vector<std::string> held;
  for (int size : {700, 5000, 20000, 64000, 130000, 300000}) {
    held.push_back(holder.command("alloc " + std::to_string(size)));
    holder.command("write " + held.back() + " a1b2c3d4");
  }
  for (int round = 0; round < 6; ++round) {
    std::vector<std::unique_ptr<HostProcess>> churners;
    for (int i = 0; i < 3; ++i) {
      churners.push_back(std::make_unique<HostProcess>(machine));
      churners.back()->command("churn 4 " + std::to_string(round * 10 + i + 1), 60000);
    }
    for (auto& c : churners) c->kill(9);
    for (auto& c : churners) EXPECT_EQ(c->waitExit(), 128 + 9);
    ASSERT_EQ(holder.command("heapcheck"), "") << "round " << round;
  }
  for (const std::string& offset : held) EXPECT_EQ(holder.command("read " + offset + " 4"), "a1b2c3d4");
  HostProcess later(machine);
  later.send("stress 4 20000 7");
  EXPECT_EQ(later.readLine(100000), "ok");
  EXPECT_EQ(later.command("heapcheck"), "");
}
