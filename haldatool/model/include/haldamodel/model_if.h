// The model interfaces every object of the configuration model answers, the operations of the
// jobs the walks hand on (synchronisation, refresh, printout), and the keyed collection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "haldamodel/value.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

class TesParam;
class TesVar;
class PropCtrl;
class PropItem;

/// The common base of every model object and interface, so that a container holds any object and
/// asks it for an interface (dynamic_cast).
class ModelObject {
 public:
  virtual ~ModelObject() = default;
};

/// Whether an object applies in the present configuration.
class ApplicIf : public virtual ModelObject {
 public:
  virtual bool IsApplicable() = 0;
};

/// Limits the values a user may enter. The data type is the variable's (0 for dates, 4 for times).
class ValidatorIf : public virtual ModelObject {
 public:
  virtual bool IsValid(const Variant& value, int dataType) = 0;
  virtual std::string GetExpected(int dataType) = 0;
};

// ---- the jobs of the walks (haldamodel/synch_cfg.h, haldamodel/print_cfg.h)

class SynchCfgMgr;
class PrintGroup;

/// A refresh of live values: one job that collects the active metrics of what the user looks at
/// and reads them from the controller in one pass (haldamodel/io_set.h).
class RefreshMgr {
 public:
  virtual ~RefreshMgr() = default;
  /// Appends the metric when it is active; a metric added twice is read twice.
  virtual void AddMetric(const std::shared_ptr<TesVar>& m);
  /// `AddMetric` of each, in order.
  virtual void AddMetrics(const std::vector<std::shared_ptr<TesVar>>& metrics);
  /// Connects (quietly unless `msgFlg`), adds the sum alarm, reads every metric collected until
  /// the first read fails, empties the others and updates the active view; true when every read
  /// succeeded.
  bool Refresh(bool msgFlg);
  const std::vector<std::shared_ptr<TesVar>>& GetMetrics() const { return metrics_; }

 private:
  std::vector<std::shared_ptr<TesVar>> metrics_;
};

// ---- the model interfaces, their operations in slot order

class ConfigurableIf : public virtual ModelObject {
 public:
  virtual void ClearConfig(bool childrenFlg) = 0;
};

/// `hIntp` is the document (a profile handle) or the parent's section.
class StorableIf : public virtual ModelObject {
 public:
  virtual void ReadConfig(VEKINTPHANDLE hIntp) = 0;
  virtual void SaveConfig(VEKINTPHANDLE hIntp) = 0;
};

class SynchableIf : public virtual ModelObject {
 public:
  virtual void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) = 0;
};

class RefreshableIf : public virtual ModelObject {
 public:
  virtual void Refresh(RefreshMgr& mgr) = 0;
};

class PrintableIf : public virtual ModelObject {
 public:
  virtual void PrintCfg(PrintGroup& grp, const std::string& Aspect) = 0;
};

/// The protocol between a view's category list and property list and the model.
class CfgCatIf : public virtual ModelObject {
 public:
  virtual std::string Label(const std::string& Aspect) = 0;
  virtual int16_t Image(const std::string& Aspect) = 0;
  virtual void OnShow(const std::string& Aspect, PropCtrl* propCtrl) = 0;
  virtual void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) = 0;
  virtual void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) = 0;
  virtual void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) = 0;
  virtual bool Validate(const std::string& Aspect, PropCtrl* propCtrl) = 0;
  virtual void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) = 0;
  virtual int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) = 0;
};

/// Category commands of `CfgCatIf::OnCmd`.
enum : int16_t {
  kCmdLoad = 0,
  kCmdSynch = 1,
  kCmdDefaults = 2,
  kCmdRefresh = 3,
  kCmdWhichMenu = 4,
  kCmdItemButton = 8,
  kCmdDelete = 10,
};

// ---- the keyed collection

/// Insertion order, shared references, keys compared without regard to letter case (under the
/// user's collation); an item under a key already present is refused. Items added without a key
/// are found only by position. Nothing is ever removed.
template <class T>
class KeyedCollection {
 public:
  /// False, and nothing added, when the key is already present.
  bool Add(std::shared_ptr<T> item, const std::string& key = {}) {
    if (!key.empty() && Find(key)) return false;
    items_.push_back({key, std::move(item)});
    return true;
  }
  /// The item under the key, or null.
  std::shared_ptr<T> Find(const std::string& key) const {
    for (const Entry& e : items_)
      if (!e.key.empty() && keysEqual(e.key, key)) return e.item;
    return nullptr;
  }
  size_t Count() const { return items_.size(); }
  const std::shared_ptr<T>& Item(size_t index) const { return items_.at(index).item; }
  const std::string& Key(size_t index) const { return items_.at(index).key; }

  struct Entry {
    std::string key;
    std::shared_ptr<T> item;
  };
  typename std::vector<Entry>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<Entry>::const_iterator end() const { return items_.end(); }

 private:
  static bool keysEqual(const std::string& a, const std::string& b);
  std::vector<Entry> items_;
};

/// Keys equal ignoring case.
bool KeysEqual(const std::string& a, const std::string& b);

template <class T>
bool KeyedCollection<T>::keysEqual(const std::string& a, const std::string& b) {
  return KeysEqual(a, b);
}

}  // namespace vek::halda

// The jobs every object takes part in.
#include "haldamodel/print_cfg.h"  // IWYU pragma: export
#include "haldamodel/synch_cfg.h"  // IWYU pragma: export
