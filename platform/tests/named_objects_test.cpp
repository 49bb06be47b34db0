// Named objects: scope folders, lifetime of their files, mutexes and events across processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/memory_map.h"
#include "platform/named_event.h"
#include "platform/named_file.h"
#include "platform/named_mutex.h"
#include "platform/names.h"
#include "platform/process.h"

using namespace vek::platform;

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string pathOf(const std::string& kernelName) {
  std::string p;
  // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_FALSE(objectPath(kernelName, p));
  return p;
}

}  // namespace

TEST(Names, PrefixChoosesTheScopeAndBackslashesBecomeDots) {
  EXPECT_EQ(scopeOfName("Local\\VEKlibSharedArea"), Scope::User);
  EXPECT_EQ(scopeOfName("Service_VEKlibSharedArea"), Scope::Service);
  EXPECT_EQ(scopeOfName("Global\\x"), Scope::Service);
  EXPECT_EQ(objectFileName("Local\\VEKlibSharedArea"), "Local.VEKlibSharedArea");
  std::string user, service;
  ASSERT_FALSE(runtimeDirectory(Scope::User, user));
  ASSERT_FALSE(runtimeDirectory(Scope::Service, service));
  EXPECT_NE(user, service);
  // The namespace suffix is part of the user's folder, so runs with different suffixes do not meet
  // in the same objects.
  EXPECT_NE(user.find(namespaceSuffix()), std::string::npos);
}

TEST(Names, UserFolderIsPrivate) {
  std::string user;
  ASSERT_FALSE(runtimeDirectory(Scope::User, user));
  struct stat st {};
  ASSERT_EQ(::stat(user.c_str(), &st), 0);
  // The mask drops the file type bits. The mode must be exactly 0700, and the owner the effective
  // user, not the real one.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(NamedFile, LastHolderRemovesTheFile) {
  const std::string path = pathOf("Local\\TestLifetime");
  NamedFile a, b;
  bool created = false;
  // The flag tells the maker of the file from a later opener: true for the first call, false for
  // the second while the first handle is still open.
  ASSERT_FALSE(NamedFile::openOrCreate(path, NamedFile::Kind::Regular, nullptr, a, created));
  EXPECT_TRUE(created);
  ASSERT_FALSE(NamedFile::openOrCreate(path, NamedFile::Kind::Regular, nullptr, b, created));
  EXPECT_FALSE(created);
  a.close();
  EXPECT_TRUE(exists(path));
  b.close();
  EXPECT_FALSE(exists(path));
}

TEST(NamedFile, HoldersThatCloseTogetherStillRemoveTheFile) {
  const std::string path = pathOf("Local\\TestCloseTogether");
  constexpr int kHolders = 4;
  // The failure looked for is a race: if each of the closing holders took another's claim as a
  // reason to leave the file, nobody would remove it. One round could miss that by luck, so there
  // are 200.
  for (int round = 0; round < 200; ++round) {
    // The vector has its full size from the start, so the references the threads take to its
    // elements stay valid.
    std::vector<NamedFile> holders(kHolders);
    bool created = false;
    for (NamedFile& h : holders)
      ASSERT_FALSE(NamedFile::openOrCreate(path, NamedFile::Kind::Regular, nullptr, h, created));
    // Every holder closes at once, each seeing the others' claims.
    std::atomic<int> ready{0};
    std::vector<std::thread> closers;
    for (NamedFile& h : holders)
      closers.emplace_back([&ready, &h] {
        // Start gate: each thread counts itself in and spins until all four are there, so that the
        // closes overlap as closely as possible.
        ++ready;
        while (ready.load() < kHolders) std::this_thread::yield();
        h.close();
      });
    for (std::thread& t : closers) t.join();
    ASSERT_FALSE(exists(path)) << "round " << round;
  }
}

TEST(NamedFile, HoldersThatMapTheFileStillLeaveItToTheLast) {
  // A mapping keeps the file's description alive after the handle goes, as the endpoint table's
  // does until its process ends.
  const std::string path = pathOf("Local\\TestMapped");
  NamedFile a, b;
  // Both mappings stay in place until the test ends, so each close happens with its file still
  // mapped. A claim that lasted as long as the file's description would make the last holder
  // believe another one was left.
  MemoryMap mapA, mapB;
  bool created = false;
  // The initialiser gives the file 4096 bytes, the length mapped below. Touching a mapped page
  // wholly beyond the end of a file raises SIGBUS.
  const auto sized = [](NativeHandle file) { return truncateFile(file, 4096); };
  ASSERT_FALSE(NamedFile::openOrCreate(path, NamedFile::Kind::Regular, sized, a, created));
  ASSERT_FALSE(NamedFile::openOrCreate(path, NamedFile::Kind::Regular, sized, b, created));
  ASSERT_FALSE(MemoryMap::map(a.handle(), 4096, mapA));
  ASSERT_FALSE(MemoryMap::map(b.handle(), 4096, mapB));
  a.close();
  EXPECT_TRUE(exists(path));
  b.close();
  EXPECT_FALSE(exists(path));
}

TEST(NamedFile, OpenersNeverSeeAHalfMadeFile) {
  const std::string path = pathOf("Local\\TestInit");
  NamedFile first;
  bool created = false;
  // The maker stays in the middle of its initialisation until an opener has tried once.
  std::atomic<bool> begun{false}, tried{false};
  // Handshake with the test's thread: begun says the file is there but unfinished, tried lets the
  // initialiser go on. The wait is bounded at 10000 steps of a millisecond, so a failing test ends
  // instead of hanging.
  auto init = [&](NativeHandle file) -> std::error_code {
    const int fd = static_cast<int>(file);
    begun = true;
    for (int i = 0; i < 10000 && !tried; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ::write(fd, "ready", 5) == 5 ? std::error_code() : std::error_code(errno, std::generic_category());
  };
  // The maker's own result is not looked at; a failure shows below, where the file cannot be
  // opened or lacks its text.
  std::thread maker([&] { NamedFile::openOrCreate(path, NamedFile::Kind::Regular, init, first, created); });
  for (int i = 0; i < 10000 && !begun; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  NamedFile second;
  std::error_code ec = NamedFile::openExisting(path, second);
  EXPECT_TRUE(ec) << "a file still being made was opened";
  tried = true;
  // The condition both retries and stores the result, so the loop stops at the first success. With
  // 100 tries 10 ms apart the maker has about a second to finish after being let go.
  for (int i = 0; i < 100 && (ec = NamedFile::openExisting(path, second)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Joined before the assertion, because a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the program.
  maker.join();
  ASSERT_FALSE(ec);
  // One byte more than is read, and zeroed, so the five bytes are a terminated string for the
  // comparison.
  char buf[6] = {};
  ASSERT_EQ(::pread(static_cast<int>(second.handle()), buf, 5, 0), 5);
  EXPECT_STREQ(buf, "ready");
}

TEST(NamedMutex, IsRecursiveAndTimesOutForOthers) {
  NamedMutex m, other;
  ASSERT_FALSE(NamedMutex::openOrCreate("Local\\TestMutex", m));
  ASSERT_FALSE(NamedMutex::openOrCreate("Local\\TestMutex", other));
  EXPECT_EQ(m.lock(), NamedMutex::LockResult::Acquired);
  // The second lock by the same thread succeeds at once and counts, so it takes the two unlocks
  // below to free the mutex.
  EXPECT_EQ(m.lock(), NamedMutex::LockResult::Acquired);
  NamedMutex::LockResult fromOther{};
  // Tried from another thread, since ownership goes by thread. Joining at once makes the result
  // visible before it is compared.
  std::thread([&] { fromOther = other.lock(100); }).join();
  EXPECT_EQ(fromOther, NamedMutex::LockResult::TimedOut);
  m.unlock();
  m.unlock();
  std::thread([&] {
    fromOther = other.lock(1000);
    // Unlocked in the thread that locked it; ending while still the owner would leave the mutex
    // abandoned, as the next test shows.
    other.unlock();
  }).join();
  EXPECT_EQ(fromOther, NamedMutex::LockResult::Acquired);
}

TEST(NamedMutex, OwnerThatEndsLeavesItAbandoned) {
  NamedMutex m;
  ASSERT_FALSE(NamedMutex::openOrCreate("Local\\TestAbandoned", m));
  std::thread([&] { m.lock(); }).join();  // the thread ends holding it
  // Abandoned also hands over ownership, so an unlock must follow. The state is reported once: the
  // next lock is a plain Acquired.
  EXPECT_EQ(m.lock(1000), NamedMutex::LockResult::Abandoned);
  m.unlock();
  EXPECT_EQ(m.lock(1000), NamedMutex::LockResult::Acquired);
  m.unlock();
}

TEST(NamedEvent, AutoResetPassesOneWaiterPerSet) {
  NamedEvent a, b;
  ASSERT_FALSE(NamedEvent::openOrCreate("Local\\TestEvent", a));
  ASSERT_FALSE(NamedEvent::openOrCreate("Local\\TestEvent", b));
  EXPECT_FALSE(b.wait(0));  // not signalled when made
  a.set();
  a.set();  // setting a signalled event changes nothing
  // Two sets, one pass: the first wait takes the signal through the other object, and the next
  // finds nothing, whichever object it goes through.
  EXPECT_TRUE(b.wait(0));
  EXPECT_FALSE(a.wait(0));
  std::thread setter([&] {
    // The delay gives the main thread time to be blocked in its wait, so that the set has to wake
    // it and is not merely found.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a.set();
  });
  EXPECT_TRUE(b.wait(5000));
  setter.join();
}

TEST(NamedEvent, SetsThatRacedAreOneSignal) {
  NamedEvent a, b;
  ASSERT_FALSE(NamedEvent::openOrCreate("Local\\TestRacedEvent", a));
  ASSERT_FALSE(NamedEvent::openOrCreate("Local\\TestRacedEvent", b));
  // Two setters that both found the event clear have each written their byte.
  ASSERT_EQ(::write(static_cast<int>(a.pollHandle()), "\1\1", 2), 2);
  // One consume must take both bytes. If it took a single one, the second consume would report a
  // signal that nobody set.
  EXPECT_TRUE(b.consume());
  EXPECT_FALSE(a.consume());
  EXPECT_FALSE(b.wait(0));
}

TEST(Process, StartTimeTellsAReusedPidApart) {
  const unsigned self = currentProcessId();
  const uint64_t start = processStartTime(self);
  EXPECT_NE(start, 0u);
  EXPECT_TRUE(isProcessAlive(self, start));
  // The pid is right but the start time is off by one, which is how a later process with a reused
  // pid would look to someone who kept the old time.
  EXPECT_FALSE(isProcessAlive(self, start + 1));
  ChildProcess child;
  ASSERT_FALSE(ChildProcess::start({"true"}, {}, child));
  int code = -1;
  ASSERT_TRUE(child.wait(10000, code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(isProcessAlive(child.pid(), 0));
}

TEST(Process, StartingAnotherProgramInTheSameObjectEndsTheFirst) {
  // `cat` runs until its input closes: the object must close it and reap the child.
  ChildProcess::Options options;
  options.pipeStdin = true;
  ChildProcess child;
  ASSERT_FALSE(ChildProcess::start({"cat"}, options, child));
  // Kept aside because the second start replaces the child, and with it the pid, in the same
  // object.
  const unsigned first = child.pid();
  ASSERT_FALSE(ChildProcess::start({"true"}, {}, child));
  EXPECT_FALSE(isProcessAlive(first, 0));
  // The second start asks for no pipe, so the descriptor must be negative and not the first
  // child's old one.
  EXPECT_LT(child.stdinFd(), 0);
  int code = -1;
  ASSERT_TRUE(child.wait(10000, code));
  EXPECT_EQ(code, 0);
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  ChildProcess::Options options;
  options.pipeStdout = true;
  ChildProcess child;
  // No shell may come between: the blank, the dollar sign, the semicolon and the quotes would each
  // be changed by one. printf repeats its format for every argument, so three arguments give three
  // pieces that each end in a bar.
  ASSERT_FALSE(ChildProcess::start({"printf", "%s|", "a b", "$HOME;x", "'q'"}, options, child));
  std::string out;
  char buf[256];
  // Read to the end of the stream before waiting. A child that fills the pipe would block in its
  // write and never end if the wait came first.
  for (ssize_t n; (n = ::read(child.stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  int code = -1;
  child.wait(10000, code);
  EXPECT_EQ(out, "a b|$HOME;x|'q'|");
}
