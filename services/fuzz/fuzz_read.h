// What every service image driver does with a reader's result: touch every raster byte (so a
// raster shorter than the image says is caught) and release the image.
#pragma once

#include <cstdint>

#include "services/image/kvimage.h"
#include "services/kernel/exception.h"

namespace fuzz {

inline void Use(KvImage* image) {
    if (image == nullptr) return;
    volatile std::uint8_t sum = 0;
    const std::uint8_t* raster = image->GetRaster();
    for (int i = 0; i < image->GetRasterSize(); ++i) sum = sum + raster[i];
    delete image;
}

// Reads with the reader, which may refuse the input with a KvException.
template <class Reader>
void Read(Reader read) {
    try {
        Use(read());
    } catch (const KvException&) {
    }
}

}  // namespace fuzz
