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

/// Put first in a ComObject's list, names an object that its owner or its scope ends (one on the
/// stack or inside another): the count is kept, and the last Release deletes nothing.
struct Held;

namespace detail {

template <bool DeletesItself, class... Interfaces>
class Object : public Interfaces... {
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
    if constexpr (DeletesItself)
      if (left == 0) delete this;
    return left;
  }

 protected:
  explicit Object(Id<Interfaces>... iids) : iids_{&iids...} {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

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
  std::atomic<uint32_t> refs_{1};
};

}  // namespace detail

/// Implements the three first slots of every interface of `Interfaces`, each known by the id the
/// constructor is given for it (in the same order); IID_IUnknown finds the first. An interface
/// given IID_IUnknown as its id is implemented but answers to no id of its own. The object is made
/// with new: its count starts at 1 and the last Release deletes it (see Held for one that is not).
/// An object whose references another of its bases counts (a link end) overrides AddRef and
/// Release with that count's.
template <class... Interfaces>
class ComObject : public detail::Object<true, Interfaces...> {
 protected:
  using detail::Object<true, Interfaces...>::Object;
};

template <class... Interfaces>
class ComObject<Held, Interfaces...> : public detail::Object<false, Interfaces...> {
 protected:
  using detail::Object<false, Interfaces...>::Object;
};

}  // namespace vek::component
