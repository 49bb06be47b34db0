// A process killed while it replaces an embedded file leaves the host file whole: the old text or
// the new one, never neither and never a mixture.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

TEST(EmbeddedFilesProcess, KillDuringReplacementLeavesTheOldOrTheNewFile) {
  const size_t size = 200000;
  const std::string head = "[x]\r\n;EmbeddPoint \"P\"\r\n";
  const std::string tail = "[y]\r\nz=1\r\n";
  auto version = [&](char c) {
    return head + "; EmbeddedFileStart \"data\"\r\n" + std::string(size, c) + "\r\n; EmbeddedFileEnd \"data\"\r\n" +
           tail;
  };
  for (int delayMs : {5, 20, 60}) {
    IsolatedMachine machine;
    machine.writeFile("host.ini", head + tail);
    const std::string file = machine.root() + "/host.ini";
    HostProcess writer(machine);
    writer.send("embedloop " + file + " 400 " + std::to_string(size));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    writer.kill(9);
    writer.waitExit();
    const std::string text = readFile(file);
    EXPECT_TRUE(text == head + tail || text == version('a') || text == version('b'))
        << delayMs << " ms: " << text.size() << " bytes";
  }
}
