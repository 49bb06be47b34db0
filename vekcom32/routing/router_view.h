// What the router shows of its state to a status page: its modem groups with their modems and
// its running lines, as copies taken on the router thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::server {

/// One modem of a group.
struct ModemView {
  std::string name, port;
  bool open = false;
  int32_t state = 0;  ///< the modem state number; others show "-"
  bool incoming = false;
  std::string telNo;
  int32_t count = 0, callCount = 0, queueCount = 0;
  uint32_t eventMask = 0;
  int32_t eventChar = 13;
  std::string attributes;
};

struct ModemGroupView {
  std::string name;
  int32_t maxIn = 0, noIn = 0, maxOut = 0, noOut = 0;
  std::vector<ModemView> modems;
};

/// One running line.
struct LineView {
  uint32_t line = 0;  ///< the line's id in the server's line table
  int32_t kind = 5;   ///< channel kind of its line address
  std::string key, connection, attributes;
};

struct RouterView {
  std::vector<ModemGroupView> groups;
  std::vector<LineView> lines;
};

}  // namespace vek::server
