// The count of output windows open on the machine, shared by every process that loads the
// component: one record per open window (its process and that process's start time) in the
// shared heap. Records whose process has ended are swept, so a process that died with its
// window open no longer counts.
#pragma once

#include <cstdint>

namespace vek::load {

/// One open window's place in the count.
class CWindowCountEntry {
 public:
  /// Enters the count; `first()` tells whether no other window was open.
  CWindowCountEntry();
  ~CWindowCountEntry();
  CWindowCountEntry(const CWindowCountEntry&) = delete;
  CWindowCountEntry& operator=(const CWindowCountEntry&) = delete;

  /// The window brought the count (from -1) to 0.
  bool first() const { return first_; }

 private:
  int32_t slot_ = -1;
  bool first_ = true;
};

/// The count as it stands: live windows - 1 (-1 when none is open).
int32_t OutputWindowCount();

}  // namespace vek::load
