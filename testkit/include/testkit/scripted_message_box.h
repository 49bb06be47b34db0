// A message-box provider for tests: records every box and answers as the test told it.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "vekglib/message_box.h"

namespace vek::testkit {

class ScriptedMessageBox : public MessageBoxProvider {
 public:
  /// Installs itself for the process; the destructor puts back what was there.
  explicit ScriptedMessageBox(int defaultAnswer = kIdIgnore);
  ~ScriptedMessageBox() override;

  int show(const MessageBoxRequest& request) override;
  /// Records the beep's type.
  void beep(uint32_t type) override;
  std::vector<uint32_t> beeps() const;
  /// The next boxes get these answers, in order; afterwards the default answer.
  void answer(std::initializer_list<int> answers);
  std::vector<MessageBoxRequest> shown() const;
  /// True when some box's text contains `fragment`.
  bool sawText(const std::string& fragment) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<MessageBoxRequest> shown_;
  std::vector<uint32_t> beeps_;
  std::deque<int> answers_;
  int default_;
  MessageBoxProvider* previous_;
};

}  // namespace vek::testkit
