// The router: the server's dispatch of queued items to lines and its own answers.
#include "routing/router.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lines/tcp_lines.h"
#include "platform/atomic_word.h"
#include "platform/wait_set.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::server {

namespace {

// Puts PLA in the low byte and ELA in the high byte, so 5:3 becomes 5 + 3 * 256 = 773.
// connectedPorts takes the key apart the same way and merges it with the keys of the route cache,
// so the layout must stay the same in all of them.
uint16_t keyOf(uint8_t pla, uint8_t ela) { return uint16_t(pla | (ela << 8)); }

// Writes the word in the machine's byte order over the first four answer bytes; the caller sets
// AnswLen to 4 itself.
void putWord(VEKcrtb& b, uint32_t value) { std::memcpy(b.Data, &value, 4); }

std::string address(uint8_t pla, uint8_t ela) { return std::to_string(pla) + ":" + std::to_string(ela); }

// Two lower-case digits per byte without separators: the bytes 5 and 160 give "05a0". A count of
// zero or less gives an empty text.
std::string hexBytes(const uint8_t* data, int count) {
  std::string out;
  char part[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(part, sizeof part, "%02x", data[i]);
    out += part;
  }
  return out;
}

/// A command number as the client's texts show it ("Command 19"), with its decimal value.
std::string commandText(uint32_t command) {
  // Command 19 reads "0x13 (19)".
  char text[24];
  std::snprintf(text, sizeof text, "0x%02X (%u)", command, command);
  return text;
}

/// The channels the settings configure: the null channel and the network channel that every
/// load has on its own do not count.
size_t configuredChannels(const ChannelTable& table) {
  size_t count = 0;
  for (const ChannelConfig& c : table.channels()) {
    // Kind and name must both match, and the network channel must have no host: once the settings
    // give it one, it counts as configured.
    const bool builtIn = (c.kind == ChannelKind::Null && c.name == kNullChannel) ||
                         (c.kind == ChannelKind::Tcp && c.name == kNetworkChannel && c.tcp.host.empty());
    if (!builtIn) ++count;
  }
  return count;
}

/// The public-calls mode as the channel file names it.
std::string publicCallsText(int32_t mode) {
  switch (mode) {
    case kPublicReadOnlyAndSetClock: return "ReadOnlyAndSetClock";
    case kPublicReadOnly: return "ReadOnly";
    case kPublicRefuseAll: return "No (all refused)";
    case kPublicAllowAll: return "Yes (all allowed)";
    default: return std::to_string(mode);
  }
}

}  // namespace

// The period of the minute tick in milliseconds. VEK_COMSERVER_TICK_MS replaces it only with a
// positive number; when it is unset, not a number, zero or negative, the period is 60000.
uint32_t minuteTickMs() {
  const char* text = std::getenv("VEK_COMSERVER_TICK_MS");
  const long ms = text ? std::strtol(text, nullptr, 10) : 0;
  return ms > 0 ? uint32_t(ms) : 60000u;
}

// ---- the router

CRouter::CRouter(Log log, DeviceLookup devices)
    : log_(std::move(log)),
      channelLines_(
          table_, [this](GLibComReq& item) { lineFinished(item); }, std::move(devices)) {
  (void)platform::LocalEvent::create(false, wake_);
}

// The thread works on the members, so it is joined before any of them is destroyed.
CRouter::~CRouter() { stop(); }

void CRouter::log(const std::string& text) {
  if (log_) log_(text);
}

void CRouter::setSessionConnector(SessionConnector connector) {
  std::lock_guard lock(sessionMutex_);
  session_ = std::move(connector);
}

void CRouter::setModemListener(ModemListener listener) {
  std::lock_guard lock(modemListenerMutex_);
  modemListener_ = std::move(listener);
}

size_t CRouter::routedLineCount() { return routedLines_.load(); }

// Blocks without limit until the router thread has completed the item. It must not be called on
// the router thread, which would then wait for an item that only it can serve.
void CRouter::postAndWait(GLibComReq item, bool atHead) {
  const uint32_t event = postOwn(item, atHead);
  events_.wait(event, -1);
  events_.close(event);
}

// Queues an item with a fresh event to be set on its completion and answers the event's number.
// The item's own notification kind and handle are overwritten; the caller waits for the event and
// closes it.
uint32_t CRouter::postOwn(GLibComReq item, bool atHead) {
  const uint32_t event = events_.create();
  item.notify = kNotifySetEvent;
  item.handle = event;
  queueOwn(item, atHead);
  return event;
}

void CRouter::queueOwn(const GLibComReq& item, bool atHead) {
  {
    std::lock_guard lock(ownMutex_);
    if (atHead) {
      own_.push_front(item);
    } else {
      own_.push_back(item);
    }
    // Set under the same lock as the insertion. signalled() clears the flag under that lock and
    // only when the list is empty, so a queued item never stands without its flag.
    ownQueued_.store(true, std::memory_order_release);
  }
  wake_.set();
}

// Hands the settings to the router thread and returns when they are applied. An item has no room
// for them, so they wait in pendingSettings_ and the item carries only their number in the first
// four bytes of its block. The first call also starts the thread.
void CRouter::applySettings(ServerSettings settings) {
  GLibComReq item{};
  item.code = kRouterSettings;
  {
    std::lock_guard lock(ownMutex_);
    const uint32_t id = nextSettings_++;
    pendingSettings_[id] = std::move(settings);
    std::memcpy(item.block, &id, 4);
  }
  // The settings are queued before the thread starts: no tool's request comes before them.
  uint32_t event = 0;
  {
    std::lock_guard lock(threadMutex_);
    if (stopped_) return;
    // Queued at the head, so that new settings go before the server's own items that already wait.
    event = postOwn(item, true);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  events_.wait(event, -1);
  events_.close(event);
}

// Drops the dynamic routes and their counts on the router thread. Does nothing before the first
// settings or after stop().
void CRouter::clearRouteCache() {
  {
    std::lock_guard lock(threadMutex_);
    if (stopped_ || !thread_.joinable()) return;
  }
  GLibComReq item{};
  item.code = kRouterClearRouteCache;
  postAndWait(item, true);
}

// Runs `work` on the router thread and waits at most `timeoutMs` for it. False means that the
// thread is not running or that the time is over; in the second case the work stays queued and may
// still run later, so it must own whatever it touches. Calling this from the router thread would
// make it wait for itself.
bool CRouter::runOnRouterThread(std::function<void()> work, int timeoutMs) {
  {
    std::lock_guard lock(threadMutex_);
    if (stopped_ || !thread_.joinable()) return false;
  }
  GLibComReq item{};
  item.code = kRouterRunWork;
  {
    std::lock_guard lock(ownMutex_);
    // Settings and work draw from one counter; the item's code tells which of the two maps the
    // number belongs to.
    const uint32_t id = nextSettings_++;
    pendingWork_[id] = std::move(work);
    std::memcpy(item.block, &id, 4);
  }
  // Queued at the tail, so the work runs after the server's own items that already wait, unlike
  // settings and quit.
  const uint32_t event = postOwn(item, false);
  const bool ran = events_.wait(event, timeoutMs);
  if (ran) events_.close(event);
  return ran;
}

bool CRouter::takeView(RouterView& out, int timeoutMs) {
  // The copy is made on the router thread, which may outlive a caller that gave up waiting.
  auto taken = std::make_shared<RouterView>();
  if (!runOnRouterThread(
          [taken, this] {
            taken->groups = modemGroupViews();
            taken->lines = runningLines();
          },
          timeoutMs))
    return false;
  // Reached only when the copy is complete; on a timeout `out` keeps what it held.
  out = std::move(*taken);
  return true;
}

// Reads the line addresses, which belong to the router thread, so it has to run there; takeView
// sees to that.
std::vector<LineView> CRouter::runningLines() const {
  std::vector<LineView> out;
  for (const auto& [address, id] : channelLines_.lineAddresses()) {
    std::shared_ptr<CPortPump> line = table_.find(id);
    if (!line) continue;
    LineView v;
    v.line = id;
    // A line that only refuses (a missing port's) has the null line address.
    const bool refusing = dynamic_cast<const CNullLine*>(line.get()) != nullptr;
    v.kind = refusing ? int32_t(ChannelKind::Null) : address.first;
    // A TCP/IP line's address holds the channel's password after its host text: only the
    // host text is shown.
    v.key = refusing ? std::string() : address.second.substr(0, address.second.find('\n'));
    v.connection = line->portText();
    v.attributes = line->description();
    out.push_back(std::move(v));
  }
  return out;
}

// Ends the thread in order and waits for it. Further calls do nothing. It must not run on the
// router thread, which cannot join itself.
void CRouter::stop() {
  {
    std::lock_guard lock(threadMutex_);
    if (stopped_) return;
    // Set under threadMutex_ before the quit item is queued, so that no later applySettings starts
    // the thread again. Without a running thread there is nothing to end.
    stopped_ = true;
    if (!thread_.joinable()) return;
  }
  GLibComReq item{};
  item.code = kRouterQuit;
  postAndWait(item, true);
  // The quit item completes while run() still has its closing steps to do; the join waits for
  // these too.
  thread_.join();
}

// Sends the requests for an address to a given port, ahead of the routes of the settings. Calls
// are counted per address and the first port stays: adding 5:3 for port 7 and then for port 9
// gives a count of 2, and requests still go to 7. False when the port is not a live line.
bool CRouter::addDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) {
  if (!table_.find(port)) return false;
  std::lock_guard lock(calledMutex_);
  const uint16_t key = keyOf(pla, ela);
  if (++calledCounts_[key] == 1) called_[key] = port;
  return true;
}

// Takes back one addDynamicRoute; the route goes when the count reaches zero. An address without a
// dynamic route is ignored.
void CRouter::removeDynamicRoute(uint8_t pla, uint8_t ela) {
  std::lock_guard lock(calledMutex_);
  const uint16_t key = keyOf(pla, ela);
  auto it = calledCounts_.find(key);
  if (it == calledCounts_.end()) return;
  if (--it->second <= 0) {
    calledCounts_.erase(it);
    called_.erase(key);
  }
}

// ---- the thread

void CRouter::run() {
  VEKSyncThread();
  // The request queue and the tools' blocks lie in the shared heap, so its use starts before the
  // first look at them and ends after the last completion.
  VEKlibUseSharedMemory();
  const auto requestEvent = platform::NativeHandle(int(VEKcom32_GetRequestEventHandle()));
  platform::WaitSet waits;
  // The order of the add calls gives the numbers that waits.ready takes below: 0 the tools'
  // request event, 1 the server's own wake, 2 the timer host, 3 the tick.
  waits.add(requestEvent);
  waits.add(wake_.handle());
  // The timer host of the lines' short waits, and the minute tick.
  waits.add(timerHost_.handle());
  const bool ticking = !tick_.StartUnregistered(minuteTickMs());
  // Added last because it may be missing: if the tick cannot start, the other numbers still hold
  // and the loop runs without it.
  if (ticking) waits.add(tick_.handle());
  while (!quit_) {
    // Sleeps until something is signalled or the next delayed completion is due.
    waits.wait(nextDueMs());
    if (waits.ready(0)) platform::takeSignal(requestEvent, platform::SignalKind::Byte);
    if (waits.ready(1)) wake_.consume();
    if (waits.ready(2)) timerHost_.Signalled();
    if (ticking && waits.ready(3)) tick_.OnSignalled();
    // Both steps run after every wake, whatever caused it, so a wake that finds nothing to do is
    // harmless.
    completeDue(false);
    serveQueued();
  }
  tick_.Stop();
  completeDue(true);
  // The thread's use of the shared memory ends with it: the process's last use removes the
  // heap's files when it is the machine's last.
  VEKlibUnUseSharedMemory();
}

// Each id is looked up afresh, so a line removed since the ids were listed is skipped, and the
// shared pointer keeps a found line alive during its tick.
void CRouter::perMinute() {
  for (const uint32_t id : table_.ids())
    if (const std::shared_ptr<CPortPump> line = table_.find(id)) line->minuteTick();
}

// The wait in milliseconds until the first delayed item: -1 (no limit) when there is none, 0 when
// it is already due. The cast rounds down, so one is added: 2.4 ms give 3. Without it the loop
// would wake too early and spin through waits of 0 ms.
int CRouter::nextDueMs() {
  if (delayed_.empty()) return -1;
  const auto now = std::chrono::steady_clock::now();
  const auto due = delayed_.front().due;
  if (due <= now) return 0;
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
}

// Holds a completion back without blocking the router thread, which goes on serving other items.
// The list stays sorted by due time, as nextDueMs and completeDue look from the front only.
void CRouter::completeLater(GLibComReq item, int delayMs) {
  Delayed d{std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), item};
  // The upper bound puts an item behind those due at the same moment, so they complete in the
  // order they came.
  auto at = std::upper_bound(delayed_.begin(), delayed_.end(), d.due,
                             [](const auto& due, const Delayed& x) { return due < x.due; });
  delayed_.insert(at, d);
}

// Completes the due items from the front and stops at the first that is not due. With `all`, used
// at the end, the rest complete at once without waiting for their time.
void CRouter::completeDue(bool all) {
  const auto now = std::chrono::steady_clock::now();
  size_t done = 0;
  while (done < delayed_.size() && (all || delayed_[done].due <= now)) {
    complete(delayed_[done].item, true);
    ++done;
  }
  delayed_.erase(delayed_.begin(), delayed_.begin() + long(done));
}

// Drains the queues, then looks for more items for a short while (kLookAgain) before the thread
// goes back to its wait. A tool that sends its next request right after an answer is thus served
// without another sleep and wake. The looking goes on only while a pass has taken items from the
// tools.
void CRouter::serveQueued() {
  const uint32_t queue = VEKcom32_GetRequestList();
  // An upper limit for one stay here: under steady load the loop must still return to run(), where
  // the timer host and the tick are served.
  const auto waitsDue = std::chrono::steady_clock::now() + kServeWithoutWaits;
  const auto queued = [this, queue] {
    return VEKcom32_GLibComReqIsEmpty(queue) != 1 || ownQueued_.load(std::memory_order_acquire);
  };
  // The event's signal is taken only before the queue is drained, never after a look found an
  // item: an item queued during the look either is found or leaves its signal for the wait.
  while (signalled() && !quit_ && std::chrono::steady_clock::now() < waitsDue &&
         platform::atomic::spinUntil(kLookAgain, queued)) {
  }
}

// Handles queued items until both queues are empty or the router quits, and tells whether any came
// from the tools. The own list is looked at before each tool item, so a settings change or a quit
// does not wait behind a long tool queue.
bool CRouter::signalled() {
  const uint32_t queue = VEKcom32_GetRequestList();
  bool tookFromTools = false;
  while (!quit_) {
    GLibComReq item;
    bool own = false;
    {
      std::lock_guard lock(ownMutex_);
      if (!own_.empty()) {
        item = own_.front();
        own_.pop_front();
        own = true;
      } else {
        // Cleared only here, with the list seen empty under the lock.
        ownQueued_.store(false, std::memory_order_relaxed);
      }
    }
    // The item is handled after ownMutex_ is released, because the handlers of settings and work
    // take that lock again.
    if (own) {
      handle(item, false);
      continue;
    }
    if (VEKcom32_GLibComReqIsEmpty(queue) == 1) break;
    VEKcom32_GLibComReqRemoveHead(queue, &item);
    ++taken_;
    tookFromTools = true;
    handle(item, true);
    // A long tool queue must not hold back delayed answers that fall due meanwhile.
    completeDue(false);
  }
  return tookFromTools;
}

// Dispatches one item by its code. Every path of the tools' branch returns, so the second switch
// sees only items that the server queued itself.
void CRouter::handle(GLibComReq& item, bool fromTools) {
  if (fromTools) {
    // Tools name only their own blocks and ports: the router's own codes and other
    // notifications are not taken from them.
    if (item.notify != kNotifyStrategy) item.notify = kNotifyNone;
    switch (item.code) {
      case kRouterRequest: handleRequest(item); return;
      case kRouterGetPort:
      case kRouterCreatePort:
      case kRouterAddRefPort:
      case kRouterReleasePort: handlePortRequest(item); return;
      case kRouterConnectSession: {
        {
          // Called under the lock, so that the connector's owner, once it has cleared it, knows
          // that no call is still running.
          std::lock_guard lock(sessionMutex_);
          if (session_) {
            session_(item);
            return;
          }
        }
        // Without a connector the session request is answered at once with a communication error,
        // so the tool is not left waiting.
        VEKcrtb b = loadBlock(item);
        b.Data[0] = 0;
        b.ModErr = 0;
        b.ComErr = kComErrNoAnswer;
        storeBlock(item, b);
        complete(item, true);
        return;
      }
      default: return;  // dropped without notification
    }
  }
  switch (item.code) {
    case kRouterRequest:
      // An own request is served only as a server call; with any other notification kind it is
      // dropped.
      if (item.notify == kNotifyServerCall) handleRequest(item);
      return;
    case kRouterIncomingIdentification: handleIdentification(item); return;
    case kRouterQuit:
      // The order matters: the listener ends first, then the tools' waiting items fail, then the
      // lines close, and then the delayed answers go out. The quit item completes last because
      // that lets stop() go on.
      if (incoming_) incoming_->Stop();
      incoming_.reset();
      incomingKey_.clear();
      incomingPort_ = 0;
      failToolQueue();
      releaseAll(false);
      completeDue(true);
      quit_ = true;
      complete(item, false);
      return;
    case kRouterSettings: {
      uint32_t id = 0;
      std::memcpy(&id, item.block, 4);
      ServerSettings settings;
      {
        std::lock_guard lock(ownMutex_);
        auto it = pendingSettings_.find(id);
        if (it != pendingSettings_.end()) {
          settings = std::move(it->second);
          pendingSettings_.erase(it);
        }
      }
      // On a later load the old lines go before the new channels are read, since they were made
      // from the old settings. Requests still queued on them are served, not failed.
      if (!firstLoad_) releaseAll(true);
      applySettingsNow(settings);
      firstLoad_ = false;
      complete(item, false);
      return;
    }
    case kRouterRunWork: {
      uint32_t id = 0;
      std::memcpy(&id, item.block, 4);
      std::function<void()> work;
      {
        std::lock_guard lock(ownMutex_);
        auto it = pendingWork_.find(id);
        if (it != pendingWork_.end()) {
          work = std::move(it->second);
          pendingWork_.erase(it);
        }
      }
      // Runs without ownMutex_, so the work may queue items of its own, but it must not wait for
      // them: this thread would have to serve them.
      if (work) work();
      complete(item, false);
      return;
    }
    // Only the dynamic routes go; the cached routes of the settings load stay in channelLines_.
    case kRouterClearRouteCache: {
      std::lock_guard lock(calledMutex_);
      called_.clear();
      calledCounts_.clear();
      complete(item, false);
      return;
    }
    default: complete(item, false); return;
  }
}

// Builds the router's state from one settings load, on the router thread. Channels come first,
// because the password, the routes and the modems are all applied to the channel table; the
// listener comes last, when the lines it needs can be found.
void CRouter::applySettingsNow(const ServerSettings& s) {
  publicCalls_ = s.publicCalls;
  comRetries_ = s.comRetries;
  // Configuration faults go to the message system as well as to the server's own log.
  const ConfigReport report = [this](const std::string& text, int category) {
    VEKmsgPut(text.c_str(), uint32_t(category));
    log(text);
  };
  channels_.loadChannels(s.haveChannelFile ? &s.channelFile : nullptr, s.defaultChannel, report);
  // These reports go to the message system only, not to the log as those of the channels and
  // routes do.
  channels_.setServerPassword(
      s.password, [](const std::string& text, int category) { VEKmsgPut(text.c_str(), uint32_t(category)); });
  channels_.loadRoutes(s.haveRoutingFile ? &s.routingFile : nullptr, report);
  channelLines_.startModems(
      channels_,
      [this](CModemGroupChannel& group, uint32_t modem, const ModemEvent& e) {
        // This runs on the modem's thread. The group is locked before the listener, and the
        // listener is called under its own lock, so once setModemListener has returned, the former
        // listener is no longer running.
        std::lock_guard hold(group.lock());
        {
          std::lock_guard lock(modemListenerMutex_);
          if (modemListener_) modemListener_(group, modem, e);
        }
        // The log-on's own reference balances this one.
        if (e.kind == 0) group.Break(e.pla, e.ela);
      },
      report);
  // An incoming call is taken only while a scanner's link is active.
  for (const std::shared_ptr<CModemGroupChannel>& group : channelLines_.modemGroups())
    group->setScanClientActive([this] { return scanClientActive(); });
  // Needs the modems that startModems has just made.
  makeModemList();
  applyIncoming(s);
  log("Settings applied: " + std::to_string(configuredChannels(channels_)) + " channels, " +
      std::to_string(channels_.routes().size()) + " routes, public calls " + publicCallsText(s.publicCalls));
}

// Closes the lines of the current load and clears the dynamic routes. `serveQueued` true, for a
// settings change, lets requests queued on the lines be served; false, for the end, fails them.
void CRouter::releaseAll(bool serveQueued) {
  {
    std::lock_guard lock(calledMutex_);
    called_.clear();
    calledCounts_.clear();
  }
  // Counted before the reset, which empties the list; the log needs the number afterwards.
  const size_t count = channelLines_.lineCount();
  if (serveQueued) {
    channelLines_.reset();
  } else {
    // Ending for good: what is queued on the lines completes with error 2.
    for (uint32_t id : table_.ids()) table_.remove(id, false);
    channelLines_.reset();
  }
  table_.clear(serveQueued);
  routedLines_ = 0;
  {
    std::lock_guard lock(modemListMutex_);
    modemList_.clear();
  }
  if (count) log("Lines closed: " + std::to_string(count));
}

// The line of a group's modem; null when the modem has none in this load, as when its port did not
// open.
std::shared_ptr<CModem> CRouter::modemOf(const GroupModem* modem) const {
  const uint32_t id = channelLines_.modemLine(modem);
  return id ? std::dynamic_pointer_cast<CModem>(table_.find(id)) : nullptr;
}

std::vector<ModemGroupView> CRouter::modemGroupViews() const {
  std::vector<ModemGroupView> out;
  for (const std::shared_ptr<CModemGroupChannel>& group : channelLines_.modemGroups()) {
    ModemGroupView g;
    // Held while the whole group is copied, so that its call counts and the states of its modems
    // belong together.
    std::lock_guard<std::recursive_mutex> hold(group->lock());
    g.name = group->name();
    g.maxIn = group->config().maxNoOfIn;
    g.noIn = group->noOfIncomming();
    g.maxOut = group->config().maxNoOfOut;
    g.noOut = group->noOfOut();
    for (const GroupModem* m : group->modems()) {
      const std::shared_ptr<CModem> line = modemOf(m);
      if (!line) continue;
      ModemView row;
      row.name = line->name;
      row.port = line->configuredPort();
      row.open = line->portOpen();
      row.state = int32_t(line->state);
      row.incoming = line->incoming;
      row.telNo = line->telNo;
      row.count = line->count;
      row.callCount = 0;
      row.queueCount = line->queueCount.load();
      row.eventMask = line->eventMask();
      row.eventChar = line->eventChar();
      row.attributes = line->description();
      g.modems.push_back(std::move(row));
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Posts each modem an item that carries only a code. Its notification kind is 0, so nobody is told
// of its end and nothing here waits for it.
void CRouter::wakeModems() {
  for (const std::shared_ptr<CModemGroupChannel>& group : channelLines_.modemGroups()) {
    for (const GroupModem* m : group->modems()) {
      if (const std::shared_ptr<CModem> line = modemOf(m)) {
        GLibComReq look{};
        look.code = kItemHeartBeat;
        line->post(look);
      }
    }
  }
}

std::string CRouter::modemListText() const {
  std::lock_guard lock(modemListMutex_);
  return modemList_;
}

// Builds one text per group, such as "\nModemGroup: A>Modem: M1, Port: COM3, bps: 9600"; a group
// without open modems gives its heading alone. The list is put together locally and stored in one
// step, so modemListText never shows half of it.
void CRouter::makeModemList() {
  std::string list;
  for (const std::shared_ptr<CModemGroupChannel>& group : channelLines_.modemGroups()) {
    std::string text = "\nModemGroup: " + group->name();
    for (const GroupModem* m : group->modems()) {
      if (const std::shared_ptr<CModem> line = modemOf(m))
        text += ">Modem: " + line->name + ", Port: " + line->configuredPort() +
                ", bps: " + std::to_string(uint32_t(line->bitRate()));
    }
    VEKmsgPut(text.c_str(), 2);
    log(text);
    list += text;
  }
  std::lock_guard lock(modemListMutex_);
  modemList_ = std::move(list);
}

// Empties the tools' queue as the server ends, answering each item with the error for a server
// that is gone. Items of another notification kind have no one to tell and are just removed.
void CRouter::failToolQueue() {
  const uint32_t queue = VEKcom32_GetRequestList();
  while (VEKcom32_GLibComReqIsEmpty(queue) != 1) {
    GLibComReq item;
    VEKcom32_GLibComReqRemoveHead(queue, &item);
    if (item.notify != kNotifyStrategy) continue;
    failItem(item, kComErrServerGone);
    completeWithNotification(item);
  }
}

// The id of the line for an address: a dynamic route wins over the routes of the settings, and a
// routed line is made on first use. 0 means that there is no route; callers still look the id up
// in the table, as they need the line itself.
uint32_t CRouter::lineFor(uint8_t pla, uint8_t ela) {
  {
    std::lock_guard lock(calledMutex_);
    auto it = called_.find(keyOf(pla, ela));
    if (it != called_.end()) return it->second;
  }
  bool created = false;
  const uint32_t id = channelLines_.route(channels_, pla, ela, &created);
  // Only a new line is logged and counted, so later requests to the same address add no message.
  if (created) {
    // lineCount belongs to the router thread; this atomic copy is what routedLineCount reads.
    routedLines_ = channelLines_.lineCount();
    std::shared_ptr<CPortPump> line = table_.find(id);
    const std::string target = channelLines_.targetOf(id);
    const std::string description = line ? line->description() : std::string();
    // A port that did not open leaves a line that refuses with the port's error.
    if (!target.empty() && std::dynamic_pointer_cast<CNullLine>(line))
      log("Line for " + address(pla, ela) + " not opened: " + target + " - " + description);
    else
      log("Line opened for " + address(pla, ela) + ": " + (target.empty() ? "(no port)" : target) +
          (description.empty() ? std::string() : " - " + description));
  }
  return id;
}

// Checks a request and passes it to a line: first the length, then the public-calls policy, then
// the port the item names or, without one, the route of its address. A request that fails a check
// is completed here and never reaches a line.
void CRouter::handleRequest(GLibComReq& item) {
  VEKcrtb b = loadBlock(item);
  // The message field is free in tools' items: it keeps the address and command for the log,
  // as the answer takes the request's place in the block.
  if (b.ReqLen >= 3) item.message = uint32_t(b.Data[0]) | uint32_t(b.Data[1]) << 8 | uint32_t(b.Data[2]) << 16;
  // Two bytes are the least that hold an address (PLA and ELA); a length of 2 passes, 1 and 128 do
  // not.
  if (b.ReqLen < 2 || b.ReqLen >= 128) {
    failItem(item, kComErrNoLine);
    complete(item, true);
    return;
  }
  // Judged before the port and the route, so a request that names a port in its handle is under
  // the same policy.
  if (!publicCallAllowed(publicCalls_.load(), b)) {
    refusePublicCall(b);
    storeBlock(item, b);
    completeLater(item, kRefusalDelayMs);
    return;
  }
  if (item.handle != 0) {
    // The port the tool names: an id of a live line, else error 3.
    if (!table_.find(item.handle)) {
      failItem(item, kComErrNoLine);
      completeLater(item, kNoRouteDelayMs);
      return;
    }
    ++dispatched_;
    table_.post(item.handle, item, [this](GLibComReq& done) { lineFinished(done); });
    return;
  }
  const uint32_t id = lineFor(b.Data[0], b.Data[1]);
  // The shared pointer keeps the line alive until the item is posted, even if the table drops it
  // meanwhile.
  std::shared_ptr<CPortPump> line = id ? table_.find(id) : nullptr;
  if (!line) {
    failItem(item, kComErrNoLine);
    completeLater(item, kNoRouteDelayMs);
    return;
  }
  ++dispatched_;
  line->post(item, false);
}

// Answers the tools' port calls. Every answer is one four-byte word, an id or a reference count,
// with ComErr telling whether it counts; on failure the word is 0.
void CRouter::handlePortRequest(GLibComReq& item) {
  VEKcrtb b = loadBlock(item);
  b.ModErr = 0;
  switch (item.code) {
    case kRouterGetPort: {
      // Asking for a port can make the line, just as a request to the address would. The reference
      // added below is the tool's, to be given back with a release.
      const uint32_t id = b.ReqLen >= 2 ? lineFor(b.Data[0], b.Data[1]) : 0;
      std::shared_ptr<CPortPump> line = id ? table_.find(id) : nullptr;
      if (line) ++line->references();
      putWord(b, line ? id : 0);
      b.ComErr = line ? 0 : 1;
      break;
    }
    case kRouterCreatePort:
      // A tool's create call is always answered with id 0 and error 1; ports are made through
      // createPort.
      putWord(b, 0);
      b.ComErr = 1;
      break;
    case kRouterAddRefPort:
    case kRouterReleasePort: {
      const int32_t count = item.code == kRouterAddRefPort ? addRefPort(item.handle) : releasePort(item.handle);
      // The two calls mark an unknown port differently: addRefPort gives 0, releasePort gives -1,
      // because there 0 means that the port has just ended.
      const bool known = item.code == kRouterAddRefPort ? count > 0 : count >= 0;
      putWord(b, known ? uint32_t(count) : 0);
      b.ComErr = known ? 0 : kComErrNoLine;
      break;
    }
    default: break;
  }
  b.AnswLen = 4;
  storeBlock(item, b);
  complete(item, true);
}

uint32_t CRouter::createPort(const ChannelConfig& channel, const std::string& address, uint8_t pla, uint8_t ela,
                             const std::string& second) {
  const uint32_t id = channelLines_.createPort(channel, address, pla, ela, second);
  // The qualified name is needed because the parameter `address` hides the function.
  if (id) log("Port created for " + ::vek::server::address(pla, ela) + " on " + channel.name + ": " + address);
  return id;
}

int32_t CRouter::addRefPort(uint32_t port) {
  const std::shared_ptr<CPortPump> line = table_.find(port);
  return line ? ++line->references() : 0;
}

// Gives back one reference and answers how many are left; -1 for an unknown port, 0 when the port
// has ended.
int32_t CRouter::releasePort(uint32_t port) {
  std::shared_ptr<CPortPump> line = table_.find(port);
  if (!line) return -1;
  const int32_t count = --line->references();
  if (count > 0) return count;
  // Restores the reference that a routed line keeps for its settings load: released at 1, it drops
  // to 0, is set back to 1 and answers 1, so surplus releases never push the count below that.
  line->references() = 1;
  // A routed line belongs to the settings load: a release never ends it.
  if (!channelLines_.isPort(port)) return 1;
  // Lets go of this pointer, so that it does not keep the line alive past its removal from the
  // table.
  line.reset();
  {
    std::lock_guard lock(calledMutex_);
    // All dynamic routes to the port go before the port itself, whatever their counts, so that no
    // later request is sent to an ended line.
    for (auto it = called_.begin(); it != called_.end();) {
      if (it->second == port) {
        calledCounts_.erase(it->first);
        it = called_.erase(it);
      } else {
        ++it;
      }
    }
  }
  channelLines_.forgetPort(port);
  table_.remove(port, true);
  log("Port closed: " + std::to_string(port));
  return 0;
}

// Lists which line serves which address. Dynamic routes are laid over the route cache and replace
// equal addresses, the same precedence as in lineFor.
std::vector<CRouter::ConnectedPort> CRouter::connectedPorts() const {
  std::map<uint16_t, uint32_t> merged = channelLines_.routeCacheCopy();
  {
    std::lock_guard lock(calledMutex_);
    for (const auto& [key, line] : called_) merged[key] = line;
  }
  std::vector<ConnectedPort> out;
  for (const auto& [key, line] : merged) {
    ConnectedPort p;
    p.pla = uint8_t(key);
    p.ela = uint8_t(key >> 8);
    p.line = line;
    p.channel = channelLines_.channelOf(line);
    // A modem counts as one only when no channel is recorded as the maker of its line.
    p.modem = p.channel.empty() && std::dynamic_pointer_cast<CModem>(table_.find(line)) != nullptr;
    out.push_back(std::move(p));
  }
  return out;
}

// The end of an item that a line has finished: logs a served request, then completes it.
void CRouter::lineFinished(GLibComReq& item) {
  if (log_ && item.code == kItemRequest) {
    const VEKcrtb b = loadBlock(item);
    // The block now holds the answer, so address and command come from the message field filled by
    // handleRequest: 0x130005 is PLA 5, ELA 0 and command 0x13 (19).
    std::string text = "Served " + address(uint8_t(item.message), uint8_t(item.message >> 8)) + " command " +
                       commandText((item.message >> 16) & 0xFF);
    if (b.ComErr) {
      text += ": error " + std::to_string(b.ComErr) + "/" + std::to_string(b.ModErr);
    } else {
      // The length comes from the block and is limited to 0 to 128 before that many bytes are
      // read.
      text += ": " + hexBytes(b.Data, std::clamp<int>(b.AnswLen, 0, 128));
    }
    log(text);
  }
  // The notification kind tells the origin: handle() leaves tools' items only kind 5 or none, and
  // the server's own requests carry kind 6.
  complete(item, item.notify == kNotifyStrategy);
}

// ---- incoming sessions

void CRouter::applyIncoming(const ServerSettings& s) {
  // The password is part of what the listener was started with, but only as its hash.
  CSapphire hash;
  hash.HashUpdate(reinterpret_cast<const uint8_t*>(s.password.data()), s.password.size());
  uint8_t digest[16];
  hash.HashFinal(digest, sizeof digest);
  // Everything the listener depends on, joined into one text; it stays empty when incoming
  // sessions are off.
  const std::string key = s.incomingTcpIp ? std::to_string(s.incomingTcpIpPort) + "\n" + s.incomingTcpIpAddress + "\n" +
                                                hexBytes(digest, sizeof digest) + (s.requirePassword ? "1" : "0")
                                          : std::string();
  // A settings change that leaves these values alone keeps the running listener.
  if (key == incomingKey_) return;
  // The old listener ends before a new one starts, as both may want the same port.
  if (incoming_) incoming_->Stop();
  incoming_.reset();
  incomingPort_ = 0;
  incomingKey_ = key;
  if (!s.incomingTcpIp) return;
  incoming_ = std::make_unique<CTEL>(
      [this](const GLibComReq& request, std::function<void(const GLibComReq&)> done) {
        submitServerRequest(request, std::move(done));
      },
      [this](platform::TcpSocket socket, uint16_t caps, uint16_t id, const std::string& name) {
        postIdentification(std::move(socket), caps, id, name);
      },
      [this](const std::string& text, uint32_t attributes) {
        VEKmsgPut(text.c_str(), attributes);
        if (attributes == 1) log(text);
      });
  if (const std::error_code ec =
          incoming_->Start(uint16_t(s.incomingTcpIpPort), s.incomingTcpIpAddress, s.password, s.requirePassword)) {
    const std::string text = "Couldn't set socket at address '" + s.incomingTcpIpAddress + ":" +
                             std::to_string(s.incomingTcpIpPort) +
                             "' in listen mode. Aborting. Error description: " + ec.message();
    VEKmsgPut(text.c_str(), 1);
    log(text);
    incoming_.reset();
    return;
  }
  incomingPort_ = incoming_->port();
  log("Incoming sessions on port " + std::to_string(incomingPort_.load()));
}

// Queues a request from an incoming session as the server's own; `done` is kept under the number
// in wParam until the item completes. With the handle 0 it is routed by its address, and
// handleRequest applies the same checks as to a tool's request.
void CRouter::submitServerRequest(GLibComReq item, std::function<void(const GLibComReq&)> done) {
  item.code = kRouterRequest;
  item.notify = kNotifyServerCall;
  item.handle = 0;
  item.wParam = serverCalls_.add(std::move(done));
  queueOwn(item, false);
}

// Passes an accepted connection to the router thread, where the lines are looked up. A socket
// cannot travel in the item's plain bytes, so it is parked and the item carries its number.
void CRouter::postIdentification(platform::TcpSocket socket, uint16_t caps, uint16_t id, const std::string& name) {
  GLibComReq item{};
  item.code = kRouterIncomingIdentification;
  {
    std::lock_guard lock(parkedMutex_);
    item.wParam = nextParked_++;
    parked_[item.wParam] = Parked{std::move(socket), caps, id, name};
  }
  queueOwn(item, false);
}

// Finds the line for a station that has called in, by its name or else by its address, and hands
// it the socket. If there is no such line, or it does not wait for a call, the connection is
// closed.
void CRouter::handleIdentification(GLibComReq& item) {
  Parked parked;
  {
    std::lock_guard lock(parkedMutex_);
    auto it = parked_.find(item.wParam);
    if (it == parked_.end()) return;
    parked = std::move(it->second);
    parked_.erase(it);
  }
  std::string peer;
  platform::Ipv4Endpoint endpoint;
  // The call answers an error, so the negation means success; on failure the message just shows no
  // address.
  if (!parked.socket.peerEndpoint(endpoint)) peer = platform::formatIpv4(endpoint.address);
  std::shared_ptr<CPortPump> line;
  if (parked.caps & tcp_caps::StationName) {
    line = channelLines_.backConnectLine(channels_, parked.name);
  } else if (const uint32_t id = lineFor(uint8_t(parked.id), uint8_t(parked.id >> 8))) {
    line = table_.find(id);
  }
  if (!line) {
    const std::string text =
        "Incomming VEKline over TCP/IP connection from " + peer + " identifies itself by the " +
        ((parked.caps & tcp_caps::StationName) ? "name " + parked.name
                                               : "id " + address(uint8_t(parked.id), uint8_t(parked.id >> 8))) +
        ", which is not found in the routing table. The connection is closed.";
    VEKmsgPut(text.c_str(), 1);
    log(text);
  } else if (auto tcp = std::dynamic_pointer_cast<CTCPline>(line); tcp && tcp->isBackConnect()) {
    // Only a line that waits for its slave takes one over: a line that connects out keeps its own.
    tcp->handOver(std::move(parked.socket), parked.caps);
    log("Station " + (parked.name.empty() ? address(uint8_t(parked.id), uint8_t(parked.id >> 8)) : parked.name) +
        " handed to its line");
    // The line has the socket now, so the closing steps below must be skipped.
    return;
  }
  (void)parked.socket.shutdown(true, true);
  parked.socket.close();
}

}  // namespace vek::server
