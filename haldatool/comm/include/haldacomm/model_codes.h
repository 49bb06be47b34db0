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

/// The same 39 codes in increasing order: the first series A1-A5, the second B1-B22, the third
/// C1-C12. The applicability rules name models by their place here.
inline constexpr std::array<int32_t, 39> kByNumber{6201, 6202, 6203, 6204, 6205, 6301, 6302, 6303, 6304, 6305,
                                                   6306, 6307, 6308, 6309, 6310, 6311, 6312, 6313, 6314, 6315,
                                                   6316, 6317, 6321, 6322, 6323, 6330, 6331, 6801, 6802, 6803,
                                                   6804, 6811, 6812, 6813, 6814, 6821, 6822, 6823, 6824};
inline constexpr int kSeriesA = 5, kSeriesB = 22, kSeriesC = 12;

/// The code of model A<n>, B<n> or C<n> (n from 1).
constexpr int32_t ModelA(int n) { return kByNumber[size_t(n - 1)]; }
constexpr int32_t ModelB(int n) { return kByNumber[size_t(kSeriesA + n - 1)]; }
constexpr int32_t ModelC(int n) { return kByNumber[size_t(kSeriesA + kSeriesB + n - 1)]; }

/// The three models that run HaldaTool's controller program, whose software id, hardware id
/// and version the controller search shows: the three largest models of the first group's
/// third series.
inline constexpr std::array<int32_t, 3> kRunHaldaProgram{6822, 6823, 6824};

/// The smallest model code whose controller can be reloaded with a newer program when the
/// configuration is newer than the program it runs.
inline constexpr int32_t kReloadableFrom = kRunHaldaProgram[0];

constexpr bool RunsHaldaProgram(int32_t model) {
  for (int32_t m : kRunHaldaProgram)
    if (m == model) return true;
  return false;
}

}  // namespace vek::halda::ModelCodes
