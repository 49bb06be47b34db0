// Controller variables by name: the one request of the request module that fits the variable's
// address class and data type, the poll, and the fixed reads of every room controller.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "haldamodel/services.h"
#include "haldamodel/value.h"

namespace vek::halda::ModuleCls {

/// The controller's system segment and its model cell.
inline constexpr int16_t kSystemSegment = 241;
inline constexpr int16_t kModelCell = 36;

/// Where names are resolved: the module project unless a test installs another (null: back).
void SetNameResolver(NameResolver* names);

/// Reads the variable: logic, byte and integer as a 16-bit integer (logic -1 or 0), a real as a
/// single, a text as a text. Class 3 (BPac), class 6 and combinations without a request give
/// false without a request.
bool ReadVar(int16_t pla, int16_t ela, const std::string& varName, Variant& value, uint32_t flags, int32_t& error);
/// Writes the variable; a value that does not convert to the request's type sends nothing
/// (false, error 0x1000000).
bool WriteVar(int16_t pla, int16_t ela, const std::string& varName, const Variant& value, uint32_t flags,
              int32_t& error);
/// True when a controller answers at PLA:ELA (one attempt).
bool Poll(int16_t pla, int16_t ela);
/// The model number of segment 241, cell 36; 0 when it cannot be read.
bool ReadModel(int16_t pla, int16_t ela, int16_t& model);
/// Byte cell `cell` of page 0 of the system segment (0 the controller's own PLA, 1 its ELA).
bool ReadSystemByte(int16_t pla, int16_t ela, int16_t cell, int16_t& value);
bool ReadRoomUnit(int16_t pla, int16_t ela, int16_t& value);
bool ReadHardware(int16_t pla, int16_t ela, int16_t& value);
bool ReadSoftware(int16_t pla, int16_t ela, int16_t& value, uint32_t flags);
bool ReadVerMajor(int16_t pla, int16_t ela, int16_t& value);
bool ReadVerMinor(int16_t pla, int16_t ela, int16_t& value);
bool ReadVerBranch(int16_t pla, int16_t ela, int16_t& value);
bool ReadRevision(int16_t pla, int16_t ela, int16_t& value);

using Version = std::array<int16_t, 4>;  ///< major, minor, branch, revision
/// Reads all four, each even when one before failed; true when all four were read.
bool GetVersion(int16_t pla, int16_t ela, Version& version);
bool GetMajorMinor(int16_t pla, int16_t ela, Version& version);
/// "2.1-0-15"; the text stays when the version cannot be read.
bool GetVersionText(int16_t pla, int16_t ela, std::string& text);

/// The room-controller models that run HaldaTool's controller program.
bool IsSpecialModel(int32_t model);

}  // namespace vek::halda::ModuleCls
