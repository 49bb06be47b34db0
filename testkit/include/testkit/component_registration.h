// What the tests of component libraries share: running `vek-register` on a library and reading
// back what it wrote into the classes hive.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testkit/child_lines.h"

namespace vek::testkit {

/// Runs the registration program `program` with `arguments` (a library, or "-u" and a library)
/// and answers its exit code, -1 when it could not start; its standard output goes to `output`
/// when one is given.
inline int runRegister(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* output = nullptr) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess::Options options;
  options.pipeStdout = output != nullptr;
  platform::ChildProcess child;
  if (platform::ChildProcess::start(argv, options, child)) return -1;
  if (output) readChildToEnd(child, *output, 60000);
  int code = -1;
  return child.wait(-1, code) ? code : -1;
}

/// The classes hive of the test's machine as it stands in its file.
inline std::string classesHiveText() {
  std::ifstream in(std::string(std::getenv("VEK_MACHINE_FOLDER")) + "/registry/classes.hive", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vek::testkit
