// The reference counting and interface query that the library's interface objects share, and
// that a program's own objects may use as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "vekglib/com.h"

namespace vek::component {

/// Who ends an object's life.
enum class Life {
  Counted,  ///< made with new: the count starts at 1 and the last Release deletes the object
  Held,     ///< its owner or its scope ends it: the count is kept, Release never deletes
};

/// Implements the three first slots of every interface of `Interfaces`, each known by the id the
/// constructor is given for it (in the same order); IID_IUnknown finds the first. An interface
/// given IID_IUnknown as its id is implemented but answers to no id of its own. An object whose
/// references another of its bases counts (a link end) overrides AddRef and Release with that
/// count's.
template <class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
  template <class>
  using Id = const GUID&;

 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return VEK_E_POINTER;
    *object = find(iid, std::index_sequence_for<Interfaces...>());
    if (!*object) return VEK_E_NOINTERFACE;
    AddRef();
    return VEK_S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  /// One reference more unless the last one has gone (the object is being deleted): false then.
  bool tryAddRef() {
    uint32_t n = refs_.load();
    while (n != 0)
      if (refs_.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0 && life_ == Life::Counted) delete this;
    return left;
  }

 protected:
  explicit ComObject(Id<Interfaces>... iids, Life life = Life::Counted) : iids_{&iids...}, life_(life) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

 private:
  template <size_t... At>
  void* find(const GUID& iid, std::index_sequence<At...>) {
    void* found = nullptr;
    if (iid == IID_IUnknown)
      found = static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this);
    else
      ((found = found ? found : *iids_[At] == iid ? static_cast<void*>(static_cast<Interfaces*>(this)) : nullptr), ...);
    return found;
  }

  const GUID* const iids_[sizeof...(Interfaces)];
  const Life life_;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace vek::component
