// Test-host commands of the message buffers: putting to a buffer and registering a view.
#include <chrono>
#include <string>
#include <thread>

#include "msgsystem/message_buffers.h"
#include "testkit/host_commands.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/vmsg.h"

using vek::testkit::hostNumber;

/// bufput <attributes> <text>: puts one message; replies the put's result.
VEK_HOST_COMMAND("bufput") {
  std::string text;
  for (size_t i = 1; i < args.size(); ++i) text += (i > 1 ? " " : "") + args[i];
  return std::to_string(VEKmsgPut(text.c_str(), uint32_t(hostNumber(args.at(0)))));
}

/// bufview <buffer>: registers an additional view without callback; replies its offset.
VEK_HOST_COMMAND("bufview") {
  uint32_t view = 0;
  VEKVMsgRegViewW(nullptr, int32_t(hostNumber(args.at(0))), &view, 0, VEK_VIEW_ADDITIONAL, 0, nullptr);
  return std::to_string(view);
}

namespace {

struct Watch {
  std::thread::id registeredIn;
  bool sameThread = true;
  int calls = 0;
  std::string texts;
  int count = 0;
};
Watch watch;

void watchCallback(uint32_t view, intptr_t) {
  ++watch.calls;
  if (std::this_thread::get_id() != watch.registeredIn) watch.sameThread = false;
  const char *text = nullptr, *thread = nullptr, *client = nullptr, *from = nullptr;
  int16_t category = 0, code = 0;
  int32_t time = 0;
  while (VEKVMsgGetNextMsg(view, &category, &text, &thread, &client, &from, &time, &code, 0, 0, 0)) {
    watch.texts += std::string(watch.texts.empty() ? "" : "|") + text;
    ++watch.count;
  }
}

}  // namespace

/// bufreg <buffer>: registers an exclusive view whose callback drains it; replies its offset.
VEK_HOST_COMMAND("bufreg") {
  watch = Watch{};
  watch.registeredIn = std::this_thread::get_id();
  uint32_t view = 0;
  VEKVMsgRegViewW(watchCallback, int32_t(hostNumber(args.at(0))), &view, 0, VEK_VIEW_EXCLUSIVE, 0, nullptr);
  return std::to_string(view);
}

/// bufpump <count> <ms>: runs this thread's message queue until the callback has read `count`
/// messages or the time is up; replies "<calls> <same thread 1/0> <texts separated by |>".
VEK_HOST_COMMAND("bufpump") {
  const int count = int(hostNumber(args.at(0)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostNumber(args.at(1)));
  while (watch.count < count && std::chrono::steady_clock::now() < deadline) VEKlibIdleMsgQueue();
  return std::to_string(watch.calls) + " " + (watch.sameThread ? "1" : "0") + " " + watch.texts;
}

/// bufexists <buffer>: 1 when the buffer exists.
VEK_HOST_COMMAND("bufexists") { return vek::msgsystem::msgbuf::exists(int(hostNumber(args.at(0)))) ? "1" : "0"; }
