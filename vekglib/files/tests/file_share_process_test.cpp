// Share modes between real processes: what one process's open allows the other.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

namespace {

// Two host processes on one isolated machine compete for the same file. One takes a hold with
// given share bits, the other tries opens and reports what it met. tryOpen turns such a report,
// one line of text, into an Attempt that the expectations compare field by field. Both tests look
// first at opens made during the hold and then at opens made after it has ended, once by a release
// command and once by a kill.
struct Attempt {
  int result = 0;
  unsigned long error = 0;
  int boxes = 0;
  unsigned long type = 0;
  std::string text;
};

// The type and text are read only if a box was shown, otherwise they keep their defaults. stoul
// gets base 0, so a number written with 0x is taken as hexadecimal.
Attempt tryOpen(HostProcess& host, const std::string& kind, const std::string& path, const std::string& flags) {
  std::istringstream reply(host.command("file-try " + kind + " " + path + " " + flags));
  Attempt a;
  std::string error, type;
  reply >> a.result >> error >> a.boxes;
  a.error = std::stoul(error, nullptr, 0);
  if (a.boxes && reply >> type) {
    a.type = std::stoul(type, nullptr, 0);
    std::getline(reply, a.text);
  }
  return a;
}

}  // namespace

TEST(FileShareProcesses, WriterThatDeniesWritingKeepsOtherWritersOutButLetsReadersIn) {
  IsolatedMachine machine;
  machine.writeFile("shared.txt", "held");
  const std::string path = machine.root() + "/shared.txt";
  HostProcess holder(machine);
  HostProcess other(machine);
  // The reply names the hold and is handed back to file-release further down.
  const std::string held = holder.command("file-hold " + path + " 0x21");  // write, deny write

  const Attempt write = tryOpen(other, "write", path, "0");
  EXPECT_EQ(write.result, 0);
  EXPECT_EQ(write.error, 11u | 0x08000000u);
  ASSERT_EQ(write.boxes, 1);
  EXPECT_EQ(write.type & 0xF0F, 0x105u);  // Retry/Cancel, Cancel the default
  EXPECT_NE(write.text.find("sharing violation"), std::string::npos) << write.text;

  const Attempt read = tryOpen(other, "read", path, "0");
  EXPECT_EQ(read.result, -1);
  EXPECT_EQ(read.boxes, 0);
  // A read-only open denies writing, which the holder already does: refused.
  EXPECT_EQ(tryOpen(other, "read", path, "0x82000000").error, 11u | 0x08000000u);

  holder.command("file-release " + held);
  EXPECT_EQ(tryOpen(other, "write", path, "0").result, -1);
}

TEST(FileShareProcesses, ShareModesEndWithTheProcessThatHeldThem) {
  IsolatedMachine machine;
  machine.writeFile("shared.txt", "held");
  const std::string path = machine.root() + "/shared.txt";
  HostProcess other(machine);
  {
    HostProcess holder(machine);
    holder.command("file-hold " + path + " 0x12");  // read/write, exclusive
    EXPECT_EQ(tryOpen(other, "read", path, "0x80000000").error, 11u | 0x08000000u);
    // The hold is never released by command; waitExit makes sure the holder is gone before the
    // next opens run.
    holder.kill(SIGKILL);
    holder.waitExit();
  }
  EXPECT_EQ(tryOpen(other, "read", path, "0").result, -1);
  EXPECT_EQ(tryOpen(other, "write", path, "0").result, -1);
}
