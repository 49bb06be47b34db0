// Watches of the files a client's view of the database was read from: the project's register,
// each controller's exists.mod and load list, and the files of its tasks, DPacs and text. A
// change is applied once to the shared object, by the first process that handles the kick, and
// reported to every client that watches it; a watch whose object was dropped destroys itself.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "name_db_internal.h"
#include "vekglib/file_watch.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"

namespace vek::nam {

// The kind decides what `object` is cast to, so it must match the shared object handed to the
// constructor.
enum class WatchKind { Project, ControllerExists, ControllerList, Task, Text, DPac };

// One client's watch of one shared object, entered in the client's map under the object's offset
// and in the process registry under its tag. It holds a reference on the object from construction
// to destruction, and it may delete itself inside Kicked, so a caller must not touch it after that
// call.
class CNameWatch {
 public:
  CNameWatch(VEKnameClient* owner, SharedObjectHeader* object, WatchKind kind, const char* path, int32_t* lastKick,
             int32_t* orphan, int32_t* watchers);
  ~CNameWatch();
  CNameWatch(const CNameWatch&) = delete;
  CNameWatch& operator=(const CNameWatch&) = delete;

  /// Whether `kick` is newer than the kick the object last handled (object locked).
  bool KickCheck(uint32_t kick);
  // Discards what was derived from the file and reads nothing itself. Both callers hold the
  // object's lock.
  void Reload();
  void Notify();
  /// Runs when the watch's file changed, in the owner's thread.
  void Kicked(uint32_t item);

  SharedObjectHeader* object;
  // Set to null before a delete by whoever has already taken the watch out of the client's map, so
  // that the destructor leaves the map alone.
  VEKnameClient* owner;
  WatchKind kind;
  uint32_t item = 0;
  // Zero means the watch was refused and holds neither a reference nor a registry entry.
  uint32_t tag = 0;
  bool dead = false;
  bool noOwner = false;

 private:
  CNameProject* projectOf() const;
  CNameController* controllerOf() const;
  // These pointers lead into the watched object itself, so they are good only while the watch
  // holds its reference.
  int32_t* lastKick_;
  int32_t* orphan_;
  // Count of watches on the object, or null for projects and controllers, which are not unloaded
  // when their last watch goes.
  int32_t* watchers_;
};

namespace {

template <class T>
T* at(uint32_t offset) {
  return sharedAddress<T>(offset);
}

// This process's watches by tag.
std::mutex g_watchLock;
// Callers hold g_watchLock. The map is never deleted, so it stays usable during static
// destruction.
std::unordered_map<uint32_t, CNameWatch*>& registry() {
  static auto* map = new std::unordered_map<uint32_t, CNameWatch*>;
  return *map;
}
uint32_t g_nextTag = 0;
std::atomic<int32_t> g_reloads{0};

// A watch, or none when the file-watch service refused it (reported).
template <class... Args>
void makeWatch(Args&&... args) {
  auto* w = new CNameWatch(std::forward<Args>(args)...);
  // A made watch is not returned, because the client's map now holds it. For a refused one the
  // destructor returns at once.
  if (w->tag == 0) delete w;
}

// The lock is released on return, before the caller runs Kicked. Kicked can delete the watch, and
// the destructor takes this same non-recursive mutex.
CNameWatch* watchOfTag(uint32_t tag) {
  std::lock_guard<std::mutex> hold(g_watchLock);
  auto it = registry().find(tag);
  return it == registry().end() ? nullptr : it->second;
}

int32_t watchRoutine(uint32_t wParam, uint32_t watchItem) {
  (void)wParam;
  uint32_t tag = 0;
  // The service hands back an item, and the tag leads to the watch through the registry. A late
  // call for a destroyed watch therefore finds nothing instead of a dangling pointer.
  if (!FileWatchGetWatchTag(watchItem, &tag)) return 1;
  if (CNameWatch* w = watchOfTag(tag)) w->Kicked(watchItem);
  return 1;
}

bool watching(VEKnameClient& client, SharedObjectHeader* object) {
  return client.watches.count(sharedOffset(object)) != 0;
}

CNameChangeItem* controllerItem(const CNameController& c) {
  auto* item = new CNameChangeItem;
  item->controller = c.name.c_str();
  item->pla = c.pla;
  item->ela = c.ela;
  return item;
}

// Unless the current client watches it already.
void watchController(VEKnameClient& client, CNameController& c) {
  if (!client.fileWatchClient) return;
  // The exists holder has its own header and so its own offset, which lets both watches of one
  // controller stand in the client's map side by side. An empty path gets no watch.
  if (!watching(client, &c.existsHolder.header) && *c.existsHolder.file.c_str())
    makeWatch(&client, &c.existsHolder.header, WatchKind::ControllerExists, c.existsHolder.file.c_str(),
              &c.existsHolder.lastKick, &c.existsHolder.orphan, nullptr);
  if (!watching(client, &c.header) && *c.loadListPath.c_str())
    makeWatch(&client, &c.header, WatchKind::ControllerList, c.loadListPath.c_str(), &c.lastKick, &c.orphan, nullptr);
}

// Mark stale: the object's number slot and every empty slot get the placeholder, a number the
// load list did not give is unset again.
template <class Entry>
void markStale(Entry& e, SharedOffsetVector& numbers, uint32_t placeholder, int32_t number) {
  // With slots {0, A, B}, A stale and number 1, the result is {placeholder, placeholder, B}. A
  // slot at `number` that holds another object is left as it is.
  for (int32_t i = 0; i < numbers.Size(); ++i)
    if (numbers.GetAt(i) == 0 || (i == number && numbers.GetAt(i) == sharedOffset(&e))) numbers.SetAt(i, placeholder);
}

}  // namespace

// ---- watches ----

CNameWatch::CNameWatch(VEKnameClient* ownerClient, SharedObjectHeader* watched, WatchKind watchKind, const char* path,
                       int32_t* lastKick, int32_t* orphan, int32_t* watchers)
    : object(watched), owner(ownerClient), kind(watchKind), lastKick_(lastKick), orphan_(orphan), watchers_(watchers) {
  {
    // The tag is registered before the service learns of it, so a kick can find the watch. The
    // scope ends here because the refusal path and the destructor of a replaced watch lock the
    // mutex again.
    std::lock_guard<std::mutex> hold(g_watchLock);
    // Zero is skipped when the counter wraps, since it marks a refused watch, and so is a tag
    // still in use.
    do tag = ++g_nextTag;
    while (tag == 0 || registry().count(tag));
    registry()[tag] = this;
  }
  if (!owner) {
    VEKmsgAssert("VEKname Filewatch without owner client", 0);
    SharedObjAddRef(object);
    noOwner = true;
    return;
  }
  int32_t error = 0;
  if (!FileWatchAddItem(owner->fileWatchClient, &item, path, 1, tag, 0, &error, path)) {
    item = 0;
    std::string text = "VEKname: the file @File cannot be watched.";
    const size_t p = text.find("@File");
    text.replace(p, 5, path);
    VEKmsgAssert(text.c_str(), CurrentNoPrompt() ? kNoPrompt : 0u);
    // Nothing but the registry entry has to be undone: the reference, the watcher count and the
    // map entry come only after the service accepts.
    std::lock_guard<std::mutex> hold(g_watchLock);
    registry().erase(tag);
    tag = 0;
    dead = true;
    return;
  }
  SharedObjAddRef(object);
  // Counted before an older watch is deleted below. Replacing the only watch takes the count from
  // 1 to 2 and back to 1, so the older one's destructor does not see zero and discard the
  // variables.
  if (watchers_) __atomic_add_fetch(watchers_, 1, __ATOMIC_SEQ_CST);
  CNameWatch*& slot = owner->watches[sharedOffset(object)];
  if (slot && slot != this) {
    CNameWatch* older = slot;
    slot = this;
    older->owner = nullptr;  // replaced: it no longer stands in the map
    delete older;
  }
  slot = this;
}

CNameWatch::~CNameWatch() {
  if (tag == 0) return;  // never made
  dead = true;
  if (item) FileWatchRemoveItem(item);
  item = 0;
  {
    std::lock_guard<std::mutex> hold(g_watchLock);
    registry().erase(tag);
  }
  if (owner) {
    // The entry is erased only if it is still this watch, as a newer one may have taken the slot.
    auto it = owner->watches.find(sharedOffset(object));
    if (it != owner->watches.end() && it->second == this) owner->watches.erase(it);
  }
  // A watch without an owner never raised the count, so it must not lower it.
  if (!noOwner && watchers_ && __atomic_sub_fetch(watchers_, 1, __ATOMIC_SEQ_CST) == 0 && !*orphan_) {
    // The machine's last watch of the object: its variables go back to the pool (a dropped
    // object's go with it).
    SharedObjGuard g(*object);
    Reload();
  }
  // The guard above has ended by now, so the object is not still locked through it when the
  // reference is given up.
  SharedObjRelease(object);
}

CNameController* CNameWatch::controllerOf() const {
  switch (kind) {
    // The watched header sits inside the controller, so the controller's address is found by
    // stepping back over the member's offset.
    case WatchKind::ControllerExists:
      return reinterpret_cast<CNameController*>(reinterpret_cast<char*>(object) -
                                                offsetof(CNameController, existsHolder));
    case WatchKind::ControllerList: return reinterpret_cast<CNameController*>(object);
    case WatchKind::Task: return at<CNameController>(reinterpret_cast<CNameTask*>(object)->controller);
    case WatchKind::Text: return at<CNameController>(reinterpret_cast<CNameText*>(object)->controller);
    case WatchKind::DPac: return at<CNameController>(reinterpret_cast<CNameDPac*>(object)->controller);
    case WatchKind::Project: break;
  }
  return nullptr;
}

CNameProject* CNameWatch::projectOf() const {
  if (kind == WatchKind::Project) return reinterpret_cast<CNameProject*>(object);
  CNameController* c = controllerOf();
  return c ? at<CNameProject>(c->project) : nullptr;
}

// The last kick is kept in the shared object, so when several processes get the same kick, the
// first stores it and returns true and the others find it equal and return false. Order is left to
// the service's comparison rather than a plain `<`.
bool CNameWatch::KickCheck(uint32_t kick) {
  const uint32_t last = uint32_t(*lastKick_);
  if (kick == last || FileWatchCompareKickIDs(kick, last) < 1) return false;
  *lastKick_ = int32_t(kick);
  return true;
}

void CNameWatch::Reload() {
  CNameRoot* r = AttachedRoot();
  switch (kind) {
    case WatchKind::Project: ReleaseControllers(*reinterpret_cast<CNameProject*>(object)); break;
    case WatchKind::ControllerExists:
    case WatchKind::ControllerList:
      if (CNameController* c = controllerOf()) c->Unload();
      break;
    case WatchKind::Task: {
      auto* t = reinterpret_cast<CNameTask*>(object);
      // Must run before the number is reset below, because the number is what finds the task's own
      // slot.
      if (CNameController* c = controllerOf(); c && r) markStale(*t, c->tasksByNumber, r->placeholderTask, t->number);
      if (!t->numberFromList) t->number = kTaskNumberUnset;
      t->ReleaseVariables();
      break;
    }
    case WatchKind::Text: reinterpret_cast<CNameText*>(object)->ReleaseVariables(); break;
    case WatchKind::DPac: {
      auto* d = reinterpret_cast<CNameDPac*>(object);
      // An unset number is passed as -1, which matches no index, so only the empty slots are
      // filled.
      if (CNameController* c = controllerOf(); c && r)
        markStale(*d, c->dpacsByNumber, r->placeholderDPac, d->number == kDPacNumberUnset ? -1 : d->number);
      if (!d->numberFromList) d->number = kDPacNumberUnset;
      d->moduleScope = 0;  // reverse names carry the DPac's name from now on
      // A library DPac keeps its variables through a change and gives them up only once it is
      // dropped.
      if (!d->library || d->orphan) d->ReleaseVariables();
      break;
    }
  }
}

void CNameWatch::Notify() {
  if (!owner) return;
  CNameController* c = controllerOf();
  CNameChangeItem* change = nullptr;
  // Each kind sends a bit of its own, from 1 for the project to 32 for a text. The project's
  // notice carries no change item.
  int32_t notifyKind = 1;
  switch (kind) {
    case WatchKind::Project: break;
    case WatchKind::ControllerExists:
    case WatchKind::ControllerList:
      if (!c) return;
      notifyKind = kind == WatchKind::ControllerExists ? 2 : 4;
      change = controllerItem(*c);
      break;
    case WatchKind::Task:
    case WatchKind::Text:
    case WatchKind::DPac: {
      if (!c) return;  // a library DPac sends nothing
      change = controllerItem(*c);
      if (kind == WatchKind::Task) {
        auto* t = reinterpret_cast<CNameTask*>(object);
        change->object = t->fileName.c_str();
        change->number = uint16_t(t->number);
        notifyKind = 8;
      } else if (kind == WatchKind::DPac) {
        auto* d = reinterpret_cast<CNameDPac*>(object);
        change->object = d->name.c_str();
        change->number = d->number;
        notifyKind = 16;
      } else {
        change->object = reinterpret_cast<CNameText*>(object)->fileName.c_str();
        notifyKind = 32;
      }
      break;
    }
  }
  owner->Notify(notifyKind, change);
}

// Kick 0 counts as no kick. The order is: apply the change under the locks if no process has done
// so yet, then notify the client whether or not this process applied it.
void CNameWatch::Kicked(uint32_t watchItem) {
  uint32_t kick = 0;
  if (dead || !FileWatchGetWatchKickID(watchItem, &kick) || kick == 0) return;
  // A dropped object has nothing left to apply, and its controller may be gone already: the
  // watch just goes.
  if (*orphan_) {
    delete this;
    return;
  }
  // Kept in locals, since the watch may be deleted before they are restored at the end.
  VEKnameClient* const previousClient = CurrentClient();
  const bool previousNoPrompt = CurrentNoPrompt();
  SetCurrentClient(owner);
  SetCurrentNoPrompt(false);
  CNameProject* project = projectOf();
  if (!project) {
    VEKmsgAssert("Illegal project in kicked watch", 0);
  } else {
    // The project is locked before the object. Both locks are released before the client is
    // notified or the watch deletes itself.
    SharedObjGuard p(project->header);
    SharedObjectHeader* const before = object;
    {
      SharedObjGuard o(*object);
      if (KickCheck(kick)) {
        if (!*orphan_) ++g_reloads;
        Reload();
      }
    }
    if (object != before) VEKmsgAssert("WatchTag.obj changed during mutate", 0);
  }
  // Read again because the object may have been dropped since the first check, for instance while
  // this thread waited for the locks.
  if (*orphan_)
    delete this;
  else
    Notify();
  SetCurrentClient(previousClient);
  SetCurrentNoPrompt(previousNoPrompt);
}

// ---- what the database calls ----

void RegisterFileWatchClient(VEKnameClient& client, const std::string& folder) {
  // Eight hex digits and the terminator: thread 0x1A2C gives "00001A2C".
  char thread[9];
  std::snprintf(thread, sizeof thread, "%08X", client.ThreadId());
  const std::string name = "VEKname client of project " + folder + " in thread " + thread;
  uint32_t message = 0;
  int32_t error = 0;
  if (!FileWatchRegClient(&client.fileWatchClient, reinterpret_cast<uintptr_t>(&watchRoutine), &message, FWE_Callback,
                          0, &error, name.c_str()))
    client.fileWatchClient = 0;
}

// Can be called repeatedly, since objects the client already watches are skipped. Controllers that
// are not loaded get no watch here.
void EnsureWatches(CNameProject& project) {
  VEKnameClient* client = CurrentClient();
  if (!client || !client->fileWatchClient) return;
  SharedObjGuard g(project.header);
  if (!watching(*client, &project.header))
    makeWatch(client, &project.header, WatchKind::Project, project.registerPath.c_str(), &project.lastKick,
              &project.orphan, nullptr);
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  while (Iterate(project.byName, position, key, value)) {
    CNameController* c = at<CNameController>(value);
    if (c && c->loaded) watchController(*client, *c);
  }
}

void WatchLoadedController(CNameController& controller) {
  if (VEKnameClient* client = CurrentClient()) watchController(*client, controller);
}

// The change is announced after the guard's scope has ended, because the kicked watches take the
// same project lock in Kicked.
void InvalidateProject(CNameProject& project) {
  {
    SharedObjGuard g(project.header);
    EnsureWatches(project);
    ReleaseControllers(project);
    EnsureWatches(project);
  }
  // Every client of the project hears of it through its project watch.
  FileWatchFileChanged(project.registerPath.c_str(), nullptr);
}

void InvalidateAllProjects() {
  CNameRoot* r = NameRoot();
  if (!r) return;
  VEKnameClient* const previous = CurrentClient();
  SharedObjGuard g(r->projects.header);
  // The folder names are copied out first, so the table is not being iterated while SetProject and
  // InvalidateProject run.
  std::vector<std::string> folders;
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  while (Iterate(r->projects, position, key, value)) folders.push_back(key->c_str());
  for (const std::string& folder : folders) {
    // Each project gets a short-lived client made current for the work. The caller's client is put
    // back after the loop.
    VEKnameClient temporary(0, 0);
    SetCurrentClient(&temporary);
    if (temporary.SetProject(folder.c_str()) && temporary.Project()) InvalidateProject(*temporary.Project());
  }
  SetCurrentClient(previous);
}

void DestroyWatches(VEKnameClient& client) {
  while (!client.watches.empty()) {
    CNameWatch* w = client.watches.begin()->second;
    // Erased and disowned before the delete, so the destructor does not search the map. The
    // service client is unregistered last, as each destructor still removes its item.
    client.watches.erase(client.watches.begin());
    w->owner = nullptr;
    delete w;
  }
  if (client.fileWatchClient) FileWatchUnRegClient(client.fileWatchClient);
  client.fileWatchClient = 0;
}

// `ownerKind` must match the object's real type, as it alone picks the cast. These watches pass
// the watcher count, so when the last one goes the object's variables are released.
void WatchVariableFile(uint8_t ownerKind, SharedObjectHeader* object) {
  VEKnameClient* client = CurrentClient();
  if (!client || !client->fileWatchClient || watching(*client, object)) return;
  switch (ownerKind) {
    case kOwnerTask: {
      auto* t = reinterpret_cast<CNameTask*>(object);
      makeWatch(client, object, WatchKind::Task, t->path.c_str(), &t->lastKick, &t->orphan, &t->watchers);
      break;
    }
    case kOwnerText: {
      auto* t = reinterpret_cast<CNameText*>(object);
      makeWatch(client, object, WatchKind::Text, t->path.c_str(), &t->lastKick, &t->orphan, &t->watchers);
      break;
    }
    case kOwnerDPac: {
      auto* d = reinterpret_cast<CNameDPac*>(object);
      if (d->library) return;
      makeWatch(client, object, WatchKind::DPac, d->path.c_str(), &d->lastKick, &d->orphan, &d->watchers);
      break;
    }
    default: break;
  }
}

// The resulting kick lets watches of the path find the orphan flag set and delete themselves, so
// the flag must be set before this call.
void AnnounceOrphan(const char* path) {
  if (path && *path) FileWatchFileChanged(path, nullptr);
}

// Counts changes this process applied through kicks. Reloads made by a watch's destructor are not
// included.
int32_t WatchReloadCount() { return g_reloads; }

}  // namespace vek::nam
