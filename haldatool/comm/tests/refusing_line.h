// A line for Read Module Configuration's tests where every name resolves nowhere and every request
// fails; tests override what their controller answers.
#pragma once

#include "haldacomm/read_mod_conf.h"

namespace vek::halda::testing {

// Stands in for a live connection with fixed answers and no state of its own: registering
// succeeds, while resolving a name and each read or write return false. The output references are
// never assigned, so a caller keeps whatever it had put in them before the call. A test that
// derives from this class needs to override just the calls its scenario uses, and a call it leaves
// out shows up as a failure instead of an invented value.
class RefusingLine : public ReadModConfLine {
 public:
  using C = VarAddress;
  // Succeeds so that a caller which checks the registration can still go on to Resolve and the
  // reads.
  bool RegisterClient(const std::string&) override { return true; }
  void UnregisterClient() override {}
  bool Resolve(const std::string&, C&) override { return false; }
  // The trailing int32_t& stays unset here, so an override that imitates a particular error has to
  // fill it in itself.
  bool ReadCellL(uint32_t, const C&, bool&, uint32_t, int32_t&) override { return false; }
  bool ReadCellX(uint32_t, const C&, uint8_t&, uint32_t, int32_t&) override { return false; }
  bool ReadCellI(uint32_t, const C&, int16_t&, uint32_t, int32_t&) override { return false; }
  bool ReadCellR(uint32_t, const C&, float&, uint32_t, int32_t&) override { return false; }
  bool ReadBitAt(uint32_t, const C&, bool&, uint32_t, int32_t&) override { return false; }
  bool ReadByteAt(uint32_t, const C&, uint8_t&, uint32_t, int32_t&) override { return false; }
  bool ReadWordAt(uint32_t, const C&, int16_t&, uint32_t, int32_t&) override { return false; }
  bool ReadLongAt(uint32_t, const C&, float&, uint32_t, int32_t&) override { return false; }
  bool ReadText(uint32_t, const C&, std::string&, uint32_t, int32_t&) override { return false; }
  bool WriteCellL(uint32_t, const C&, bool, uint32_t, int32_t&) override { return false; }
  bool WriteCellX(uint32_t, const C&, uint8_t, uint32_t, int32_t&) override { return false; }
  bool WriteCellI(uint32_t, const C&, int16_t, uint32_t, int32_t&) override { return false; }
  bool WriteCellR(uint32_t, const C&, float, uint32_t, int32_t&) override { return false; }
  bool WriteBitAt(uint32_t, const C&, bool, uint32_t, int32_t&) override { return false; }
  bool WriteByteAt(uint32_t, const C&, uint8_t, uint32_t, int32_t&) override { return false; }
  bool WriteWordAt(uint32_t, const C&, int16_t, uint32_t, int32_t&) override { return false; }
  bool WriteLongAt(uint32_t, const C&, float, uint32_t, int32_t&) override { return false; }
  bool WriteText(uint32_t, const C&, const std::string&, uint32_t, int32_t&) override { return false; }
  std::string ErrorText(int32_t) override { return "failed"; }
};

}  // namespace vek::halda::testing
