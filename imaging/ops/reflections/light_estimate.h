// The light estimate of the light-seeded reflections (light_reflections.h), apart so that its
// image operations can be run and timed on their own.
#pragma once

#include <cmath>

#include "imaging/core/image.h"

namespace detail::light_estimate {

// The pixels the light was taken from, every pixel's colour distance to it, and the light
// colour itself.
struct Light {
    QelImage<QelBool> mask;
    QelImage<QelReal> distance;
    double colour[3] = {0.0, 0.0, 0.0};

    double Length() const {
        return std::sqrt(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]);
    }
};

// From the input's bytes, grey (R + G + B) / 3 and a byte threshold.
Light FromBytes(const QelImage<QelByte>& img);
// From the linear colour of the input (linear receives it), grey the sum of its channels.
Light FromLinear(const QelImage<QelByte>& img, QelImage<QelReal>& linear);
// The seeds: local minima (8-connected) of the distance to the light within seedRatio x
// |light| of it.
QelImage<QelBool> SeedMask(const Light& light, double seedRatio);

}  // namespace detail::light_estimate
