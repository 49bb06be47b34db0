// File watches between real processes: a change declared in one process runs the callback of
// another in its registering thread, a file appended to by the shell is seen too, and a window
// client whose process died is removed at the next kick.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

namespace {

struct Watcher {
  std::string client, thread, watch;
};

Watcher watchFile(HostProcess& host, const std::string& file) {
  Watcher w;
  std::istringstream made(host.command("watchclient"));
  made >> w.client >> w.thread;
  w.watch = host.command("watchadd " + w.client + " " + file);
  return w;
}

}  // namespace

// Makes the project drive of the machine's user the folder "proj" of its root.
void setProject(const IsolatedMachine& machine, HostProcess& host) {
  const std::string folders = host.command("folders");
  const std::string user =
      folders.substr(folders.find('|') + 1, folders.find('|', folders.find('|') + 1) - folders.find('|') - 1);
  const std::string settings = host.command("hostpath " + user + "\\Morvane.ini");
  ASSERT_EQ(settings.rfind(machine.root(), 0), 0u) << settings;
  machine.writeFile(settings.substr(machine.root().size() + 1),
                    "[MORVANE]\r\nCurrentProject=" + machine.root() + "/proj\r\n");
}

TEST(FileWatchProcesses, ChangeDeclaredElsewhereRunsTheCallbackInTheRegisteringThread) {
  IsolatedMachine machine;
  machine.writeFile("proj/x.ini", "[a]\r\n");
  const std::string file = machine.root() + "/proj/x.ini";
  HostProcess watcher(machine), changer(machine);
  setProject(machine, watcher);
  const Watcher w = watchFile(watcher, "Proj:\\x.ini");
  EXPECT_EQ(watcher.command("watchkickid " + w.watch), "0");
  EXPECT_EQ(changer.command("watchchanged Proj:\\x.ini"), "-1");
  EXPECT_EQ(watcher.command("watchpump 5000"), w.watch + " " + w.thread);
  EXPECT_EQ(watcher.command("watchkickid " + w.watch), "1");
  // Another spelling of the same file reaches the same watch.
  EXPECT_EQ(changer.command("watchchanged " + machine.root() + "/PROJ/X.INI"), "-1");
  EXPECT_EQ(watcher.command("watchpump 5000"), w.watch + " " + w.thread);
  EXPECT_EQ(watcher.command("watchkickid " + w.watch), "2");
  // A file nobody watches kicks nothing.
  machine.writeFile("proj/y.ini", "");
  EXPECT_EQ(changer.command("watchchanged Proj:\\y.ini"), "-1");
  EXPECT_EQ(watcher.command("watchpump 300"), "none");
  EXPECT_EQ(watcher.command("watchunreg " + w.client), "-1");
}

TEST(FileWatchProcesses, FileChangedOutsideTheSystemIsSeenOnce) {
  IsolatedMachine machine;
  machine.writeFile("settings.ini", "[a]\n");
  const std::string file = machine.root() + "/settings.ini";
  HostProcess watcher(machine), second(machine);
  const Watcher w = watchFile(watcher, file);
  const Watcher w2 = watchFile(second, file);
  vek::platform::ChildProcess shell;
  ASSERT_FALSE(vek::platform::ChildProcess::start({"sh", "-c", "echo b=1 >> \"$0\"", file}, {}, shell));
  int code = -1;
  ASSERT_TRUE(shell.wait(5000, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(watcher.command("watchpump 1000"), w.watch + " " + w.thread);
  EXPECT_EQ(second.command("watchpump 1000"), w2.watch + " " + w2.thread);
  // Both processes saw the change; it was declared once.
  EXPECT_EQ(watcher.command("watchpump 300"), "none");
  EXPECT_EQ(watcher.command("watchkickid " + w.watch), "1");
}

TEST(FileWatchProcesses, WindowClientOfADeadProcessIsRemovedAtTheNextKick) {
  IsolatedMachine machine;
  machine.writeFile("a.ini", "");
  const std::string file = machine.root() + "/a.ini";
  HostProcess victim(machine), changer(machine);
  std::istringstream made(victim.command("newmsgwindow"));
  std::string window;
  made >> window;
  const std::string client = victim.command("watchwindowclient " + window);
  victim.command("watchadd " + client + " " + file);
  victim.kill(9);
  victim.waitExit();
  changer.command("watchreports");
  EXPECT_EQ(changer.command("watchchanged " + file), "-1");
  const std::string reports = changer.command("watchreports");
  EXPECT_NE(reports.find("33:The Window to recieve VEKfileWatch messages for Window " + window +
                         " was invalid. ~Destroying client..."),
            std::string::npos)
      << reports;
  EXPECT_EQ(changer.command("watchunreg " + client), "0");
  EXPECT_EQ(changer.command("watchreports"), "32:Unregistring a non-registred VEKfileWatch client");
}

TEST(FileWatchProcesses, CallbackClientsOfADeadProcessAreSwept) {
  IsolatedMachine machine;
  machine.writeFile("b.ini", "");
  const std::string file = machine.root() + "/b.ini";
  HostProcess changer(machine);
  const Watcher live = watchFile(changer, file);  // keeps the shared memory in use
  {
    HostProcess first(machine), second(machine);
    watchFile(first, file);
    watchFile(second, machine.root() + "/other.ini");
    EXPECT_EQ(changer.command("watchclientcount"), "3");
    first.kill(9);
    second.kill(9);
    first.waitExit();
    second.waitExit();
  }
  // The kick of its file removes the first; the next registration sweeps the second.
  EXPECT_EQ(changer.command("watchchanged " + file), "-1");
  EXPECT_EQ(changer.command("watchpump 2000"), live.watch + " " + live.thread);
  EXPECT_EQ(changer.command("watchclientcount"), "2");
  const Watcher another = watchFile(changer, file);
  EXPECT_EQ(changer.command("watchclientcount"), "2");
  EXPECT_EQ(changer.command("watchunreg " + live.client), "-1");
  EXPECT_EQ(changer.command("watchunreg " + another.client), "-1");
  EXPECT_EQ(changer.command("watchclientcount"), "0");
}
