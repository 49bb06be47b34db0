// The reference counting and interface query that the loops' own interface objects share.
#pragma once

#include <atomic>
#include <cstdint>

#include "vekglib/com.h"

namespace vek::loops {

/// Implements the three first slots of `Interface` (known by `iid`) for an object made with new:
/// the count starts at 1 and the last Release deletes it.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return VEK_E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return VEK_S_OK;
    }
    *object = nullptr;
    return VEK_E_NOINTERFACE;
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
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit ComObject(const GUID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;

 private:
  const GUID& iid_;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace vek::loops
