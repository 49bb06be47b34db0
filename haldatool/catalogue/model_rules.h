// The model and version tests the applicability and label rules are written in.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "haldacatalogue/hal_tables.h"
#include "haldacomm/model_codes.h"

namespace vek::halda::rules {

using ModelCodes::ModelA;
using ModelCodes::ModelB;
using ModelCodes::ModelC;

/// The model and configuration version one pass works on.
struct Case {
  int32_t m = 0;
  CfgVersion v;

  bool seriesC() const { return m >= ModelC(1); }
  bool seriesB() const { return m >= ModelB(1) && !seriesC(); }
  bool seriesA() const { return m < ModelB(1); }
  /// Model from `lo` to `hi`, both included.
  bool between(int32_t lo, int32_t hi) const { return m >= lo && m <= hi; }
  bool is(std::initializer_list<int32_t> models) const {
    for (int32_t x : models)
      if (x == m) return true;
    return false;
  }
  int level() const { return v.major * 10 + v.minor; }
  /// Version at least 1.n.
  bool from(int n) const { return level() >= 10 + n; }
  bool below(int n) const { return !from(n); }
  /// The number test against 1.n number k.
  bool numberTest(int n, int k) const {
    const int diff = int16_t(level() - (10 + n));
    if (diff < 0) return true;
    return int16_t(v.number - k) <= 0;
  }
};

}  // namespace vek::halda::rules
