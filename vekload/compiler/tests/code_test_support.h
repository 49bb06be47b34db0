// What the instruction tests share: a task's sequence as the code section makes it, and the
// bytes and listing lines of laid-out code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekl/code_layout.h"
#include "vekl/listing.h"
#include "vekl/templates.h"

namespace vek::vekl::testing {

using Bytes = std::vector<uint8_t>;

/// A task's instruction sequence: NOOP, then END of TSK, statements inserted before the END.
struct TaskCode {
  VEKcolSeq seq;
  VcNode* end;
  TaskCode() {
    seq.Append(new VcOneByteOpc(kOpNoop));
    end = seq.Append(new VcOneByteOpc(kOpEndOfTask));
  }
  VcNode* Add(VEKcolInstr* instr) { return seq.InsertBefore(end, instr); }
  VcNode* Op(uint8_t opcode) { return Add(new VcOneByteOpc(opcode)); }
  template <class K>
  VcNode* Op(uint8_t opcode, K operand) {
    return Add(new Vc1pInstr<K>(opcode, operand));
  }
  template <class K1, class K2>
  VcNode* Op(uint8_t opcode, K1 first, K2 second) {
    return Add(new Vc2pInstr<K1, K2>(opcode, first, second));
  }
  VcNode* Branch(uint8_t opcode, VcNode* target) { return Op(opcode, VcBranch(target, &seq)); }

  void Optimise() {
    APacTable table{};
    int counter = 0;
    seq.NumberByFrequency(table, counter);
  }
  /// Lays the code out and answers its bytes from address 7 to the end. The leading NOOP goes
  /// first, as optimisation would take it.
  Bytes Code() {
    VcNode* first = seq.First();
    if (!seq.laidOut() && first->data->IsNoop() && !first->data->IsJumpTarget()) seq.Remove(first);
    const int size = seq.AssignAddresses();
    image.assign(40000, 0);
    seq.Emit(image);
    return Bytes(image.begin() + 7, image.begin() + size);
  }
  Bytes image;
};

inline VcLocAddr<0> Loc(uint8_t cell) { return {cell}; }
inline VcLocAddr<1> LocArray(uint8_t cell) { return {cell}; }
inline VcImmed<uint8_t> Byte(uint8_t value) { return {value}; }

}  // namespace vek::vekl::testing
