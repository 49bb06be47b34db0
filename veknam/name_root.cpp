// The database root (registered block 240), the attachment of processes and clients, projects
// and their module registers, and the destroy routines of the database's records.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "name_db_internal.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "routines.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_moddir.h"
#include "vekglib/locale.h"
#include "vekglib/locks.h"
#include "vekglib/network_names.h"
#include "vekglib/paths.h"
#include "vekglib/shared_heap.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/virtual_drives.h"

namespace vek::nam {
namespace {

// Registration in NameRoot and removal in destroyRoot must use the same number, or a process
// attaching later would miss the shared root.
constexpr int32_t kRootBlockNumber = 240;

// Held by NameRoot and DetachProcess for their whole run, so g_root and g_processRecord change
// together and two threads cannot attach this process twice.
std::mutex g_attachMutex;
uint32_t g_root = 0;  // this process's view of the root, 0 while detached
// Offset of this process's entry in the root's process list. Its reference is dropped in
// DetachProcess, or by another process's sweep once this one has ended.
uint32_t g_processRecord = 0;
thread_local VEKnameClient* t_client = nullptr;
thread_local bool t_noPrompt = false;

template <class T>
T* at(uint32_t offset) {
  return sharedAddress<T>(offset);
}

template <class T>
T* allocate() {
  // The record starts as zero bytes and no C++ constructor runs, so the makers must construct
  // headers, strings, lists and maps themselves before use; fields they leave out start as 0.
  auto* p = static_cast<T*>(VEKSharedNew(sizeof(T)));
  std::memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

// ---- destroy routines ----

// Tasks, DPacs and texts: their two texts, then the record.
template <class Entry, SharedString Entry::*Name>
int32_t destroyFileEntry(void* object) {
  auto* e = static_cast<Entry*>(object);
  // The offset is 0 when no variable was ever asked for, which DestroyVarTable ignores. Otherwise
  // the table's own destroy routine puts its entries back into the pool.
  DestroyVarTable(e->variables);
  e->variables = 0;
  (e->*Name).clear();
  e->path.clear();
  VEKSharedDelete(e);
  return 0;
}

int32_t destroyController(void* object) {
  auto* c = static_cast<CNameController*>(object);
  // Unload comes first, while the maps and texts it may need still exist. The holder's file text
  // is cleared below as well, because the embedded holder has no destroy routine of its own.
  c->Unload();
  c->tasksByNumber.Free();
  c->dpacsByNumber.Free();
  for (SharedNameMap* m : {&c->tasksByName, &c->dpacsByName, &c->allFiles, &c->moduleScope}) m->removeAll();
  for (SharedString* s : {&c->name, &c->title, &c->model, &c->existsHolder.file, &c->loadListPath, &c->userAreaTitle})
    s->clear();
  VEKSharedDelete(c);
  return 0;
}

int32_t destroyProject(void* object) {
  auto* p = static_cast<CNameProject*>(object);
  // After detachFromProject the maps are already empty and this finds nothing to release; it
  // matters for a project that is dropped by another path.
  ReleaseControllers(*p);
  p->canonicalFolder.clear();
  p->registerPath.clear();
  VEKSharedDelete(p);
  return 0;
}

// ---- attachments ----

CNameAttachment* newAttachment(uint32_t project) {
  auto* a = allocate<CNameAttachment>();
  a->header.construct();
  a->pid = platform::currentProcessId();
  // The system may give the id of an ended process to a new one. The start time tells the two
  // apart, which is why attachmentAlive compares both.
  a->startTime = platform::processStartTime(a->pid);
  a->project = project;
  return a;
}

bool attachmentAlive(const CNameAttachment& a) { return platform::isProcessAlive(a.pid, a.startTime); }

// Takes only the node out, and does nothing when the value is absent. The reference that belonged
// to the list entry is left for the caller to release.
void removeFromList(SharedOffsetList& list, uint32_t value) {
  SharedObjGuard g(list.header);
  if (SharedListNode* n = list.find(value)) list.removeNode(n);
}

CNameRoot* root() { return at<CNameRoot>(g_root); }

// Runs once per shared block, in the process that created it, before any other process may use the
// root.
void constructRoot(CNameRoot* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->header.construct();
  r->projects.construct(10);
  r->libraryDPacs.construct(10);
  r->clients.construct(10);
  r->processes.construct(10);
  // One variable entry is allowed per 1024 bytes of the largest heap size: a heap of 67108864
  // bytes gives a limit of 65536 entries.
  r->poolLimit = int32_t(VEKlibGetMaximumSharedHeapSize() / 1024);
  // The placeholders belong to no controller (offset 0), and the root holds their only initial
  // reference until destroyRoot.
  r->placeholderTask = sharedOffset(newTask("", "", 0));
  r->placeholderDPac = sharedOffset(newDPac("", "", 0));
  constructPool(*r);
}

void destroyRoot(CNameRoot* r) {
  r->projects.removeAll();
  r->libraryDPacs.removeAll();
  r->clients.removeAll();
  r->processes.removeAll();
  // The placeholders must go before the pool, since destroying a variable table puts its entries
  // back on the pool's free list.
  SharedObjRelease(at<SharedObjectHeader>(r->placeholderTask));
  SharedObjRelease(at<SharedObjectHeader>(r->placeholderDPac));
  destroyPool(*r);
  // The number is withdrawn before the memory is freed, so that a process attaching later creates
  // a new root instead of being handed the old block.
  VEKlibUnRegisterSharedBlock(kRootBlockNumber);
  VEKSharedDelete(r);
}

// Drops the library DPacs once no project is left (projects map held).
void releaseLibraryDPacs(CNameRoot& r) {
  if (r.projects.count > 0 || r.libraryDPacs.count == 0) return;
  SharedObjGuard g(r.libraryDPacs.header);
  // The offsets are copied out first, because the map has to be empty before the references are
  // dropped and its nodes are gone by then.
  std::vector<uint32_t> dpacs;
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  while (Iterate(r.libraryDPacs, position, key, value)) dpacs.push_back(value);
  r.libraryDPacs.removeAll();
  for (uint32_t d : dpacs) {
    auto* dpac = at<CNameDPac>(d);
    dpac->library = 0;
    // A DPac somebody still references lives on after the map's reference is released; the mark
    // tells its holder that the database no longer lists it.
    dpac->orphan = 1;
    SharedObjRelease(&dpac->header);
  }
}

// One client less on `project` (projects map held); the last one takes the project away.
void detachFromProject(CNameRoot& r, CNameProject* project) {
  SharedObjGuard g(project->header);
  // The record holds one reference for the projects map and one per client. With three clients
  // there are four references and a use count of 3; each detach takes one of both, and the third
  // finds the count at 0 and drops the map's reference too.
  if (--project->clientUseCount <= 0) {
    project->clientUseCount = 0;
    r.projects.remove(project->canonicalFolder.c_str());
    project->orphan = 1;
    ReleaseControllers(*project);
    SharedObjRelease(&project->header);  // the projects map's reference
  }
  SharedObjRelease(&project->header);  // the client's
}

// Undoes what ended processes left behind. The caller holds the projects map, which
// detachFromProject needs. Offsets are collected before anything is removed, because removing a
// node would break the walk over the list.
void sweepLocked(CNameRoot& r) {
  std::vector<uint32_t> ended;
  {
    SharedObjGuard g(r.clients.header);
    for (SharedListNode* n = r.clients.first(); n; n = r.clients.next(n))
      if (!attachmentAlive(*at<CNameAttachment>(n->value))) ended.push_back(n->value);
  }
  for (uint32_t e : ended) {
    auto* a = at<CNameAttachment>(e);
    removeFromList(r.clients, e);
    // The project is read from the record before the release below, which may free the record.
    if (a->project) detachFromProject(r, at<CNameProject>(a->project));
    SharedObjRelease(&a->header);
  }
  ended.clear();
  {
    SharedObjGuard g(r.processes.header);
    for (SharedListNode* n = r.processes.first(); n; n = r.processes.next(n))
      if (!attachmentAlive(*at<CNameAttachment>(n->value))) ended.push_back(n->value);
  }
  for (uint32_t e : ended) {
    removeFromList(r.processes, e);
    SharedObjRelease(at<SharedObjectHeader>(e));
  }
  // Comes last because the clients dropped above may have taken the last project with them.
  releaseLibraryDPacs(r);
}

std::string copyText(const char* text) { return text ? text : ""; }

// The key of a folder in the projects map: its canonical name with "." and ".." steps and
// trailing separators taken out, so that every spelling of one folder finds one project (letter
// case does not matter to the map).
std::string projectKey(const char* folder) {
  int32_t error = 0;
  const std::string canonical = copyText(VEKlibGetCanonicalName(folder, 0, &error));
  if (canonical.empty()) return canonical;
  const char separator = canonical.find('\\') != std::string::npos ? '\\' : '/';
  // A negative root length counts as no root, so the loop starts at the first character.
  const size_t root = size_t(std::max(0, VEKlibGetRootLength(canonical.c_str())));
  std::vector<std::string> steps;
  std::string step;
  // The loop runs one position past the end so that the last step is stored without a trailing
  // separator. With a root length of 3, "C:\a\.\b\..\c\" stores a, skips ".", stores b, drops it
  // again at "..", stores c and ignores the empty last step: the key is "C:\a\c".
  for (size_t i = root; i <= canonical.size(); ++i) {
    if (i == canonical.size() || canonical[i] == '/' || canonical[i] == '\\') {
      if (step == "..") {
        // A ".." with no step left is dropped, so the key never climbs above the root.
        if (!steps.empty()) steps.pop_back();
      } else if (!step.empty() && step != ".") {
        steps.push_back(step);
      }
      step.clear();
    } else {
      step += canonical[i];
    }
  }
  std::string key = canonical.substr(0, root);
  for (size_t i = 0; i < steps.size(); ++i) key += (i ? std::string(1, separator) : std::string()) + steps[i];
  if (key.empty()) key = canonical.substr(0, root);
  return key;
}

}  // namespace

// ---- helpers ----

std::string dirSlash(const std::string& dir) { return copyText(VEKlibAttachDirSlash(dir.c_str())); }

// The option counts as given wherever its text occurs in the options, position 0 included; null
// options contain none.
bool hasOption(const char* options, const char* option) { return options && locale::find(options, option) >= 0; }

// The result is strictly greater than n, so a prime n is not returned itself: 17 gives 19, and 0
// gives 2. Divisors are tried up to the square root of the candidate.
uint32_t primeAbove(uint32_t n) {
  for (uint32_t c = n + 1;; ++c) {
    bool prime = c >= 2;
    for (uint32_t d = 2; prime && d * d <= c; ++d) prime = c % d != 0;
    if (prime) return c;
  }
}

VEKnameClient* CurrentClient() { return t_client; }
void SetCurrentClient(VEKnameClient* client) { t_client = client; }
// Either source is enough: the thread's own setting or the flag of its current client. Clearing
// the thread's setting therefore does not bring prompts back for a client that suppresses them.
bool CurrentNoPrompt() { return t_noPrompt || (t_client && (t_client->Flags() & kNoPrompt)); }
void SetCurrentNoPrompt(bool noPrompt) { t_noPrompt = noPrompt; }

uint32_t readerFlags() { return 0x18u | (CurrentNoPrompt() ? kNoPrompt : 0u); }

// Empty without a current client, so paths built on it then lack their project folder.
std::string clientFolder() { return t_client ? dirSlash(t_client->Folder()) : std::string(); }

// ---- the root ----

CNameRoot* NameRoot() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (g_root) return root();
  // Without a shared heap nothing is remembered, so a later call tries again.
  if (!VEKlibSharedBase) return nullptr;
  void* block = nullptr;
  int32_t created = 0;
  VEKlibRegisterSharedBlock(kRootBlockNumber, sizeof(CNameRoot), &block, &created);
  auto* r = static_cast<CNameRoot*>(block);
  // Only the process whose registration created the block constructs it; the others find it ready
  // and just add themselves to the process list.
  if (created) constructRoot(r);
  CNameAttachment* me = newAttachment(0);
  g_processRecord = sharedOffset(me);
  r->processes.addTail(g_processRecord);
  g_root = sharedOffset(r);
  // This is the lock DetachProcess takes before it counts the processes. It is given up only when
  // the root is constructed and this process is listed; earlier, a detaching process could find
  // the list empty and destroy the root.
  VEKlibGCSUnlock(g_root);
  return r;
}

// Unlike NameRoot it neither attaches nor takes g_attachMutex. Destroy routines can thus call it
// during DetachProcess, which holds that mutex; locking it a second time on the same thread is not
// allowed.
CNameRoot* AttachedRoot() { return root(); }

void SweepEndedClients() {
  CNameRoot* r = NameRoot();
  if (!r) return;
  // sweepLocked expects the projects map to be held.
  SharedObjGuard g(r->projects.header);
  sweepLocked(*r);
}

void DetachProcess() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (!g_root) return;
  CNameRoot* r = root();
  // Keeps other processes from attaching between the count of the remaining processes and the
  // destruction of the root.
  VEKlibGCSLock(g_root, -1);
  bool last = false;
  {
    // The guard lives in its own block because it must be gone before destroyRoot frees the map it
    // locks.
    SharedObjGuard g(r->projects.header);
    removeFromList(r->processes, g_processRecord);
    SharedObjRelease(at<SharedObjectHeader>(g_processRecord));
    // Sweeping before the count keeps the records of crashed processes from holding the root
    // alive.
    sweepLocked(*r);
    last = r->processes.count == 0;
  }
  const uint32_t rootLock = g_root;
  if (last) destroyRoot(r);
  // The lock goes by the number of the offset, so it can be released although the root's memory
  // may already be freed.
  VEKlibGCSUnlock(rootLock);
  g_root = g_processRecord = 0;
}

int32_t ProjectCount() {
  // Asking for the count attaches the process if it was not attached yet.
  CNameRoot* r = NameRoot();
  if (!r) return 0;
  SharedObjGuard g(r->projects.header);
  return r->projects.count;
}

int32_t LibraryDPacCount() {
  CNameRoot* r = NameRoot();
  if (!r) return 0;
  SharedObjGuard g(r->libraryDPacs.header);
  return r->libraryDPacs.count;
}

CNameProject* FindProject(const char* folder) {
  CNameRoot* r = NameRoot();
  if (!r || !folder) return nullptr;
  const std::string canonical = projectKey(folder);
  uint32_t value = 0;
  // No reference is added for the caller, so the pointer holds only as long as something else
  // keeps the project, such as a client attached to it.
  return r->projects.lookup(canonical.c_str(), value) ? at<CNameProject>(value) : nullptr;
}

// ---- clients ----

VEKnameClient::VEKnameClient(uint32_t flags, uintptr_t target)
    : flags_(flags), threadId_(platform::currentThreadId()), target_(target) {}

VEKnameClient::~VEKnameClient() {
  VEKnameClient* const previous = t_client;
  // The client is made current while it is taken apart, so that code called from here sees its
  // folder and flags. Afterwards the previous client returns, or null if that was this one, as the
  // pointer would outlive the object.
  t_client = this;
  ReleaseProject();
  DestroyWatches(*this);
  for (CNameChangeItem* item : pending_) delete item;
  pending_.clear();
  t_client = previous == this ? nullptr : previous;
}

// Hands the item over to the caller: once out of pending_, the destructor no longer deletes it.
// The item is matched by address, and false means it was not pending here.
bool VEKnameClient::TakeItem(CNameChangeItem* item) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (*it == item) {
      pending_.erase(it);
      return true;
    }
  return false;
}

CNameProject* VEKnameClient::Project() const { return at<CNameProject>(project_); }

// Answers -1 on success and 0 on failure. The old project is released first, so after a failure
// the client has no project at all. The client stays the thread's current one either way.
int32_t VEKnameClient::SetProject(const char* folder) {
  SetCurrentClient(this);
  ReleaseProject();
  CNameRoot* r = NameRoot();
  if (!r || !folder || !*folder) return 0;
  int32_t error = 0;
  // Two forms of the folder are kept apart: the key decides which shared project is meant, while
  // folder_ is the translated path from which this client reads files.
  const std::string canonical = projectKey(folder);
  folder_ = copyText(VEKTransVirtDrive(folder, 0, &error));
  if (canonical.empty() || folder_.empty()) return 0;

  // Held to the end, so that look-up and insertion are one step and two clients opening the same
  // folder cannot create two projects.
  SharedObjGuard g(r->projects.header);
  // A project whose clients have all ended is removed here first, so its register is read afresh
  // instead of being reused.
  sweepLocked(*r);
  uint32_t value = 0;
  CNameProject* project = nullptr;
  if (r->projects.lookup(canonical.c_str(), value)) {
    project = at<CNameProject>(value);
  } else {
    project = allocate<CNameProject>();
    constructNamHeader(project->header, kProjectDestroy);
    project->canonicalFolder.construct(canonical.c_str());
    project->registerPath.construct();
    project->byAddress.construct(2);
    project->byName.construct(2);
    ReadRegister(*project, folder_, flags_);
    if (project->readState != 0) {
      // The project is not in the map yet, so this drops its only reference and destroys it.
      SharedObjRelease(&project->header);
      return 0;
    }
    *r->projects.findOrInsert(canonical.c_str()) = sharedOffset(project);  // the map's reference
  }
  {
    SharedObjGuard p(project->header);
    ++project->clientUseCount;
    SharedObjAddRef(&project->header);
  }
  // The record lets a later sweep in any process detach this client should its process end without
  // calling ReleaseProject.
  CNameAttachment* a = newAttachment(sharedOffset(project));
  record_ = sharedOffset(a);
  r->clients.addTail(record_);
  project_ = sharedOffset(project);
  return -1;
}

void VEKnameClient::ReleaseProject() {
  if (!project_) return;
  CNameRoot* r = NameRoot();
  SharedObjGuard g(r->projects.header);
  // List entry and use count go under the same lock, so no sweep can detach this client a second
  // time.
  removeFromList(r->clients, record_);
  SharedObjRelease(at<SharedObjectHeader>(record_));
  detachFromProject(*r, at<CNameProject>(project_));
  releaseLibraryDPacs(*r);
  project_ = record_ = 0;
}

// ---- projects ----

void ReadRegister(CNameProject& project, const std::string& folder, uint32_t flags) {
  SharedObjGuard g(project.header);
  const std::string path = dirSlash(folder) + "modules.dir";
  project.registerPath.assign(path);
  VEKINTPHANDLE handle = nullptr;
  uint32_t status = 0;
  const int32_t ok = VEKintpOpenReadModDirFile(path.c_str(), &handle, 0x18u | (flags & kNoPrompt), &status, nullptr);
  if (!ok) {
    if (handle) VEKintpDeleteIntpHandle(&handle);
    // The maps stay as they are and state 1 marks the register as unread, so the next controller
    // look-up tries again, while SetProject gives up the new project.
    project.readState = 1;
    return;
  }
  // This also sets readState to 1; it returns to 0 only at the end, when both maps are filled.
  ReleaseControllers(project);
  struct Entry {
    std::string name, title, model;
    uint16_t pla, ela;
  };
  std::vector<Entry> entries;
  VEKINTPPOS position = nullptr;
  const char *name = nullptr, *description = nullptr, *title = nullptr, *model = nullptr;
  uint16_t pla = 0, ela = 0;
  // The texts are copied because the handle is deleted before they are used, and the number of
  // entries is needed first to size the maps.
  while (VEKintpGetNextController(handle, &name, &pla, &ela, &description, &title, &model, &position))
    entries.push_back({copyText(name), copyText(title), copyText(model), pla, ela});
  VEKintpDeleteIntpHandle(&handle);

  // Leaves about a quarter more buckets than entries: 10 entries give 10 * 5 / 4 + 5 = 17, and the
  // next prime is 19.
  const uint32_t buckets = primeAbove(uint32_t(entries.size() * 5 / 4 + 5));
  SetBucketCount(project.byAddress, buckets, false);
  SetBucketCount(project.byName, buckets, false);
  // Duplicates are treated differently in the two maps: for an address the first entry stays in
  // the map and later ones are chained behind it, for a name the last entry replaces the earlier
  // one.
  for (const Entry& e : entries) {
    if (e.pla == 0 && e.ela == 0) continue;
    CNameController* c =
        newController(e.name.c_str(), e.pla, e.ela, e.title.c_str(), e.model.c_str(), sharedOffset(&project));
    // The lowest byte stays 0: pla 2 and ela 5 give 0x020500. FindControllerByAddress must build
    // its key the same way.
    const uint32_t key = uint32_t(e.pla) << 16 | uint32_t(e.ela) << 8;
    uint32_t first = 0;
    if (project.byAddress.lookup(key, first)) {
      CNameController* last = at<CNameController>(first);
      while (last && last->nextSameAddress) last = at<CNameController>(last->nextSameAddress);
      if (last) last->nextSameAddress = sharedOffset(c);
    } else {
      *project.byAddress.findOrInsert(key) = sharedOffset(c);
    }
    *project.byName.findOrInsert(e.name.c_str()) = sharedOffset(c);
  }
  project.readState = 0;
}

void ReleaseControllers(CNameProject& project) {
  SharedObjGuard g(project.header);
  // Every controller once: those in the name map, and those a later entry of their name hid,
  // which only the address map and its same-address chains reach.
  std::set<uint32_t> controllers;
  uint32_t position = kIterateStart, value = 0, key = 0;
  const SharedString* name = nullptr;
  while (Iterate(project.byName, position, name, value)) controllers.insert(value);
  position = kIterateStart;
  while (Iterate(project.byAddress, position, key, value))
    for (uint32_t c = value; c; c = at<CNameController>(c)->nextSameAddress) controllers.insert(c);
  // Both maps are emptied before any reference is dropped, so no look-up can reach a controller
  // that may be gone.
  project.byName.removeAll();
  project.byAddress.removeAll();
  // A controller has one reference for both maps together, hence the set: releasing once per map
  // would drop it twice. Marks and announcements precede the release, which may free the
  // controller and its texts.
  for (uint32_t c : controllers) {
    auto* controller = at<CNameController>(c);
    controller->orphan = 1;
    controller->existsHolder.orphan = 1;
    AnnounceOrphan(controller->loadListPath.c_str());
    AnnounceOrphan(controller->existsHolder.file.c_str());
    SharedObjRelease(&controller->header);
  }
  // The next look-up made with a current client reads the register again.
  project.readState = 1;
}

CNameController* CNameProject::FindControllerByName(const char* name) {
  SharedObjGuard g(header);
  // The register is read on demand. That needs the folder of the current client; without one, the
  // search goes on in whatever the maps hold. ReadRegister locks the project again, so the
  // project's lock has to nest.
  if (readState == 1 && CurrentClient()) {
    ReadRegister(*this, CurrentClient()->Folder(), CurrentClient()->Flags());
    EnsureWatches(*this);
  }
  uint32_t value = 0;
  return name && byName.lookup(name, value) ? at<CNameController>(value) : nullptr;
}

CNameController* CNameProject::FindControllerByAddress(uint32_t pla, uint32_t ela) {
  SharedObjGuard g(header);
  if (readState == 1 && CurrentClient()) {
    ReadRegister(*this, CurrentClient()->Folder(), CurrentClient()->Flags());
    EnsureWatches(*this);
  }
  // Larger values would run into the neighbouring part of the key: pla 0 with ela 256 gives 65536,
  // the key of pla 1 with ela 0.
  if (pla > 255 || ela > 255) return nullptr;
  uint32_t value = 0;
  // Several controllers may share the address; this gives the first one registered, and the others
  // follow through nextSameAddress.
  return byAddress.lookup(pla << 16 | ela << 8, value) ? at<CNameController>(value) : nullptr;
}

// Nothing is read here, so several changes in a row cost a single read at the next look-up.
void CNameProject::Invalidate() { ReleaseControllers(*this); }

// ---- makers ----

CNameTask* newTask(const std::string& fileName, const std::string& path, uint32_t controller) {
  auto* t = allocate<CNameTask>();
  constructNamHeader(t->header, kTaskDestroy);
  t->fileName.construct(fileName.c_str());
  t->path.construct(path.c_str());
  t->controller = controller;
  // While this marker stands, the first full read of the file may take the number from its head.
  t->number = kTaskNumberUnset;
  return t;
}

CNameDPac* newDPac(const std::string& name, const std::string& path, uint32_t controller) {
  auto* d = allocate<CNameDPac>();
  constructNamHeader(d->header, kDPacDestroy);
  d->name.construct(name.c_str());
  d->path.construct(path.c_str());
  d->controller = controller;
  d->number = kDPacNumberUnset;
  // A negative size means not yet known; for a BPac whose head gives none, the reader then puts in
  // the length of its ruler.
  d->size = -1;
  return d;
}

CNameText* newText(const std::string& fileName, const std::string& path, uint32_t controller) {
  auto* t = allocate<CNameText>();
  constructNamHeader(t->header, kTextDestroy);
  t->fileName.construct(fileName.c_str());
  t->path.construct(path.c_str());
  t->controller = controller;
  return t;
}

CNameController* newController(const char* name, uint16_t pla, uint16_t ela, const char* title, const char* model,
                               uint32_t project) {
  auto* c = allocate<CNameController>();
  constructNamHeader(c->header, kControllerDestroy);
  c->name.construct(name);
  c->title.construct(title);
  c->model.construct(model);
  c->pla = pla;
  c->ela = ela;
  // The holder's add-reference and release entries reach the controller's header.
  c->existsHolder.header.construct();
  c->existsHolder.header.addRef.adjustment = int32_t(offsetof(CNameController, existsHolder));
  c->existsHolder.header.release.adjustment = int32_t(offsetof(CNameController, existsHolder));
  // The holder lies inside the controller's memory and must not be destroyed on its own;
  // destroyController clears its file text.
  c->existsHolder.header.destroy.routine = 0;
  c->existsHolder.file.construct();
  c->loadListPath.construct();
  // Only the offset is kept, without a reference. The project releases its controllers, and a
  // reference back would keep both alive for good.
  c->project = project;
  c->ioFromProperties = kNoOfIOUnset;
  c->ioResolved = kNoOfIOUnset;
  c->userAreaTitle.construct(VEKintp_UndefinedAttr);
  c->tasksByNumber.construct(32);
  c->tasksByName.construct(2);
  c->dpacsByNumber.construct(32);
  c->dpacsByName.construct(2);
  c->allFiles.construct(2);
  c->moduleScope.construct(2);
  SetBucketCount(c->tasksByName, 17, false);
  SetBucketCount(c->dpacsByName, 53, false);
  SetBucketCount(c->allFiles, 53, false);
  SetBucketCount(c->moduleScope, 23, false);
  return c;
}

// Records in shared memory name their destroy routine by number, because a function may lie at
// another address in each process. A process must therefore register these before it can drop the
// last reference to a record, even one that another process made.
void registerDatabaseRoutines() {
  registerSharedRoutine(namRoutine(kProjectDestroy), destroyProject);
  registerSharedRoutine(namRoutine(kControllerDestroy), destroyController);
  registerSharedRoutine(namRoutine(kTaskDestroy), destroyFileEntry<CNameTask, &CNameTask::fileName>);
  registerSharedRoutine(namRoutine(kDPacDestroy), destroyFileEntry<CNameDPac, &CNameDPac::name>);
  registerSharedRoutine(namRoutine(kTextDestroy), destroyFileEntry<CNameText, &CNameText::fileName>);
}

}  // namespace vek::nam
