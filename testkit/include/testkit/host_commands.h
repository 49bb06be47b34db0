// Commands of the test host. Each library adds those that reach its insides beside its tests
// (vekglib/tests/hostcmds/); testkit/hostcmds/ holds the ones of no library.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vek::testkit {

/// Takes the words after the command name; returns the reply after "ok " or throws
/// std::runtime_error for "err <what>".
using HostCommand = std::function<std::string(const std::vector<std::string>& args)>;

/// Adds a command; returns true so it can initialise a static.
bool registerHostCommand(const std::string& name, HostCommand command);
/// Adds the text that "help <name>" shows: its words and its reply; the first line is also the
/// sentence a malformed use of the command answers.
bool registerHostHelp(const std::string& name, const std::string& text);

/// Parses a decimal or 0x-hexadecimal number.
unsigned long long hostNumber(const std::string& word);
std::string toHex(const void* data, size_t length);
std::vector<unsigned char> fromHex(const std::string& hex);

}  // namespace vek::testkit

#define VEK_HOST_COMMAND_CAT2(a, b) a##b
#define VEK_HOST_COMMAND_CAT(a, b) VEK_HOST_COMMAND_CAT2(a, b)
/// VEK_HOST_COMMAND("name") { ... return reply; } with `args` in scope.
#define VEK_HOST_COMMAND(name)                                                                           \
  static std::string VEK_HOST_COMMAND_CAT(hostCommand_, __LINE__)(const std::vector<std::string>& args); \
  static const bool VEK_HOST_COMMAND_CAT(hostCommandReg_, __LINE__) =                                    \
      ::vek::testkit::registerHostCommand(name, VEK_HOST_COMMAND_CAT(hostCommand_, __LINE__));           \
  static std::string VEK_HOST_COMMAND_CAT(hostCommand_, __LINE__)(const std::vector<std::string>& args)
/// VEK_HOST_HELP("name", "text"): the help text of a command (see registerHostHelp).
#define VEK_HOST_HELP(name, text) \
  static const bool VEK_HOST_COMMAND_CAT(hostHelpReg_, __LINE__) = ::vek::testkit::registerHostHelp(name, text)
