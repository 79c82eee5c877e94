#include "shell/frame_colour.h"

#include <cmath>

namespace quorvel {
namespace {

double linear(std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The relative luminance at which white and black text have the same contrast ratio.
constexpr double k_middle_luminance = 0.179;

}  // namespace

bool wants_dark_frame(Rgba background) {
    const double luminance =
        0.2126 * linear(background.red) + 0.7152 * linear(background.green) + 0.0722 * linear(background.blue);
    return luminance < k_middle_luminance;
}

}  // namespace quorvel
