// Message boxes and prompts, shown by whichever provider the program installed. Every layer of the
// library may ask; the providers themselves live with the message system.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/export.h"

namespace vek {

/// Message-box type bits: button set in bits 0-3, icon in bits 4-7, default button in bits 8-11.
enum : uint32_t {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconHand = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconExclamation = 0x30,
  kMbIconInformation = 0x40,
  kMbDefButton2 = 0x100,
  kMbDefButton3 = 0x200,
  kMbSystemModal = 0x1000,
  kMbTaskModal = 0x2000,
};

/// Buttons a box answers with.
enum : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

struct MessageBoxRequest {
  std::string text;     ///< ANSI code page
  std::string caption;  ///< ANSI code page
  uint32_t type = 0;
  uint32_t owner = 0;     ///< endpoint id of the owner window, 0 for none
  uint16_t language = 0;  ///< language identifier of the box's buttons, 0 the user's
};

/// Shows boxes: a Qt provider in window programs, a console provider by default, a scripted one
/// in tests. The console provider prints the box on standard error and answers its default
/// button, except that a box with Abort, Retry and Ignore is answered Ignore: nobody is there to
/// choose, and an unattended program should go on rather than abort.
class VEK_CXX_API MessageBoxProvider {
 public:
  virtual ~MessageBoxProvider() = default;
  /// Returns the pressed button.
  virtual int show(const MessageBoxRequest& request) = 0;
  /// The sound of a box of that type (0 a plain beep, kMbIconExclamation ...); where nobody
  /// listens, as on the console, nothing.
  virtual void beep(uint32_t type) { (void)type; }
};

/// Installs `provider` for the whole process (null: the console provider); returns the one it
/// replaces. The caller keeps ownership.
VEK_CXX_API MessageBoxProvider* setMessageBoxProvider(MessageBoxProvider* provider);

/// Shows a box through the installed provider and returns its answer.
VEK_CXX_API int showMessageBox(const std::string& text, const std::string& caption, uint32_t type, uint32_t owner = 0);
VEK_CXX_API int showMessageBox(const MessageBoxRequest& request);

/// Sounds a beep through the installed provider (MessageBeep).
VEK_CXX_API void messageBeep(uint32_t type);

/// The answer of the box's default button (0 where the button set has no such button).
VEK_CXX_API int defaultAnswer(uint32_t type);

}  // namespace vek
