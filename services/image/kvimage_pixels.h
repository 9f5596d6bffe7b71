// Pixel helpers shared by the KvImage sources (not part of the interface).
#pragma once

#include <cstdint>

#include "services/platform/gdi.h"

namespace detail {

// old·alpha + component·(1 - alpha), truncated toward zero, low byte kept.
inline std::uint8_t Blend(int old, int component, double alpha) {
    return static_cast<std::uint8_t>(TruncToInt(old * alpha + component * (1 - alpha)));
}

// A colour pixel (blue, green, red bytes) set to the colour.
inline void StorePixel(std::uint8_t* p, COLORREF colour) {
    p[0] = static_cast<std::uint8_t>(GetBValue(colour));
    p[1] = static_cast<std::uint8_t>(GetGValue(colour));
    p[2] = static_cast<std::uint8_t>(GetRValue(colour));
}

// A colour pixel blended with the colour.
inline void BlendPixel(std::uint8_t* p, COLORREF colour, double alpha) {
    p[0] = Blend(p[0], GetBValue(colour), alpha);
    p[1] = Blend(p[1], GetGValue(colour), alpha);
    p[2] = Blend(p[2], GetRValue(colour), alpha);
}

}  // namespace detail
