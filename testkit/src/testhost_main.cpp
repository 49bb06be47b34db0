// vek-testhost: a second process for tests. It loads VEKGLib and obeys one command per line on
// standard input, answering "ok [reply]" or "err <what>" per line; it ends at "exit" or at the
// end of its input, and by itself after VEK_TESTHOST_LIFETIME seconds (default 120).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "testkit/host_commands.h"

namespace vek::testkit {
namespace {

std::map<std::string, HostCommand>& commands() {
  static std::map<std::string, HostCommand> table;
  return table;
}

}  // namespace

bool registerHostCommand(const std::string& name, HostCommand command) {
  commands()[name] = std::move(command);
  return true;
}

unsigned long long hostNumber(const std::string& word) {
  size_t used = 0;
  unsigned long long v = std::stoull(word, &used, 0);
  if (used != word.size()) throw std::runtime_error("not a number: " + word);
  return v;
}

std::string toHex(const void* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace vek::testkit

int main(int argc, char** argv) {
  using namespace vek::testkit;
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::printf(
        "usage: vek-testhost\n  Reads commands from standard input, one per line, for example:\n"
        "    alloc 100\n    write 0x12345 48656c6c6f\n    exit 0\n  Commands:");
    for (const auto& kv : commands()) std::printf(" %s", kv.first.c_str());
    std::printf("\n");
    return 0;
  }
  const char* life = std::getenv("VEK_TESTHOST_LIFETIME");
  ::alarm(life ? unsigned(std::atoi(life)) : 120u);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string name;
    if (!(words >> name)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto it = commands().find(name);
    try {
      if (it == commands().end()) throw std::runtime_error("unknown command " + name);
      std::string reply = it->second(args);
      std::cout << "ok" << (reply.empty() ? "" : " " + reply) << std::endl;
    } catch (const std::exception& e) {
      std::cout << "err " << e.what() << std::endl;
    }
  }
  return 0;
}
