// The model codes of the Halda room controllers, as the controllers report them, and which of
// them run HaldaTool's own controller program.
#pragma once

#include <array>
#include <cstdint>

namespace vek::halda::ModelCodes {

/// The 39 codes in the order of the model enumeration: the first group (6801-6804, 6811-6814,
/// 6821-6824), the second (6301-6312, 6321-6323, 6317, 6316, 6313, 6315, 6314, 6330, 6331) and
/// the third (6201-6205).
inline constexpr std::array<int32_t, 39> kAll{6801, 6802, 6803, 6804, 6811, 6812, 6813, 6814, 6821, 6822,
                                              6823, 6824, 6301, 6302, 6303, 6304, 6305, 6306, 6307, 6308,
                                              6309, 6310, 6311, 6312, 6321, 6322, 6323, 6317, 6316, 6313,
                                              6315, 6314, 6330, 6331, 6201, 6202, 6203, 6204, 6205};

/// The three models that run HaldaTool's controller program, whose software id, hardware id
/// and version the controller search shows: the three largest models of the first group's
/// third series.
inline constexpr std::array<int32_t, 3> kRunHaldaProgram{6822, 6823, 6824};

constexpr bool RunsHaldaProgram(int32_t model) {
  for (int32_t m : kRunHaldaProgram)
    if (m == model) return true;
  return false;
}

}  // namespace vek::halda::ModelCodes
