// Operand kinds of the instructions: immediates, text operands and the variable address kinds,
// each with its encoding, size, equality and the controller version it needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "vekl/instructions.h"

namespace vek::vekl {

/// Properties of an operand kind; a kind declares only those that hold for it.
template <class K>
constexpr bool IsIndirectKind() {
  if constexpr (requires { K::kIndirect; })
    return K::kIndirect;
  else
    return false;
}
template <class K>
constexpr bool IsBranchKind() {
  if constexpr (requires { K::kIsBranch; })
    return K::kIsBranch;
  else
    return false;
}
/// A text operand or a string constant.
template <class K>
constexpr bool IsTextKind() {
  if constexpr (requires { K::kIsText; })
    return K::kIsText;
  else
    return false;
}
/// A VAPac operand.
template <class K>
constexpr bool IsProvisionalKind() {
  if constexpr (requires { K::kIsProvisional; })
    return K::kIsProvisional;
  else
    return false;
}
template <class K>
constexpr bool IsVPacKind() {
  if constexpr (requires { K::kIsVPac; })
    return K::kIsVPac;
  else
    return false;
}

/// Variable address modes of the first operand byte.
enum AddressMode : uint8_t {
  kModeLocal = 0x7C,
  kModeVPacShort = 0xBC,
  kModeVPacLong = 0xBE,
  kModeSegment = 0xFC,
  kModeAPacArray = 0xFD,
  kModeQPac = 0xFE,
};

/// An immediate value.
template <class T>
struct VcImmed {
  T value{};
  int Size() const { return sizeof(T); }
  void Write(VcImageWriter& out) const {
    if constexpr (sizeof(T) == 1) {
      out.Put(static_cast<uint8_t>(value));
    } else if constexpr (sizeof(T) == 2) {
      out.PutWord(static_cast<uint16_t>(value));
    } else {
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      out.PutWord(bits & 0xFFFF);
      out.PutWord(bits >> 16);
    }
  }
  VersionRequirement Requirement() const { return {}; }
  friend bool operator==(const VcImmed& a, const VcImmed& b) {
    if constexpr (sizeof(T) == 4)
      return std::memcmp(&a.value, &b.value, 4) == 0;  // bits, as written
    else
      return a.value == b.value;
  }
};

/// The controller's string type.
using COemStr = std::string;

/// A string constant: its text, the string-mode byte and the address of the text in the image,
/// which the task's string-constant table sets.
template <>
struct VcImmed<COemStr> {
  static constexpr bool kIsText = true;
  COemStr value;
  uint8_t flags = 0;
  uint16_t address = 0;
  int Size() const { return 3; }
  void Write(VcImageWriter& out) const {
    out.Put(flags);
    out.PutWord(address);
  }
  VersionRequirement Requirement() const { return {0x0200, -1, 10100}; }
  /// Texts equal in the user locale ignoring case, and the same mode byte.
  friend bool operator==(const VcImmed& a, const VcImmed& b);
};

/// A text variable: text number and string-mode byte; variant <1> sets bit 7 when written.
template <int A>
struct VcTextAddr {
  static constexpr bool kIndirect = A == 1;
  static constexpr bool kIsText = true;
  uint8_t textNumber = 0;
  uint8_t flags = 0;
  int Size() const { return 2; }
  void Write(VcImageWriter& out) const {
    out.Put(flags | (A ? 0x80 : 0));  // high byte first
    out.Put(textNumber);
  }
  VersionRequirement Requirement() const { return {0x0200, -1, 10100}; }
  friend bool operator==(const VcTextAddr&, const VcTextAddr&) = default;
};

/// A local cell of the task.
template <int A>
struct VcLocAddr {
  static constexpr bool kIndirect = A == 1;
  uint8_t cell = 0;
  int Size() const { return 2; }
  void Write(VcImageWriter& out) const {
    out.Put(kModeLocal + A);
    out.Put(cell);
  }
  VersionRequirement Requirement() const { return {0x0200, -1, 10103}; }
  friend bool operator==(const VcLocAddr&, const VcLocAddr&) = default;
};

/// A cell of one of the task's four attached packages.
template <int A>
struct VcAPacAddr {
  static constexpr bool kIndirect = A == 1;
  uint8_t slot = 0;
  uint8_t cell = 0;
  int Size() const { return A ? 2 : 1; }
  void Write(VcImageWriter& out) const {
    if (A) out.Put(kModeAPacArray);
    out.Put(static_cast<uint8_t>(slot * 64 + cell));
  }
  VersionRequirement Requirement() const { return {}; }
  friend bool operator==(const VcAPacAddr&, const VcAPacAddr&) = default;
};

/// A cell of a data package: the short form up to load number 63 and cell 959, else the long.
template <int A>
struct VcVPacAddr {
  static constexpr bool kIndirect = A == 1;
  static constexpr bool kIsVPac = true;
  uint8_t loadNumber = 0;
  uint32_t cell = 0;
  bool IsShort() const { return cell < 960 && loadNumber < 64; }
  int Size() const { return IsShort() ? 3 : 4; }
  void Write(VcImageWriter& out) const {
    if (IsShort()) {
      out.Put(kModeVPacShort + A);
      out.Put(static_cast<uint8_t>(loadNumber + (cell / 240) * 64));
      out.Put(static_cast<uint8_t>(cell % 240));
    } else {
      out.Put(kModeVPacLong + A);
      out.Put(loadNumber);
      out.PutWord(static_cast<uint16_t>(cell));
    }
  }
  VersionRequirement Requirement() const {
    if (!IsShort()) return {0x0208, -1, 10102};
    if (cell >= 60 || loadNumber >= 32) return {0x0204, -1, 10131};
    return {0x0200, -1, 10101};
  }
  friend bool operator==(const VcVPacAddr&, const VcVPacAddr&) = default;
};

/// A cell of an I/O package (load numbers 192 to 255).
template <int A>
struct VcQPacAddr {
  static constexpr bool kIndirect = A == 1;
  uint8_t loadNumber = 0;
  uint8_t cell = 0;
  int Size() const { return 3; }
  uint16_t Word() const { return static_cast<uint16_t>((loadNumber * 64 + cell) * 2 - 24569); }
  void Write(VcImageWriter& out) const {
    out.Put(kModeQPac + A);
    out.PutWord(Word());
  }
  VersionRequirement Requirement() const { return {}; }
  friend bool operator==(const VcQPacAddr&, const VcQPacAddr&) = default;
};

/// A data-package cell whose package may still receive an attached-package slot. It is turned
/// into an APac, VPac or QPac operand before layout; until then it is sized and written as
/// the VPac operand it would become, and the sequence reports it as unresolved.
template <int A>
struct VcVAPacAddr {
  static constexpr bool kIndirect = A == 1;
  static constexpr bool kIsProvisional = true;
  uint8_t loadNumber = 0;
  uint32_t cell = 0;
  VcVPacAddr<A> AsVPac() const { return {loadNumber, cell}; }
  int Size() const { return AsVPac().Size(); }
  void Write(VcImageWriter& out) const { AsVPac().Write(out); }
  VersionRequirement Requirement() const { return {}; }
  friend bool operator==(const VcVAPacAddr&, const VcVAPacAddr&) = default;
};

}  // namespace vek::vekl
