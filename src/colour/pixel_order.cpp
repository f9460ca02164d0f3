#include "colour/pixel_order.h"

#include <cmath>
#include <numbers>

namespace huespiral {
namespace {
constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2 * std::numbers::pi; // exact: a doubling
} // namespace

float visitingKey(std::uint32_t column, std::uint32_t row, ImageSize size, MinStdEngine& engine) {
    // Every precision step is part of the picture: single where the key is
    // stored, double for the geometry.
    const float cx = static_cast<float>(column) * (1.0f / static_cast<float>(size.width));
    const float cy = static_cast<float>(row) * (1.0f / static_cast<float>(size.height));
    const double dy = 0.5 - static_cast<double>(cy);
    const double dx = 0.5 - static_cast<double>(cx);
    const double d = dy * dy + dx * dx;
    const float rf = static_cast<float>(std::sqrt(d));
    const double ripple = std::sin(static_cast<double>(-rf) * 100.0);
    const double radial = 15.0 * static_cast<double>(rf) + ripple;
    const double angle = std::atan2(static_cast<double>(cx) - 0.5, static_cast<double>(cy) - 0.5);
    const float noise1 = uniformFloat(engine, -0.1f, 0.1f);
    const double spin = std::fmod(((angle + 10.0 * static_cast<double>(rf)) + Pi) + static_cast<double>(noise1), TwoPi);
    const float partial = static_cast<float>(spin + radial);
    const float noise2 = uniformFloat(engine, -0.1f, 0.1f);
    return noise2 + partial;
}

void buildPixelOrder(KeyedList& pixelOrder, ImageSize size, MinStdEngine& engine) {
    pixelOrder.values.resize(pixelCount(size));
    pixelOrder.keys.resize(pixelCount(size));
    std::uint32_t pixel = 0;
    for (std::uint32_t row = 0; row < size.height; ++row) {
        for (std::uint32_t column = 0; column < size.width; ++column, ++pixel) {
            pixelOrder.values[pixel] = pixel;
            pixelOrder.keys[pixel] = visitingKey(column, row, size, engine);
        }
    }
}

} // namespace huespiral
