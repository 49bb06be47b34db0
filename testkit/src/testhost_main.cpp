// vek-testhost: a second process for tests and for trying the system by hand. It loads VEKGLib and
// obeys one command per line on standard input, answering "ok [reply]" or "err <what>" per line;
// it ends at "exit" or at the end of its input. Tests give it a lifetime (--lifetime SECONDS, or
// VEK_TESTHOST_LIFETIME, which the test machines set), after which it ends by itself; by hand it
// has none.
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

std::map<std::string, std::string>& helpTexts() {
  static std::map<std::string, std::string> table;
  return table;
}

std::string commandList() {
  std::string list;
  for (const auto& kv : commands()) list += (list.empty() ? "" : " ") + kv.first;
  return list;
}

std::string helpOf(const std::vector<std::string>& args) {
  if (args.empty()) return "commands: " + commandList() + " (help <command> explains one; exit ends the host)";
  auto it = helpTexts().find(args[0]);
  if (it != helpTexts().end()) return it->second;
  if (commands().count(args[0])) return args[0] + " has no help text";
  throw std::runtime_error("unknown command " + args[0] + " (help lists the commands)");
}

/// The sentence for a malformed use: the first line of the command's help, else a general one.
std::string malformedUse(const std::string& name) {
  auto it = helpTexts().find(name);
  if (it != helpTexts().end()) return it->second.substr(0, it->second.find('\n'));
  return name + " was given words it cannot use (help " + name + ")";
}

const bool helpRegistered = registerHostCommand("help", helpOf);

}  // namespace

bool registerHostCommand(const std::string& name, HostCommand command) {
  commands()[name] = std::move(command);
  return true;
}

bool registerHostHelp(const std::string& name, const std::string& text) {
  helpTexts()[name] = text;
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
  if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::invalid_argument("not bytes in hex: " + hex);
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace vek::testkit

int main(int argc, char** argv) {
  using namespace vek::testkit;
  (void)helpRegistered;
  unsigned lifetime = 0;
  if (const char* life = std::getenv("VEK_TESTHOST_LIFETIME")) lifetime = unsigned(std::atoi(life));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::printf(
          "usage: vek-testhost [--lifetime SECONDS]\n"
          "  Loads the library and reads commands from standard input, one per line, answering\n"
          "  \"ok [reply]\" or \"err <what>\" for each, for example (with a server running):\n"
          "    comsynch 010219 0      asks 1:2 for its identification (command 0x19 = 25)\n"
          "    help comsynch          explains its words and its reply\n"
          "    exit 0\n"
          "  --lifetime (or VEK_TESTHOST_LIFETIME, which test machines set): end by itself after so\n"
          "  many seconds; without it the host runs until exit or the end of its input.\n"
          "  Commands: %s\n",
          commandList().c_str());
      return 0;
    }
    if (arg == "--lifetime" && i + 1 < argc) {
      lifetime = unsigned(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "vek-testhost: unknown argument %s (vek-testhost --help)\n", arg.c_str());
      return 2;
    }
  }
  if (lifetime) ::alarm(lifetime);
  if (::isatty(0))
    std::fprintf(stderr,
                 "vek-testhost: type a command per line (help lists them, help comsynch explains one, exit ends)\n");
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
      if (it == commands().end()) throw std::runtime_error("unknown command " + name + " (help lists the commands)");
      std::string reply = it->second(args);
      std::cout << "ok" << (reply.empty() ? "" : " " + reply) << std::endl;
    } catch (const std::logic_error&) {
      // A missing word (out_of_range), a word that is no number or no hex (invalid_argument).
      std::cout << "err " << malformedUse(name) << std::endl;
    } catch (const std::exception& e) {
      std::cout << "err " << e.what() << std::endl;
    }
  }
  return 0;
}
