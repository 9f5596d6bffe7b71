// The pixel types of the dilation and erosion family.
#pragma once

#include "imaging/core/pixel_list.h"

#define QEL_MORPHOLOGY_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelMorphologyPixels = QelPixelList<QEL_MORPHOLOGY_PIXELS>;
