// Code files as the converters write them, written whole under their name, for the tests that
// load them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "vekload/code_file.h"

namespace vek::load::testing {

/// A code file of `kind` for PLA:ELA 0:0 (the module's controller) with load number `number`,
/// the task's priority and cycle, no paged packages, and `pages` pages of recognisable bytes.
inline std::string codeFile(uint16_t kind, uint16_t number, uint8_t priority, uint8_t cycle, int pages) {
  CodeFileHeader h = CodeFileHeader::Default(kind);
  h.SetWord(12, 0);
  h.SetWord(14, 0);
  h.SetWord(16, number);
  h.SetWord(18, uint16_t(pages));
  h.bytes[32] = priority;
  h.bytes[33] = cycle;
  std::memset(h.bytes.data() + 34, 0, 4);
  std::string bytes(h.bytes.begin(), h.bytes.end());
  for (int i = 0; i < pages; ++i) {
    std::string page(120, '\0');
    for (int j = 0; j < 118; ++j) page[size_t(j)] = char(j * 7 + i * 31 + number);
    bytes += page;
  }
  return bytes;
}

/// Writes the file whole: a new file renamed over the old.
inline void replaceFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

/// Settings of the machine's server with one line to the simulator's pty for PLA 1; the server
/// the first request starts ends by itself 3 s after the last.
inline void routeToSimulator(const std::string& machine, const std::string& ptyPath) {
  replaceFile(machine + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
  replaceFile(machine + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=1\nAddress=" + ptyPath + "\n");
  ::setenv("VEK_COMSERVER_IDLE", "3", 1);
}

}  // namespace vek::load::testing
