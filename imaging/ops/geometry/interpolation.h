// The sampling methods of the warps: the nearest pixel, or bilinear between four pixels. Passed
// by value as a 32-bit int; other values are refused by the operations that take one.
#pragma once

#include <cstdint>

enum QelInterpolation : std::int32_t { QelNearest = 0, QelLinear = 1 };
