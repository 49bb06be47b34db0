// The machine-wide directory of the system's own windows: a mapped file in the scope's runtime
// folder beside the endpoint table, one slot per window with its title, class name, visible
// flag and the help window and message through which its owner thread brings it forward.
#include <atomic>
#include <cstring>
#include <string>

#include "platform/endpoint.h"
#include "platform/memory_map.h"
#include "platform/named_file.h"
#include "platform/names.h"
#include "platform/process.h"
#include "sysinfo/system_services.h"
#include "vekglib/sysinfo.h"

namespace vek::windows {
namespace {

// Shares window entries between processes through one mapped file, without a lock around the whole
// table. A slot's state word is both its lock and its identity: enter swaps it to kBusy, fills the
// slot and then publishes the entry number. Readers copy a slot, check that the state is unchanged
// and drop entries whose owner is gone before they use the help window. A process that ends
// without calling remove leaves its entry behind, and enter takes such slots once no free one is
// left.
constexpr uint32_t kMagic = 0x5645'4B57;  // "VEKW"
constexpr uint32_t kSlots = 256;
constexpr uint32_t kBusy = 0xFFFF'FFFFu;

struct WindowEntry {
  uint32_t state;  ///< 0 free, kBusy while written, else the entry number (slot + 1)
  uint32_t pid;
  // Tells the owner from a later process that was given the same pid.
  uint64_t startTime;
  uint32_t helpWindow;
  uint32_t message;
  uint64_t token;
  uint32_t visible;
  uint32_t reserved;
  char title[128];
  char className[64];
};
// The struct is the file's format, shared by every process that maps it, so a changed size would
// make them read each other's slots at wrong offsets.
static_assert(sizeof(WindowEntry) == 232);

struct Directory {
  uint32_t magic;
  uint32_t reserved;
  WindowEntry entries[kSlots];
};
static_assert(sizeof(Directory) == 8 + 232 * kSlots);

std::atomic_ref<uint32_t> word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

struct Mapped {
  platform::NamedFile file;
  platform::MemoryMap map;
  Directory* directory = nullptr;
};

Directory* directory() {
  // Set up once, on first use, and never deleted, so pointers into the mapping stay valid until
  // the process ends. A failure is kept too: later calls return null without another attempt.
  static Mapped* mapped = [] {
    auto* m = new Mapped();
    std::string folder;
    if (platform::runtimeDirectory(platform::endpointScope(), folder)) return m;
    bool created = false;
    if (platform::NamedFile::openOrCreate(
            folder + "/VEKwindows", platform::NamedFile::Kind::Regular,
            [](platform::NativeHandle file) { return platform::truncateFile(file, sizeof(Directory)); }, m->file,
            created))
      return m;
    uint64_t size = 0;
    // Touching mapped pages beyond the end of a file raises a signal, so a file that is too short
    // is refused before it is mapped.
    if (platform::fileSize(m->file.handle(), size) || size < sizeof(Directory)) return m;
    if (platform::MemoryMap::map(m->file.handle(), sizeof(Directory), m->map)) return m;
    m->directory = static_cast<Directory*>(m->map.data());
    uint32_t expected = 0;
    // Only a magic of 0, as in a freshly extended file, is replaced. Any other value stays, and
    // the check below then refuses the directory.
    word(m->directory->magic).compare_exchange_strong(expected, kMagic);
    return m;
  }();
  return mapped->directory && mapped->directory->magic == kMagic ? mapped->directory : nullptr;
}

uint64_t ownStartTime() {
  static const uint64_t start = platform::processStartTime(platform::currentProcessId());
  return start;
}

void copyText(char* to, size_t capacity, const std::string& text) {
  // Leaves room for the terminator: at most 127 bytes of a title and 63 of a class name are
  // stored. Zeroing the rest removes what a longer earlier text left behind.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(to, text.data(), n);
  std::memset(to + n, 0, capacity - n);
}

// An entry whose owner has ended, or whose help window is gone, is free for the taking.
bool stale(const WindowEntry& e) {
  return !platform::endpointExists(e.helpWindow) || platform::processStartTime(e.pid) != e.startTime;
}

WindowEntry* ownEntry(uint32_t entry) {
  Directory* d = directory();
  if (!d || entry == 0 || entry > kSlots) return nullptr;
  WindowEntry& e = d->entries[entry - 1];
  // Besides free and busy slots this refuses entries of other processes, so update and remove can
  // change only what the calling process entered.
  if (word(e.state).load() != entry || e.pid != platform::currentProcessId()) return nullptr;
  return &e;
}

}  // namespace

uint32_t enter(const std::string& title, const std::string& className, bool visible, uint32_t helpWindow,
               uint32_t message, uint64_t token) {
  Directory* d = directory();
  if (!d) return 0;
  // The first pass takes free slots only. Stale entries are looked for in the second, so the
  // process and endpoint queries are made only when the table has no free slot.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
      WindowEntry& e = d->entries[slot];
      uint32_t seen = word(e.state).load();
      if (seen == kBusy || (seen != 0 && (pass == 0 || !stale(e)))) continue;
      // Of several processes that saw the same state only one wins the swap. The others go on to
      // the next slot.
      if (!word(e.state).compare_exchange_strong(seen, kBusy)) continue;
      e.pid = platform::currentProcessId();
      e.startTime = ownStartTime();
      e.helpWindow = helpWindow;
      e.message = message;
      e.token = token;
      e.visible = visible ? 1 : 0;
      copyText(e.title, sizeof e.title, title);
      copyText(e.className, sizeof e.className, className);
      // Must come last: readers accept the slot as soon as the state equals its entry number.
      word(e.state).store(slot + 1);
      return slot + 1;
    }
  }
  return 0;
}

void update(uint32_t entry, const std::string& title, bool visible) {
  WindowEntry* e = ownEntry(entry);
  if (!e) return;
  // Readers skip the slot while the text changes, so a search at that very moment does not find
  // the window.
  word(e->state).store(kBusy);
  copyText(e->title, sizeof e->title, title);
  e->visible = visible ? 1 : 0;
  word(e->state).store(entry);
}

void remove(uint32_t entry) {
  if (WindowEntry* e = ownEntry(entry)) word(e->state).store(0);
}

bool find(const std::string& name, bool byClass, Found& out) {
  Directory* d = directory();
  if (!d) return false;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    WindowEntry& e = d->entries[slot];
    const uint32_t state = word(e.state).load();
    if (state != slot + 1) continue;
    WindowEntry copy;
    std::memcpy(&copy, &e, sizeof copy);
    // A state that changed during the copy means that the copy may mix old and new fields, so it
    // is dropped.
    if (word(e.state).load() != state) continue;
    copy.title[sizeof copy.title - 1] = 0;
    copy.className[sizeof copy.className - 1] = 0;
    // The name is compared first, so the costlier check on the owner runs only for a match. A
    // stale match does not end the search, because a live window with the same name may follow.
    if (name != (byClass ? copy.className : copy.title) || stale(copy)) continue;
    out = Found{state, copy.helpWindow, copy.message, copy.token, copy.visible != 0, copy.className};
    return true;
  }
  return false;
}

namespace {

// Same copy and recheck as in find, but for a known entry number. `copy` may have been overwritten
// even when the answer is false.
bool liveEntry(uint32_t entry, WindowEntry& copy) {
  Directory* d = directory();
  if (!d || entry == 0 || entry > kSlots) return false;
  WindowEntry& e = d->entries[entry - 1];
  if (word(e.state).load() != entry) return false;
  std::memcpy(&copy, &e, sizeof copy);
  if (word(e.state).load() != entry || stale(copy)) return false;
  copy.title[sizeof copy.title - 1] = 0;
  copy.className[sizeof copy.className - 1] = 0;
  return true;
}

}  // namespace

bool restore(uint32_t entry) {
  WindowEntry copy;
  if (!liveEntry(entry, copy)) return false;
  // True means that the request was posted, not that the owner has already acted on it.
  return !platform::postWindowMessage(copy.helpWindow, copy.message, copy.token, int64_t(kRestore));
}

bool entryTitle(uint32_t entry, std::string& title, std::string& className) {
  WindowEntry copy;
  if (!liveEntry(entry, copy)) return false;
  title = copy.title;
  className = copy.className;
  return true;
}

bool postText(uint32_t entry, const std::u16string& text) {
  WindowEntry copy;
  if (!liveEntry(entry, copy)) return false;
  // Each UTF-16 unit travels in a message of its own, shifted above the low byte that carries the
  // operation: 'A' (0x41) is sent as 0x4100 | kTypeText. If a post fails, the units before it have
  // already been sent.
  for (char16_t unit : text)
    if (platform::postWindowMessage(copy.helpWindow, copy.message, copy.token,
                                    (int64_t(unit) << 8) | int64_t(kTypeText)))
      return false;
  return true;
}

bool findClassName(const std::string& title, std::string& className) {
  Found found;
  // `className` is left as it was when no window has the title.
  if (!find(title, false, found)) return false;
  className = found.className;
  return true;
}

}  // namespace vek::windows
