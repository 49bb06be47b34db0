// Test-host commands of the file layer: holding files open with share modes and trying opens.
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/host_commands.h"
#include "vekglib/file_api.h"
#include "vekglib/message_box.h"

using vek::testkit::hostNumber;

namespace {

std::map<unsigned, VEKFILE>& heldFiles() {
  static std::map<unsigned, VEKFILE> files;
  return files;
}

// Answers every box with Cancel and keeps what it was asked.
class CancellingBoxes : public vek::MessageBoxProvider {
 public:
  CancellingBoxes() : previous_(vek::setMessageBoxProvider(this)) {}
  ~CancellingBoxes() override { vek::setMessageBoxProvider(previous_); }
  int show(const vek::MessageBoxRequest& request) override {
    shown.push_back(request);
    return vek::kIdCancel;
  }
  std::vector<vek::MessageBoxRequest> shown;

 private:
  vek::MessageBoxProvider* previous_;
};

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

/// file-hold <path> <flags>: opens with VEKfileOpen and keeps the handle; replies its number.
VEK_HOST_COMMAND("file-hold") {
  if (args.size() != 2) throw std::runtime_error("usage: file-hold <path> <flags>");
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  CancellingBoxes boxes;
  if (!VEKfileOpen(args[0].c_str(), &handle, uint32_t(hostNumber(args[1])), &error, nullptr)) {
    VEKfileClose(&handle);
    throw std::runtime_error("open failed " + hex(error));
  }
  static unsigned next = 0;
  heldFiles()[++next] = handle;
  return std::to_string(next);
}

/// file-release <number>: closes a held file.
VEK_HOST_COMMAND("file-release") {
  auto it = heldFiles().find(unsigned(hostNumber(args.at(0))));
  if (it == heldFiles().end()) throw std::runtime_error("no such file");
  VEKfileClose(&it->second);
  heldFiles().erase(it);
  return "";
}

/// file-try read|write <path> <flags>: one open (VEKfileOpen or VEKfileOpenWrite) with every box
/// answered Cancel, closed again. Replies "<result> <error out> <boxes> <type of the first box>
/// <text of the first box>".
VEK_HOST_COMMAND("file-try") {
  if (args.size() != 3) throw std::runtime_error("usage: file-try read|write <path> <flags>");
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  CancellingBoxes boxes;
  const uint32_t flags = uint32_t(hostNumber(args[2]));
  const int32_t result = args[0] == "write" ? VEKfileOpenWrite(args[1].c_str(), &handle, flags, &error, nullptr)
                                            : VEKfileOpen(args[1].c_str(), &handle, flags, &error, nullptr);
  VEKfileClose(&handle);
  std::string reply = std::to_string(result) + " " + hex(error) + " " + std::to_string(boxes.shown.size());
  if (!boxes.shown.empty()) reply += " " + hex(boxes.shown[0].type) + " " + boxes.shown[0].text;
  for (char& c : reply)
    if (c == '\r' || c == '\n') c = ' ';
  return reply;
}
