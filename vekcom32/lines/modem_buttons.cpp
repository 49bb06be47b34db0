// The server window's modem buttons over the router's modem groups.
#include "lines/modem_buttons.h"

#include <cstdio>

#include "lines/modem_lines.h"
#include "routing/router.h"

namespace vek::server {

namespace {

// Turns each button into a call on the router's modem group and a text for the window. Dial and
// hang-up go to the group, which counts the users of a connection and queues the slow work for a
// modem's own thread, so neither button waits for the telephone line. State and statistics read
// the group's first modem and give an empty text when there is none. Nothing is kept here between
// calls.
constexpr uint8_t kPla = 3, kEla = 1;

std::shared_ptr<CModem> firstModem(CRouter& router, const std::shared_ptr<CModemGroupChannel>& group) {
  return group && !group->modems().empty() ? router.modemOf(group->modems().front()) : nullptr;
}

}  // namespace

std::string ModemButtons::dial() {
  const std::shared_ptr<CModemGroupChannel> group = router_.modemGroup(kWindowModemGroup);
  if (!group) return kNoModemToDial;
  int32_t message = 0, result = 0;
  group->Call(kPla, kEla, "", "", message, result);
  return {};
}

std::string ModemButtons::hangUp() {
  const std::shared_ptr<CModemGroupChannel> group = router_.modemGroup(kWindowModemGroup);
  if (!group) return kNoModemToHangUp;
  group->Break(kPla, kEla);
  // Break() at most queues the hang-up, so the state read here can still be the one from before
  // it.
  const std::shared_ptr<CModem> modem = firstModem(router_, group);
  return modem ? modemStateName(modem->currentState()) : std::string();
}

std::string ModemButtons::state() {
  const std::shared_ptr<CModem> modem = firstModem(router_, router_.modemGroup(kWindowModemGroup));
  return modem ? modemStateName(modem->currentState()) : std::string();
}

std::string ModemButtons::statistics() {
  const std::shared_ptr<CModem> modem = firstModem(router_, router_.modemGroup(kWindowModemGroup));
  if (!modem) return {};
  CModem::Statistics s;
  modem->CopyStatistics(s);
  char text[128];
  std::snprintf(text, sizeof text, "Tries: %i\n Success: %i\n Errors: %i\nCallCount: %i", s.tries, s.success, s.errors,
                s.callCount);
  return text;
}

std::string ModemButtons::list() { return router_.modemListText(); }

}  // namespace vek::server
