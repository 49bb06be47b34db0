// The hidden result window and the process's main window.
#include "vektest/forms.h"

#include <string>

#include "vekglib/comclient.h"
#include "vekglib/loops.h"
#include "vektest/document.h"
#include "vektest/module1.h"

namespace vek::vektest {

namespace {

frmMain*& mainForm() {
  static frmMain* form = nullptr;
  return form;
}

}  // namespace

frmMain* MainForm() { return mainForm(); }
void SetMainForm(frmMain* form) { mainForm() = form; }

Form1& Form1::instance() {
  static Form1 form;
  return form;
}

// The window's own procedure takes every message and does nothing with it.
Form1::Form1() : proc_([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }) {}

intptr_t Form1::received(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return instance().Dispatch(message, wParam, lParam);
}

bool Form1::InstallResultHook() {
  if (++hookCount_ > 1) return true;
  resultMessage_ = VEKcomResultMessage();
  if (!resultMessage_ || !VEKlibCallbackForMsg(&window_, resultMessage_, &Form1::received)) {
    hookCount_ = 0;
    return false;
  }
  previous_ = proc_;
  WindowProc previous = previous_;
  proc_ = [this, previous](uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return ResultMessageProc(message, wParam, lParam, previous);
  };
  return true;
}

void Form1::RemoveResultHook() {
  if (hookCount_ <= 0) return;
  if (--hookCount_ > 0) return;
  proc_ = previous_;
  previous_ = nullptr;
  VEKlibUnRegCallbackForMsg(resultMessage_);
}

intptr_t Form1::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The procedure may be replaced while it runs (the run it completes ends and removes the
  // hook): the call keeps its own copy alive.
  const WindowProc proc = proc_;
  return proc ? proc(message, wParam, lParam) : 0;
}

intptr_t Form1::ResultMessageProc(uint32_t message, uintptr_t wParam, intptr_t lParam, const WindowProc& previous) {
  if (message == resultMessage_ && finder_) {
    // The key travels as the first parameter's 32 bits, the row as the second's.
    if (frmDocument* document = finder_(Utf16(std::to_string(uint32_t(wParam)))))
      document->Executer().VEKlineRecieve(int32_t(lParam));
  }
  return previous ? previous(message, wParam, lParam) : 0;
}

}  // namespace vek::vektest
