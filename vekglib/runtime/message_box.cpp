// The message-box providers: console by default, replaceable per process.
#include "vekglib/message_box.h"

#include <atomic>
#include <cstdio>

#include "runtime/message_box_text.h"

namespace vek {
namespace {

// The conversion of the boxes' ANSI texts for the console, from the code pages above.
using AnsiToUtf8 = std::string (*)(std::string_view text);
constinit AnsiToUtf8 g_ansiToUtf8 = nullptr;

std::string utf8(const std::string& text) { return g_ansiToUtf8 ? g_ansiToUtf8(text) : text; }

// Prints the box on standard error and answers with its default button, as nobody can press one;
// a box that offers Abort, Retry and Ignore (an assertion) is ignored, so that a server or a
// command-line program goes on instead of ending at its default Abort.
class ConsoleProvider : public MessageBoxProvider {
 public:
  int show(const MessageBoxRequest& r) override {
    const std::string line = "[" + utf8(r.caption) + "] " + utf8(r.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if ((r.type & 0xF) == kMbAbortRetryIgnore) return kIdIgnore;
    return defaultAnswer(r.type);
  }
};

// Made on first use and never destroyed, so that a box asked for at any point of start-up or exit
// finds it.
MessageBoxProvider* consoleProvider() {
  static auto* console = new ConsoleProvider();
  return console;
}
// The installed provider; null: the console one.
constinit std::atomic<MessageBoxProvider*> g_provider{nullptr};

}  // namespace

void rt::installMessageBoxText(std::string (*ansiToUtf8)(std::string_view text)) { g_ansiToUtf8 = ansiToUtf8; }

MessageBoxProvider* setMessageBoxProvider(MessageBoxProvider* provider) { return g_provider.exchange(provider); }

int showMessageBox(const std::string& text, const std::string& caption, uint32_t type, uint32_t owner) {
  MessageBoxProvider* provider = g_provider.load();
  return (provider ? provider : consoleProvider())->show(MessageBoxRequest{text, caption, type, owner});
}

int showMessageBox(const MessageBoxRequest& request) {
  MessageBoxProvider* provider = g_provider.load();
  return (provider ? provider : consoleProvider())->show(request);
}

void messageBeep(uint32_t type) {
  MessageBoxProvider* provider = g_provider.load();
  (provider ? provider : consoleProvider())->beep(type);
}

int defaultAnswer(uint32_t type) {
  static const int table[6][3] = {
      {kIdOk, 0, 0},      {kIdOk, kIdCancel, 0},    {kIdAbort, kIdRetry, kIdIgnore}, {kIdYes, kIdNo, kIdCancel},
      {kIdYes, kIdNo, 0}, {kIdRetry, kIdCancel, 0},
  };
  const uint32_t set = type & 0xF;
  const uint32_t def = (type >> 8) & 0xF;
  if (set > 5 || def > 2) return 0;
  return table[set][def];
}

}  // namespace vek
