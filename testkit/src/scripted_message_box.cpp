// The scripted message-box provider.
#include "testkit/scripted_message_box.h"

namespace vek::testkit {

// Takes the place of the message-box provider while it lives, records the boxes and beeps, and
// answers from a queue. The constructor keeps the provider it replaces and the destructor puts it
// back, so nested ones must go in reverse order. lock_ guards the lists, and the getters return
// copies that later boxes do not change.
ScriptedMessageBox::ScriptedMessageBox(int defaultAnswer)
    : default_(defaultAnswer), previous_(setMessageBoxProvider(this)) {}

ScriptedMessageBox::~ScriptedMessageBox() { setMessageBoxProvider(previous_); }

int ScriptedMessageBox::show(const MessageBoxRequest& request) {
  std::lock_guard<std::mutex> g(lock_);
  shown_.push_back(request);
  // After answer({1, 2}) the first two boxes get 1 and 2, and the third gets default_.
  if (answers_.empty()) return default_;
  int a = answers_.front();
  answers_.pop_front();
  return a;
}

void ScriptedMessageBox::beep(uint32_t type) {
  std::lock_guard<std::mutex> g(lock_);
  beeps_.push_back(type);
}

std::vector<uint32_t> ScriptedMessageBox::beeps() const {
  std::lock_guard<std::mutex> g(lock_);
  return beeps_;
}

void ScriptedMessageBox::answer(std::initializer_list<int> answers) {
  std::lock_guard<std::mutex> g(lock_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<MessageBoxRequest> ScriptedMessageBox::shown() const {
  std::lock_guard<std::mutex> g(lock_);
  return shown_;
}

bool ScriptedMessageBox::sawText(const std::string& fragment) const {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& r : shown_)
    if (r.text.find(fragment) != std::string::npos) return true;
  return false;
}

// Also drops answers not yet used; the default answer and the installed provider stay.
void ScriptedMessageBox::clear() {
  std::lock_guard<std::mutex> g(lock_);
  shown_.clear();
  beeps_.clear();
  answers_.clear();
}

}  // namespace vek::testkit
