// Test-host commands that end or wait.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "testkit/host_commands.h"

using vek::testkit::hostNumber;

VEK_HOST_COMMAND("pid") { return std::to_string(::getpid()); }

VEK_HOST_COMMAND("exit") {
  std::cout << "ok" << std::endl;
  std::exit(args.empty() ? 0 : int(hostNumber(args[0])));
}

VEK_HOST_COMMAND("crash") {
  std::cout << "ok" << std::endl;
  ::raise(SIGKILL);
  return "";
}

VEK_HOST_COMMAND("sleep") {
  std::this_thread::sleep_for(std::chrono::milliseconds(args.empty() ? 0 : hostNumber(args[0])));
  return "";
}
