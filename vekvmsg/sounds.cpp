// The viewer's system sounds: the desktop's sound theme through libcanberra, loaded when the
// machine has it, else the beep; a recorder for tests when VEK_SOUND_LOG names a file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/dynamic_library.h"
#include "toolcommon/wrappers.h"
#include "viewer_sub.h"

namespace vek::vekvmsg {

std::function<void()>& beepFunction() {
  static std::function<void()> beep;
  return beep;
}

namespace {

// The theme's names of the system sounds.
const char* themeName(const std::u16string& name) {
  if (name == u"SystemHand") return "dialog-error";
  if (name == u"SystemExclamation") return "dialog-warning";
  if (name == u"SystemAsterisk") return "dialog-information";
  return nullptr;
}

class Recorder : public SoundPlayer {
 public:
  explicit Recorder(std::string file) : file_(std::move(file)) {}
  bool play(const std::u16string& name) override {
    std::ofstream(file_, std::ios::app) << toolcommon::toAnsi(name) << "\n";
    return true;
  }
  void beep() override { std::ofstream(file_, std::ios::app) << "beep\n"; }

 private:
  std::string file_;
};

class ThemeSounds : public SoundPlayer {
 public:
  bool play(const std::u16string& name) override {
    const char* theme = themeName(name);
    if (!theme || !open()) return false;
    // Asynchronous: canberra plays on its own thread and returns at once.
    return play_(context_, 0, "event.id", theme, static_cast<const char*>(nullptr)) == 0;
  }
  void beep() override {
    if (beepFunction()) beepFunction()();
  }

 private:
  using Create = int (*)(void**);
  using Play = int (*)(void*, uint32_t, ...);
  bool open() {
    if (tried_) return context_ != nullptr;
    tried_ = true;
    platform::LibraryError error{};
    std::string detail;
    void* library = platform::loadLibrary("libcanberra.so.0", error, detail);
    if (!library) return false;
    auto create = reinterpret_cast<Create>(platform::librarySymbol(library, "ca_context_create"));
    play_ = reinterpret_cast<Play>(platform::librarySymbol(library, "ca_context_play"));
    if (!create || !play_ || create(&context_) != 0) context_ = nullptr;
    return context_ != nullptr;
  }
  bool tried_ = false;
  void* context_ = nullptr;
  Play play_ = nullptr;
};

}  // namespace

SoundPlayer& systemSounds() {
  static SoundPlayer* player = []() -> SoundPlayer* {
    const char* log = std::getenv("VEK_SOUND_LOG");
    if (log && *log) return new Recorder(log);
    return new ThemeSounds;
  }();
  return *player;
}

}  // namespace vek::vekvmsg
