// False colour for thermal images: a grey byte image mapped through a fixed 256-entry palette
// running from dark blue through blue, green, yellow, orange and red to white.
#pragma once

#include "imaging/core/image.h"

// A three-channel (R, G, B) byte image on the image's region: `QelLut` of the image through the
// palette with default 0, so images of two to four channels are coloured only where their
// further channels are 0.
QelImage<QelByte> QelThermography(const QelImage<QelByte>& image);
