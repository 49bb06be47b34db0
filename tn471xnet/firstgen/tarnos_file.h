// The operating-system image file of the first-generation boards (".tarnos"): a resource module
// whose version block and "HEX" resource 100 are read as data, from its resource section; the
// file is never loaded or run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vek::tn471x {

/// The resource type and number of the image text.
constexpr char kTarnosImageType[] = "HEX";
constexpr uint16_t kTarnosImageNumber = 100;
/// The resource type of version blocks.
constexpr uint16_t kVersionResourceType = 16;

struct TarnosResources {
  /// The file version: four numbers, first the most significant.
  bool hasVersion = false;
  std::array<uint16_t, 4> version{};
  /// The bytes of the "HEX" resource 100.
  bool hasImage = false;
  std::string image;
};

/// Reads the resources of a module's bytes: false when they are not a module whose resource
/// section can be read (no headers, no resource table, an entry outside the file).
bool ReadTarnosResources(std::string_view bytes, TarnosResources& out);
/// The same for a file (host path); false also when it cannot be read.
bool ReadTarnosFile(const std::string& hostPath, TarnosResources& out);

}  // namespace vek::tn471x
