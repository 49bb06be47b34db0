// What the line tests of the controller communication share: the simulated controller's frame
// log read back, and settings files written whole.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vek::halda::testing {

/// The requests the controller received, in hex, in order.
inline std::vector<std::string> requestsIn(const std::string& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("# request ");
    if (at == std::string::npos) continue;
    std::string hex = line.substr(at + 10);
    const size_t end = hex.find(" for ");
    if (end != std::string::npos) hex.resize(end);
    out.push_back(hex);
  }
  return out;
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

}  // namespace vek::halda::testing
