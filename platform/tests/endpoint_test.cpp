// Endpoints and wait sets: posts inside a process and from forked processes, sends with their
// replies, the machine-wide table and its sweep, registered message names, and the handles a
// wait set watches (events, timers, processes).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/endpoint.h"
#include "platform/local_event.h"
#include "platform/message_timer.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "platform/wait_set.h"

using namespace vek::platform;

namespace {

// Waits at most `ms` for a message on `e`.
bool receive(Endpoint& e, WindowMessage& out, int ms = 5000) {
  // Watches both of the endpoint's handles, because a message may arrive through either of them.
  WaitSet set;
  set.add(e.socketHandle());
  set.add(e.localHandle());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // Asked before each wait, so a message already queued is returned without sleeping.
    if (e.next(out)) return true;
    // The result does not matter: ready or not, the loop asks next again, and short slices keep
    // the deadline in view.
    set.wait(50);
  }
  return false;
}

// Runs `body` in a forked child and returns its exit code.
template <class F>
int inChild(F body) {
  // The child leaves through _exit, so it runs neither the parent's exit handlers nor the tests
  // that follow.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, 137 for SIGKILL, so a crash cannot pass
  // for the expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(Endpoints, PostInsideTheProcessArrivesInOrder) {
  std::unique_ptr<Endpoint> e;
  // Create returns an error code, which is false on success; the same holds for the posts and
  // sends in these tests.
  ASSERT_FALSE(Endpoint::create(e));
  EXPECT_TRUE(endpointExists(e->id()));
  EXPECT_EQ(endpointProcess(e->id()), currentProcessId());
  // Message, wParam and lParam differ in each post, and the negative lParam shows that the sign
  // survives.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_FALSE(postWindowMessage(e->id(), 0x400 + i, i, -int64_t(i)));
  for (uint32_t i = 0; i < 3; ++i) {
    WindowMessage m;
    ASSERT_TRUE(receive(*e, m));
    EXPECT_EQ(m.message, 0x400 + i);
    EXPECT_EQ(m.wParam, i);
    EXPECT_EQ(m.lParam, -int64_t(i));
    EXPECT_EQ(m.senderPid, currentProcessId());
  }
  // After the three messages the queue must be empty, so nothing was delivered twice.
  WindowMessage none;
  EXPECT_FALSE(e->next(none));
}

TEST(Endpoints, PostFromAnotherProcessCarriesItsValuesAndSender) {
  std::unique_ptr<Endpoint> e;
  ASSERT_FALSE(Endpoint::create(e));
  const uint32_t id = e->id();
  // The child turns an error into exit code 1, since its own expectations would not reach the
  // parent's test result.
  const int code = inChild([&] { return postWindowMessage(id, 5121, 0x1122334455667788ull, -42) ? 1 : 0; });
  EXPECT_EQ(code, 0);
  WindowMessage m;
  ASSERT_TRUE(receive(*e, m));
  EXPECT_EQ(m.message, 5121u);
  // Uses the upper half of the 64 bits too, so a value cut to 32 bits would show.
  EXPECT_EQ(m.wParam, 0x1122334455667788ull);
  EXPECT_EQ(m.lParam, -42);
  EXPECT_NE(m.senderPid, currentProcessId());
}

// A process keeps sockets to the endpoints it posted to last; posting in turn to more endpoints
// than it keeps, each post still reaches its own endpoint, in order.
TEST(Endpoints, PostsInTurnToManyEndpointsOfAnotherProcessEachArriveInOrder) {
  constexpr uint32_t kEndpoints = 40;
  constexpr uint32_t kRounds = 3;
  std::vector<std::unique_ptr<Endpoint>> endpoints(kEndpoints);
  std::vector<uint32_t> ids;
  for (auto& e : endpoints) {
    ASSERT_FALSE(Endpoint::create(e));
    ids.push_back(e->id());
  }
  const int code = inChild([&] {
    for (uint32_t round = 0; round < kRounds; ++round)
      for (uint32_t i = 0; i < kEndpoints; ++i)
        if (postWindowMessage(ids[i], 0x400 + i, round, 0)) return 1;
    return 0;
  });
  ASSERT_EQ(code, 0);
  for (uint32_t i = 0; i < kEndpoints; ++i)
    for (uint32_t round = 0; round < kRounds; ++round) {
      WindowMessage m;
      ASSERT_TRUE(receive(*endpoints[i], m)) << i << " " << round;
      EXPECT_EQ(m.message, 0x400 + i);
      EXPECT_EQ(m.wParam, round);
    }
}

// A post that must not wait for room fails at once with try-again once the queue of another
// process's endpoint is full, and the messages posted before it are all there.
TEST(Endpoints, APostThatMustNotWaitFailsWhenTheQueueIsFull) {
  std::unique_ptr<Endpoint> e;
  ASSERT_FALSE(Endpoint::create(e));
  const uint32_t id = e->id();
  // An exit code holds only 8 bits, so the number of accepted posts comes back through a pipe.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int code = inChild([&] {
    // The parent does not read while the child posts, so the queue has to fill; the upper bound
    // keeps the test finite if it does not.
    for (uint32_t posted = 0; posted < 100000; ++posted) {
      const std::error_code ec = postWindowMessage(id, 0x400, posted, 0, FullQueue::Fail);
      if (!ec) continue;
      if (ec != std::errc::resource_unavailable_try_again) return 2;
      // `posted` is the index of the refused post and so the number accepted before it: if 0 to 9
      // went through, it is 10.
      return ::write(pipeFds[1], &posted, sizeof posted) == ssize_t(sizeof posted) ? 0 : 3;
    }
    return 4;  // the queue never filled
  });
  ASSERT_EQ(code, 0);
  uint32_t posted = 0;
  ASSERT_EQ(::read(pipeFds[0], &posted, sizeof posted), ssize_t(sizeof posted));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_GT(posted, 0u);
  // Each message carries its index, so this proves that none was lost, doubled or moved.
  for (uint32_t i = 0; i < posted; ++i) {
    WindowMessage m;
    ASSERT_TRUE(receive(*e, m)) << i;
    EXPECT_EQ(m.wParam, i);
  }
}

TEST(Endpoints, PostToAClosedOrUnknownEndpointFails) {
  uint32_t id = 0;
  {
    // The inner scope destroys the endpoint, leaving an id that was valid a moment ago.
    std::unique_ptr<Endpoint> e;
    ASSERT_FALSE(Endpoint::create(e));
    id = e->id();
  }
  EXPECT_FALSE(endpointExists(id));
  EXPECT_EQ(postWindowMessage(id, 1, 0, 0), std::errc::no_such_process);
  // Zero and a large number nobody was given must fail in the same way as a closed id.
  EXPECT_EQ(postWindowMessage(0, 1, 0, 0), std::errc::no_such_process);
  EXPECT_EQ(postWindowMessage(0x7FFFFFFF, 1, 0, 0), std::errc::no_such_process);
}

TEST(Endpoints, EndpointOfAKilledProcessRefusesAtOnceAndIsSwept) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::unique_ptr<Endpoint> e;
    // Sends 0 if creation failed, so the parent stops at its check instead of waiting for an id.
    uint32_t id = Endpoint::create(e) ? 0 : e->id();
    (void)!::write(pipeFds[1], &id, sizeof id);
    // The child stays here until it is killed, so the endpoint's destructor does not run and its
    // entry is left behind.
    for (;;) ::pause();
  }
  uint32_t id = 0;
  ASSERT_EQ(::read(pipeFds[0], &id, sizeof id), ssize_t(sizeof id));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(endpointsOfProcess(unsigned(pid)).size(), 1u);
  // Proves that the endpoint took messages while its process lived, so the later refusal comes
  // from the kill.
  EXPECT_FALSE(postWindowMessage(id, 7, 0, 0));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The child has been reaped by now, so its process id no longer names a process.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(postWindowMessage(id, 7, 0, 0), std::errc::no_such_process);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The entry must be gone after the sweep, whether or not the refused post had already removed
  // it.
  sweepEndpoints();
  EXPECT_TRUE(endpointsOfProcess(unsigned(pid)).empty());
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(Endpoints, DatagramsOfAnotherUserAreDropped) {
  // Only root may change to another user id, so the test cannot run otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  std::unique_ptr<Endpoint> e;
  ASSERT_FALSE(Endpoint::create(e));
  const uint32_t id = e->id();
  // The child reaches the folder as root but sends as another user.
  EXPECT_EQ(inChild([&] {
              // Keeping 0 as the saved id is what allows the switch of the file-system id back to
              // root on the next line.
              if (::setresuid(65534, 65534, 0) != 0) return 2;
              ::setfsuid(0);
              // The post itself is expected to succeed: the receiver, not the sender, drops the
              // message.
              return postWindowMessage(id, 99, 0, 0) ? 1 : 0;
            }),
            0);
  WindowMessage m;
  EXPECT_FALSE(receive(*e, m, 300));
  // Tells a dropped message from one that never arrived; the receive above has to run first, as it
  // reads the queue.
  EXPECT_EQ(e->droppedCount(), 1u);
}

TEST(Endpoints, SendWaitsForTheReplyAndKeepsOtherMessages) {
  std::unique_ptr<Endpoint> caller;
  ASSERT_FALSE(Endpoint::create(caller));
  uint32_t serverId = 0;
  std::atomic<bool> ready{false}, answered{false};
  std::thread server([&] {
    std::unique_ptr<Endpoint> s;
    if (Endpoint::create(s)) return;
    serverId = s->id();
    // Set after serverId, so the main thread, which waits for this flag, reads the finished id
    // although it is a plain variable.
    ready = true;
    WindowMessage m;
    if (!receive(*s, m)) return;
    postWindowMessage(m.replyTo, 0x500, 0, 0);  // arrives before the answer
    // Doubling the argument ties the answer to the request: 21 must come back as 42.
    s->reply(m, int64_t(m.wParam) * 2);
    // The endpoint stays until the caller has its answer.
    for (int i = 0; i < 10000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!ready) std::this_thread::yield();
  int64_t result = 0;
  EXPECT_FALSE(caller->send(serverId, 0x401, 21, 0, 5000, result));
  // Lets the server thread leave its loop and destroy its endpoint, which the last send relies on.
  answered = true;
  EXPECT_EQ(result, 42);
  WindowMessage m;
  // The message posted ahead of the reply must not end the send or be lost; it is still queued
  // here.
  ASSERT_TRUE(receive(*caller, m));
  EXPECT_EQ(m.message, 0x500u);
  server.join();
  // After the join the server's endpoint is gone, so the send reports that instead of running into
  // its timeout.
  EXPECT_EQ(caller->send(serverId, 0x401, 1, 0, 1000, result), std::errc::no_such_process);
}

TEST(Endpoints, SendTimesOutWhenNobodyAnswers) {
  std::unique_ptr<Endpoint> caller, silent;
  ASSERT_FALSE(Endpoint::create(caller));
  ASSERT_FALSE(Endpoint::create(silent));
  int64_t result = 0;
  // The silent endpoint exists but its messages are never read, so the error must be the timeout
  // and not a missing process.
  EXPECT_EQ(caller->send(silent->id(), 0x401, 1, 0, 200, result), std::errc::timed_out);
}

TEST(Endpoints, RegisteredNamesAreOneNumberPerNameWithoutCase) {
  const uint32_t a = registerMessageName("VEKlibTimer");
  // The same letters in other case must give the same number.
  const uint32_t b = registerMessageName("vekLIBtimer");
  const uint32_t c = registerMessageName("VEKfileWatch");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_GE(c, 0xC000u);
  // An empty name and one of 60 characters are both refused with 0.
  EXPECT_EQ(registerMessageName(""), 0u);
  EXPECT_EQ(registerMessageName(std::string(60, 'x')), 0u);
  uint32_t fromChild = 0;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The number goes through a pipe because it does not fit an exit code; a match shows that the
  // table is shared between processes.
  inChild([&] {
    const uint32_t n = registerMessageName("VEKFILEWATCH");
    return ::write(pipeFds[1], &n, sizeof n) == ssize_t(sizeof n) ? 0 : 1;
  });
  ASSERT_EQ(::read(pipeFds[0], &fromChild, sizeof fromChild), ssize_t(sizeof fromChild));
  EXPECT_EQ(fromChild, c);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(WaitSets, ReportTheReadyHandleOfEachKind) {
  LocalEvent autoEvent, manualEvent;
  ASSERT_FALSE(LocalEvent::create(false, autoEvent));
  ASSERT_FALSE(LocalEvent::create(true, manualEvent));
  MessageTimer timer;
  ASSERT_FALSE(MessageTimer::create(timer));
  WaitSet set;
  set.add(autoEvent.handle());
  set.add(manualEvent.handle());
  set.add(timer.handle());
  // A timer that was not started must not count as ready, nor may events that were not set.
  EXPECT_EQ(set.wait(0), -1);
  EXPECT_EQ(set.wait(30), -1);

  autoEvent.set();
  EXPECT_EQ(set.wait(1000), 0);
  // Taking the count clears the automatic event, as the next wait shows.
  EXPECT_TRUE(takeSignal(set.handle(0), SignalKind::Counter));
  EXPECT_EQ(set.wait(0), -1);

  manualEvent.set();
  EXPECT_EQ(set.wait(1000), 1);
  // For the manual event consume reports the signal but leaves it standing; only reset clears it.
  EXPECT_TRUE(manualEvent.consume());
  EXPECT_EQ(set.wait(0), 1);  // stays signalled
  manualEvent.reset();
  EXPECT_EQ(set.wait(0), -1);

  ASSERT_FALSE(timer.start(20));
  EXPECT_EQ(set.wait(2000), 2);
  // At least one, since a slow machine may let several intervals pass before this line.
  EXPECT_GE(timer.consume(), 1u);
  timer.stop();
  EXPECT_EQ(set.wait(60), -1);

  set.removeAt(0);  // the timer moves into the gap
  EXPECT_EQ(set.handle(0), timer.handle());
}

TEST(WaitSets, ProcessHandleIsReadyWhenItsProcessEnds) {
  // The child lives until the pipe's write end closes.
  int lifeline[2];
  ASSERT_EQ(::pipe(lifeline), 0);
  const pid_t pid = ::fork();
  // The child closes its own copy of the write end, or its read would never see the end of the
  // pipe.
  if (pid == 0) {
    ::close(lifeline[1]);
    char c = 0;
    while (::read(lifeline[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(lifeline[0]);
  UniqueHandle h;
  // The start time goes with the process id, because the system may give the same id to a later
  // process.
  ASSERT_FALSE(openProcessHandle(unsigned(pid), processStartTime(unsigned(pid)), h));
  WaitSet set;
  set.add(h.get());
  EXPECT_EQ(set.wait(0), -1);  // not while it lives
  ::close(lifeline[1]);
  // Ready before waitpid has run, so the handle reports the end itself and does not depend on the
  // reaping.
  EXPECT_EQ(set.wait(5000), 0);
  ::waitpid(pid, nullptr, 0);
  // A start time that does not match names no process, so nothing is opened or ended.
  UniqueHandle other;
  EXPECT_EQ(openProcessHandle(currentProcessId(), processStartTime(currentProcessId()) + 1, other),
            std::errc::no_such_process);
  // Aims at the test's own process: if the start time were ignored, the test run would end here.
  EXPECT_EQ(terminateProcess(currentProcessId(), processStartTime(currentProcessId()) + 1), std::errc::no_such_process);
}

// The process id is asked of the kernel once; a copy made by fork names its own, not its parent's.
TEST(ProcessIds, AForkedChildNamesItsOwnAndNotItsParents) {
  const unsigned parent = currentProcessId();
  EXPECT_EQ(parent, unsigned(::getpid()));
  EXPECT_EQ(inChild([&] { return currentProcessId() == unsigned(::getpid()) && currentProcessId() != parent ? 0 : 1; }),
            0);
  EXPECT_EQ(currentProcessId(), parent);
}
