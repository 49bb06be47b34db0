// Fuzzing the pipe layer's readers of outside input: the first line is a pipe name, which must be
// refused or become a path in the runtime folder; the rest, cut into messages at each 0xFF byte,
// goes through a real message socket and every message must arrive whole and in order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "loops/pipes/named_pipes.h"
#include "platform/message_socket.h"
#include "platform/names.h"
#include "vekglib/codepages.h"

using namespace vek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string nameBytes = input.substr(0, newline);
  std::u16string name;
  for (const char c : nameBytes) name += char16_t(static_cast<unsigned char>(c));
  if (const auto path = loops::pipeSocketPath(name)) {
    std::string folder;
    platform::runtimeDirectory(platform::scopeOfName("Local\\VEKlib"), folder);
    const std::string rest = path->substr(folder.size());
    if (path->compare(0, folder.size(), folder) != 0 || rest.find("/..") != std::string::npos ||
        rest.find('/', 1) != std::string::npos || rest.find('\0') != std::string::npos)
      std::abort();
  }
  if (newline == std::string::npos) return 0;

  static platform::MessageSocket listener, sender, receiver;
  static bool ready = [] {
    std::string folder;
    platform::runtimeDirectory(platform::Scope::User, folder);
    const std::string path = folder + "/pipe.fuzz";
    if (platform::MessageSocket::listen(path, false, listener)) return false;
    if (platform::MessageSocket::connect(path, sender)) return false;
    return !listener.accept(receiver);
  }();
  if (!ready) return 0;
  std::vector<std::string> messages;
  std::string current;
  for (size_t i = newline + 1; i < input.size() && messages.size() < 16; ++i) {
    if (static_cast<unsigned char>(input[i]) == 0xFF) {
      messages.push_back(current);
      current.clear();
    } else {
      current += input[i];
    }
  }
  messages.push_back(current);
  for (const std::string& m : messages)
    if (sender.send(m)) std::abort();
  for (const std::string& m : messages) {
    std::string got;
    bool ended = false;
    if (receiver.receive(got, ended, true) || ended || got != m) std::abort();
  }
  return 0;
}
