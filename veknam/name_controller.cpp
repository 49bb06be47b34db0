// A controller's contents, read the first time something inside it is asked for: its load list's
// tasks, DPacs and text, its properties, the user QPacs its model names; the numbers read lazily
// from the heads; the I/O count through the model cache of the process.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "name_db_internal.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale.h"
#include "vekglib/paths.h"
#include "vekglib/shared_heap.h"
#include "vekglib/text.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/virtual_drives.h"

namespace vek::nam {
namespace {

template <class T>
T* at(uint32_t offset) {
  return sharedAddress<T>(offset);
}

// Building a std::string from a null pointer is undefined, so null becomes the empty string here.
// The callers therefore test for empty and not for null.
std::string copyText(const char* text) { return text ? text : ""; }

std::string profileString(const std::string& file, const char* section, const char* key, const char* def) {
  return copyText(VEKintpGetProfileString(file.c_str(), section, key, def));
}

bool sameText(const char* a, const char* b) { return locale::equal(a, b); }

// The extension's first four characters are ".TSC", ignoring case.
bool isTsc(const std::string& name) {
  // Just four characters are compared, so ".tscx" passes as well as ".tsc". The length test turns
  // away a shorter extension such as ".ts".
  const char* ext = VEKlibGetExtension(name.c_str());
  return ext && locale::equalN(ext, ".TSC", 4) && std::strlen(ext) >= 4;
}

// The search starts behind the last slash so that a dot in a folder name does not count:
// "a.b\Pump" has no extension, "a.b\Pump.tse" has one. A bare dot at the end counts as an
// extension.
bool hasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

std::string withExtension(const std::string& path, const char* extension) {
  return copyText(VEKlibSetExtension(path.c_str(), extension));
}

// The number behind "/LN=" (0 without digits), 255 for "/LN=Proc" at the end when `proc` is set;
// -1 without the option.
int32_t listNumber(const char* options, bool proc) {
  // -1 tells the caller to leave the number unset, so that it is read from the file's head later;
  // 0 is a real result and is stored.
  if (!options) return -1;
  const int at = locale::find(options, "/LN=");
  if (at < 0) return -1;
  std::string from = options + at;  // the reader ends the options with a blank
  while (!from.empty() && (from.back() == ' ' || from.back() == '\t')) from.pop_back();
  // The comparison takes in the whole rest of the options, which is why the blanks are trimmed
  // first. "/LN=Proc " gives 255; with `proc` false, as for DPacs, the same text falls through to
  // strtol and gives 0.
  if (proc && locale::equal(from.c_str(), "/LN=Proc")) return 255;
  // strtol stops at the first character that is no digit, so options behind the number do no harm:
  // "/LN=12 /MS" gives 12. The 4 skips "/LN=".
  return int32_t(std::strtol(from.c_str() + 4, nullptr, 10));
}

int32_t decimal(const char* text) { return text ? int32_t(std::strtol(text, nullptr, 10)) : 0; }

// Signs, blanks and the empty string are refused. NoOfIO uses this to tell a written count from
// other text, which decimal alone would turn into 0.
bool isDecimal(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The head's parameter, null when the head or the parameter is missing.
struct Head {
  VEKINTPHANDLE handle = nullptr;
  const char* name = nullptr;
  explicit Head(const std::string& path) {
    uint32_t status = 0;
    // A failed open may still hand back a handle. It is deleted at once, and the later tests of
    // `handle` rely on the deletion having cleared it; a null handle is how param and
    // CNameDPac::Number recognise a missing head.
    if (!VEKintpOpenReadVEKLHeadFile(path.c_str(), &handle, &name, readerFlags(), &status, nullptr) && handle)
      VEKintpDeleteIntpHandle(&handle);
  }
  // The handle lives as long as the Head object. The Number methods turn parameter values into
  // integers while their Head still exists, so no text of the head is used after the deletion.
  ~Head() {
    if (handle) VEKintpDeleteIntpHandle(&handle);
  }
  // The walk starts from the first parameter on each call, so keys can be asked for in whatever
  // order; of two parameters with one name the first wins.
  const char* param(const char* key) const {
    if (!handle) return nullptr;
    VEKINTPPOS position = nullptr;
    const char *paramName = nullptr, *value = nullptr;
    while (VEKintpGetNextVEKLHeadParam(handle, &paramName, &value, &position))
      if (locale::equal(paramName, key)) return value;
    return nullptr;
  }
};

std::string slibFolder() {
  int32_t error = 0;
  return dirSlash(copyText(VEKTransVirtDrive("SLib:", 0, &error)));
}

// A path of the load list translated in the controller's context; a relative one lies in the
// controller folder.
std::string entryPath(VEKVirtContext context, const std::string& folder, const char* entry) {
  int32_t error = 0;
  std::string path = copyText(VEKTransContextVirtDrive(context, entry, 0, &error));
  // Without a root the translated text is dropped and the entry as written is put behind the
  // folder. `folder` must end in a slash: "C:\P\C1\" and "Pump1.tse" give "C:\P\C1\Pump1.tse".
  if (path.empty() || VEKlibGetRootLength(path.c_str()) == 0) path = folder + entry;
  return path;
}

// Empties the map and releases its entries, orphaned; library DPacs are only taken out.
template <class Entry>
void releaseAll(SharedNameMap& map) {
  // The offsets are collected first because removing entries during the walk would upset the
  // iteration. The map is emptied before the releases, so that it never holds the offset of an
  // object already given up.
  std::vector<uint32_t> values;
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  while (Iterate(map, position, key, value)) values.push_back(value);
  map.removeAll();
  for (uint32_t v : values) {
    Entry* e = at<Entry>(v);
    if (!e) continue;
    // A library DPac belongs to the root's library map and may be in use by other controllers, so
    // it is neither orphaned nor released here.
    if constexpr (std::is_same_v<Entry, CNameDPac>)
      if (e->library) continue;
    // The order matters: the orphan mark is set before the change is announced, and the path must
    // be read before the release, which may destroy the object.
    e->orphan = 1;
    AnnounceOrphan(e->path.c_str());
    SharedObjRelease(&e->header);
  }
}

std::mutex g_modelMutex;
// Entries are added by NoOfIO and not removed by Unload, so a model's count, once read, holds for
// this process even when its .mdd file changes.
std::unordered_map<std::string, int32_t> g_models;  // upper-case model name -> I/O count

std::string modelKey(const char* model) {
  std::string key = copyText(model);
  locale::upperInPlace(key.data());
  return key;
}

CNameRoot* rootOrNull() { return NameRoot(); }

}  // namespace

// ---- numbers ----

int32_t CNameTask::Number() {
  SharedObjGuard g(header);
  // A number from the load list ends the matter here and the head is not opened. A head without
  // "Ln" leaves the number at -1, so the next call reads the head again; "Ln" of "12" gives 12,
  // "Proc" gives 255.
  if (number == kTaskNumberUnset) {
    Head head(path.c_str());
    if (const char* ln = head.param("Ln")) number = int16_t(locale::equal(ln, "Proc") ? 255 : decimal(ln));
  }
  return number;
}

uint16_t CNameDPac::Number() {
  SharedObjGuard g(header);
  // The number serves as the mark that the head has been read. When the load list gave it, this
  // returns before the kind and size below are taken from the head.
  if (number != kDPacNumberUnset) return number;
  size = -1;
  Head head(path.c_str());
  if (!head.handle) return number;
  // The name of the head's section decides the kind; a name outside the four leaves the kind as it
  // was.
  const char* section = head.name ? head.name : "";
  if (sameText(section, "BPac"))
    kind = kKindBPac;
  else if (sameText(section, "VPac"))
    kind = kKindVPac;
  else if (sameText(section, "QPac"))
    kind = kKindQPac;
  else if (sameText(section, "DPac"))
    kind = kKindDPac;
  if (const char* ln = head.param("Ln")) number = uint16_t(decimal(ln));
  // The kind must be settled before this line, since it selects the key: a BPac's size is its
  // "BlkSize", a VPac's or QPac's its "Pages". Other kinds have no size key and keep the -1 set
  // above.
  const char* sizeKey = kind == kKindBPac ? "BlkSize" : (kind == kKindVPac || kind == kKindQPac) ? "Pages" : nullptr;
  if (sizeKey)
    if (const char* s = head.param(sizeKey)) size = int16_t(decimal(s));
  return number;
}

// ---- loading ----

void CNameController::EnsureLoaded() {
  // Held for the whole load, so that a second caller waits and then finds `loaded` set. NoOfIO
  // calls this method with the guard already taken, so the guard must allow the same thread to
  // enter again.
  SharedObjGuard g(header);
  if (loaded) {
    // The contents are shared but watches belong to a client, so a client that finds the
    // controller already loaded still needs its own.
    WatchLoadedController(*this);
    return;
  }
  // clientFolder depends on the thread's current client, which therefore has to be set before
  // anything that may load a controller is called.
  const std::string folder = dirSlash(clientFolder() + name.c_str());
  existsHolder.file.assign(folder + "exists.mod");
  const std::string exists = existsHolder.file.c_str();
  // Objects refer to one another by heap offset and not by pointer, as the heap is shared by
  // several processes; sharedAddress turns an offset back into a pointer for this process.
  const uint32_t self = sharedOffset(this);

  // Size 0 is the mark for "not built": byNumber, TaskCount and DPacCount fill the vectors from
  // the name maps when they meet it. Loading thus opens no heads just to learn the numbers of
  // listed files.
  tasksByNumber.SetSize(0, 32);
  dpacsByNumber.SetSize(0, 32);
  if (text) SharedObjRelease(at<SharedObjectHeader>(text));
  text = 0;

  std::string registerFolder = folder;
  // With this setting the load list comes from a library folder, "modlib" under the client's
  // folder unless ModuleLibrary names another. The other settings and relative entries still use
  // the controller folder.
  if (VEKintpGetProfileLogic(exists.c_str(), "Module", "RegistersInLibrary", 0)) {
    // Module settings are written in the OEM code page.
    const std::string library =
        copyText(VEKlibOemToAnsi(profileString(exists, "Module", "ModuleLibrary", "modlib").c_str()));
    const std::string joined = copyText(VEKlibAttachDefaultDir(library.c_str(), clientFolder().c_str()));
    int32_t error = 0;
    registerFolder = dirSlash(copyText(VEKTransVirtDrive(joined.c_str(), 0, &error)));
  }
  // The model is needed further down for the user QPacs and later by NoOfIO. Without an entry it
  // is "0", which makes NoOfIO look for "0.mdd" and then fall back to "_default.mdd".
  model.assign(profileString(exists, "Module", "Model", "0"));
  loadListPath.assign(registerFolder + "load.mdl");

  VEKINTPHANDLE list = nullptr;
  uint32_t status = 0;
  // An unreadable load list does not stop the load: the properties and the model's QPacs are still
  // read and `loaded` is set, so the list is not tried again until Unload.
  if (VEKintpOpenReadLoadMdlFile(loadListPath.c_str(), &list, readerFlags(), &status, nullptr)) {
    VEKVirtContext context = nullptr;
    int32_t error = 0;
    if (!VEKSetVirtContextDomain(2, folder.c_str(), &context, 0, &error)) context = nullptr;
    VEKINTPPOS sections = nullptr;
    const char* sectionName = nullptr;
    while (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(list, &sectionName, &sections)) {
      const bool isTask = sameText(sectionName, "Task"), isDPac = sameText(sectionName, "DPac"),
                 isText = sameText(sectionName, "Text");
      VEKINTPPOS position = nullptr;
      const char *entry = nullptr, *options = nullptr, *comment = nullptr;
      while (VEKintpGetNextVEKLFile(section, &entry, &options, &comment, &position)) {
        if (!isTask && !isDPac && !isText) break;
        // Ignored entries are passed over before the duplicate test, so a later entry of the same
        // name without "/IGN" is still taken.
        if (hasOption(options, "/IGN")) continue;
        std::string fileName = copyText(VEKlibGetFilePart(entry));
        std::string path = entryPath(context, folder, entry);
        // A task gets ".tse" whatever extension it had, unless it is a .tsc file: "Pump1.src"
        // becomes "Pump1.tse". DPacs and texts get theirs just when they have none: "Setp" becomes
        // "Setp.dpe". FindTask, FindDPac and FindText form their keys by the same rules and must
        // change together with this.
        const char* extension = isTask ? (isTsc(fileName) ? nullptr : ".tse") : isDPac ? ".dpe" : ".txe";
        if (extension && (isTask || !hasExtension(fileName))) {
          fileName = withExtension(fileName, extension);
          path = withExtension(path, extension);
        }
        if (isText) {
          // A controller has one text, the first one listed; later Text sections do not replace
          // it. The break below leaves the section after its first entry that is not ignored.
          if (!text) {
            CNameText* t = newText(fileName, path, self);
            text = sharedOffset(t);
            *allFiles.findOrInsert(fileName.c_str()) = text;
          }
          break;
        }
        uint32_t known = 0;
        // The first entry of a name wins, and the map covers tasks, DPacs and the text together,
        // so a repeated file neither replaces an object nor leaks a new one.
        if (allFiles.lookup(fileName.c_str(), known)) continue;
        if (isTask) {
          CNameTask* t = newTask(fileName, path, self);
          const int32_t n = listNumber(options, true);
          if (n >= 0) {
            t->number = int16_t(n);
            t->numberFromList = 1;
          }
          *tasksByName.findOrInsert(fileName.c_str()) = sharedOffset(t);
          *allFiles.findOrInsert(fileName.c_str()) = sharedOffset(t);
        } else {
          CNameDPac* d = newDPac(fileName, path, self);
          const int32_t n = listNumber(options, false);
          if (n >= 0) {
            d->number = uint16_t(n);
            d->numberFromList = 1;
          }
          *dpacsByName.findOrInsert(fileName.c_str()) = sharedOffset(d);
          *allFiles.findOrInsert(fileName.c_str()) = sharedOffset(d);
          // The extra map holds the same object under the same name and no reference of its own;
          // Unload empties it without releasing anything.
          if (hasOption(options, "/MS")) {
            *moduleScope.findOrInsert(fileName.c_str()) = sharedOffset(d);
            d->moduleScope = 1;
          }
        }
      }
    }
    if (context) VEKReleaseVirtContextDomain(context);
  }
  // Outside the branch above, because a failed open can leave a handle too.
  if (list) VEKintpDeleteIntpHandle(&list);

  const std::string properties = copyText(VEKlibRemoveDirSlash(folder.c_str())) + "\\ControllerProperties.Vek";
  userAreaTitle.assign(profileString(properties, "Controller", "UserAreaTitle", VEKintp_UndefinedAttr));
  // -51 means "read, but not given" and differs from -123, "not read yet"; NoOfIO uses the first
  // to fall back on the model's count.
  ioFromProperties = VEKintpGetProfileInt(properties.c_str(), "Controller", "NoOfIO", kNoOfIONotGiven);

  // The user QPacs of the model: shared with every controller whose model names them.
  const std::string slib = slibFolder();
  const std::string qpacs = profileString(slib + model.c_str() + ".mdd", "VEKReal", "UserQPacs", "");
  CNameRoot* r = rootOrNull();
  size_t from = 0;
  while (r && from < qpacs.size()) {
    // Without a further blank, find gives npos and min cuts it to the text's length. For "QA QB"
    // the ends are 2 and 5 and `from` becomes 3 and then 6, which stops the loop. Two blanks in a
    // row yield an empty name, skipped below.
    const size_t end = std::min(qpacs.find(' ', from), qpacs.size());
    const std::string qpac = qpacs.substr(from, end - from);
    from = end + 1;
    if (qpac.empty() || sameText(qpac.c_str(), "None")) continue;
    const std::string fileName = qpac + ".dpe";
    uint32_t value = 0;
    // A file of the same name in the controller's own load list goes before the library's.
    if (allFiles.lookup(fileName.c_str(), value)) continue;
    CNameDPac* d = nullptr;
    {
      // Look-up and insertion happen under one guard, since controllers loading at the same time
      // could otherwise both miss the name and create the DPac twice.
      SharedObjGuard lib(r->libraryDPacs.header);
      if (r->libraryDPacs.lookup(fileName.c_str(), value)) {
        d = at<CNameDPac>(value);
      } else {
        // The controller offset is 0 because the DPac belongs to no single controller; the
        // `library` mark set next is what makes releaseAll leave it alone.
        d = newDPac(fileName, slib + fileName, 0);
        d->library = 1;
        *r->libraryDPacs.findOrInsert(fileName.c_str()) = sharedOffset(d);  // the library map owns it
      }
    }
    // Called after the library map's guard has ended, so that opening the head does not hold up
    // other controllers' look-ups in that map.
    d->Number();
    *dpacsByName.findOrInsert(fileName.c_str()) = sharedOffset(d);
    *allFiles.findOrInsert(fileName.c_str()) = sharedOffset(d);
  }
  // Set last, when the maps are filled, so that WatchLoadedController works on complete contents.
  loaded = 1;
  WatchLoadedController(*this);
}

void CNameController::Unload() {
  SharedObjGuard g(header);
  // These two maps hold offsets without owning the objects, so they are emptied before the name
  // maps release what they point to.
  allFiles.removeAll();
  moduleScope.removeAll();
  releaseAll<CNameTask>(tasksByName);
  tasksByNumber.Free();
  releaseAll<CNameDPac>(dpacsByName);
  dpacsByNumber.Free();
  if (text) {
    at<CNameText>(text)->orphan = 1;
    AnnounceOrphan(at<CNameText>(text)->path.c_str());
    SharedObjRelease(at<SharedObjectHeader>(text));
  }
  text = 0;
  // Both counts are forgotten so that a changed properties file takes effect. The model's text
  // stays, which is why NoOfIO tests `loaded` as well.
  ioFromProperties = ioResolved = kNoOfIOUnset;
  loaded = 0;
}

// ---- look-ups ----

CNameTask* CNameController::FindTask(const char* fileName) {
  EnsureLoaded();
  SharedObjGuard g(header);
  if (!fileName) return nullptr;
  // The given extension is replaced except for .tsc, so "Pump1" and "Pump1.tse" find the same
  // task.
  const std::string key = isTsc(fileName) ? std::string(fileName) : withExtension(fileName, ".tse");
  uint32_t value = 0;
  return tasksByName.lookup(key.c_str(), value) ? at<CNameTask>(value) : nullptr;
}

CNameDPac* CNameController::FindDPac(const char* dpacName) {
  EnsureLoaded();
  SharedObjGuard g(header);
  if (!dpacName) return nullptr;
  const std::string key = hasExtension(dpacName) ? std::string(dpacName) : std::string(dpacName) + ".dpe";
  uint32_t value = 0;
  return dpacsByName.lookup(key.c_str(), value) ? at<CNameDPac>(value) : nullptr;
}

CNameText* CNameController::FindText(const char* textName) {
  EnsureLoaded();
  SharedObjGuard g(header);
  CNameText* t = at<CNameText>(text);
  if (!t || !textName) return t;
  const std::string key = hasExtension(textName) ? std::string(textName) : std::string(textName) + ".txe";
  return sameText(t->fileName.c_str(), key.c_str()) ? t : nullptr;
}

const char* CNameController::FilePath(const char* fileName) {
  EnsureLoaded();
  SharedObjGuard g(header);
  uint32_t value = 0;
  // No extension is added here, unlike in the Find methods: "Setp.dpe" is found, "Setp" is not.
  if (!fileName || !allFiles.lookup(fileName, value)) return nullptr;
  // Tasks, DPacs and texts all keep their path right after the name.
  return reinterpret_cast<CNameTask*>(at<char>(value))->path.c_str();
}

namespace {

// Puts the entries in the slots of their numbers; asking for a number may open the file's head.
// Entries without a number are left out, and of two with the same number the later in map order
// stays. With numbers 3 and 7 the vector has at least 8 slots, so its size is no count of entries.
template <class Entry, class Number>
void rebuild(SharedOffsetVector& vector, SharedNameMap& map, Number number) {
  vector.SetSize(0);
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  while (Iterate(map, position, key, value)) {
    const int32_t n = number(*at<Entry>(value));
    if (n >= 0) vector.SetAt(n, value);
  }
}

// Builds the vector on first use, and once more when the slot holds the root's placeholder, an
// object that stands for no real entry. The slot is read again after that, and an empty one or a
// remaining placeholder gives null.
template <class Entry, class Number>
Entry* byNumber(SharedOffsetVector& vector, SharedNameMap& map, uint32_t placeholder, int32_t n, Number number) {
  if (vector.Size() == 0) rebuild<Entry>(vector, map, number);
  if (n < 0 || n >= vector.Size()) return nullptr;
  if (vector.GetAt(n) == placeholder) rebuild<Entry>(vector, map, number);
  const uint32_t slot = vector.GetAt(n);
  return slot && slot != placeholder ? at<Entry>(slot) : nullptr;
}

int32_t taskNumber(CNameTask& t) { return t.Number(); }
int32_t dpacNumber(CNameDPac& d) {
  const uint16_t n = d.Number();
  // 0xFFFF has to become -1, since rebuild tells a missing number by its sign and would otherwise
  // fill slot 65535.
  return n == kDPacNumberUnset ? -1 : n;
}

}  // namespace

CNameTask* CNameController::TaskByNumber(int32_t number) {
  EnsureLoaded();
  SharedObjGuard g(header);
  CNameRoot* r = rootOrNull();
  return byNumber<CNameTask>(tasksByNumber, tasksByName, r ? r->placeholderTask : 0, number, taskNumber);
}

CNameDPac* CNameController::DPacByNumber(int32_t number) {
  EnsureLoaded();
  SharedObjGuard g(header);
  CNameRoot* r = rootOrNull();
  return byNumber<CNameDPac>(dpacsByNumber, dpacsByName, r ? r->placeholderDPac : 0, number, dpacNumber);
}

int32_t CNameController::TaskCount() {
  EnsureLoaded();
  SharedObjGuard g(header);
  // Size 0 also results when no task has a number, in which case the map is walked again on the
  // next call.
  if (tasksByNumber.Size() == 0) rebuild<CNameTask>(tasksByNumber, tasksByName, taskNumber);
  return tasksByNumber.Size();
}

int32_t CNameController::DPacCount() {
  EnsureLoaded();
  SharedObjGuard g(header);
  if (dpacsByNumber.Size() == 0) rebuild<CNameDPac>(dpacsByNumber, dpacsByName, dpacNumber);
  return dpacsByNumber.Size();
}

const char* CNameController::UserAreaTitle() {
  EnsureLoaded();
  SharedObjGuard g(header);
  return userAreaTitle.c_str();
}

// ---- the I/O count ----

int32_t CNameController::NoOfIO() {
  SharedObjGuard g(header);
  // The resolved count is kept in the shared controller, so other processes get it without reading
  // files, until Unload resets it.
  if (ioResolved != kNoOfIOUnset) return ioResolved;
  if (!*model.c_str() || std::strcmp(model.c_str(), VEKintp_UndefinedAttr) == 0 || !loaded) EnsureLoaded();
  const std::string folder = dirSlash(clientFolder() + name.c_str());
  int32_t v = 0;
  {
    // Held while the model file is read too, so two threads asking for one model do not both read
    // it. It covers this process; other processes have their own cache.
    std::lock_guard<std::mutex> lock(g_modelMutex);
    const std::string key = modelKey(model.c_str());
    auto found = g_models.find(key);
    if (found == g_models.end()) {
      const std::string slib = slibFolder();
      std::string file = slib + model.c_str() + ".mdd";
      // The count from "_default.mdd" is stored under the name of the model asked for, so the
      // missing file is looked for once per process.
      if (!VEKfileFileExists(file.c_str())) file = slib + "_default.mdd";
      const std::string count = profileString(file, "Model", "NoOfIO", "_default");
      // "64" gives 64 and "VEKflex" gives the mark -120, as the count then differs from controller
      // to controller and cannot be cached by model. Other text gives 40, including the default
      // "_default" for a missing entry.
      const int32_t value = sameText(count.c_str(), "VEKflex") ? kNoOfIOFromVEKflex
                            : isDecimal(count)                 ? decimal(count.c_str())
                                                               : 40;
      found = g_models.emplace(key, value).first;
    }
    v = found->second;
  }
  // This branch does not look at ControllerProperties: the count comes from the controller's own
  // VEKflex.dir, or is 40 when that gives no plain number.
  if (v == kNoOfIOFromVEKflex) {
    const std::string count = profileString(folder + "VEKflex.dir", "VEKflex Config", "NoOfIO", "40");
    ioResolved = isDecimal(count) ? decimal(count.c_str()) : 40;
  } else {
    if (ioFromProperties == kNoOfIOUnset)
      ioFromProperties =
          VEKintpGetProfileInt((copyText(VEKlibRemoveDirSlash(folder.c_str())) + "\\ControllerProperties.Vek").c_str(),
                               "Controller", "NoOfIO", kNoOfIONotGiven);
    // A count in the properties goes before the model's: with 64 from the model, properties of 32
    // give 32, and -51 gives 64.
    ioResolved = ioFromProperties == kNoOfIONotGiven ? v : ioFromProperties;
  }
  return ioResolved;
}

}  // namespace vek::nam
