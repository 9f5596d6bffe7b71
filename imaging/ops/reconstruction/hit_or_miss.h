// The hit-or-miss transform of a bool image by a three-valued structuring element, and thinning.
//
// The element is a one-channel unsigned char image; its pixel at d says what the input must
// hold at p + d for the element to match at p: 1 false, 2 true (any non-zero byte), any other
// value is not looked at. An element without a 1 or a 2 matches everywhere.
//
// Both work on W, the input's region shrunk by the element's reach (from the input's begin
// minus the element's begin to the input's end minus the element's end), kept within the
// input's region, so every pixel tested lies in the input: no bounds test, no frame. Every
// channel of the input is treated by itself. The work is cut over the task pool; every test
// reads the input as it was before the call.
//
// Refusal: an element of more than one channel, "QelHitOrMiss: Multichannel structuring
// elements are not allowed" ("ThinStep: ..." for the step).
#pragma once

#include "imaging/core/image.h"

// A new image on W with the input's channels: 1 where the element matches, 0 elsewhere.
QelImage<QelBool> QelHitOrMiss(const QelImage<QelBool>& input, const QelImage<QelByte>& element);

// One thinning step: a copy of the input in which every pixel of W where the element matches
// is false; the rest keeps the input's values.
QelImage<QelBool> ThinStep(const QelImage<QelBool>& input, const QelImage<QelByte>& element);

// One sweep of the eight thinning masks (`QelThinningMasks`, in their order), each step
// testing the image left by the one before. It does not repeat until nothing changes; with
// the 3 x 3 masks the outermost rows and columns are never cleared.
QelImage<QelBool> QelThinning(const QelImage<QelBool>& input);
