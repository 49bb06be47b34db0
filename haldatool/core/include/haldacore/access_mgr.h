// The user's access rights: log-on against the passwords held in the controller, log-off,
// password change, the checks before commands that change the controller, the log-on time-out
// and the status-bar text. HaldaTool keeps no password of its own.
#pragma once

#include <cstdint>
#include <string>

namespace vek::halda::AccessMgr {

/// Levels: a lower number grants more; 5 is nobody logged on.
enum : int32_t { kLevelCommissioning = 1, kLevelService = 3, kLevelNone = 5 };

/// The log-on and password-change dialogs (FormLogOn, FormChangePsw), shown modally over the main
/// window. The texts typed are passwords: they are never shown, logged or kept.
class AccessDialogs {
 public:
  virtual ~AccessDialogs() = default;
  /// `rights` comes preset and goes back as the level chosen; false on Cancel.
  virtual bool ShowLogOn(int32_t& rights, std::string& psw) = 0;
  virtual bool ShowChangePsw(int32_t rights, std::string& oldPsw, std::string& newPsw) = 0;
};

/// Installs the dialogs (null: none, every dialog counts as cancelled).
void SetDialogs(AccessDialogs* dialogs);

/// Nobody logged on, no countdown, the time-out from setting `LogOnTimeout` (default 15).
void Init();
/// The log-on dialog with `level` preselected, then the password check.
void LogOn(int32_t level);
/// Asks with text 610, then logs off.
void LogOff();
void ChangePassword();
/// True when the current level meets `required`; else offers a log-on (text 617) at that level.
bool CheckAccessRights(int32_t required);
int32_t GetAccessRights();
std::string GetAccessRightsName();
/// Text 618 when nobody is logged on, else text 619 with "@AR" the level's name.
std::string GetAccessRightsText();
int16_t GetLogOnTimeout();
/// Minutes; a negative value is ignored, any other written to the settings at once.
void SetLogOnTimeout(int16_t minutes);
/// The one-second tick: counts the log-on down while connected, logs off when it runs out or
/// when the connection is lost.
void OnTimer();
/// A menu, toolbar, context-menu or tab event: a running countdown starts again.
void RestartLogOnTimeout();
/// Seconds left before the automatic log-off; 0 when none runs.
int32_t GetLogOnCountdown();
/// 1 and 3 by texts 601 and 600, any other level "?".
std::string RightsName(int32_t level);
/// The controller's password variables can be read.
bool PasswordVarsPresent();
void DoLogOff();

/// The controller variable that holds the password of a level.
std::string PasswordVariable(int32_t level);
/// A typed password: a whole 16-bit number once the blanks around it are gone; false otherwise.
bool ReadPassword(const std::string& text, int16_t& value);

}  // namespace vek::halda::AccessMgr
