// The user's access rights.
#include "haldacore/access_mgr.h"

#include <cmath>

#include "haldacore/tes_tool.h"
#include "haldamodel/job_services.h"
#include "haldamodel/services.h"
#include "haldamodel/value.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/messages.h"

namespace vek::halda::AccessMgr {

namespace {

// Keeps the level the user is logged on with and ends the log-on by itself. LogOn compares the
// typed password with a stored variable, then sets the level and a countdown in one shared State.
// OnTimer runs that countdown and logs off when it reaches zero or the connection is lost. A lower
// number means more rights, so a check passes when the required level is not below the current
// one. Without dialogs from SetDialogs, neither a log-on nor a password change takes place.
enum : int {
  kTextService = 600,
  kTextCommissioning = 601,
  kTextAskLogOff = 610,
  kTextWrongPassword = 611,
  kTextUnreadable = 612,
  kTextChanged = 613,
  kTextWrongOldPassword = 614,
  kTextChangeFailed = 616,
  kTextAskLogOn = 617,
  kTextNotLoggedOn = 618,
  kTextLoggedOn = 619,
  kTextStillTooLow = 620,
};

constexpr const char* kTimeoutKey = "LogOnTimeout";

struct State {
  int32_t level = kLevelNone;
  // Counted in calls of OnTimer; 0 means that it is not running.
  int32_t countdown = 0;
  // In minutes. With 0 the countdown never starts, so only a lost connection or the user ends the
  // log-on.
  int16_t timeout = 15;
  // Not owned; must outlive its use here.
  AccessDialogs* dialogs = nullptr;
};

State& state() {
  static State s;
  return s;
}

void show(int number) { toolcommon::GenSub1::ShowMessage(toolcommon::fromAnsi(Texts().GetText(number))); }

/// Overwrites a typed password before its text is let go.
void forget(std::string& password) {
  for (char& c : password) c = '\0';
  password.clear();
}

/// The stored password of the level as a 16-bit number; false when it cannot be read.
bool readStored(int32_t level, int16_t& value) {
  Variant stored;
  if (!JobController().ReadVarByName(PasswordVariable(level), stored)) return false;
  const std::optional<int16_t> number = toInteger(stored);
  if (!number) return false;
  value = *number;
  return true;
}

void enableLogOffMenus(bool enabled) {
  JobView().EnableMenuItem("TOOLS", "LOG_OFF", enabled);
  JobView().EnableMenuItem("TOOLS", "CHANGE_PSW", enabled);
}

}  // namespace

void SetDialogs(AccessDialogs* dialogs) { state().dialogs = dialogs; }

void Init() {
  State& s = state();
  s.level = kLevelNone;
  s.countdown = 0;
  const double minutes = std::nearbyint(leadingNumber(TesTool::GetPrivateSetting(kTimeoutKey, "15")));
  // The range is checked before the cast, as a double that does not fit has no defined int16_t
  // value. "40000" or a negative number gives 15.
  s.timeout = std::isfinite(minutes) && minutes >= 0 && minutes <= 32767 ? int16_t(minutes) : int16_t(15);
}

// Levels count from 1 and the array from 0: level 1 is "DiaPasswords(0)".
std::string PasswordVariable(int32_t level) { return "DiaPasswords(" + std::to_string(level - 1) + ")"; }

bool ReadPassword(const std::string& text, int16_t& value) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const size_t last = text.find_last_not_of(" \t");
  const std::string number = text.substr(first, last - first + 1);
  size_t at = 0;
  const bool negative = number[0] == '-';
  if (number[0] == '-' || number[0] == '+') at = 1;
  // A sign alone is refused. Five digits at most keep the sum below 100000, so it can not overflow
  // before the range check: "99999" fails there, and "000001" fails here.
  if (at == number.size() || number.size() - at > 5) return false;
  int32_t v = 0;
  for (; at < number.size(); ++at) {
    if (number[at] < '0' || number[at] > '9') return false;
    v = v * 10 + (number[at] - '0');
  }
  if (negative) v = -v;
  if (v < -32768 || v > 32767) return false;
  value = int16_t(v);
  return true;
}

void LogOn(int32_t level) {
  State& s = state();
  // The dialog may change the level, so everything after it uses `rights`, not `level`.
  int32_t rights = level;
  std::string psw;
  if (!s.dialogs || !s.dialogs->ShowLogOn(rights, psw)) {
    forget(psw);
    return;
  }
  int16_t typed = 0;
  const bool wellFormed = ReadPassword(psw, typed);
  forget(psw);
  if (rights != kLevelCommissioning && rights != kLevelService) return;
  int16_t stored = 0;
  if (!readStored(rights, stored)) {
    show(kTextUnreadable);
    return;
  }
  // A malformed entry gets the same message as a wrong password, and only after the stored one
  // could be read.
  if (!wellFormed || typed != stored) {
    show(kTextWrongPassword);
    return;
  }
  s.level = rights;
  // 15 minutes become 900 ticks. Widening first keeps the longest timeout, 32767 minutes, from
  // overflowing.
  s.countdown = int32_t(s.timeout) * 60;
  enableLogOffMenus(true);
  JobView().UpdateView(3, {});
}

void LogOff() {
  if (toolcommon::GenSub1::AskYesNo(toolcommon::fromAnsi(Texts().GetText(kTextAskLogOff)))) DoLogOff();
}

void ChangePassword() {
  State& s = state();
  std::string oldPsw, newPsw;
  if (!s.dialogs || !s.dialogs->ShowChangePsw(s.level, oldPsw, newPsw)) {
    forget(oldPsw);
    forget(newPsw);
    return;
  }
  int16_t oldValue = 0, newValue = 0;
  const bool wellFormed = ReadPassword(oldPsw, oldValue) && ReadPassword(newPsw, newValue);
  forget(oldPsw);
  forget(newPsw);
  // Only a logged-on user has a password to change; without a level the call ends silently, even
  // after the dialog.
  if (s.level != kLevelCommissioning && s.level != kLevelService) return;
  int16_t stored = 0;
  if (!wellFormed || !readStored(s.level, stored)) {
    show(kTextChangeFailed);
    return;
  }
  if (oldValue != stored) {
    show(kTextWrongOldPassword);
    return;
  }
  if (!JobController().WriteVarByName(PasswordVariable(s.level), Variant(double(newValue)))) {
    show(kTextChangeFailed);
    return;
  }
  VEKmsgPutWithPrompt(Texts().GetText(kTextChanged).c_str(), 2, "", 0);
}

bool CheckAccessRights(int32_t required) {
  if (required >= state().level) return true;
  const std::string question = TextWith(kTextAskLogOn, {"@AR", RightsName(required)});
  if (!toolcommon::GenSub1::AskYesNo(toolcommon::fromAnsi(question))) return false;
  LogOn(required);
  // LogOn returns nothing, and the user may have cancelled or chosen another level, so the level
  // itself is compared again.
  if (required >= state().level) return true;
  show(kTextStillTooLow);
  return false;
}

int32_t GetAccessRights() { return state().level; }

std::string GetAccessRightsName() { return RightsName(state().level); }

std::string GetAccessRightsText() {
  if (state().level == kLevelNone) return Texts().GetText(kTextNotLoggedOn);
  return TextWith(kTextLoggedOn, {"@AR", RightsName(state().level)});
}

int16_t GetLogOnTimeout() { return state().timeout; }

void SetLogOnTimeout(int16_t minutes) {
  if (minutes < 0) return;
  // A countdown already running keeps its old length until the next log-on or restart.
  state().timeout = minutes;
  TesTool::SetPrivateSetting(kTimeoutKey, std::to_string(minutes));
}

void OnTimer() {
  State& s = state();
  if (JobController().IsConnected()) {
    // Testing for a value above 0 first makes the log-off happen once, at the step from 1 to 0.
    if (s.countdown > 0 && --s.countdown == 0) DoLogOff();
  } else if (s.level != kLevelNone) {
    DoLogOff();
  }
}

void RestartLogOnTimeout() {
  // Extends a running countdown only, so activity without a log-on can not start one.
  if (state().countdown > 0) state().countdown = int32_t(state().timeout) * 60;
}

int32_t GetLogOnCountdown() { return state().countdown; }

std::string RightsName(int32_t level) {
  switch (level) {
    case kLevelCommissioning: return Texts().GetText(kTextCommissioning);
    case kLevelService: return Texts().GetText(kTextService);
    default: return "?";
  }
}

bool PasswordVarsPresent() {
  Variant value;
  // Only the commissioning password is tried, as a sign that the variables exist; its value is
  // ignored.
  return JobController().ReadVarByName(PasswordVariable(kLevelCommissioning), value);
}

// Logs off without asking, which the timer needs; LogOff puts the question first.
void DoLogOff() {
  State& s = state();
  s.level = kLevelNone;
  s.countdown = 0;
  enableLogOffMenus(false);
  JobView().UpdateView(3, {});
}

}  // namespace vek::halda::AccessMgr
