// What the communication tests share: the fixture's program library as the core gives it, a
// recorder of the tool's messages, and a fake of the communication client.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "haldacomm/mod_proj.h"
#include "haldamodel/services.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"

namespace vek::halda::testing {

/// "Temp:" of the test's own machine, so that tests running side by side meet in no folder.
inline void isolateTemp() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string temp = std::string(root ? root : "/tmp") + "/temp";
  std::filesystem::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
}

inline std::string translated(const char16_t* path) {
  return toolcommon::toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(path, 0));
}

/// The fixture's program library under "ALib:\Halda", the model folder "Rc1".
class FixtureCore : public ModProjCore {
 public:
  std::string GetLibRootPath() override { return translated(u"ALib:\\Halda"); }
  std::string GetProgramLibFolder() override { return translated(u"ALib:\\Halda\\") + model; }
  bool IsVekMode() override { return vekMode; }
  void SetParamDefault(int number, int16_t value) override { defaults[number] = value; }
  std::string model = "Rc1";
  bool vekMode = false;
  std::map<int, int16_t> defaults;
};

class RecordedMessages : public MessageShower {
 public:
  RecordedMessages() { SetModelServices({nullptr, this, nullptr, nullptr}); }
  ~RecordedMessages() override { SetModelServices({}); }
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

/// The client's calls answered at once by `answer` (a request → its answer bytes, or an empty
/// optional-like flag for a failure).
class FakeClient : public toolcommon::VEKCOM::ClientCalls {
 public:
  using Bytes = toolcommon::VEKCOM::Bytes;
  FakeClient() { toolcommon::VEKCOM::SetClientCalls(this); }
  ~FakeClient() override { toolcommon::VEKCOM::SetClientCalls(nullptr); }
  uint32_t AllocateCrtb(int32_t) override { return 0x100; }
  int32_t SetPort(uint32_t, uint32_t p) override {
    port = p;
    return 1;
  }
  int32_t SetData(uint32_t, const uint8_t* request, int32_t length, int32_t a, uint32_t f,
                  const char* description) override {
    sent.emplace_back(request, request + length);
    descriptions.emplace_back(description ? description : "");
    ports.push_back(port);
    attempts.push_back(a);
    flags = f;
    return 1;
  }
  uint32_t InitRequest(uint32_t block) override { return block; }
  int32_t PollRequest(uint32_t) override { return 1; }
  int32_t GetData(uint32_t, uint8_t* a, uint16_t* length, uint16_t* c, uint16_t* m) override {
    Bytes reply;
    const bool ok = answer ? answer(sent.back(), reply) : true;
    *c = ok ? 0 : failComErr;
    *m = ok ? 0 : failModErr;
    if (ok) {
      std::copy(reply.begin(), reply.end(), a);
      *length = uint16_t(reply.size());
    }
    return ok;
  }
  void DeallocCrtb(uint32_t, int32_t) override {}
  void Wait(bool) override {}

  /// Fills the answer; false makes the request fail with a module error.
  std::function<bool(const Bytes& request, Bytes& reply)> answer;
  /// The codes of a failed request (a module error by default; 4 is "no answer").
  uint16_t failComErr = 32;
  uint16_t failModErr = 3;
  std::vector<Bytes> sent;
  std::vector<std::string> descriptions;
  std::vector<uint32_t> ports;
  uint32_t port = 0;
  std::vector<int32_t> attempts;
  uint32_t flags = 0;
};

}  // namespace vek::halda::testing
