// What the upgrade command's tests share: a controller at 1:2 behind a fake communication client
// and a site on a test clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolcommon/vekcom.h"
#include "vekrealupgrade/upgrade.h"

namespace vek::vekrealupgrade::testing {

namespace VEKCOM = toolcommon::VEKCOM;

/// A controller at 1:2 behind the communication client: QSystem cells, the handshake, the blocks.
class FakeController : public VEKCOM::ClientCalls {
 public:
  // Construction makes this object the receiver of the client's calls and destruction leaves none,
  // so the latest one built is in force. A request arrives through SetData and is carried out when
  // GetData asks for the answer.
  FakeController() { VEKCOM::SetClientCalls(this); }
  ~FakeController() override { VEKCOM::SetClientCalls(nullptr); }

  uint32_t AllocateCrtb(int32_t) override { return 1; }
  int32_t SetPort(uint32_t, uint32_t) override { return 1; }
  int32_t SetData(uint32_t, const uint8_t* r, int32_t length, int32_t, uint32_t, const char*) override {
    // Copied because serve reads it later, in GetData, when the caller's buffer may be gone.
    request.assign(r, r + length);
    return 1;
  }
  uint32_t InitRequest(uint32_t block) override { return block; }
  int32_t PollRequest(uint32_t) override { return 1; }
  int32_t GetData(uint32_t, uint8_t* answer, uint16_t* length, uint16_t* comErr, uint16_t* modErr) override {
    VEKCOM::Bytes reply;
    const bool ok = serve(reply);
    *comErr = ok ? 0 : 0x0101;
    *modErr = 0;
    std::copy(reply.begin(), reply.end(), answer);
    *length = uint16_t(reply.size());
    // A false from serve becomes error 0x0101 and a result of 0; this is how silence and refusals
    // reach the command.
    return ok ? 1 : 0;
  }
  void DeallocCrtb(uint32_t, int32_t) override {}
  void Wait(bool) override {}

  // r[0] and r[1] hold the address, and r[2] selects the kind of request. The request is logged
  // before anything can refuse it.
  bool serve(VEKCOM::Bytes& reply) {
    const VEKCOM::Bytes& r = request;
    log.push_back(r);
    if (!alive) return false;
    if (r.size() == 3 && r[2] == 152) return true;
    if (r.size() == 4 && r[2] == 69 && r[3] == 186) {
      ++coolStarts;
      busy = 0;
      return true;
    }
    if (r.size() == 5 && (r[2] == 7 || r[2] == 8) && r[3] == 241) {
      // While busy is above zero a read of a cell fails and counts it down. With busyReads at 3,
      // three reads fail after command 3 and the fourth gets the final code. Writes and blocks
      // aren't affected.
      if (busy > 0) {
        --busy;
        return false;
      }
      const int value = cells[r[4]];
      // The low byte goes first: 6811 is 0x1A9B and is answered as 0x9B, 0x1A. A cell that was
      // never set reads as 0.
      reply = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
      return true;
    }
    if (r.size() == 6 && r[2] == 2 && r[3] == 241) {
      writes.push_back({r[4], r[5]});
      cells[r[4]] = r[5];
      // Cell 26 takes the command and cell 27 holds the answer to it. Tests steer the outcome
      // through answerTo1 and finalCode.
      if (r[4] == 26) {
        if (r[5] == 1) cells[27] = answerTo1;
        if (r[5] == 2) cells[27] = 2;
        if (r[5] == 3) {
          cells[27] = finalCode;
          busy = busyReads;
        }
      }
      return true;
    }
    // 69 bytes are the address, the code 73, two bytes of block number and 64 bytes of data.
    if (r.size() == 69 && r[2] == 73) {
      blocks.push_back(r);
      // Runs before the answer is given, so a click made here falls in the middle of the transfer.
      // A refused block has already been recorded.
      if (onBlock) onBlock();
      return !refuseBlocks;
    }
    return false;
  }

  VEKCOM::Bytes request;
  std::vector<VEKCOM::Bytes> log, blocks;
  std::vector<std::pair<int, int>> writes;
  std::map<int, int> cells{{36, 6811}, {38, 2}, {17, 3}, {16, 25}, {40, 1}, {41, 7}};
  bool alive = true, refuseBlocks = false;
  int coolStarts = 0, answerTo1 = 1, finalCode = 0, busy = 0, busyReads = 3;
  std::function<void()> onBlock;
};

/// A site on a test clock that moves 50 ms at each turn of the message queue.
class TestSite : public UpgradeSite {
 public:
  void pump() override {
    // Two minutes of waiting are 2400 turns at this step and take no real time.
    clock += 50;
    if (onPump) onPump();
  }
  int64_t nowMs() override { return clock; }
  void sleepMs(int32_t ms) override { clock += ms; }
  void showMessage(const std::u16string& text) override { messages.push_back(text); }
  void showInformation(const std::u16string& text) override { information.push_back(text); }
  bool askYesNoDefaultNo(const std::u16string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  // Counts pushes less restores, so 0 at the end means that they balanced.
  void pushPointer(Pointer) override { ++pointers; }
  void changePointer(Pointer) override {}
  void restorePointer() override { --pointers; }
  void enableParent(void*, bool) override {}
  std::unique_ptr<ProgressForm> makeForm() override {
    ++formsMade;
    if (formMaker) return formMaker();
    auto made = std::make_unique<PlainProgressForm>();
    // The caller owns the form, so last is valid just as long as the caller keeps it. It isn't set
    // when formMaker supplies the form.
    last = made.get();
    return made;
  }
  void progressInfo(int16_t percent, const std::u16string& message) override {
    progress.push_back(percent);
    texts.push_back(message);
  }

  int64_t clock = 1000;
  std::vector<std::u16string> messages, information, questions, texts;
  std::vector<int> progress;
  bool answerYes = true;
  int pointers = 0, formsMade = 0;
  PlainProgressForm* last = nullptr;
  std::function<void()> onPump;
  std::function<std::unique_ptr<ProgressForm>()> formMaker;
};

}  // namespace vek::vekrealupgrade::testing
