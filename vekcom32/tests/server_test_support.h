// What the server's tests share: settings sections from a table, a free loopback port, a
// file's text and whether a tool is installed.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/socket.h"
#include "settings_model.h"
#include "settings_test_support.h"

namespace vek::server::test_support {

/// A settings section whose keys come from a table, others from their defaults.
using comsettings::settings_tests::section;

/// A port of 127.0.0.1 that was free a moment ago (0 when none could be had).
inline uint16_t freePort() {
  platform::startSockets();
  platform::TcpSocket s;
  if (platform::TcpSocket::create(s)) return 0;
  if (s.bind({platform::kLoopback, 0})) return 0;
  platform::Ipv4Endpoint local;
  if (s.localEndpoint(local)) return 0;
  return local.port;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool haveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace vek::server::test_support
