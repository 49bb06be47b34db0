// The component module (class factories, registration in the classes hive), creating objects by
// ProgID or class id, the loaded component libraries and connection points.
#include "vekglib/com_server.h"

#include <algorithm>
#include <cstdio>

#include "msgsystem/msg_put.h"
#include "platform/dynamic_library.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/module_file.h"
#include "platform/thread_local_key.h"
#include "settings/registry_store.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

namespace vek::component {
namespace {

using GetClassObjectRoutine = HRESULT (*)(const GUID&, const GUID&, void**);
using CanUnloadRoutine = HRESULT (*)();
using RegisterRoutine = HRESULT (*)();

// Creates component objects from a class id or ProgID: the text is resolved through the classes
// hive, and the factory comes from a class object registered in this process or else from the
// library the hive names. ComModule is the other side, a library's own class table, whose lock
// count decides whether the library may be unloaded. Registered class objects and loaded libraries
// share one lock, which is released before a factory is asked to create an object. Connection
// points keep the event sinks of an object and hand them out as referenced snapshots.
std::u16string wide(std::string_view text) { return cp::utf8ToUtf16(text); }

// The classes hive's keys of a class id.
std::u16string clsidKey(const GUID& clsid) { return u"CLSID\\" + wide(guidText(clsid)); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The process's registered class objects and loaded libraries.
struct Registered {
  // Cookies count up from 1 across the process, so revoking one registration leaves others of the
  // same class alone.
  uint32_t cookie;
  GUID clsid;
  // Holds one reference, taken by RegisterClassObject and given back by RevokeClassObject.
  IClassFactory* factory;
};
struct Loaded {
  // The path as the hive spells it, before links are resolved. Lookups compare this text, so one
  // file under two names makes two entries.
  std::string path;
  void* handle;
  GetClassObjectRoutine getClassObject;
  // Null when the library has no DllCanUnloadNow; FreeUnusedLibraries then keeps it loaded.
  CanUnloadRoutine canUnloadNow;
};
struct ProcessClasses {
  // Guards the other members. It is not recursive, so code running under it must not call the
  // functions here that take it.
  std::mutex lock;
  std::vector<Registered> registered;
  uint32_t nextCookie = 1;
  std::vector<Loaded> libraries;
};
ProcessClasses& processClasses() {
  static auto* classes = new ProcessClasses();  // never destroyed: libraries stay loaded to the end
  return *classes;
}

void report(const std::string& text) { vek::msgsystem::putText(text.c_str(), 0); }

// The library at an absolute, safe path, loaded once; null with the result in `result`.
const Loaded* loadComponent(const std::string& path, HRESULT& result, std::string& message) {
  // The caller must hold the lock and may use the returned pointer only while holding it, because
  // adding or erasing a library moves the entries. On a hit, `result` and `message` stay as they
  // were.
  ProcessClasses& classes = processClasses();
  for (const Loaded& loaded : classes.libraries)
    if (loaded.path == path) return &loaded;
  if (path.empty() || path[0] != '/') {
    result = kLibraryRefused;
    message = "The component library '" + path + "' is not named by an absolute path; it is not loaded.";
    return nullptr;
  }
  if (platform::fileKind(path) != platform::FileKind::File) {
    result = kLibraryMissing;
    message = "The component library '" + path + "' does not exist.";
    return nullptr;
  }
  // The check comes before loading because loading already runs the library's initialisers.
  const std::string refusal = libraryRefusal(path);
  if (!refusal.empty()) {
    result = kLibraryRefused;
    message = refusal;
    return nullptr;
  }
  // The file that was checked is the one loaded: links are resolved once, before the check.
  std::string real;
  if (platform::realPath(path, real)) real = path;
  platform::LibraryError error = platform::LibraryError::None;
  std::string detail;
  void* handle = platform::loadLibrary(real, error, detail);
  if (!handle) {
    result = error == platform::LibraryError::NotFound ? kLibraryMissing : kLibraryRefused;
    message = "The component library '" + path + "' cannot be loaded: " + detail;
    return nullptr;
  }
  auto get = reinterpret_cast<GetClassObjectRoutine>(platform::librarySymbol(handle, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<CanUnloadRoutine>(platform::librarySymbol(handle, "DllCanUnloadNow"));
  // Only DllGetClassObject is required. Unloading here leaves neither handle nor entry behind, so
  // a later request starts from the beginning.
  if (!get) {
    platform::unloadLibrary(handle);
    result = kLibraryRefused;
    message = "The library '" + path + "' has no DllGetClassObject.";
    return nullptr;
  }
  classes.libraries.push_back(Loaded{path, handle, get, canUnload});
  return &classes.libraries.back();
}

}  // namespace

// The text is 38 characters and its zero, which fits the 40 bytes. Registration and lookup both
// build their hive keys from this form.
std::string guidText(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.Data1),
                unsigned(id.Data2), unsigned(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

bool parseGuid(std::string_view text, GUID& id) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  uint8_t bytes[16];
  size_t at = 1;
  for (int i = 0; i < 16; ++i) {
    // Counting the opening brace as index 0, the dashes stand at 9, 14, 19 and 24. Together with
    // the length check, this keeps the last digit pair at 35 and 36, just before the closing
    // brace.
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (text[at] != '-') return false;
      ++at;
    }
    const int high = hexDigit(text[at]);
    const int low = hexDigit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = uint8_t(high * 16 + low);
    at += 2;
  }
  // The first three fields are printed as numbers with the highest byte first, so they are put
  // together by shifts, independent of the machine's byte order. `id` is untouched when the text
  // is refused.
  id.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  id.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  id.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) id.Data4[i] = bytes[8 + i];
  return true;
}

unsigned currentThread() { return platform::currentThreadId(); }

// A class's factory, kept by the module from its first use to the module's end. References that
// callers hold on it count in the module's lock, so a held factory keeps the library loaded.
class ComModule::Factory : public ComObject<Held, IClassFactory> {
 public:
  Factory(ComModule& module, const ClassEntry& entry)
      : ComObject<Held, IClassFactory>(IID_IClassFactory), module_(module), entry_(entry) {}
  // The results 2 here and 1 in Release are fixed and no reference count. The factory belongs to
  // the module's factories_, so Release does not delete it.
  uint32_t AddRef() override {
    module_.lock();
    return 2;
  }
  uint32_t Release() override {
    module_.unlock();
    return 1;
  }
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
    if (!object) return VEK_E_POINTER;
    return entry_.create(module_, outer, iid, object);
  }
  // Uses the same counter as the references, so a lock must be matched by exactly one unlock or
  // the library stays loaded.
  HRESULT LockServer(int32_t lock) override {
    if (lock)
      module_.lock();
    else
      module_.unlock();
    return VEK_S_OK;
  }
  const GUID& clsid() const { return entry_.clsid; }

 private:
  ComModule& module_;
  // Refers into the module's classes_, which must not grow or be reassigned once a factory exists.
  const ClassEntry& entry_;
};

// factories_ is sized from the member classes_, because the parameter has been moved from by then;
// classes_ must therefore be declared before factories_.
ComModule::ComModule(std::vector<ClassEntry> classes, const GUID& typeLib, std::string typeLibVersion,
                     std::string typeLibName, const void* inLibrary)
    : classes_(std::move(classes)),
      typeLib_(typeLib),
      typeLibVersion_(std::move(typeLibVersion)),
      typeLibName_(std::move(typeLibName)),
      inLibrary_(inLibrary),
      factories_(classes_.size(), nullptr) {}

ComModule::~ComModule() {
  // Factories are deleted whatever the lock count says, so callers must have released theirs
  // before the module goes.
  for (Factory* factory : factories_) delete factory;
}

void ComModule::lock() { ++locks_; }
void ComModule::unlock() { --locks_; }
int32_t ComModule::lockCount() const { return locks_.load(); }

std::string ComModule::libraryPath() const {
  const std::string file = platform::moduleFileOf(inLibrary_);
  std::string real;
  // realPath answers true on failure, and the unresolved name is used then.
  return platform::realPath(file, real) ? file : real;
}

HRESULT ComModule::getClassObject(const GUID& clsid, const GUID& iid, void** object) {
  if (!object) return VEK_E_POINTER;
  *object = nullptr;
  for (size_t i = 0; i < classes_.size(); ++i) {
    if (!(classes_[i].clsid == clsid)) continue;
    // A class that is registered but not built yet has no class object.
    if (!classes_[i].create) return kClassNotAvailable;
    Factory* factory;
    {
      std::lock_guard<std::mutex> hold(factoriesLock_);
      // factories_ runs parallel to classes_, with the same index for a class and its factory. The
      // lock makes two threads that ask for a class for the first time get the same factory.
      if (!factories_[i]) factories_[i] = new Factory(*this, classes_[i]);
      factory = factories_[i];
    }
    return factory->QueryInterface(iid, object);
  }
  return kClassNotAvailable;
}

// A held factory reference or an open LockServer call is enough to answer VEK_S_FALSE.
HRESULT ComModule::canUnloadNow() const { return locks_.load() == 0 ? VEK_S_OK : VEK_S_FALSE; }

HRESULT ComModule::registerServer() {
  const std::u16string path = wide(libraryPath());
  const std::u16string typeLib = wide(guidText(typeLib_));
  const bool written = reg::changeHive(reg::Hive::Classes, [&](reg::HiveData& hive) {
    for (const ClassEntry& entry : classes_) {
      const std::u16string id = wide(guidText(entry.clsid));
      const std::u16string description = wide(entry.description);
      const std::u16string versioned = wide(entry.progId);
      const std::u16string independent = wide(entry.versionIndependentProgId);
      const std::u16string key = clsidKey(entry.clsid);
      hive.setValue(versioned, u"", reg::stringValue(description));
      hive.setValue(versioned + u"\\CLSID", u"", reg::stringValue(id));
      hive.setValue(independent, u"", reg::stringValue(description));
      hive.setValue(independent + u"\\CLSID", u"", reg::stringValue(id));
      // resolveClass follows CurVer when the version-independent name has no CLSID of its own.
      hive.setValue(independent + u"\\CurVer", u"", reg::stringValue(versioned));
      hive.setValue(key, u"", reg::stringValue(description));
      hive.setValue(key + u"\\ProgID", u"", reg::stringValue(versioned));
      hive.setValue(key + u"\\VersionIndependentProgID", u"", reg::stringValue(independent));
      hive.createKey(key + u"\\Programmable");
      // CreateInstance reads this value to find the library, and loadComponent accepts only an
      // absolute path.
      hive.setValue(key + u"\\InprocServer32", u"", reg::stringValue(path));
      // Without a threading model the value is left out rather than written empty.
      if (entry.threadingModel)
        hive.setValue(key + u"\\InprocServer32", u"ThreadingModel", reg::stringValue(wide(entry.threadingModel)));
      hive.setValue(key + u"\\TypeLib", u"", reg::stringValue(typeLib));
    }
    // No type library is built: its key names the library's id and version only.
    hive.setValue(u"TypeLib\\" + typeLib + u"\\" + wide(typeLibVersion_), u"", reg::stringValue(wide(typeLibName_)));
    return true;
  });
  return written ? VEK_S_OK : VEK_E_FAIL;
}

// Missing keys are no error, so unregistering twice also answers VEK_S_OK.
HRESULT ComModule::unregisterServer() {
  const std::u16string typeLib = wide(guidText(typeLib_));
  reg::changeHive(reg::Hive::Classes, [&](reg::HiveData& hive) {
    bool changed = false;
    for (const ClassEntry& entry : classes_) {
      // The |= evaluates its right side even when `changed` is already true; a short-circuiting ||
      // would skip the remaining deletions.
      changed |= hive.deleteKey(wide(entry.progId));
      changed |= hive.deleteKey(wide(entry.versionIndependentProgId));
      changed |= hive.deleteKey(clsidKey(entry.clsid));
    }
    const std::u16string typeLibKey = u"TypeLib\\" + typeLib;
    changed |= hive.deleteKey(typeLibKey + u"\\" + wide(typeLibVersion_));
    // Other versions of the type library may still stand under this key, so it goes only when the
    // last of them is gone.
    if (hive.hasKey(typeLibKey) && hive.subkeys(typeLibKey).empty()) changed |= hive.deleteKey(typeLibKey);
    return changed;
  });
  return VEK_S_OK;
}

namespace {

// The class id of a ProgID or id text; the classes hive is read into `hive` when a ProgID needs it.
HRESULT resolveClass(std::string_view classText, reg::HiveData& hive, bool& hiveRead, GUID& clsid) {
  // A text that starts with a brace is taken as a class id only; a malformed one is refused and
  // not looked up as a ProgID.
  if (!classText.empty() && classText.front() == '{') return parseGuid(classText, clsid) ? VEK_S_OK : kBadClassText;
  // A backslash would make the text address a deeper key of the hive instead of a ProgID.
  if (classText.empty() || classText.find('\\') != classText.npos) return kBadClassText;
  // `hiveRead` tells the caller that `hive` is filled, so CreateInstance reads it at most once.
  if (!hiveRead && !reg::loadHive(reg::Hive::Classes, hive)) return kClassNotRegistered;
  hiveRead = true;
  const std::u16string progId = wide(classText);
  const reg::Value* id = hive.findValue(progId + u"\\CLSID", u"");
  if (!id) {
    // Only one step is followed: the name found in CurVer must have a CLSID itself.
    const reg::Value* current = hive.findValue(progId + u"\\CurVer", u"");
    if (current) id = hive.findValue(reg::valueText(*current) + u"\\CLSID", u"");
  }
  if (!id) return kClassNotRegistered;
  // A malformed id in the hive answers not registered, since the caller's own text was well
  // formed.
  return parseGuid(cp::utf16ToUtf8(reg::valueText(*id)), clsid) ? VEK_S_OK : kClassNotRegistered;
}

}  // namespace

HRESULT classIdOf(std::string_view classText, GUID& clsid) {
  reg::HiveData hive;
  bool hiveRead = false;
  return resolveClass(classText, hive, hiveRead, clsid);
}

// A class object registered in this process takes precedence over the hive, and no library is
// loaded for it then.
HRESULT CreateInstance(std::string_view classText, IUnknown* outer, const GUID& iid, void** object) {
  if (!object) return VEK_E_POINTER;
  *object = nullptr;
  GUID clsid{};
  reg::HiveData hive;  // read once for both the ProgID and the library
  bool hiveRead = false;
  const HRESULT found = resolveClass(classText, hive, hiveRead, clsid);
  if (found != VEK_S_OK) return found;

  ProcessClasses& classes = processClasses();
  IClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> hold(classes.lock);
    for (const Registered& entry : classes.registered)
      if (entry.clsid == clsid) {
        factory = entry.factory;
        // The reference is taken under the lock, so that a RevokeClassObject on another thread
        // cannot release the factory between finding and using it.
        factory->AddRef();
        break;
      }
  }
  if (!factory) {
    // The hive is still unread here when the caller gave a class id instead of a ProgID.
    if (!hiveRead && !reg::loadHive(reg::Hive::Classes, hive)) return kClassNotRegistered;
    const reg::Value* server = hive.findValue(clsidKey(clsid) + u"\\InprocServer32", u"");
    if (!server) return kClassNotRegistered;
    const std::string path = cp::utf16ToUtf8(reg::valueText(*server));
    HRESULT result = VEK_S_OK;
    std::string message;
    GetClassObjectRoutine get = nullptr;
    {
      std::lock_guard<std::mutex> hold(classes.lock);
      // Only the routine's address is copied out, because the entry itself may move once the lock
      // is released.
      if (const Loaded* loaded = loadComponent(path, result, message)) get = loaded->getClassObject;
    }
    if (!get) {
      report(message);
      return result;
    }
    // Called without the lock, so the library may itself register or create classes from here.
    const HRESULT got = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (got != VEK_S_OK) return got;
  }
  const HRESULT made = factory->CreateInstance(outer, iid, object);
  // Gives back the reference taken above from the registered entry or received from the library.
  factory->Release();
  return made;
}

// A class may be registered more than once; CreateInstance uses the oldest entry until that one is
// revoked.
HRESULT RegisterClassObject(const GUID& clsid, IClassFactory* factory, uint32_t* cookie) {
  if (!factory || !cookie) return VEK_E_POINTER;
  ProcessClasses& classes = processClasses();
  std::lock_guard<std::mutex> hold(classes.lock);
  factory->AddRef();
  *cookie = classes.nextCookie++;
  classes.registered.push_back(Registered{*cookie, clsid, factory});
  return VEK_S_OK;
}

HRESULT RevokeClassObject(uint32_t cookie) {
  ProcessClasses& classes = processClasses();
  IClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> hold(classes.lock);
    auto it = std::find_if(classes.registered.begin(), classes.registered.end(),
                           [&](const Registered& entry) { return entry.cookie == cookie; });
    if (it == classes.registered.end()) return kEInvalidArg;
    factory = it->factory;
    classes.registered.erase(it);
  }
  // Released after the lock is dropped, because the last release may run the factory's own code,
  // which could call back into this module.
  factory->Release();
  return VEK_S_OK;
}

void FreeUnusedLibraries() {
  ProcessClasses& classes = processClasses();
  std::lock_guard<std::mutex> hold(classes.lock);
  for (auto it = classes.libraries.begin(); it != classes.libraries.end();) {
    // The library's routine runs while the lock is held, so it must not create objects or register
    // classes through the functions here.
    if (it->canUnloadNow && it->canUnloadNow() == VEK_S_OK) {
      platform::unloadLibrary(it->handle);
      it = classes.libraries.erase(it);
    } else {
      ++it;
    }
  }
}

size_t loadedLibraryCount() {
  ProcessClasses& classes = processClasses();
  std::lock_guard<std::mutex> hold(classes.lock);
  return classes.libraries.size();
}

// An empty result means the library may be loaded; otherwise it is the message for the user.
std::string libraryRefusal(const std::string& hostPath) {
  if (hostPath.empty() || hostPath[0] != '/')
    return "The component library '" + hostPath + "' is not named by an absolute path; it is not loaded.";
  std::string real;
  if (platform::realPath(hostPath, real)) return "The component library '" + hostPath + "' does not exist.";
  platform::FileStatus library;
  if (platform::fileStatus(real, library)) return "The component library '" + real + "' cannot be examined.";
  // The library and every folder above it: owned by root or the library's owner, and writable by
  // no one else (a folder with the sticky bit lets others remove only their own entries).
  std::string at = real;
  bool isFile = true;
  while (true) {
    platform::FileStatus status;
    if (platform::fileStatus(at.empty() ? "/" : at, status))
      return "The component library '" + real + "' cannot be examined.";
    const bool ownerOk = status.owner == 0 || status.owner == library.owner;
    // 022 are the write bits of group and others. A folder with mode 1777 passes because of its
    // sticky bit, one with 0775 is refused, and for the file itself the sticky bit does not help.
    const bool othersWrite = (status.mode & 022) != 0 && (isFile || (status.mode & 01000) == 0);
    if (!ownerOk || othersWrite)
      return "The component library '" + real + "' is not loaded: " + (isFile ? "it" : "the folder '" + at + "'") +
             " can be written by other users.";
    if (at.empty()) break;
    at.erase(at.rfind('/'));
    isFile = false;
  }
  return {};
}

// Loads the library only for the length of one call: it is not entered among the process's
// libraries and is unloaded again whatever the routine answers.
HRESULT registerLibrary(const std::string& hostPath, bool unregister, std::string& message) {
  std::string path = hostPath;
  // A relative name is completed first because libraryRefusal accepts absolute paths only. An
  // empty name stays empty and fails the next test.
  if (!path.empty() && path[0] != '/') path = platform::currentDirectory() + "/" + path;
  if (platform::fileKind(path) != platform::FileKind::File) {
    message = "The library '" + hostPath + "' does not exist.";
    return kLibraryMissing;
  }
  const std::string refusal = libraryRefusal(path);
  if (!refusal.empty()) {
    message = refusal;
    return kLibraryRefused;
  }
  std::string real;
  if (platform::realPath(path, real)) real = path;
  platform::LibraryError error = platform::LibraryError::None;
  std::string detail;
  void* handle = platform::loadLibrary(real, error, detail);
  if (!handle) {
    message = "The library '" + hostPath + "' cannot be loaded: " + detail;
    return kLibraryRefused;
  }
  const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto routine = reinterpret_cast<RegisterRoutine>(platform::librarySymbol(handle, name));
  if (!routine) {
    message = "The library '" + hostPath + "' has no " + name + ".";
    platform::unloadLibrary(handle);
    return kLibraryRefused;
  }
  // The routine's result is passed on as it is, and `message` stays unchanged even when it reports
  // a failure.
  const HRESULT result = routine();
  platform::unloadLibrary(handle);
  return result;
}

ConnectionPointBase::ConnectionPointBase(IConnectionPointContainer& container, const GUID& iid)
    : ComObject<Held, IConnectionPoint>(IID_IConnectionPoint), container_(container), iid_(iid) {}

ConnectionPointBase::~ConnectionPointBase() {
  // Gives back the references of sinks that were never unadvised.
  for (const Sink& sink : sinks_) sink.sink->Release();
}

HRESULT ConnectionPointBase::QueryInterface(const GUID& iid, void** object) {
  return ComObject<Held, IConnectionPoint>::QueryInterface(iid, object);
}
// The point has no count of its own: a reference to it keeps the container alive. The container
// must therefore own the point for its whole life.
uint32_t ConnectionPointBase::AddRef() { return container_.AddRef(); }
uint32_t ConnectionPointBase::Release() { return container_.Release(); }

HRESULT ConnectionPointBase::GetConnectionInterface(GUID* iid) {
  if (!iid) return VEK_E_POINTER;
  *iid = iid_;
  return VEK_S_OK;
}

HRESULT ConnectionPointBase::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return VEK_E_POINTER;
  container_.AddRef();
  *container = &container_;
  return VEK_S_OK;
}

HRESULT ConnectionPointBase::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!cookie) return VEK_E_POINTER;
  *cookie = 0;
  if (!sink) return VEK_E_POINTER;
  void* events = nullptr;
  // The sink must offer this point's own event interface. The reference that QueryInterface
  // returns is the one kept in sinks_, until Unadvise or the destructor gives it back.
  if (sink->QueryInterface(iid_, &events) != VEK_S_OK || !events) return kCannotConnect;
  *cookie = nextCookie_++;
  sinks_.push_back(Sink{*cookie, static_cast<IUnknown*>(events)});
  return VEK_S_OK;
}

HRESULT ConnectionPointBase::Unadvise(uint32_t cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& sink) { return sink.cookie == cookie; });
  if (it == sinks_.end()) return kNoConnection;
  IUnknown* sink = it->sink;
  // The entry goes before the release, because the sink's code may run then and call back into
  // this point, which would make the iterator invalid.
  sinks_.erase(it);
  sink->Release();
  return VEK_S_OK;
}

HRESULT ConnectionPointBase::EnumConnections(void** connections) {
  if (connections) *connections = nullptr;
  return kENotImpl;
}

// The caller must release the returned sinks. Working on a copy lets a sink unadvise itself during
// an event without disturbing the loop over the others.
std::vector<IUnknown*> ConnectionPointBase::snapshot() const {
  std::vector<IUnknown*> sinks;
  sinks.reserve(sinks_.size());
  for (const Sink& sink : sinks_) {
    sink.sink->AddRef();
    sinks.push_back(sink.sink);
  }
  return sinks;
}

HRESULT findConnectionPoint(const std::vector<ConnectionPointBase*>& points, const GUID& iid,
                            IConnectionPoint** point) {
  if (!point) return VEK_E_POINTER;
  *point = nullptr;
  for (ConnectionPointBase* candidate : points)
    if (candidate->iid() == iid) {
      // The reference is counted on the container, and the caller must release the point to give
      // it back.
      candidate->AddRef();
      *point = candidate;
      return VEK_S_OK;
    }
  return kNoConnection;
}

// VEK_S_FALSE is the plain answer for an interface not in the list, not a failure.
HRESULT supportsErrorInfo(const std::vector<GUID>& iids, const GUID& iid) {
  for (const GUID& supported : iids)
    if (supported == iid) return VEK_S_OK;
  return VEK_S_FALSE;
}

}  // namespace vek::component
