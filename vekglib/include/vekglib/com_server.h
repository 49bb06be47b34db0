// The component layer every in-process component is built on: the interfaces of automation and
// events, an object base with the module lock and aggregation, class factories, the component
// module with its four entry points, creating objects by ProgID or class id through the classes
// hive, and connection points.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "vekglib/com.h"
#include "vekglib/components.h"
#include "vekglib/export.h"
#include "vekglib/messages.h"

namespace vek::component {

// Result codes of the layer beyond those of com.h.
constexpr HRESULT kENotImpl = int32_t(0x80004001u);
constexpr HRESULT kEInvalidArg = int32_t(0x80070057u);
constexpr HRESULT kEOutOfMemory = int32_t(0x8007000Eu);
constexpr HRESULT kClassNotAvailable = int32_t(0x80040111u);  ///< the library has no such class
constexpr HRESULT kNoAggregation = int32_t(0x80040110u);
constexpr HRESULT kClassNotRegistered = int32_t(0x80040154u);
constexpr HRESULT kBadClassText = int32_t(0x800401F3u);    ///< neither a ProgID nor a "{...}" id
constexpr HRESULT kLibraryMissing = int32_t(0x800401F8u);  ///< the InprocServer32 file is not there
constexpr HRESULT kLibraryRefused = int32_t(0x800401F9u);  ///< not loadable, no entry point, or unsafe
constexpr HRESULT kNoConnection = int32_t(0x80040200u);    ///< Unadvise of an unknown cookie
constexpr HRESULT kCannotConnect = int32_t(0x80040202u);   ///< the sink lacks the event interface

/// {00020400-0000-0000-C000-000000000046}
constexpr GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/// {00000001-0000-0000-C000-000000000046}
constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/// {B196B284-BAB4-101A-B69C-00AA00341D07}
constexpr GUID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
/// {B196B286-BAB4-101A-B69C-00AA00341D07}
constexpr GUID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
/// {DF0B3D60-548F-101B-8E65-08002B2BC119}
constexpr GUID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC1, 0x19}};

/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
VEK_CXX_API std::string guidText(const GUID& id);
/// Reads the form guidText writes (either case); false for anything else.
VEK_CXX_API bool parseGuid(std::string_view text, GUID& id);

/// The four operations of automation after IUnknown's. Nothing here binds late: a dual
/// interface's members are called through its slots.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(const GUID& reserved, char16_t** names, uint32_t count, uint32_t locale,
                                int32_t* ids) = 0;
  virtual HRESULT Invoke(int32_t id, const GUID& reserved, uint32_t locale, uint16_t flags, void* params, void* result,
                         void* exception, uint32_t* badArgument) = 0;

 protected:
  ~IDispatch() = default;
};

/// Implements IDispatch's slots of a dual interface: no type information, no late binding.
template <class Dual>
class DispatchSlots : public Dual {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return VEK_E_POINTER;
    *count = 0;
    return VEK_S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return kENotImpl; }
  HRESULT GetIDsOfNames(const GUID&, char16_t**, uint32_t, uint32_t, int32_t*) override { return kENotImpl; }
  HRESULT Invoke(int32_t, const GUID&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override {
    return kENotImpl;
  }

 protected:
  ~DispatchSlots() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(GUID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  /// Not offered (E_NOTIMPL).
  virtual HRESULT EnumConnections(void** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  /// Not offered (E_NOTIMPL).
  virtual HRESULT EnumConnectionPoints(void** points) = 0;
  virtual HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(const GUID& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

class ComModule;

/// Makes an object of one class: `outer` is the controlling unknown of an aggregate (null alone).
using Creator = HRESULT (*)(ComModule& module, IUnknown* outer, const GUID& iid, void** object);

/// One creatable class of a component.
struct ClassEntry {
  GUID clsid;
  const char* progId;                    ///< versioned, "VEKload.Job.1"
  const char* versionIndependentProgId;  ///< "VEKload.Job"
  const char* description;               ///< "Job Class"
  const char* threadingModel;            ///< "Apartment"; null: none (the main apartment)
  Creator create;                        ///< null: registered, but the library makes no such object
};

/// A component library's module: its object map, its lock count (objects alive, factories held,
/// server locks) and the work of its four entry points.
class VEK_CXX_API ComModule {
 public:
  /// `inLibrary`: any address in the component library (its InprocServer32 path is found from it).
  ComModule(std::vector<ClassEntry> classes, const GUID& typeLib, std::string typeLibVersion, std::string typeLibName,
            const void* inLibrary);
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;
  ~ComModule();

  void lock();
  void unlock();
  int32_t lockCount() const;
  const std::vector<ClassEntry>& classes() const { return classes_; }
  /// The absolute host path of the component library.
  std::string libraryPath() const;

  /// E_POINTER without `object`; the kept factory of the class (made on first use), else
  /// 0x80040111.
  HRESULT getClassObject(const GUID& clsid, const GUID& iid, void** object);
  /// S_OK (0) when no object, held factory or server lock is left, else S_FALSE (1).
  HRESULT canUnloadNow() const;
  /// Writes every class's keys and the type library's key into the classes hive, in one change.
  HRESULT registerServer();
  /// Removes them; S_OK.
  HRESULT unregisterServer();

 private:
  class Factory;
  std::vector<ClassEntry> classes_;
  GUID typeLib_;
  std::string typeLibVersion_;
  std::string typeLibName_;
  const void* inLibrary_;
  std::atomic<int32_t> locks_{0};
  std::mutex factoriesLock_;
  std::vector<Factory*> factories_;  // beside classes_, made on first use
};

/// Holds its module's lock while it lives.
class ModuleLock {
 public:
  explicit ModuleLock(ComModule& module) : module_(module) { module_.lock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
  ~ModuleLock() { module_.unlock(); }
  ComModule& module() const { return module_; }

 private:
  ComModule& module_;
};

/// Whether the calling thread is `thread` (the id of platform::currentThreadId).
VEK_CXX_API unsigned currentThread();

/// The base of a component's objects: it implements the three first slots of `Interfaces` (as
/// ComObject does), holds the module lock while it lives and notes the thread that made it (debug
/// builds assert that no other thread calls its IUnknown). Made with an outer unknown it is part
/// of an aggregate: its interfaces' IUnknown slots go to the outer unknown, and `inner()` is the
/// non-delegating unknown that the outer one holds and releases.
template <class... Interfaces>
class ServerObject : public ComObject<Held, Interfaces...> {
  using Base = ComObject<Held, Interfaces...>;

 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    checkThread();
    return outer_ ? outer_->QueryInterface(iid, object) : inner_.QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return outer_ ? outer_->AddRef() : inner_.AddRef(); }
  uint32_t Release() override { return outer_ ? outer_->Release() : inner_.Release(); }

  /// The object's own unknown: alone it is the object's IUnknown, in an aggregate the outer
  /// unknown keeps it.
  IUnknown* inner() { return &inner_; }
  ComModule& module() const { return lock_.module(); }
  bool aggregated() const { return outer_ != nullptr; }

 protected:
  template <class... Ids>
  ServerObject(ComModule& module, IUnknown* outer, const Ids&... iids)
      : Base(iids...), lock_(module), outer_(outer), inner_(*this), thread_(currentThread()) {}
  ~ServerObject() override = default;

  /// An interface beyond the list (one a class answers only to itself, say): the pointer for
  /// `iid`, or null. The caller counts the reference.
  virtual void* moreInterface(const GUID& iid) { return nullptr; }

  void checkThread() const {
#ifndef NDEBUG
    if (thread_ != currentThread())
      VEKmsgAssert("A component object is called from a thread other than the one that made it.", 0);
#endif
  }

 private:
  class Inner : public IUnknown {
   public:
    explicit Inner(ServerObject& object) : object_(object) {}
    virtual ~Inner() = default;
    HRESULT QueryInterface(const GUID& iid, void** object) override {
      if (!object) return VEK_E_POINTER;
      if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return VEK_S_OK;
      }
      using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
      if constexpr (std::is_base_of_v<IDispatch, First>)
        if (iid == IID_IDispatch) {  // a dual interface answers as IDispatch too
          *object = static_cast<IDispatch*>(static_cast<First*>(&object_));
          object_.AddRef();
          return VEK_S_OK;
        }
      if (void* more = object_.moreInterface(iid)) {
        *object = more;
        object_.AddRef();
        return VEK_S_OK;
      }
      return object_.Base::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
      const uint32_t left = --refs_;
      if (left == 0) delete &object_;
      return left;
    }

   private:
    ServerObject& object_;
    std::atomic<uint32_t> refs_{1};
  };

  ModuleLock lock_;
  IUnknown* const outer_;
  Inner inner_;
  const unsigned thread_;
};

/// The Creator of class T, made as T(module, outer): an aggregate is asked only for IUnknown.
template <class T>
HRESULT createObject(ComModule& module, IUnknown* outer, const GUID& iid, void** object) {
  if (!object) return VEK_E_POINTER;
  *object = nullptr;
  if (outer && !(iid == IID_IUnknown)) return kNoAggregation;
  T* made = new T(module, outer);
  const HRESULT result = made->inner()->QueryInterface(iid, object);
  made->inner()->Release();
  return result;
}

/// Makes an object by ProgID ("VEKload.Job", "VEKload.Job.1") or class id ("{...}"): a class
/// object this process registered first, else the classes hive names the library
/// (InprocServer32), which is loaded once and asked through its DllGetClassObject. Only an
/// absolute path is loaded, and only when neither the library nor a folder above it can be
/// written by a user other than root and its owner (0x800401F9 with a message otherwise).
VEK_CXX_API HRESULT CreateInstance(std::string_view classText, IUnknown* outer, const GUID& iid, void** object);
/// The class id of a ProgID (through CurVer where the ProgID has no CLSID of its own) or of an id
/// text; kClassNotRegistered or kBadClassText.
VEK_CXX_API HRESULT classIdOf(std::string_view classText, GUID& clsid);
/// Offers `factory` to this process's CreateInstance for `clsid`; the cookie (from 1) revokes it.
VEK_CXX_API HRESULT RegisterClassObject(const GUID& clsid, IClassFactory* factory, uint32_t* cookie);
VEK_CXX_API HRESULT RevokeClassObject(uint32_t cookie);
/// Unloads every loaded library whose DllCanUnloadNow answers S_OK.
VEK_CXX_API void FreeUnusedLibraries();
/// How many component libraries CreateInstance holds loaded.
VEK_CXX_API size_t loadedLibraryCount();

/// Whether a library at `hostPath` may be loaded: an absolute path of a file that neither it nor
/// any folder above it lets a user other than root and its owner write. "" when it may, else why.
VEK_CXX_API std::string libraryRefusal(const std::string& hostPath);

/// One point of events of interface `iid` in a connection-point container: sinks advised with
/// cookies from 1, fired in advise order.
class VEK_CXX_API ConnectionPointBase : public ComObject<Held, IConnectionPoint> {
 public:
  /// `container` counts the point's references (the point lives inside it).
  ConnectionPointBase(IConnectionPointContainer& container, const GUID& iid);
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetConnectionInterface(GUID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(void** connections) override;
  ~ConnectionPointBase();

  const GUID& iid() const { return iid_; }
  size_t sinkCount() const { return sinks_.size(); }

 protected:
  /// The sinks as they stand, each with a reference that the caller releases.
  std::vector<IUnknown*> snapshot() const;

 private:
  struct Sink {
    uint32_t cookie;
    IUnknown* sink;  // its event interface, one reference held
  };
  IConnectionPointContainer& container_;
  GUID iid_;
  std::vector<Sink> sinks_;
  uint32_t nextCookie_ = 1;
};

/// The event source of one event interface: `fire` calls every sink advised when it starts, in
/// advise order, with a reference held on each during its call, so a sink may unadvise itself or
/// another during its call.
template <class Events>
class EventSource : public ConnectionPointBase {
 public:
  EventSource(IConnectionPointContainer& container, const GUID& iid) : ConnectionPointBase(container, iid) {}

  template <class Call>
  void fire(Call&& call) const {
    const std::vector<IUnknown*> sinks = snapshot();
    for (IUnknown* sink : sinks) {
      call(*static_cast<Events*>(sink));
      sink->Release();
    }
  }
};

/// FindConnectionPoint over a container's points.
VEK_CXX_API HRESULT findConnectionPoint(const std::vector<ConnectionPointBase*>& points, const GUID& iid,
                                        IConnectionPoint** point);

/// ISupportErrorInfo's answer: S_OK for an interface of `iids`, S_FALSE otherwise.
VEK_CXX_API HRESULT supportsErrorInfo(const std::vector<GUID>& iids, const GUID& iid);

/// Runs a component library's DllRegisterServer (or DllUnregisterServer with `unregister`):
/// the result, or kLibraryMissing / kLibraryRefused with `message` telling why.
VEK_CXX_API HRESULT registerLibrary(const std::string& hostPath, bool unregister, std::string& message);

}  // namespace vek::component

/// A component's four entry points over its module (`module` names a ComModule of the library).
#define VEK_COMPONENT_ENTRY_POINTS(module)                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid,     \
                                                                              void** object) {                        \
    return (module).getClassObject(clsid, iid, object);                                                               \
  }                                                                                                                   \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return (module).canUnloadNow(); }     \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return (module).registerServer(); } \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                                   \
    return (module).unregisterServer();                                                                               \
  }
