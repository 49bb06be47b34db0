// Profiles for automation callers: wrappers of profiles, sections, parameters, section lists and
// text files over the functions behind the profile exports, and the event connection through
// which a reader's reports reach the caller.
#include "interp/profiles/profile_automation.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "interp/model/intp_calls.h"
#include "interp/model/intp_error.h"
#include "interp/profiles/profile_calls.h"
#include "msgsystem/msg_put.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/components.h"
#include "vekglib/intp_error.h"
#include "vekglib/intp_model.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

using namespace VEKintp;

namespace {

// Each wrapper is a counted object around an interpretation handle, a section list or an open
// file, and its methods forward to the vek::intp functions, turning elements into new wrappers and
// texts into BSTRs. A sink connected to a profile wrapper is kept in its EventSinks; an
// ErrorTrampoline passes the reader's reports on to it. The sink must be connected before the read
// starts, because the reader is given the trampoline only if one is connected by then. Letting go
// of a wrapper does not delete its handle: that takes a call of Delete.
constexpr uint32_t kUtf16File = 0x200000;
/// The attributes of the wrappers' input errors: an error for buffer 2.
constexpr uint32_t kWrapperErrorAttributes = 32;

// Frees the old string before storing the new one, so the caller's variable must hold null or a
// valid BSTR on entry, never an uninitialised value. The text must not point into the old string,
// which is gone before the copy is made.
void replaceBstr(BSTR* out, std::u16string_view text) {
  if (!out) return;
  vek::bstrFree(*out);
  *out = vek::bstrAlloc(text);
}

// Null becomes an empty string, so the difference is lost here. Callers for which it matters test
// the original pointer again, as is done for descriptions.
std::string narrow(const char16_t* text) { return text ? vek::cp::wideToAnsi(text) : std::string(); }

// The event sinks connected to a wrapper; each report is fired to every one of them.
class EventSinks {
 public:
  // Gives back the one reference per entry that Advise obtained through QueryInterface.
  ~EventSinks() {
    for (const Sink& s : sinks_) s.dispatch->Release();
  }
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) {
    // The cookie is cleared first, so 0 stands for a failed connection; real cookies start at 1.
    if (cookie) *cookie = 0;
    if (!sink) return VEK_E_POINTER;
    void* found = nullptr;
    // Asks for the event interface first and falls back to plain IDispatch, since the events are
    // sent through Invoke in either case. The reference from QueryInterface becomes the list's
    // own, so no further AddRef is needed.
    if (sink->QueryInterface(DIID__IVEKintpError, &found) != VEK_S_OK || !found)
      if (sink->QueryInterface(IID_IDispatch, &found) != VEK_S_OK || !found) return VEK_E_NOINTERFACE;
    std::lock_guard<std::mutex> g(lock_);
    // Cookies count up and are not handed back on Unadvise. Connecting one sink twice gives two
    // entries, say 1 and 2; after removing 1 the next connection gets 3, and each entry receives
    // the events.
    sinks_.push_back({static_cast<IDispatch*>(found), ++lastCookie_});
    if (cookie) *cookie = lastCookie_;
    return VEK_S_OK;
  }
  HRESULT Unadvise(uint32_t cookie) {
    // The entry leaves the list under the lock, but its reference is released after it. Release
    // may run the sink's destructor, and if that called back into this object while the lock was
    // held, the non-recursive mutex would deadlock.
    IDispatch* gone = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
        if (it->cookie == cookie) {
          gone = it->dispatch;
          sinks_.erase(it);
          break;
        }
    }
    if (!gone) return VEK_E_FAIL;
    gone->Release();
    return VEK_S_OK;
  }
  bool Connected() {
    std::lock_guard<std::mutex> g(lock_);
    return !sinks_.empty();
  }
  /// Fires event `id` with the text and, for the report, the attributes; whether the last call
  /// succeeded (false without a sink).
  bool Fire(int32_t id, const char* text, const uint32_t* attributes) {
    // Works on a copy of the list, with a reference taken for each target, so that no lock is held
    // during the calls. A handler may therefore connect or disconnect sinks, and one removed
    // meanwhile stays alive until its call is done.
    std::vector<IDispatch*> targets;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (const Sink& s : sinks_) s.dispatch->AddRef(), targets.push_back(s.dispatch);
    }
    bool ok = false;
    for (IDispatch* d : targets) {
      VARIANT args[2] = {};
      uint32_t count = 0;
      // Invoke expects its arguments in reverse order. With attributes they fill args[0] and the
      // text args[1], so count is 2 and the event sees the text first; without them the text is
      // args[0] and count is 1.
      if (attributes) {
        args[count].vt = VT_UI4;
        args[count++].ulVal = *attributes;
      }
      args[count].vt = VT_BSTR;
      args[count++].bstrVal = vek::bstrAlloc(vek::cp::ansiToWide(text ? text : ""));
      DISPPARAMS params{args, nullptr, count, 0};
      VARIANT result{};
      ok = d->Invoke(id, GUID{}, kEventLocale, DISPATCH_METHOD, &params, &result, nullptr, nullptr) == VEK_S_OK;
      // The text is in the last filled slot in both cases. The caller of Invoke keeps ownership of
      // its arguments, so each target gets its own BSTR, freed here.
      vek::bstrFree(args[count - 1].bstrVal);
      d->Release();
    }
    return ok;
  }

 private:
  struct Sink {
    IDispatch* dispatch;
    uint32_t cookie;
  };
  std::mutex lock_;
  std::vector<Sink> sinks_;
  uint32_t lastCookie_ = 0;
};

// The error sink that a wrapper hands to the reader: its reports become events. A profile can
// outlive every wrapper of it and keeps reporting to the sink it was read with, so a trampoline
// is never freed: once its wrapper is gone it is kept among the retired ones and reports as the
// standard sink does.
class ErrorTrampoline final : public vek::IIntpError {
 public:
  int Report(const char* text, uint32_t attributes) override {
    // The lock stays held while the event is fired, so Retire on another thread waits until a
    // running report has finished with events_. The result is 1 only if the last sink's call
    // succeeded, and 0 otherwise.
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!events_) return vek::intpReaderStdError().Report(text, attributes);
    return events_->Fire(kEventReport, text, &attributes) ? 1 : 0;
  }
  void ReportPosition(const char* text) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // After retirement positions are dropped, while reports go on to the standard sink.
    if (events_) events_->Fire(kEventReportPosition, text, nullptr);
  }
  /// Its wrapper goes: from now on the standard sink's reports.
  void Retire() {
    {
      // Clearing the pointer under the lock is what separates the trampoline from the dying
      // wrapper. The block ends before the list's lock is taken, so the two are not held together.
      std::lock_guard<std::recursive_mutex> g(lock_);
      events_ = nullptr;
    }
    // Lock and list are allocated and never destroyed, so a trampoline can still be retired while
    // static objects are being torn down at process end. The list keeps the retired objects
    // reachable.
    static std::mutex* lock = new std::mutex();
    static std::vector<ErrorTrampoline*>* retired = new std::vector<ErrorTrampoline*>();
    std::lock_guard<std::mutex> g(*lock);
    retired->push_back(this);
  }
  explicit ErrorTrampoline(EventSinks* events) : events_(events) {}

 private:
  // Recursive because a handler called from Report may cause another report on the same thread,
  // which would block forever on a plain mutex.
  std::recursive_mutex lock_;
  // Belongs to the wrapper, not to the trampoline; null once Retire has run.
  EventSinks* events_;
};

// The reference count and interface query of every wrapper, and the object or handle it holds.
class WrapperCore {
 public:
  // The virtual destructor makes the class polymorphic, which the dynamic_cast in itemOf depends
  // on.
  virtual ~WrapperCore() = default;
  // Null for a wrapper that was made without a handle or whose read failed, so the methods test it
  // before use. No destructor here deletes it.
  VEKINTPHANDLE item = nullptr;
};

// Casts across from the interface to the core. A null pointer, or an object that implements the
// interface but is not one of these wrappers, gives null, which insert treats as nothing to
// insert.
VEKINTPHANDLE itemOf(IUnknown* wrapper) {
  auto* core = dynamic_cast<WrapperCore*>(wrapper);
  return core ? core->item : nullptr;
}

template <class Interface, class... Further>
class Wrapper : public vek::component::ComObject<Interface, Further...>, public WrapperCore {
 public:
  template <class... Ids>
  Wrapper(const GUID& iid, VEKINTPHANDLE wrapped, const Ids&... further)
      : vek::component::ComObject<Interface, Further...>(iid, further...) {
    // Set in the body because item is a member of the WrapperCore base and cannot appear in this
    // class's initialiser list.
    item = wrapped;
  }
};

// What objects and handles alike answer.
template <class Interface, class... Further>
class GeneralWrapper : public Wrapper<Interface, Further...> {
 public:
  using Wrapper<Interface, Further...>::Wrapper;
  using WrapperCore::item;
  int32_t GetSize() override { return item ? vek::intp::getIntpObjectSize(item) : 0; }
  // Passes the address of item, so the call works on the wrapper's own field and not on a copy.
  // The wrapper itself lives on until its references are released.
  void Delete() override { vek::intp::deleteIntpHandle(&item); }
  VARIANT_BOOL IsConvertableToCodepage(uint32_t codePage, uint32_t, uint32_t) override {
    return item ? vek::intp::isConvertableToCodepage(item, codePage, 0, nullptr) : VARIANT_FALSE;
  }
  VARIANT_BOOL Is7bitAscii(uint32_t, uint32_t) override {
    return item ? vek::intp::is7bitAscii(item, 0, nullptr) : VARIANT_FALSE;
  }
};

class CImplIntp1D final : public GeneralWrapper<IIntp1D> {
 public:
  explicit CImplIntp1D(VEKINTPOBJECT object) : GeneralWrapper(IID_IIntp1D, object) {}
  void ResetPos(uint32_t, uint32_t) override {
    // The cast gives null both for a missing item and for a handle that is not an object, so
    // either case does nothing.
    if (auto* o = dynamic_cast<vek::IIntpObjectHandle*>(item)) o->ResetCursor();
  }
  VARIANT_BOOL GetNext(BSTR* text, int32_t* index) override {
    uint16_t at = 0xFFFF;
    const char16_t* next = item ? vek::intp::getNextAttributeW(item, &at) : nullptr;
    // At the end the text is replaced by an empty string and the index becomes -1. Since an
    // attribute may itself be empty, the return value or the index tells whether the walk is over.
    replaceBstr(text, next ? std::u16string_view(next) : std::u16string_view());
    if (index) *index = next ? int32_t(at) : -1;
    return next ? VARIANT_TRUE : VARIANT_FALSE;
  }
  BSTR GetAt(int32_t index) override {
    // The range test comes before the cast: 65536 cast to uint16_t would be 0 and return the first
    // attribute. An index out of range gives an empty string, just like an empty attribute.
    const char16_t* text =
        item && index >= 0 && index <= 0xFFFF ? vek::intp::getAttributeByNumW(item, uint16_t(index)) : nullptr;
    return vek::bstrAlloc(text ? std::u16string_view(text) : std::u16string_view());
  }
  VARIANT_BOOL SetAt(int32_t index, const char16_t* text) override {
    if (!item || index < 0 || index > 0xFFFF) return VARIANT_FALSE;
    // Null text stores an empty attribute; it does not remove one. RemoveAt is there for that.
    return vek::intp::setAttributeAtW(item, uint16_t(index), text ? text : u"") ? VARIANT_TRUE : VARIANT_FALSE;
  }
  VARIANT_BOOL RemoveAt(int32_t index) override {
    if (!item || index < 0 || index > 0xFFFF) return VARIANT_FALSE;
    return vek::intp::removeAttributeAt(item, uint16_t(index)) ? VARIANT_TRUE : VARIANT_FALSE;
  }
  IIntp1D* Copy(uint32_t, uint32_t, const char16_t*) override {
    if (!item) return nullptr;
    // The flags and the description of the interface are not used. The copy is a separate object
    // in a wrapper of its own, and deleting one does not go through the other.
    VEKINTPOBJECT copy = vek::intp::copyIntpObject(item, 0, 0, nullptr);
    return copy ? new CImplIntp1D(copy) : nullptr;
  }
};

// Declared ahead because HandleWrapper needs it, while the section class it creates is itself
// derived from HandleWrapper and so can only be defined later.
IIntpGeneral* wrapElement(int dimensions, VEKINTPHANDLE element);

// The element operations of sections (2) and profiles (3), as the handle exports do them.
template <int D, class Interface, class... Further>
class HandleWrapper : public GeneralWrapper<Interface, Further...> {
 public:
  template <class... Ids>
  HandleWrapper(const GUID& iid, VEKINTPHANDLE handle, const Ids&... further)
      : GeneralWrapper<Interface, Further...>(iid, handle, further...) {}
  using WrapperCore::item;
  void ResetPos(uint32_t flags, uint32_t) override {
    if (item) vek::intp::resetIntpHandlePos(item, flags, 0);
  }
  IIntpGeneral* GetByName(const char16_t* name, VEKINTPPOS* position) override {
    // A handle without a name index finds nothing, without the handle's assertion.
    if (!item || !name || !vek::intp::getCurrentNameList(item)) return nullptr;
    const std::string n = narrow(name);
    // The element has one dimension less than its container: with D = 3 the handle function finds
    // a section and wrapElement gets 2, with D = 2 the object function finds a parameter and it
    // gets 1. Nothing found gives null, which wrapElement passes through.
    return wrapElement(D - 1, D == 2 ? vek::intp::getIntpObjectByName(item, n.c_str(), position)
                                     : vek::intp::getIntpHandleByName(item, n.c_str(), position));
  }
  IIntpGeneral* GetNext(VEKINTPPOS* position) override {
    if (!item) return nullptr;
    return wrapElement(
        D - 1, D == 2 ? vek::intp::getNextIntpObject(item, position) : vek::intp::getNextIntpHandle(item, position));
  }
  // The last argument of insert selects the place: 0 first, 1 last, 2 before the position and 3
  // after it. The position is unused for the first two and so passed as null.
  VEKINTPPOS InsertFirst(IIntpGeneral* element) override { return insert(nullptr, element, 0); }
  VEKINTPPOS InsertLast(IIntpGeneral* element) override { return insert(nullptr, element, 1); }
  VEKINTPPOS InsertBefore(VEKINTPPOS position, IIntpGeneral* element) override { return insert(position, element, 2); }
  VEKINTPPOS InsertAfter(VEKINTPPOS position, IIntpGeneral* element) override { return insert(position, element, 3); }
  IIntpGeneral* GetAt(VEKINTPPOS position) override {
    if (!item || !position) return nullptr;
    return wrapElement(
        D - 1, D == 2 ? vek::intp::getIntpObjectAt(item, position) : vek::intp::getIntpHandleAt(item, position));
  }
  IIntpGeneral* RemoveAt(VEKINTPPOS position) override {
    if (!item || !position) return nullptr;
    // The element is fetched before the removal, as the position is not to be used for it
    // afterwards. If the removal fails, null is returned; otherwise the returned wrapper holds the
    // element, which is taken out but not deleted.
    VEKINTPHANDLE element =
        D == 2 ? vek::intp::getIntpObjectAt(item, position) : vek::intp::getIntpHandleAt(item, position);
    if (!element || !vek::intp::removeAt(item, position)) return nullptr;
    return wrapElement(D - 1, element);
  }

 private:
  VEKINTPPOS insert(VEKINTPPOS position, IIntpGeneral* element, int where) {
    VEKINTPHANDLE e = itemOf(element);
    if (!item || !e) return nullptr;
    // D is known when the template is compiled, but this is an ordinary if, so both groups of
    // calls must compile for sections and for profiles. The element stays held by its wrapper
    // after the insertion; nothing clears the wrapper's item.
    if (D == 2) {
      switch (where) {
        case 0: return vek::intp::insertIntpObjectFirst(item, e);
        case 1: return vek::intp::insertIntpObjectLast(item, e);
        case 2: return vek::intp::insertIntpObjectBefore(item, position, e);
        default: return vek::intp::insertIntpObjectAfter(item, position, e);
      }
    }
    switch (where) {
      case 0: return vek::intp::insertIntpHandleFirst(item, e);
      case 1: return vek::intp::insertIntpHandleLast(item, e);
      case 2: return vek::intp::insertIntpHandleBefore(item, position, e);
      default: return vek::intp::insertIntpHandleAfter(item, position, e);
    }
  }
};

// A section or profile: its event connection and the trampoline its reports go through.
template <int D, class Interface>
class EventHandleWrapper : public HandleWrapper<D, Interface, IConnectionPointContainer, IConnectionPoint> {
 public:
  // The container and the point live in the wrapper and count with it; the point is found
  // through the container, not asked for by its id.
  EventHandleWrapper(const GUID& iid, VEKINTPHANDLE handle, bool wasCreated)
      : HandleWrapper<D, Interface, IConnectionPointContainer, IConnectionPoint>(
            iid, handle, IID_IConnectionPointContainer, IID_IUnknown),
        created_(wasCreated) {}

  HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
    if (!point) return VEK_E_POINTER;
    *point = nullptr;
    // Only the report event interface has a connection point. The point is this same object, so
    // AddRef gives the caller a reference that must be released separately from the wrapper's.
    if (!(iid == DIID__IVEKintpError)) return VEK_E_NOINTERFACE;
    this->AddRef();
    *point = this;
    return VEK_S_OK;
  }
  HRESULT GetConnectionInterface(GUID* iid) override {
    if (!iid) return VEK_E_POINTER;
    *iid = DIID__IVEKintpError;
    return VEK_S_OK;
  }
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override { return events_.Advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }

  /// The sink a read reports to: the trampoline when an event sink is connected.
  vek::IIntpError* ReaderSink() {
    // Without a connected sink the reader gets null, and connecting one later does not change what
    // it was given. The trampoline is made on first need and then reused, so later reads of this
    // wrapper report through the same one.
    if (!events_.Connected()) return nullptr;
    if (!trampoline_) trampoline_ = new ErrorTrampoline(&events_);
    return trampoline_;
  }
  /// Reports a misuse through the events, or as a message without a sink.
  void ReportInputError(const char* text) {
    // Connected and Fire each take the lock on their own, so no lock is held over both. The text
    // reaches either the events or the message system, not both.
    if (events_.Connected())
      events_.Fire(kEventReport, text, &kWrapperErrorAttributes);
    else
      vek::msgsystem::putText(text, kWrapperErrorAttributes);
  }
  bool Created() const { return created_; }

 protected:
  ~EventHandleWrapper() override {
    // Must happen in the destructor body: events_ is a member and is destroyed right after it, so
    // a trampoline still pointing there would report into a dead object. It is retired, not
    // deleted, because a profile may still hold it.
    if (trampoline_) trampoline_->Retire();
  }

 private:
  EventSinks events_;
  ErrorTrampoline* trampoline_ = nullptr;
  // Whether the wrapper was made for a handle, even if reading then gave none. The section uses it
  // to choose the wording of its input error.
  bool created_;
};

// Lets a caller leave out a result it does not want, while the function behind still gets a place
// to write to. Whatever lands in the scratch string has to be freed by the user of this helper.
BSTR* orScratch(BSTR* out, BSTR& scratch) { return out ? out : &scratch; }

class CImplVEKProfileSection final : public EventHandleWrapper<2, IVEKProfileSection> {
 public:
  CImplVEKProfileSection(VEKINTPHANDLE section, bool withHandle)
      : EventHandleWrapper(IID_IIntp2D, section, withHandle) {}
  VARIANT_BOOL WriteToString(BSTR* text) override {
    // The result is VARIANT_TRUE even without a handle or a written text; the caller's string is
    // then replaced by an empty one.
    const char16_t* written = item ? vek::intp::writeToStringW(item) : nullptr;
    replaceBstr(text, written ? std::u16string_view(written) : std::u16string_view());
    return VARIANT_TRUE;
  }
  VARIANT_BOOL WriteToFile(const char16_t*, uint32_t, uint32_t*, const char16_t*, uint32_t) override {
    return VARIANT_FALSE;
  }
  IIntp1D* GetParamByName(const char16_t* name, BSTR* value, BSTR* comment, const char16_t* def, VEKINTPPOS* position,
                          uint32_t flags) override {
    // This path returns before value and comment are touched, so the caller's strings keep what
    // they held.
    if (!item) {
      ReportInputError(Created()
                           ? "Input error in lVEKProfileSection::GetParamByName. The interpretation handle is NULL!"
                           : "Input error in lVEKProfileSection::GetParamByName. The interpretation handle is not "
                             "crated correctly");
      return nullptr;
    }
    // The default goes to the ANSI code page and back, so it can contain only characters that the
    // code page has. The original pointer is tested again below, which keeps no default apart from
    // an empty default.
    const std::u16string d = def ? vek::cp::ansiToWide(vek::cp::wideToAnsi(def)) : std::u16string();
    VEKINTPOBJECT found =
        vek::intp::getProfileParamByNameWBSTR(item, name, value, comment, def ? d.c_str() : nullptr, position, flags);
    return found ? new CImplIntp1D(found) : nullptr;
  }
  IIntp1D* GetNextParam(BSTR* name, BSTR* value, BSTR* comment, VEKINTPPOS* position) override {
    BSTR scratch[3] = {};
    BSTR* outs[3] = {orScratch(name, scratch[0]), orScratch(value, scratch[1]), orScratch(comment, scratch[2])};
    VEKINTPOBJECT next = item ? vek::intp::getNextProfileParamBSTR(item, outs[0], outs[1], outs[2], position) : nullptr;
    // At the end all three results become empty strings, and not the undefined marker that the
    // profile's GetNextSection uses.
    if (!next)
      for (BSTR* out : outs) replaceBstr(out, u"");
    // Has to follow the replacement above, which may have allocated into the scratch strings.
    // Strings that the caller supplied are not in this array and stay.
    for (BSTR& s : scratch) vek::bstrFree(s);
    if (!next) return nullptr;
    // The object may have been walked before, so its cursor is rewound before a new wrapper lets
    // the caller step through it.
    if (auto* o = dynamic_cast<vek::IIntpObjectHandle*>(next)) o->ResetCursor();
    return new CImplIntp1D(next);
  }
};

class CImplVEKProfile final : public EventHandleWrapper<3, IVEKProfile> {
 public:
  CImplVEKProfile(VEKINTPHANDLE profile, bool withHandle) : EventHandleWrapper(IID_IIntp3D, profile, withHandle) {}
  ~CImplVEKProfile() override {
    // Removes only the sink that Connect added; sinks connected through Advise are released when
    // events_ is destroyed. Cookie 0 means that Connect added none.
    if (cookie_) Unadvise(cookie_);
  }
  void Connect(IUnknown* sink) {
    // The result of Advise is not passed on. If the sink has neither of the wanted interfaces,
    // cookie_ stays 0 and the wrapper goes on without it.
    if (sink) Advise(sink, &cookie_);
  }
  VARIANT_BOOL WriteToString(BSTR* text) override {
    const char16_t* written = item ? vek::intp::writeToStringW(item) : nullptr;
    replaceBstr(text, written ? std::u16string_view(written) : std::u16string_view());
    return VARIANT_TRUE;
  }
  VARIANT_BOOL WriteToFile(const char16_t* path, uint32_t flags, uint32_t* status, const char16_t* description,
                           uint32_t) override {
    if (!item || !path) return VARIANT_FALSE;
    return vek::intp::writeToFileW(item, path, flags, status, description) ? VARIANT_TRUE : VARIANT_FALSE;
  }
  IVEKProfileSection* GetSectionByName(const char16_t* name, BSTR* comment, VEKINTPPOS* position,
                                       uint32_t flags) override {
    if (!item) {
      ReportInputError("Input error in lVEKProfile::GetSectionByName. The interpretation handle is NULL!");
      return nullptr;
    }
    const char* text = nullptr;
    const std::string n = narrow(name);
    VEKINTPHANDLE section = vek::intp::getProfileSectionByName(item, n.c_str(), &text, position, flags);
    // The comment is replaced even if no section was found; a text that is still null then becomes
    // an empty string. A null name was already turned into an empty one.
    if (comment) replaceBstr(comment, vek::cp::ansiToWide(text ? text : ""));
    return section ? new CImplVEKProfileSection(section, true) : nullptr;
  }
  IVEKProfileSection* GetNextSection(BSTR* name, BSTR* comment, VEKINTPPOS* position) override {
    const char16_t *n = nullptr, *c = nullptr;
    VEKINTPHANDLE section = item ? vek::intp::getNextProfileSectionW(item, &n, &c, position) : nullptr;
    // The marker fills in for each missing text: both at the end of the walk or without a handle,
    // and the comment alone if a section has a name but no comment. Callers can so tell a missing
    // comment from an empty one.
    const std::u16string_view marker = vek::intp::undefinedAttrW();
    replaceBstr(name, section && n ? std::u16string_view(n) : marker);
    replaceBstr(comment, section && c ? std::u16string_view(c) : marker);
    return section ? new CImplVEKProfileSection(section, true) : nullptr;
  }

 private:
  uint32_t cookie_ = 0;
};

// Its item stays null, because a section list is no interpretation handle and itemOf should find
// nothing to insert. The list is kept in a field of its own.
class CImplSectionList final : public Wrapper<IVEKSectionList> {
 public:
  CImplSectionList() : Wrapper(IID_IVEKSectionList, nullptr), list_(vek::intp::newSectionList()) {}
  void Add(const char16_t* name) override {
    if (name) vek::intp::addSectionInListW(list_, name);
  }
  // The list stays the property of this wrapper, so the wrapper must be held until the read that
  // uses the list has finished.
  VEKINTPSECTIONLIST List() const { return list_; }

 private:
  ~CImplSectionList() override { vek::intp::deleteSectionList(&list_); }
  VEKINTPSECTIONLIST list_;
};

class CImplIntpFile final : public Wrapper<IIntpFile> {
 public:
  CImplIntpFile(vek::files::CVEKfileBase* file, bool utf16)
      : Wrapper(IID_IIntpFile, nullptr), file_(file), utf16_(utf16) {}
  bool Utf16() const { return utf16_; }

 private:
  // The wrapper owns the open file from construction on, and releasing the last reference deletes
  // it.
  ~CImplIntpFile() override { delete file_; }
  vek::files::CVEKfileBase* file_;
  bool utf16_;
};

// Accepts null so that callers can pass a lookup result on unchecked. Containers call it with 1 or
// 2; anything other than 1 is wrapped as a section, marked as made for a handle.
IIntpGeneral* wrapElement(int dimensions, VEKINTPHANDLE element) {
  if (!element) return nullptr;
  if (dimensions == 1) return new CImplIntp1D(element);
  return new CImplVEKProfileSection(element, true);
}

}  // namespace

namespace vek::intp {

IVEKProfile* openProfileWrapper(const char16_t* path, IVEKSectionList* sections, IUnknown* sink, uint32_t flags,
                                uint32_t* status, const char16_t* description) {
  auto* wrapper = new (std::nothrow) CImplVEKProfile(nullptr, true);
  if (!wrapper) return nullptr;
  // The order matters: ReaderSink below returns the trampoline only if a sink is connected, so
  // connecting after the read would lose the reader's reports.
  wrapper->Connect(sink);
  // A list object of another implementation gives null here and is treated like no list at all.
  auto* list = dynamic_cast<CImplSectionList*>(sections);
  const std::string p = narrow(path), d = narrow(description);
  VEKINTPHANDLE profile = nullptr;
  vek::intp::openReadProfileFileEx(p.c_str(), &profile, list ? list->List() : nullptr, flags, status,
                                   description ? d.c_str() : nullptr, wrapper->ReaderSink());
  // The wrapper is returned even if the read produced no profile; item is then null and its
  // methods answer with null, false or empty results. A caller must therefore look at the status,
  // not only at the returned pointer.
  wrapper->item = profile;
  return wrapper;
}

IVEKProfile* newProfileWrapper(IUnknown* sink) {
  // Has no handle and is marked as not created with one. The sink is connected all the same, so
  // input errors of this wrapper reach it as events.
  auto* wrapper = new (std::nothrow) CImplVEKProfile(nullptr, false);
  if (wrapper) wrapper->Connect(sink);
  return wrapper;
}

// With neither handle nor creation mark, a GetParamByName on this wrapper reports the second of
// its two input errors.
IVEKProfileSection* newSectionWrapper() { return new (std::nothrow) CImplVEKProfileSection(nullptr, false); }

IIntp1D* newParameterWrapper(const char16_t* name, const char16_t* value, const char16_t* comment) {
  VEKINTPOBJECT parameter = vek::intp::newProfileParamExW(name, value, comment, nullptr);
  // The parameter is made first, and if that fails there is nothing to wrap and the result is
  // null.
  return parameter ? new (std::nothrow) CImplIntp1D(parameter) : nullptr;
}

IVEKSectionList* newSectionListWrapper() { return new (std::nothrow) CImplSectionList(); }

IIntpFile* openTextFileWrapper(const char16_t* path, uint32_t flags, uint32_t* status, const char16_t* description) {
  // Cleared before the path is tested, so a null path returns null with status 0; the status alone
  // does not show that case.
  if (status) *status = 0;
  if (!path) return nullptr;
  // This one bit selects both the character type of the file object and its code page, 1200 being
  // UTF-16 little endian. All flags are still passed on to OpenForRead.
  const bool utf16 = (flags & kUtf16File) != 0;
  // 8-bit files are read in the ANSI code page (1252 on a double-byte system).
  files::CVEKfileBase* file = nullptr;
  if (utf16)
    file = new files::CVEKfileT<char16_t>(1200);
  else
    file = new files::CVEKfileT<char>(isDoubleByteSystem() ? 1252 : 0);
  // A local variable, because the error is needed for the decision below even if the caller passed
  // no status pointer.
  uint32_t error = 0;
  const std::string p = narrow(path), d = narrow(description);
  const bool open = file->OpenForRead(p.c_str(), flags, &error, description ? d.c_str() : nullptr);
  if (status) *status = error;
  // Either sign of failure counts: a false result, or a nonzero error although the file opened.
  // The file object has no owner yet at this point and must be deleted here.
  if (!open || error) {
    delete file;
    return nullptr;
  }
  // Ownership passes to the wrapper, which also remembers the width, as its file pointer is of the
  // common base type and does not show it.
  return new CImplIntpFile(file, utf16);
}

}  // namespace vek::intp
